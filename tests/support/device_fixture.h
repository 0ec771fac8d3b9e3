// A driver on a fresh phone, for tests that go through the Vulkan entry points. It ends every test by checking that
// no host memory, kernel object or file descriptor is left.
#pragma once

#include "api/entry_points.h"
#include "device/device.h"
#include "platform/handle.h"
#include "support/gpu.h"
#include "support/setting_keys.h"
#include "support/strict_allocator.h"

#include <gmock/gmock.h>

#include <stdexcept>

using namespace zelinternal;

#define ASSERT_VK(...) ASSERT_EQ((__VA_ARGS__), VK_SUCCESS)
#define EXPECT_VK(...) EXPECT_EQ((__VA_ARGS__), VK_SUCCESS)

// A Vulkan structure with its type filled in and all else zero.
template <typename T>
T VkStruct(VkStructureType type)
{
    T structure = {};
    structure.sType = type;
    return structure;
}

// What the fixtures throw when a call does not succeed.
struct VulkanError : std::runtime_error {
    explicit VulkanError(VkResult code) : runtime_error("a call gave result " + std::to_string(code)), result(code) {}
    VkResult result;
};

struct DriverOptions {
    SettingValues settings = {};
    std::string chip = {}; // as KORVIA_CHIP takes it; empty: the default
    std::vector<float> queuePriorities = {0.5f, 0.5f, 0.5f};
    std::vector<const char*> extensions = {};
    bool strictAllocator = true; // its lock orders all threads, which hides races from the sanitizer
};

struct Batch {
    std::vector<VkSemaphore> waits = {};
    std::vector<VkCommandBuffer> commandBuffers = {};
    std::vector<VkSemaphore> signals = {};
    VkFence fence = VK_NULL_HANDLE;
};

size_t OpenDescriptorCount();

// For tests that choose their own settings or chip: they begin with Open.
class DriverTest : public testing::Test {
protected:
    DriverTest();
    void TearDown() override;

    // Both first close what is open. Open enables every feature that the adapter has, and throws when it fails.
    void OpenInstance(const DriverOptions& options = {});
    void Open(const DriverOptions& options = {});
    void Close();

    // The second half of Close: it neither waits for the GPU nor calls off failures.
    void DestroyAll();

    // With the queues and extensions of the options, unless the caller's `info` has some.
    VkResult CreateDevice(VkDevice* device, VkDeviceCreateInfo info = {}) const;

    ZelDevice& Device() const { return *FromHandle(m_device); }
    VkQueue Queue(uint32_t index = 0) const;

    // These run, newest first, once the GPU is idle and before the device is destroyed.
    void AtClose(std::function<void()> action);

    template <typename Handle>
    Handle Own(Handle handle, void (*destroy)(VkDevice, Handle, const VkAllocationCallbacks*))
    {
        AtClose([=, this] { destroy(m_device, handle, nullptr); });
        return handle;
    }

    // Make(vkCreateSampler, vkDestroySampler, info). The fixture owns the object; a failure throws.
    template <typename Info, typename Handle>
    Handle Make(VkResult (*create)(VkDevice, const Info*, const VkAllocationCallbacks*, Handle*),
                void (*destroy)(VkDevice, Handle, const VkAllocationCallbacks*), const Info& info)
    {
        Handle handle = VK_NULL_HANDLE;
        Require(create(m_device, &info, nullptr, &handle));
        return Own(handle, destroy);
    }

    // The same for the driver's own classes: MakeObject<ZelMemObj>({.device = &Device(), .size = 16, ...}).
    template <typename T>
    T* MakeObject(typename T::CreateData data)
    {
        if (!data.allocator) data.allocator = Device().Allocator();
        Require(static_cast<VkResult>(T::Create(data)));
        AtClose([object = data.result]() mutable { ZelDrop(object); });
        return data.result;
    }

    VkFence MakeFence(bool signaled = false);
    VkSemaphore MakeSemaphore();
    VkEvent MakeEvent();

    static VkResult Submit(VkQueue queue, const Batch& batch);

    // Gives up after some seconds, so that a fence that never signals fails its test.
    VkResult Wait(VkFence fence) const;

    static void Require(VkResult result);

    DeviceRoot m_root;
    StrictAllocator m_allocator; // the instance's, and through it everything else's
    VkInstance m_instance = VK_NULL_HANDLE;
    VkPhysicalDevice m_physicalDevice = VK_NULL_HANDLE;
    VkDevice m_device = VK_NULL_HANDLE;

private:
    const VkAllocationCallbacks* Callbacks() const;

    DriverOptions m_options;
    std::optional<ScopedEnvironmentVariable> m_chip;
    std::mutex m_closeMutex;
    std::vector<std::function<void()>> m_closeActions;
    KrnLiveObjects m_initialKrnObjects;
    size_t m_initialDescriptorCount;
};

// Starts with a device of three queues under the default settings.
class DeviceTest : public DriverTest {
protected:
    void SetUp() override { Open(); }
};
