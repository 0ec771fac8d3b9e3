// Writes a resource's layout into the metadata block of shared memory, and takes it back from one.
#include "core/objects/resources/resource.h"

#include "core/objects/formats/format_utils.h"
#include "core/objects/resources/surface_metadata.h"
#include "device/device.h"
#include "device/gpu_adapter.h"
#include "device/memory/mem_obj.h"

#include <cstring>
#include <tuple>

namespace {

void ExportLevel(const ZelSubResource& level, surface_metadata::Level& record)
{
    record.depth = level.depth;
    record.tiled = level.tileMode != ZelTileModeLinear;
    record.size = level.size;
    record.planeCount = level.planeCount;

    for (uint32_t i = 0; i < level.planeCount; i++) {
        const ZelSubResourcePlane& plane = level.planes[i];
        surface_metadata::Plane& out = record.planes[i];
        out.offset = plane.offset;
        out.size = plane.height * plane.rowPitch;
        out.rowPitch = plane.rowPitch;
        out.slicePitch = plane.slicePitch;
        out.bytesPerElement = plane.bytesPerElement;
        out.width = plane.width;
        out.height = plane.height;
        out.compressed = level.hasFlagBuffer;
        out.flagOffset = plane.flagOffset;
        out.flagSize = plane.flagSize;
        out.flagPitch = plane.flagPitch;
        out.flagSlicePitch = plane.flagSlicePitch;
    }
}

// The exporter's compression replaces ours, also where it has none.
ZelSubResource ImportLevel(ZelSubResource level, const surface_metadata::Level& record)
{
    level.planeCount = record.planeCount;
    level.tileMode = record.tiled ? ZelTileModeTiled : ZelTileModeLinear;
    level.size = record.size;
    level.hasFlagBuffer = false;

    for (uint32_t i = 0; i < record.planeCount; i++) {
        const surface_metadata::Plane& in = record.planes[i];
        ZelSubResourcePlane& plane = level.planes[i];
        plane = {.offset = in.offset,
                 .memoryIndex = plane.memoryIndex,
                 .width = in.width,
                 .height = in.height,
                 .bytesPerElement = in.bytesPerElement,
                 .rowPitch = in.rowPitch,
                 .slicePitch = Low32(in.slicePitch)};
        if (in.compressed != 1) continue;

        level.hasFlagBuffer = true;
        plane.flagOffset = in.flagOffset;
        plane.flagSize = in.flagSize;
        plane.flagPitch = in.flagPitch;
        plane.flagSlicePitch = Low32(in.flagSlicePitch);
    }
    return level;
}

// Whether the two formats take the same room in a plane, and in the buffer of a copy.
bool AreTexelsAlike(const ZelFormatUtils& formatUtils, _ZPXPIXELFORMAT a, _ZPXPIXELFORMAT b)
{
    const auto shape = [&](_ZPXPIXELFORMAT format, uint32_t plane) {
        const _ZPXPIXELFORMAT planeFormat = formatUtils.GetPlaneFormat(format, plane);
        const ZpxPlaneShift shift = ZpxPlaneSubsampling(format, plane);
        return std::tuple(formatUtils.GetPlaneAspect(format, plane), ZpxBytesPerElement(planeFormat),
                          ZpxBlockOf(planeFormat), shift.x, shift.y);
    };

    if (formatUtils.GetPlaneCount(a) != formatUtils.GetPlaneCount(b)) return false;
    for (uint32_t plane = 0; plane < formatUtils.GetPlaneCount(a); plane++) {
        if (shape(a, plane) != shape(b, plane)) return false;
    }
    return true;
}

// Whether every plane has rows enough, and long enough, for the texels that the application may address.
bool HoldsItsTexels(const ZelSubResource& level, const ZelFormatUtils& formatUtils, _ZPXPIXELFORMAT format,
                    uint32_t samples)
{
    if (level.planeCount < formatUtils.GetPlaneCount(format)) return false;

    for (uint32_t i = 0; i < level.planeCount; i++) {
        const _ZPXPIXELFORMAT planeFormat = formatUtils.GetPlaneFormat(format, i);
        const ZpxPlaneShift shift = ZpxPlaneSubsampling(format, i);
        const ZelRect elements = ZelFormatUtils::CompressedRect(
            planeFormat, {.width = level.width >> shift.x, .height = level.height >> shift.y});

        const ZelSubResourcePlane& plane = level.planes[i];
        const uint64_t elementSize = std::max<uint64_t>(
            uint64_t{ZpxBytesPerElement(planeFormat)} * std::max(samples, 1u), plane.bytesPerElement);
        if (plane.bytesPerElement == 0) return false;
        if (plane.width < elements.width || plane.height < elements.height) return false;
        if (plane.rowPitch / elementSize < plane.width) return false;
    }
    return true;
}

} // namespace

bool ZelResource::FitsMemory(uint64_t memorySize, uint64_t offset, uint64_t bytes, uint32_t count, uint64_t stride)
{
    if (offset > memorySize || bytes > memorySize - offset) return false;
    return count <= 1 || stride <= (memorySize - offset - bytes) / (count - 1);
}

ZelResult ZelResource::ExportSurfaceMetadata()
{
    surface_metadata& block = m_metadata[0];
    block.blockSize = sizeof(block);
    block.magic = surface_metadata::Magic;
    std::memcpy(block.deviceUuid, Device()->Adapter()->DeviceUuid().data(), sizeof(block.deviceUuid));
    std::memcpy(block.driverUuid, Device()->Adapter()->DriverUuid().data(), sizeof(block.driverUuid));

    block.totalSize = Low32(m_requirements[0].size);
    block.alignment = Low32(m_requirements[0].alignment);
    block.format = m_format;
    block.sampleCount = m_sampleCount;
    block.mipCount = MipCount();
    block.linearTail = m_flags.linearTail;
    for (uint32_t mip = 0; mip < MipCount(); mip++)
        ExportLevel(m_levels[mip], block.levels[mip]);
    return HwExportSurfaceMetadata(block);
}

// The leading levels that the block describes with our own level count and depths. The others keep our layout.
uint32_t ZelResource::ImportableLevelCount(const surface_metadata& block) const
{
    if (block.mipCount != MipCount()) return 0;

    uint32_t count = 0;
    while (count < MipCount() && block.levels[count].depth == m_levels[count].depth)
        count++;
    return count;
}

// The block comes from another process, and the GPU and the CPU blits will write wherever it points. A level
// that keeps our own layout must fit too, since the memory was sized for the exporter's.
bool ZelResource::IsImportSound(const surface_metadata& block, uint64_t memorySize) const
{
    const auto format = static_cast<_ZPXPIXELFORMAT>(block.format);

    // The application sizes its views and its copies' buffers by the format and the samples that it asked for.
    if (!AreTexelsAlike(FormatUtils(), format, m_format)) return false;
    if (std::max(block.sampleCount, 1u) != std::max(m_sampleCount, 1u)) return false;

    const uint32_t importedCount = ImportableLevelCount(block);
    for (uint32_t mip = 0; mip < MipCount(); mip++) {
        const bool imported = mip < importedCount;
        if (imported && block.levels[mip].planeCount > ZelMaxPlanes) return false;

        const ZelSubResource level = imported ? ImportLevel(m_levels[mip], block.levels[mip]) : m_levels[mip];
        if (!HoldsItsTexels(level, FormatUtils(), format, block.sampleCount)) return false;

        for (const ZelSubResourcePlane& plane : std::span(level.planes).first(level.planeCount)) {
            if (!FitsMemory(memorySize, plane.offset, uint64_t{plane.height} * plane.rowPitch, level.depth,
                            plane.slicePitch) ||
                !FitsMemory(memorySize, plane.flagOffset, plane.flagSize, level.depth, plane.flagSlicePitch) ||
                plane.flagPitch > plane.flagSize)
                return false;
        }
    }
    return true;
}

ZelResult ZelResource::ImportSurfaceMetadata(const ZelMemObj& memory, uint64_t offset)
{
    // Only the copy is checked and used: the other process can still write to the memory.
    surface_metadata& block = m_metadata[0];
    if (!FitsMemory(memory.Size(), offset, sizeof(block))) return ZelErrorInvalidExternalHandle;
    std::memcpy(&block, memory.HostAddress() + memory.Size() - sizeof(block), sizeof(block));

    // The layout ends where the block begins: a write into the block would change what later importers read.
    const uint64_t memorySize = memory.Size() - sizeof(block) - offset;
    if (!IsImportSound(block, memorySize)) return ZelErrorInvalidExternalHandle;

    m_flags.linearTail = GetField<0>(block.linearTail) != 0;
    m_requirements[0].size = block.totalSize;
    m_requirements[0].alignment = block.alignment;
    m_format = static_cast<_ZPXPIXELFORMAT>(block.format);
    m_sampleCount = block.sampleCount;

    const uint32_t importedCount = ImportableLevelCount(block);
    for (uint32_t mip = 0; mip < importedCount; mip++)
        m_levels[mip] = ImportLevel(m_levels[mip], block.levels[mip]);
    m_flags.compressed = m_levels[0].hasFlagBuffer;
    return HwImportSurfaceMetadata(block, memorySize);
}
