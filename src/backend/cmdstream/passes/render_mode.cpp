/*
 * Picks direct or binned rendering for a subpass from its recorded statistics and the settings,
 * and reports the reason with the mode. The tests run from strongest to weakest and the first
 * match wins, so their order is part of the behaviour. A subpass that passes them all keeps the
 * mode of its layout.
 */
#include "backend/cmdstream/passes/render_mode.h"

#include "core/objects/pipelines/pipeline_types.h"

TavRenderModeChoice TavChooseRenderMode(const TavSettings& settings, const ZelRenderingLayout& layout,
                                        const ZelSubpassStats& stats, uint32_t colorCount)
{
    using Reason = ZelRenderModeReason;
    constexpr ZelRenderMode Direct = ZelRenderMode::Direct;
    const bool prefersBinning = stats.puntFlags & ZelPuntPreferBinning;

    if ((stats.puntFlags & ~(ZelPuntRenderFill | ZelPuntPreferBinning)) || settings.ForceDirectRenderMode) {
        return {Direct, Reason::ForcedPunt};
    }
    if (stats.draws == 0) return {Direct, Reason::NoDraws};
    // The division rounds down: 1000 vertices with 400 textured ones give 2. The zero test must
    // come first.
    if (stats.texturedVertices != 0 && stats.vertices / stats.texturedVertices <= settings.VertTextureRatioThreshold) {
        return {Direct, Reason::HighVertTextureRatio};
    }

    // Too little to cull for a visibility pass to pay.
    const bool oneBin = layout.binning.binsX * layout.binning.binsY == 1;
    // Indirect draws hide their real vertex and instance counts, so a single one rules out calling
    // the work little.
    const bool littleWork = stats.indirectDraws == 0 && stats.vertices < settings.RenderModeVertThreshold &&
                            stats.draws < settings.RenderModeDrawThreshold &&
                            stats.instances < settings.RenderModeDrawThreshold;
    if (oneBin || littleWork) return {prefersBinning ? ZelRenderMode::Binning : Direct, Reason::LowVertOrBinCount};

    // Replaying many draws in each bin costs more than GMEM saves on a single target.
    if (!prefersBinning && stats.draws > settings.RenderModeMinDraws && colorCount < 2)
        return {Direct, Reason::HighDrawCount};
    return {layout.mode, Reason::Default};
}
