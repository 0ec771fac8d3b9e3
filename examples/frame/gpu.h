// The Vulkan boilerplate of the example: a device, and objects that are destroyed with it.
#pragma once

#include <vulkan/vulkan_core.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <span>
#include <vector>

// Sets up one Vulkan device with one queue and ties the life of other objects to it. Make creates
// an object, ends the program through Check if that fails, and passes the handle to Own, which
// queues its destruction. The helpers for buffers, images and shader stages are built on Make, so
// their callers free nothing. The destructor runs the queue backwards before it drops the device
// and the instance, and by then the GPU must have finished with the objects. A failed Check exits
// without running the destructor of a local Gpu.
inline void Check(VkResult result)
{
    if (result == VK_SUCCESS) return;
    std::fprintf(stderr, "frame: Vulkan result %d\n", result);
    std::exit(EXIT_FAILURE);
}

// Plain handles without ownership: copies are cheap, and both handles become invalid when the Gpu
// that made them is destroyed.
struct Image {
    VkImage image;
    VkImageView view;
};

class Gpu {
public:
    explicit Gpu(bool validate)
    {
        const char* const layer = "VK_LAYER_KHRONOS_validation";
        // The bool becomes a count of 0 or 1, and with 0 Vulkan ignores the layer name. If the
        // layer is asked for but not installed, vkCreateInstance fails and Check ends the program.
        const VkInstanceCreateInfo instanceInfo = {.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO,
                                                   .enabledLayerCount = validate,
                                                   .ppEnabledLayerNames = &layer};
        Check(vkCreateInstance(&instanceInfo, nullptr, &m_instance));
        uint32_t count = 1;
        Check(vkEnumeratePhysicalDevices(m_instance, &count, &physicalDevice));

        const float priority = 1.0f;
        // The family index is left at zero, and vkGetDeviceQueue below asks for queue 0 of family
        // 0 to match.
        const VkDeviceQueueCreateInfo queueInfo = {
            .sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO, .queueCount = 1, .pQueuePriorities = &priority};
        const VkDeviceCreateInfo deviceInfo = {
            .sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO, .queueCreateInfoCount = 1, .pQueueCreateInfos = &queueInfo};
        Check(vkCreateDevice(physicalDevice, &deviceInfo, nullptr, &device));
        vkGetDeviceQueue(device, 0, 0, &queue);
    }

    ~Gpu()
    {
        // Last made, first destroyed, so an object goes before those it was built from. For an
        // image that means the view, then the memory, then the image itself.
        for (; !m_destructors.empty(); m_destructors.pop_back())
            m_destructors.back()();
        vkDestroyDevice(device, nullptr);
        vkDestroyInstance(m_instance, nullptr);
    }

    template <typename Handle>
    Handle Own(Handle handle, void (*destroy)(VkDevice, Handle, const VkAllocationCallbacks*))
    {
        // The handle and the function are copied, but device is read through this when the lambda
        // runs. That is why the destructor empties the list before destroying the device.
        m_destructors.push_back([=, this] { destroy(device, handle, nullptr); });
        return handle;
    }

    // Both handle and info types are deduced from the Vulkan functions. The type_identity_t keeps
    // info out of the deduction, which is what lets callers pass a braced list of designated
    // fields.
    template <typename Info, typename Handle>
    Handle Make(VkResult (*create)(VkDevice, const Info*, const VkAllocationCallbacks*, Handle*),
                void (*destroy)(VkDevice, Handle, const VkAllocationCallbacks*), const std::type_identity_t<Info>& info)
    {
        Handle handle;
        Check(create(device, &info, nullptr, &handle));
        return Own(handle, destroy);
    }

    VkBuffer MakeBuffer(VkDeviceSize size, VkBufferUsageFlags usage)
    {
        VkBuffer buffer = Make(vkCreateBuffer, vkDestroyBuffer,
                               {.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO, .size = size, .usage = usage});
        VkMemoryRequirements requirements;
        vkGetBufferMemoryRequirements(device, buffer, &requirements);
        // Each buffer has an allocation of its own and is bound at offset 0, so no alignment has
        // to be worked out.
        Check(vkBindBufferMemory(device, buffer, MakeMemory(requirements), 0));
        return buffer;
    }

    // Bound to host-visible, coherent memory, which stays mapped: the result points at its bytes.
    void* MakeMappedBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VkBuffer& buffer)
    {
        buffer = Make(vkCreateBuffer, vkDestroyBuffer,
                      {.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO, .size = size, .usage = usage});
        VkMemoryRequirements requirements;
        vkGetBufferMemoryRequirements(device, buffer, &requirements);
        VkPhysicalDeviceMemoryProperties properties;
        vkGetPhysicalDeviceMemoryProperties(physicalDevice, &properties);
        constexpr VkMemoryPropertyFlags wanted =
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        uint32_t type = 0;
        // Takes the first type that the buffer allows and that has both wanted properties. With
        // memoryTypeBits 0b0110, type 0 is skipped because its bit is clear, and type 1 is taken
        // if it is host-visible and coherent, otherwise type 2 is tried.
        while (type < properties.memoryTypeCount && ((requirements.memoryTypeBits >> type & 1) == 0 ||
                                                     (properties.memoryTypes[type].propertyFlags & wanted) != wanted))
            type++;
        if (type == properties.memoryTypeCount) {
            std::fprintf(stderr, "frame: no host-visible memory for a buffer\n");
            std::exit(EXIT_FAILURE);
        }
        VkDeviceMemory memory = Make(vkAllocateMemory, vkFreeMemory,
                                     {.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
                                      .allocationSize = requirements.size,
                                      .memoryTypeIndex = type});
        Check(vkBindBufferMemory(device, buffer, memory, 0));
        void* bytes = nullptr;
        // Never unmapped explicitly; freeing the memory in the Gpu's destructor ends the mapping.
        Check(vkMapMemory(device, memory, 0, VK_WHOLE_SIZE, 0, &bytes));
        return bytes;
    }

    Image MakeImage(VkFormat format, VkExtent2D extent, VkImageUsageFlags usage, VkImageAspectFlags aspect)
    {
        // Tiling and initial layout are zero, meaning optimal and undefined, so the contents must
        // be cleared or uploaded on the GPU before they are read.
        VkImage image = Make(vkCreateImage, vkDestroyImage,
                             {.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
                              .imageType = VK_IMAGE_TYPE_2D,
                              .format = format,
                              .extent = {extent.width, extent.height, 1},
                              .mipLevels = 1,
                              .arrayLayers = 1,
                              .samples = VK_SAMPLE_COUNT_1_BIT,
                              .usage = usage});
        VkMemoryRequirements requirements;
        vkGetImageMemoryRequirements(device, image, &requirements);
        Check(vkBindImageMemory(device, image, MakeMemory(requirements), 0));
        return {image, Make(vkCreateImageView, vkDestroyImageView,
                            {.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
                             .image = image,
                             .viewType = VK_IMAGE_VIEW_TYPE_2D,
                             .format = format,
                             .subresourceRange = {aspect, 0, 1, 0, 1}})};
    }

    VkPipelineShaderStageCreateInfo MakeStage(VkShaderStageFlagBits stage, std::span<const uint32_t> code)
    {
        // The code size is in bytes although the code is an array of 32-bit words, hence
        // size_bytes. The module is kept until the Gpu goes, so the returned stage can be used at
        // any time before that.
        VkShaderModule module = Make(vkCreateShaderModule, vkDestroyShaderModule,
                                     {.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO,
                                      .codeSize = code.size_bytes(),
                                      .pCode = code.data()});
        return {.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                .stage = stage,
                .module = module,
                .pName = "main"};
    }

    VkPhysicalDevice physicalDevice;
    VkDevice device;
    VkQueue queue;

private:
    // The host never maps it, so any type will do.
    VkDeviceMemory MakeMemory(const VkMemoryRequirements& requirements)
    {
        // Picks the lowest allowed type: for memoryTypeBits 0b1100, countr_zero gives 2.
        return Make(vkAllocateMemory, vkFreeMemory,
                    {.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
                     .allocationSize = requirements.size,
                     .memoryTypeIndex = static_cast<uint32_t>(std::countr_zero(requirements.memoryTypeBits))});
    }

    VkInstance m_instance;
    std::vector<std::function<void()>> m_destructors;
};
