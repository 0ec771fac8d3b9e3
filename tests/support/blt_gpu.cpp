#include "support/blt_gpu.h"

#include "blt/core/pixels/conversions.h"
#include "common/tav_format.h"

namespace {

constexpr uint32_t Unwritten = 0xbaadf00d;

BltSurface Describe(const BltGpu::Shape& shape)
{
    BltSurface surface;
    surface.width = shape.width;
    surface.height = shape.height;
    surface.paddedWidth = AlignUp(shape.width, 64);
    surface.paddedHeight = AlignUp(shape.height, 16);
    surface.samples = shape.samples;
    surface.format = shape.format;
    surface.tiling = shape.tiling;
    surface.origin = shape.origin;

    const bool stencilPlane = BltIsPlanarDepth(shape.format);
    for (uint32_t i = 0; i < (stencilPlane ? 2 : ZpxPlaneCount(shape.format)); i++) {
        const uint32_t bytes = stencilPlane ? (i == 0 ? 4 : 1) : ZpxBytesPerElement(shape.format);
        surface.planes[i].pitch = surface.paddedWidth * bytes * shape.samples;
        surface.planes[i].slicePitch = uint64_t{surface.planes[i].pitch} * surface.paddedHeight;
    }
    return surface;
}

} // namespace

std::vector<uint32_t> BltRun::Values(TavReg reg) const
{
    std::vector<uint32_t> values;
    for (const GpuPacket& packet : packets) {
        const uint32_t index = ToUnderlying(reg) - packet.code;
        if (packet.isRegisterWrite && index < packet.payload.size()) values.push_back(packet.payload[index]);
    }
    return values;
}

std::vector<uint32_t> BltRun::Regs(TavReg first, uint32_t count) const
{
    std::vector<uint32_t> last;
    for (uint32_t i = 0; i < count; i++) {
        const std::vector<uint32_t> values = Values(first + i);
        EXPECT_FALSE(values.empty()) << "register 0x" << std::hex << ToUnderlying(first + i) << " was not written";
        last.push_back(values.empty() ? Unwritten : values.back());
    }
    return last;
}

std::vector<std::vector<uint32_t>> BltRun::Payloads(Pm4Opcode opcode) const
{
    std::vector<std::vector<uint32_t>> payloads;
    for (const GpuPacket& packet : packets) {
        if (!packet.isRegisterWrite && packet.code == opcode) payloads.push_back(packet.payload);
    }
    return payloads;
}

BltGpu::BltGpu(ZelChip chip) : BltClient(chip)
{
    const GpuBuffer scratch = gpu.Allocate(16);
    create.scratchMem = {
        .gpuAddress = scratch.address, .hostAddress = scratch.words.data(), .size = scratch.words.size_bytes()};
}

BltSurface BltGpu::Surface(const Shape& shape)
{
    BltSurface surface = Describe(shape);
    surface.flags = {
        .compressed = shape.compressed, .compressionBit2 = shape.compressed, .compressionBit3 = shape.compressed};

    for (BltPlane& plane : surface.planes) {
        if (plane.pitch == 0) continue;
        // As the driver lays out a compressed plane: its flags first, the data after them. The flag rows come in
        // sixteens of flag blocks: 64 rows of texels for blocks 4 rows high, 32 (a macrotile's rows) for blocks 2 rows
        // high, but only 16 for blocks 1 row high (8 samples of 16 bytes), which a macrotiled layout can outgrow.
        uint64_t flagBytes = 0;
        if (shape.compressed) {
            const uint32_t bytes = plane.pitch / surface.paddedWidth / shape.samples;
            const uint32_t planeIndex = static_cast<uint32_t>(&plane - surface.planes.data());
            const TavFlagBufferShape flags =
                TavFlagBufferShapeOf(TavFlagBlock(shape.format, planeIndex, bytes, shape.samples), surface.paddedWidth,
                                     surface.paddedHeight);
            flagBytes = flags.size;
            plane.flagPitch = flags.pitch;
            plane.flagSize = flagBytes;
            plane.flagSlicePitch = plane.slicePitch + flagBytes;
        }
        // With room for the rows that a macrotiled layout rounds up to, should a test make it so.
        constexpr uint32_t MacrotileRows = 32;
        const GpuBuffer memory =
            gpu.Allocate((flagBytes + plane.slicePitch + MacrotileRows * plane.pitch) / sizeof(uint32_t));
        plane.gpuAddress = memory.address + flagBytes;
        plane.hostAddress = memory.Bytes().data() + flagBytes;
        if (shape.compressed) plane.flagAddress = memory.address;
    }
    return surface;
}

BltSurface BltGpu::GmemSurface(const Shape& shape, uint32_t offset)
{
    BltSurface surface = Describe(shape);
    surface.flags.gmem = true;
    for (BltPlane& plane : surface.planes) {
        if (plane.pitch == 0) continue;
        plane.gpuAddress = offset;
        offset += static_cast<uint32_t>(plane.slicePitch);
    }
    return surface;
}

BltRun BltGpu::Exec(uint32_t size, const std::function<BltResult(BltCmdBufDesc&)>& operation)
{
    // On the heap, where the sanitizer sees an overrun.
    BltRun run = {.words = std::vector<uint32_t>(size, Unwritten), .packets = {}};
    BltCmdBufDesc cursor = {.writePointer = run.words.data(), .dwordsLeft = size};
    EXPECT_EQ(operation(cursor), BltSuccess);
    EXPECT_EQ(cursor.writePointer - run.words.data(), size) << "the size and the writer disagree";
    EXPECT_EQ(cursor.dwordsLeft, 0u);
    EXPECT_EQ(std::ranges::count(run.words, Unwritten), 0);
    if (size == 0 || cursor.dwordsLeft != 0) return run;

    // As inside the largest bin of a pass: what works on GMEM relies on that, and the rest leaves it by itself.
    static constexpr uint32_t LargestBin = 0x7f3f;
    gpu.Run([](Pm4Writer& out) {
        out.Reg(TavReg::BinSize, LargestBin);
        out.Reg(TavReg::BinOffset, 0);
    });
    // These tests judge the words; what the stand-in's 3D and resolve units cannot yet carry out they count, and the
    // gaps are named here.
    const GpuSkipAllowance gaps({"program 14 (ClearType A) is not run", "program 15 (ClearType B) is not run",
                                 "its program is not named", "unknown format", "unknown texture format",
                                 "blending or a raster operation", "resolve of this format"});
    const GpuRecorder recorder;
    gpu.Run(std::span<const uint32_t>(run.words));
    run.packets = recorder.Packets();
    return run;
}

BltRun BltGpu::Write(uint32_t size, const TestGpu::StreamWriter& writer)
{
    return Exec(size, [&](BltCmdBufDesc& cursor) {
        TavCursorWriter out(cursor, [&] { return size; });
        writer(out);
        out.Advance();
        return BltSuccess;
    });
}
