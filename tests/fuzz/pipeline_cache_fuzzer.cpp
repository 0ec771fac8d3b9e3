// The input is the initial data of a pipeline cache, with which graphics and compute pipelines are then made.
#include "fuzz/fuzz_target.h"
#include "support/standalone_driver.h"

#include <zlib.h>

#include <cstring>

namespace {

// Holds one open driver and two pipeline descriptions, set up once and reused for each input. Only
// the cache is made anew, so entries from one input don't reach the next through it.
class Application : public StandaloneDriver {
public:
    Application()
    {
        Open();
        const VkDescriptorSetLayout material = MakeSetLayout(
            {Binding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER), Binding(1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER)});
        const VkDescriptorSetLayout buffers =
            MakeSetLayout({Binding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER), Binding(1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER),
                           Binding(2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER)});
        const VkPipelineLayout layout = MakePipelineLayout({material, buffers});
        m_graphics = GraphicsInfo({.layout = layout, .vertex = {"material.vert"}, .fragment = {"material.frag"}});
        m_compute = ComputeInfo({.shader = {"buffers.comp"}, .layout = layout});
    }

    // Returns what the cache holds afterwards. A damaged blob may fail its pipeline.
    FuzzInput MakePipelines(std::span<const uint8_t> initialData)
    {
        auto info = VkStruct<VkPipelineCacheCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO);
        info.initialDataSize = initialData.size();
        info.pInitialData = initialData.data();
        VkPipelineCache cache = VK_NULL_HANDLE;
        // Refused data is a normal outcome, not a failure, and yields no bytes.
        if (vkCreatePipelineCache(m_device, &info, nullptr, &cache) != VK_SUCCESS) return {};

        MakeAndDestroy(vkCreateGraphicsPipelines, cache, m_graphics);
        MakeAndDestroy(vkCreateComputePipelines, cache, m_compute);
        FuzzInput data = CacheData(cache);
        vkDestroyPipelineCache(m_device, cache, nullptr);
        return data;
    }

private:
    template <typename Create, typename Info>
    void MakeAndDestroy(Create create, VkPipelineCache cache, const Info& info)
    {
        VkPipeline pipeline = VK_NULL_HANDLE;
        const VkResult result = create(m_device, cache, 1, &info, nullptr, &pipeline);
        // Creation may fail, but then the handle has to be null. Destroying a null handle does
        // nothing, so both outcomes share the next line.
        EXPECT_EQ(result == VK_SUCCESS, pipeline != VK_NULL_HANDLE);
        vkDestroyPipeline(m_device, pipeline, nullptr);
    }

    VkGraphicsPipelineCreateInfo m_graphics;
    VkComputePipelineCreateInfo m_compute;
};

Application& TheApplication()
{
    static Application application;
    return application;
}

// Cache data taken apart, as far as it is well formed.
struct CacheFile {
    struct EntryHeader {
        // size is kept as it was read; Bytes ignores it and writes the blob's real length.
        uint32_t key, size, type;
    };
    struct Entry {
        EntryHeader header;
        FuzzInput blob;
    };

    explicit CacheFile(std::span<const uint8_t> data)
    {
        const auto take = [&](size_t size) {
            const auto taken = data.first(std::min(size, data.size()));
            data = data.subspan(taken.size());
            return FuzzInput(taken.begin(), taken.end());
        };
        header = take(sizeof(VkPipelineCacheHeaderVersionOne));
        // Needs at least one byte beyond the 12 of an entry's header, so a bare header at the end
        // is dropped. take gives no more than is left: if 17 bytes remain and the size field says
        // 100, the blob gets 5 bytes, and Bytes later writes 5 as its size.
        while (data.size() > sizeof(EntryHeader)) {
            Entry& entry = entries.emplace_back();
            std::memcpy(&entry.header, take(sizeof(EntryHeader)).data(), sizeof(EntryHeader));
            entry.blob = take(entry.header.size);
        }
    }

    FuzzInput Bytes() const
    {
        FuzzInput data = header;
        for (const Entry& entry : entries) {
            AppendBytes(data, std::array{entry.header.key, Low32(entry.blob.size()), entry.header.type});
            AppendBytes(data, entry.blob);
        }
        return data;
    }

    FuzzInput header;
    std::vector<Entry> entries;
};

// The compiler's blobs are words, and the last is a checksum of the others.
void MutateBlob(FuzzInput& blob, size_t room, std::minstd_rand& random)
{
    // Holds a checksum at most, with no words to change.
    if (blob.size() <= sizeof(uint32_t)) return;
    const size_t size = blob.size() - sizeof(uint32_t);
    if (random() % 4 == 0) {
        // One time in four libFuzzer changes the body and may grow it by up to room bytes. Its
        // result is cut to whole words, so 22 bytes become 20.
        blob.resize(size + room);
        blob.resize(LLVMFuzzerMutate(blob.data(), size, blob.size()) / sizeof(uint32_t) * sizeof(uint32_t));
    } else {
        blob.resize(size);
        MutateWord(blob, random);
    }
    // The old checksum was cut off above; this one covers the body as changed.
    AppendBytes(blob, std::array{Low32(crc32_z(0, blob.data(), blob.size()))});
}

} // namespace

// A full cache, and then that cache without each entry: a shader's blob is read only when its program's is missing.
std::vector<FuzzInput> FuzzSeeds()
{
    const CacheFile full(TheApplication().MakePipelines({}));
    EXPECT_FALSE(full.entries.empty());

    std::vector<FuzzInput> seeds = {full.Bytes()};
    for (size_t i = 0; i < full.entries.size(); i++) {
        // Erases from a fresh copy each time, so four entries give five seeds, each lacking at
        // most one entry.
        CacheFile partial = full;
        partial.entries.erase(partial.entries.begin() + i);
        seeds.push_back(partial.Bytes());
    }
    return seeds;
}

void FuzzOne(std::span<const uint8_t> input) { TheApplication().MakePipelines(input); }

// Mostly changes one entry and keeps its framing and checksum true, as a forger would.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed)
{
    std::minstd_rand random(seed);
    CacheFile file({data, size});
    const auto choice = random() % 16;
    // Choices 0 to 2 of 16 hand the raw bytes to libFuzzer, framing included, as does data with no
    // entry to pick. Choice 3 copies a blob, and the other 12 change one.
    if (file.entries.empty() || choice < 3) return LLVMFuzzerMutate(data, size, maxSize);

    const auto anyBlob = [&]() -> FuzzInput& { return file.entries[random() % file.entries.size()].blob; };
    FuzzInput& blob = anyBlob();
    if (choice == 3) {
        // Assigns through the reference, so the entry keeps its key and type but gets another's
        // blob. Picking the same entry twice changes nothing.
        blob = anyBlob();
    } else {
        // Capping size at maxSize first keeps the subtraction from wrapping.
        MutateBlob(blob, maxSize - std::min(size, maxSize), random);
    }

    const FuzzInput bytes = file.Bytes();
    // A copied blob can be longer than the one it replaces, so the result is cut to what the
    // buffer holds.
    size = std::min(bytes.size(), maxSize);
    std::copy_n(bytes.begin(), size, data);
    return size;
}
