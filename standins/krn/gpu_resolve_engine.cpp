#include "krn/gpu_resolve_engine.h"

#include "common/int_math.h"
#include "krn/gpu_fault.h"
#include "krn/gpu_surface.h"
#include "krn/gpu_targets.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

namespace {

// Buffer numbers of the resolve blit: a colour target (or a further plane of one), then depth and stencil.
constexpr uint32_t DepthBufferId = 8;
constexpr uint32_t StencilBufferId = 9;

// Control word.
constexpr uint32_t ClearOnStoreBit = 0;
constexpr uint32_t FillBit = 1;
constexpr uint32_t ResolvesBit = 2;

constexpr uint32_t DepthWithStencil = 2; // depth in the low 24 bits, stencil in the top byte
constexpr uint32_t StencilByte = 3;
constexpr uint32_t Rgba8Unorm = 48;
constexpr uint32_t Rgbx8Unorm = 49;
constexpr uint32_t B5G6R5 = 14;

bool HasBit(uint32_t word, uint32_t bit) { return (word >> bit & 1) != 0; }

class Blit {
public:
    Blit(GpuMemory& memory, std::vector<std::byte>& gmem, GpuRegisterFile& registers)
        : m_registers(registers), m_control(registers.Read(TavReg::ResolveControl)),
          m_bufferId(GetField<0, 3>(registers.Read(TavReg::ResolveBufferId))),
          m_samples(1u << GetField<0, 1>(registers.Read(TavReg::RbDstSamples))),
          m_window(
              GpuRect::FromCorners(registers.Read(TavReg::ResolveWindow), registers.Read(TavReg::ResolveWindow + 1))),
          m_bin(GpuBin::From(registers)), m_pixels(memory, gmem, m_bin)
    {
    }

    GpuOperation Run(uint32_t bin)
    {
        if (m_window.IsEmpty()) return Skip("empty resolve window");
        if (m_bufferId > StencilBufferId) return Skip(GpuFormat("resolve buffer %u", m_bufferId));
        m_label = GpuFormat("%s%s %s", bin != 0 ? GpuFormat("bin %u ", bin).c_str() : "", m_window.Name().c_str(),
                            TargetName().c_str());
        if (GetField<FillBit>(m_control) != 0) return Fill();
        return Copy();
    }

private:
    static GpuOperation Skip(std::string reason) { return {.what = GpuResolveOperation, .skipped = std::move(reason)}; }

    std::string TargetName() const
    {
        if (m_bufferId == DepthBufferId) return "depth";
        if (m_bufferId == StencilBufferId) return "stencil";
        return GpuFormat("colour %u", m_bufferId);
    }

    // The target that the buffer number names: a colour target, or a further plane of one, then depth and stencil.
    GpuTarget RenderTarget() const
    {
        if (m_bufferId == DepthBufferId) return GpuDepthTarget(m_registers, m_samples, m_bin);
        if (m_bufferId == StencilBufferId) return GpuStencilTarget(m_registers, m_samples, m_bin);
        return GpuColorTarget(m_registers, m_bufferId, m_samples);
    }

    GpuTarget ResolveBuffer(const GpuTarget& renderTarget, uint32_t samples) const
    {
        return GpuResolveBuffer(m_registers, renderTarget, samples);
    }

    // From the render target to the resolve buffer.
    GpuOperation Copy()
    {
        const bool clears = GetField<ClearOnStoreBit>(m_control) != 0;
        const bool resolves = GetField<ResolvesBit>(m_control) != 0;
        GpuTarget source = RenderTarget();
        const bool planar = GpuIsPlanar420(source.format);
        if (planar) TakePlane(source);
        const GpuTarget target = ResolveBuffer(source, resolves ? 1 : m_samples);
        // A resolve buffer in GMEM is loaded from the render target, which then lies in memory: depth and stencil
        // there are macrotiled, whatever the bin size says.
        if (target.place == GpuPlace::Gmem) {
            source.place = GpuPlace::Memory;
            if (m_bufferId == DepthBufferId || m_bufferId == StencilBufferId) source.isMacrotiled = true;
        }
        if (const char* obstacle = source.Obstacle()) return Skip(obstacle);
        if (const char* obstacle = target.Obstacle()) return Skip(obstacle);
        if (resolves && m_samples > 1 && !CanAverage(source)) return Skip("resolve of this format");
        m_pixels.Check(source, m_window);
        m_pixels.Check(target, m_window);
        // A clear on store clears the render target once its pixels are stored; nothing is written unless both can be.
        Bits bits, written;
        if (clears) {
            const char* obstacle = planar ? PlaneBits(source.format, bits, written) : FillBits(source, bits, written);
            if (obstacle != nullptr) return Skip(obstacle);
        }

        std::vector<std::byte> from(size_t{m_window.Width()} * source.PixelBytes());
        std::vector<std::byte> to(size_t{m_window.Width()} * target.PixelBytes());
        for (uint32_t y = m_window.y0; y < m_window.y1; y++) {
            m_pixels.ReadRow(source, m_window, y, from);
            if (resolves)
                Average(source, from, to);
            else
                to = from;
            m_pixels.WriteRow(target, m_window, y, to);
        }
        if (clears) FillRows(source, bits, written);

        const char* kind = target.place == GpuPlace::Gmem ? "load" : source.place == GpuPlace::Gmem ? "store" : "copy";
        const std::string samples = resolves ? GpuFormat(" resolving %u samples", m_samples) : "";
        return {.what = GpuResolveOperation,
                .line = GpuFormat("resolve %s%s %s %s -> %s%s", kind, samples.c_str(), m_label.c_str(),
                                  source.Name().c_str(), target.Name().c_str(),
                                  clears ? GpuFormat(", then cleared to %08x", ClearWord()).c_str() : "")};
    }

    // The buffer number of a colour target of a planar format is also its plane: the luma plane, then the chroma,
    // whose elements cover two by two texels of the window. The further planes lie where the first does, in GMEM or
    // in memory: their info words carry no place of their own.
    void TakePlane(GpuTarget& source)
    {
        const bool isChroma = m_bufferId != 0;
        if (isChroma) source.place = GpuColorTarget(m_registers, 0, m_samples).place;
        source.bytes = isChroma && source.format != GpuThreePlanes420 ? 2 : 1;
        source.surfaceFormat = source.bytes == 2 ? GpuPlaneR8G8 : GpuPlaneR8;
        if (!isChroma) return;
        m_window = {m_window.x0 / 2, m_window.y0 / 2, DivRoundUp(m_window.x1, 2u), DivRoundUp(m_window.y1, 2u)};
        m_label += GpuFormat(" chroma %s", m_window.Name().c_str());
    }

    // The formats that a resolving store takes: four unsigned normalised bytes, with or without alpha, and 5-6-5.
    static std::span<const uint32_t> ChannelWidths(uint32_t format)
    {
        static constexpr uint32_t Bytes[] = {8, 8, 8, 8};
        static constexpr uint32_t Packed565[] = {5, 6, 5};
        if (format == Rgba8Unorm || format == Rgbx8Unorm) return Bytes;
        if (format == B5G6R5) return Packed565;
        return {};
    }

    bool CanAverage(const GpuTarget& source) const
    {
        return m_bufferId < GpuColorTargetCount && !ChannelWidths(source.format).empty();
    }

    // Each channel to the nearest of the mean of the samples.
    void Average(const GpuTarget& source, std::span<const std::byte> from, std::span<std::byte> to) const
    {
        const std::span<const uint32_t> widths = ChannelWidths(source.format);
        const size_t pixelBytes = source.PixelBytes();
        std::array<uint32_t, 8> elements{};
        for (size_t pixel = 0; pixel < m_window.Width(); pixel++) {
            for (size_t sample = 0; sample < m_samples; sample++)
                std::memcpy(&elements[sample], &from[pixel * pixelBytes + sample * source.bytes], source.bytes);
            uint32_t result = 0;
            for (uint32_t channel = 0, shift = 0; channel < widths.size(); shift += widths[channel++]) {
                const uint32_t mask = (1u << widths[channel]) - 1;
                uint32_t sum = 0;
                for (size_t sample = 0; sample < m_samples; sample++)
                    sum += elements[sample] >> shift & mask;
                result |= (sum + m_samples / 2) / m_samples << shift;
            }
            std::memcpy(&to[pixel * source.bytes], &result, source.bytes);
        }
    }

    // The clear value in the target's own bits, and which of its bits the channel mask lets through.
    GpuOperation Fill()
    {
        // A fill whose channel mask lets nothing through writes nothing, whatever its target.
        if (GetField<4, 7>(m_control) == 0)
            return {.what = GpuResolveOperation, .line = GpuFormat("resolve fill %s writes nothing", m_label.c_str())};
        GpuTarget target = RenderTarget();
        const uint32_t planarFormat = GpuIsPlanar420(target.format) ? target.format : 0;
        if (planarFormat != 0) TakePlane(target);
        if (const char* obstacle = target.Obstacle()) return Skip(obstacle);
        m_pixels.Check(target, m_window);
        Bits bits, written;
        if (planarFormat != 0) {
            if (const char* obstacle = PlaneBits(planarFormat, bits, written)) return Skip(obstacle);
        } else if (const char* obstacle = FillBits(target, bits, written)) {
            return Skip(obstacle);
        }
        FillRows(target, bits, written);
        return {.what = GpuResolveOperation,
                .line =
                    GpuFormat("resolve fill %s %s value %08x", m_label.c_str(), target.Name().c_str(), ClearWord())};
    }

    uint32_t ClearWord() const { return m_registers.Read(TavReg::ResolveClearValue); }

    using Bits = std::array<std::byte, 16>;

    // The clear value in the target's bits, and the bits that the channel mask lets through.
    const char* FillBits(const GpuTarget& target, Bits& bits, Bits& written) const
    {
        std::array<uint32_t, 4> value;
        for (uint32_t i = 0; i < value.size(); i++)
            value[i] = m_registers.Read(TavReg::ResolveClearValue + i);
        std::memcpy(bits.data(), value.data(), bits.size());
        written = {};
        return WrittenBits(target, bits, written);
    }

    // The one word of a 4:2:0 fill holds Y, Cb and Cr in its first three bytes; each plane takes its own of them.
    const char* PlaneBits(uint32_t format, Bits& bits, Bits& written) const
    {
        if (GetField<4, 7>(m_control) != 0xf) return "fill of part of a 4:2:0 element";
        constexpr uint32_t Y = 0, Cb = 1, Cr = 2;
        const uint32_t word = ClearWord();
        const auto byte = [&](uint32_t index) { return static_cast<std::byte>(word >> (8 * index)); };
        bits = {};
        written = {};
        written.fill(std::byte{0xFF});
        if (m_bufferId == 0) {
            bits[0] = byte(Y);
        } else if (format == GpuThreePlanes420) {
            bits[0] = byte(m_bufferId == 1 ? Cb : Cr);
        } else {
            bits[0] = byte(format == GpuTwoPlanes420 ? Cb : Cr);
            bits[1] = byte(format == GpuTwoPlanes420 ? Cr : Cb);
        }
        return nullptr;
    }

    void FillRows(const GpuTarget& target, const Bits& bits, const Bits& written)
    {
        std::vector<std::byte> row(size_t{m_window.Width()} * target.PixelBytes());
        // Where every bit is written, and no flag can make a read fail before the row is written, the row is the
        // value over and over.
        const bool whole = std::all_of(written.begin(), written.begin() + target.bytes,
                                       [](std::byte byte) { return byte == std::byte{0xFF}; });
        const bool readsNothing = whole && (!target.isCompressed || target.place == GpuPlace::Gmem);
        if (readsNothing)
            for (size_t at = 0; at < row.size(); at += target.bytes)
                std::memcpy(&row[at], bits.data(), target.bytes);
        // Otherwise the bits that stay and the bits that go in, for a whole row.
        std::vector<std::byte> kept, put;
        if (!readsNothing) {
            kept.resize(row.size());
            put.resize(row.size());
            for (size_t at = 0; at < row.size(); at += target.bytes) {
                for (size_t byte = 0; byte < target.bytes; byte++) {
                    kept[at + byte] = ~written[byte];
                    put[at + byte] = bits[byte] & written[byte];
                }
            }
        }
        for (uint32_t y = m_window.y0; y < m_window.y1; y++) {
            if (readsNothing) {
                m_pixels.WriteRow(target, m_window, y, row);
                continue;
            }
            m_pixels.ReadRow(target, m_window, y, row);
            MergeRow(row, kept, put);
            m_pixels.WriteRow(target, m_window, y, row);
        }
    }

    // Each byte of the row to its kept bits and the bits put in, eight bytes at a time.
    static void MergeRow(std::span<std::byte> row, std::span<const std::byte> kept, std::span<const std::byte> put)
    {
        size_t at = 0;
        for (; at + sizeof(uint64_t) <= row.size(); at += sizeof(uint64_t)) {
            uint64_t value, keep, in;
            std::memcpy(&value, &row[at], sizeof(value));
            std::memcpy(&keep, &kept[at], sizeof(keep));
            std::memcpy(&in, &put[at], sizeof(in));
            value = (value & keep) | in;
            std::memcpy(&row[at], &value, sizeof(value));
        }
        for (; at < row.size(); at++)
            row[at] = (row[at] & kept[at]) | put[at];
    }

    static bool BitOf(const Bits& bits, uint32_t at)
    {
        return (static_cast<uint32_t>(bits[at / 8]) >> (at % 8) & 1) != 0;
    }
    static void SetBit(Bits& bits, uint32_t at) { bits[at / 8] |= std::byte{1} << (at % 8); }

    // The first bit and the width of each component R, G, B, A of an element under a swap code; an unused field
    // counts as alpha. Channels of 32 bits take one word each, in their own order.
    static std::array<std::pair<uint32_t, uint32_t>, 4> Fields(const std::array<GpuChannel, 4>& channels)
    {
        std::array<std::pair<uint32_t, uint32_t>, 4> fields{};
        uint32_t shift = 0;
        for (const GpuChannel& channel : channels) {
            if (channel.bits == 0) break;
            fields[std::min<uint32_t>(channel.component, 3)] = {shift, channel.bits};
            shift += channel.bits;
        }
        return fields;
    }

    // Mask bits 4-7: channels of a colour, or depth and stencil. The colour comes with R, G, B, A from the lowest bit
    // and goes into the target's order.
    const char* WrittenBits(const GpuTarget& target, Bits& bits, Bits& written) const
    {
        const uint32_t mask = GetField<4, 7>(m_control);
        if (m_bufferId == StencilBufferId) {
            written[0] = mask != 0 ? std::byte{0xFF} : std::byte{};
            return nullptr;
        }
        if (m_bufferId == DepthBufferId) {
            const bool hasStencil = target.format == DepthWithStencil;
            for (uint32_t byte = 0; byte < target.bytes; byte++)
                written[byte] = HasBit(mask, hasStencil && byte == StencilByte ? 1 : 0) ? std::byte{0xFF} : std::byte{};
            return nullptr;
        }

        const GpuPixelFormat* format = GpuFindFormat(target.surfaceFormat);
        if (format == nullptr || format->bytes != target.bytes) {
            // Whole elements need no knowledge of their fields.
            if (target.swap != 0 || mask != 0xf) return "fill of part of an unknown format";
            written.fill(std::byte{0xFF});
            return nullptr;
        }
        if (target.swap != 0 && format->bytes > 8) return "fill with swapped components of 32 bits";
        // The value holds R, G, B and A from the lowest bit, which only code 12 (alpha at bit 0) keeps elsewhere.
        const bool wide = format->bytes > 8;
        const auto from = Fields(wide ? format->channels : GpuFillChannels(*format));
        const auto to = Fields(wide ? format->channels : GpuSwappedChannels(*format, target.swap));
        Bits swapped{};
        for (uint32_t component = 0; component < 4; component++) {
            for (uint32_t bit = 0; bit < from[component].second; bit++) {
                if (BitOf(bits, from[component].first + bit)) SetBit(swapped, to[component].first + bit);
                if (HasBit(mask, component)) SetBit(written, to[component].first + bit);
            }
        }
        bits = swapped;
        return nullptr;
    }

    GpuRegisterFile& m_registers;
    uint32_t m_control;
    uint32_t m_bufferId;
    uint32_t m_samples;
    GpuRect m_window;
    GpuBin m_bin;
    GpuPixels m_pixels;
    std::string m_label;
};

} // namespace

GpuOperation GpuRunResolve(GpuMemory& memory, std::vector<std::byte>& gmem, GpuRegisterFile& registers, uint32_t bin)
{
    try {
        return Blit(memory, gmem, registers).Run(bin);
    } catch (const GpuSkip& skip) {
        return {.what = GpuResolveOperation, .skipped = skip.reason};
    }
}
