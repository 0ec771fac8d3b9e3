/*
 * Dumps images into the fixture's file tree and checks which files appear and what they hold. A
 * setting adds a raw file with the image's memory, named after its layout. Pictures are written
 * for each plane, level and slice, but not for the compressed and multisampled images used here.
 * Files that exist beforehand are counted first where the number of new ones matters.
 */
#include "support/resource_fixture.h"

#include <cstring>
#include <filesystem>
#include <numeric>

namespace {

using ResourceDumpTest = ResourceDriverTest;

TEST_F(ResourceDumpTest, RawFileHoldsTheMemoryAndNamesTheLayout)
{
    Open({.settings = {{"ResourceDumpSelect", "1"}}});
    const VkImage image = MakeImage({.format = VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK, .width = 20, .height = 16});
    const std::span<uint8_t> bytes = Bytes(image);
    std::iota(bytes.begin(), bytes.end(), 0);

    FromHandle(image)->Dump("test_");
    const std::string name =
        (std::ostringstream() << "test_" << static_cast<void*>(image) << "_packed_604_8_4_0x40_0_0_1_0.raw").str();
    EXPECT_THAT(m_root.List(), testing::UnorderedElementsAre(name, "zel_config.txt"));
    EXPECT_EQ(m_root.ReadFile("/data/vendor/gpu/" + name), std::string(bytes.begin(), bytes.end()));
}

TEST_F(ResourceDumpTest, ARawFileThatCannotBeOpenedLeavesThePictures)
{
    Open({.settings = {{"ResourceDumpSelect", "1"}}});
    const size_t otherFiles = m_root.List().size();
    const VkImage image = MakeImage({.width = 16, .height = 8});
    FromHandle(image)->Dump("test_");
    const std::vector<std::string> files = m_root.List();
    ASSERT_EQ(files.size(), otherFiles + 2);
    // The raw name carries layout details that this test does not spell out, so it is taken from a
    // first dump.
    const auto raw = std::ranges::find_if(files, [](const std::string& name) { return name.ends_with(".raw"); });
    ASSERT_NE(raw, files.end());

    // A directory in the way of the raw file.
    for (const std::string& name : files) {
        // The picture must go too, or the old one would satisfy the check after the second dump.
        if (name.starts_with("test_")) std::filesystem::remove(m_root.HostPath("/data/vendor/gpu/" + name));
    }
    std::filesystem::create_directory(m_root.HostPath("/data/vendor/gpu/" + *raw));
    FromHandle(image)->Dump("test_");
    EXPECT_THAT(m_root.List(), testing::Contains(testing::EndsWith("_0_0_0.tga")));
}

TEST_F(ResourceDumpTest, EverySliceOfEveryLevelAndPlaneGetsAPicture)
{
    constexpr size_t HeaderBytes = 18;
    const auto pictureOf = [&](VkImage image, const char* planeLevelSlice) {
        std::ostringstream path;
        path << "/data/vendor/gpu/" << static_cast<void*>(image) << planeLevelSlice << ".tga";
        return m_root.ReadFile(path.str()).substr(HeaderBytes);
    };
    Open();
    const size_t otherFiles = m_root.List().size();

    const VkImage layered = MakeImage({.width = 16, .height = 8, .levels = 3, .layers = 6});
    const ZelSubResourcePlane& plane = FromHandle(layered)->SubResource(2).planes[0];
    // Marks the first pixel of the last slice in level 2. The picture stores blue first, so "rgba"
    // is found as "bgra".
    std::memcpy(&Bytes(layered)[plane.offset + 5 * plane.slicePitch], "rgba", 4);
    FromHandle(layered)->Dump("");
    EXPECT_EQ(m_root.List().size(), otherFiles + 18);
    // Level 2 of a 16 by 8 image is 4 by 2 pixels of 4 bytes.
    EXPECT_THAT(pictureOf(layered, "_0_2_5"), testing::AllOf(testing::SizeIs(4 * 2 * 4), testing::HasSubstr("bgra")));

    const VkImage video = MakeImage({.format = VK_FORMAT_G8_B8R8_2PLANE_420_UNORM, .width = 16, .height = 8});
    FromHandle(video)->Dump("");
    EXPECT_EQ(pictureOf(video, "_0_0_0").size(), 16u * 8 * 4);
    // Chroma at 4:2:0 is halved both ways, to 8 by 4, but is written with 4 bytes a pixel like
    // luma.
    EXPECT_EQ(pictureOf(video, "_1_0_0").size(), 8u * 4 * 4);

    FromHandle(MakeImage({.samples = 4}))->Dump("");
    // That is 18 pictures of the layered image, 2 of the video planes and none of the multisampled
    // image.
    EXPECT_EQ(m_root.List().size(), otherFiles + 20);
}

} // namespace
