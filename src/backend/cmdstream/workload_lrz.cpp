// Follows a render pass's draws to decide what each may do with the low-resolution depth buffer. The buffer holds one
// bound for each block, which is of use only while all depth tests point the same way.

#include "backend/cmdstream/workload.h"
#include "backend/state/pipelines/pipeline.h"
#include "common/tav_fields.h"
#include "device/device.h"
#include "diagnostics/bin_log.h"

ZelResult TavWorkload::AnswerLrzQuestion(TavLrzState& lrz, const TavPipeline& pipeline, const LrzQuestion& question)
{
    const uint32_t wanted = pipeline.LrzControl();
    const TavCompare compare = pipeline.DepthCompare();
    bool enable = lrz.valid && (wanted & TavLrzEnable);
    bool write = lrz.valid && (wanted & TavLrzWrite) && !lrz.writesStopped;

    const bool fastCleared = lrz.fastClearDirection != TavLrzDirection::None;
    TavLrzDirection direction = wanted & TavLrzGreater ? TavLrzDirection::Greater : TavLrzDirection::Less;
    if (fastCleared && IsAnyOf(compare, TavCompare::Never, TavCompare::Equal)) direction = lrz.fastClearDirection;

    const bool keepsFastClear =
        enable && direction == lrz.fastClearDirection && Pass().multiviewMode == ZelMultiviewMode::Off;
    const ZelResult result = enable && fastCleared && !keepsFastClear ? ZelErrorGeneral : ZelSuccess;

    const bool changesDirection = IsAnyOf(compare, TavCompare::NotEqual, TavCompare::Always) ||
                                  (lrz.direction != TavLrzDirection::None && lrz.direction != direction);
    if (changesDirection && pipeline.WritesDepth()) {
        ZEL_BIN_LOG(Device(), DriverFlow,
                    "LRZ permanently disabled due to direction change while depth writes enabled.");
        lrz.Invalidate();
        return result;
    }
    if (changesDirection) {
        ZEL_BIN_LOG(Device(), DriverFlow, "LRZ temporarily disabled due to direction change.");
        enable = write = false;
    } else {
        // What a blended draw covers stays visible through it, so LRZ writes stop for the rest of the pass. A
        // pipeline's control already leaves the write out for any draw that reads the destination, so this finds no
        // write to stop; it is kept so that the stop does not rest on how the control was built.
        if (write && pipeline.ReadsDestination() && pipeline.WritesDepth()) {
            write = false;
            lrz.writesStopped = true;
        }
        if (enable) lrz.direction = direction;
    }

    lrz.used |= enable;
    lrz.controlWithoutWrite = wanted & ~(TavLrzEnable | TavLrzWrite | TavLrzGreater | TavLrzFastClear);
    if (enable) lrz.controlWithoutWrite |= TavLrzEnable;
    if (direction == TavLrzDirection::Greater) lrz.controlWithoutWrite |= TavLrzGreater;
    if (keepsFastClear) lrz.controlWithoutWrite |= TavLrzFastClear;
    lrz.control = lrz.binningControl = write ? lrz.controlWithoutWrite | TavLrzWrite : lrz.controlWithoutWrite;

    // Neither a message nor a fill may be skipped.
    if (result == ZelSuccess && !changesDirection) {
        m_lrzAnswers[std::exchange(m_nextLrzAnswer, m_nextLrzAnswer ^ 1)] = {.question = question, .record = lrz};
    }
    return result;
}
