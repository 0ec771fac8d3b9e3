/*
 * Converts Vulkan masks, image shapes and formats into the driver's own numbers. The four mask
 * functions at the end pass their argument and one constant table to a shared loop, so another
 * usage or create flag takes a new row and no new code. Bits without a row are dropped. The format
 * and dimension functions do not use the tables, and nothing here keeps state, so calls may come
 * in any order.
 */
#include "api/format_translation.h"

#include "platform/vk_android.h"
#include "platform/vk_utils.h"

#include <span>
#include <utility>

namespace {

// One Vulkan bit and the driver bits it stands for. The driver side may hold several bits, as in
// the rows for sparse residency.
struct FlagPair {
    VkFlags vulkan;
    uint32_t driver;
};

// Collects the driver bits of every row that shares a bit with the mask. Sampled plus storage
// image usage matches two rows of ImageUsages and gives ZelBindSampled | ZelBindStorageImage; an
// empty mask gives 0.
uint32_t TranslateFlags(VkFlags flags, std::span<const FlagPair> pairs)
{
    uint32_t translated = 0;
    for (const FlagPair& pair : pairs) {
        if (flags & pair.vulkan) translated |= pair.driver;
    }
    return translated;
}

constexpr FlagPair BufferUsages[] = {
    {VK_BUFFER_USAGE_TRANSFER_SRC_BIT, ZelBindTransferSrc},
    {VK_BUFFER_USAGE_TRANSFER_DST_BIT, ZelBindTransferDst},
    {VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT, ZelBindSampled},
    {VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT, ZelBindStorageBuffer | ZelBindStorageImage},
    {VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, ZelBindUniformBuffer},
    {VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, ZelBindStorageBuffer},
    {VK_BUFFER_USAGE_INDEX_BUFFER_BIT, ZelBindIndexBuffer},
    {VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, ZelBindVertexBuffer},
    {VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT, ZelBindIndirectBuffer},
};

constexpr FlagPair ImageUsages[] = {
    {VK_IMAGE_USAGE_TRANSFER_SRC_BIT, ZelBindTransferSrc},
    {VK_IMAGE_USAGE_TRANSFER_DST_BIT, ZelBindTransferDst},
    {VK_IMAGE_USAGE_SAMPLED_BIT, ZelBindSampled},
    {VK_IMAGE_USAGE_STORAGE_BIT, ZelBindStorageImage},
    {VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, ZelBindColorTarget},
    {VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, ZelBindDepthStencilTarget},
    {VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT, ZelBindTransient},
    {VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT, ZelBindInputAttachment},
};

// Residency sets the binding bit as well, so a test for sparse binding also finds resources
// created with residency alone.
constexpr FlagPair BufferCreateFlags[] = {
    {VK_BUFFER_CREATE_SPARSE_BINDING_BIT, ZelResourceCreateSparseBinding},
    {VK_BUFFER_CREATE_SPARSE_RESIDENCY_BIT, ZelResourceCreateSparseBinding | ZelResourceCreateSparseResidency},
};

constexpr FlagPair ImageCreateFlags[] = {
    {VK_IMAGE_CREATE_SPARSE_BINDING_BIT, ZelResourceCreateSparseBinding},
    {VK_IMAGE_CREATE_SPARSE_RESIDENCY_BIT, ZelResourceCreateSparseBinding | ZelResourceCreateSparseResidency},
    {VK_IMAGE_CREATE_SPARSE_ALIASED_BIT, ZelResourceCreateSparseAliased},
    {VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT, ZelResourceCreateMutableFormat},
    {VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT, ZelResourceCreateCubeCompatible},
    {VK_IMAGE_CREATE_BLOCK_TEXEL_VIEW_COMPATIBLE_BIT, ZelResourceCreateBlockTexelView},
    {VK_IMAGE_CREATE_EXTENDED_USAGE_BIT, ZelResourceCreateExtendedUsage},
    {VK_IMAGE_CREATE_DISJOINT_BIT, ZelResourceCreateDisjoint},
    {VK_IMAGE_CREATE_ALIAS_BIT, ZelResourceCreateAlias},
};

} // namespace

_ZPXPIXELFORMAT ExternalOrOwnFormat(VkFormat format, const void* chain)
{
    const auto* external = FindInChain<VkExternalFormatANDROID>(chain, VK_STRUCTURE_TYPE_EXTERNAL_FORMAT_ANDROID);
    // An external format of 0 means that none is given, so the Vulkan format counts even when the
    // structure is present.
    if (external && external->externalFormat != 0) return static_cast<_ZPXPIXELFORMAT>(external->externalFormat);
    return VkFormatToZpxPixelFormat(format);
}

// Only 2D images look at the sample count, and 3D images ignore the layers too. A 2D image of 6
// layers and 4 samples becomes ZelResDimension2DMultisampleArray; with 1 of each it is plain
// ZelResDimension2D.
ZelResDimension ToResDimension(VkImageType type, uint32_t layerCount, uint32_t sampleCount)
{
    const bool array = layerCount > 1;
    switch (type) {
    case VK_IMAGE_TYPE_1D: return array ? ZelResDimension1DArray : ZelResDimension1D;
    case VK_IMAGE_TYPE_2D:
        if (sampleCount > 1) return array ? ZelResDimension2DMultisampleArray : ZelResDimension2DMultisample;
        return array ? ZelResDimension2DArray : ZelResDimension2D;
    case VK_IMAGE_TYPE_3D: return ZelResDimension3D;
    default: return ZelResDimension2D;
    }
}

ZelResourceBindFlags BufferUsageToBindFlags(VkBufferUsageFlags usage) { return TranslateFlags(usage, BufferUsages); }

ZelResourceBindFlags ImageUsageToBindFlags(VkImageUsageFlags usage) { return TranslateFlags(usage, ImageUsages); }

ZelResourceCreateFlags BufferFlagsToCreateFlags(VkBufferCreateFlags flags)
{
    return TranslateFlags(flags, BufferCreateFlags);
}

ZelResourceCreateFlags ImageFlagsToCreateFlags(VkImageCreateFlags flags)
{
    return TranslateFlags(flags, ImageCreateFlags);
}
