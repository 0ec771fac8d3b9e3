/*
 * Opens an instance and a device, hands out objects that it owns, and closes everything again with
 * a check for leaks. The constructor counts kernel objects and file descriptors, and TearDown
 * compares them after Close. Ownership runs through m_closeActions: Make, MakeObject and AtClose
 * add to the list, and DestroyAll empties it from the back before the device and instance go.
 */
#include "support/device_fixture.h"

size_t OpenDescriptorCount()
{
    // The iterator holds the directory open and so counts its own descriptor: with 0, 1 and 2 open
    // the result is 4. The extra one cancels out when two counts are compared.
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

// The counts are declared last, so m_root and the other members already exist here and whatever
// they hold is part of the baseline.
DriverTest::DriverTest()
    : m_initialKrnObjects(KrnControl::LiveObjects()), m_initialDescriptorCount(OpenDescriptorCount())
{
}

void DriverTest::TearDown()
{
    Close();
    EXPECT_EQ(KrnControl::LiveObjects(), m_initialKrnObjects);
    EXPECT_EQ(OpenDescriptorCount(), m_initialDescriptorCount);
}

void DriverTest::Require(VkResult result)
{
    if (result != VK_SUCCESS) throw VulkanError(result);
}

void DriverTest::AtClose(std::function<void()> action)
{
    // Lets several threads make objects at once. DestroyAll takes no lock, so those threads must
    // have finished by then.
    const std::lock_guard lock(m_closeMutex);
    m_closeActions.push_back(std::move(action));
}

const VkAllocationCallbacks* DriverTest::Callbacks() const
{
    return m_options.strictAllocator ? m_allocator.Callbacks() : nullptr;
}

void DriverTest::OpenInstance(const DriverOptions& options)
{
    // Has to come before m_options changes: destroying the old instance asks Callbacks() for the
    // allocator it was created with.
    if (m_instance) Close();
    m_options = options;
    WriteSettings(m_root, options.settings);
    if (!options.chip.empty()) m_chip.emplace("KORVIA_CHIP", options.chip);

    const auto info = VkStruct<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    Require(vkCreateInstance(&info, Callbacks(), &m_instance));
    // There is room for one adapter. If the driver had more, the result would be VK_INCOMPLETE and
    // Require would throw.
    uint32_t count = 1;
    Require(vkEnumeratePhysicalDevices(m_instance, &count, &m_physicalDevice));
}

void DriverTest::Open(const DriverOptions& options)
{
    OpenInstance(options);

    VkPhysicalDeviceFeatures features = {};
    vkGetPhysicalDeviceFeatures(m_physicalDevice, &features);
    VkDeviceCreateInfo info = {};
    info.pEnabledFeatures = &features;
    Require(CreateDevice(&m_device, info));
}

VkResult DriverTest::CreateDevice(VkDevice* device, VkDeviceCreateInfo info) const
{
    // Queue family 0, with one queue for each priority.
    auto queues = VkStruct<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
    queues.queueCount = static_cast<uint32_t>(m_options.queuePriorities.size());
    queues.pQueuePriorities = m_options.queuePriorities.data();

    info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    if (info.queueCreateInfoCount == 0) {
        info.queueCreateInfoCount = 1;
        info.pQueueCreateInfos = &queues;
    }
    if (info.enabledExtensionCount == 0) {
        info.enabledExtensionCount = static_cast<uint32_t>(m_options.extensions.size());
        info.ppEnabledExtensionNames = m_options.extensions.data();
    }
    return vkCreateDevice(m_physicalDevice, &info, nullptr, device);
}

void DriverTest::Close()
{
    m_allocator.StopFailing();
    KrnControl::Release();
    if (m_device) {
        // Vulkan forbids destroying objects that submitted work still uses, so the close actions
        // must wait for this.
        EXPECT_VK(vkDeviceWaitIdle(m_device));
    }
    DestroyAll();
}

void DriverTest::DestroyAll()
{
    // An action is popped after it has run, so it must not call AtClose itself: the pop would
    // remove the new action instead.
    for (; !m_closeActions.empty(); m_closeActions.pop_back())
        m_closeActions.back()();

    // The exchange leaves null behind, so a second call, as when TearDown follows a test's own
    // Close, destroys nothing twice. vkDestroyDevice accepts null.
    vkDestroyDevice(std::exchange(m_device, nullptr), nullptr);
    if (m_instance) vkDestroyInstance(std::exchange(m_instance, nullptr), Callbacks());
    m_physicalDevice = VK_NULL_HANDLE;
    m_chip.reset();
}

VkQueue DriverTest::Queue(uint32_t index) const
{
    VkQueue queue = VK_NULL_HANDLE;
    vkGetDeviceQueue(m_device, 0, index, &queue);
    return queue;
}

VkFence DriverTest::MakeFence(bool signaled)
{
    auto info = VkStruct<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    if (signaled) info.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    return Make(vkCreateFence, vkDestroyFence, info);
}

VkSemaphore DriverTest::MakeSemaphore()
{
    return Make(vkCreateSemaphore, vkDestroySemaphore,
                VkStruct<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO));
}

VkEvent DriverTest::MakeEvent()
{
    return Make(vkCreateEvent, vkDestroyEvent, VkStruct<VkEventCreateInfo>(VK_STRUCTURE_TYPE_EVENT_CREATE_INFO));
}

VkResult DriverTest::Submit(VkQueue queue, const Batch& batch)
{
    // Vulkan wants one stage mask for each wait semaphore. This mask holds back all commands of
    // the batch until the semaphores signal.
    const std::vector<VkPipelineStageFlags> stages(batch.waits.size(), VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
    const VkSubmitInfo info = {.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO,
                               .pNext = nullptr,
                               .waitSemaphoreCount = static_cast<uint32_t>(batch.waits.size()),
                               .pWaitSemaphores = batch.waits.data(),
                               .pWaitDstStageMask = stages.data(),
                               .commandBufferCount = static_cast<uint32_t>(batch.commandBuffers.size()),
                               .pCommandBuffers = batch.commandBuffers.data(),
                               .signalSemaphoreCount = static_cast<uint32_t>(batch.signals.size()),
                               .pSignalSemaphores = batch.signals.data()};
    return vkQueueSubmit(queue, 1, &info, batch.fence);
}

VkResult DriverTest::Wait(VkFence fence) const
{
    // As long as the stand-in GPU is given in tests/support/gpu.cpp: it moves texels itself, slowly under emulation.
    constexpr uint64_t Limit = 150'000'000'000;
    // The limit is in nanoseconds, 150 seconds in all. When it runs out the result is VK_TIMEOUT,
    // which the caller has to check.
    return vkWaitForFences(m_device, 1, &fence, VK_TRUE, Limit);
}
