#include "krn/gpu_resolve_engine.h"

#include "krn/gpu_fault.h"
#include "krn/gpu_surface.h"
#include "krn/gpu_targets.h"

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
constexpr uint32_t LastByteColorFormat = 52; // 48-52 hold four 8-bit channels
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
        if (GetField<ClearOnStoreBit>(m_control) != 0) return Skip("clear on store");
        const bool resolves = GetField<ResolvesBit>(m_control) != 0;
        GpuTarget source = RenderTarget();
        const GpuTarget target = ResolveBuffer(source, resolves ? 1 : m_samples);
        // A resolve buffer in GMEM is loaded from the render target, which then lies in memory.
        if (target.place == GpuPlace::Gmem) source.place = GpuPlace::Memory;
        if (const char* obstacle = source.Obstacle()) return Skip(obstacle);
        if (const char* obstacle = target.Obstacle()) return Skip(obstacle);
        if (resolves && m_samples > 1 && !CanAverage(source)) return Skip("resolve of this format");
        m_pixels.Check(source, m_window);
        m_pixels.Check(target, m_window);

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

        const char* kind = target.place == GpuPlace::Gmem ? "load" : source.place == GpuPlace::Gmem ? "store" : "copy";
        const std::string samples = resolves ? GpuFormat(" resolving %u samples", m_samples) : "";
        return {.what = GpuResolveOperation,
                .line = GpuFormat("resolve %s%s %s %s -> %s", kind, samples.c_str(), m_label.c_str(),
                                  source.Name().c_str(), target.Name().c_str())};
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
        for (size_t pixel = 0; pixel < m_window.Width(); pixel++) {
            uint32_t result = 0;
            for (uint32_t channel = 0, shift = 0; channel < widths.size(); shift += widths[channel++]) {
                uint32_t sum = 0;
                for (size_t sample = 0; sample < m_samples; sample++) {
                    uint32_t element = 0;
                    std::memcpy(&element, &from[pixel * source.PixelBytes() + sample * source.bytes], source.bytes);
                    sum += element >> shift & ((1u << widths[channel]) - 1);
                }
                result |= (sum + m_samples / 2) / m_samples << shift;
            }
            std::memcpy(&to[pixel * source.bytes], &result, source.bytes);
        }
    }

    // The clear value in the target's own bits, and which of its bytes the channel mask lets through.
    GpuOperation Fill()
    {
        const GpuTarget target = RenderTarget();
        if (const char* obstacle = target.Obstacle()) return Skip(obstacle);
        m_pixels.Check(target, m_window);

        std::array<uint32_t, 4> value;
        for (uint32_t i = 0; i < value.size(); i++)
            value[i] = m_registers.Read(TavReg::ResolveClearValue + i);
        std::array<std::byte, sizeof(value)> bits;
        std::memcpy(bits.data(), value.data(), bits.size());
        std::array<bool, sizeof(value)> written{};
        if (const char* obstacle = WrittenBytes(target, bits, written)) return Skip(obstacle);

        std::vector<std::byte> row(size_t{m_window.Width()} * target.PixelBytes());
        for (uint32_t y = m_window.y0; y < m_window.y1; y++) {
            m_pixels.ReadRow(target, m_window, y, row);
            for (size_t at = 0; at < row.size(); at += target.bytes)
                for (size_t byte = 0; byte < target.bytes; byte++)
                    if (written[byte]) row[at + byte] = bits[byte];
            m_pixels.WriteRow(target, m_window, y, row);
        }
        return {.what = GpuResolveOperation,
                .line = GpuFormat("resolve fill %s %s value %08x", m_label.c_str(), target.Name().c_str(), value[0])};
    }

    // Mask bits 4-7: channels of a colour, or depth and stencil. A colour's channels may come in another order.
    const char* WrittenBytes(const GpuTarget& target, std::span<std::byte, 16> bits, std::span<bool, 16> written) const
    {
        const uint32_t mask = GetField<4, 7>(m_control);
        if (m_bufferId == StencilBufferId) {
            written[0] = mask != 0;
            return nullptr;
        }
        if (m_bufferId == DepthBufferId) {
            const bool hasStencil = target.format == DepthWithStencil;
            for (uint32_t byte = 0; byte < target.bytes; byte++)
                written[byte] = HasBit(mask, hasStencil && byte == StencilByte ? 1 : 0);
            return nullptr;
        }

        const bool isBytes = target.bytes == 4 && target.format <= LastByteColorFormat;
        if (target.swap != 0 && !(isBytes && target.swap == 1)) return "fill with swapped components";
        // Order 1 exchanges the first and third channels.
        const auto byteOf = [&](uint32_t channel) {
            return target.swap == 1 && channel % 2 == 0 ? 2 - channel : channel;
        };
        if (target.swap == 1) std::swap(bits[0], bits[2]);
        if (mask == 0xf) {
            std::fill(written.begin(), written.end(), true);
            return nullptr;
        }
        if (!isBytes) return "fill of part of the channels";
        for (uint32_t channel = 0; channel < 4; channel++)
            written[byteOf(channel)] = HasBit(mask, channel);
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
