// These go through the driver's own library, as the desktop loader does.
#include "support/setting_keys.h"

#include <gtest/gtest.h>
#include <vulkan/vk_icd.h>

// Each test first settles the interface version with the driver, then looks up every Vulkan
// command by name through vk_icdGetInstanceProcAddr and calls the pointer it gets.
extern "C" VkResult vk_icdNegotiateLoaderICDInterfaceVersion(uint32_t* version);
extern "C" PFN_vkVoidFunction vk_icdGetInstanceProcAddr(VkInstance instance, const char* name);

namespace {

// One token gives both the string to look up and the pointer type: vkCreateInstance is cast to
// PFN_vkCreateInstance.
#define ICD_COMMAND(instance, name) reinterpret_cast<PFN_##name>(vk_icdGetInstanceProcAddr(instance, #name))

class LoaderTest : public testing::Test {
protected:
    void SetUp() override
    {
        uint32_t version = 7;
        ASSERT_EQ(vk_icdNegotiateLoaderICDInterfaceVersion(&version), VK_SUCCESS);
        EXPECT_EQ(version, 5u);
    }

    VkResult CreateInstance()
    {
        const VkApplicationInfo application = {.apiVersion = VK_API_VERSION_1_3};
        const VkInstanceCreateInfo info = {.pApplicationInfo = &application};
        // The lookup takes a null instance because vkCreateInstance is a global command, needed
        // before any instance exists.
        return ICD_COMMAND(nullptr, vkCreateInstance)(&info, nullptr, &instance);
    }

    DeviceRoot root;
    VkInstance instance = VK_NULL_HANDLE;
};

TEST_F(LoaderTest, ClampsTheRequestedVersion)
{
    ASSERT_EQ(CreateInstance(), VK_SUCCESS);
    // The loader expects this magic value at the start of a dispatchable handle, where it later
    // stores its dispatch pointer.
    EXPECT_TRUE(valid_loader_magic_value(instance));
    ICD_COMMAND(instance, vkDestroyInstance)(instance, nullptr);
}

TEST_F(LoaderTest, TurnsAPositiveFailureIntoAnError)
{
    WriteSettings(root, {{"ChipIdOverride", "1"}}); // a chip that cannot be identified
    // VkResult errors are negative, so a caller testing for result < 0 would take a positive
    // failure code for success.
    EXPECT_EQ(CreateInstance(), VK_ERROR_INITIALIZATION_FAILED);
}

} // namespace
