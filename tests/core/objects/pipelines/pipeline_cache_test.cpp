/*
 * Builds pipeline cache data byte by byte, loads it through the Vulkan calls and compares what the
 * cache writes back. The data is a 32-byte header that names the device, then entries of key, blob
 * size, type and blob, so tests join strings to form good, cut-off or foreign data. Insert and
 * Find go past Vulkan to the cache object for single blobs. Merging, failed allocations and
 * sharing between threads have tests of their own.
 */
#include "core/objects/pipelines/pipeline_cache.h"

#include "device/gpu_adapter.h"
#include "support/program_fixture.h"

#include <thread>

namespace {

using testing::HasSubstr;

std::string Words(std::initializer_list<uint32_t> words)
{
    return {reinterpret_cast<const char*>(words.begin()), words.size() * sizeof(uint32_t)};
}

std::string Entry(uint32_t key, uint32_t type, const std::string& blob)
{
    return Words({key, Low32(blob.size()), type}) + blob;
}

class PipelineCacheTest : public ProgramDriverTest {
protected:
    void SetUp() override { Open(); }

    std::string Header() const
    {
        const VkPhysicalDeviceProperties& properties = Device().Adapter()->Properties();
        return Words({32, 1, properties.vendorID, properties.deviceID}) +
               std::string(reinterpret_cast<const char*>(properties.pipelineCacheUUID), VK_UUID_SIZE);
    }

    static VkPipelineCacheCreateInfo Info(const std::string& data)
    {
        return {VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO, nullptr, 0, data.size(), data.data()};
    }

    VkPipelineCache MakeCache(const std::string& data = {})
    {
        return Make(vkCreatePipelineCache, vkDestroyPipelineCache, Info(data));
    }

    // Without room, asks for the size first and then reads everything, in Vulkan's two-call
    // pattern. With room, offers a buffer of just that size. The result is cut to the size
    // reported back, which is the number of bytes written.
    std::string Data(VkPipelineCache cache, std::optional<size_t> room = {}, VkResult expected = VK_SUCCESS) const
    {
        size_t size = room.value_or(0);
        if (!room) {
            EXPECT_VK(vkGetPipelineCacheData(m_device, cache, &size, nullptr));
        }
        std::string data(size, '?');
        EXPECT_EQ(vkGetPipelineCacheData(m_device, cache, &size, data.data()), expected);
        return data.substr(0, size);
    }

    static ZelResult Insert(VkPipelineCache cache, uint32_t key, const std::string& blob)
    {
        return FromHandle(cache)->InsertBlob(ZelCacheEntryTypeShader, key, std::as_bytes(std::span(blob)));
    }

    static std::string Find(VkPipelineCache cache, uint32_t key)
    {
        ZelPipelineCache::Blob blob;
        if (FromHandle(cache)->GetBlob(ZelCacheEntryTypeShader, key, blob) != ZelSuccess) return "miss";
        return {reinterpret_cast<const char*>(blob.data()), blob.size()};
    }
};

using PipelineCacheThreadedTest = PipelineCacheTest;

TEST_F(PipelineCacheTest, WritesLevelByLevelAndSkipsWhatDoesNotFit)
{
    EXPECT_EQ(Data(MakeCache()), Header());

    // Keys 1 and 0x200 share bucket 1, and 0x18000000 is in bucket 3.
    const std::string first = Entry(1, 0, "a long first blob"), second = Entry(0x200, 1, "two");
    const std::string third = Entry(0x18000000, 0, "three");
    const VkPipelineCache cache = MakeCache(Header() + third + first + second);
    // Level 0 comes first, in the order of the buckets: key 1, then 0x18000000. Key 0x200 came
    // second to bucket 1 and so waits for the next level.
    EXPECT_EQ(Data(cache), Header() + first + third + second);
    EXPECT_EQ(Find(cache, 0x200), "two");
    EXPECT_EQ(Find(cache, 0x40000), "miss");

    // There is room for 17 bytes of entries. The first entry needs 12 + 17 = 29 and is passed
    // over; the third needs 12 + 5 = 17 and fits. At 31 bytes not even the header fits, and
    // nothing is written.
    EXPECT_EQ(Data(cache, 32 + third.size(), VK_INCOMPLETE), Header() + third);
    EXPECT_EQ(Data(cache, 31, VK_INCOMPLETE), "");
}

TEST_F(PipelineCacheTest, KeepsWhatPrecedesBadData)
{
    const std::string good = Header() + Entry(1, 0, "one"), last = Entry(2, 1, "two");
    for (size_t size = 0; size < last.size(); size++)
        EXPECT_EQ(Data(MakeCache(good + last.substr(0, size))), good);
    // An unknown type, an empty blob and a size beyond the end each stop the reading. The good
    // entry behind them is lost too.
    for (const std::string& bad : {Entry(3, 2, "type"), Entry(3, 0, ""), Words({3, ~0u, 0})})
        EXPECT_EQ(Data(MakeCache(good + bad + last)), good);

    // One flipped bit in the length, version, vendor, device or last UUID byte is enough to drop
    // the entries; the cache then writes its own header.
    for (const size_t byte : {0, 4, 8, 12, 31}) {
        std::string foreign = good;
        foreign[byte] ^= 1;
        EXPECT_EQ(Data(MakeCache(foreign)), Header());
    }
}

TEST_F(PipelineCacheTest, ABucketHolds65EntriesAndTheFirstOfAKeyWins)
{
    const VkPipelineCache cache = MakeCache();
    // Each insert reports success, even the five that find no place. An entry with a blob of one
    // byte takes 12 + 1 = 13 bytes.
    for (char i = 0; i < 70; i++)
        EXPECT_EQ(Insert(cache, 7, {i}), ZelSuccess);
    EXPECT_EQ(Data(cache).size(), 32u + 65 * 13);
    EXPECT_EQ(Find(cache, 7), std::string(1, 0));
}

TEST_F(PipelineCacheTest, MergesOnlyNewKeysWithinTheBudget)
{
    Open({.settings = {{"PipelineCacheMaxMb", "1"}, {"ShaderCompilerLog", "1"}}});
    const VkPipelineCache destination = MakeCache(Header() + Entry(1, 0, "mine"));
    const VkPipelineCache sources[] = {MakeCache(Header() + Entry(1, 0, "theirs") + Entry(2, 1, "new")),
                                       MakeCache(Header() + Entry(3, 0, std::string(MiB, 'x'))),
                                       MakeCache(Header() + Entry(4, 0, "never reached"))};
    // Key 1 is present and keeps its blob, key 2 is added, and the blob of 1 MiB does not fit
    // beside them. The merge stops there but keeps what it has added.
    EXPECT_EQ(vkMergePipelineCaches(m_device, destination, 3, sources), VK_ERROR_OUT_OF_HOST_MEMORY);
    // This lookup is the one miss in the statistics below, so it must come before the Data call
    // that writes them. The 7 bytes there are the blobs alone, 4 for "mine" and 3 for "new".
    EXPECT_EQ(Find(destination, 4), "miss");
    EXPECT_EQ(Data(destination), Header() + Entry(1, 0, "mine") + Entry(2, 1, "new"));
    EXPECT_THAT(ShaderLog(), HasSubstr("PipelineCacheStats:Serialize  Shader=[1 entries, 0 hits, 1 misses]  Program=[1 "
                                       "entries, 0 hits, 0 misses]Total=[2 entries, 7 bytes].\n"));
}

TEST_F(PipelineCacheTest, CreationSurvivesEveryFailedAllocation)
{
    const std::string data = Header() + Entry(1, 0, "one") + Entry(0x200, 0, "two");
    ForEachFailingAllocation(m_allocator, [&] {
        const VkPipelineCacheCreateInfo info = Info(data);
        VkPipelineCache cache = VK_NULL_HANDLE;
        const VkResult result = vkCreatePipelineCache(m_device, &info, nullptr, &cache);
        EXPECT_EQ(result, m_allocator.HasFailed() ? VK_ERROR_OUT_OF_HOST_MEMORY : VK_SUCCESS);
        vkDestroyPipelineCache(m_device, cache, nullptr);
    });
}

TEST_F(PipelineCacheThreadedTest, ThreadsShareOneInternalCacheAndOneCompilerContext)
{
    Open({.settings = {{"MaxCompilerContexts", "1"}}});
    const ZelProgramSource shaders = Graphics();
    std::array<ZelPipelineCache*, 4> caches = {};
    {
        std::vector<std::jthread> threads;
        for (ZelPipelineCache*& cache : caches) {
            threads.emplace_back([&] {
                ZelProgramSource source = shaders;
                source.cache = cache = Device().InternalPipelineCache();
                EXPECT_EQ(TryProgram(source), ZelSuccess);
            });
        }
    }
    // The threads were joined when their vector went out of scope, so the array can be read here.
    EXPECT_THAT(caches, testing::Each(Device().InternalPipelineCache()));
    EXPECT_EQ(CompilerControl::CallCount("ZELCCreateContext"), 1u);
}

} // namespace
