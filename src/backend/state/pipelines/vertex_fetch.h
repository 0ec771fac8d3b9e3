// How the vertex fetcher of one pass feeds the inputs of its vertex shader.
#pragma once

#include "common/pm4.h"
#include "common/tav_format.h"
#include "core/objects/pipelines/pipeline_info.h"

struct ZelcIoRecord;

struct TavVfdDecode {
    uint32_t binding = 0;
    uint32_t offset = 0; // bytes into the vertex
    bool perInstance = false;
    TavFormatCode format = TavFormatNone;
    TavComponentSwap swap = TavSwapRgba;
    bool bit30 = false;
    bool toFloat = false;

    constexpr uint32_t Pack() const
    {
        return Field<0, 4>(binding) | Field<5, 16>(offset) | Field<17>(perInstance) | Field<20, 27>(format) |
               Field<28, 29>(swap) | Field<30>(bit30) | Field<31>(toFloat);
    }
};

struct TavVfdDestination {
    uint32_t componentMask = 0;
    uint32_t reg = 0;

    constexpr uint32_t Pack() const { return Field<0, 3>(componentMask) | Field<4, 11>(reg); }
};

struct TavVfdRegs {
    struct Input {
        TavVfdDecode decode = {};
        uint32_t stepRate = 0;
        TavVfdDestination destination = {};
    };

    uint32_t bindingMask = 0; // those that the shader reads
    std::array<uint32_t, ZelMaxVertexSlots> strides = {};
    uint32_t inputCount = 0;
    std::array<Input, ZelMaxVertexSlots> inputs = {};
    uint32_t indexOffset = 0; // neither is part of the stream
    uint32_t instanceOffset = 0;

    void SetInputs(std::span<const ZelcIoRecord> shaderInputs, const ZelVertexInputState& state);

    // Orders the inputs as they lie in memory, the per-instance ones last.
    void OptimizeFetchInstructions();

    uint32_t SizeOfWrite() const;
    void Write(Pm4Writer& out) const;
};
