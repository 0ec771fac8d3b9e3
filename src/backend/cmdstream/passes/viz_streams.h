// The packets that name a queue's visibility streams, and their rewriting when a command buffer goes to another queue.
#pragma once

#include "backend/cmdstream/queue.h"
#include "common/tav_fields.h"
#include "platform/array.h"

// Points the visibility pass at the streams that it is to fill.
constexpr uint32_t SizeOfVscInfoAndPipeData()
{
    return Pm4Type4Size(3) + Pm4Type4Size(2) + Pm4Type4Size(2 * TavVizStreamCount) + Pm4Type4Size(TavVizStreamCount);
}
void WriteVscInfoAndPipeData(Pm4Writer& out, const TavVizStreamInfo& streams, TavBinSize binSize);

// Points a bin at the stream of its pipe.
constexpr uint32_t SizeOfSetBinData() { return Pm4OpSize<Pm4SetBinDataPayload>; }
void WriteSetBinData(Pm4Writer& out, const TavVizStreamInfo& streams, uint32_t pipe, uint32_t binWord);

struct TavVizStreamPatchPoint {
    enum class Kind : uint32_t { SetBinData, Controller };

    uint32_t* words = nullptr;
    Kind kind = Kind::SetBinData;
    TavBinSize binSize = {}; // of a controller block
    uint32_t binWord = 0;    // these two of a set-bin-data packet
    uint32_t pipe = 0;

    uint32_t Size() const { return kind == Kind::Controller ? SizeOfVscInfoAndPipeData() : SizeOfSetBinData(); }
    void Write(Pm4Writer& out, const TavVizStreamInfo& streams) const;
};

class TavVizStreamPatchList {
public:
    ZelResult Add(const ZelObject& owner, const TavVizStreamPatchPoint& point);
    void Clear() { m_count = 0; }

    // The queue whose streams the recorded packets name. It outlasts a reset.
    uint32_t QueueIndex() const { return m_queueIndex; }
    void PatchFor(const TavQueue& queue);

private:
    ZelArray<TavVizStreamPatchPoint> m_points;
    size_t m_count = 0;
    uint32_t m_queueIndex = 0;
};
