// The input is the settings file. An instance is made under it, and asked what an application would ask.
#include "fuzz/fuzz_target.h"
#include "support/standalone_driver.h"

#include <sstream>

namespace {

class Phone : public StandaloneDriver {
public:
    void Try(std::span<const uint8_t> file)
    {
        // The file has to be there before the instance is created under it.
        m_root.WriteFile("/data/vendor/gpu/zel_config.txt", std::string(file.begin(), file.end()));

        // Settings may well leave the driver without an instance or a GPU.
        const auto info = VkStruct<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
        if (vkCreateInstance(&info, m_allocator.Callbacks(), &m_instance) == VK_SUCCESS) {
            // There is room for one GPU. With none, the count comes back as 0; with several,
            // Vulkan answers VK_INCOMPLETE. Both skip the queries.
            uint32_t count = 1;
            if (vkEnumeratePhysicalDevices(m_instance, &count, &m_physicalDevice) == VK_SUCCESS && count == 1) {
                ReadProperties();
                ReadFormats();
            }
        }
        // Reached on every path, also when no instance was made.
        TearDown();
    }

private:
    void ReadProperties() const
    {
        VkPhysicalDeviceProperties properties;
        vkGetPhysicalDeviceProperties(m_physicalDevice, &properties);
        // strnlen gives the size of the array when it finds no terminator, so a strictly smaller
        // result proves that the name ends inside it.
        EXPECT_LT(strnlen(properties.deviceName, sizeof(properties.deviceName)), sizeof(properties.deviceName));

        VkPhysicalDeviceFeatures features;
        vkGetPhysicalDeviceFeatures(m_physicalDevice, &features);
        VkPhysicalDeviceMemoryProperties memory;
        vkGetPhysicalDeviceMemoryProperties(m_physicalDevice, &memory);

        uint32_t count = 0;
        // The first call gives the count that sizes the vector, the second fills it. The
        // extensions below are read in the same two steps, reusing the count.
        vkGetPhysicalDeviceQueueFamilyProperties(m_physicalDevice, &count, nullptr);
        std::vector<VkQueueFamilyProperties> families(count);
        vkGetPhysicalDeviceQueueFamilyProperties(m_physicalDevice, &count, families.data());

        EXPECT_VK(vkEnumerateDeviceExtensionProperties(m_physicalDevice, nullptr, &count, nullptr));
        std::vector<VkExtensionProperties> extensions(count);
        EXPECT_VK(vkEnumerateDeviceExtensionProperties(m_physicalDevice, nullptr, &count, extensions.data()));
    }

    void ReadFormats() const
    {
        for (const VkFormat format : {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_BC4_UNORM_BLOCK,
                                      VK_FORMAT_ASTC_4x4_UNORM_BLOCK, VK_FORMAT_G8_B8R8_2PLANE_420_UNORM}) {
            VkFormatProperties properties;
            vkGetPhysicalDeviceFormatProperties(m_physicalDevice, format, &properties);
            VkImageFormatProperties limits;
            // The result is not checked, because a refusal is a valid answer for a format that the
            // GPU does not support.
            vkGetPhysicalDeviceImageFormatProperties(m_physicalDevice, format, VK_IMAGE_TYPE_2D,
                                                     VK_IMAGE_TILING_OPTIMAL, VK_IMAGE_USAGE_SAMPLED_BIT, 0, &limits);
        }
    }
};

} // namespace

// Mutation would never find a key, so between them the seeds name every setting, with small and with extreme values.
std::vector<FuzzInput> FuzzSeeds()
{
    constexpr size_t LinesPerSeed = 16;
    std::vector<FuzzInput> seeds;
    for (const char* value : {"0", "1", "0xffffffff"}) {
        for (size_t i = 0; i < AllSettings().size(); i++) {
            // The index starts again at 0 for each value, so a seed never mixes values. With 40
            // settings, each value would give three seeds, of 16, 16 and 8 lines.
            if (i % LinesPerSeed == 0) seeds.emplace_back();
            std::ostringstream line;
            // The key is written in hexadecimal and the value as it stands: key 26 with value 1
            // gives "0x1a=1".
            line << "0x" << std::hex << AllSettings()[i].fileKey << '=' << value << '\n';
            AppendBytes(seeds.back(), line.str());
        }
    }
    // One seed for the syntax: a comment, both kinds of line end, spaces around the equals sign, a
    // name in place of a number as key, a very long value, and no newline at the end.
    AppendBytes(seeds.emplace_back(), "; a comment\r\nPm4DumpEnable = True\nlong=" + std::string(600, 'x'));
    return seeds;
}

// A new driver for each input, so that no setting carries over to the next.
void FuzzOne(std::span<const uint8_t> input) { Phone().Try(input); }
