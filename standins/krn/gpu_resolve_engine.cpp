#include "krn/gpu_resolve_engine.h"

#include "krn/gpu_fault.h"

#include <cinttypes>
#include <cstring>

namespace {

constexpr uint32_t PitchUnit = 64;
constexpr uint32_t DirectBinSize = Bit(17); // in the bin-size register: render targets lie in memory
constexpr uint32_t BinWidthUnit = 32;
constexpr uint32_t BinHeightUnit = 16;

// Buffer numbers of the resolve blit: a colour target (or a further plane of one), then depth and stencil.
constexpr uint32_t DepthBufferId = 8;
constexpr uint32_t StencilBufferId = 9;
constexpr uint32_t ColorTargetCount = 8;

// Control word.
constexpr uint32_t ClearOnStoreBit = 0;
constexpr uint32_t FillBit = 1;
constexpr uint32_t ResolvesBit = 2;

// Resolve buffer mode word.
constexpr uint32_t MacrotiledMode = 3;
constexpr uint32_t InMemoryBit = 2;
constexpr uint32_t CompressedBit = 3;

// Colour info word: bits 8-9 say where the target lies.
constexpr uint32_t TileModeGmem = 2;
constexpr uint32_t TileModeMacrotiled = 3;

// Render-backend colour formats ascend with the size of an element.
uint32_t ColorBytes(uint32_t format)
{
    constexpr struct {
        uint32_t first, last, bytes;
    } Ranges[] = {{2, 6, 1}, {8, 25, 2}, {33, 33, 3}, {48, 76, 4}, {96, 105, 8}, {130, 132, 16}};
    for (const auto& range : Ranges)
        if (format >= range.first && format <= range.last) return range.bytes;
    return 0;
}

// The depth buffer's format code: 4 a 32-bit depth, 2 depth in 24 bits with stencil in the top byte, 1 16-bit depth.
constexpr uint32_t DepthWithStencil = 2;
constexpr uint32_t StencilByte = 3;

bool HasBit(uint32_t word, uint32_t bit) { return (word >> bit & 1) != 0; }

uint32_t DepthBytes(uint32_t code)
{
    switch (code) {
    case 1: return 2;
    case 2:
    case 4: return 4;
    default: return 0;
    }
}

enum class Place { Memory, Gmem };

// One side of the blit, one plane of one layer. Samples of a pixel lie side by side, in memory as in GMEM.
struct Side {
    Place place = Place::Memory;
    uint64_t address = 0; // an offset in GMEM
    uint32_t pitch = 0;   // bytes from one row to the next
    uint32_t bytes = 0;   // of one sample
    uint32_t samples = 1;
    bool isMacrotiled = false;
    bool isCompressed = false;

    uint32_t PixelBytes() const { return bytes * samples; }
    std::string Name() const
    {
        return place == Place::Gmem ? GpuFormat("GMEM 0x%" PRIx64, address) : GpuFormat("0x%" PRIx64, address);
    }
    const char* Obstacle() const
    {
        if (bytes == 0) return "unknown format";
        if (place == Place::Memory && isMacrotiled) return "macrotiled memory surface";
        if (place == Place::Memory && isCompressed) return "flag-compressed memory surface";
        return nullptr;
    }
};

// Inclusive corners in the registers, an exclusive end here.
struct Window {
    uint32_t x0, y0, x1, y1;

    uint32_t Width() const { return x1 - x0; }
    uint32_t Height() const { return y1 - y0; }
    std::string Name() const { return GpuFormat("(%u,%u)-(%u,%u)", x0, y0, x1, y1); }
};

class Blit {
public:
    Blit(GpuMemory& memory, std::vector<std::byte>& gmem, GpuRegisterFile& registers)
        : m_memory(memory), m_gmem(gmem), m_registers(registers), m_control(registers.Read(TavReg::ResolveControl)),
          m_bufferId(GetField<0, 3>(registers.Read(TavReg::ResolveBufferId))),
          m_samples(1u << GetField<0, 1>(registers.Read(TavReg::RbDstSamples)))
    {
        const uint32_t first = registers.Read(TavReg::ResolveWindow);
        const uint32_t last = registers.Read(TavReg::ResolveWindow + 1);
        m_window = {GetField<0, 13>(first), GetField<16, 29>(first), GetField<0, 13>(last) + 1,
                    GetField<16, 29>(last) + 1};
        // Bit 17 puts the render targets in memory; GMEM keeps the bin's place and size all the same.
        const uint32_t binSize = registers.Read(TavReg::BinSize);
        m_targetsInMemory = (binSize & DirectBinSize) != 0;
        const uint32_t offset = registers.Read(TavReg::BinOffset);
        m_binX = GetField<0, 13>(offset);
        m_binY = GetField<16, 29>(offset);
        m_binWidth = GetField<0, 5>(binSize) * BinWidthUnit;
        m_binHeight = GetField<8, 14>(binSize) * BinHeightUnit;
        if (gmem.size() != memory.GmemSize()) gmem.assign(memory.GmemSize(), std::byte{});
    }

    GpuOperation Run(uint32_t bin)
    {
        if (m_window.x1 <= m_window.x0 || m_window.y1 <= m_window.y0) return Skip("empty resolve window");
        if (m_bufferId > StencilBufferId) return Skip(GpuFormat("resolve buffer %u", m_bufferId));
        m_label = GpuFormat("%s%s %s", bin != 0 ? GpuFormat("bin %u ", bin).c_str() : "", m_window.Name().c_str(),
                            TargetName().c_str());
        if (GetField<FillBit>(m_control) != 0) return Fill();
        return Copy();
    }

private:
    GpuOperation Skip(std::string reason) const { return {.skipped = "resolve: " + std::move(reason)}; }

    std::string TargetName() const
    {
        if (m_bufferId == DepthBufferId) return "depth";
        if (m_bufferId == StencilBufferId) return "stencil";
        return GpuFormat("colour %u", m_bufferId);
    }

    // The target that the buffer number names. Colour targets say themselves whether they lie in GMEM; depth and
    // stencil lie there unless the bin-size register puts the render targets in memory.
    Side RenderTarget() const
    {
        Side side{.samples = m_samples};
        if (m_bufferId < ColorTargetCount) {
            const TavReg first = TavReg::ColorBuffer + m_bufferId * TavColorTargetStride;
            const uint32_t info = m_registers.Read(first);
            side.bytes = ColorBytes(GetField<0, 7>(info));
            side.pitch = GetField<0, 15>(m_registers.Read(first + 1)) * PitchUnit;
            side.address = m_registers.ReadAddress(first + 3);
            side.place = GetField<8, 9>(info) == TileModeGmem ? Place::Gmem : Place::Memory;
            side.isMacrotiled = GetField<8, 9>(info) == TileModeMacrotiled;
            side.isCompressed = GetField<16, 31>(m_registers.Read(TavReg::RbRenderCntl)) != 0;
            return side;
        }
        if (m_bufferId == DepthBufferId) {
            side.bytes = DepthBytes(GetField<0, 2>(m_registers.Read(TavReg::DepthBuffer)));
            side.address = m_registers.ReadAddress(TavReg::DepthBuffer + 1);
            side.pitch = GetField<0, 13>(m_registers.Read(TavReg::DepthBuffer + 3)) * PitchUnit;
            side.isCompressed = GetField<14, 15>(m_registers.Read(TavReg::RbRenderCntl)) != 0;
        } else {
            side.bytes = GetField<0>(m_registers.Read(TavReg::StencilBuffer));
            side.address = m_registers.ReadAddress(TavReg::StencilBuffer + 1);
            side.pitch = GetField<0, 11>(m_registers.Read(TavReg::StencilBuffer + 3)) * PitchUnit;
        }
        side.place = m_targetsInMemory ? Place::Memory : Place::Gmem;
        return side;
    }

    Side ResolveBuffer(uint32_t samples) const
    {
        const uint32_t mode = m_registers.Read(TavReg::ResolveBuffer);
        return {.place = GetField<InMemoryBit>(mode) != 0 ? Place::Memory : Place::Gmem,
                .address = Make64(m_registers.Read(TavReg::ResolveBuffer + 1) & ~(PitchUnit - 1),
                                  GetField<0, 16>(m_registers.Read(TavReg::ResolveBuffer + 2))),
                .pitch = GetField<0, 14>(m_registers.Read(TavReg::ResolveBuffer + 3)) * PitchUnit,
                .samples = samples,
                .isMacrotiled = GetField<0, 1>(mode) == MacrotiledMode,
                .isCompressed = GetField<CompressedBit>(mode) != 0};
    }

    // Where row y of the window starts. GMEM holds the bin alone, so its rows are counted from the bin's corner.
    uint64_t RowAddress(const Side& side, uint32_t y) const
    {
        if (side.place == Place::Memory)
            return side.address + uint64_t{y} * side.pitch + m_window.x0 * side.PixelBytes();
        return side.address + uint64_t{y - m_binY} * side.pitch + (m_window.x0 - m_binX) * side.PixelBytes();
    }

    // A GMEM side must stay inside the bin, and the bin inside GMEM.
    void CheckGmem(const Side& side) const
    {
        if (side.place != Place::Gmem) return;
        const bool hasBin = m_binWidth != 0 && m_binHeight != 0;
        if (!hasBin || (m_window.x0 < m_binX || m_window.y0 < m_binY || m_window.x1 > m_binX + m_binWidth ||
                        m_window.y1 > m_binY + m_binHeight)) {
            throw GpuFault{GpuFormat("resolve window %s beyond the bin (%u,%u) %ux%u", m_window.Name().c_str(), m_binX,
                                     m_binY, m_binWidth, m_binHeight)};
        }
        const uint64_t rowBytes = uint64_t{m_window.Width()} * side.PixelBytes();
        const uint64_t end = RowAddress(side, m_window.y1 - 1) + rowBytes;
        if (side.pitch < rowBytes || end > m_gmem.size()) {
            throw GpuFault{GpuFormat("resolve of %s in GMEM 0x%" PRIx64 "-0x%" PRIx64
                                     " with a pitch of %u, in %zu bytes",
                                     m_window.Name().c_str(), side.address, end, side.pitch, m_gmem.size())};
        }
    }

    std::span<std::byte> GmemRow(const Side& side, uint32_t y)
    {
        return std::span(m_gmem).subspan(RowAddress(side, y), size_t{m_window.Width()} * side.PixelBytes());
    }

    void ReadRow(const Side& side, uint32_t y, std::span<std::byte> row)
    {
        if (side.place == Place::Gmem) {
            const auto from = GmemRow(side, y);
            std::copy(from.begin(), from.end(), row.begin());
        } else {
            m_memory.Read(RowAddress(side, y), row);
        }
    }

    void WriteRow(const Side& side, uint32_t y, std::span<const std::byte> row)
    {
        if (side.place == Place::Gmem)
            std::copy(row.begin(), row.end(), GmemRow(side, y).begin());
        else
            m_memory.Write(RowAddress(side, y), row);
    }

    GpuOperation Copy()
    {
        if (GetField<ClearOnStoreBit>(m_control) != 0) return Skip("clear on store");
        const bool resolves = GetField<ResolvesBit>(m_control) != 0;
        Side source = RenderTarget();
        Side target = ResolveBuffer(resolves ? 1 : m_samples);
        target.bytes = source.bytes;
        // A target in GMEM is loaded from the render target, which then lies in memory.
        if (target.place == Place::Gmem) source.place = Place::Memory;
        if (const char* obstacle = source.Obstacle()) return Skip(obstacle);
        if (const char* obstacle = target.Obstacle()) return Skip(obstacle);
        if (resolves && m_samples > 1 && !CanAverage(source)) return Skip("resolve of this format");
        CheckGmem(source);
        CheckGmem(target);

        std::vector<std::byte> from(size_t{m_window.Width()} * source.PixelBytes());
        std::vector<std::byte> to(size_t{m_window.Width()} * target.PixelBytes());
        for (uint32_t y = m_window.y0; y < m_window.y1; y++) {
            ReadRow(source, y, from);
            if (resolves)
                Average(source, from, to);
            else
                to = from;
            WriteRow(target, y, to);
        }

        const char* kind = target.place == Place::Gmem ? "load" : source.place == Place::Gmem ? "store" : "copy";
        const std::string samples = resolves ? GpuFormat(" resolving %u samples", m_samples) : "";
        return {.line = GpuFormat("resolve %s%s %s %s -> %s", kind, samples.c_str(), m_label.c_str(),
                                  source.Name().c_str(), target.Name().c_str())};
    }

    // Colour targets whose channels are bytes; the averages round to nearest.
    bool CanAverage(const Side& side) const
    {
        return m_bufferId < ColorTargetCount && side.bytes == 4 &&
               GetField<0, 7>(m_registers.Read(TavReg::ColorBuffer + m_bufferId * TavColorTargetStride)) <= 52;
    }

    void Average(const Side& source, std::span<const std::byte> from, std::span<std::byte> to) const
    {
        for (size_t pixel = 0; pixel < m_window.Width(); pixel++) {
            for (size_t byte = 0; byte < source.bytes; byte++) {
                uint32_t sum = 0;
                for (size_t sample = 0; sample < m_samples; sample++)
                    sum += static_cast<uint8_t>(from[pixel * source.PixelBytes() + sample * source.bytes + byte]);
                to[pixel * source.bytes + byte] = static_cast<std::byte>((sum + m_samples / 2) / m_samples);
            }
        }
    }

    // The clear value in the target's own bits, and which of its bytes the channel mask lets through.
    GpuOperation Fill()
    {
        const Side target = RenderTarget();
        if (const char* obstacle = target.Obstacle()) return Skip(obstacle);
        CheckGmem(target);

        std::array<uint32_t, 4> value;
        for (uint32_t i = 0; i < value.size(); i++)
            value[i] = m_registers.Read(TavReg::ResolveClearValue + i);
        std::array<std::byte, sizeof(value)> bits;
        std::memcpy(bits.data(), value.data(), bits.size());
        std::array<bool, sizeof(value)> written{};
        if (const char* obstacle = WrittenBytes(target, bits, written)) return Skip(obstacle);

        std::vector<std::byte> row(size_t{m_window.Width()} * target.PixelBytes());
        for (uint32_t y = m_window.y0; y < m_window.y1; y++) {
            ReadRow(target, y, row);
            for (size_t at = 0; at < row.size(); at += target.bytes)
                for (size_t byte = 0; byte < target.bytes; byte++)
                    if (written[byte]) row[at + byte] = bits[byte];
            WriteRow(target, y, row);
        }
        return {.line = GpuFormat("resolve fill %s %s value %08x", m_label.c_str(), target.Name().c_str(), value[0])};
    }

    // Mask bits 4-7: channels of a colour, or depth and stencil. A colour's channels may come in another order.
    const char* WrittenBytes(const Side& target, std::span<std::byte, 16> bits, std::span<bool, 16> written) const
    {
        const uint32_t mask = GetField<4, 7>(m_control);
        if (m_bufferId == StencilBufferId) {
            written[0] = mask != 0;
            return nullptr;
        }
        if (m_bufferId == DepthBufferId) {
            const bool hasStencil = GetField<0, 2>(m_registers.Read(TavReg::DepthBuffer)) == DepthWithStencil;
            for (uint32_t byte = 0; byte < target.bytes; byte++)
                written[byte] = HasBit(mask, hasStencil && byte == StencilByte ? 1 : 0);
            return nullptr;
        }

        const uint32_t info = m_registers.Read(TavReg::ColorBuffer + m_bufferId * TavColorTargetStride);
        const uint32_t format = GetField<0, 7>(info);
        const uint32_t swap = GetField<13, 14>(info);
        const bool isBytes = format >= 48 && format <= 52;
        if (swap != 0 && !(isBytes && swap == 1)) return "fill with swapped components";
        if (swap == 1) std::swap(bits[0], bits[2]);
        if (mask == 0xf) {
            std::fill(written.begin(), written.end(), true);
            return nullptr;
        }
        if (!isBytes) return "fill of part of the channels";
        for (uint32_t channel = 0; channel < 4; channel++)
            written[swap == 1 && channel != 1 && channel != 3 ? 2 - channel : channel] = HasBit(mask, channel);
        return nullptr;
    }

    GpuMemory& m_memory;
    std::vector<std::byte>& m_gmem;
    GpuRegisterFile& m_registers;
    uint32_t m_control;
    uint32_t m_bufferId;
    uint32_t m_samples;
    Window m_window;
    bool m_targetsInMemory = false;
    uint32_t m_binX = 0, m_binY = 0, m_binWidth = 0, m_binHeight = 0;
    std::string m_label;
};

} // namespace

GpuOperation GpuResolveEngine::Run(GpuRegisterFile& registers, uint32_t bin)
{
    return Blit(m_memory, m_gmem, registers).Run(bin);
}
