#include "blt/core/plane_layout.h"

BltPlaneLayout BltGetPlaneLayout(_ZPXPIXELFORMAT format)
{
    const uint32_t bytes = ZpxBytesPerElement(format);
    switch (format) {
    case ZPX_FORMAT_G8_B8_R8_3PLANE_420_UNORM:
    case ZPX_FORMAT_YV12: return {3, {bytes, 1, 1}, 1, 1};
    case ZPX_FORMAT_NV12:
    case ZPX_FORMAT_NV12_ALT:
    case ZPX_FORMAT_NV12_ALT2:
    case ZPX_FORMAT_YCrCb_420_SP:
    case ZPX_FORMAT_YCrCb_420_SP_ALT: return {2, {bytes, 2}, 1, 1};
    case ZPX_FORMAT_P010:
    case ZPX_FORMAT_P016: return {2, {bytes, 4}, 1, 1};
    case ZPX_FORMAT_YCBCR10_420_PACKED3: return {2, {bytes, 8}, 1, 1};
    case ZPX_FORMAT_420_OPAQUE: return {2, {bytes, 2}};
    case ZPX_FORMAT_NV11: return {2, {bytes, 2}, 2, 0};
    case ZPX_FORMAT_YCBCR_PLANAR_504:
    case ZPX_FORMAT_YCBCR_PLANAR_505: return {2, {bytes, 2}, 1, 0};
    case ZPX_FORMAT_KXB3: return {2, {bytes, 0}}; // the CPU cannot address its second plane
    case ZPX_FORMAT_D32_FLOAT_S8X24_UINT:
    case ZPX_FORMAT_D32_SFLOAT_S8_UINT: return {2, {4, 1}};
    default: return {1, {bytes}};
    }
}

BltSurface BltDepthPlaneView(BltSurface surface)
{
    surface.format = ZPX_FORMAT_R32_FLOAT;
    return surface;
}

BltSurface BltStencilPlaneView(BltSurface surface)
{
    surface.planes[0] = surface.planes[1];
    surface.format = ZPX_FORMAT_R8_UNORM;
    return surface;
}
