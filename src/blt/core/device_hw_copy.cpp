// The front of hardware copies: what can be copied, and copies between long buffers in several passes.
#include "blt/core/buffer_views.h"
#include "blt/core/device.h"
#include "blt/core/pixels/conversions.h"
#include "common/scope_exit.h"

namespace {

// The formats themselves may differ, as only the bytes per element and the sample counts have to
// agree.
bool IsBetweenLikeBuffers(const BltExecHwCopy& copy)
{
    const BltSurface& src = *copy.src;
    const BltSurface& dst = *copy.dst;
    return src.height == 1 && dst.height == 1 && src.IsLinear() && dst.IsLinear() && src.samples == dst.samples &&
           ZpxBytesPerElement(src.format) == ZpxBytesPerElement(dst.format);
}

// The widths of the whole surfaces count here, not those of the rectangles, so a small copy inside
// a long buffer qualifies too. A copy without rectangles does not.
bool ExceedsExtent(const BltExecHwCopy& copy, uint32_t maxExtent)
{
    return copy.RectCount() != 0 && std::max(copy.src->width, copy.dst->width) > maxExtent;
}

} // namespace

bool BltDevice::CheckHwCopySupport(const BltExecHwCopy& copy) const
{
    if (BltIsPlanarDepth(copy.src->format) != BltIsPlanarDepth(copy.dst->format)) return false;
    return HwCheckHwCopySupport(copy) && (!IsBetweenLikeBuffers(copy) || CheckHwBufCopySupport(copy));
}

bool BltDevice::CheckHwBufCopySupport(const BltExecHwCopy& copy) const
{
    if (!ExceedsExtent(copy, MaxSurfaceExtent())) return true;
    // A copy beyond the extent limit needs exactly one rectangle, equally wide on both sides, so
    // several rectangles or a stretch are refused.
    return copy.RectCount() == 1 && copy.srcRects[0].Width() == copy.dstRects[0].Width();
}

// Sizing also builds the plan in m_plan that ExecHwCopy runs later, so a long copy has to be sized
// before it is executed. The plan of an earlier sizing is dropped first. If no plan can be made
// the size is 0, and ExecHwCopy then returns BltErrorOutOfMemory.
uint32_t BltDevice::SizeOfExecCopy(BltExecHwCopy& copy)
{
    FreeMultipassMetadata();
    if (!NeedsMultipassBufferCopy(copy)) return HwSizeOfExecCopy(copy);
    return CalculateMultipassBufferCopyInfo(copy) == BltSuccess ? SizeOfExecMultipassBufferCopy(copy) : 0;
}

BltResult BltDevice::ExecHwCopy(BltExecHwCopy& copy)
{
    if (!NeedsMultipassBufferCopy(copy)) return HwExecCopy(copy);
    return m_plan ? ExecMultipassBufferCopy(copy) : BltErrorOutOfMemory;
}

bool BltDevice::NeedsMultipassBufferCopy(const BltExecHwCopy& copy) const
{
    return IsBetweenLikeBuffers(copy) && ExceedsExtent(copy, MaxSurfaceExtent());
}

BltResult BltDevice::CalculateMultipassBufferCopyInfo(const BltExecHwCopy& copy)
{
    const BltBufferLimits limits = {.maxExtent = MaxSurfaceExtent(),
                                    .maxRectCoordinate = m_maxRectCoordinate,
                                    .textureAlignment = HwTextureGpuAddrAlignment(),
                                    .colorBufferAlignment = HwColorBufferGpuAddrAlignment()};
    m_plan = BltMultipassPlan::Create(SysMem(), copy, limits);
    return m_plan ? BltSuccess : BltErrorOutOfMemory;
}

uint32_t BltDevice::SizeOfExecMultipassBufferCopy(const BltExecHwCopy& copy)
{
    uint32_t size = 0;
    for (size_t i = 0; i < m_plan->PassCount(); i++) {
        BltCopyPass pass = m_plan->Pass(i, copy);
        BltExecHwCopy request = pass.Request(copy);
        size += HwSizeOfExecCopy(request);
    }
    return size;
}

BltResult BltDevice::ExecMultipassBufferCopy(const BltExecHwCopy& copy)
{
    // The plan is released on every way out, a failed pass included, so the next long copy needs a
    // sizing of its own.
    const ScopeExit release([this] { FreeMultipassMetadata(); });
    for (size_t i = 0; i < m_plan->PassCount(); i++) {
        BltCopyPass pass = m_plan->Pass(i, copy);
        BltExecHwCopy request = pass.Request(copy);
        ZEL_TRY(HwExecCopy(request));
    }
    return BltSuccess;
}

void BltDevice::FreeMultipassMetadata() { delete std::exchange(m_plan, nullptr); }
