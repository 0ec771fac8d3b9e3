#include "device/submission/pm4_dump.h"

#include "device/memory/chained_ib1_descriptors.h"
#include "platform/os_utils.h"

#include <android/log.h>

namespace {

using DumpPath = std::array<char, 256>;

// Of the top-level stream's file and of the second-level one, in the log directory.
constexpr char Ib1PathFormat[] = "%scmdbuf_%d_%p_%p.log";
constexpr char Ib2PathFormat[] = "%sib_cmdbuf_%d_%p_%p.log";

DumpPath MakePath(const char* format, const void* device, const void* queue)
{
    DumpPath path = {};
    ZelOsUtils::Snprintf(path.data(), path.size(), format, ZelLogDirectory,
                         static_cast<int>(ZelOsUtils::GetProcessID()), device, queue);
    return path;
}

} // namespace

ZelResult ZelPm4Dump::InitPm4Dump(const ZelDevice* device, const ZelQueue* queue)
{
    const DumpPath ib1Path = MakePath(Ib1PathFormat, device, queue);
    __android_log_print(ANDROID_LOG_INFO, "Korvia-UNKNOWN", "PM4 log %s", ib1Path.data());

    m_ib1File = ZelOsUtils::OpenFile(ib1Path.data(), "wt");
    if (m_ib1File) m_ib2File = ZelOsUtils::OpenFile(MakePath(Ib2PathFormat, device, queue).data(), "wt");
    if (m_ib2File) return ZelSuccess;

    Close();
    return ZelErrorGeneral;
}

void ZelPm4Dump::Close()
{
    if (m_ib1File) fclose(std::exchange(m_ib1File, nullptr));
    if (m_ib2File) fclose(std::exchange(m_ib2File, nullptr));
}

void ZelPm4Dump::DumpBuffer(const ZelChainedIb1Descriptors& descriptors)
{
    if (!m_ib1File) return;
    for (const ZelSubmitEntry& entry : descriptors.Entries())
        DumpPm4Data({entry.hostAddress, entry.ib.dwordCount}, ZelPm4DumpKind::Ib1, entry.ib.gpuAddress);
}

void ZelPm4Dump::DumpIB2s(const ZelChainedIb1Descriptors& descriptors)
{
    if (!m_ib2File) return;
    for (const ZelBufferDesc* chunk : descriptors.Ib2List().Items<ZelBufferDesc>()) {
        if (chunk->counted) DumpPm4Data(chunk->ConfirmedWords(), ZelPm4DumpKind::Ib2, chunk->BaseGpuAddress());
    }
}

ZelResult ZelPm4Dump::DumpPm4Data(std::span<const uint32_t> words, ZelPm4DumpKind kind, uint64_t gpuAddress)
{
    FILE* file = kind == ZelPm4DumpKind::Ib1 ? m_ib1File : m_ib2File;
    if (!file) return ZelErrorGeneral;
    if (!words.data()) return ZelSuccess;

    if (kind != ZelPm4DumpKind::Ib2) {
        ZelOsUtils::Fprintf(file, "// IB1 GPUADDR: %016llx\n", static_cast<unsigned long long>(gpuAddress));
    }
    for (const uint32_t word : words)
        ZelOsUtils::Fprintf(file, "%08x\n", word);

    // The dump matters most when the submission brings the process down.
    fflush(file);
    return ZelSuccess;
}
