// A driver with short ways to make buffers, images, their memory and their views. The fixture owns them all.
#pragma once

#include "core/objects/resources/resource.h"
#include "support/device_fixture.h"

struct ImageOptions {
    VkFormat format = VK_FORMAT_R8G8B8A8_UNORM;
    uint32_t width = 64;
    uint32_t height = 64;
    uint32_t depth = 1; // more makes a 3D image
    uint32_t levels = 1;
    uint32_t layers = 1;
    uint32_t samples = 1;
    VkImageTiling tiling = VK_IMAGE_TILING_OPTIMAL;
    VkImageUsageFlags usage =
        VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    VkImageCreateFlags flags = 0;
    const void* next = nullptr;
    std::optional<VkImageType> type = {}; // none: 3D when it has depth, else 2D

    VkImageCreateInfo Info() const;
};

struct ViewOptions {
    VkFormat format = VK_FORMAT_UNDEFINED;    // undefined: the image's
    std::optional<VkImageViewType> type = {}; // none: what suits the image
    VkImageAspectFlags aspect = 0;            // 0: all that the image has
    uint32_t baseLevel = 0;
    uint32_t levels = VK_REMAINING_MIP_LEVELS;
    uint32_t baseLayer = 0;
    uint32_t layers = VK_REMAINING_ARRAY_LAYERS;
    VkComponentMapping components = {};
    const void* next = nullptr;
};

// Begin with Open, as in any DriverTest.
class ResourceDriverTest : public DriverTest {
protected:
    // Of the lowest type that the requirements allow.
    VkDeviceMemory MakeMemory(const VkMemoryRequirements& requirements, const void* next = nullptr);

    VkBuffer MakeUnboundBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VkBufferCreateFlags flags = 0);
    VkImage MakeUnboundImage(const ImageOptions& options);

    // Bound to memory of their own.
    VkBuffer MakeBuffer(VkDeviceSize size, VkBufferUsageFlags usage);
    VkImage MakeImage(const ImageOptions& options);

    VkImageView MakeView(VkImage image, const ViewOptions& options = {});
    VkBufferView MakeBufferView(VkBuffer buffer, VkFormat format, VkDeviceSize offset = 0,
                                VkDeviceSize range = VK_WHOLE_SIZE);

    // All of a bound resource's memory, whether or not its type is host visible.
    static std::span<uint8_t> Bytes(const ZelResource* resource);
    static std::span<uint8_t> Bytes(VkBuffer buffer) { return Bytes(FromHandle(buffer)); }
    static std::span<uint8_t> Bytes(VkImage image) { return Bytes(FromHandle(image)); }
};

// Starts with a device under the default settings.
class ResourceTest : public ResourceDriverTest {
protected:
    void SetUp() override { Open(); }
};
