#include "core/objects/formats/format_utils.h"

#include "device/hw_factory.h"

namespace {

constexpr std::array<ZelImageAspectFlags, ZelMaxPlanes> PlaneAspects = {ZelAspectPlane0, ZelAspectPlane1,
                                                                        ZelAspectPlane2};

// Unknown for a plane that has no format of its own.
std::array<_ZPXPIXELFORMAT, ZelMaxPlanes> VideoPlaneFormats(_ZPXPIXELFORMAT format)
{
    switch (format) {
    case ZPX_FORMAT_NV12: return {ZPX_FORMAT_PLANE_Y8, ZPX_FORMAT_PLANE_CBCR8};
    case ZPX_FORMAT_P010: return {ZPX_FORMAT_PLANE_Y16, ZPX_FORMAT_PLANE_CBCR16};
    case ZPX_FORMAT_YCrCb_420_SP: return {ZPX_FORMAT_PLANE_Y8, ZPX_FORMAT_PLANE_CRCB8};
    case ZPX_FORMAT_G8_B8_R8_3PLANE_420_UNORM:
    case ZPX_FORMAT_YV12: return {ZPX_FORMAT_PLANE_8, ZPX_FORMAT_PLANE_8, ZPX_FORMAT_PLANE_8};
    default: return {};
    }
}

} // namespace

ZelResult ZelFormatUtils::Create(CreateData& data)
{
    return ZelInitObject(data.factory->HwCreateFormatUtils(data), data);
}

uint32_t ZelFormatUtils::GetPlaneCount(_ZPXPIXELFORMAT format) const
{
    return HwHasSeparateDepthStencilPlane(format) ? 2 : ZpxPlaneCount(format);
}

_ZPXPIXELFORMAT ZelFormatUtils::GetPlaneFormat(_ZPXPIXELFORMAT format, uint32_t plane) const
{
    return GetAspectFormat(GetPlaneAspect(format, plane), format);
}

ZelImageAspectFlags ZelFormatUtils::GetPlaneAspect(_ZPXPIXELFORMAT format, uint32_t plane) const
{
    if (HwHasSeparateDepthStencilPlane(format)) return plane == 0 ? ZelAspectDepth : ZelAspectStencil;
    if (ZpxHasDepth(format)) return ZpxHasStencil(format) ? ZelAspectDepthStencil : ZelAspectDepth;
    if (ZpxHasStencil(format)) return ZelAspectStencil;
    if (ZpxIsMultiPlanar(format)) return plane < ZelMaxPlanes ? PlaneAspects[plane] : 0;
    return ZelAspectColor;
}

_ZPXPIXELFORMAT ZelFormatUtils::GetAspectFormat(ZelImageAspectFlags aspect, _ZPXPIXELFORMAT format) const
{
    if (HwHasSeparateDepthStencilPlane(format)) {
        if (aspect == ZelAspectDepth) return ZPX_FORMAT_D32_FLOAT;
        return aspect == ZelAspectStencil ? ZPX_FORMAT_S8_UINT : format;
    }
    if (!IsAnyOf(aspect, ZelAspectPlane0, ZelAspectPlane1, ZelAspectPlane2)) return format;

    const _ZPXPIXELFORMAT planeFormat = VideoPlaneFormats(format)[GetAspectPlane(aspect, format)];
    return planeFormat != ZPX_FORMAT_UNKNOWN ? planeFormat : format;
}

uint32_t ZelFormatUtils::GetAspectPlane(ZelImageAspectFlags aspect, _ZPXPIXELFORMAT format) const
{
    switch (aspect) {
    case ZelAspectPlane2: return 2;
    case ZelAspectPlane1: return 1;
    case ZelAspectStencil: return HwHasSeparateDepthStencilPlane(format) ? 1 : 0;
    default: return 0;
    }
}

bool ZelFormatUtils::StoresStencil(_ZPXPIXELFORMAT format)
{
    return ZpxHasStencil(format) || IsSplitDepthStencil(format) ||
           ZpxIsInRange(format, ZPX_FORMAT_R24G8_TYPELESS, ZPX_FORMAT_X24_TYPELESS_G8_UINT);
}

bool ZelFormatUtils::IsSplitDepthStencil(_ZPXPIXELFORMAT format)
{
    return format == ZPX_FORMAT_D32_SFLOAT_S8_UINT ||
           ZpxIsInRange(format, ZPX_FORMAT_R32G8X24_TYPELESS, ZPX_FORMAT_X32_TYPELESS_G8X24_UINT);
}

ZelRect ZelFormatUtils::CompressedRect(_ZPXPIXELFORMAT format, const ZelRect& rect)
{
    const ZpxBlockShape block = ZpxBlockOf(format);
    return {.x = rect.x / static_cast<int32_t>(block.width),
            .y = rect.y / static_cast<int32_t>(block.height),
            .width = DivRoundUp(rect.width, block.width),
            .height = DivRoundUp(rect.height, block.height)};
}

ZelBox ZelFormatUtils::CompressedBox(_ZPXPIXELFORMAT format, const ZelBox& box)
{
    const ZelRect blocks = CompressedRect(format, {box.x, box.y, box.width, box.height});
    return {blocks.x, blocks.y, box.z, blocks.width, blocks.height, box.depth};
}

bool ZelFormatUtils::IsCompressedBufferSizeValid(_ZPXPIXELFORMAT format, uint32_t size, uint32_t width, uint32_t height,
                                                 uint32_t depth)
{
    const ZelRect blocks = CompressedRect(format, {.width = width, .height = height});
    return blocks.width * blocks.height * depth * ZpxBytesPerElement(format) == size;
}
