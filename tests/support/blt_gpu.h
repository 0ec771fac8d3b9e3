// A blit device for any chip, whose surfaces lie in the stand-in kernel's memory and whose streams run on its GPU.
#pragma once

#include "blt/backend/device.h"
#include "support/blt_client.h"
#include "support/gpu.h"

// What an operation wrote, and what the GPU made of it.
struct BltRun {
    std::vector<uint32_t> words;
    std::vector<GpuPacket> packets;

    // Every value written to the register, in order.
    std::vector<uint32_t> Values(TavReg reg) const;
    // The last value of each; a register that this run has not written fails the test.
    uint32_t Reg(TavReg reg) const { return Regs(reg, 1)[0]; }
    std::vector<uint32_t> Regs(TavReg first, uint32_t count) const;
    std::vector<std::vector<uint32_t>> Payloads(Pm4Opcode opcode) const;
};

// Adjust `create` before the first use of the device.
class BltGpu : public BltClient {
public:
    struct Shape {
        _ZPXPIXELFORMAT format = ZPX_FORMAT_R8G8B8A8_UNORM;
        uint32_t width = 64;
        uint32_t height = 32;
        uint32_t samples = 1;
        BltTiling tiling = BltTiling::Linear;
        BltSurfaceOrigin origin = BltSurfaceOrigin::TopLeft;
        bool compressed = false; // with both further compression bits
    };

    explicit BltGpu(ZelChip chip = {ZelGpuModel::Ravo, 100});

    TavBltDevice& Tav() { return static_cast<TavBltDevice&>(Device()); }

    // Zeroed and mapped, padded to 64 x 16 pixels. A format with 32-bit depth and stencil has the stencil in plane 1.
    BltSurface Surface(const Shape& shape);
    static BltSurface GmemSurface(const Shape& shape, uint32_t offset = 0);

    // Reserves `size` words, has them written, and runs them. The test fails unless the operation succeeds and writes
    // every one of them, and no more.
    BltRun Exec(uint32_t size, const std::function<BltResult(BltCmdBufDesc&)>& operation);
    BltRun Write(uint32_t size, const TestGpu::StreamWriter& writer);

    TestGpu gpu;
};
