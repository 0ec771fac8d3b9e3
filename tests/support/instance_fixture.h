// Tests that need an instance. They call entry points directly: `using namespace zelinternal;` is in force here.
#pragma once

#include "api/entry_points.h"
#include "device/gpu_adapter.h"
#include "platform/handle.h"
#include "platform/settings/settings.h"
#include "support/setting_keys.h"
#include "support/strict_allocator.h"

#include <gtest/gtest.h>

using namespace zelinternal;

// The instance is made on request, so that a test can choose its chip and settings first. All of its host memory comes
// from `allocator`, which reports leaks.
class InstanceTest : public testing::Test {
protected:
    ~InstanceTest() override { DestroyInstance(); }

    // Both hold for instances that are made afterwards. A chip is named as for KORVIA_CHIP.
    void UseChip(const std::string& name);
    void UseSettings(const SettingValues& values) { WriteSettings(root, values); }

    // Both replace the instance, if there is one. CreateInstance ends the test when it fails.
    VkResult TryCreateInstance(uint32_t apiVersion = 0, const std::vector<const char*>& extensions = {});
    void CreateInstance();
    void DestroyInstance();

    ZelGpuAdapter& Adapter() const { return *FromHandle(physicalDevice); }

    DeviceRoot root;
    StrictAllocator allocator;
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;

private:
    std::optional<ScopedEnvironmentVariable> m_chip;
};
