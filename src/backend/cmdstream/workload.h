// The backend half of a workload: its binning and query chunks, the LRZ state of its attachments, and the words on
// which the GPU decides at run time what was not yet known when a command was recorded.
#pragma once

#include "backend/state/downcast.h"
#include "backend/state/pipelines/pipeline.h"
#include "core/recording/passes/render_pass.h"
#include "core/recording/workload.h"

#include <cstring>

class TavPipeline;
class ZelManagedBuf;
class ZelMemObj;

// One for each subpass, in GPU memory. A conditional execution tests one of the words against `zero`.
struct TavSubpassCondInfo {
    uint32_t zero;
    uint32_t binned;
    uint32_t direct;
    std::array<uint32_t, 32> views;
};
static_assert(sizeof(TavSubpassCondInfo) == 35 * sizeof(uint32_t));

// One copy of a subpass's render-target commands.
struct TavFboStateBuffer {
    uint32_t* words = nullptr; // null: not made yet
    uint64_t gpuAddress = 0;
    uint32_t size = 0; // words
};

enum TavFboCopy : uint32_t { TavFboCopyRender, TavFboCopyBinning, TavFboCopyCount };

// Which depth values pass the test.
enum class TavLrzDirection : uint32_t { Less, Greater, None = ~0u };

// What is known of a depth attachment's low-resolution depth buffer during one render-pass instance.
struct TavLrzState {
    // GRAS_LRZ_CNTL for the next draw.
    uint32_t controlWithoutWrite = 0;
    uint32_t control = 0;
    uint32_t binningControl = 0;

    // From here to the end, what an LRZ question asks of the record (TavWorkload::AskLrzQuestion), which reads it as
    // the words that hold it: no byte between the fields is left undefined.
    bool valid = false; // the buffer was cleared in this instance, and has kept up with the depth buffer
    bool writesStopped = false;
    bool used = false; // by any draw so far
    uint8_t unused = 0;
    TavLrzDirection direction = TavLrzDirection::None;          // of the draws so far
    TavLrzDirection fastClearDirection = TavLrzDirection::None; // the one that the fast clear's value suits

    // Switches LRZ off for the rest of the instance.
    void Invalidate()
    {
        controlWithoutWrite = control = binningControl = 0;
        valid = false;
    }
};

class TavWorkload final : public ZelWorkload {
public:
    explicit TavWorkload(const CreateData& data);

    ZelSubpassChunks& BinningChunks() { return m_binningChunks; }
    ZelSubpassChunks& QueryChunks() { return m_queryChunks; }

    // That of the subpass's depth attachment, or the first when it has none. Null without attachments.
    TavLrzState* LrzState(uint32_t subpass);

    // Updates a subpass's LRZ state for a draw with the pipeline. Fails when the fast clear cannot be kept, and
    // the buffer must be filled instead.
    ZelResult ValidateLrzStates(TavLrzState& lrz, const TavPipeline& pipeline);

    // A secondary command buffer's workload has no condition words: the pointer is null, and the addresses are 0.
    TavSubpassCondInfo* CondInfo(uint32_t subpass) const;
    uint64_t CondZeroAddress(uint32_t subpass) const
    {
        return CondAddress(subpass, offsetof(TavSubpassCondInfo, zero));
    }
    uint64_t CondModeAddress(uint32_t subpass, bool binned) const
    {
        return CondAddress(subpass,
                           binned ? offsetof(TavSubpassCondInfo, binned) : offsetof(TavSubpassCondInfo, direct));
    }
    uint64_t CondViewAddress(uint32_t subpass, uint32_t view) const
    {
        return CondAddress(subpass, offsetof(TavSubpassCondInfo, views) + view * sizeof(uint32_t));
    }

    // The workload's own copy of the render-target commands, which are rewritten for each view. The first call with a
    // stream reserves the room there. Null without a framebuffer.
    const TavFboStateBuffer* GetFboStateBuffer(ZelManagedBuf* stream, uint32_t subpass, TavFboCopy copy);

    void HwSetRenderMode(uint32_t subpass, ZelRenderMode mode, ZelRenderModeReason reason) override;
    void HwSetViewMask(uint32_t subpass, uint32_t viewMask) override;

private:
    ZelResult HwInit() override;
    void HwDestroy(const ZelAllocatorStack* allocator) override;
    void HwRetire() override;
    ZelResult HwReuse() override;
    ZelResult AcquireConditionMemory();
    ZelResult HwSetActivePass() override;

    uint64_t CondAddress(uint32_t subpass, size_t offset) const;

    // The records of the active pass, or none. The pass's subpasses may take their depth from other attachments
    // than those of the last pass, so the record last found for a subpass is forgotten. The pass's share of the
    // LRZ question is set here too: the pass changes only with the records.
    void UseLrzStates(std::span<TavLrzState> states)
    {
        m_lrz = states;
        m_lrzSubpass = NoLrzSubpass;
        m_lrzPassQuestion = uint64_t{Pass().multiviewMode == ZelMultiviewMode::Off} << LrzPassQuestionShift;
    }
    static constexpr uint32_t NoLrzSubpass = ~0u;

    // ValidateLrzStates depends on nothing but what a question holds, and a switch between pipelines asks it the same
    // few questions again and again. So the last answers that only updated the record are kept, with their questions.
    // The question holds every field of the record that the answer reads or keeps, so the record that an answer
    // leaves is the same for the same question, and is copied whole.
    struct LrzQuestion {
        uint64_t pipelineAndPass = ~0ull; // none is all ones, which no pipeline's inputs are
        uint64_t flagsAndDirection = 0;   // the record from `valid` to `direction`
        uint32_t fastClearDirection = 0;
        bool operator==(const LrzQuestion&) const = default;
    };
    struct LrzAnswer {
        LrzQuestion question;
        TavLrzState record;
    };
    // Above the pipeline's inputs, which take the low 37 bits.
    static constexpr uint32_t LrzPassQuestionShift = 37;
    LrzQuestion AskLrzQuestion(const TavLrzState& lrz, const TavPipeline& pipeline) const;
    [[gnu::noinline]] ZelResult AnswerLrzQuestion(TavLrzState& lrz, const TavPipeline& pipeline,
                                                  const LrzQuestion& question);

    ZelSubpassChunks m_binningChunks;
    ZelSubpassChunks m_queryChunks;
    ZelArray<std::array<TavFboStateBuffer, TavFboCopyCount>> m_fboStateBuffers; // by subpass
    ZelArray<TavLrzState> m_lrzStates; // by attachment; kept for the next recording
    std::span<TavLrzState> m_lrz;      // those of the active pass
    ZelMemObj* m_conditionMemory = nullptr;
    std::array<LrzAnswer, 2> m_lrzAnswers = {};
    uint64_t m_lrzPassQuestion = 0; // the pass's share of the question, which holds as long as m_lrz
    uint32_t m_nextLrzAnswer = 0;
    // The subpass whose record LrzState found last, and that record; they hold only as long as m_lrz.
    uint32_t m_lrzSubpass = NoLrzSubpass;
    TavLrzState* m_lrzOfSubpass = nullptr;
};

inline TavLrzState* TavWorkload::LrzState(uint32_t subpass)
{
    // Every pipeline bind in a pass asks, mostly for the subpass of the bind before.
    if (subpass == m_lrzSubpass) [[likely]]
        return m_lrzOfSubpass;
    if (m_lrz.empty()) return nullptr;
    const ZelSubpassDescription& description = Pass().renderPass->Subpass(subpass);
    m_lrzSubpass = subpass;
    return m_lrzOfSubpass = &m_lrz[description.HasDepthStencil() ? description.depthStencil : 0];
}

// The look-up runs at every pipeline bind in a pass, inlined into the state validation; an answer is worked out
// only for a question not seen lately.
inline TavWorkload::LrzQuestion TavWorkload::AskLrzQuestion(const TavLrzState& lrz, const TavPipeline& pipeline) const
{
    static_assert(offsetof(TavLrzState, direction) - offsetof(TavLrzState, valid) == 4 &&
                  offsetof(TavLrzState, fastClearDirection) - offsetof(TavLrzState, valid) == 8);
    LrzQuestion question = {.pipelineAndPass = pipeline.LrzInputs() | m_lrzPassQuestion};
    std::memcpy(&question.flagsAndDirection, &lrz.valid, sizeof(question.flagsAndDirection));
    question.fastClearDirection = ToUnderlying(lrz.fastClearDirection);
    return question;
}

inline ZelResult TavWorkload::ValidateLrzStates(TavLrzState& lrz, const TavPipeline& pipeline)
{
    const LrzQuestion question = AskLrzQuestion(lrz, pipeline);
    for (const LrzAnswer& answer : m_lrzAnswers) {
        if (answer.question != question) continue;
        lrz = answer.record;
        return ZelSuccess;
    }
    return AnswerLrzQuestion(lrz, pipeline, question);
}
