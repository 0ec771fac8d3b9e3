// How the vertex fetcher of one pass feeds the inputs of its vertex shader.
#pragma once

#include "common/tav_fields.h"
#include "core/objects/pipelines/pipeline_info.h"

struct ZelcIoRecord;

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
