#include "platform/os_utils.h"

#include "support/device_root.h"
#include "support/strict_allocator.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace {

using testing::ElementsAre;

class OsUtilsTest : public testing::Test {
protected:
    DeviceRoot root;
};

TEST_F(OsUtilsTest, CountsTheFirstRangeOfCpus)
{
    StrictAllocator allocator;
    EXPECT_EQ(ZelOsUtils::CpuGetTotalCount(allocator.Stack()), 1u) << "without the file";

    const std::pair<const char*, uint32_t> cases[] = {
        {"0-7\n", 8},   {"0-7", 8},   {"0", 1},   {"0-9", 10}, {"0-10", 1}, {"3", 1},
        {"0-3,6-7", 4}, {"0,4-5", 2}, {"5-2", 1}, {"0-", 1},   {"", 1},     {"0-4294967299", 1},
    };
    for (const auto& [text, count] : cases) {
        root.WriteFile("/sys/devices/system/cpu/present", text);
        EXPECT_EQ(ZelOsUtils::CpuGetTotalCount(allocator.Stack()), count) << text;
    }

    root.WriteFile("/sys/devices/system/cpu/present", "0-7");
    allocator.FailCall(0);
    EXPECT_EQ(ZelOsUtils::CpuGetTotalCount(allocator.Stack()), 1u);
}

TEST_F(OsUtilsTest, AppendsToALogFileOfTheThread)
{
    ZelOsUtils::LogToFileThreaded("glsl_shader", "100%s", false);
    ZelOsUtils::LogToFileThreaded("glsl_shader", "x", true);
    ZelOsUtils::LogToFileThreaded(nullptr, "nowhere", true);

    const std::string name = "glsl_shader_" + std::to_string(getpid()) + "_" +
                             std::to_string(static_cast<uint32_t>(pthread_self())) + ".log";
    ASSERT_THAT(root.List(), ElementsAre(name));
    EXPECT_EQ(root.ReadFile("/data/vendor/gpu/" + name), "100%sx\n");
}

TEST_F(OsUtilsTest, PropertiesComeFromTheEnvironment)
{
    EXPECT_TRUE(ZelOsUtils::PreRotationEnabled());
    {
        const ScopedEnvironmentVariable properties("KORVIA_PROPERTIES", "junk;a=b=c;debug.prerotation.disable=1");
        AndroidControl::Reset();
    }
    EXPECT_FALSE(ZelOsUtils::PreRotationEnabled());
    property_set("debug.prerotation.disable", "2");
    EXPECT_TRUE(ZelOsUtils::PreRotationEnabled());

    std::string listed;
    ZelOsUtils::GetProperties(
        [](const char* name, const char* value, void* out) {
            *static_cast<std::string*>(out) += std::string(name) + ":" + value + " ";
        },
        &listed);
    EXPECT_EQ(listed, "a:b=c debug.prerotation.disable:2 ");
}

TEST_F(OsUtilsTest, ProtectsWholePagesOnly)
{
    EXPECT_EQ(ZelOsUtils::MallocAligned(64, 24), nullptr);
    EXPECT_EQ(ZelOsUtils::MallocAligned(64, 0), nullptr);

    const size_t page = ZelOsUtils::PageSize();
    auto* memory = static_cast<char*>(ZelOsUtils::MallocAligned(2 * page, page));
    EXPECT_EQ(ZelOsUtils::MemoryProtect(memory, page + 1, ZelAccessNone), ZelErrorGeneral);
    EXPECT_EQ(ZelOsUtils::MemoryProtect(memory + 1, page, ZelAccessNone), ZelErrorGeneral);
    memory[0] = 1;
    EXPECT_EQ(ZelOsUtils::MemoryProtect(memory, page, ZelAccessReadWrite), ZelSuccess);
    ZelOsUtils::FreeAligned(memory);
}

// The loader would take an empty name for the program itself, and a name cut short for another file.
TEST_F(OsUtilsTest, MapsOnlyALibraryNamedInFull)
{
    void* program = dlopen("", RTLD_NOW);
    EXPECT_NE(program, nullptr);
    if (program) dlclose(program);
    EXPECT_EQ(ZelOsUtils::LibMap(""), nullptr);

    Dl_info maths = {};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&cosf), &maths), 0);
    std::filesystem::create_directories(root.HostPath("/lib"));
    std::filesystem::create_symlink(maths.dli_fname, root.HostPath("/lib/libm.so"));

    // With the root in front, exactly as long as a path can be.
    const size_t slashes = PATH_MAX - 1 - strlen(getenv("KORVIA_ROOT")) - strlen("/lib/libm.so");
    const std::string longest = "/lib" + std::string(slashes, '/') + "/libm.so";
    for (const std::string& path : {std::string("/lib/libm.so"), longest}) {
        void* library = ZelOsUtils::LibMap(path.c_str());
        EXPECT_NE(library, nullptr) << path.size();
        ZelOsUtils::LibUnmap(library);
    }
    EXPECT_EQ(ZelOsUtils::LibMap((longest + ".1").c_str()), nullptr);
}

TEST_F(OsUtilsTest, CompressionRoundTrips)
{
    const std::string text(1000, 'z');
    char packed[100];
    uint32_t packedLength = sizeof(packed);
    ASSERT_EQ(ZelOsUtils::Compress(packed, packedLength, text.data(), 1000), 0);

    char unpacked[2000];
    uint32_t length = sizeof(unpacked);
    ASSERT_EQ(ZelOsUtils::Uncompress(unpacked, length, packed, packedLength), 0);
    EXPECT_EQ(std::string(unpacked, length), text);
}

} // namespace
