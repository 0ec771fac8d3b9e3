// How a shader reaches what a descriptor describes. Several Vulkan descriptor types share a kind.
#pragma once

#include <cstdint>

enum class ZelBindGroupAccess : uint32_t {
    Texture, // sampled images and uniform texel buffers
    UniformBuffer,
    StorageBuffer, // and storage texel buffers
    Sampler,
    CombinedImageSampler,
    StorageImage,
    InputAttachment,
};
