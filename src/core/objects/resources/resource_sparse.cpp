// Sparse resources: block shapes, mip tails, and the binding of pages.
#include "core/objects/resources/resource.h"

#include "core/objects/formats/format_utils.h"
#include "device/device.h"
#include "device/gpu_adapter.h"
#include "device/memory/mem_obj.h"
#include "device/submission/queue.h"
#include "platform/vk_utils.h"

namespace {

// Reports which images can be resident in part and in what block shape, works out the mip tail and
// page requirements of a sparse resource, and hands page binds to the queue.
// InitSparseRequirements builds on GetSparseImageFormatProperties, which takes its shape from
// GetStandardBlockSize, and then has FindMipTail search the levels. The levels and the size in
// m_requirements[0] must therefore be laid out beforehand. Both bind methods work on the memory
// object of binding 0.
constexpr ZelResourceBindFlags SparseUses =
    ZelBindTransferSrc | ZelBindTransferDst | ZelBindSampled | ZelBindColorTarget | ZelBindDepthStencilTarget;

// By the logarithm of the element size.
constexpr ZelExtent3D Blocks2D[] = {{256, 256, 1}, {256, 128, 1}, {128, 128, 1}, {128, 64, 1}, {64, 64, 1}};
// Every entry in both tables covers 64 KB: 128 x 128 texels of 4 bytes in 2D, or 32 x 32 x 16 of
// them in 3D. The five entries serve elements of 1 to 16 bytes.
constexpr ZelExtent3D Blocks3D[] = {{64, 32, 32}, {32, 32, 32}, {32, 32, 16}, {32, 16, 16}, {16, 16, 16}};

bool IsTwoDimensional(ZelResDimension dimension)
{
    return IsAnyOf(dimension, ZelResDimension2D, ZelResDimension2DArray, ZelResDimension2DMultisample,
                   ZelResDimension2DMultisampleArray);
}

// The single-bit test turns away element sizes such as 12 bytes, which have no entry in the block
// tables. Eight samples are accepted only for elements below 16 bytes, and 16 samples not at all,
// although GetStandardBlockSize has a shape for them.
bool SupportsResidency(_ZPXPIXELFORMAT format, uint32_t samples)
{
    const uint32_t elementSize = ZpxBytesPerElement(format);
    return !ZpxIsYCbCr(format) && std::has_single_bit(elementSize) &&
           (IsAnyOf(samples, 1u, 2u, 4u) || (samples == 8 && elementSize < 16));
}

ZelImageAspectFlags SparseAspect(_ZPXPIXELFORMAT planeFormat)
{
    if (ZpxHasDepth(planeFormat)) return ZelAspectDepth;
    return ZelFormatUtils::StoresStencil(planeFormat) ? ZelAspectStencil : ZelAspectColor;
}

} // namespace

ZelExtent3D ZelResource::GetStandardBlockSize(ZelResDimension dimension, _ZPXPIXELFORMAT format, uint32_t samples)
{
    const uint32_t elementSize = ZpxBytesPerElement(format);
    if (!std::has_single_bit(elementSize)) return {};
    if (dimension == ZelResDimension3D) return Blocks3D[Log2Floor(elementSize)];
    if (!IsTwoDimensional(dimension)) return {};

    // Each doubling of the samples halves the width and the height in turn.
    ZelExtent3D block = Blocks2D[Log2Floor(elementSize)];
    // The width is halved first. With 4-byte elements, 8 samples are three doublings, so 128 x 128
    // becomes 32 x 64, and 32 * 64 * 8 * 4 is again 64 KB. Other sample counts leave the block as
    // it is.
    const uint32_t doublings = IsAnyOf(samples, 2u, 4u, 8u, 16u) ? Log2Floor(samples) : 0;
    block.width >>= (doublings + 1) / 2;
    block.height >>= doublings / 2;
    return block;
}

void ZelResource::GetSparseImageFormatProperties(const ZelGpuAdapter& adapter, _ZPXPIXELFORMAT format,
                                                 ZelResDimension dimension, uint32_t samples,
                                                 ZelResourceBindFlags bindFlags, ZelTileMode tileMode, uint32_t& count,
                                                 ZelSparseImageFormatProperties* properties)
{
    uint32_t available = 0;
    // One use outside SparseUses is enough to report no entries. 3D images get none either, though
    // they have a standard block size.
    if (tileMode == ZelTileModeTiled && IsTwoDimensional(dimension) && SupportsResidency(format, samples) &&
        (bindFlags & ~SparseUses) == 0)
        available = ZelFormatUtils::IsSplitDepthStencil(format) ? 2 : 1;

    const ZelExtent3D block = GetStandardBlockSize(dimension, format, samples);
    // A split depth-stencil format yields an entry for each of its two planes, and both carry the
    // block computed from the whole format.
    Enumerate(available, &count, properties, [&](ZelSparseImageFormatProperties& out, uint32_t plane) {
        out = {SparseAspect(adapter.FormatUtils().GetPlaneFormat(format, plane)),
               {block.width, block.height, block.depth},
               0};
    });
}

void ZelResource::InitSparseRequirements()
{
    const ZelGpuAdapter& adapter = *Device()->Adapter();
    if (m_flags.sparseResidency) {
        std::array<ZelSparseImageFormatProperties, MaxSparseRequirements> properties = {};
        // Goes in as the capacity of the array and comes back as the number of entries filled,
        // which may be 0.
        m_sparseRequirementCount = MaxSparseRequirements;
        GetSparseImageFormatProperties(adapter, m_format, m_dimension, m_sampleCount, m_bindFlags, m_levels[0].tileMode,
                                       m_sparseRequirementCount, properties.data());
        for (uint32_t i = 0; i < m_sparseRequirementCount; i++) {
            m_sparseRequirements[i].formatProperties = properties[i];
            FindMipTail(m_sparseRequirements[i]);
        }
    }

    const ZelMemoryTypeIndex type = m_flags.sparseResidency ? ZelMemoryTypeSparsePage : ZelMemoryTypeSparse;
    ZelMemoryRequirements& requirements = m_requirements[0];
    requirements.memoryTypeBits |= Bit(type);
    // The sparse types have no alignment while sparse binding is switched off.
    if (const uint32_t alignment = adapter.MemoryTypeInfo(type).alignment; alignment != 0)
        requirements.alignment = alignment;
    // Must follow the choice of alignment, since the size has to end on that boundary: 10000 bytes
    // at an alignment of 4096 become 12288. The maximum with 1 covers an alignment of 0.
    requirements.size = AlignUp(requirements.size, std::max<VkDeviceSize>(requirements.alignment, 1));
}

// The tail runs from the first level that is smaller than a block to the end of the layer's chain.
void ZelResource::FindMipTail(VkSparseImageMemoryRequirements& requirements) const
{
    const VkExtent3D& block = requirements.formatProperties.imageGranularity;
    const uint32_t planeIndex = AspectPlane(requirements.formatProperties.aspectMask);
    const ZelSubResourcePlane& last = m_levels[MipCount() - 1].planes[planeIndex];
    const uint64_t chainEnd = last.offset + uint64_t{last.height} * last.rowPitch;

    for (const ZelSubResource& level : m_levels) {
        const ZelSubResourcePlane& plane = level.planes[planeIndex];
        // Both sides must be shorter than the block's before the tail begins. With a 128 x 128
        // block, a 512 x 128 level and its successors 256 x 64 and 128 x 32 are passed over, and
        // 64 x 16 starts the tail.
        if (plane.width >= block.width || plane.height >= block.height) continue;

        requirements.imageMipTailFirstLod = level.mipLevel;
        requirements.imageMipTailOffset = plane.offset;
        // The tail is bound in whole pages, so 5376 bytes of levels are reported as 8192.
        requirements.imageMipTailSize = AlignUp(chainEnd - plane.offset, ZelSparsePageSize);
        requirements.imageMipTailStride = plane.slicePitch;
        return;
    }
}

ZelResult ZelResource::InsertBindSparseMemory(ZelQueue& queue, std::span<const ZelSparseMemoryBindInfo> binds) const
{
    // The backend's follow-up runs only once the queue has taken the binds.
    ZEL_TRY(queue.InsertBindSparseMemory(MemObj(), binds));
    return HwPostProcessSparseBindMemory(binds);
}

// Converts all of the binds first, so that a failure to convert one binds nothing.
ZelResult ZelResource::InsertBindSparseImageMemory(ZelQueue& queue,
                                                   std::span<const ZelSparseImageMemoryBindInfo> binds) const
{
    constexpr size_t InitialCapacity = 512;

    ZelArray<ZelSparseMemoryBindInfo> all;
    ZEL_TRY(all.Allocate(Allocator(), ZelScopeCommand, InitialCapacity));
    size_t count = 0;
    for (const ZelSparseImageMemoryBindInfo& bind : binds) {
        ZelArray<ZelSparseMemoryBindInfo> ranges;
        ZEL_TRY(HwConvSparseMemoryRangeToBindInfo(Allocator(), ZelScopeCommand, bind, ranges));
        // Grows to a power of two so that many small binds do not resize each time: 500 entries
        // plus 20 more lead to 1024. The entries gathered so far must survive the resize.
        if (count + ranges.size() > all.size())
            ZEL_TRY(all.Resize(Allocator(), ZelScopeCommand, std::bit_ceil(count + ranges.size())));
        std::copy(ranges.begin(), ranges.end(), all.data() + count);
        count += ranges.size();
    }
    // Passes count rather than the array's size, because the entries past count were never filled.
    return queue.InsertBindSparseMemory(MemObj(), {all.data(), count});
}
