/*
 * Writes the packets that hold a queue's visibility stream addresses, and rewrites them in place
 * when the commands go to another queue. Recording and patching share the same write functions, so
 * a patched packet keeps its layout. Each patch point stores the words to overwrite and the values
 * that do not depend on the queue.
 */
#include "backend/cmdstream/passes/viz_streams.h"

#include "device/memory/mem_obj.h"

void WriteVscInfoAndPipeData(Pm4Writer& out, const TavVizStreamInfo& streams, TavBinSize binSize)
{
    out.Reg(TavReg::VizBinSize, binSize, Pm4Address49(streams.SizeWordAddress(0), sizeof(uint32_t)));
    out.Reg(TavReg::RegBC5, 0, 0);
    out.BeginReg(TavReg::VizStreamAddress, 2 * TavVizStreamCount);
    for (const uint64_t address : streams.addresses)
        out.Words(Pm4Address{address});
    out.RegArray(TavReg::VizStreamSize, streams.sizes);
}

void WriteSetBinData(Pm4Writer& out, const TavVizStreamInfo& streams, uint32_t pipe, uint32_t binWord)
{
    out.Op(Pm4OpSetBinData, Pm4SetBinDataPayload{.bin = binWord,
                                                 .streamAddress = streams.addresses[pipe],
                                                 .sizeAddress = streams.SizeWordAddress(pipe)});
}

void TavVizStreamPatchPoint::Write(Pm4Writer& out, const TavVizStreamInfo& streams) const
{
    if (kind == Kind::Controller) {
        WriteVscInfoAndPipeData(out, streams, binSize);
    } else {
        WriteSetBinData(out, streams, pipe, binWord);
    }
}

ZelResult TavVizStreamPatchList::Add(const ZelObject& owner, const TavVizStreamPatchPoint& point)
{
    constexpr size_t FirstCapacity = 64;
    // Capacity goes 64, 128, 256 and so on. A failed resize returns before the count changes, so
    // earlier points stay valid.
    if (m_count == m_points.size())
        ZEL_TRY(m_points.Resize(owner.Allocator(), owner.Scope(), std::max(2 * m_count, FirstCapacity)));
    m_points[m_count++] = point;
    return ZelSuccess;
}

void TavVizStreamPatchList::PatchFor(const TavQueue& queue)
{
    // The packets already name this queue's streams.
    if (queue.Index() == m_queueIndex) return;
    m_queueIndex = queue.Index();

    for (const TavVizStreamPatchPoint& point : std::span(m_points).first(m_count)) {
        // The rewrite must fill exactly the words that the first write took, as other packets
        // follow them.
        Pm4ExactWriter out(point.words, point.Size());
        point.Write(out, queue.VizStreams());
    }
}
