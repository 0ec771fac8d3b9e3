/*
 * Creates and destroys the one instance of a test, with the fixture's allocator on both sides.
 */
#include "support/instance_fixture.h"

#include <stdexcept>

// emplace destroys an earlier override before it makes the new one, so two never overlap.
void InstanceTest::UseChip(const std::string& name) { m_chip.emplace("KORVIA_CHIP", name); }

VkResult InstanceTest::TryCreateInstance(uint32_t apiVersion, const std::vector<const char*>& extensions)
{
    DestroyInstance();

    const VkApplicationInfo application = {.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO, .apiVersion = apiVersion};
    const VkInstanceCreateInfo info = {
        .sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO,
        .pApplicationInfo = &application,
        .enabledExtensionCount = static_cast<uint32_t>(extensions.size()),
        .ppEnabledExtensionNames = extensions.data(),
    };
    ZEL_TRY(vkCreateInstance(&info, allocator.Callbacks(), &instance));

    // Room for one device is offered; if there were more, Vulkan would return VK_INCOMPLETE, which
    // CreateInstance treats as a failure.
    uint32_t count = 1;
    return vkEnumeratePhysicalDevices(instance, &count, &physicalDevice);
}

void InstanceTest::CreateInstance()
{
    if (const VkResult result = TryCreateInstance(); result != VK_SUCCESS)
        throw std::runtime_error("vkCreateInstance returned " + std::to_string(result));
}

void InstanceTest::DestroyInstance()
{
    // The handle is cleared as it is passed on, so a second call destroys VK_NULL_HANDLE, which
    // Vulkan ignores.
    vkDestroyInstance(std::exchange(instance, VK_NULL_HANDLE), allocator.Callbacks());
    physicalDevice = VK_NULL_HANDLE;
}
