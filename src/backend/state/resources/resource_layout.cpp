// Chooses a resource's tiling, and places its levels, layers, planes and LRZ buffers in memory.
#include "backend/state/resources/resource.h"

#include "backend/state/device.h"
#include "backend/state/settings.h"
#include "backend/state/workarounds.h"
#include "common/tav_fields.h"
#include "core/objects/formats/format_utils.h"
#include "platform/debug_output.h"

#include <numeric>

namespace {

constexpr uint32_t BitsPerByte = 8;

// Narrower levels waste most of a macrotile.
constexpr uint32_t NarrowestTiledLevel = 16;

// Pitches and strides are 32-bit everywhere downstream.
ZelResult Store(uint32_t& field, uint64_t value)
{
    // Reports an error instead of cutting the value off, and leaves the field unchanged then. A
    // pitch of 0x100000000 would otherwise be stored as 0.
    if (value > UINT32_MAX) return ZelErrorOutOfDeviceMemory;
    field = static_cast<uint32_t>(value);
    return ZelSuccess;
}

// Pitches count a 3-, 6- or 12-byte element as the next power of two.
uint32_t PaddedElementSize(_ZPXPIXELFORMAT format) { return std::bit_ceil(ZpxBytesPerElement(format)); }

// The fewest elements of a linear row that fill whole units of the surface alignment.
uint32_t LinearRowUnit(_ZPXPIXELFORMAT format, uint32_t elementSize)
{
    // A 16-byte block gives 64 / 16 = 4. Elements larger than the alignment would give 0, hence
    // the lower limit of 1.
    if (ZpxIsBlockFormat(format)) return std::max(TavSurfaceAlignment / elementSize, 1u);
    // For 4 bytes this is 64 / 4 = 16 elements. For 128 bytes the common multiple is the element
    // itself, which gives 1.
    return std::lcm(elementSize, TavSurfaceAlignment) / elementSize;
}

bool IsTileableColorFormat(_ZPXPIXELFORMAT format)
{
    // These ranges follow the numeric order of the enum, so a format's number, not only its name,
    // decides whether it may be tiled. Depth and stencil formats do not get this far, because
    // ChooseTiling settles them earlier.
    return ZpxIsInRange(format, ZPX_FORMAT_R32G32B32A32_TYPELESS, ZPX_FORMAT_R32G32B32A32_SINT) ||
           ZpxIsInRange(format, ZPX_FORMAT_R16G16B16A16_TYPELESS, ZPX_FORMAT_R32_SINT) ||
           ZpxIsInRange(format, ZPX_FORMAT_D24_UNORM_S8_UINT, ZPX_FORMAT_A8_UNORM) ||
           ZpxIsInRange(format, ZPX_FORMAT_L8A8_UNORM, ZPX_FORMAT_L32_FLOAT) ||
           ZpxIsInRange(format, ZPX_FORMAT_B5G6R5_UNORM_PACK16, ZPX_FORMAT_R5G5B5X1_UNORM) ||
           IsAnyOf(format, ZPX_FORMAT_R9G9B9E5_SHAREDEXP, ZPX_FORMAT_G8R8_G8B8_UNORM, ZPX_FORMAT_AYUV, ZPX_FORMAT_Y410,
                   ZPX_FORMAT_Y416, ZPX_FORMAT_P010, ZPX_FORMAT_420_OPAQUE, ZPX_FORMAT_YUY2, ZPX_FORMAT_L8_UNORM,
                   ZPX_FORMAT_R16_UNORM_ALT, ZPX_FORMAT_NV12_ALT, ZPX_FORMAT_R8G8B8X8_UNORM, ZPX_FORMAT_R8G8B8X8_SNORM,
                   ZPX_FORMAT_R8X8_SNORM, ZPX_FORMAT_R8G8B8X8_UINT, ZPX_FORMAT_R8X8_UINT, ZPX_FORMAT_R8G8B8X8_SINT,
                   ZPX_FORMAT_R8X8_SINT, ZPX_FORMAT_R8G8B8X8_SRGB, ZPX_FORMAT_R16G16B16X16_FLOAT,
                   ZPX_FORMAT_R32G32B32X32_FLOAT, ZPX_FORMAT_R16G16B16X16_SINT, ZPX_FORMAT_R32G32B32X32_SINT,
                   ZPX_FORMAT_R16G16B16X16_UINT, ZPX_FORMAT_R32G32B32X32_UINT, ZPX_FORMAT_R10G10B10X2_UNORM,
                   ZPX_FORMAT_YCBCR_VENDOR, ZPX_FORMAT_YUVA, ZPX_FORMAT_PLANE_8, ZPX_FORMAT_R8_SRGB,
                   ZPX_FORMAT_YCBCR10_420_PACKED3, ZPX_FORMAT_PLANE_CBCR8);
}

// Widened before the multiplication: 65536 rows of 65536 bytes would wrap to 0 in 32 bits. The
// flags are not included.
uint64_t PlaneBytes(const ZelSubResourcePlane& plane) { return uint64_t{plane.height} * plane.rowPitch; }

struct LrzShape {
    // In pixels of the image. It shrinks as the samples grow: at 4 samples, 4 * 4 * 4 is 64 again.
    ZpxBlockShape pixelsPerTexel;
    // In LRZ texels, applied after the division by pixelsPerTexel.
    ZpxBlockShape alignment;
};

// An LRZ texel covers 64 samples.
LrzShape LrzShapeOf(uint32_t samples)
{
    switch (samples) {
    case 1: return {{8, 8}, {16, 4}};
    case 2: return {{8, 4}, {8, 8}};
    case 4: return {{4, 4}, {16, 4}};
    case 8: return {{4, 2}, {8, 8}};
    // Other sample counts get the single-sample block and no rounding of the width and height.
    default: return {{8, 8}, {1, 1}};
    }
}

} // namespace

ZelResult TavResource::InitializeSubResources()
{
    // Has to come before the copy of level 0, since it may switch that level to linear and the
    // loop starts from the copied tile mode.
    const TilingChoice tiling = ChooseTiling();
    const ZelSubResource base = m_levels[0];

    ZelTileMode tileMode = base.tileMode;
    // Goes upwards from level 0 because LayOutPlane derives the pitch of each smaller level from
    // the one stored for level 0.
    for (uint32_t mip = 0; mip < MipCount(); mip++) {
        ZelSubResource& level = m_levels[mip];
        level.mipLevel = mip;
        level.width = MipExtent(base.width, mip);
        level.height = MipExtent(base.height, mip);
        // Only a 3D image gets shallower with each level. Otherwise the depth is carried over
        // unchanged.
        level.depth = Dimension() == ZelResDimension3D ? MipExtent(base.depth, mip) : base.depth;
        level.planeCount = FormatUtils().GetPlaneCount(Format());

        // The mode is kept across iterations, so once a level turns linear all smaller ones are
        // linear too. A width of 64 gives tiled levels of 64, 32 and 16 and linear ones from 8
        // down. If level 0 itself is too narrow, the whole image is linear and there is no tail.
        if (tiling.smallLevelsLinear && tileMode == ZelTileModeTiled && level.width < NarrowestTiledLevel) {
            tileMode = ZelTileModeLinear;
            m_flags.linearTail = mip > 0;
        }
        level.tileMode = tileMode;

        for (uint32_t plane = 0; plane < level.planeCount; plane++) {
            ZEL_TRY(LayOutPlane(level, plane));
            // The flags are sized from the plane width and height that the line above has just
            // set.
            if (tiling.compressed) ZEL_TRY(HwInitFlagBufferDesc(level, plane));
        }
    }

    // Packing waits for all levels, because AdjustPitchForBanks may still widen the pitches of
    // earlier ones, and the binding's alignment is the largest that any level asks for.
    ZEL_TRY(PackMipmaps());
    // Comes last because the LRZ buffers start where binding 0 ends after packing.
    if (ZpxHasDepth(Format()) && Settings().LrzMode != TavLRZMode::Disabled) AppendLrzBuffers();
    return ZelSuccess;
}

// Makes level 0 linear where the tiling that was asked for cannot be had.
TavResource::TilingChoice TavResource::ChooseTiling()
{
    ZelTileMode& tileMode = m_levels[0].tileMode;
    if (tileMode == ZelTileModeLinear) return {};

    const bool compressed = IsMKTZSupported(Format(), SampleCount(), Settings());
    // Depth and stencil images stay tiled at every level. The reasons for falling back to linear
    // below apply to colour only.
    if (ZpxIsDepthOrStencil(Format())) return {.compressed = compressed};

    const bool reinterpreted = m_flags.alias || m_flags.sparseAliased || m_flags.mutableFormat;
    if (BindFlags() & ZelBindStorageImage) {
        ZEL_DBG_MSG(ZelDebugGroupResource, "Storage images must be linear");
    } else if (ZelIsOneDimensional(Dimension()) || reinterpreted || !IsTileableColorFormat(Format())) {
        ZEL_DBG_MSG(ZelDebugGroupResource, "Linear tiling is expected for buffers and certain formats");
    } else {
        // A compressed image keeps its whole chain tiled, so that each level can have flags, and
        // so does a sparse one. Only the others get linear small levels.
        return {.compressed = compressed, .smallLevelsLinear = !compressed && !m_flags.sparseResidency};
    }
    // Both refusals above end here, so the image is linear and without flags.
    tileMode = ZelTileModeLinear;
    return {};
}

ZpxBlockShape TavResource::MacrotileShape(_ZPXPIXELFORMAT planeFormat, uint32_t elementSize, NarrowTiles narrow)
{
    // The element size includes all samples. For 1, 2, 4 and 8 bytes a tile holds 4096 bytes, such
    // as 64 * 16 * 4. At 16 bytes the single width gives 8 * 16 * 16 = 2048, and the paired width
    // brings it to 4096.
    switch (elementSize) {
    case 1: return {128, 32};
    case 2:
        return IsAnyOf(planeFormat, ZPX_FORMAT_PLANE_CBCR8, ZPX_FORMAT_PLANE_CRCB8) ? ZpxBlockShape{64, 32}
                                                                                    : ZpxBlockShape{128, 16};
    case 8: return {32, 16};
    case 16:
    case 32:
    case 64: return {narrow == NarrowTiles::Paired ? 16u : 8u, 16};
    case 128: return {16, 16};
    default: return {64, 16};
    }
}

uint32_t TavResource::MinLineOffset() const
{
    constexpr uint32_t SparseWideElementSize = 16;
    constexpr uint32_t SparseWideElementLineOffset = 2;
    // A sparse surface with 16-byte elements gets pitches in steps of 64 << 2 = 256 bytes. The
    // general path below would give 8 * 16 = 128 bytes, an offset of 1.
    if (m_flags.sparseResidency && ZpxBytesPerElement(Format()) * Samples() == SparseWideElementSize)
        return SparseWideElementLineOffset;

    const _ZPXPIXELFORMAT format = FormatUtils().GetPlaneFormat(Format(), 0);
    const uint32_t elementSize = PaddedElementSize(format) * Samples();
    // Depends on the tile mode of level 0, so the result is final only after ChooseTiling. A tiled
    // 4-byte format has 64 * 4 = 256 bytes, 4 units of 64, and an offset of 2. A linear one has 16
    // * 4 = 64 bytes and an offset of 0.
    const uint32_t elements = m_levels[0].tileMode == ZelTileModeLinear
                                  ? LinearRowUnit(format, elementSize)
                                  : MacrotileShape(format, elementSize, NarrowTiles::Single).width;
    const uint32_t bytes = ZpxIsBlockFormat(format) ? ZpxBytesPerElement(format) * elements
                                                    : AlignUp(elementSize * elements, TavSurfaceAlignment);
    return Log2Floor(bytes / TavSurfaceAlignment);
}

// In elements and rows.
ZpxBlockShape TavResource::PlaneAlignment(_ZPXPIXELFORMAT planeFormat, ZelTileMode tileMode) const
{
    const bool blocks = ZpxIsCompressed(planeFormat);
    if (tileMode == ZelTileModeTiled) {
        // Tiles go by the real element size, whereas the linear path below uses the padded one.
        return MacrotileShape(planeFormat, ZpxBytesPerElement(planeFormat) * Samples(),
                              blocks ? NarrowTiles::Single : NarrowTiles::Paired);
    }

    const uint32_t unit = LinearRowUnit(planeFormat, PaddedElementSize(planeFormat) * Samples());
    const bool resolved = Samples() > 1 && (BindFlags() & (ZelBindColorTarget | ZelBindDepthStencilTarget));
    // The common multiple keeps the row a whole number of surface units and of resolve blocks at
    // once.
    if (resolved && !blocks) return {std::lcm(unit, TavResolveBlockWidth), TavResolveBlockHeight};
    return {unit, 1};
}

// The texture pipe is told only the base level's pitch, and derives the others in just this way.
uint64_t TavResource::LevelPitch(_ZPXPIXELFORMAT planeFormat, uint64_t basePitch, uint32_t mipLevel) const
{
    // Works in bits so that halving does not drop parts of a byte before the rounding. A shift by
    // 64 or more would be undefined, hence the test.
    uint64_t bits = mipLevel < 64 ? basePitch * BitsPerByte >> mipLevel : 0;
    // Rounds down to whole elements before the rounding up below. Block formats skip this.
    if (!ZpxIsCompressed(planeFormat)) bits = AlignDown(bits, PaddedElementSize(planeFormat) * Samples() * BitsPerByte);

    const uint64_t unit = TavSurfaceAlignment * BitsPerByte << MinLineOffset();
    // With a base pitch of 1280 bytes and a unit of 256, level 1 has 640 and gets 768, and level 3
    // has 160 and gets 256. Very small levels can reach 0 bits, which rounding leaves at 0, so one
    // unit is the minimum.
    return std::max(AlignUp(bits, unit), unit) / BitsPerByte;
}

ZelResult TavResource::LayOutPlane(ZelSubResource& level, uint32_t planeIndex)
{
    const _ZPXPIXELFORMAT format = FormatUtils().GetPlaneFormat(Format(), planeIndex);
    const uint32_t paddedSize = PaddedElementSize(format) * Samples();
    const ZelExtent3D extent = PlaneExtent(level.mipLevel, planeIndex);
    // Block formats are counted in blocks from here on, not in pixels.
    const ZelRect elements = ZelFormatUtils::CompressedRect(format, {.width = extent.width, .height = extent.height});
    const ZpxBlockShape alignment = PlaneAlignment(format, level.tileMode);

    ZelSubResourcePlane& plane = level.planes[planeIndex];
    // With several bindings each plane has its own memory. Otherwise all planes share binding 0
    // and PackMipmaps lines them up there.
    plane.memoryIndex = BindingCount() > 1 ? planeIndex : 0;

    // The strictest level decides: tiled levels need their pages even when a linear tail follows.
    VkDeviceSize& memoryAlignment = m_requirements[plane.memoryIndex].alignment;
    memoryAlignment = std::max<VkDeviceSize>(
        memoryAlignment, level.tileMode == ZelTileModeTiled ? TavPageSize : AlignUp(paddedSize, TavSurfaceAlignment));

    // Only level 0 goes by its own width: 300 texels of a tiled 4-byte format become 320, or 1280
    // bytes. The others start from the stored pitch of level 0, including any widening for the
    // banks.
    const uint64_t basePitch = level.mipLevel == 0 ? AlignUp<uint64_t>(elements.width, alignment.width) * paddedSize
                                                   : m_levels[0].planes[planeIndex].rowPitch;
    ZEL_TRY(Store(plane.rowPitch, LevelPitch(format, basePitch, level.mipLevel)));
    if (m_flags.sparseResidency && paddedSize == sizeof(uint32_t))
        ZEL_TRY(AdjustPitchForBanks(level.mipLevel, planeIndex));

    plane.bytesPerElement = ZpxBytesPerElement(format) * Samples();
    // The pitch counts padded elements but this divides by the real size. A 3-byte format with a
    // pitch of 64 bytes has 16 padded elements, yet a width of 21.
    plane.width = plane.rowPitch / plane.bytesPerElement;
    return Store(plane.height, AlignUp<uint64_t>(elements.height, alignment.height));
}

// At some pitches the bank swizzle moves texels between the pages of a sparse 32-bit surface. Widens the base level
// past the pitches at which that can happen.
ZelResult TavResource::AdjustPitchForBanks(uint32_t mipLevel, uint32_t plane)
{
    constexpr uint32_t LeastAffectedBankBit = 15;
    constexpr uint64_t TileRows = 16;
    constexpr uint64_t Step = 256;

    const uint32_t bankBit = HighestBankBit();
    // Only a pitch whose 16 rows fill a multiple of half the bank bit's span is affected. With
    // bank bit 15 that is 16384 bytes, so pitches that are multiples of 1024 go on.
    if (bankBit < LeastAffectedBankBit ||
        !IsAligned(m_levels[mipLevel].planes[plane].rowPitch * TileRows, Bit64(bankBit - 1)))
        return ZelSuccess;

    ZelSubResource& base = m_levels[0];
    // The largest extent sets how many boundaries are tried, one for each power of two up to it.
    const uint32_t largest = std::max({base.width, base.height, Dimension() == ZelResDimension3D ? base.depth : 1});
    uint64_t pitch = base.planes[plane].rowPitch;
    for (uint32_t shift = 0; shift <= Log2Floor(largest); shift++) {
        const uint64_t stepLimit = Bit64(shift);
        const uint64_t boundary = AlignUp(pitch + stepLimit / 2 * Step, uint64_t{KiB} << shift);
        // If the pitch lies fewer than stepLimit steps below the boundary, it moves one step past
        // it. A pitch of 1024 sits on the first boundary and becomes 1280. The next one, 2048, is
        // 3 steps away with a limit of 2, so the pitch stays.
        if (IsAligned(boundary - pitch, Step) && (boundary - pitch) / Step < stepLimit) pitch = boundary + Step;
    }
    ZEL_TRY(Store(base.planes[plane].rowPitch, pitch));

    const _ZPXPIXELFORMAT format = FormatUtils().GetPlaneFormat(Format(), plane);
    // The smaller levels derive from the base pitch, so those already laid out, this one included,
    // have to be computed again. Later levels read the new base pitch by themselves.
    for (uint32_t mip = 1; mip <= mipLevel; mip++)
        ZEL_TRY(Store(m_levels[mip].planes[plane].rowPitch, LevelPitch(format, pitch, mip)));
    return ZelSuccess;
}

// Planes that share a binding follow one another.
ZelResult TavResource::PackMipmaps()
{
    const ZelSubResource& last = m_levels[MipCount() - 1];
    for (uint32_t plane = 0; plane < last.planeCount; plane++) {
        ZelMemoryRequirements& binding = m_requirements[last.planes[plane].memoryIndex];
        // The binding's size so far is where this plane begins, so a second plane in the same
        // binding lands behind the first.
        uint64_t end = AlignUp(binding.size, binding.alignment);
        ZEL_TRY(Dimension() == ZelResDimension3D ? Pack3dLevels(plane, end) : PackLayers(plane, end));
        binding.size = end;
    }

    const TavWorkarounds& workarounds = AsTav(Device())->Workarounds();
    // The padding is added only after all planes are placed. In the loop above it would shift the
    // start of the next plane in the same binding.
    for (uint32_t plane = 0; plane < last.planeCount; plane++)
        m_requirements[last.planes[plane].memoryIndex].size +=
            workarounds.Errata93AdditonalSurfacePadding(Dimension(), &last, plane);
    return ZelSuccess;
}

// Each layer holds the whole chain: flags 0, level 0, flags 1, level 1 and so on.
ZelResult TavResource::PackLayers(uint32_t planeIndex, uint64_t& end)
{
    // Layers of an array start on page boundaries. With one layer there is no next one to align.
    const uint64_t layerAlignment = LayerCount() > 1 ? TavPageSize : 1;
    uint64_t chainSize = 0;
    for (ZelSubResource& level : m_levels) {
        ZelSubResourcePlane& plane = level.planes[planeIndex];
        if (plane.flagSize != 0) plane.flagOffset = end + chainSize;
        // With 4096 bytes of flags and 65536 of pixels in level 0, its pixels start at 4096 and
        // the flags of level 1 at 69632, counted from the start of the plane.
        plane.offset = end + chainSize + plane.flagSize;

        uint32_t bytes = 0;
        ZEL_TRY(Store(bytes, plane.flagSize + AlignUp(PlaneBytes(plane), level.tileMode == ZelTileModeTiled
                                                                             ? TavPageSize
                                                                             : TavSurfaceAlignment)));
        // Adds up over the planes, since this function runs once for each of them.
        level.size += uint64_t{bytes} * LayerCount();
        chainSize += bytes;
    }

    uint32_t stride = 0;
    ZEL_TRY(Store(stride, AlignUp(chainSize, layerAlignment)));
    // The stride spans the whole chain and is known only once every level has been placed, hence
    // the second loop. All levels share it, so a layer is reached by adding its index times the
    // stride to the level's offset.
    for (ZelSubResource& level : m_levels) {
        ZelSubResourcePlane& plane = level.planes[planeIndex];
        plane.slicePitch = stride;
        if (plane.flagSize != 0) plane.flagSlicePitch = stride;
    }
    end += uint64_t{stride} * LayerCount();
    return ZelSuccess;
}

// The texture pipe takes each level's slices to be a quarter of the level before, but no less than a minimum of at
// most 15 pages. A level that needs more raises the minimum if it can, and otherwise every level above it.
ZelResult TavResource::Choose3dSliceSizes(uint32_t plane)
{
    constexpr uint64_t LargestMinimum = 15 * TavPageSize;
    const auto sliceSize = [&](uint32_t mip) { return AlignUp(PlaneBytes(m_levels[mip].planes[plane]), TavPageSize); };

    uint64_t quartered = sliceSize(0);
    for (uint32_t mip = 0; mip < MipCount(); mip++, quartered = DivRoundUp(quartered, 4)) {
        const uint64_t needed = sliceSize(mip);
        // What the hardware will assume for this level: a quarter of the level above in whole
        // pages, or the minimum where that is larger.
        const uint64_t estimate = std::max(AlignUp(quartered, TavPageSize), uint64_t{m_min3dSlicePages} * TavPageSize);
        ZEL_TRY(Store(m_levels[mip].planes[plane].slicePitch, std::max(estimate, needed)));
        if (estimate >= needed) continue;

        if (needed <= LargestMinimum) {
            // A level that needs 3 pages where 1 was estimated sets the minimum to 3, which the
            // estimates of all later levels then respect.
            m_min3dSlicePages = static_cast<uint32_t>(needed / TavPageSize);
            continue;
        }
        // Too large for the minimum, so the levels above grow until each is four times the one
        // below: 20 pages at level 2 make 80 at level 1 and 320 at level 0.
        for (uint32_t above = mip; above > 0; above--)
            ZEL_TRY(Store(m_levels[above - 1].planes[plane].slicePitch,
                          uint64_t{4} * m_levels[above].planes[plane].slicePitch));
    }
    return ZelSuccess;
}

// Each level holds its own slices, and each slice starts with its flags.
ZelResult TavResource::Pack3dLevels(uint32_t planeIndex, uint64_t& end)
{
    // Sets the slice pitches without flags; the loop below adds the flags to them.
    ZEL_TRY(Choose3dSliceSizes(planeIndex));

    for (ZelSubResource& level : m_levels) {
        ZelSubResourcePlane& plane = level.planes[planeIndex];
        plane.offset = end + plane.flagSize;
        if (plane.flagSize != 0) {
            ZEL_TRY(Store(plane.slicePitch, plane.slicePitch + plane.flagSize));
            plane.flagOffset = end;
            plane.flagSlicePitch = plane.slicePitch;
            // The flags have enlarged the slices since the minimum was chosen, so it is taken
            // again from the smallest level's full slice.
            if (level.mipLevel == MipCount() - 1) m_min3dSlicePages = plane.slicePitch / TavPageSize;
        }

        // All slices of a level lie together before the next level begins: 4 slices of 8192 bytes
        // move the end on by 32768. In PackLayers the levels lie together inside each layer
        // instead.
        const uint64_t bytes = uint64_t{plane.slicePitch} * level.depth;
        level.size += bytes;
        end += bytes;
    }
    return ZelSuccess;
}

void TavResource::AppendLrzBuffers()
{
    // LRZ is only an optimisation, so the image can do without.
    if (m_lrz.Allocate(Allocator(), Scope(), MipCount()) != ZelSuccess) return;

    const LrzShape shape = LrzShapeOf(SampleCount());
    uint64_t end = AlignUp(m_requirements[0].size, TavPageSize);
    for (const ZelSubResource& level : m_levels) {
        TavLrzBufferDesc& lrz = m_lrz[level.mipLevel];
        // An image of 1000 by 500 with one sample gives 125 by 63 texels, rounded to 128 by 64. At
        // 2 bytes a texel the pitch is 256, and a layer takes 16384 bytes before the rounding to
        // pages.
        lrz.width = AlignUp(DivRoundUp(level.width, shape.pixelsPerTexel.width), shape.alignment.width);
        lrz.height = AlignUp(DivRoundUp(level.height, shape.pixelsPerTexel.height), shape.alignment.height);
        lrz.pitch = AlignUp<uint32_t>(lrz.width * sizeof(uint16_t), TavSurfaceAlignment);
        lrz.layerStride = AlignUp(lrz.height * lrz.pitch, TavPageSize);
        lrz.size = uint64_t{lrz.layerStride} * LayerCount();
        lrz.offset = end;
        end += lrz.size;
    }
    // The auxiliary areas follow the LRZ buffers of all levels, so their place is known only after
    // the first loop.
    for (TavLrzBufferDesc& lrz : m_lrz) {
        lrz.auxiliaryOffset = end;
        end += TavLrzBufferDesc::AuxiliarySize;
    }
    // Without this the memory bound to the image would end before the LRZ buffers do.
    m_requirements[0].size = end;
}
