// What the files of ZelBltLib share: room in a stream for the blit library's packets, and the choice of an engine.
#pragma once

#include "core/objects/resources/resource.h"
#include "core/recording/blit/blt_lib.h"
#include "device/memory/managed_buf.h"

// The cursor that the records of one request point at.
class ZelBltCursor : public BltCmdBufDesc {
public:
    explicit ZelBltCursor(ZelManagedBuf& stream) : m_stream(stream) {}

    // Reserves `dwords`, which may be none, and lets `write` fill them.
    template <typename Write>
    BltResult Emit(uint32_t dwords, Write write)
    {
        uint32_t* const start = dwords != 0 ? m_stream.GetSpace(dwords) : nullptr;
        if (dwords != 0 && !start) return BltErrorOutOfMemory;
        writePointer = start;
        gpuAddress = start ? m_stream.ReservedGpuAddress() : 0;
        dwordsLeft = dwords;
        m_emitted += dwords;

        // A reservation cannot be given back, and whatever is recorded next confirms it.
        const BltResult result = write();
        if (result != BltSuccess) std::fill_n(start, dwords, Pm4Type7(Pm4OpNop, 0));
        assert(result != BltSuccess || dwordsLeft == 0);
        return result;
    }

    // The same, but a setup without packets is not written at all.
    template <typename Write>
    BltResult EmitSetup(uint32_t dwords, Write write)
    {
        return dwords != 0 ? Emit(dwords, write) : BltSuccess;
    }

    BltResult EmitStaticSetup(BltDevice& blitter, BltStaticSetup::Flags flags)
    {
        const BltStaticSetup setup = {.flags = flags, .cursor = this};
        return Emit(blitter.SizeOfStaticSetup(setup), [&] { return blitter.StaticSetup(setup); });
    }

    uint32_t Emitted() const { return m_emitted; }

private:
    ZelManagedBuf& m_stream;
    uint32_t m_emitted = 0;
};

// The answer to one of the blit library's engine queries.
class ZelBltEngines {
public:
    template <typename Query>
    explicit ZelBltEngines(Query query) : m_count(query(BltEngineList(m_engines)))
    {
    }

    bool IsEmpty() const { return m_count == 0; }
    BltLibEngine Choose(ZelHwBltEngine preference = ZelHwBltEngine::Automatic) const
    {
        return ZelBltLib::ChooseBltEngine({m_engines.data(), m_count}, preference);
    }

private:
    std::array<BltLibEngine, BltLibEngineCount> m_engines = {};
    uint32_t m_count;
};

constexpr ZelBltStatus ToBltStatus(BltResult result)
{
    return result == BltSuccess ? ZelBltStatus::Recorded : ZelBltStatus::NotDone;
}

constexpr BltTiling ToBltTiling(ZelTileMode mode)
{
    return mode == ZelTileModeLinear ? BltTiling::Linear : BltTiling::Macrotiled;
}

inline bool HasLevel(const ZelResource* resource, uint32_t mipLevel)
{
    return resource && mipLevel < resource->MipCount();
}
inline bool HasLevel(const ZelBltImage& image) { return HasLevel(image.resource, image.mipLevel); }

inline ZelBltImage TargetOf(const ZelBltFill& fill, const ZelBltColorFill& color)
{
    return {color.resource, color.mipLevel, color.aspect, color.format, fill.origin};
}
inline ZelBltImage TargetOf(const ZelBltFill& fill, const ZelBltDepthFill& depth)
{
    return {depth.resource, depth.mipLevel, depth.aspect, depth.format, fill.origin};
}

// The fill's colour, as the blit library wants it for a surface in `surfaceFormat`.
BltColor BltColorOf(const ZelBltColorFill& color, _ZPXPIXELFORMAT surfaceFormat);

// A copy in the blit library's terms, whether the GPU or the CPU will do it.
class ZelBltCopyPlan {
public:
    // Describes the copy in `request`, which then points into this plan.
    ZelBltCopyPlan(const ZelBltCopy& copy, BltCopyRequest& request);
    ZelBltCopyPlan(const ZelBltCopyPlan&) = delete;

    struct Layers {
        uint32_t src;
        uint32_t dst;
    };

    // One step for each layer of the destination, in an order that reads a layer before it is overwritten.
    uint32_t StepCount() const { return m_copy.srcBox.LayerCount() != 0 ? m_copy.dstBox.LayerCount() : 0; }
    Layers LayersOf(uint32_t step) const;

private:
    const ZelBltCopy& m_copy;
    BltSurface m_src;
    BltSurface m_dst;
    BltRect m_srcRect;
    BltRect m_dstRect;
};
