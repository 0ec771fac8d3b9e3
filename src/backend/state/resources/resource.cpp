/*
 * Connects a resource's memory layout with the GPU's compression. It decides which formats can
 * have MKTZ flags, reserves each plane's flags in front of its pixels, and hands their addresses
 * and pitches to blits. It also writes the LRZ layout into a metadata block for another user of
 * the memory and reads it back. On import, the levels already recorded are checked against the
 * memory's size and against what this code would derive itself, before a level's LRZ numbers are
 * taken over. The layout, import and export share m_levels, m_lrz and m_min3dSlicePages.
 */
#include "backend/state/resources/resource.h"

#include "backend/state/device.h"
#include "backend/state/settings.h"
#include "blt/core/surface.h"
#include "common/macrotile.h"
#include "common/tav_fields.h"
#include "common/tav_format.h"
#include "core/objects/formats/format_utils.h"
#include "core/objects/resources/surface_metadata.h"

namespace {

bool FitsColorCompressor(_ZPXPIXELFORMAT format, uint32_t samples)
{
    // The ranges go by the numeric order of the format enum, so they also take in the formats that
    // lie between the two named ends.
    const bool depthLayout = ZpxIsInRange(format, ZPX_FORMAT_R32G8X24_TYPELESS, ZPX_FORMAT_R32_FLOAT_X8X24_TYPELESS) ||
                             ZpxIsInRange(format, ZPX_FORMAT_R24G8_TYPELESS, ZPX_FORMAT_X24_TYPELESS_G8_UINT) ||
                             IsAnyOf(format, ZPX_FORMAT_D32_FLOAT, ZPX_FORMAT_D16_UNORM, ZPX_FORMAT_X8_D24_UNORM_PACK32,
                                     ZPX_FORMAT_D32_SFLOAT_S8_UINT);
    return TavCanCompress(format, samples) && !depthLayout;
}

// Only copies. IsLrzInside runs on the result, and so tests the 32-bit layer stride that will be
// used, not the wider one in the block.
TavLrzBufferDesc ImportLrz(const surface_metadata::Lrz& lrz)
{
    return {.width = lrz.width,
            .height = lrz.height,
            .pitch = lrz.pitch,
            .layerStride = Low32(lrz.layerStride),
            .size = lrz.size,
            .offset = lrz.offset,
            .auxiliaryOffset = lrz.auxiliaryOffset};
}

} // namespace

const TavSettings& TavResource::Settings() const { return AsTav(Device()->Settings()); }

uint32_t TavResource::HighestBankBit() const { return Device()->HwGetHighestBankBit(); }

ZelResult TavResource::HwInit()
{
    // An Android buffer brings its own layout.
    if (IsAnyOf(ExternalKind(), ZelExternalMemoryKind::HardwareBuffer, ZelExternalMemoryKind::NativeBuffer))
        return ZelSuccess;
    return InitializeSubResources();
}

uint64_t TavResource::MacroTileOffset(_ZPXPIXELFORMAT format, uint32_t x, uint32_t y, uint32_t pitch) const
{
    // All samples of a texel count as one element: a 4-byte format with 4 samples is addressed as
    // 16-byte elements, and x and y stay in pixels.
    const MacrotileLayout layout({.format = format,
                                  .elementSize = ZpxBytesPerElement(format) * Samples(),
                                  .pitch = pitch,
                                  .firstPlanePitch = pitch,
                                  .highestBankBit = HighestBankBit()});
    return layout.Offset(x, y);
}

bool TavResource::IsMKTZSupported(_ZPXPIXELFORMAT format, uint32_t samples, const TavSettings& settings)
{
    // Depth formats are settled here by list alone. The sample count and the colour compressor's
    // rules apply only to the rest.
    if (ZpxHasDepth(format))
        return settings.MktzDepthMode != TavMKTZMode::Disabled &&
               IsAnyOf(format, ZPX_FORMAT_D32_FLOAT_S8X24_UINT, ZPX_FORMAT_D32_FLOAT, ZPX_FORMAT_D16_UNORM,
                       ZPX_FORMAT_D32_SFLOAT_S8_UINT);

    return settings.MktzColorMode != TavMKTZMode::Disabled && FitsColorCompressor(format, samples) &&
           !IsAnyOf(TavZpxFormatToRbColorFormat(format, false), TavFormatRgb10A2Unorm, TavFormatRgb10A2Uint);
}

// Stencil never is.
bool TavResource::IsCompressiblePlane(uint32_t planeIndex) const
{
    // Plane 1 is the stencil only in a split depth-stencil format. In other formats with several
    // planes, plane 1 can have flags too.
    return planeIndex != 1 || !ZelFormatUtils::IsSplitDepthStencil(Format());
}

ZpxBlockShape TavResource::FlagBlockOf(uint32_t planeIndex) const
{
    return TavFlagBlock(Format(), planeIndex, ZpxBytesPerElement(FormatUtils().GetPlaneFormat(Format(), planeIndex)),
                        SampleCount());
}

TavResource::FlagGrid TavResource::FlagGridOf(const ZelSubResource& level, uint32_t planeIndex) const
{
    const ZpxBlockShape block = FlagBlockOf(planeIndex);
    const ZelSubResourcePlane& plane = level.planes[planeIndex];
    // A block that is only partly covered still needs its flag byte: with blocks of 16 by 4, a
    // plane of 100 by 30 has 7 columns and 8 rows.
    return {DivRoundUp(plane.width, block.width), DivRoundUp(plane.height, block.height)};
}

// Needs the plane's final width and height, so it runs after LayOutPlane. It adds to the offset
// and the slice pitch, so a second call on the same plane would count the flags twice. A plane
// that cannot be compressed keeps a flag size of 0, which the packing code tests for.
ZelResult TavResource::HwInitFlagBufferDesc(ZelSubResource& level, uint32_t planeIndex) const
{
    if (!IsCompressiblePlane(planeIndex)) return ZelSuccess;

    ZelSubResourcePlane& plane = level.planes[planeIndex];
    const TavFlagBufferShape flags = TavFlagBufferShapeOf(FlagBlockOf(planeIndex), plane.width, plane.height);
    plane.flagPitch = flags.pitch;
    plane.flagSize = flags.size;
    // The flags take over the plane's old start before the pixels move behind them: with an offset
    // of 0 and 4096 bytes of flags, the flags lie at 0 and the pixels at 4096.
    plane.flagOffset = plane.offset;
    plane.offset += plane.flagSize;
    plane.slicePitch += Low32(plane.flagSize);
    plane.flagSlicePitch = plane.slicePitch;
    level.hasFlagBuffer = true;
    return ZelSuccess;
}

uint64_t TavResource::HwFlagBufferGpuAddr(uint32_t mipLevel, uint32_t planeIndex, uint32_t layer) const
{
    const ZelSubResourcePlane& plane = SubResource(mipLevel).planes[planeIndex];
    // Valid only for a level with flags. A layer's flags and pixels repeat at the same pitch, so
    // stepping by it leads from one layer's flags to the next.
    return GpuAddress(plane.flagOffset + uint64_t{plane.flagSlicePitch} * layer, plane.memoryIndex);
}

void TavResource::HwSetupBltSurface(uint32_t mipLevel, uint32_t firstPlane, uint32_t layer, BltSurface& surface) const
{
    const ZelSubResource& level = SubResource(mipLevel);
    // The stencil plane has no flags even when the level as a whole does.
    surface.flags.compressed = level.hasFlagBuffer && surface.format != ZPX_FORMAT_S8_UINT;
    surface.flags.compressionBit2 = surface.flags.compressed && TavCanCompress(Format(), SampleCount());
    surface.flags.compressionBit3 = surface.flags.compressionBit2;
    if (!surface.flags.compressed) return;

    // The surface counts its planes from firstPlane. For plane 1 of a two-plane format the loop
    // runs once, and surface plane 0 receives the data of level plane 1.
    for (uint32_t i = 0; firstPlane + i < FormatUtils().GetPlaneCount(Format()); i++) {
        const ZelSubResourcePlane& plane = level.planes[firstPlane + i];
        surface.planes[i].flagAddress = HwFlagBufferGpuAddr(mipLevel, firstPlane + i, layer);
        surface.planes[i].flagPitch = plane.flagPitch;
        surface.planes[i].flagSlicePitch = plane.flagSlicePitch;
        surface.planes[i].flagSize = Low32(plane.flagSize);
    }
}

ZelResult TavResource::HwExportSurfaceMetadata(surface_metadata& block) const
{
    block.min3dSlicePages = m_min3dSlicePages;
    // m_lrz is empty for a resource without LRZ, and then no level is marked as present here.
    for (uint32_t mip = 0; mip < m_lrz.size(); mip++) {
        const TavLrzBufferDesc& lrz = m_lrz[mip];
        surface_metadata::Lrz& out = block.levels[mip].lrz;
        out.present = 1;
        out.offset = lrz.offset;
        out.size = lrz.size;
        out.pitch = lrz.pitch;
        out.layerStride = lrz.layerStride;
        out.width = lrz.width;
        out.height = lrz.height;
        out.auxiliaryPresent = 1;
        out.auxiliaryOffset = lrz.auxiliaryOffset;
        out.auxiliarySize = TavLrzBufferDesc::AuxiliarySize;
    }
    return ZelSuccess;
}

// A tiled plane is addressed in whole macrotiles, however few rows and columns its record admits to.
bool TavResource::AreTilesInside(const ZelSubResource& level, uint64_t memorySize) const
{
    if (level.tileMode != ZelTileModeTiled) return true;

    for (uint32_t i = 0; i < level.planeCount; i++) {
        const ZelSubResourcePlane& plane = level.planes[i];
        const _ZPXPIXELFORMAT format = FormatUtils().GetPlaneFormat(Format(), i);
        const uint32_t elementSize = ZpxBytesPerElement(format) * Samples();
        const ZpxBlockShape tile = MacrotileShape(format, elementSize, NarrowTiles::Single);

        // Widened to 64 bits before the rounding, so that a pitch close to the 32-bit limit cannot
        // wrap.
        const uint64_t pitch = plane.rowPitch;
        // The last tile of a row is whole even if the pitch ends inside it. With tiles of 64 by 16
        // at 4 bytes, a pitch of 320 leaves an overhang of 192. A height of 20 becomes 32 rows, or
        // 10240 bytes, and the overhang adds 192 * 16 = 3072 behind the last row of tiles.
        const uint64_t overhang = AlignUp(pitch, uint64_t{tile.width} * elementSize) - pitch;
        const uint64_t bytes = AlignUp<uint64_t>(plane.height, tile.height) * pitch + overhang * tile.height;
        if (!FitsMemory(memorySize, plane.offset, bytes, level.depth, plane.slicePitch)) return false;
    }
    return true;
}

// A texture's descriptor carries only the address of a plane's flags. The GPU sizes them from the plane's pitch and
// rows, as the layout does, and finds the data right behind them, in every layer alike.
bool TavResource::AreFlagBuffersWhereTheGpuFindsThem(const ZelSubResource& level) const
{
    if (!level.hasFlagBuffer) return true;

    for (uint32_t i = 0; i < level.planeCount; i++) {
        const ZelSubResourcePlane& plane = level.planes[i];
        const _ZPXPIXELFORMAT format = FormatUtils().GetPlaneFormat(Format(), i);
        // Works out the flags anew on a copy, so the imported level stays as it is.
        ZelSubResource derived = level;
        ZelSubResourcePlane& probe = derived.planes[i];
        // The probe starts with only a width and height, all else being zero. For a plane that
        // cannot be compressed the next call changes nothing, so the imported flag pitch and size
        // must be 0 as well.
        probe = {.width = plane.rowPitch / (ZpxBytesPerElement(format) * Samples()),
                 .height = AlignUp(plane.height, PlaneAlignment(format, level.tileMode).height)};
        HwInitFlagBufferDesc(derived, i);

        if (plane.flagPitch != probe.flagPitch || plane.flagSize != probe.flagSize) return false;
        // The order comparison comes first because the offsets are unsigned and their difference
        // would wrap.
        if (plane.flagSize != 0 &&
            (plane.offset < plane.flagOffset || plane.offset - plane.flagOffset != plane.flagSize ||
             plane.flagSlicePitch != plane.slicePitch))
            return false;
    }
    return true;
}

// The descriptors drop the low bits of every address, and the texture's carries a layer pitch in pages. Flags lie a
// whole number of pages before their data, a layer pitch apart too.
bool TavResource::AreOffsetsCarried(const ZelSubResource& level) const
{
    for (const ZelSubResourcePlane& plane : std::span(level.planes).first(level.planeCount)) {
        if (!IsAligned(plane.offset, TavSurfaceAlignment)) return false;
        // With a single slice nothing steps by the slice pitch, so its alignment does not matter.
        if (level.depth > 1 && !IsAligned(plane.slicePitch, TavPageSize)) return false;
    }
    return true;
}

// LRZ clears write through every one of these numbers. The depth target's registers carry the buffer's address in
// pages, and that of its auxiliary area without the low bits.
bool TavResource::IsLrzInside(const TavLrzBufferDesc& lrz, uint64_t memorySize) const
{
    // The stated pitch may be smaller than a row of 16-bit texels. A width of 64 needs 128 bytes,
    // so a pitch of 64 is checked as 128.
    const uint64_t rowBytes = std::max<uint64_t>(lrz.pitch, lrz.width * sizeof(uint16_t));
    // The stated size is only one of the tests. The extent of the rows, and then of the layers, is
    // worked out separately, because the size need not agree with them.
    return IsAligned(lrz.offset, TavPageSize) && IsAligned(lrz.layerStride, TavPageSize) &&
           IsAligned(lrz.auxiliaryOffset, TavSurfaceAlignment) && FitsMemory(memorySize, lrz.offset, lrz.size) &&
           FitsMemory(memorySize, lrz.offset, rowBytes, lrz.height, rowBytes) &&
           FitsMemory(memorySize, lrz.offset, rowBytes * lrz.height, LayerCount(), lrz.layerStride) &&
           FitsMemory(memorySize, lrz.auxiliaryOffset, TavLrzBufferDesc::AuxiliarySize);
}

ZelResult TavResource::HwImportSurfaceMetadata(const surface_metadata& block, uint64_t memorySize)
{
    m_min3dSlicePages = block.min3dSlicePages;
    for (uint32_t mip = 0; mip < std::min(MipCount(), surface_metadata::MaxLevels); mip++) {
        const ZelSubResource& level = m_levels[mip];
        // A level that fails ends the import at once, and the levels before it keep what they have
        // already taken over.
        if (!AreTilesInside(level, memorySize) || !AreFlagBuffersWhereTheGpuFindsThem(level) ||
            !AreOffsetsCarried(level))
            return ZelErrorInvalidExternalHandle;

        if (block.levels[mip].lrz.present != 1) {
            // An exporter without LRZ left no room for ours, which would land on its pixels or on the block.
            if (!m_lrz.empty()) m_lrz[mip] = {};
            continue;
        }

        // The numbers reach m_lrz only after the check, so LrzBuffer never hands out a rejected
        // description.
        const TavLrzBufferDesc lrz = ImportLrz(block.levels[mip].lrz);
        if (!IsLrzInside(lrz, memorySize)) return ZelErrorInvalidExternalHandle;
        // The array is allocated at the first level that has LRZ, unless the layout already made
        // one. It has an entry for each mip level, since it is indexed by level.
        if (m_lrz.empty()) ZEL_TRY(m_lrz.Allocate(Allocator(), Scope(), MipCount()));
        m_lrz[mip] = lrz;
    }
    return ZelSuccess;
}
