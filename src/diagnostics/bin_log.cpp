// The log's file, its markers and its definitions.

#include "diagnostics/bin_log.h"

#include "common/int_math.h"
#include "platform/array.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* RenderModeNames[] = {"Direct", "HwVizBinning", "Binning"};
constexpr const char* RenderModeReasonNames[] = {
    "Default",  "Forced Punt",     "Low Vert or Bin Count", "High Instancing Ratio", "High Vert Texture Ratio",
    "No Draws", "High Draw count",
};

constexpr size_t PathSize = sizeof(ZelLogDirectory) + sizeof("zel_bin_log_4294967295_ffffffff.bin");

// The two other markers follow this one, and none of the three may be zero.
uint8_t DrawDefinitionMarker(uint32_t seed)
{
    srand(seed);
    for (;;) {
        const auto marker = static_cast<uint8_t>(rand());
        if (marker != 0 && marker <= UINT8_MAX - 2) return marker;
    }
}

} // namespace

ZelResult ZelBinLog::Init(const CreateData& data)
{
    const uint32_t process = ZelOsUtils::GetProcessID();
    const uint32_t address = Low32(reinterpret_cast<uintptr_t>(data.device));

    ZelArray<char> path;
    if (path.Allocate(Allocator(), ZelScopeCommand, PathSize) != ZelSuccess) return ZelErrorInitializationFailed;
    ZelOsUtils::Snprintf(path.data(), path.size(), "%szel_bin_log_%u_%x.bin", ZelLogDirectory, process, address);

    m_definitionMarker = DrawDefinitionMarker(process + address);
    m_stream = ZelOsUtils::OpenFile(path.data(), "wb");
    if (!m_stream) return ZelErrorInitializationFailed;

    // Ids count on from the markers, and are too few to come round to them again.
    m_lastId = EndMarker();

    // A definition comes first, so that a reader learns the markers from the first byte.
    DefineRecord(StructIndex::GmemSize);
    DumpEnum(StructIndex::RenderMode, "Render Mode", RenderModeNames);
    DumpEnum(StructIndex::RenderModeReason, "Render Mode Reason", RenderModeReasonNames);
    return ZelSuccess;
}

void ZelBinLog::Destroy(const ZelAllocatorStack* allocator)
{
    if (m_stream) fclose(m_stream);
    ZelObject::Destroy(allocator);
}

uint8_t ZelBinLog::TakeId()
{
    m_lastId = m_lastId == UINT8_MAX ? 1 : m_lastId + 1;
    return m_lastId;
}

uint8_t ZelBinLog::Define(uint8_t marker, StructIndex index, const char* name, Names members)
{
    uint8_t& id = m_ids[ToUnderlying(index)];
    if (id != 0) return id;

    id = TakeId();
    PutByte(marker);
    PutByte(id);
    PutText(name);
    for (const char* member : members)
        PutText(member);
    PutText("");
    return id;
}

uint8_t ZelBinLog::DefineRecord(StructIndex kind)
{
    return Define(m_definitionMarker, kind, RecordOf(kind).name, RecordOf(kind).fields);
}

uint8_t ZelBinLog::DumpEnum(StructIndex index, const char* name, Names valueNames)
{
    return Define(EnumMarker(), index, name, valueNames);
}

// A failed write goes unnoticed: the log must not disturb the application.
void ZelBinLog::PutByte(uint8_t byte) { fputc(byte, m_stream); }
void ZelBinLog::PutText(const char* text) { fwrite(text, 1, strlen(text) + 1, m_stream); }
