#include "blt/core/cpu/sw_surface.h"

#include "blt/core/pixels/pixel_codec.h"
#include "common/result.h"

namespace {

bool AreComparable(const BltSurface& a, const BltSurface& b)
{
    return BltPlanesAreMapped(a) && BltPlanesAreMapped(b) && a.samples == b.samples && a.width == b.width &&
           a.paddedWidth == b.paddedWidth && a.paddedHeight == b.paddedHeight && a.format == b.format;
}

// A NaN differs from nothing.
bool AreClose(const BltFloatColor& a, const BltFloatColor& b, float tolerance)
{
    return std::ranges::equal(a, b, [tolerance](float x, float y) { return !(std::fabs(x - y) > tolerance); });
}

} // namespace

template <typename Visit>
bool BltSwSurface::ForEachElement(const Visit& visit) const
{
    if (m_surface.samples == 0) return false;

    size_t index = 0;
    for (uint32_t row = 0; row < m_surface.paddedHeight; row++) {
        for (uint32_t column = 0; column < m_surface.paddedWidth; column++) {
            const BltPosition position = m_device.GenTiledRowCol(m_surface, row, column);
            const bool ownsChroma = row % 2 == 0 && column % 2 == 0;
            for (uint32_t sample = 0; sample < m_surface.samples; sample++)
                if (!visit(m_data[index++], position, sample, ownsChroma)) return false;
        }
    }
    return true;
}

bool BltSwSurface::LoadSurfaceData(bool raw)
{
    return ForEachElement([&](BltFloatColor& element, const BltPosition& position, uint32_t sample, bool) {
        BltColor color;
        const bool read = BltConvertFrom(m_surface, raw, position, sample, color);
        BltColorConvertToFloat(color, m_surface.flags.fullRange, m_surface.ycbcrEncoding);
        element = std::bit_cast<BltFloatColor>(color.channels);
        return read;
    });
}

bool BltSwSurface::SaveSurfaceData(bool raw) const
{
    return ForEachElement(
        [&](const BltFloatColor& element, const BltPosition& position, uint32_t sample, bool ownsChroma) {
            BltColor color = {std::bit_cast<decltype(color.channels)>(element)};
            if (!raw) BltColorInitFromRGBFloat(color, element, m_surface.format);
            return BltConvertTo(color, m_surface, m_surface, raw, position, sample, ownsChroma);
        });
}

BltResult BltDevice::Compare(BltExecCompare& compare) const
{
    if (!compare.first || !compare.second || !AreComparable(*compare.first, *compare.second))
        return BltErrorBadArgument;

    BltSwSurface first(*this, *compare.first);
    BltSwSurface second(*this, *compare.second);
    ZEL_TRY(first.Allocate());
    ZEL_TRY(second.Allocate());

    const bool raw = ZpxIsTypeless(compare.second->format);
    if (!first.LoadSurfaceData(raw) || !second.LoadSurfaceData(raw)) return BltErrorInvalidState;

    compare.equal =
        std::ranges::equal(first.Data(), second.Data(), [&](const BltFloatColor& a, const BltFloatColor& b) {
            return AreClose(a, b, compare.tolerance);
        });
    return BltSuccess;
}
