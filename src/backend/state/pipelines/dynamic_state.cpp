/*
 * Turns viewports, scissors and blend constants into register writes appended to a Pm4Writer. The
 * viewport and scissor writers first cut their list with TavViewportCount, which the size
 * functions of the header use too, so the room reserved and the words written agree. Each viewport
 * is split into two ViewportAxis values, and the transform, the covered pixels and the guard band
 * are all derived from those.
 */
#include "backend/state/pipelines/dynamic_state.h"

#include "common/channel_codecs.h"
#include "common/tav_fields.h"

#include <cmath>
#include <limits>

namespace {

// The rasteriser's coordinates reach this far from the origin.
constexpr float RasterRange = 32768;

// A register write cannot be empty, so a filler of the same size stands in for one.
void BeginRun(Pm4Writer& out, TavReg first, size_t registers)
{
    if (registers == 0) {
        out.Filler(Pm4Type7Size(0));
    } else {
        out.BeginReg(first, static_cast<uint32_t>(registers));
    }
}

// One dimension of a viewport. Its extent may be negative.
struct ViewportAxis {
    float origin;
    float extent;

    float Scale() const { return extent / 2; }
    float Offset() const { return origin + Scale(); }

    // The pixels that it covers, both ends included.
    std::pair<int64_t, int64_t> Window() const
    {
        const int64_t from = SaturateToSigned(origin, 32);
        // The far edge is exclusive, hence the minus 1: origin 10 and extent 100 cover 10 to 109.
        // Widening to 64 bits first keeps the subtraction from overflowing when the edge saturates
        // at the lowest 32-bit value.
        const int64_t to = int64_t{SaturateToSigned(origin + extent, 32)} - 1;
        const auto clamp = [](int64_t pixel) { return std::clamp<int64_t>(pixel, 0, TavMaxCoordinate); };
        return {clamp(std::min(from, to)), clamp(std::max(from, to))};
    }

    // How many times the viewport's size a primitive may reach before it has to be clipped.
    float GuardBand() const
    {
        const float factor = (RasterRange - std::fabs(Offset())) / std::fabs(Scale());
        // A factor below 1 would clip inside the viewport itself. The floor also keeps the
        // unsigned subtraction in GuardBandCode from wrapping.
        return factor < 1 ? 1 : factor;
    }
};

ViewportAxis AxisX(const ZelViewport& viewport) { return {viewport.x, viewport.width}; }
ViewportAxis AxisY(const ZelViewport& viewport) { return {viewport.y, viewport.height}; }

// Three exponent bits over six mantissa bits.
uint32_t GuardBandCode(float factor)
{
    constexpr float Largest = 254;
    // Subtracting the bits of 1.0 removes the exponent bias, and the shift keeps six of the 23
    // mantissa bits. A viewport from 0 to 1920 has the factor 31808 / 960 = 33.13, which gives 5 x
    // 64 + 2 = 322, or 33 when decoded. Dropping bits rounds down, so the code does not exceed the
    // real range. 254 itself gives 511, all nine bits.
    return factor > Largest ? LowBits(9) : (FloatBits(factor) - FloatBits(1.0f)) >> 17;
}

uint32_t GuardBandWord(std::span<const ZelViewport> viewports)
{
    // The smallest factor has to serve all viewports. Without viewports the start value remains
    // and yields the largest code; fmin also passes over a NaN, which 0 / 0 in GuardBand can
    // produce.
    float x = std::numeric_limits<float>::max();
    float y = x;
    for (const ZelViewport& viewport : viewports) {
        x = std::fmin(x, AxisX(viewport).GuardBand());
        y = std::fmin(y, AxisY(viewport).GuardBand());
    }
    return TavGuardBand{GuardBandCode(x), GuardBandCode(y)}.Pack();
}

void WriteScissorCorners(Pm4Writer& out, const ZelEdgeRect& scissor)
{
    // Right and bottom are exclusive, so they may be one past the last coordinate. Clamping comes
    // before the empty test: a scissor from -50 to -10 becomes 0 to 0 and counts as empty.
    const auto edge = [](int32_t value) { return std::clamp<int32_t>(value, 0, TavMaxCoordinate + 1); };
    const ZelEdgeRect rect = {edge(scissor.left), edge(scissor.top), edge(scissor.right), edge(scissor.bottom)};
    if (rect.right <= rect.left || rect.bottom <= rect.top) {
        out.Words(TavCorner(1, 1), TavCorner(0, 0)); // the corners are inclusive, so only crossed ones are empty
    } else {
        out.Words(TavCorner(rect.left, rect.top), TavCorner(rect.right - 1, rect.bottom - 1));
    }
}

} // namespace

void TavWriteViewport(Pm4Writer& out, std::span<const ZelViewport> viewports)
{
    viewports = viewports.first(TavViewportCount(viewports.size()));

    BeginRun(out, TavReg::ViewportTransform, 6 * viewports.size());
    for (const ZelViewport& viewport : viewports) {
        const ViewportAxis x = AxisX(viewport);
        const ViewportAxis y = AxisY(viewport);
        // Depth runs from 0 to 1 before the transform, unlike x and y, so its offset is minDepth
        // and its scale the whole difference: 0.25 to 0.75 gives 0.25 and 0.5.
        out.Words(x.Offset(), x.Scale(), y.Offset(), y.Scale(), viewport.minDepth,
                  viewport.maxDepth - viewport.minDepth);
    }

    BeginRun(out, TavReg::ViewportScissor, 2 * viewports.size());
    for (const ZelViewport& viewport : viewports) {
        const auto [left, right] = AxisX(viewport).Window();
        const auto [top, bottom] = AxisY(viewport).Window();
        out.Words(TavCorner(left, top), TavCorner(right, bottom));
    }

    BeginRun(out, TavReg::ViewportDepthClamp, 2 * viewports.size());
    for (const ZelViewport& viewport : viewports)
        out.Words(ClampToUnit(viewport.minDepth), ClampToUnit(viewport.maxDepth));

    out.Reg(TavReg::GuardBand, GuardBandWord(viewports));

    // This register pair takes the first viewport only. An empty list uses a default one, because
    // TavSizeOfViewport counts the pair in every case.
    const ZelViewport first = viewports.empty() ? ZelViewport{} : viewports.front();
    out.Reg(TavReg::RbDepthClamp, ClampToUnit(first.minDepth), ClampToUnit(first.maxDepth));
}

void TavWriteScissor(Pm4Writer& out, std::span<const ZelEdgeRect> scissors)
{
    scissors = scissors.first(TavViewportCount(scissors.size()));
    BeginRun(out, TavReg::Scissor, 2 * scissors.size());
    for (const ZelEdgeRect& scissor : scissors)
        WriteScissorCorners(out, scissor);
}

void TavWriteBlendConstants(Pm4Writer& out, std::span<const float, 4> constants)
{
    // Two words for each of the four constants, the packed form and then the plain float, which
    // makes the 8 registers that TavSizeOfBlendConstants counts.
    out.BeginReg(TavReg::BlendConstants, 2 * constants.size());
    for (const float value : constants)
        out.Words(TavPackBlendConstant(value, PackSmallFloat(value, Float16Format, SmallFloatOverflow::AllOnes)),
                  value);
}
