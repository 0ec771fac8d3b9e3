#include "krn/gpu_blit_draw.h"

#include "common/pm4.h"

#include "krn/gpu_fault.h"
#include "krn/gpu_surface.h"
#include "krn/gpu_targets.h"
#include "krn/gpu_texture_unit.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

namespace {

constexpr const char* BlitDraw = "3D blit draw";
constexpr uint32_t FillProgram = 0;
constexpr uint32_t CopyProgram = 1;
constexpr uint32_t SrgbCopyProgram = 2;
constexpr uint32_t SignedCopyProgram = 3;
constexpr uint32_t DepthResolveProgram = 6;
constexpr uint32_t UnsignedCopyProgram = 4;
constexpr uint32_t SignedResolveProgram = 7;
constexpr uint32_t UnsignedResolveProgram = 8;
constexpr uint32_t MultisampledCopyProgram = 16;
constexpr uint32_t MultisampledSrgbCopyProgram = 20;
constexpr uint32_t UnalignedSourceProgram = 21;
constexpr uint32_t UnalignedDepthSourceProgram = 22;
constexpr uint32_t UnalignedDestinationProgram = 23;
constexpr uint32_t UnalignedDepthDestinationProgram = 26;
constexpr uint32_t ProgramCount = 27;
constexpr uint32_t VertexWindowStart = 8; // where every program's vertex shader takes its vertices
constexpr uint32_t FillColorConstant = 8; // where the fill program takes its colour
constexpr uint32_t SrgbConstant = 8;      // where the R8 sRGB programs take their two vec4 of encoding constants
// The unaligned-buffer programs reach their buffer as this storage image, and take its row length, element size,
// aspect and sample count from this constant, as integers.
constexpr uint32_t BufferImageUnit = 1;
constexpr uint32_t BufferConstant = 0;

// Shader output format word.
constexpr uint32_t SignedOutputBit = 8;
constexpr uint32_t UnsignedOutputBit = 9;
constexpr uint32_t SrgbOutputBit = 10;

// Compare functions and stencil operations, as the depth and stencil state numbers them.
constexpr uint32_t DepthNever = 0;
constexpr uint32_t DepthAlways = 7;
constexpr uint32_t StencilKeep = 0;
constexpr uint32_t StencilZero = 1;
constexpr uint32_t StencilReplace = 2;
constexpr uint32_t DepthWithStencil = 2;
constexpr uint32_t DepthFloat = 4;

// Texture descriptor word 0, bits 0-1.
constexpr uint32_t TileModeGmem = 2;
constexpr uint32_t TileModeMacrotiled = 3;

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

uint32_t ToUnorm(float value, uint32_t bits)
{
    return static_cast<uint32_t>(GpuEncodeChannel(GpuNumber::Unorm, value, bits));
}

// How a colour format stores its channels: all of one number and one width of whole bytes, as the format table
// gives it.
struct ChannelLayout {
    uint32_t format, channels, bits;
    GpuNumber number;
};
constexpr uint32_t AlphaOnlyFormat = 2;

const ChannelLayout* FindLayout(uint32_t format)
{
    static const std::array<std::optional<ChannelLayout>, 256> Layouts = [] {
        std::array<std::optional<ChannelLayout>, 256> layouts;
        for (uint32_t code = 0; code < layouts.size(); code++) {
            const GpuPixelFormat* known = GpuFindFormat(code);
            if (known == nullptr || GpuByteChannelBits(*known) == 0) continue;
            layouts[code] = ChannelLayout{code, known->channelCount, GpuByteChannelBits(*known), known->number};
        }
        return layouts;
    }();
    return format < Layouts.size() && Layouts[format] ? &*Layouts[format] : nullptr;
}

// The format layer's conversions, on the bits of a float or an integer as the shader holds them; a 32-bit float
// channel takes the shader's bits as they are.
uint32_t Encode(uint32_t word, const ChannelLayout& layout)
{
    if (layout.number == GpuNumber::Float && layout.bits == 32) return word;
    const double value = layout.number == GpuNumber::Uint   ? static_cast<double>(word)
                         : layout.number == GpuNumber::Sint ? static_cast<double>(static_cast<int32_t>(word))
                                                            : static_cast<double>(AsFloat(word));
    return static_cast<uint32_t>(GpuEncodeChannel(layout.number, value, layout.bits));
}

// A channel's value as the shader sees it: the bits of a float, or an integer.
uint32_t Decode(uint32_t bits, const ChannelLayout& layout)
{
    if (layout.number == GpuNumber::Float && layout.bits == 32) return bits;
    const double value = GpuDecodeChannel(layout.number, bits, layout.bits);
    if (layout.number == GpuNumber::Uint) return bits;
    if (layout.number == GpuNumber::Sint) return static_cast<uint32_t>(static_cast<int32_t>(value));
    return std::bit_cast<uint32_t>(static_cast<float>(value));
}

// The channels of one element, in R, G, B, A order; what the format lacks reads as 0, and alpha as 1.
std::array<uint32_t, 4> DecodeElement(std::span<const std::byte> element, const ChannelLayout& layout, uint32_t format,
                                      uint32_t swap)
{
    const bool isInteger = layout.number == GpuNumber::Uint || layout.number == GpuNumber::Sint;
    std::array<uint32_t, 4> color = {0, 0, 0, isInteger ? 1u : std::bit_cast<uint32_t>(1.0f)};
    const uint32_t channelBytes = layout.bits / 8;
    for (uint32_t slot = 0; slot < layout.channels; slot++) {
        uint32_t channel = format == AlphaOnlyFormat ? 3 : slot;
        if (swap == 1 && channel % 2 == 0) channel = 2 - channel;
        uint32_t bits = 0;
        std::memcpy(&bits, &element[slot * channelBytes], channelBytes);
        color[channel] = Decode(bits, layout);
    }
    return color;
}

// How a shader reads and writes the elements of one surface. The formats of one kind and width, in the order of swap
// 0 (or 1 for four bytes), go channel by channel through the layouts above; every other format that the surface model
// knows (packed, sRGB, other swaps) goes through the surface model's elements. Both convert by its one rule.
class Elements {
public:
    // A texture's elements take the texture pipe's layout of the code.
    Elements(GpuMemory& memory, uint32_t format, uint32_t swap, bool srgb, bool isTexture = false)
        : m_format(format), m_swap(swap)
    {
        const ChannelLayout* layout = FindLayout(format);
        if (layout != nullptr && !srgb && (swap == 0 || (layout->channels == 4 && layout->bits == 8 && swap == 1))) {
            m_layout = layout;
            m_bytes = layout->channels * layout->bits / 8;
            return;
        }
        const GpuPixelFormat* known = isTexture ? GpuFindTextureFormat(format) : GpuFindFormat(format);
        if (known == nullptr) return;
        m_bytes = known->bytes;
        if (known->number == GpuNumber::Depth24Stencil8) return;
        m_surface.emplace(memory, GpuSurfaceDesc{.format = known, .swap = swap, .srgb = srgb});
    }

    // Null when the shader can read (or write) the elements.
    const char* Obstacle(bool writes) const
    {
        if (m_layout != nullptr) return nullptr;
        if (m_bytes == 0) return "an unknown format";
        if (!m_surface) return "depth with stencil";
        if (writes && m_surface->Desc().format->number == GpuNumber::SharedExponent) return "a shared exponent";
        return nullptr;
    }
    uint32_t Bytes() const { return m_bytes; }
    bool IsInteger() const
    {
        if (m_layout != nullptr) return m_layout->number == GpuNumber::Uint || m_layout->number == GpuNumber::Sint;
        return m_surface && m_surface->Desc().format->IsInteger();
    }

    // The components as the shader sees them, in R, G, B, A order: the bits of floats, or integers.
    std::array<uint32_t, 4> Read(std::span<const std::byte> element) const
    {
        if (m_layout != nullptr) return DecodeElement(element, *m_layout, m_format, m_swap);
        const GpuTexel texel = m_surface->Decode(element);
        const bool isSigned = m_surface->Desc().format->number == GpuNumber::Sint;
        std::array<uint32_t, 4> color{};
        for (uint32_t c = 0; c < 4; c++)
            color[c] = !texel.isInteger ? std::bit_cast<uint32_t>(static_cast<float>(texel.value[c]))
                       : isSigned       ? static_cast<uint32_t>(static_cast<int32_t>(texel.value[c]))
                                        : static_cast<uint32_t>(texel.value[c]);
        return color;
    }

    // The components of `color` whose bits `mask` sets, into the element.
    void Write(const std::array<uint32_t, 4>& color, uint32_t mask, std::span<std::byte> element) const
    {
        if (m_layout != nullptr) {
            const uint32_t channelBytes = m_layout->bits / 8;
            for (uint32_t slot = 0; slot < m_layout->channels; slot++) {
                uint32_t channel = m_format == AlphaOnlyFormat ? 3 : slot;
                if (m_swap == 1 && channel % 2 == 0) channel = 2 - channel;
                if (!HasBit(mask, channel)) continue;
                const uint32_t value = Encode(color[channel], *m_layout);
                std::memcpy(&element[slot * channelBytes], &value, channelBytes);
            }
            return;
        }
        const GpuPixelFormat& format = *m_surface->Desc().format;
        GpuTexel texel{.isInteger = format.IsInteger()};
        for (uint32_t c = 0; c < 4; c++)
            texel.value[c] = !texel.isInteger                   ? static_cast<double>(AsFloat(color[c]))
                             : format.number == GpuNumber::Sint ? static_cast<double>(static_cast<int32_t>(color[c]))
                                                                : static_cast<double>(color[c]);
        const std::array<std::byte, 16> encoded = m_surface->Encode(texel);
        if (format.bytes > 8) { // 32-bit channels, one word each
            for (uint32_t i = 0; i < format.channelCount; i++)
                if (HasBit(mask, format.channels[i].component)) std::memcpy(&element[4 * i], &encoded[4 * i], 4);
            return;
        }
        // The bits of the components that the mask keeps; an unused field goes with alpha, where it stands.
        uint64_t keep = 0, bits = 0, fresh = 0;
        uint32_t shift = 0;
        for (const GpuChannel& channel : GpuSwappedChannels(format, m_swap)) {
            if (channel.bits == 0) break;
            const uint64_t field = ((uint64_t{1} << channel.bits) - 1) << shift;
            if (HasBit(mask, std::min<uint32_t>(channel.component, 3))) keep |= field;
            shift += channel.bits;
        }
        std::memcpy(&bits, element.data(), format.bytes);
        std::memcpy(&fresh, encoded.data(), format.bytes);
        bits = (bits & ~keep) | (fresh & keep);
        std::memcpy(element.data(), &bits, format.bytes);
    }

private:
    uint32_t m_format, m_swap;
    uint32_t m_bytes = 0;
    const ChannelLayout* m_layout = nullptr;
    std::optional<GpuSurface> m_surface;
};

// The curve by which the R8 sRGB programs encode, from their two constants {top, threshold, bottom, linear slope}
// and {scale, exponent, offset, unused}: the value clamped to [bottom, top], then times the slope up to the threshold
// and scale x value^exponent - offset above it, in single precision as the shader computes.
class SrgbEncoding {
public:
    SrgbEncoding(const std::array<uint32_t, 4>& first, const std::array<uint32_t, 4>& second)
        : m_top(AsFloat(first[0])), m_threshold(AsFloat(first[1])), m_bottom(AsFloat(first[2])),
          m_slope(AsFloat(first[3])), m_scale(AsFloat(second[0])), m_exponent(AsFloat(second[1])),
          m_offset(AsFloat(second[2]))
    {
    }

    float operator()(float linear) const
    {
        const float value = std::isnan(linear) ? m_bottom : std::min(std::max(linear, m_bottom), m_top);
        return value <= m_threshold ? value * m_slope : m_scale * std::pow(value, m_exponent) - m_offset;
    }

private:
    float m_top, m_threshold, m_bottom, m_slope, m_scale, m_exponent, m_offset;
};

class Draw {
public:
    Draw(GpuMemory& memory, std::vector<std::byte>& gmem, GpuRegisterFile& registers, const GpuBlitDrawState& state)
        : m_memory(memory), m_gmem(gmem), m_registers(registers), m_state(state), m_bin(GpuBin::From(registers)),
          m_pixels(memory, gmem, m_bin), m_samples(1u << GetField<0, 2>(registers.Read(TavReg::RbSamples)))
    {
    }

    GpuOperation Run(uint32_t vertexCount, uint32_t bin)
    {
        if (!m_state.program) return Skip("its program is not named");
        const uint32_t program = *m_state.program;
        // A resolve of integers or of depth keeps one sample, as a copy of integers into fewer samples does.
        const bool resolvesOne =
            program == DepthResolveProgram || program == SignedResolveProgram || program == UnsignedResolveProgram;
        // The R8 sRGB programs encode what they copy themselves, into a target that holds R8 unorm.
        const bool encodesSrgb = program == SrgbCopyProgram || program == MultisampledSrgbCopyProgram;
        const bool copies = program == CopyProgram || program == SignedCopyProgram || program == UnsignedCopyProgram ||
                            program == MultisampledCopyProgram || resolvesOne || encodesSrgb;
        if (program == UnalignedSourceProgram || program == UnalignedDepthSourceProgram)
            return FromBuffer(vertexCount, bin, program);
        if (program >= UnalignedDestinationProgram && program <= UnalignedDepthDestinationProgram)
            return IntoBuffer(vertexCount, bin, program);
        if (program != FillProgram && !copies)
            return Skip(GpuFormat("program %u (%s) is not run", program, ProgramName(program)));
        if (copies) return Copy(vertexCount, bin, ProgramName(program), resolvesOne, encodesSrgb);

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
        return {.what = BlitDraw, .line = lines};
    }

private:
    static GpuOperation Skip(std::string reason) { return {.what = BlitDraw, .skipped = std::move(reason)}; }

    // The sRGB bit of colour target 0's info word.
    bool TargetIsSrgb() const { return GetField<15>(m_registers.Read(TavReg::ColorBuffer)) != 0; }

    // Texture unit 0 as the copy programs sample it: words 0-5 of its descriptor and word 1 of its sampler.
    struct Texture {
        GpuTarget surface;
        uint32_t width = 0, height = 0;
        std::array<uint32_t, 4> swizzle{};
        bool isSrgb = false;
        bool isNormalized = true;
        bool filters = false;
    };

    const char* ReadTexture(Texture& texture) const
    {
        const auto descriptor = m_state.textures.find(0);
        const auto sampler = m_state.samplers.find(0);
        if (descriptor == m_state.textures.end() || descriptor->second.size() < 6) return "copy without a texture";
        const std::vector<uint32_t>& words = descriptor->second;
        const uint32_t tileMode = GetField<0, 1>(words[0]);
        const uint32_t format = GetField<22, 29>(words[0]);
        const GpuPixelFormat* known = GpuFindTextureFormat(format);
        texture.surface = {
            .place = tileMode == TileModeGmem ? GpuPlace::Gmem : GpuPlace::Memory,
            .address = Make64(words[4] & ~63u, GetField<0, 16>(words[5])),
            .pitch = GetField<7, 27>(words[2]),
            .bytes = known != nullptr ? known->bytes : 0u,
            .samples = 1u << GetField<20, 21>(words[0]),
            .format = format,
            .surfaceFormat = format,
            .swap = GetField<30, 31>(words[0]),
            .isMacrotiled = tileMode == TileModeMacrotiled,
            .isCompressed = GetField<28>(words[3]) != 0,
            .highestBankBit = GpuHighestBankBit(m_registers),
        };
        if (texture.surface.place == GpuPlace::Gmem) {
            if (texture.surface.address < GpuMemory::GmemBase) return "texture in GMEM below its window";
            texture.surface.address -= GpuMemory::GmemBase;
        }
        texture.width = GetField<0, 14>(words[1]);
        texture.height = GetField<15, 29>(words[1]);
        for (uint32_t c = 0; c < 4; c++)
            texture.swizzle[c] = words[0] >> (4 + 3 * c) & 7;
        if (sampler != m_state.samplers.end() && sampler->second.size() >= 2) {
            texture.isNormalized = !HasBit(sampler->second[1], 5);
            texture.filters = GetField<1, 4>(sampler->second[0]) != 0; // the mag and the min filter
        }
        // Its base address is then that of the flags, which the data follow.
        if (texture.surface.isCompressed) {
            if (texture.surface.place == GpuPlace::Gmem) return "copy from a flag-compressed texture in GMEM";
            GpuSurfaceDesc desc = {.address = texture.surface.address,
                                   .pitch = texture.surface.pitch,
                                   .height = texture.height,
                                   .format = known,
                                   .tiling = texture.surface.isMacrotiled ? GpuTiling::Macrotiled : GpuTiling::Linear,
                                   .samples = texture.surface.samples};
            if (desc.format == nullptr) return "copy from a flag-compressed texture of an unknown format";
            GpuPlaceLeadingFlags(desc);
            texture.surface.address = desc.address;
            texture.surface.flagAddress = desc.flagAddress;
            texture.surface.flagPitch = desc.flagPitch;
        }
        texture.isSrgb = GetField<2>(words[0]) != 0;
        if (known == nullptr) return "copy from an unknown texture format";
        return texture.surface.Obstacle();
    }

    // The texture unit that reads texture unit 0's elements.
    GpuTextureUnit TextureUnit(const Texture& texture) const
    {
        const GpuTarget& surface = texture.surface;
        const GpuSurfaceDesc desc = {.address = surface.address,
                                     .pitch = surface.pitch,
                                     .height = texture.height,
                                     .format = GpuFindTextureFormat(surface.surfaceFormat),
                                     .swap = surface.swap,
                                     .tiling = surface.isMacrotiled ? GpuTiling::Macrotiled : GpuTiling::Linear,
                                     .samples = surface.samples,
                                     .flagAddress = surface.isCompressed ? surface.flagAddress : 0,
                                     .flagPitch = surface.flagPitch,
                                     .highestBankBit = surface.highestBankBit};
        return GpuTextureUnit(m_memory, m_gmem, m_bin,
                              {.surface = desc,
                               .width = texture.width,
                               .height = texture.height,
                               .inGmem = surface.place == GpuPlace::Gmem});
    }

    // Two vertices for each rectangle: x, y, then the texture coordinates u, v.
    GpuOperation Copy(uint32_t vertexCount, uint32_t bin, const char* name, bool keepsFirstSample, bool encodesSrgb)
    {
        Texture texture;
        if (const char* obstacle = ReadTexture(texture)) return Skip(GpuFormat("3D %s: %s", name, obstacle));
        const uint32_t control = m_registers.Read(TavReg::TargetControl);
        const uint32_t mask = GetField<7, 10>(control);
        const GpuTarget target = GpuColorTarget(m_registers, 0, m_samples);
        if (GetField<0, 2>(control) != 0) return Skip("3D copy with blending or a raster operation");
        if (const char* obstacle = target.Obstacle()) return Skip(GpuFormat("3D %s: %s", name, obstacle));
        const Elements source(m_memory, texture.surface.format, texture.surface.swap, texture.isSrgb, true);
        const Elements output(m_memory, target.format, target.swap, TargetIsSrgb());
        if (const char* obstacle = source.Obstacle(false))
            return Skip(GpuFormat("3D %s: copy from a texture of %s", name, obstacle));
        if (const char* obstacle = output.Obstacle(true)) return Skip(GpuFormat("3D %s into %s", name, obstacle));
        if (source.IsInteger() != output.IsInteger())
            return Skip(GpuFormat("3D %s between integer and other formats", name));
        std::optional<SrgbEncoding> srgb;
        if (encodesSrgb) {
            const auto first = m_state.pixelConstants.find(SrgbConstant);
            const auto second = m_state.pixelConstants.find(SrgbConstant + 1);
            if (first == m_state.pixelConstants.end() || second == m_state.pixelConstants.end())
                return Skip(GpuFormat("3D %s without its encoding constants", name));
            srgb = SrgbEncoding(first->second, second->second);
        }

        const GpuTextureUnit unit = TextureUnit(texture);
        std::string lines;
        for (uint32_t vertex = 0; vertex + 1 < vertexCount; vertex += 2) {
            const TexturedRect drawn = TexturedRectangle(vertex);
            const GpuRect& rect = drawn.rect;
            if (rect.IsEmpty()) continue;
            const float uScale = texture.isNormalized ? static_cast<float>(texture.width) : 1.0f;
            const float vScale = texture.isNormalized ? static_cast<float>(texture.height) : 1.0f;
            // The texture unit filters no integer format.
            const bool filters = texture.filters && !source.IsInteger();

            std::vector<std::byte> element(texture.surface.PixelBytes());
            const auto colorsAt = [&](const GpuTap& tap) {
                unit.ReadSamples(tap.x, tap.y, 0, texture.surface.samples, element);
                return Colors(texture, source, element, target.samples, keepsFirstSample ? 1 : ~0u);
            };
            m_pixels.Check(target, rect);
            std::vector<std::byte> row(size_t{rect.Width()} * target.PixelBytes());
            for (uint32_t y = rect.y0; y < rect.y1; y++) {
                m_pixels.ReadRow(target, rect, y, row);
                for (uint32_t x = rect.x0; x < rect.x1; x++) {
                    const auto [tu, tv] = drawn.At(x, y);
                    const float u = tu * uScale, v = tv * vScale;
                    std::vector<std::array<uint32_t, 4>> colors;
                    if (filters) {
                        // Bilinear between the four nearest texel centres, clamped to the texture's edges.
                        std::vector<std::array<double, 4>> sums;
                        for (const GpuTap& tap : GpuBilinearTaps(u, v)) {
                            const auto taken = colorsAt(tap);
                            sums.resize(taken.size());
                            for (size_t s = 0; s < taken.size(); s++)
                                for (uint32_t c = 0; c < 4; c++)
                                    sums[s][c] += tap.weight * AsFloat(taken[s][c]);
                        }
                        for (const auto& sum : sums) {
                            std::array<uint32_t, 4>& color = colors.emplace_back();
                            for (uint32_t c = 0; c < 4; c++)
                                color[c] = std::bit_cast<uint32_t>(static_cast<float>(sum[c]));
                        }
                    } else {
                        colors = colorsAt(GpuNearestTap(u, v));
                    }
                    WriteColors(texture, colors, target, output, mask, srgb,
                                std::span(row).subspan(size_t{x - rect.x0} * target.PixelBytes(), target.PixelBytes()));
                }
                m_pixels.WriteRow(target, rect, y, row);
            }
            lines += GpuFormat("%s3D %s %s%s %s -> colour 0 %s", lines.empty() ? "" : "\n# ", name,
                               bin != 0 ? GpuFormat("bin %u ", bin).c_str() : "", rect.Name().c_str(),
                               texture.surface.Name().c_str(), target.Name().c_str());
        }
        if (lines.empty()) lines = GpuFormat("3D %s outside the scissors", name);
        return {.what = BlitDraw, .line = lines};
    }

    // The colours of a texel's samples; their mean alone when the target has one sample and the texture more.
    // `samplesKept` 1 takes sample 0 alone, as the resolves of integers and depth do.
    static std::vector<std::array<uint32_t, 4>> Colors(const Texture& texture, const Elements& source,
                                                       std::span<const std::byte> element, uint32_t targetSamples,
                                                       uint32_t samplesKept = ~0u)
    {
        const uint32_t samples = std::min(texture.surface.samples, samplesKept);
        std::vector<std::array<uint32_t, 4>> colors;
        for (uint32_t s = 0; s < samples; s++)
            colors.push_back(source.Read(element.subspan(s * texture.surface.bytes, texture.surface.bytes)));
        if (targetSamples == 1 && samples > 1 && !source.IsInteger()) {
            std::array<uint32_t, 4> mean{};
            for (uint32_t c = 0; c < 4; c++) {
                float sum = 0;
                for (const auto& color : colors)
                    sum += AsFloat(color[c]);
                mean[c] = std::bit_cast<uint32_t>(sum / static_cast<float>(samples));
            }
            colors = {mean};
        }
        return colors;
    }

    // Each sample of the pixel takes the texel's sample of its own number, or the mean of them all.
    // With `srgb`, R, G and B go through its curve after the swizzle.
    static void WriteColors(const Texture& texture, const std::vector<std::array<uint32_t, 4>>& colors,
                            const GpuTarget& target, const Elements& output, uint32_t mask,
                            const std::optional<SrgbEncoding>& srgb, std::span<std::byte> pixel)
    {
        const bool isInteger = output.IsInteger();
        for (uint32_t s = 0; s < target.samples; s++) {
            const std::array<uint32_t, 4>& color = colors[s < colors.size() ? s : 0];
            std::array<uint32_t, 4> swizzled;
            for (uint32_t c = 0; c < 4; c++) {
                const uint32_t selector = texture.swizzle[c];
                const uint32_t one = isInteger ? 1u : std::bit_cast<uint32_t>(1.0f);
                swizzled[c] = selector < 4 ? color[selector] : selector == 5 ? one : 0;
            }
            if (srgb && !isInteger)
                for (uint32_t c = 0; c < 3; c++)
                    swizzled[c] = std::bit_cast<uint32_t>((*srgb)(AsFloat(swizzled[c])));
            output.Write(swizzled, mask, pixel.subspan(s * target.bytes, target.bytes));
        }
    }

    // A buffer as the unaligned-buffer programs reach it: a storage image whose elements the shader counts from its
    // address, by the row length and element size of its constant.
    struct Buffer {
        GpuTarget surface;
        uint32_t rowLength = 0, rows = 0;
    };

    // Bits that move as they are need only the size of an element; values need a layout without sRGB or swap.
    const char* ReadBuffer(Buffer& buffer, bool movesBits) const
    {
        const auto image = m_state.storageImages.find(BufferImageUnit);
        if (image == m_state.storageImages.end()) return "no storage image";
        const auto words = [&](Pm4StateType type) {
            const auto found = image->second.find(ToUnderlying(type));
            return found != image->second.end() ? found->second : std::vector<uint32_t>{};
        };
        const std::vector<uint32_t> layoutWords = words(Pm4StateType::StorageLayout);
        const std::vector<uint32_t> formatWords = words(Pm4StateType::StorageFormat);
        const std::vector<uint32_t> addressWords = words(Pm4StateType::StorageAddress);
        if (layoutWords.size() < 4 || formatWords.size() < 2 || addressWords.size() < 2)
            return "storage image without its layout, format or address";
        const auto constant = Constant(m_state.pixelConstants, BufferConstant);
        const uint32_t format = GetField<8, 15>(formatWords[0]);
        buffer.rowLength = constant[0];
        buffer.rows = GetField<0, 15>(formatWords[1]);
        buffer.surface = {.address = Make64(addressWords[0], addressWords[1]),
                          .pitch = constant[0] * constant[1],
                          .bytes = constant[1],
                          .format = format,
                          .surfaceFormat = format,
                          .swap = GetField<6, 7>(formatWords[0])};
        const GpuPixelFormat* bits = GpuFindFormat(format);
        if (!movesBits && GetField<5>(formatWords[0]) != 0) return "sRGB storage image";
        if (bits == nullptr) return "storage image of an unknown format";
        if (constant[1] != layoutWords[3] || constant[1] != bits->bytes)
            return "storage image and shader constant with elements of different sizes";
        if (constant[3] != 1) return "multisampled storage image";
        if (!movesBits && buffer.surface.swap != 0) return "storage image with swapped components";
        return nullptr;
    }

    // The element (x, y) of the buffer, which the shader must not address beyond its rows.
    static GpuRect BufferElement(const Buffer& buffer, int64_t x, int64_t y)
    {
        if (x < 0 || y < 0 || x >= buffer.rowLength || y >= buffer.rows)
            throw GpuFault{GpuFormat("element (%lld,%lld) beyond a storage image of %u x %u", static_cast<long long>(x),
                                     static_cast<long long>(y), buffer.rowLength, buffer.rows)};
        const auto ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
        return {ux, uy, ux + 1, uy + 1};
    }

    // Calls `pixel(x, y, u, v)` for each pixel of each rectangle, with the texture coordinates at its centre,
    // which these programs take in texels. Gives the trace of the rectangles drawn.
    template <typename Pixel>
    std::string EachPixel(uint32_t vertexCount, uint32_t bin, const std::string& what, Pixel pixel)
    {
        std::string lines;
        for (uint32_t vertex = 0; vertex + 1 < vertexCount; vertex += 2) {
            const TexturedRect drawn = TexturedRectangle(vertex);
            const GpuRect& rect = drawn.rect;
            if (rect.IsEmpty()) continue;
            for (uint32_t y = rect.y0; y < rect.y1; y++) {
                for (uint32_t x = rect.x0; x < rect.x1; x++) {
                    const auto [u, v] = drawn.At(x, y);
                    pixel(x, y, static_cast<int64_t>(std::floor(u)), static_cast<int64_t>(std::floor(v)));
                }
            }
            lines +=
                GpuFormat("%s%s %s%s %s", lines.empty() ? "" : "\n# ", what.c_str(),
                          bin != 0 ? GpuFormat("bin %u ", bin).c_str() : "", rect.Name().c_str(), m_written.c_str());
        }
        if (lines.empty()) lines = what + " outside the scissors";
        return lines;
    }

    // Programs 21 and 22: each pixel of colour target 0 takes the buffer element under its texture coordinates, all
    // of its components (21), or its first in alpha (22: stencil bytes into the top byte of depth with stencil).
    GpuOperation FromBuffer(uint32_t vertexCount, uint32_t bin, uint32_t program)
    {
        const std::string what = GpuFormat("3D %s", ProgramName(program));
        Buffer buffer;
        if (const char* obstacle = ReadBuffer(buffer, false)) return Skip(what + ": " + obstacle);
        const uint32_t control = m_registers.Read(TavReg::TargetControl);
        const GpuTarget target = GpuColorTarget(m_registers, 0, m_samples);
        if (GetField<0, 2>(control) != 0) return Skip(what + " with blending or a raster operation");
        if (const char* obstacle = target.Obstacle()) return Skip(what + ": " + obstacle);
        const Elements source(m_memory, buffer.surface.format, 0, false);
        const Elements output(m_memory, target.format, target.swap, TargetIsSrgb());
        if (const char* obstacle = source.Obstacle(false)) return Skip(what + ": storage image of " + obstacle);
        if (const char* obstacle = output.Obstacle(true)) return Skip(what + " into " + obstacle);
        if (source.IsInteger() != output.IsInteger()) return Skip(what + " between integer and other formats");

        const bool intoAlpha = program == UnalignedDepthSourceProgram;
        constexpr uint32_t Zero = 4;
        const Texture view = {.surface = buffer.surface,
                              .swizzle = intoAlpha ? std::array<uint32_t, 4>{Zero, Zero, Zero, 0}
                                                   : std::array<uint32_t, 4>{0, 1, 2, 3}};
        const uint32_t mask = GetField<7, 10>(control) & (intoAlpha ? 8u : 15u);
        std::vector<std::byte> element(buffer.surface.bytes), pixel(target.PixelBytes());
        m_written = "buffer " + buffer.surface.Name() + " -> colour 0 " + target.Name();
        const std::string lines = EachPixel(vertexCount, bin, what, [&](uint32_t x, uint32_t y, int64_t u, int64_t v) {
            const GpuRect from = BufferElement(buffer, u, v);
            m_pixels.ReadRow(buffer.surface, from, from.y0, element);
            const GpuRect to = {x, y, x + 1, y + 1};
            m_pixels.Check(target, to);
            m_pixels.ReadRow(target, to, y, pixel);
            WriteColors(view, Colors(view, source, element, target.samples), target, output, mask, {}, pixel);
            m_pixels.WriteRow(target, to, y, pixel);
        });
        m_written.clear();
        return {.what = BlitDraw, .line = lines};
    }

    // Programs 23 to 26: each element of the buffer under the rectangles takes the texel of texture unit 0 under its
    // texture coordinates. Both sides name one format, in which the bits travel unchanged; the depth program takes
    // from depth with stencil the aspect that the constant names: 1 the 24 bits of depth, 2 the stencil byte, 0 both.
    GpuOperation IntoBuffer(uint32_t vertexCount, uint32_t bin, uint32_t program)
    {
        const std::string what = GpuFormat("3D %s", ProgramName(program));
        // What sRGB, a packed layout or a component swap make of the bits does not matter to bits that move as they
        // are: only the size of their element does.
        Texture texture;
        if (const char* obstacle = ReadTexture(texture)) return Skip(what + ": " + obstacle);
        if (texture.surface.place == GpuPlace::Gmem) return Skip(what + " from GMEM");
        if (texture.surface.samples != 1) return Skip(what + " from a multisampled texture");
        Buffer buffer;
        if (const char* bufferObstacle = ReadBuffer(buffer, true)) return Skip(what + ": " + bufferObstacle);
        const uint32_t aspect = Constant(m_state.pixelConstants, BufferConstant)[2];
        constexpr uint32_t Depth = 1, Stencil = 2;
        const bool splitsDepth = program == UnalignedDepthDestinationProgram;
        if (splitsDepth &&
            (texture.surface.bytes != 4 || aspect > Stencil || buffer.surface.bytes != (aspect == Stencil ? 1u : 4u)))
            return Skip(what + " from other than depth with stencil in 32 bits");
        if (!splitsDepth &&
            (texture.surface.format != buffer.surface.format || texture.surface.swap != buffer.surface.swap))
            return Skip(what + " between two formats");

        const GpuTextureUnit unit = TextureUnit(texture);
        std::vector<std::byte> element(texture.surface.bytes);
        m_written = texture.surface.Name() + " -> buffer " + buffer.surface.Name();
        const std::string lines = EachPixel(vertexCount, bin, what, [&](uint32_t x, uint32_t y, int64_t u, int64_t v) {
            unit.ReadSamples(u, v, 0, 1, element);
            if (splitsDepth) {
                uint32_t word = 0;
                std::memcpy(&word, element.data(), sizeof word);
                word = aspect == Stencil ? word >> 24 : aspect == Depth ? word & 0xffffff : word;
                std::memcpy(element.data(), &word, sizeof word);
            }
            m_pixels.WriteRow(buffer.surface, BufferElement(buffer, x, y), y,
                              std::span(element).first(buffer.surface.bytes));
        });
        m_written.clear();
        return {.what = BlitDraw, .line = lines};
    }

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

    // A rectangle of two vertices that also carry texture coordinates, as x, y, u, v, clipped to the scissors. Each
    // coordinate runs from the first vertex to the second along x or along y, as the varying replacement registers
    // say: a quarter turn runs u along y and v along x.
    struct TexturedRect {
        GpuRect rect;
        float xa, xb, ya, yb, ua, ub, va, vb;
        bool uAlongY = false, vAlongX = false;

        // The texture coordinates at the centre of pixel (x, y).
        std::pair<float, float> At(uint32_t x, uint32_t y) const
        {
            const float fx = (static_cast<float>(x) + 0.5f - xa) / (xb - xa);
            const float fy = (static_cast<float>(y) + 0.5f - ya) / (yb - ya);
            return {ua + (uAlongY ? fy : fx) * (ub - ua), va + (vAlongX ? fx : fy) * (vb - va)};
        }
    };

    // The varying replacement registers hold two bits for each varying component, 16 to a register: 1 the component
    // runs along x between the two vertices of a rectangle, 2 along y. The copy programs take u and v from slot 1.
    bool RunsAlongY(uint32_t location) const
    {
        const uint32_t mode = m_registers.Read(TavReg::VaryingReplacement + location / 16) >> (2 * (location % 16)) & 3;
        if (mode != 1 && mode != 2)
            throw GpuSkip{GpuFormat("texture coordinate with varying replacement mode %u", mode)};
        return mode == 2;
    }

    TexturedRect TexturedRectangle(uint32_t vertex)
    {
        constexpr uint32_t ULocation = 4, VLocation = 5;
        const auto a = Constant(m_state.vertexConstants, VertexWindowStart + vertex);
        const auto b = Constant(m_state.vertexConstants, VertexWindowStart + vertex + 1);
        return {.rect = Clip(Rectangle(vertex)),
                .xa = AsFloat(a[0]),
                .xb = AsFloat(b[0]),
                .ya = AsFloat(a[1]),
                .yb = AsFloat(b[1]),
                .ua = AsFloat(a[2]),
                .ub = AsFloat(b[2]),
                .va = AsFloat(a[3]),
                .vb = AsFloat(b[3]),
                .uAlongY = RunsAlongY(ULocation),
                .vAlongX = !RunsAlongY(VLocation)};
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
        if (isInteger != (layout->number == GpuNumber::Uint || layout->number == GpuNumber::Sint))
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

    // The stencil operation that applies to every pixel of a fill, or a reason why none does. The stencil test must
    // pass everywhere, so the fail operation (bits 11-13) never runs; the pass operation (14-16) runs where the depth
    // test passes and the depth-fail operation (17-19) where it fails.
    static const char* FillStencilOperation(uint32_t stencilControl, uint32_t depthControl, uint32_t& operation)
    {
        if (GetField<8, 10>(stencilControl) != DepthAlways) return "3D fill with a stencil test";
        const uint32_t pass = GetField<14, 16>(stencilControl), depthFail = GetField<17, 19>(stencilControl);
        const uint32_t depthFunc = GetField<2, 4>(depthControl);
        operation = pass;
        if (GetField<0>(depthControl) != 0 && depthFunc != DepthAlways) {
            if (depthFunc == DepthNever)
                operation = depthFail;
            else if (pass != depthFail)
                return "3D fill whose stencil follows a depth test";
        }
        if (operation != StencilKeep && operation != StencilZero && operation != StencilReplace)
            return "3D fill with a stencil operation other than keep, zero or replace";
        return nullptr;
    }

    // Depth from the vertices, stencil by the operation that the stencil state applies everywhere, where the depth
    // state writes them unconditionally.
    const char* FillDepthStencil(const GpuRect& rect)
    {
        const uint32_t depthControl = m_registers.Read(TavReg::DepthControl);
        const uint32_t stencilControl = m_registers.Read(TavReg::StencilControl);
        const bool writesDepth = GetField<1>(depthControl) != 0;
        uint32_t operation = StencilKeep;
        if (GetField<0>(stencilControl) != 0)
            if (const char* obstacle = FillStencilOperation(stencilControl, depthControl, operation)) return obstacle;
        const bool writesStencil = operation != StencilKeep;
        if (!writesDepth && !writesStencil) return nullptr;
        if (writesDepth && GetField<0>(depthControl) != 0 && GetField<2, 4>(depthControl) != DepthAlways)
            return "3D fill with a depth test";

        const uint32_t refAndMasks = m_registers.Read(TavReg::StencilRefAndMasks);
        const auto stencil =
            operation == StencilReplace ? static_cast<std::byte>(GetField<0, 7>(refAndMasks)) : std::byte{0};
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

    GpuMemory& m_memory;
    std::vector<std::byte>& m_gmem;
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
    try {
        return Draw(memory, gmem, registers, state).Run(vertexCount, bin);
    } catch (const GpuSkip& skip) {
        return {.what = BlitDraw, .skipped = skip.reason};
    }
}
