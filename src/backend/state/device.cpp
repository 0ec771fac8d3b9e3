/*
 * Sets up what the backend shares across a device: workarounds, border colours, compute shared
 * memory and the static state sent through the device stream. HwInit builds these in order and
 * stops at the first failure, and HwDestroy drops the three objects it created. The remaining
 * methods answer questions from the settings, apart from WriteRbCcuCntl, which uses the static
 * state that HwInit computed.
 */
#include "backend/state/device.h"

#include "backend/state/resources/flag_clear.h"
#include "backend/state/resources/sampler.h"
#include "backend/state/workarounds.h"
#include "core/objects/resources/resource.h"
#include "core/recording/blit/blt_requests.h"
#include "device/gpu_adapter.h"
#include "device/memory/managed_buf.h"
#include "device/memory/mem_obj.h"

#include <numeric>

namespace {

// State data holds descriptors and constants, which the GPU fetches in blocks of this many bytes.
constexpr uint32_t StateDataAlignment = 128;

} // namespace

ZelResult TavDevice::HwInit()
{
    ZEL_TRY(
        ZelCreate(m_workarounds,
                  {.chip = Adapter()->Chip(), .settings = &Settings(), .allocator = Allocator(), .scope = Scope()}));
    ZEL_TRY(AllocBorderColorDescs());
    ZEL_TRY(AllocCsSharedMemory());
    // Comes last, when the workarounds and both allocations already exist on the device it passes
    // on.
    return InitStaticState();
}

void TavDevice::HwDestroy(const ZelAllocatorStack* allocator)
{
    ZelDrop(m_workarounds, allocator);
    ZelDrop(m_borderColorMemory, allocator);
    ZelDrop(m_csSharedMemory, allocator);
}

ZelResult TavDevice::AllocBorderColorDescs()
{
    ZEL_TRY(ZelCreate(m_borderColorMemory, {.device = this,
                                            .allocator = Allocator(),
                                            .scope = Scope(),
                                            .size = ZelBorderColorCount * sizeof(TavBorderColorDesc),
                                            .alignment = sizeof(TavBorderColorDesc),
                                            .flags = ZelMemFlagsGpuReads}));
    const ZelScopedMapping mapping(*m_borderColorMemory);
    // The mapping may have failed, so its result is checked before its address is used.
    ZEL_TRY(mapping.Result());

    // The descriptor of a colour lies at the index equal to its ZelBorderColor value.
    for (uint32_t i = 0; i < ZelBorderColorCount; i++)
        TavSampler::GetBorderColorDesc(mapping.Address<TavBorderColorDesc>()[i], static_cast<ZelBorderColor>(i));
    return ZelSuccess;
}

ZelResult TavDevice::AllocCsSharedMemory()
{
    return ZelCreate(m_csSharedMemory, {.device = this,
                                        .allocator = Allocator(),
                                        .scope = Scope(),
                                        .size = Settings().MaxComputeSharedMemorySize,
                                        .alignment = Settings().GmemAlignment,
                                        .flags = ZelMemFlagsGpuOnly});
}

ZelResult TavDevice::InitStaticState()
{
    m_staticState = TavComputeStaticState(*this);

    ZelReservation out = DeviceStream()->Reserve(TavSizeOfStaticState(*this));
    TavWriteStaticState(out, *this);
    DeviceStream()->ConfirmEntries();
    // Writing reports no error by itself, so the stream's status is read after the entries are
    // confirmed. Whatever the failure was, the caller sees ZelErrorOutOfHostMemory.
    return DeviceStream()->Status() == ZelSuccess ? ZelSuccess : ZelErrorOutOfHostMemory;
}

uint32_t TavDevice::HwGetBufferAddressAlignment(ZelBufferManagedType type) const
{
    const uint32_t alignment = Settings().BufferAddressAlignment;
    if (type != ZelBufferManagedTypeStateData) return alignment;
    // The address must satisfy both alignments, and the larger need not be a multiple of the
    // smaller: 192 and 128 give 384.
    return Low32(std::lcm<uint64_t>(alignment, StateDataAlignment));
}

uint32_t TavDevice::HwGetBufferFetchAlignment(ZelBufferManagedType type) const
{
    // Counted in 32-bit words, so state data gives 128 / 4 = 32.
    return type == ZelBufferManagedTypeStateData ? StateDataAlignment / sizeof(uint32_t)
                                                 : Settings().BufferFetchAlignment;
}

uint32_t TavDevice::SizeOfCcuColorCache() const
{
    const TavSettings& settings = Settings();
    uint32_t share = settings.CcuCacheBytes;
    // At most one of the two divisions applies, and any other size keeps the full share. With
    // 65536 bytes, a quarter is 16384, and a multiplier of 3 makes it 49152.
    if (settings.CcuCacheSize == TavCcuCacheSize::Half) share /= 2;
    if (settings.CcuCacheSize == TavCcuCacheSize::Quarter) share /= 4;
    return settings.CcuCacheMultiplier * share;
}

void TavDevice::WriteRbCcuCntl(Pm4Writer& out, ZelRenderMode mode) const
{
    // Both values come from InitStaticState, so this must not be called before it.
    out.Reg(TavReg::RbCcuCntl, ZelIsBinned(mode) ? m_staticState.rbCcuCntlBinning : m_staticState.rbCcuCntlDirect);
}

bool TavDevice::IsBindlessDescriptor(ZelBindGroupAccess access) const
{
    // The four types get the same answer, which lets the pool ask about textures alone and apply
    // the result to samplers. The set layout and the pipeline layout both ask here as well, and
    // must agree, or slots would be numbered for runs that the set does not have.
    return Settings().BindlessMode == ZelBindlessTexturesAndSamplers &&
           IsAnyOf(access, ZelDescriptorTypeTexture, ZelDescriptorTypeSampler, ZelDescriptorTypeCombinedImageSampler,
                   ZelDescriptorTypeInputAttachment);
}

bool TavDevice::HwIsFlagClearSupported(const ZelBltFill* fill, const ZelBltColorFill* color,
                                       const ZelBltDepthFill* depth) const
{
    // A fill of the whole bin or of only part of the image is refused before anything else is
    // looked at.
    if (fill->flags.wholeBin || fill->flags.partial) return false;

    const auto hasFlags = [](const ZelResource& image, uint32_t mipLevel) {
        return image.Flags().compressed && !image.Flags().sparseResidency && image.SubResource(mipLevel).hasFlagBuffer;
    };
    const auto allowsClears = [](TavMKTZMode mode) { return IsAnyOf(mode, TavMKTZMode::Enabled, TavMKTZMode::Mode3); };

    // A depth fill that fails these three tests goes on to the colour test, which is false when
    // there is no colour fill.
    if (depth && hasFlags(*depth->resource, depth->mipLevel) && TavIsDepthFlagClearFormat(depth->format)) {
        // The flags stand for the depth, which a clear of the stencil alone must keep.
        const bool bothAspects = depth->aspect == ZelAspectDepthStencil;
        // A clear of stencil alone stops at the first operand. The last argument tells the check
        // whether the stencil is cleared along with the depth.
        return (depth->aspect & ZelAspectDepth) && allowsClears(Settings().MktzDepthMode) &&
               TavIsDepthFlagClearable(depth->format, depth->depth, depth->stencil, bothAspects);
    }
    // A clear of only some channels has to keep the others, so all of them must be selected.
    return color && hasFlags(*color->resource, color->mipLevel) && !color->flags.colorInfoBit11 &&
           color->sampleCount == 0 && color->channelMask == BltAllChannels && allowsClears(Settings().MktzColorMode) &&
           TavIsColorFlagClearable(color->format, color->color);
}
