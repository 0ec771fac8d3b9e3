// A VkPipelineCache: the compiler's blobs by hash. Nothing is ever evicted, so a blob lives as long as its cache.
// Any thread may use a cache at any time.
#pragma once

#include "platform/array.h"
#include "platform/bit_field.h"
#include "platform/mutex.h"

class ZelPipelineCache;

enum ZelCacheEntryType : uint32_t {
    ZelCacheEntryTypeShader,  // a stage's IR, by its source hash
    ZelCacheEntryTypeProgram, // a linked program, by its program hash
    ZelCacheEntryTypeCount,
};

struct ZelPipelineCacheCreateData {
    ZelDevice* device = nullptr;
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeCache;
    uint32_t flags = 0;
    std::span<const std::byte> initialData = {};
    ZelPipelineCache* result = nullptr;
};

class ZelPipelineCache final : public ZelNonDispatchableObject {
public:
    using CreateData = ZelPipelineCacheCreateData;
    using Blob = std::span<const std::byte>;

    static ZelResult Create(CreateData& data) { return ZelCreateObject<ZelPipelineCache>(data); }
    explicit ZelPipelineCache(const CreateData& data);
    ZelResult Init(const CreateData& data);
    void Destroy(const ZelAllocatorStack* allocator) override;

    // ZelErrorGeneral for a miss. The type only chooses the statistics: keys of both types share one table.
    ZelResult GetBlob(ZelCacheEntryType type, uint32_t key, Blob& blob);

    // ZelErrorGeneral over the budget. Succeeds without storing when the key's bucket has no room.
    ZelResult InsertBlob(ZelCacheEntryType type, uint32_t key, Blob blob);

    // Serialize writes the entries that fit and returns the bytes written.
    size_t GetSerializeSize() const;
    size_t Serialize(std::span<std::byte> buffer) const;

    // Foreign data is ignored, and so is whatever follows a malformed entry.
    ZelResult Deserialize(std::span<const std::byte> data);

    // Adds the entries whose keys the destination lacks.
    ZelResult Merge(ZelPipelineCache& destination) const;

    static constexpr uint32_t GetBucket(uint32_t key) { return (key ^ key >> 9 ^ key >> 18 ^ key >> 27) % BucketCount; }

private:
    static constexpr uint32_t BucketCount = ZelBitField512::Size;
    static constexpr uint32_t OverflowLevelCount = 64;

    struct Entry {
        uint32_t key = 0;
        ZelCacheEntryType type = {};
        ZelArray<std::byte> blob;
    };

    // One slot for each bucket. A bucket fills its levels from the first, without gaps.
    struct Level {
        ZelArray<Entry> slots; // empty until the level is needed
        ZelBitField512 occupied;
    };

    struct Statistics {
        uint32_t inserted = 0;
        uint32_t misses = 0;
        uint32_t hits = 0;
    };

    // These need the mutex held.
    const Entry* Lookup(uint32_t key) const { return LookupEntry(GetBucket(key), key); }
    const Entry* LookupEntry(uint32_t bucket, uint32_t key) const;
    Level* FindRoom(uint32_t bucket);
    ZelResult AllocAndInsert(Level& level, ZelCacheEntryType type, uint32_t key, Blob blob);
    template <typename Visit>
    ZelResult ForEachEntry(Visit visit) const;
    void RemoveAllEntries();
    void LogStatistics(const char* tag) const;

    mutable ZelMutex m_mutex{ZelMutexLevelPipelineCache};
    std::array<Level, 1 + OverflowLevelCount> m_levels;
    uint32_t m_entryCount = 0;
    uint32_t m_totalBytes = 0;
    std::array<Statistics, ZelCacheEntryTypeCount> m_statistics = {};

    uint32_t m_byteBudget;
    bool m_logStatistics;
    VkPipelineCacheHeaderVersionOne m_header;
};
