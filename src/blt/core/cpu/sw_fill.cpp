// Fills on the CPU: by repeating the native element where that is all it takes, otherwise pixel by pixel.
#include "blt/core/device.h"
#include "blt/core/format_pairs.h"
#include "blt/core/pixels/pixel_codec.h"
#include "blt/core/pixels/pixel_ops.h"
#include "blt/core/plane_layout.h"

#include <climits>
#include <cstring>
#include <numeric>

namespace {

// Writes runs of one element. It never reads the target, which may be mapped uncached.
class RunWriter {
public:
    // The capacity is a multiple of both the element and the cache line, so that repeated copies
    // of the pattern begin on an element and keep their alignment to lines. With 12-byte elements
    // and 64-byte lines the common multiple is 192, which cuts 16384 bytes to 16320. The
    // constructor stores a single element; Grow adds the repeats when a run needs them.
    explicit RunWriter(std::span<const uint8_t> element)
        : m_uniform(std::ranges::count(element, element[0]) == std::ssize(element)), m_element(element.size()),
          m_filled(element.size()), m_capacity(AlignDown(PatternBytes, std::lcm(element.size(), BltCacheLineBytes)))
    {
        std::ranges::copy(element, m_pattern.begin());
    }

    // Three ways, cheapest first: memset when all bytes of the element are equal, whole lines when
    // the element divides a line, and otherwise copies of the pattern. The run has to start on an
    // element boundary, because the pattern is laid down from its first byte.
    void Write(uint8_t* to, size_t bytes)
    {
        if (m_uniform) {
            std::memset(to, m_pattern[0], bytes);
            return;
        }
        if (BltCacheLineBytes % m_element == 0) return WriteLines(to, bytes);
        // The pattern grows no further than this run needs, and what earlier runs built is kept
        // for later ones.
        Grow(std::min(bytes, m_capacity));
        for (size_t done = 0; done < bytes; done += m_filled) {
            std::memcpy(to + done, m_pattern.data(), std::min(m_filled, bytes - done));
        }
    }

private:
    static constexpr size_t PatternBytes = 16 * KiB;

    // An element that divides a cache line repeats in a line held in registers, which is stored line by line without
    // reading the pattern again.
    void WriteLines(uint8_t* to, size_t bytes)
    {
        Grow(BltCacheLineBytes);
        std::array<uint8_t, BltCacheLineBytes> line;
        std::memcpy(line.data(), m_pattern.data(), line.size());
        size_t done = 0;
        for (; done + line.size() <= bytes; done += line.size())
            std::memcpy(to + done, line.data(), line.size());
        // The rest is shorter than a line, possibly empty, and starts at the head of the line
        // because whole lines hold whole elements.
        std::memcpy(to + done, line.data(), bytes - done);
    }

    // Doubles the filled part until it reaches the given size. A 12-byte element grown to 60 bytes
    // goes 12, 24, 48, 60. The size must be a multiple of the element, or the next repeat would
    // start in the middle of one; it must also not exceed the pattern array.
    void Grow(size_t bytes)
    {
        while (m_filled < bytes) {
            const size_t more = std::min(m_filled, bytes - m_filled);
            std::memcpy(m_pattern.data() + m_filled, m_pattern.data(), more);
            m_filled += more;
        }
    }

    alignas(
        BltCacheLineBytes) std::array<uint8_t, PatternBytes> m_pattern; // the first m_filled bytes repeat the element
    bool m_uniform;
    size_t m_element;
    size_t m_filled;
    size_t m_capacity;
};

// Visits the runs of bytes that rectangles cover in one plane of a linear surface.
template <typename Visit>
void ForEachRun(const BltSurface& surface, uint32_t planeIndex, std::span<const BltRect> rects, ZpxBlockShape element,
                size_t elementBytes, Visit visit)
{
    const BltPlane& plane = surface.planes[planeIndex];
    // A column holds all samples of a pixel side by side, so a fill covers every sample.
    const size_t columnBytes = elementBytes * surface.samples;
    for (const BltRect& given : rects) {
        if (given.Width() <= 0) continue;
        const BltRect rect = BltRectInBlocks(surface.InMemoryRows(given), element);
        const size_t rowBytes = columnBytes * rect.Width();
        // If a row fills the pitch, the rectangle is one unbroken run. With a pitch of 256 bytes,
        // 64 columns of 4 bytes and 10 rows give one run of 2560 bytes; with 63 columns there are
        // ten runs of 252, and the bytes between them stay untouched.
        const int32_t rowsPerRun = rowBytes == plane.pitch ? rect.Height() : 1;
        for (int32_t row = rect.top; row < rect.bottom; row += rowsPerRun) {
            visit(plane.At(row, rect.left, columnBytes), rowBytes * rowsPerRun);
        }
    }
}

// Visits each sample with its position and whether its pixel owns the chroma.
template <typename Visit>
void ForEachSample(const BltDevice& device, const BltSurface& surface, std::span<const BltRect> rects, Visit visit)
{
    const BltPlaneLayout layout = BltGetPlaneLayout(surface.format);
    for (const BltRect& given : rects) {
        const BltRect rect = surface.InMemoryRows(given);
        for (int32_t row = rect.top; row < rect.bottom; row++) {
            for (int32_t column = rect.left; column < rect.right; column++) {
                const BltPosition position = device.GenTiledRowCol(surface, row, column);
                for (uint32_t sample = 0; sample < surface.samples; sample++)
                    visit(position, sample, layout.OwnsChroma(row, column));
            }
        }
    }
}

// Repeating an element replaces whole pixels in plane 0, so a channel mask, a raster operation,
// further planes or a tiled layout rule it out. Packed 4:2:2 also needs even columns, because an
// element there spans a pair of pixels and an odd edge would overwrite the neighbour's half.
bool CanRepeatColor(const BltExecColorFill& fill)
{
    // No element of plane 0 can stand for the chroma of the packed 4:2:0 format.
    const _ZPXPIXELFORMAT format = fill.dst.format;
    if (ZpxIsPacked422(format) && (ZpxIsMultiPlanar(format) || !BltRectColumnsAreAligned(fill.rects, 2))) return false;
    return !fill.flags.multiPlane && fill.channelMask == BltAllChannels && fill.dst.IsLinear() && !fill.HasRop();
}

void ExecFastSwColorFill(const BltExecColorFill& fill, const BltColor& color)
{
    const _ZPXPIXELFORMAT format = fill.dst.format;
    std::array<uint8_t, BltMaxElementSize> native = {};
    BltGenerateNativeColorFillValue(color, format, native);

    // A packed element holds three pixels, or else a pair in one word.
    ZpxBlockShape element = ZpxIsPacked422(format) ? ZpxBlockOf(format) : ZpxBlockShape{};
    size_t elementBytes = ZpxBytesPerElement(format);
    // Width 1 means the block shape does not describe the pair, so the element is widened to two
    // pixels in 4 bytes. ForEachRun then counts columns in pairs: columns 4 to 10 become words 2
    // to 5, which is 12 bytes per row.
    if (ZpxIsPacked422(format) && element.width == 1) {
        element.width = 2;
        elementBytes = sizeof(uint32_t);
    }

    RunWriter writer({native.data(), elementBytes});
    ForEachRun(fill.dst, 0, fill.rects, element, elementBytes,
               [&](uint8_t* run, size_t bytes) { writer.Write(run, bytes); });
}

void FillColorPerPixel(const BltDevice& device, const BltExecColorFill& fill, const BltColor& color)
{
    const BltSurface& dst = fill.dst;
    const bool raw = ZpxIsTypeless(dst.format);
    // The destination is decoded only if its old value can reach the result, through a masked
    // channel or through the raster operation. Otherwise `old` is never used.
    const bool readsOld = fill.channelMask != BltAllChannels || (fill.HasRop() && BltRopReadsDestination(fill.rop));

    ForEachSample(device, dst, fill.rects, [&](const BltPosition& position, uint32_t sample, bool ownsChroma) {
        BltColor old;
        if (readsOld) BltConvertFrom(dst, raw, position, sample, old);

        BltColor result = fill.HasRop() ? BltColor{} : color;
        if (fill.HasRop()) ApplyRop(color, old, dst.format, fill.rop, result);
        // Masked channels are restored after the raster operation, so that it cannot change them
        // either.
        for (uint32_t c = 0; c < BltChannelCount; c++) {
            if ((fill.channelMask & Bit(c)) == 0) result.channels[c] = old.channels[c];
        }
        BltConvertTo(result, dst, dst, raw, position, sample, ownsChroma);
    });
}

// Some bits of a little-endian element of up to 8 bytes, and their new value.
struct ElementBits {
    uint64_t value = 0;
    uint64_t mask = 0;

    ElementBits operator|(const ElementBits& other) const { return {value | other.value, mask | other.mask}; }
};

void FillBits(const BltSurface& surface, uint32_t plane, std::span<const BltRect> rects, size_t elementBytes,
              ElementBits bits)
{
    static_assert(std::endian::native == std::endian::little);
    if (bits.mask == 0) return;

    // If the mask covers every bit of the element, nothing old has to survive and the runs can be
    // written without reading. For a 4-byte element with 24 depth bits and 8 stencil bits, writing
    // both gives 32 low ones and takes this path; depth alone gives 24 and takes the
    // read-modify-write loop below.
    if (static_cast<size_t>(std::countr_one(bits.mask)) >= elementBytes * CHAR_BIT) {
        const auto element = std::bit_cast<std::array<uint8_t, sizeof(bits.value)>>(bits.value);
        RunWriter writer({element.data(), elementBytes});
        ForEachRun(surface, plane, rects, {}, elementBytes,
                   [&](uint8_t* run, size_t bytes) { writer.Write(run, bytes); });
        return;
    }

    ForEachRun(surface, plane, rects, {}, elementBytes, [&](uint8_t* run, size_t bytes) {
        for (uint8_t* at = run; at != run + bytes; at += elementBytes) {
            // Elements may be shorter than 8 bytes; the copies move just elementBytes, which on a
            // little-endian machine are the low bytes of the word.
            uint64_t element = 0;
            std::memcpy(&element, at, elementBytes);
            element = (element & ~bits.mask) | bits.value;
            std::memcpy(at, &element, elementBytes);
        }
    });
}

BltResult ExecFastSwDepthFill(const BltExecDepthFill& fill, const BltSurface& surface)
{
    // An aspect that is not to be written yields an empty mask, and FillBits does nothing if the
    // combined mask is empty.
    const auto depth = [&](uint32_t shift, uint64_t mask) {
        const uint64_t native = BltGenerateNativeDepthFillValue(fill.depth, surface.format);
        return fill.flags.writeDepth ? ElementBits{(native & mask) << shift, mask << shift} : ElementBits{};
    };
    // The stencil mask limits both value and mask: stencil 0xAB with mask 0x0F at shift 24 gives
    // value 0x0B000000 and mask 0x0F000000, which keeps the upper four stencil bits. The
    // zeroedBits enter the mask but not the value, so they are written as 0.
    const auto stencil = [&](uint32_t shift, uint64_t zeroedBits = 0) {
        const uint64_t mask = fill.stencilMask;
        return fill.flags.writeStencil ? ElementBits{(fill.stencil & mask) << shift, (mask | zeroedBits) << shift}
                                       : ElementBits{};
    };
    const auto fillElements = [&](ElementBits bits) {
        FillBits(surface, 0, fill.rects, std::min<size_t>(ZpxBytesPerElement(surface.format), sizeof(bits.value)),
                 bits);
    };

    switch (surface.format) {
    case ZPX_FORMAT_D32_FLOAT_S8X24_UINT: fillElements(depth(0, UINT32_MAX) | stencil(32, Field<8, 31>(~0u))); break;
    case ZPX_FORMAT_D24_UNORM_S8_UINT: fillElements(depth(0, LowBits(24)) | stencil(24)); break;
    case ZPX_FORMAT_S8_UINT_D24_UNORM: fillElements(depth(8, LowBits(24)) | stencil(0)); break;
    case ZPX_FORMAT_S8_UINT: fillElements(stencil(0)); break;
    case ZPX_FORMAT_X24_S8_UINT: fillElements(stencil(24)); break;
    case ZPX_FORMAT_D32_SFLOAT_S8_UINT:
        // The caller has checked plane 0 only, and the stencil lies in plane 1. The test comes
        // before either plane is written, so a failure leaves depth unchanged too.
        if (fill.flags.writeStencil && !BltPlanesAreMapped(surface)) return BltErrorBadArgument;
        FillBits(surface, 0, fill.rects, sizeof(float), depth(0, UINT32_MAX));
        FillBits(surface, 1, fill.rects, sizeof(uint8_t), stencil(0));
        break;
    // The full mask covers an element of any size up to 8 bytes, so these formats go to the run
    // writer.
    default: fillElements(depth(0, UINT64_MAX)); break;
    }
    return BltSuccess;
}

void FillDepthPerPixel(const BltDevice& device, const BltExecDepthFill& fill, const BltSurface& surface)
{
    // Only the stencil-only format decodes to integers.
    const bool integer = surface.format == ZPX_FORMAT_S8_UINT;
    const auto stencilChannel = [&](uint32_t stencil) {
        return integer ? stencil : FloatBits(static_cast<float>(stencil));
    };
    const BltColor whole = {{FloatBits(fill.depth), stencilChannel(fill.stencil)},
                            integer ? BltColorKind::Uint : BltColorKind::Float};
    // Only when both aspects are replaced in full can the old element be left unread. A partial
    // stencil mask is enough to need it.
    const bool writesWhole = fill.flags.writeDepth && fill.flags.writeStencil && fill.stencilMask == BltAllStencilBits;
    const bool raw = ZpxIsTypeless(surface.format);

    ForEachSample(device, surface, fill.rects, [&](const BltPosition& position, uint32_t sample, bool) {
        BltColor color = whole;
        if (!writesWhole) {
            BltConvertFrom(surface, raw, position, sample, color);
            if (fill.flags.writeDepth) color.SetFloat(BltDepthChannel, fill.depth);
            if (fill.flags.writeStencil) {
                uint32_t& channel = color.channels[BltStencilChannel];
                // In the float case the channel holds the stencil as a number, not as bits, so it
                // is turned back into an 8-bit integer before masking. With old 0xF3, new 0x5A and
                // mask 0x0F the result is 0xF0 | 0x0A = 0xFA.
                const uint32_t old = integer ? channel : BltFloatToUFixed(FloatFromBits(channel), 8, 0, true);
                channel = stencilChannel((old & ~uint32_t{fill.stencilMask}) | (fill.stencil & fill.stencilMask));
            }
        }
        BltConvertTo(color, surface, surface, raw, position, sample, true);
    });
}

// Fills one surface. The stencil surface is chosen only if stencil is separate and depth is not
// written, so a caller that wants both from separate surfaces has to make two passes.
BltResult ExecSwDepthFillInternal(const BltDevice& device, const BltExecDepthFill& fill)
{
    const BltSurface& surface =
        fill.flags.separateStencil && !fill.flags.writeDepth ? fill.stencilSurface : fill.depthSurface;
    if (!surface.planes[0].hostAddress) return BltErrorBadArgument;
    if (surface.IsLinear() || !BltFormatSupportedInSlowPath(surface.format)) return ExecFastSwDepthFill(fill, surface);

    // The per-pixel path encodes whole elements and may touch any plane, while the fast path above
    // starts from plane 0 alone.
    if (!BltPlanesAreMapped(surface)) return BltErrorBadArgument;
    FillDepthPerPixel(device, fill, surface);
    return BltSuccess;
}

} // namespace

BltResult BltDevice::ExecSwColorFill(const BltExecColorFill& fill) const
{
    const BltSurface& dst = fill.dst;
    if (!dst.planes[0].hostAddress) return BltErrorBadArgument;

    BltColor color = fill.color;
    // Works on the local copy of the colour and comes before the choice of path, so both paths
    // receive the same adjusted colour.
    BltColorValidateMacrotype(color, dst.format, dst.flags.fullRange, dst.ycbcrEncoding);
    // A format that the slow path cannot encode goes to the repeating fill whatever CanRepeatColor
    // would answer.
    if (!BltFormatSupportedInSlowPath(dst.format) || CanRepeatColor(fill)) {
        ExecFastSwColorFill(fill, color);
        return BltSuccess;
    }

    if (!BltPlanesAreMapped(dst)) return BltErrorBadArgument;
    FillColorPerPixel(*this, fill, color);
    return BltSuccess;
}

BltResult BltDevice::ExecSwDepthFill(const BltExecDepthFill& fill) const
{
    if (!fill.flags.separateStencil || !BltIsPlanarDepth(fill.depthSurface.format))
        return ExecSwDepthFillInternal(*this, fill);
    // Checked ahead of the stencil pass, so that a missing depth address fails before any stencil
    // is written.
    if (fill.flags.writeDepth && !fill.depthSurface.planes[0].hostAddress) return BltErrorBadArgument;

    BltExecDepthFill pass = fill;
    if (fill.flags.writeStencil) {
        // Clearing writeDepth is what makes ExecSwDepthFillInternal pick the stencil surface.
        pass.flags.writeDepth = false;
        ZEL_TRY(ExecSwDepthFillInternal(*this, pass));
    }
    if (!fill.flags.writeDepth) return BltSuccess;

    // Seen as plain D32_FLOAT, the surface has just its depth plane, and no stencil plane needs to
    // be mapped. Replacing the flags also clears separateStencil and writeStencil, so this pass
    // selects the depth surface and leaves stencil alone.
    pass.depthSurface.format = ZPX_FORMAT_D32_FLOAT;
    pass.flags = {.writeDepth = true};
    return ExecSwDepthFillInternal(*this, pass);
}
