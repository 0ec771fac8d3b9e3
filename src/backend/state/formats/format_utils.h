// What the Tav GPU can do with each pixel format.
#pragma once

#include "core/objects/formats/format_utils.h"

// Answers the base class's questions about pixel formats for this GPU: what can be sampled,
// rendered, blended or fetched as a vertex, and which other format stands in for fast clears and
// GMEM surfaces. Callers reach the overrides through ZelFormatUtils, while TpSwizzle is static and
// edits a descriptor word in place without an instance.
class TavFormatUtils final : public ZelFormatUtils {
public:
    explicit TavFormatUtils(const CreateData& data) : ZelFormatUtils(data) {}

    // Composes the four selectors in word 0 of a texture descriptor with the format's own component order.
    static void TpSwizzle(_ZPXPIXELFORMAT format, uint32_t& word);

    bool HwIsFilterable(_ZPXPIXELFORMAT format) const override;
    bool HwIsSampleable(_ZPXPIXELFORMAT format) const override;
    bool HwIsVertexFormat(_ZPXPIXELFORMAT format) const override;
    bool HwIsColorRenderable(_ZPXPIXELFORMAT format) const override;
    bool HwIsBlendable(_ZPXPIXELFORMAT format) const override;
    bool HwIsDepthRenderable(_ZPXPIXELFORMAT format) const override;
    bool HwIsStencilRenderable(_ZPXPIXELFORMAT format) const override;
    bool HwIsMsaaSupportedFormat(_ZPXPIXELFORMAT format) const override;
    bool HwHasSeparateDepthStencilPlane(_ZPXPIXELFORMAT format) const override;
    std::span<const _ZPXPIXELFORMAT> HwSupportedCompressedFormats() const override;
    void HwColorToFastClearColor(_ZPXPIXELFORMAT format, const ZelColor& color, void* element) const override;
    _ZPXPIXELFORMAT HwGetFastColorClearConvertToFormat(_ZPXPIXELFORMAT format) const override;
    _ZPXPIXELFORMAT HwGetGmemSurfaceFormat(_ZPXPIXELFORMAT format) const override;
    // The class adds no fields to its base, so there is nothing to prepare and this step cannot
    // fail.
    ZelResult HwInit() override { return ZelSuccess; }
    uint32_t HwMsaaSamplesSupported(std::span<int32_t> samples) const override;
};
