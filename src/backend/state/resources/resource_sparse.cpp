// Finds the pages behind a region of a sparse image, and initialises the flag pages that a bind brings in.
#include "backend/state/resources/resource.h"

#include "core/objects/formats/format_utils.h"
#include "device/memory/mem_obj.h"
#include "platform/handle.h"

#include <cstring>

namespace {

struct TileRun {
    uint32_t first = 0;
    uint32_t count = 0;
};

TileRun ClipToTiles(int32_t origin, uint32_t extent, uint32_t tileExtent, uint32_t planeExtent)
{
    const int64_t tileCount = planeExtent / tileExtent;
    const int64_t first = origin / int64_t{tileExtent};
    const int64_t begin = std::clamp<int64_t>(first, 0, tileCount);
    const int64_t end = std::clamp<int64_t>(first + DivRoundUp(extent, tileExtent), 0, tileCount);
    return {static_cast<uint32_t>(begin), static_cast<uint32_t>(end - begin)};
}

// Sorts the ranges, joins those that touch, and returns how many are left.
size_t MergeRanges(std::span<ZelSparseMemoryBindInfo> ranges)
{
    std::sort(ranges.begin(), ranges.end(),
              [](const auto& a, const auto& b) { return a.resourceOffset < b.resourceOffset; });

    size_t count = 0;
    for (const ZelSparseMemoryBindInfo& range : ranges) {
        if (count > 0 && ranges[count - 1].resourceOffset + ranges[count - 1].size == range.resourceOffset) {
            ranges[count - 1].size += range.size;
        } else {
            ranges[count++] = range;
        }
    }
    return count;
}

} // namespace

ZelResult TavResource::HwConvSparseMemoryRangeToBindInfo(const ZelAllocatorStack* allocator,
                                                         ZelSystemAllocationScope scope,
                                                         const ZelSparseImageMemoryBindInfo& bind,
                                                         ZelArray<ZelSparseMemoryBindInfo>& ranges) const
{
    const ZelImageAspectFlags aspect = bind.subresource.aspectMask;
    const _ZPXPIXELFORMAT format = FormatUtils().GetAspectFormat(aspect, Format());
    const ZelSubResourcePlane& plane = SubResource(bind.subresource.mipLevel).planes[AspectPlane(aspect)];
    const uint64_t layerStart =
        MemOffset(plane.memoryIndex) + plane.offset + uint64_t{plane.slicePitch} * bind.subresource.arrayLayer;

    const uint32_t elementSize = ZpxBytesPerElement(format) * Samples();
    ZpxBlockShape tile = MacrotileShape(format, elementSize, NarrowTiles::Single);
    tile.width *= ZpxBlockOf(format).width;
    tile.height *= ZpxBlockOf(format).height;

    const TileRun columns = ClipToTiles(bind.offset.x, bind.extent.width, tile.width, plane.width);
    const TileRun rows = ClipToTiles(bind.offset.y, bind.extent.height, tile.height, plane.height);
    ZEL_TRY(ranges.Allocate(allocator, scope, size_t{columns.count} * rows.count));

    ZelSparseMemoryBindInfo* next = ranges.data();
    for (uint32_t y = rows.first; y < rows.first + rows.count; y++) {
        for (uint32_t x = columns.first; x < columns.first + columns.count; x++, next++) {
            next->resourceOffset =
                layerStart + MacroTileOffset(format, x * tile.width, y * tile.height, plane.rowPitch);
            next->size = tile.width * tile.height * elementSize;
        }
    }
    ZEL_TRY(ranges.Resize(allocator, scope, MergeRanges(ranges)));

    uint64_t memoryOffset = bind.memoryOffset;
    for (ZelSparseMemoryBindInfo& range : ranges) {
        range.size = AlignUp(range.size, ZelSparsePageSize);
        range.memory = FromHandle(bind.memory);
        range.memoryOffset = memoryOffset;
        memoryOffset += range.size;
    }
    return ZelSuccess;
}

bool TavResource::IsFlagPage(uint64_t offset) const
{
    for (const ZelSubResource& level : m_levels) {
        for (const ZelSubResourcePlane& plane : level.planes) {
            if (plane.flagSize == 0 || offset < plane.flagOffset) continue;
            const uint64_t distance = offset - plane.flagOffset;
            if (distance / plane.flagSlicePitch < level.depth && distance % plane.flagSlicePitch < plane.flagSize)
                return true;
        }
    }
    return false;
}

// Flag buffers must not be read before they hold a defined state.
ZelResult TavResource::HwPostProcessSparseBindMemory(std::span<const ZelSparseMemoryBindInfo> binds) const
{
    if (!m_flags.sparseResidency || !IsMKTZSupported(Format(), SampleCount(), Settings())) return ZelSuccess;

    for (const ZelSparseMemoryBindInfo& bind : binds) {
        if (!bind.memory) continue;
        for (uint64_t page = 0; page < AlignDown(bind.size, ZelSparsePageSize); page += ZelSparsePageSize) {
            if (!IsFlagPage(bind.resourceOffset + page)) continue;
            void* flags = nullptr;
            ZEL_TRY(bind.memory->Map(bind.memoryOffset + page, ZelSparsePageSize, &flags));
            std::memset(flags, ZelUncompressedFlags, ZelSparsePageSize);
        }
    }
    return ZelSuccess;
}
