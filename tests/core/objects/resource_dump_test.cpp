/*
 * Dumps a block-compressed image with raw dumps selected and expects one raw file next to the
 * configuration, holding the image's memory byte for byte.
 */
#include "support/resource_fixture.h"

#include <numeric>

namespace {

using ResourceDumpTest = ResourceDriverTest;

TEST_F(ResourceDumpTest, RawFileHoldsTheMemoryAndNamesTheLayout)
{
    Open({.settings = {{"ResourceDumpSelect", "1"}}});
    const VkImage image = MakeImage({.format = VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK, .width = 20, .height = 16});
    const std::span<uint8_t> bytes = Bytes(image);
    // The numbers wrap at 256 and reveal a shifted or reordered copy, which equal bytes would
    // hide.
    std::iota(bytes.begin(), bytes.end(), 0);

    FromHandle(image)->Dump("test_");
    const std::string name =
        (std::ostringstream() << "test_" << static_cast<void*>(image) << "_packed_604_8_4_0x40_0_0_1_0.raw").str();
    EXPECT_THAT(m_root.List(), testing::UnorderedElementsAre(name, "zel_config.txt"));
    EXPECT_EQ(m_root.ReadFile("/data/vendor/gpu/" + name), std::string(bytes.begin(), bytes.end()));
}

} // namespace
