// What the operations share in choosing an engine and setting it up.
#pragma once

#include "blt/backend/device.h"

// Fills an engine list in order of preference, as far as it has room.
class TavEngineOffers {
public:
    explicit TavEngineOffers(BltEngineList engines) : m_engines(engines) {}

    // Whether the engine is now in the list.
    bool Add(BltLibEngine engine, bool usable = true)
    {
        if (!usable || m_count == m_engines.size()) return false;
        m_engines[m_count++] = engine;
        return true;
    }

    uint32_t Count() const { return m_count; }

private:
    BltEngineList m_engines;
    uint32_t m_count = 0;
};

// Where a request may name any engine, whatever is neither of the other two is drawn.
constexpr bool TavEngineUsesProgram(BltLibEngine engine)
{
    return !IsAnyOf(engine, BltLibEngineResolve, BltLibEngineT2D);
}

inline bool TavT2dIsAvailable(const TavBltDevice& device)
{
    return !device.Config().createFlags.no2DEngine && !device.IsRevision(ZelGpuModel::Quen, 100);
}

// On these models the 2D engine always reads through the texture unit, and so cannot fill.
inline bool TavT2dHasOnlyMode3(const TavBltDevice& device)
{
    return device.IsModel(ZelGpuModel::Lurd, ZelGpuModel::Mosk, ZelGpuModel::Olst);
}

// The surface in memory that a depth fill is tested and measured by.
inline const BltSurface& TavMemorySurfaceOf(const BltExecDepthFill& fill)
{
    return fill.flags.separateStencil ? fill.stencilSurface : fill.depthSurface;
}

// The setup of the 3D engine: the program, then whatever `writeState(out, program)` adds. `sizeOf` is the setup's
// SizeOf twin, as TavCursorWriter takes it.
template <typename SizeOf, typename WriteState>
BltResult TavWriteProgramSetup(TavBltDevice& device, BltCmdBufDesc& cursor, SizeOf sizeOf, TavBltShaderProgram id,
                               WriteState writeState)
{
    TavBltShaderPgm* program = device.ProgramToLoad(id);
    if (!program) return BltErrorNoShaderProgram;

    TavCursorWriter out(cursor, sizeOf);
    device.LoadProgram(out, *program);
    writeState(out, *program);
    out.Advance();
    return BltSuccess;
}

// Patches a template for a clear of memory. False when it cannot hold the rectangle, and would clear an earlier one.
inline bool TavPrepareClearTemplate(TavPregeneratedClear& clear, const BltSurface& surface,
                                    std::span<const BltRect> rects)
{
    clear.SetBufferInfo(surface);
    clear.SetDimensions(surface);
    return !rects.empty() && clear.SetRect(rects[0]) == BltSuccess;
}

// Gives a request the device's template or a copy of its own. Without memory for the copy, `slot` stays as it is.
template <typename Template>
void TavHandOutTemplate(Template& prepared, bool copy, BltBase*& slot)
{
    if (Template* result = copy ? prepared.Duplicate() : &prepared) slot = result;
}
