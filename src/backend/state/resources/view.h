// The hardware's records of a view: texture, storage and buffer descriptors, and render-target registers.
#pragma once

#include "backend/state/downcast.h"
#include "common/tav_descriptors.h"
#include "core/objects/resources/view.h"

using TavTexMemObj = std::array<uint32_t, 11>;

// A storage image or storage buffer, as it is copied into descriptor memory.
struct TavImageDesc {
    uint32_t reserved = 0;
    uint32_t pitch = 0;
    uint32_t layerStride = 0;
    uint32_t bytesPerTexel = 0;
    uint8_t bytesPerTexel8 = 0;
    TavFormatCode format = TavFormatNone;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t depth = 0;
    uint64_t gpuAddress = 0;
    uint64_t offset = 0;

    // A buffer has one 32-bit length where an image has its width and height.
    void SetBufferLength(uint32_t length)
    {
        width = static_cast<uint16_t>(length);
        height = static_cast<uint16_t>(length >> 16);
    }
};
static_assert(sizeof(TavImageDesc) == 40 && offsetof(TavImageDesc, width) == 18);

struct TavUniformBufferDesc {
    uint64_t gpuAddress = 0;
    uint64_t offset = 0;
    uint64_t range = 0;
};
static_assert(sizeof(TavUniformBufferDesc) == 24);

// A buffer view in each form that its usage allows; the others stay zero.
struct TavBufferViewDesc {
    TavUniformBufferDesc uniform;
    TavImageDesc storage;
    TavTexMemObj texture = {};
};

// The values of a colour target's buffer registers and flag-buffer registers.
struct TavColorTargetRegs {
    TavColorBuffer buffer;
    TavColorFlagBuffer flag;

    void SetFormat(_ZPXPIXELFORMAT format, bool variant, TavTileCode tile);
};

// The values of the LRZ, depth, stencil and depth flag-buffer registers.
struct TavDepthStencilTargetRegs {
    TavLrzBuffer lrz;
    TavDepthBuffer depth;
    TavStencilBuffer stencil; // enabled for a stencil buffer of its own
    TavDepthFlagBuffer flag;
};

struct TavColorViewDesc : ZelRenderTargetView {
    TavColorTargetRegs regs;
};

struct TavDepthStencilViewDesc : ZelRenderTargetView {
    TavDepthStencilTargetRegs regs;
    bool hasLrz = false;
    uint64_t lrzGpuAddress = 0; // of the first layer
    uint32_t lrzLayerStride = 0;

    // With separate stencil: plane 1 where the stencil has a plane of its own, else the same as the depth's.
    uint64_t stencilGpuAddress = 0;
    uint32_t stencilLayerStride = 0;
};

// The records lie inside the view, so building one cannot run out of memory.
class TavView final : public ZelView {
public:
    explicit TavView(const CreateData& data) : ZelView(data) {}

    // Null for a use that the view does not have.
    const TavTexMemObj* TextureDesc() const { return m_texture ? &*m_texture : nullptr; }
    const TavImageDesc* ImageDesc() const { return m_image ? &*m_image : nullptr; }
    const TavColorViewDesc* ColorDesc() const { return m_color ? &*m_color : nullptr; }
    const TavDepthStencilViewDesc* DepthStencilDesc() const { return m_depthStencil ? &*m_depthStencil : nullptr; }
    const TavBufferViewDesc& BufferDesc() const { return m_buffer; }

    void HwDestroy(const ZelAllocatorStack*) override {}
    ZelResult HwCreateColorTargetHandle(const ZelViewDesc& desc) override;
    ZelResult HwCreateTextureHandle(const ZelViewDesc& desc) override;
    ZelResult HwCreateImageHandle(const ZelViewDesc& desc) override;
    ZelResult HwCreateDepthStencilTargetHandle(const ZelViewDesc& desc) override;
    ZelResult HwCreateBufferHandle(const ZelViewDesc& desc) override;
    const void* HwGetTextureHandle() const override { return TextureDesc(); }
    const void* HwGetImageDescHandle() const override { return ImageDesc(); }
    const void* HwGetBufferDescHandle() const override { return &m_buffer; }

private:
    std::optional<TavTexMemObj> m_texture;
    std::optional<TavImageDesc> m_image;
    std::optional<TavColorViewDesc> m_color;
    std::optional<TavDepthStencilViewDesc> m_depthStencil;
    TavBufferViewDesc m_buffer;
};
