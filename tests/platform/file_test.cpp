#include "platform/file.h"

#include "support/device_root.h"
#include "support/strict_allocator.h"

#include <gtest/gtest.h>
#include <utime.h>

namespace {

class FileTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ZelCreate(file, {.allocator = allocator.Stack()}), ZelSuccess); }
    void TearDown() override { ZelDrop(file); }

    ZelFile& At(const std::string& path)
    {
        EXPECT_EQ(file->SetPath(path.c_str(), false), ZelSuccess);
        return *file;
    }

    StrictAllocator allocator;
    ZelFile* file = nullptr;
};

TEST_F(FileTest, JoinsWithOneSeparator)
{
    const std::array<const char*, 3> components[] = {
        {"/data/", "x", "/data/x"}, {"/data", "x", "/data/x"}, {"", "x", "x"}, {"a", "\\x", "a\\x"}};
    for (const auto& [path, component, joined] : components) {
        EXPECT_EQ(At(path).AppendPath(component), ZelSuccess);
        EXPECT_STREQ(file->Path(), joined);
    }

    for (const auto& [path, extension] : {std::pair{"/x/a", ".log"}, {"/x/a", "log"}, {"/x/a.", "log"}}) {
        EXPECT_EQ(At(path).AppendExtension(extension), ZelSuccess);
        EXPECT_STREQ(file->Path(), "/x/a.log");
    }
    EXPECT_EQ(At("/x/").AppendExtension("log"), ZelErrorGeneral);
}

TEST_F(FileTest, RefusesWhatDoesNotFit)
{
    const std::string path(1020, 'p');
    EXPECT_EQ(At(path).AppendPath("abc"), -1);
    EXPECT_EQ(file->Path(), path);
    EXPECT_EQ(file->AppendPath("ab"), ZelSuccess);

    ZelFile::SplitPathData parts;
    EXPECT_EQ(At(std::string(256, 'n')).SplitPath(parts), -1);
    EXPECT_EQ(file->SetPath(std::string(1024, 'p').c_str(), false), -1);
    EXPECT_STREQ(file->Path(), "");
}

TEST_F(FileTest, ResolvesParentComponents)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b/../c", "/a/c"}, {"ab/../c", "c"},       {"/a/b/..", "/a/"},  {"/../x", "/../x"},
        {"/a/./b", "/a/./b"},  {"/a/b/../../c", "/c"}, {"ab/../../c", "c"}, {"/a/..b", "/a/..b"},
    };
    for (const auto& [path, resolved] : cases) {
        At(path).Cleanup();
        EXPECT_STREQ(file->Path(), resolved) << path;
    }
}

TEST_F(FileTest, SplitsAtTheLastDot)
{
    const std::array<const char*, 4> cases[] = {{"/data/gpu/zel.config.txt", "/data/gpu", "zel.config", "txt"},
                                                {"/da.ta/file", "/da.ta", "file", ""},
                                                {"file", ".", "file", ""}};
    for (const auto& [path, directory, name, extension] : cases) {
        ZelFile::SplitPathData parts;
        ASSERT_EQ(At(path).SplitPath(parts), ZelSuccess);
        EXPECT_STREQ(parts.directory, directory);
        EXPECT_STREQ(parts.name, name);
        EXPECT_STREQ(parts.extension, extension);
        EXPECT_STREQ(file->Path(), path);
    }
}

TEST_F(FileTest, RelativePathsStartAtTheDriverLibrary)
{
    // Here the driver is part of the test program.
    namespace fs = std::filesystem;
    ASSERT_EQ(file->SetPath("./cfg/x.txt", true), ZelSuccess);
    EXPECT_EQ(fs::weakly_canonical(file->Path()), fs::canonical("/proc/self/exe").parent_path() / "cfg/x.txt");

    ASSERT_EQ(file->SetPath(".cfg/x.txt", true), ZelSuccess);
    EXPECT_STREQ(file->Path(), ".cfg/x.txt");
}

TEST_F(FileTest, TimestampsCountFrom2013)
{
    const DeviceRoot root;
    const ScopedEnvironmentVariable zone("TZ", "UTC");
    EXPECT_FALSE(At("/data/file").Exists());
    root.WriteFile("/data/file", "");
    EXPECT_TRUE(file->Exists());

    constexpr time_t StartOf2013 = 1356998400;
    for (const auto& [seconds, expected] : {std::pair{1000, 1000u}, {-1000, 0u}, {16777217, 16777216u}}) {
        const utimbuf times = {0, StartOf2013 + seconds};
        utime(root.HostPath("/data/file").c_str(), &times);
        EXPECT_EQ(file->GetRelativeTimestamp(), expected);
    }
}

} // namespace
