#include "krn/gpu_blit_engine.h"

#include "krn/gpu_fault.h"

#include <cstring>

namespace {

enum Mode : uint32_t { ModeFill, ModeCopy, ModeConvert, ModeTexture };

constexpr uint32_t PitchUnit = 64;
constexpr uint32_t FractionMark = 0x4000;

// Colour format codes ascend with the size of an element. The YCbCr formats follow these.
uint32_t BytesPerElement(uint32_t format)
{
    constexpr struct {
        uint32_t first, last, bytes;
    } Ranges[] = {{2, 6, 1}, {8, 25, 2}, {33, 33, 3}, {48, 76, 4}, {96, 105, 8}, {130, 132, 16}};
    for (const auto& range : Ranges)
        if (format >= range.first && format <= range.last) return range.bytes;
    return 0;
}

struct Surface {
    Surface(GpuRegisterFile& registers, TavReg firstReg)
        : info(registers.Read(firstReg)), address(registers.ReadAddress(firstReg + 1)),
          pitch(GetField<0, 16>(registers.Read(firstReg + 3)) * PitchUnit), bytes(BytesPerElement(GetField<0, 7>(info)))
    {
    }

    const char* Obstacle() const
    {
        if (GetField<8, 9>(info) != 0) return "tiled surface";
        if (GetField<12>(info) != 0) return "compressed surface";
        if (bytes == 0) return "unknown or YCbCr format";
        if (address >= GpuMemory::GmemBase && address < GpuMemory::GmemEnd) return "surface in GMEM";
        return nullptr;
    }
    bool SwapsComponents() const { return GetField<10, 11>(info) != 0; }
    uint64_t At(uint32_t x, uint32_t y) const { return address + uint64_t{y} * pitch + x * bytes; }

    uint32_t info;
    uint64_t address;
    uint32_t pitch;
    uint32_t bytes;
};

struct Rect {
    // The corners are inclusive.
    Rect(uint32_t first, uint32_t last)
        : x(GetField<0, 15>(first)), y(GetField<16, 31>(first)),
          width(static_cast<int32_t>(GetField<0, 15>(last) - x) + 1),
          height(static_cast<int32_t>(GetField<16, 31>(last) - y) + 1)
    {
    }

    bool IsEmpty() const { return width <= 0 || height <= 0; }

    uint32_t x, y;
    int32_t width, height;
};

const char* Fill(GpuMemory& memory, GpuRegisterFile& registers, const Surface& target, const Rect& rect)
{
    if (target.SwapsComponents()) return "fill with swapped components";

    std::array<uint32_t, 4> value;
    for (uint32_t i = 0; i < value.size(); i++)
        value[i] = registers.Read(TavReg::T2dFillValue + i);
    std::vector<std::byte> row(rect.width * target.bytes);
    for (size_t offset = 0; offset < row.size(); offset += target.bytes)
        std::memcpy(&row[offset], value.data(), target.bytes);

    for (int32_t y = 0; y < rect.height; y++)
        memory.Write(target.At(rect.x, rect.y + y), row);
    return nullptr;
}

const char* CopyObstacle(GpuRegisterFile& registers, uint32_t mode)
{
    const uint32_t control = registers.Read(TavReg::T2dControl);
    if (GetField<0, 2>(control) != 0) return "rotation";
    if (GetField<6, 7>(control) != 0) return "blending or raster operation";
    if (mode == ModeTexture) {
        const uint32_t texture = registers.Read(TavReg::T2dSrcTexture);
        if (GetField<8, 9>(texture) != 0) return "tiled surface";
        if (GetField<14, 15>(texture) != 0) return "multisampled source";
    }
    return nullptr;
}

const char* Copy(GpuMemory& memory, const Surface& source, const Rect& from, const Surface& target, const Rect& to)
{
    if (const char* obstacle = source.Obstacle()) return obstacle;
    if (source.info != target.info) return "format conversion";
    if (from.width != to.width || from.height != to.height || ((from.x | from.y) & FractionMark) != 0) return "scaling";

    // Overlapping rectangles are copied from the far end.
    const bool upwards = target.At(to.x, to.y) > source.At(from.x, from.y);
    std::vector<std::byte> row(to.width * target.bytes);
    for (int32_t i = 0; i < to.height; i++) {
        const uint32_t y = upwards ? to.height - 1 - i : i;
        memory.Read(source.At(from.x, from.y + y), row);
        memory.Write(target.At(to.x, to.y + y), row);
    }
    return nullptr;
}

} // namespace

const char* GpuRunBlit(GpuMemory& memory, GpuRegisterFile& registers, uint32_t mode,
                       std::span<const uint32_t, GpuBlitRectWords> rect)
{
    if (mode > ModeTexture) throw GpuFault{GpuFormat("unknown blit mode %u", mode)};

    const Surface target(registers, TavReg::T2dDstInfo);
    const Rect to(rect[2], rect[3]);
    if (const char* obstacle = target.Obstacle()) return obstacle;
    if (to.IsEmpty()) return "empty or mirrored rectangle";
    if (mode == ModeFill) return Fill(memory, registers, target, to);

    if (const char* obstacle = CopyObstacle(registers, mode)) return obstacle;
    return Copy(memory, Surface(registers, TavReg::T2dSrcInfo), Rect(rect[0], rect[1]), target, to);
}
