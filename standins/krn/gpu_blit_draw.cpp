#include "krn/gpu_blit_draw.h"

#include "krn/gpu_fault.h"
#include "krn/gpu_targets.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

constexpr uint32_t FillProgram = 0;
constexpr uint32_t ProgramCount = 27;
constexpr uint32_t VertexWindowStart = 8; // where every program's vertex shader takes its vertices
constexpr uint32_t FillColorConstant = 8; // where the fill program takes its colour

// Shader output format word.
constexpr uint32_t SignedOutputBit = 8;
constexpr uint32_t UnsignedOutputBit = 9;
constexpr uint32_t SrgbOutputBit = 10;

constexpr uint32_t DepthAlways = 7;
constexpr uint32_t StencilReplace = 2;
constexpr uint32_t DepthWithStencil = 2;
constexpr uint32_t DepthFloat = 4;

const char* ProgramName(uint32_t program)
{
    constexpr const char* Names[ProgramCount] = {"fill",
                                                 "copy",
                                                 "copy into R8 sRGB",
                                                 "signed copy",
                                                 "unsigned copy",
                                                 "second-texture copy",
                                                 "depth resolve",
                                                 "signed resolve",
                                                 "unsigned resolve",
                                                 "copy variant 9",
                                                 "copy variant 10",
                                                 "RGB to YCbCr",
                                                 "full-range YCbCr to RGB",
                                                 "video-range YCbCr to RGB",
                                                 "ClearType A",
                                                 "ClearType B",
                                                 "multisampled copy",
                                                 "lens correction",
                                                 "special copy",
                                                 "alternative special copy",
                                                 "multisampled copy into R8 sRGB",
                                                 "unaligned source",
                                                 "unaligned depth source",
                                                 "unaligned destination",
                                                 "unsigned unaligned destination",
                                                 "signed unaligned destination",
                                                 "unaligned depth destination"};
    return program < ProgramCount ? Names[program] : "unknown";
}

bool HasBit(uint32_t word, uint32_t bit) { return (word >> bit & 1) != 0; }

float AsFloat(uint32_t word) { return std::bit_cast<float>(word); }

// Round to nearest, ties to even, as the render backend stores half floats.
uint16_t ToHalf(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint32_t sign = bits >> 16 & 0x8000;
    const uint32_t magnitude = bits & 0x7fffffff;
    if (magnitude > 0x7f800000) return static_cast<uint16_t>(sign | 0x7e00);
    if (magnitude >= 0x477ff000) return static_cast<uint16_t>(sign | 0x7c00); // rounds beyond the largest half
    if (magnitude < 0x38800000) {                                             // a denormal half, or zero
        const float scaled = std::bit_cast<float>(magnitude) * 16777216.0f;   // in units of 2^-24
        return static_cast<uint16_t>(sign | static_cast<uint32_t>(std::nearbyint(scaled)));
    }
    const uint32_t rounded = magnitude + 0xfff + (magnitude >> 13 & 1);
    return static_cast<uint16_t>(sign | ((rounded - 0x38000000) >> 13));
}

uint32_t ToUnorm(float value, uint32_t bits)
{
    const float max = static_cast<float>((1u << bits) - 1);
    if (!(value > 0)) return 0;
    return value >= 1 ? static_cast<uint32_t>(max) : static_cast<uint32_t>(std::floor(value * max + 0.5f));
}

uint32_t ToSnorm(float value, uint32_t bits)
{
    const float max = static_cast<float>((1u << (bits - 1)) - 1);
    const float clamped = std::isnan(value) ? 0 : std::clamp(value, -1.0f, 1.0f);
    return static_cast<uint32_t>(static_cast<int32_t>(std::round(clamped * max))) & ((1u << bits) - 1);
}

// How a colour format stores its channels: all of one kind and one width.
enum class Kind { Unorm, Snorm, Uint, Sint, Float };
struct ChannelLayout {
    uint32_t format, channels, bits;
    Kind kind;
};
constexpr ChannelLayout Layouts[] = {
    {2, 1, 8, Kind::Unorm},    {3, 1, 8, Kind::Unorm},   {4, 1, 8, Kind::Snorm},   {5, 1, 8, Kind::Uint},
    {6, 1, 8, Kind::Sint},     {15, 2, 8, Kind::Unorm},  {16, 2, 8, Kind::Snorm},  {17, 2, 8, Kind::Uint},
    {18, 2, 8, Kind::Sint},    {21, 1, 16, Kind::Unorm}, {22, 1, 16, Kind::Snorm}, {23, 1, 16, Kind::Float},
    {24, 1, 16, Kind::Uint},   {25, 1, 16, Kind::Sint},  {48, 4, 8, Kind::Unorm},  {49, 4, 8, Kind::Unorm},
    {50, 4, 8, Kind::Snorm},   {51, 4, 8, Kind::Uint},   {52, 4, 8, Kind::Sint},   {67, 2, 16, Kind::Unorm},
    {68, 2, 16, Kind::Snorm},  {69, 2, 16, Kind::Float}, {70, 2, 16, Kind::Uint},  {71, 2, 16, Kind::Sint},
    {74, 1, 32, Kind::Float},  {75, 1, 32, Kind::Uint},  {76, 1, 32, Kind::Sint},  {96, 4, 16, Kind::Unorm},
    {97, 4, 16, Kind::Snorm},  {98, 4, 16, Kind::Float}, {99, 4, 16, Kind::Uint},  {100, 4, 16, Kind::Sint},
    {103, 2, 32, Kind::Float}, {104, 2, 32, Kind::Uint}, {105, 2, 32, Kind::Sint}, {130, 4, 32, Kind::Float},
    {131, 4, 32, Kind::Uint},  {132, 4, 32, Kind::Sint},
};
constexpr uint32_t AlphaOnlyFormat = 2;

const ChannelLayout* FindLayout(uint32_t format)
{
    for (const ChannelLayout& layout : Layouts)
        if (layout.format == format) return &layout;
    return nullptr;
}

uint32_t Encode(uint32_t word, const ChannelLayout& layout)
{
    const uint32_t mask = layout.bits == 32 ? ~0u : (1u << layout.bits) - 1;
    switch (layout.kind) {
    case Kind::Unorm: return ToUnorm(AsFloat(word), layout.bits);
    case Kind::Snorm: return ToSnorm(AsFloat(word), layout.bits);
    case Kind::Float: return layout.bits == 16 ? ToHalf(AsFloat(word)) : word;
    case Kind::Uint: return std::min(word, mask);
    case Kind::Sint: {
        const auto limit = static_cast<int64_t>(mask >> 1);
        return static_cast<uint32_t>(std::clamp<int64_t>(static_cast<int32_t>(word), -limit - 1, limit)) & mask;
    }
    }
    return 0;
}

class Draw {
public:
    Draw(GpuMemory& memory, std::vector<std::byte>& gmem, GpuRegisterFile& registers, const GpuBlitDrawState& state)
        : m_registers(registers), m_state(state), m_bin(GpuBin::From(registers)), m_pixels(memory, gmem, m_bin),
          m_samples(1u << GetField<0, 2>(registers.Read(TavReg::RbSamples)))
    {
    }

    GpuOperation Run(uint32_t vertexCount, uint32_t bin)
    {
        if (!m_state.program) return Skip("3D blit draw of a program that is not named");
        if (*m_state.program != FillProgram)
            return Skip(GpuFormat("3D blit draw of program %u (%s)", *m_state.program, ProgramName(*m_state.program)));

        std::string lines;
        for (uint32_t vertex = 0; vertex + 1 < vertexCount; vertex += 2) {
            const GpuRect rect = Clip(Rectangle(vertex));
            if (rect.IsEmpty()) continue;
            if (const char* obstacle = FillColor(rect)) return Skip(obstacle);
            if (const char* obstacle = FillDepthStencil(rect)) return Skip(obstacle);
            lines += GpuFormat("%s3D fill %s%s%s", lines.empty() ? "" : "\n# ",
                               bin != 0 ? GpuFormat("bin %u ", bin).c_str() : "", rect.Name().c_str(),
                               std::exchange(m_written, {}).c_str());
        }
        if (lines.empty()) lines = "3D fill outside the scissors";
        return {.line = lines};
    }

private:
    static GpuOperation Skip(std::string reason) { return {.skipped = std::move(reason)}; }

    std::array<uint32_t, 4> Constant(const GpuConstants& constants, uint32_t index) const
    {
        const auto found = constants.find(index);
        return found != constants.end() ? found->second : std::array<uint32_t, 4>{};
    }

    // Two vertices for each rectangle, one vec4 each: x, y, depth, 1.
    GpuRect Rectangle(uint32_t vertex)
    {
        const auto a = Constant(m_state.vertexConstants, VertexWindowStart + vertex);
        const auto b = Constant(m_state.vertexConstants, VertexWindowStart + vertex + 1);
        m_depth = AsFloat(a[2]);
        const auto edge = [](uint32_t word) {
            return static_cast<uint32_t>(std::max(0.0f, std::round(AsFloat(word))));
        };
        const uint32_t x0 = edge(a[0]), x1 = edge(b[0]), y0 = edge(a[1]), y1 = edge(b[1]);
        return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    }

    // The scissors hold inclusive corners; the bin scissor is the pass's.
    GpuRect Clip(GpuRect rect) const
    {
        for (const TavReg scissor : {TavReg::Scissor, TavReg::ViewportScissor, TavReg::BinScissor}) {
            if (!m_registers.Written().contains(ToUnderlying(scissor))) continue;
            rect = rect.Intersect(GpuRect::FromCorners(m_registers.Read(scissor), m_registers.Read(scissor + 1)));
        }
        return rect;
    }

    template <typename Pixel>
    void Paint(const GpuTarget& target, const GpuRect& rect, Pixel paint)
    {
        m_pixels.Check(target, rect);
        std::vector<std::byte> row(size_t{rect.Width()} * target.PixelBytes());
        for (uint32_t y = rect.y0; y < rect.y1; y++) {
            m_pixels.ReadRow(target, rect, y, row);
            for (size_t at = 0; at < row.size(); at += target.bytes)
                paint(std::span(row).subspan(at, target.bytes));
            m_pixels.WriteRow(target, rect, y, row);
        }
    }

    // The colour of the fill program's constant, converted to the target's format, through the channel mask.
    const char* FillColor(const GpuRect& rect)
    {
        const uint32_t control = m_registers.Read(TavReg::TargetControl);
        const uint32_t mask = GetField<7, 10>(control);
        const GpuTarget target = GpuColorTarget(m_registers, 0, m_samples);
        if (mask == 0 || (target.format == 0 && target.address == 0)) return nullptr; // no colour target
        if (GetField<0, 2>(control) != 0) return "3D fill with blending or a raster operation";
        if (const char* obstacle = target.Obstacle()) return obstacle;
        const ChannelLayout* layout = FindLayout(target.format);
        if (layout == nullptr) return "3D fill of a packed format";
        const uint32_t output = m_registers.Read(TavReg::FsOutputFormat);
        if (GetField<SrgbOutputBit>(output) != 0 || GetField<15>(m_registers.Read(TavReg::ColorBuffer)) != 0)
            return "3D fill of an sRGB target";
        const bool isInteger = GetField<SignedOutputBit>(output) != 0 || GetField<UnsignedOutputBit>(output) != 0;
        if (isInteger != (layout->kind == Kind::Uint || layout->kind == Kind::Sint))
            return "3D fill whose output does not match the target";
        if (target.swap != 0 && !(layout->channels == 4 && layout->bits == 8 && target.swap == 1))
            return "3D fill with swapped components";

        const auto color = Constant(m_state.pixelConstants, FillColorConstant);
        std::array<std::byte, 16> bits{};
        std::array<bool, 16> written{};
        const uint32_t channelBytes = layout->bits / 8;
        for (uint32_t slot = 0; slot < layout->channels; slot++) {
            // An alpha-only format keeps the fourth channel; order 1 exchanges the first and third.
            uint32_t channel = target.format == AlphaOnlyFormat ? 3 : slot;
            if (target.swap == 1 && channel % 2 == 0) channel = 2 - channel;
            const uint32_t value = Encode(color[channel], *layout);
            std::memcpy(&bits[slot * channelBytes], &value, channelBytes);
            for (uint32_t byte = 0; byte < channelBytes; byte++)
                written[slot * channelBytes + byte] = HasBit(mask, channel);
        }
        Paint(target, rect, [&](std::span<std::byte> sample) {
            for (size_t byte = 0; byte < sample.size(); byte++)
                if (written[byte]) sample[byte] = bits[byte];
        });
        m_written += " colour 0 " + target.Name();
        return nullptr;
    }

    // Depth from the vertices, stencil from the reference, where the depth state writes them unconditionally.
    const char* FillDepthStencil(const GpuRect& rect)
    {
        const uint32_t depthControl = m_registers.Read(TavReg::DepthControl);
        const uint32_t stencilControl = m_registers.Read(TavReg::StencilControl);
        const bool writesDepth = GetField<1>(depthControl) != 0;
        const bool writesStencil = GetField<0>(stencilControl) != 0;
        if (!writesDepth && !writesStencil) return nullptr;
        if ((writesDepth && GetField<0>(depthControl) != 0 && GetField<2, 4>(depthControl) != DepthAlways) ||
            (writesStencil &&
             (GetField<8, 10>(stencilControl) != DepthAlways || GetField<11, 13>(stencilControl) != StencilReplace)))
            return "3D fill with a depth or stencil test";

        const uint32_t refAndMasks = m_registers.Read(TavReg::StencilRefAndMasks);
        const auto stencil = static_cast<std::byte>(GetField<0, 7>(refAndMasks));
        const auto stencilMask = static_cast<std::byte>(GetField<16, 23>(refAndMasks));
        const GpuTarget depth = GpuDepthTarget(m_registers, m_samples, m_bin);
        const GpuTarget separateStencil = GpuStencilTarget(m_registers, m_samples, m_bin);

        if (depth.bytes != 0 && (writesDepth || depth.format == DepthWithStencil)) {
            if (const char* obstacle = depth.Obstacle()) return obstacle;
            const float z = std::clamp(std::isnan(m_depth) ? 0.0f : m_depth, 0.0f, 1.0f);
            const uint32_t value = depth.format == DepthFloat         ? std::bit_cast<uint32_t>(z)
                                   : depth.format == DepthWithStencil ? ToUnorm(z, 24)
                                                                      : ToUnorm(z, 16);
            const bool stencilInDepth = writesStencil && depth.format == DepthWithStencil && separateStencil.bytes == 0;
            Paint(depth, rect, [&](std::span<std::byte> sample) {
                if (writesDepth)
                    std::memcpy(sample.data(), &value, depth.format == DepthWithStencil ? 3 : sample.size());
                if (stencilInDepth) sample[3] = (sample[3] & ~stencilMask) | (stencil & stencilMask);
            });
            m_written += (writesDepth ? " depth " : " stencil ") + depth.Name();
        }
        if (writesStencil && separateStencil.bytes != 0) {
            if (const char* obstacle = separateStencil.Obstacle()) return obstacle;
            Paint(separateStencil, rect, [&](std::span<std::byte> sample) {
                sample[0] = (sample[0] & ~stencilMask) | (stencil & stencilMask);
            });
        }
        return nullptr;
    }

    GpuRegisterFile& m_registers;
    const GpuBlitDrawState& m_state;
    GpuBin m_bin;
    GpuPixels m_pixels;
    uint32_t m_samples;
    float m_depth = 0;
    std::string m_written; // the targets of one rectangle, for the trace
};

} // namespace

GpuOperation GpuRunBlitDraw(GpuMemory& memory, std::vector<std::byte>& gmem, GpuRegisterFile& registers,
                            const GpuBlitDrawState& state, uint32_t vertexCount, uint32_t bin)
{
    return Draw(memory, gmem, registers, state).Run(vertexCount, bin);
}
