/*
 * Computes the colour that a destination pixel takes from the source rectangle. When the extents
 * match after rotation, one source pixel is read directly; otherwise Resample finds the pixel's
 * centre in the source and reads either the nearest pixel or a weighted sum of 3 by 3 taps.
 * Coordinates stay in the destination's orientation until ToSource maps them, just before a read.
 * The steps and the scaled flag are set once in the constructor and do not change afterwards.
 */
#include "blt/core/pixels/pixel_filter.h"

#include "blt/core/pixels/pixel_codec.h"

namespace {

constexpr uint32_t TapsPerAxis = 3;
constexpr uint32_t Centre = 1;

// The pixel that a coordinate falls into along one axis, and its neighbours on both sides.
struct AxisTaps {
    // For a coordinate of 2.25 these are 1, 2 and 3, with a fraction of 0.25.
    std::array<int32_t, TapsPerAxis> at;
    float fraction;

    static AxisTaps Around(float coordinate)
    {
        const auto whole = static_cast<int32_t>(BltFloatToUFixed(coordinate, 32, 0, false));
        return {{whole - 1, whole, whole + 1}, coordinate - static_cast<float>(whole)};
    }

    // `end` is exclusive. An end of 8 gives taps 6, 7 and 7, and the fraction of 1.0 weights them
    // 0, 0.5 and 0.5, so pixel 7 alone makes up the result.
    static AxisTaps AtEdge(int32_t end) { return {{end - 2, end - 1, end - 1}, 1.0f}; }

    // A pixel's centre lies at fraction 0.5, where it takes the full weight. A fraction of 0.25
    // gives 0.25, 0.75 and 0; 0.75 gives 0, 0.75 and 0.25. The sum is 1, and one outer tap has no
    // weight.
    std::array<float, TapsPerAxis> Weights() const
    {
        if (fraction < 0.5f) return {0.5f - fraction, fraction + 0.5f, 0.0f};
        return {0.0f, 1.5f - fraction, fraction - 0.5f};
    }
};

using TapWeights = std::array<std::array<float, TapsPerAxis>, TapsPerAxis>;

// The one corner that counts takes what the other taps leave of 1.
TapWeights BilinearWeights(const AxisTaps& rows, const AxisTaps& columns)
{
    const auto wy = rows.Weights();
    const auto wx = columns.Weights();
    const float up = wy[0] * wx[1];
    const float down = wy[2] * wx[1];
    const float left = wy[1] * wx[0];
    const float right = wy[1] * wx[2];
    const float centre = wy[1] * wx[1];
    // Each axis has one outer weight of 0, so at most one corner passes this test. With both
    // fractions at 0.25, up and left are 0.1875, the centre is 0.5625, and the upper left corner
    // gets the remaining 0.0625.
    const auto corner = [](float vertical, float horizontal, float rest) {
        return vertical > 0.0f && horizontal > 0.0f ? rest : 0.0f;
    };
    return {{
        {corner(up, left, 1.0f - up - centre - left), up, corner(up, right, 1.0f - up - right - centre)},
        {left, centre, right},
        {corner(down, left, 1.0f - down - left - centre), down, corner(down, right, 1.0f - down - right - centre)},
    }};
}

// The extent is made signed before 1 is taken off, so an extent of 0 gives 0 and not a huge limit.
// With an extent of 8, -1 becomes 0 and 8 becomes 7.
int32_t ClampToExtent(int32_t value, uint32_t extent)
{
    return std::max(std::min(value, static_cast<int32_t>(extent) - 1), 0);
}

} // namespace

BltPoint GenRotatedRowCol(const BltRect& rect, ZPXROTATION rotation, bool flip, BltPoint point)
{
    const int32_t dy = point.row - rect.top;
    const int32_t dx = point.column - rect.left;
    const int32_t lastRow = rect.bottom - 1;
    const int32_t lastColumn = rect.right - 1;
    // `flip` reverses the term with `dy` in each case, so it mirrors the destination's rows
    // whatever the rotation. For a source of 2 rows and 4 columns at the origin, Rotate90 takes
    // (0, 0) to (1, 0) and (3, 1) to (0, 3).
    switch (rotation) {
    case ZPXROTATION::Rotate90: return {lastRow - dx, flip ? lastColumn - dy : rect.left + dy};
    case ZPXROTATION::Rotate180: return {flip ? point.row : lastRow - dy, lastColumn - dx};
    case ZPXROTATION::Rotate270: return {rect.top + dx, flip ? rect.left + dy : lastColumn - dy};
    default: return {flip ? lastRow - dy : point.row, point.column};
    }
}

// The device and the surface are held by reference and must outlive the filter; the rectangle is
// copied.
BltSwPixelFilter::BltSwPixelFilter(const BltDevice& device, const BltCopyRequest& copy, const BltSurface& src,
                                   const BltRect& srcRect, const BltRect& dstRect, bool raw)
    : m_device(device), m_src(src), m_srcRect(srcRect), m_rotation(copy.rotation), m_flip(copy.flags.flip),
      m_bilinear(copy.flags.linearFilter), m_raw(raw)
{
    CalcRectScalingIncrements(dstRect);
}

void BltSwPixelFilter::CalcRectScalingIncrements(const BltRect& dstRect)
{
    // A quarter turn swaps the source's extents before they are compared: 8 by 4 pixels turned
    // into 4 by 8 count as unscaled.
    const bool keepsAxes = BltRotationKeepsAxes(m_rotation);
    const int32_t width = keepsAxes ? m_srcRect.Width() : m_srcRect.Height();
    const int32_t height = keepsAxes ? m_srcRect.Height() : m_srcRect.Width();
    m_scaled = width != dstRect.Width() || height != dstRect.Height();
    m_xStep = static_cast<float>(width) / static_cast<float>(dstRect.Width());
    m_yStep = static_cast<float>(height) / static_cast<float>(dstRect.Height());
}

BltColor BltSwPixelFilter::GenerateFilteredPixel(BltPoint offset, uint32_t sample) const
{
    // Without scaling the linear filter flag has no effect, and nothing is clamped, so the source
    // rectangle has to lie on the surface.
    if (m_scaled) return Resample(offset, sample);
    return Read(ToSource({m_srcRect.top + offset.row, m_srcRect.left + offset.column}), sample);
}

BltColor BltSwPixelFilter::Read(BltPoint point, uint32_t sample) const
{
    BltColor color;
    BltConvertFrom(m_src, m_raw, m_device.GenTiledRowCol(m_src, point.row, point.column), sample, color);
    return color;
}

// A tap beside the rectangle can be turned or flipped off the surface, wherever it lay before.
BltColor BltSwPixelFilter::ReadTap(BltPoint point, uint32_t sample) const
{
    const BltPoint mapped = ToSource(point);
    return Read({ClampToExtent(mapped.row, m_src.height), ClampToExtent(mapped.column, m_src.width)}, sample);
}

BltColor BltSwPixelFilter::Resample(BltPoint offset, uint32_t sample) const
{
    // Half a step leads to the middle of the destination pixel. With start 0 and step 2, index 1
    // gives 3.0, whose fraction of 0 averages source pixels 2 and 3.
    const auto centreOf = [](int32_t start, int32_t index, float step) {
        return static_cast<float>(start) + static_cast<float>(index) * step + step * 0.5f;
    };
    AxisTaps rows = AxisTaps::Around(centreOf(m_srcRect.top, offset.row, m_yStep));
    AxisTaps columns = AxisTaps::Around(centreOf(m_srcRect.left, offset.column, m_xStep));

    const BltPoint mapped = ToSource({rows.at[Centre], columns.at[Centre]});
    if (mapped.column >= m_srcRect.right) columns = AxisTaps::AtEdge(m_srcRect.right);
    if (mapped.row >= m_srcRect.bottom) rows = AxisTaps::AtEdge(m_srcRect.bottom);
    if (!m_bilinear) return ReadTap({rows.at[Centre], columns.at[Centre]}, sample);

    // After a quarter turn these axes are not the surface's, and only the mapped taps can be clamped.
    if (BltRotationKeepsAxes(m_rotation)) {
        for (int32_t& row : rows.at)
            row = ClampToExtent(row, m_src.height);
        for (int32_t& column : columns.at)
            column = ClampToExtent(column, m_src.width);
    }

    // Only the fractions count here, so a tap that was clamped onto the edge pixel keeps its share
    // and adds it to that pixel.
    const TapWeights weights = BilinearWeights(rows, columns);
    BltColor sum;
    for (uint32_t y = 0; y < TapsPerAxis; y++) {
        for (uint32_t x = 0; x < TapsPerAxis; x++) {
            const BltColor tap = ReadTap({rows.at[y], columns.at[x]}, sample);
            for (uint32_t c = 0; c < BltChannelCount; c++)
                sum.SetFloat(c, sum.Float(c) + tap.Float(c) * weights[y][x]);
            sum.kind = tap.kind;
        }
    }
    return sum;
}
