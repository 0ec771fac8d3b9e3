/*
 * Checks instance creation, command lookup and extension listing through the public API, against a
 * kernel layer, a gralloc layer and an allocator that can each be told to fail. Tests put settings
 * and injected failures in place first and create the instance afterwards, because the outcome of
 * creation is what they judge. The fixture holds the current instance and physical device, which
 * the helpers read. After each test the instance is destroyed and the counts of live objects must
 * be back at zero, so a leak fails the test that caused it.
 */
#include "support/instance_fixture.h"

#include "krn/control.h"

#include <gmock/gmock.h>
#include <hardware/hwvulkan.h>

#include <thread>

extern "C" hw_module_t HMI;

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// Makes the usual pair of Vulkan calls, one with a null array for the count and one to fill an
// array of that size. Each result is the name and the spec version joined by a space, so one
// string comparison covers both.
template <typename Enumerator>
std::vector<std::string> ExtensionsOf(Enumerator enumerate)
{
    uint32_t count = 0;
    EXPECT_EQ(enumerate(&count, nullptr), VK_SUCCESS);
    std::vector<VkExtensionProperties> extensions(count);
    EXPECT_EQ(enumerate(&count, extensions.data()), VK_SUCCESS);

    std::vector<std::string> names;
    for (const VkExtensionProperties& extension : extensions)
        names.push_back(extension.extensionName + (" " + std::to_string(extension.specVersion)));
    return names;
}

class InstanceApiTest : public InstanceTest {
protected:
    void TearDown() override
    {
        // The instance has to go first, since its own memory and kernel objects would otherwise be
        // counted as leaks.
        DestroyInstance();
        ExpectNothingOpen();
    }

    // Valid only while no instance is alive. The failure tests also call it inside their loops,
    // which ties a leak to the step that made it.
    void ExpectNothingOpen() const
    {
        EXPECT_EQ(allocator.LiveCount(), 0u);
        EXPECT_EQ(KrnControl::LiveObjects(), KrnLiveObjects{});
        EXPECT_EQ(AndroidControl::OpenGrallocDevices(), 0u);
    }

    // Before any creation the handle is null, so the same helper then tests the lookup of global
    // commands.
    bool Offers(const char* name) const { return vkGetInstanceProcAddr(instance, name) != nullptr; }
};

TEST_F(InstanceApiTest, TheModuleLeadsToAnInstance)
{
    EXPECT_EQ(HMI.tag, 0x48574D54u);
    EXPECT_STREQ(HMI.id, "vulkan");

    hw_device_t* device = nullptr;
    ASSERT_EQ(HMI.methods->open(&HMI, "any", &device), 0);
    EXPECT_EQ(device->tag, 0x48574454u);
    EXPECT_EQ(device->module, &HMI);

    const VkInstanceCreateInfo info = {.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    ASSERT_EQ(reinterpret_cast<hwvulkan_device_t*>(device)->CreateInstance(&info, allocator.Callbacks(), &instance),
              VK_SUCCESS);
    free(device);
    EXPECT_THAT(AndroidControl::TakeLog(), ElementsAre(HasSubstr("VELTRONA build          : 984ae15")));

    // The loader replaces this word with its dispatch table.
    EXPECT_EQ(std::exchange(*reinterpret_cast<uint64_t*>(instance), 0), 0x01CDC0DEu);
    EXPECT_TRUE(Offers("vkDestroyInstance"));
}

TEST_F(InstanceApiTest, WithoutAnInstanceOnlyExactGlobalNamesAreFound)
{
    for (const char* name : {"vkCreateInstance", "vkEnumerateInstanceVersion", "vkEnumerateInstanceLayerProperties",
                             "vkEnumerateInstanceExtensionProperties"})
        EXPECT_TRUE(Offers(name)) << name;
    // A wrong case, a command that needs an instance, and an empty name.
    for (const char* name : {"VKCREATEINSTANCE", "vkDestroyInstance", ""})
        EXPECT_FALSE(Offers(name)) << name;
    EXPECT_FALSE(Offers(nullptr));
    EXPECT_EQ(vkGetDeviceProcAddr(VK_NULL_HANDLE, "vkCreateInstance"), nullptr);
}

TEST_F(InstanceApiTest, TheSettingsDecideWhichCommandsAreOffered)
{
    CreateInstance();
    // With an instance the lookup ignores the case of this name, which the lookup without one
    // refuses.
    EXPECT_TRUE(Offers("VKCREATEINSTANCE"));
    for (const char* name : {"a", "z", "vkCreateInstanc", "vkCreateInstanceX", "vkEnumerateInstanceVersion",
                             "vkGetPhysicalDeviceFeatures2", "vkEnumeratePhysicalDeviceGroupsKHR"})
        EXPECT_FALSE(Offers(name)) << name;
    const PFN_vkVoidFunction alias = vkGetInstanceProcAddr(instance, "vkGetPhysicalDeviceFeatures2KHR");
    EXPECT_EQ(alias, reinterpret_cast<PFN_vkVoidFunction>(vkGetPhysicalDeviceFeatures2));

    // Moving to minor version 1 offers the core name. The alias disappears because its extension
    // is switched off, not because of the version.
    UseSettings({{"ApiVersionMinor", "1"}, {"ExtensionEnabled[1]", "0"}, {"ExtensionEnabled[32]", "1"}});
    CreateInstance();
    EXPECT_TRUE(Offers("vkGetPhysicalDeviceFeatures2"));
    EXPECT_FALSE(Offers("vkGetPhysicalDeviceFeatures2KHR"));
    EXPECT_TRUE(Offers("vkEnumeratePhysicalDeviceGroupsKHR"));
}

TEST_F(InstanceApiTest, ListsTheAdvertisedExtensions)
{
    EXPECT_THAT(ExtensionsOf([](auto... out) { return vkEnumerateInstanceExtensionProperties(nullptr, out...); }),
                ElementsAre("VK_KHR_get_physical_device_properties2 1", "VK_KHR_external_memory_capabilities 1",
                            "VK_KHR_external_semaphore_capabilities 1", "VK_KHR_external_fence_capabilities 1"));

    CreateInstance();
    const auto enumerate = [&](auto... out) {
        return vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, out...);
    };
    const std::vector<std::string> names = ExtensionsOf(enumerate);
    ASSERT_EQ(names.size(), 17u);
    EXPECT_EQ(names[0], "VK_ANDROID_native_buffer 7");
    EXPECT_EQ(names[2], "VK_KHR_variable_pointers 1") << "multiview is enabled but not advertised";

    VkExtensionProperties one = {};
    // There is room for one of the 17 extensions, so one is written and the result says that more
    // exist.
    uint32_t count = 1;
    EXPECT_EQ(enumerate(&count, &one), VK_INCOMPLETE);
    EXPECT_EQ(count, 1u);
}

TEST_F(InstanceApiTest, RefusesVersionsAndExtensionsThatItLacks)
{
    // The patch number does not count: 1.0.999 is accepted, while a higher minor or major version
    // is refused.
    EXPECT_EQ(TryCreateInstance(VK_MAKE_API_VERSION(0, 1, 0, 999), {"VK_VELT_profiling"}), VK_SUCCESS);
    EXPECT_EQ(TryCreateInstance(VK_API_VERSION_1_1), VK_ERROR_INCOMPATIBLE_DRIVER);
    EXPECT_EQ(TryCreateInstance(VK_MAKE_API_VERSION(0, 2, 0, 0)), VK_ERROR_INCOMPATIBLE_DRIVER);
    // The valid extension comes first, so the check has to go on past it. The last name differs
    // from it only in case.
    for (const char* name : {"VK_KHR_surface", "VK_KHR_maintenance1", "vk_velt_profiling"})
        EXPECT_EQ(TryCreateInstance(0, {"VK_VELT_profiling", name}), VK_ERROR_EXTENSION_NOT_PRESENT) << name;
    EXPECT_EQ(instance, VK_NULL_HANDLE);
}

TEST_F(InstanceApiTest, ReportsItsVersionEvenWithoutAGpu)
{
    uint32_t version = 0;
    EXPECT_EQ(vkEnumerateInstanceVersion(&version), VK_SUCCESS);
    EXPECT_EQ(version, VK_MAKE_API_VERSION(0, 1, 0, 61));

    KrnControl::FailCall("krn_device_open");
    EXPECT_EQ(vkEnumerateInstanceVersion(&version), VK_ERROR_OUT_OF_HOST_MEMORY);
    // The output is written on failure too, and falls back to 1.0.
    EXPECT_EQ(version, VK_API_VERSION_1_0);
}

TEST_F(InstanceApiTest, TheOneAdapterIsItsOwnGroup)
{
    CreateInstance();
    // Starting from VK_TRUE shows that the driver really writes the VK_FALSE expected below.
    VkPhysicalDeviceGroupProperties groups[2] = {{.subsetAllocation = VK_TRUE}};
    // A count of zero with a non-null array means no room, not a question about the count.
    uint32_t count = 0;
    EXPECT_EQ(vkEnumeratePhysicalDeviceGroups(instance, &count, groups), VK_INCOMPLETE);
    count = 2;
    EXPECT_EQ(vkEnumeratePhysicalDeviceGroups(instance, &count, groups), VK_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(groups[0].physicalDeviceCount, 1u);
    EXPECT_EQ(groups[0].physicalDevices[0], physicalDevice);
    EXPECT_FALSE(groups[0].subsetAllocation);
}

TEST_F(InstanceApiTest, AFailureOfThePlatformLeavesNothingOpen)
{
    for (const char* call : {"krn_library_open", "krn_device_open", "krn_device_getinfo", "krn_device_getinfo_ext"}) {
        SCOPED_TRACE(call);
        KrnControl::FailCall(call);
        EXPECT_EQ(TryCreateInstance(), VK_ERROR_INITIALIZATION_FAILED);
        ExpectNothingOpen();
    }

    // Gralloc failures do not share the result used for the kernel calls: two give -1, and a
    // missing function gives -9, which is VK_ERROR_INCOMPATIBLE_DRIVER.
    for (const auto& [call, result] :
         {std::pair{GrallocCall::GetModule, -1}, {GrallocCall::Open, -1}, {GrallocCall::GetFunction, -9}}) {
        AndroidControl::FailGralloc(call);
        EXPECT_EQ(TryCreateInstance(), result);
        ExpectNothingOpen();
    }
}

TEST_F(InstanceApiTest, SurvivesEachFailingAllocation)
{
    UseSettings({{"QueueCount", "2"}});
    ForEachFailingAllocation(allocator, [&] {
        // Some allocations are optional, so success does not mean that none failed.
        const VkResult result = TryCreateInstance();
        EXPECT_TRUE(result == VK_SUCCESS || (allocator.HasFailed() && result == VK_ERROR_OUT_OF_HOST_MEMORY)) << result;
        // Needed in the rounds that succeed, so that the check after it and the next round start
        // with nothing alive.
        DestroyInstance();
        ExpectNothingOpen();
    });
}

using ThreadedInstanceApiTest = InstanceApiTest;

TEST_F(ThreadedInstanceApiTest, InstancesMayBeMadeConcurrently)
{
    // The threads are joined when this array goes out of scope, which is before TearDown counts
    // live objects.
    std::array<std::jthread, 4> threads;
    for (std::jthread& thread : threads) {
        thread = std::jthread([this] {
            const VkInstanceCreateInfo info = {.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
            // Each thread keeps its own handle and leaves the fixture's instance alone. The
            // allocator is shared, so its callbacks run concurrently.
            VkInstance own = VK_NULL_HANDLE;
            EXPECT_EQ(vkCreateInstance(&info, allocator.Callbacks(), &own), VK_SUCCESS);
            vkDestroyInstance(own, allocator.Callbacks());
        });
    }
}

} // namespace
