// What a command buffer's backend keeps from one draw to the next, apart from its groups and descriptors.
#pragma once

#include "common/pm4.h"
#include "common/tav_draw_initiator.h"
#include "common/tav_fields.h"
#include "core/objects/pipelines/pipeline_types.h"

#include <vulkan/vulkan_core.h>

// By ZelPrimitiveType; the types past the end have none.
inline constexpr TavPrimType TavPrimTypes[] = {
    TavPrimType::PointList,
    TavPrimType::LineList,
    TavPrimType::Type7,
    TavPrimType::LineStrip,
    TavPrimType::TriangleList,
    TavPrimType::TriangleStrip,
    TavPrimType::TriangleFan,
    TavPrimType::None,
    TavPrimType::None,
    TavPrimType::None,
    TavPrimType::LineListWithAdjacency,
    TavPrimType::LineStripWithAdjacency,
    TavPrimType::TriangleListWithAdjacency,
    TavPrimType::TriangleStripWithAdjacency,
    TavPrimType::PatchList,
};

constexpr TavPrimType ZelPrimTypeToTavPrimType(ZelPrimitiveType type)
{
    return ToUnderlying(type) < std::size(TavPrimTypes) ? TavPrimTypes[ToUnderlying(type)] : TavPrimType::None;
}

// The initiator of the application's draws without indices, whole. A graphics pipeline keeps its own, as its topology
// never changes.
constexpr uint32_t TavDirectInitiatorWord(ZelPrimitiveType type)
{
    return TavDrawInitiator{.primitive = ZelPrimTypeToTavPrimType(type), .bit21 = true}.Pack();
}

struct TavIndexBufferState {
    uint64_t address = 0;
    uint32_t count = 0; // indices from there to the end of the buffer
    TavIndexSize size = TavIndexSize::Bits8;

    TavDrawInitiator Initiator() const { return {.source = TavIndexSource::Buffer, .indexSize = size}; }
};

// What the vertex fetcher adds to vertex and instance numbers. As constructed, unknown.
struct TavVertexOffsets {
    static constexpr uint32_t Size = 2 * Pm4Type4Size(1);

    uint32_t index = ~0u;
    uint32_t instance = ~0u;

    bool operator==(const TavVertexOffsets&) const = default;

    void Write(Pm4Writer& out) const
    {
        out.Reg(TavReg::VfdIndexOffset, index);
        out.Reg(TavReg::VfdInstanceOffset, instance);
    }
};

// A face's three values share a register, and each may be dynamic or the pipeline's. So no pipeline stream holds them.
struct TavStencilValues {
    using Value = uint8_t TavStencilRefAndMasks::*;

    static constexpr uint32_t Size = Pm4Type4Size(2);

    TavStencilRefAndMasks front;
    TavStencilRefAndMasks back;
    bool changed = false; // since the last draw
    bool setByApplication = false;

    void Store(Value value, uint32_t frontValue, uint32_t backValue)
    {
        front.*value = static_cast<uint8_t>(frontValue);
        back.*value = static_cast<uint8_t>(backValue);
    }

    void SetDynamic(Value value, VkStencilFaceFlags faces, uint32_t to)
    {
        Store(value, faces & VK_STENCIL_FACE_FRONT_BIT ? to : front.*value,
              faces & VK_STENCIL_FACE_BACK_BIT ? to : back.*value);
        changed = setByApplication = true;
    }

    void Write(Pm4Writer& out) const { out.Reg(TavReg::StencilRefAndMasks, front, back); }
};

// Values reach a shader's constants through the command processor's scratch RAM. This is the word that follows the
// header of Pm4OpScratchWrite.
enum class TavScratchRam : uint32_t { PushConstants = 0, ViewIndex = 0x02000000, DrawParams = 0x02400000 };

constexpr uint32_t TavSizeOfScratchWrite(uint32_t words) { return Pm4Type7Size(1 + words); }

// The data of the TavScratchRam::ViewIndex and TavScratchRam::DrawParams writes.
struct TavScratchViewIndex {
    static constexpr uint32_t WordCount = 4;

    uint32_t view = 0;

    constexpr std::array<uint32_t, WordCount> Words() const { return {view, 0, 0, 0}; }
};

struct TavScratchDrawParams {
    static constexpr uint32_t WordCount = 4;

    uint32_t drawIndex = 0;
    int32_t firstVertex = 0; // the vertex offset of an indexed draw
    uint32_t firstInstance = 0;

    constexpr std::array<uint32_t, WordCount> Words() const
    {
        return {drawIndex, static_cast<uint32_t>(firstVertex), firstInstance, 0};
    }
};

constexpr uint32_t TavViewIndexWriteSize = Pm4OpSize<TavScratchRam, TavScratchViewIndex>;

inline void TavWriteViewIndex(Pm4Writer& out, uint32_t view)
{
    out.Op(Pm4OpScratchWrite, TavScratchRam::ViewIndex, TavScratchViewIndex{.view = view});
}
