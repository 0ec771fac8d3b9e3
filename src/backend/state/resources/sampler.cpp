#include "backend/state/resources/sampler.h"

#include "common/channel_codecs.h"
#include "common/tav_descriptors.h"
#include "core/objects/formats/format_utils.h"
#include "device/device.h"
#include "platform/settings/settings.h"

namespace {

enum TavWrapCode : uint32_t { TavWrapRepeat, TavWrapClamp, TavWrapMirror, TavWrapBorder, TavWrapMirrorOnce };
enum TavFilterCode : uint32_t { TavFilterNearest, TavFilterLinear, TavFilterAnisotropic };

constexpr uint32_t LodBits = 12;
constexpr uint32_t LodBiasBits = 13;

TavWrapCode ConvertToTavTextureWrapMode(ZelSamplerWrapMode mode)
{
    switch (mode) {
    case ZelSamplerWrapMode::Clamp: return TavWrapClamp;
    case ZelSamplerWrapMode::Border: return TavWrapBorder;
    case ZelSamplerWrapMode::Mirror: return TavWrapMirror;
    case ZelSamplerWrapMode::MirrorOnce: return TavWrapMirrorOnce;
    default: return TavWrapRepeat;
    }
}

// The logarithm of the ratio, which goes up to 16.
uint32_t ConvertToTavMaxAniso(float anisotropy) { return Log2Floor(SaturateToUnsigned(anisotropy, 5)); }

TavFilterCode ConvertToTavTextureMinMagFilter(ZelSamplerFilter filter, float anisotropy)
{
    if (anisotropy >= 2) return TavFilterAnisotropic;
    return filter == ZelSamplerFilter::Nearest ? TavFilterNearest : TavFilterLinear;
}

bool ConvertToTavTextureMipMapFilter(ZelSamplerMipmapMode mode) { return mode == ZelSamplerMipmapMode::Linear; }

void PackFloatBorderColor(TavBorderColorDesc& desc, const ZelColor& color)
{
    ZelFormatUtils::ConvertTo(ZPX_FORMAT_R16G16B16A16_UNORM, color, desc.unorm16);
    ZelFormatUtils::ConvertTo(ZPX_FORMAT_R16G16B16A16_SNORM, color, desc.snorm16);
    ZelFormatUtils::ConvertTo(ZPX_FORMAT_R16G16B16A16_FLOAT, color, desc.components16);
    ZelFormatUtils::ConvertTo(ZPX_FORMAT_B5G6R5_UNORM_PACK16, color, &desc.unorm565);
    ZelFormatUtils::ConvertTo(ZPX_FORMAT_RGBA_5551, color, &desc.unorm5551);
    ZelFormatUtils::ConvertTo(ZPX_FORMAT_RGBA_4444, color, &desc.unorm4444);
    ZelFormatUtils::ConvertTo(ZPX_FORMAT_R8G8B8A8_UNORM, color, desc.unorm8);
    ZelFormatUtils::ConvertTo(ZPX_FORMAT_R8G8B8A8_SNORM, color, desc.snorm8);
    ZelFormatUtils::ConvertTo(ZPX_FORMAT_R10G10B10A2_UNORM, color, &desc.unorm1010102);
    ZelFormatUtils::ConvertTo(ZPX_FORMAT_X8_D24_UNORM_PACK32, color, &desc.unorm24);

    ZelColor clamped = color;
    for (uint32_t& component : clamped.bits)
        component = FloatBits(ClampToUnit(FloatFromBits(component)));
    ZelFormatUtils::ConvertTo(ZPX_FORMAT_R16G16B16A16_FLOAT, clamped, desc.clampedFloat16);
}

} // namespace

uint32_t TavLod(float lod) { return RoundToUnsigned(double{lod} * TavLodSteps, LodBits); }

void TavSampler::GetBorderColorDesc(TavBorderColorDesc& desc, ZelBorderColor borderColor)
{
    const ZelColor color = GetZelColorOfBorderColor(borderColor);
    std::copy(color.bits.begin(), color.bits.end(), desc.components32);

    // Transparent black is zero in every form, whatever its type.
    if (color.type == ZelColorTypeFloat || borderColor == ZelBorderColor::IntTransparentBlack) {
        PackFloatBorderColor(desc, color);
    } else {
        ZelFormatUtils::ConvertTo(ZPX_FORMAT_R16G16B16A16_UINT, color, desc.components16);
    }
}

ZelResult TavSampler::HwInit()
{
    const ZelSamplerState& state = State();
    const float limit = Device()->Settings().MaxSamplerAnisotropy;
    const float anisotropy = limit > 0 && limit < state.maxAnisotropy ? limit : state.maxAnisotropy;
    const bool usesBorder = std::count(state.wrap.begin(), state.wrap.end(), ZelSamplerWrapMode::Border) != 0;

    m_words =
        TavSamplerDescriptor{
            .linearMipmaps = ConvertToTavTextureMipMapFilter(state.mipmapMode),
            .magFilter = ConvertToTavTextureMinMagFilter(state.magFilter, anisotropy),
            .minFilter = ConvertToTavTextureMinMagFilter(state.minFilter, anisotropy),
            .wrapU = ConvertToTavTextureWrapMode(state.wrap[0]),
            .wrapV = ConvertToTavTextureWrapMode(state.wrap[1]),
            .wrapW = ConvertToTavTextureWrapMode(state.wrap[2]),
            .anisotropy = ConvertToTavMaxAniso(anisotropy),
            .lodBias = RoundToSigned(double{state.lodBias} * TavLodSteps, LodBiasBits),
            .compare = state.compareEnable ? static_cast<TavCompare>(state.compareOp) : TavCompare::Never,
            .unnormalizedCoords = state.unnormalizedCoordinates,
            .nearestMipmaps = state.mipmapMode == ZelSamplerMipmapMode::None,
            .maxLod = TavLod(state.maxLod),
            .minLod = TavLod(state.minLod),
            .borderColor = usesBorder ? ToUnderlying(state.borderColor) : 0,
        }
            .Words();
    return ZelSuccess;
}
