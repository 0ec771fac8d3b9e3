#include "core/objects/pipelines/pipeline_cache.h"

#include "core/objects/shaders/shader_compiler.h"
#include "device/device.h"
#include "device/gpu_adapter.h"
#include "platform/settings/settings.h"

#include <cstring>

namespace {

// Serialised data is the cache's header, and then one of these in front of each blob. Nothing is aligned.
struct EntryHeader {
    uint32_t key;
    uint32_t size;
    uint32_t type;
};
static_assert(sizeof(EntryHeader) == 12 && sizeof(VkPipelineCacheHeaderVersionOne) == 32);
static_assert(std::endian::native == std::endian::little);

VkPipelineCacheHeaderVersionOne HeaderOf(const VkPhysicalDeviceProperties& properties)
{
    VkPipelineCacheHeaderVersionOne header = {.headerSize = sizeof(header),
                                              .headerVersion = VK_PIPELINE_CACHE_HEADER_VERSION_ONE,
                                              .vendorID = properties.vendorID,
                                              .deviceID = properties.deviceID,
                                              .pipelineCacheUUID = {}};
    std::ranges::copy(properties.pipelineCacheUUID, header.pipelineCacheUUID);
    return header;
}

} // namespace

ZelPipelineCache::ZelPipelineCache(const CreateData& data)
    : ZelNonDispatchableObject(ZelObjectType::PipelineCache, data.allocator, data.scope, data.device),
      m_byteBudget(data.device->Settings().PipelineCacheMaxMb * MiB),
      m_logStatistics(data.device->Settings().ShaderCompilerLog),
      m_header(HeaderOf(data.device->Adapter()->Properties()))
{
}

ZelResult ZelPipelineCache::Init(const CreateData& data)
{
    ZEL_TRY(m_levels[0].slots.Allocate(Allocator(), Scope(), BucketCount));
    const ZelResult result = Deserialize(data.initialData);
    LogStatistics("Init");
    return result;
}

void ZelPipelineCache::Destroy(const ZelAllocatorStack* allocator)
{
    {
        const ZelLockGuard lock(m_mutex);
        RemoveAllEntries();
        LogStatistics("Destroy");
    }
    ZelNonDispatchableObject::Destroy(allocator);
}

void ZelPipelineCache::RemoveAllEntries()
{
    for (Level& level : m_levels) {
        level.slots.Reset();
        level.occupied.ClearAll();
    }
    m_entryCount = 0;
}

const ZelPipelineCache::Entry* ZelPipelineCache::LookupEntry(uint32_t bucket, uint32_t key) const
{
    for (const Level& level : m_levels) {
        if (!level.occupied.Test(bucket)) break;
        if (level.slots[bucket].key == key) return &level.slots[bucket];
    }
    return nullptr;
}

// Null when the bucket is full, or its next level cannot be allocated.
ZelPipelineCache::Level* ZelPipelineCache::FindRoom(uint32_t bucket)
{
    const auto level = std::ranges::find_if(m_levels, [bucket](const Level& l) { return !l.occupied.Test(bucket); });
    if (level == m_levels.end()) return nullptr;
    if (level->slots.empty() && level->slots.Allocate(Allocator(), Scope(), BucketCount) != ZelSuccess) return nullptr;
    return &*level;
}

ZelResult ZelPipelineCache::AllocAndInsert(Level& level, ZelCacheEntryType type, uint32_t key, Blob blob)
{
    const uint32_t bucket = GetBucket(key);
    Entry& entry = level.slots[bucket];
    ZEL_TRY(entry.blob.Assign(Allocator(), Scope(), blob));

    // An empty entry would end the reading of the serialised data.
    if (entry.blob.empty()) return ZelErrorOutOfHostMemory;

    entry.key = key;
    entry.type = type;
    level.occupied.Set(bucket);
    m_entryCount++;
    m_totalBytes += Low32(blob.size());
    m_statistics[type].inserted++;
    return ZelSuccess;
}

// Level by level, and up to the first failure.
template <typename Visit>
ZelResult ZelPipelineCache::ForEachEntry(Visit visit) const
{
    for (const Level& level : m_levels) {
        for (uint32_t bucket = 0; bucket < level.slots.size(); bucket++) {
            if (level.occupied.Test(bucket)) ZEL_TRY(visit(level.slots[bucket]));
        }
    }
    return ZelSuccess;
}

ZelResult ZelPipelineCache::GetBlob(ZelCacheEntryType type, uint32_t key, Blob& blob)
{
    const ZelLockGuard lock(m_mutex);
    const Entry* entry = Lookup(key);
    if (!entry) {
        m_statistics[type].misses++;
        return ZelErrorGeneral;
    }
    m_statistics[type].hits++;
    blob = entry->blob;
    return ZelSuccess;
}

ZelResult ZelPipelineCache::InsertBlob(ZelCacheEntryType type, uint32_t key, Blob blob)
{
    const ZelLockGuard lock(m_mutex);
    if (m_totalBytes + blob.size() > m_byteBudget) return ZelErrorGeneral;

    Level* level = FindRoom(GetBucket(key));
    return level ? AllocAndInsert(*level, type, key, blob) : ZelSuccess;
}

size_t ZelPipelineCache::GetSerializeSize() const
{
    const ZelLockGuard lock(m_mutex);
    return sizeof(m_header) + m_totalBytes + m_entryCount * sizeof(EntryHeader);
}

size_t ZelPipelineCache::Serialize(std::span<std::byte> buffer) const
{
    size_t written = 0;
    const auto append = [&](const void* bytes, size_t size) {
        std::memcpy(buffer.data() + written, bytes, size);
        written += size;
    };

    const ZelLockGuard lock(m_mutex);
    if (buffer.size() >= sizeof(m_header)) {
        append(&m_header, sizeof(m_header));
        ForEachEntry([&](const Entry& entry) {
            const EntryHeader header = {entry.key, Low32(entry.blob.size()), entry.type};
            if (sizeof(header) + header.size <= buffer.size() - written) {
                append(&header, sizeof(header));
                append(entry.blob.data(), header.size);
            }
            return ZelSuccess;
        });
    }
    LogStatistics("Serialize");
    return written;
}

// The budget does not apply.
ZelResult ZelPipelineCache::Deserialize(std::span<const std::byte> data)
{
    if (data.size() <= sizeof(m_header) || std::memcmp(data.data(), &m_header, sizeof(m_header)) != 0)
        return ZelSuccess;

    const ZelLockGuard lock(m_mutex);
    data = data.subspan(sizeof(m_header));
    while (data.size() >= sizeof(EntryHeader)) {
        EntryHeader header;
        std::memcpy(&header, data.data(), sizeof(header));
        data = data.subspan(sizeof(header));
        if (header.size == 0 || header.size > data.size() || header.type >= ZelCacheEntryTypeCount) break;

        Level* level = FindRoom(GetBucket(header.key));
        if (!level) return ZelErrorOutOfHostMemory;
        ZEL_TRY(AllocAndInsert(*level, ZelCacheEntryType{header.type}, header.key, data.first(header.size)));
        data = data.subspan(header.size);
    }
    return ZelSuccess;
}

ZelResult ZelPipelineCache::Merge(ZelPipelineCache& destination) const
{
    const ZelLockGuard lock(m_mutex);
    const ZelResult result = ForEachEntry([&destination](const Entry& entry) {
        const ZelLockGuard destinationLock(destination.m_mutex);
        return destination.Lookup(entry.key) ? ZelSuccess : destination.InsertBlob(entry.type, entry.key, entry.blob);
    });
    LogStatistics("Merge");
    return result;
}

void ZelPipelineCache::LogStatistics(const char* tag) const
{
    if (!m_logStatistics) return;

    const Statistics& shaders = m_statistics[ZelCacheEntryTypeShader];
    const Statistics& programs = m_statistics[ZelCacheEntryTypeProgram];
    // clang-format off
    Device()->Adapter()->ShaderCompiler()->Log().Format<200>(
        "PipelineCacheStats:%s  Shader=[%d entries, %d hits, %d misses]  Program=[%d entries, %d hits, %d misses]Total=[%d entries, %d bytes].\n",
        tag, shaders.inserted, shaders.hits, shaders.misses, programs.inserted, programs.hits, programs.misses,
        m_entryCount, m_totalBytes);
    // clang-format on
}
