// The driver's descriptor kinds, and how Vulkan's descriptor types fold into them.
#pragma once

#include <vulkan/vulkan_core.h>

#include <array>

enum ZelDescriptorType : uint32_t {
    ZelDescriptorTypeTexture, // sampled images and uniform texel buffers
    ZelDescriptorTypeUniformBuffer,
    ZelDescriptorTypeStorageBuffer, // and storage texel buffers
    ZelDescriptorTypeSampler,
    ZelDescriptorTypeCombinedImageSampler,
    ZelDescriptorTypeStorageImage,
    ZelDescriptorTypeInputAttachment,
    ZelDescriptorTypeCount,
};

// The kind also says how a shader reaches what the descriptor describes.
using ZelBindGroupAccess = ZelDescriptorType;

// Indexed by kind.
using ZelDescriptorCounts = std::array<uint32_t, ZelDescriptorTypeCount>;

constexpr bool IsStorageDescriptor(ZelDescriptorType type)
{
    return type == ZelDescriptorTypeStorageBuffer || type == ZelDescriptorTypeStorageImage;
}

// What the application describes a descriptor with.
enum class ZelDescriptorInfoKind : uint32_t { Image, Buffer, TexelBufferView, None = ~0u };

struct ZelDescriptorTypeInfo {
    ZelDescriptorType type = ZelDescriptorTypeTexture;
    ZelDescriptorInfoKind infoKind = ZelDescriptorInfoKind::None;
    bool dynamic = false;
};

constexpr ZelDescriptorTypeInfo ZelDescriptorTypeFromVk(VkDescriptorType type)
{
    using enum ZelDescriptorInfoKind;
    switch (type) {
    case VK_DESCRIPTOR_TYPE_SAMPLER: return {ZelDescriptorTypeSampler, Image};
    case VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER: return {ZelDescriptorTypeCombinedImageSampler, Image};
    case VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE: return {ZelDescriptorTypeTexture, Image};
    case VK_DESCRIPTOR_TYPE_STORAGE_IMAGE: return {ZelDescriptorTypeStorageImage, Image};
    case VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER: return {ZelDescriptorTypeTexture, TexelBufferView};
    case VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER: return {ZelDescriptorTypeStorageBuffer, TexelBufferView};
    case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER: return {ZelDescriptorTypeUniformBuffer, Buffer};
    case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER: return {ZelDescriptorTypeStorageBuffer, Buffer};
    case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC: return {ZelDescriptorTypeUniformBuffer, Buffer, true};
    case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC: return {ZelDescriptorTypeStorageBuffer, Buffer, true};
    case VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT: return {ZelDescriptorTypeInputAttachment, Image};
    default: return {};
    }
}
