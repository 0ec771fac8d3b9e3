// Answers every question about a pixel format: its planes, its packing, and what the GPU can do with it.
#pragma once

#include "core/objects/formats/color.h"
#include "core/objects/geometry.h"
#include "core/objects/resources/resource_types.h"
#include "platform/object.h"

#include <span>

class ZelFormatUtils;
class ZelGpuAdapter;
class ZelHwFactory;
struct ZelSettings;

using ZelFormatProperties = VkFormatProperties;
using ZelImageFormatProperties = VkImageFormatProperties;

struct ZelImageFormatPropertiesInfo {
    const ZelGpuAdapter* adapter = nullptr;
    _ZPXPIXELFORMAT format = ZPX_FORMAT_UNKNOWN;
    ZelResDimension type = ZelResDimension2D; // 1D, 2D or 3D
    ZelTileMode tileMode = ZelTileModeLinear;
    ZelResourceBindFlags bindFlags = 0;
    ZelResourceCreateFlags createFlags = 0;
};

struct ZelFormatUtilsCreateData {
    ZelHwFactory* factory = nullptr;
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeInstance;
    ZelFormatUtils* result = nullptr;
};

// Each adapter has one. It holds no state, so any thread may ask.
class ZelFormatUtils : public ZelObject {
public:
    using CreateData = ZelFormatUtilsCreateData;

    static ZelResult Create(CreateData& data);
    ZelResult Init(const CreateData&) { return HwInit(); }

    // Planes. Unlike ZpxPlaneCount, these know where the backend keeps depth and stencil apart.
    uint32_t GetPlaneCount(_ZPXPIXELFORMAT format) const;
    _ZPXPIXELFORMAT GetPlaneFormat(_ZPXPIXELFORMAT format, uint32_t plane) const;
    ZelImageAspectFlags GetPlaneAspect(_ZPXPIXELFORMAT format, uint32_t plane) const;
    _ZPXPIXELFORMAT GetAspectFormat(ZelImageAspectFlags aspect, _ZPXPIXELFORMAT format) const;
    uint32_t GetAspectPlane(ZelImageAspectFlags aspect, _ZPXPIXELFORMAT format) const;

    // These two count the typeless views of the depth/stencil formats too. A split format has 32-bit depth, and its
    // stencil apart from it.
    static bool StoresStencil(_ZPXPIXELFORMAT format);
    static bool IsSplitDepthStencil(_ZPXPIXELFORMAT format);

    // Texels to blocks: origins round down, extents up.
    static ZelBox CompressedBox(_ZPXPIXELFORMAT format, const ZelBox& box);
    static ZelRect CompressedRect(_ZPXPIXELFORMAT format, const ZelRect& rect);
    static bool IsCompressedBufferSizeValid(_ZPXPIXELFORMAT format, uint32_t size, uint32_t width, uint32_t height,
                                            uint32_t depth);

    // Packing. The format, not the colour's type, decides how a component is read. Values saturate, and a format
    // without a packing leaves the destination alone.
    static ZelColorType ColorType(_ZPXPIXELFORMAT format);
    static void ConvertTo(_ZPXPIXELFORMAT format, const ZelColor& color, void* element);
    static void ConvertFrom(_ZPXPIXELFORMAT format, const void* element, ZelColor& color);
    static ZelColor& ConvertDataType(ZelColor& color, ZelColorType type);
    static void ConvertPixel(void* dstElement, _ZPXPIXELFORMAT dstFormat, const void* srcElement,
                             _ZPXPIXELFORMAT srcFormat);
    static float LinearToSRGB(float value);
    static float SRGBToLinear(float value);

    // Capabilities, from built-in tables or, with FormatCapsFromHw, from the backend.
    bool IsFeatureFormatEnabled(const ZelSettings& settings, _ZPXPIXELFORMAT format) const;
    bool IsSampleable(const ZelSettings& settings, _ZPXPIXELFORMAT format, bool linearFilter) const;
    bool IsVertexFormat(const ZelSettings& settings, _ZPXPIXELFORMAT format) const;
    bool IsColorRenderable(const ZelSettings& settings, _ZPXPIXELFORMAT format) const;
    bool IsBlendable(const ZelSettings& settings, _ZPXPIXELFORMAT format) const;
    bool IsDepthRenderable(const ZelSettings& settings, _ZPXPIXELFORMAT format) const;
    bool IsStencilRenderable(const ZelSettings& settings, _ZPXPIXELFORMAT format) const;
    bool IsYCbCrConvertable(_ZPXPIXELFORMAT format) const;
    static bool IsStorageFormat(_ZPXPIXELFORMAT format, bool atomic);
    static bool IsUniformFormat(_ZPXPIXELFORMAT format);
    static bool IsAstcLdrFormat(_ZPXPIXELFORMAT format);
    static bool IsEtc2Format(_ZPXPIXELFORMAT format);
    static bool IsDisjointable(_ZPXPIXELFORMAT format);
    static uint32_t GetYCbCrBitDepth(_ZPXPIXELFORMAT format);

    ZelFormatProperties GetDeviceFormatProperties(const ZelSettings& settings, _ZPXPIXELFORMAT format) const;
    ZelResult ValidateImageFormatCombination(const ZelSettings& settings,
                                             const ZelImageFormatPropertiesInfo& info) const;
    // A failure zeroes the properties.
    ZelResult GetDeviceImageFormatProperties(const ZelSettings& settings, const ZelImageFormatPropertiesInfo& info,
                                             ZelImageFormatProperties& properties) const;
    // Fills as many sample counts as fit, highest first, and returns how many there are.
    uint32_t GetMsaaSamplesSupported(_ZPXPIXELFORMAT format, std::span<int32_t> samples) const;

    virtual bool HwIsFilterable(_ZPXPIXELFORMAT format) const = 0;
    virtual bool HwIsSampleable(_ZPXPIXELFORMAT format) const = 0;
    virtual bool HwIsVertexFormat(_ZPXPIXELFORMAT format) const = 0;
    virtual bool HwIsColorRenderable(_ZPXPIXELFORMAT format) const = 0;
    virtual bool HwIsBlendable(_ZPXPIXELFORMAT format) const = 0;
    virtual bool HwIsDepthRenderable(_ZPXPIXELFORMAT format) const = 0;
    virtual bool HwIsStencilRenderable(_ZPXPIXELFORMAT format) const = 0;
    virtual bool HwIsMsaaSupportedFormat(_ZPXPIXELFORMAT format) const = 0;
    virtual bool HwHasSeparateDepthStencilPlane(_ZPXPIXELFORMAT format) const = 0;
    virtual std::span<const _ZPXPIXELFORMAT> HwSupportedCompressedFormats() const = 0;
    virtual void HwColorToFastClearColor(_ZPXPIXELFORMAT format, const ZelColor& color, void* element) const = 0;
    virtual _ZPXPIXELFORMAT HwGetFastColorClearConvertToFormat(_ZPXPIXELFORMAT format) const = 0;
    virtual _ZPXPIXELFORMAT HwGetGmemSurfaceFormat(_ZPXPIXELFORMAT format) const = 0;
    virtual ZelResult HwInit() = 0;
    virtual uint32_t HwMsaaSamplesSupported(std::span<int32_t> samples) const = 0;

protected:
    explicit ZelFormatUtils(const CreateData& data) : ZelObject(ZelObjectType::Internal, data.allocator, data.scope) {}

private:
    bool IsDepthOrStencilRenderable(const ZelSettings& settings, _ZPXPIXELFORMAT format) const;
    VkFormatFeatureFlags ImageFeatures(const ZelSettings& settings, _ZPXPIXELFORMAT format) const;
    bool CanMultisample(const ZelSettings& settings, const ZelImageFormatPropertiesInfo& info) const;
};
