// Fast clears: the compression flags of a tile can say that it is all black or all white, so no pixel is written.

#include "backend/cmdstream/command_buffer.h"
#include "backend/state/resources/flag_clear.h"
#include "core/objects/formats/format_utils.h"
#include "core/recording/blit/blt_lib.h"
#include "diagnostics/bin_log.h"

namespace {

// The request's layer is the base layer.
ZelBltStatus FillViews(ZelBltLib& bltLib, const ZelBltFill& fill, ZelBltFillFlag request, uint32_t& dwordsWritten)
{
    // The request is a copy, so the fields that color and depth share are filled in here.
    request.stream = fill.stream;
    request.flags = fill.flags;

    // Kept apart because the loop overwrites request.layer. With base layer 4 and views 0 and 2,
    // layers 4 and 6 are cleared.
    const uint32_t baseLayer = request.layer;
    for (const uint32_t view : ZelViewsIn(fill.viewMask)) {
        request.layer = baseLayer + view;
        uint32_t dwords = 0;
        // The first view that is not done ends the loop before ConfirmEntries; the views filled
        // before it stay counted in dwordsWritten.
        if (bltLib.FillFlagBuffer(request, &dwords) == ZelBltStatus::NotDone) return ZelBltStatus::NotDone;
        dwordsWritten += dwords;
    }
    fill.stream->ConfirmEntries();
    return ZelBltStatus::Recorded;
}

} // namespace

// Each status reference is written only if its part was asked for. The return value is that of the
// last part handled, so with both present it tells of depth alone, and colorStatus must be read
// for the color. With neither it is NotDone.
ZelBltStatus TavCommandBuffer::HwClearFlagBuffer(ZelBltLib& bltLib, const ZelBltFill& fill,
                                                 const ZelBltColorFill* color, ZelBltDepthFill* depth,
                                                 uint32_t* dwordsWritten, ZelBltStatus& colorStatus,
                                                 ZelBltStatus& depthStatus)
{
    ZelBltStatus status = ZelBltStatus::NotDone;
    uint32_t dwords = 0;

    if (color) {
        const ZelBltFillFlag request = {.resource = color->resource,
                                        .mipLevel = color->mipLevel,
                                        .aspect = color->aspect,
                                        .layer = color->baseLayer,
                                        .value = TavColorFlagClearCode(color->format, color->color)};
        ZEL_BIN_LOG(&Device(), Clear, fill, "Color Flag", color->resource, color->mipLevel, false);
        status = colorStatus = FillViews(bltLib, fill, request, dwords);
    }
    if (depth) {
        const bool withStencil = depth->aspect & ZelAspectStencil;
        // Without the stencil aspect the code is made with stencil 0, whatever depth->stencil
        // holds.
        const ZelBltFillFlag request = {.resource = depth->resource,
                                        .mipLevel = depth->mipLevel,
                                        .aspect = depth->aspect,
                                        .layer = depth->baseLayer,
                                        .value = TavDepthFlagClearCode(depth->depth, withStencil ? depth->stencil : 0)};
        ZEL_BIN_LOG(&Device(), Clear, fill, "Depth Flag", depth->resource, depth->mipLevel, false);
        status = FillViews(bltLib, fill, request, dwords);

        // A stencil plane of its own has no flags, so the caller must still clear it.
        if (status == ZelBltStatus::Recorded && withStencil && ZelFormatUtils::IsSplitDepthStencil(depth->format)) {
            // The narrowed aspect reaches the caller through depth: a request for both planes
            // comes back as stencil alone with NotDone, although the depth flags are recorded and
            // their dwords counted.
            depth->aspect = ZelAspectStencil;
            status = ZelBltStatus::NotDone;
        }
        depthStatus = status;
    }

    if (dwordsWritten) *dwordsWritten = dwords;
    return status;
}
