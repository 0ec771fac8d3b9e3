// Samplers, and the YCbCr conversions that samplers and image views refer to. Both are immutable.
#pragma once

#include "common/pixel_format.h"
#include "core/objects/formats/color.h"
#include "platform/object.h"

class ZelSampler;
class ZelSamplerYCbCrConversion;

// The VkComponentSwizzle values.
enum class ZelTextureSwizzle : uint32_t { Identity, Zero, One, R, G, B, A };
using ZelComponentMapping = std::array<ZelTextureSwizzle, 4>;

struct ZelYCbCrParameters {
    _ZPXPIXELFORMAT format = ZPX_FORMAT_UNKNOWN;
    VkSamplerYcbcrModelConversion model = {};
    VkSamplerYcbcrRange range = {};
    ZelComponentMapping swizzle = {};
    VkChromaLocation xChromaOffset = {};
    VkChromaLocation yChromaOffset = {};
};

struct ZelSamplerYCbCrConversionCreateData {
    ZelDevice* device = nullptr;
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeObject;
    ZelYCbCrParameters parameters = {};
    ZelSamplerYCbCrConversion* result = nullptr;
};

class ZelSamplerYCbCrConversion final : public ZelNonDispatchableObject {
public:
    using CreateData = ZelSamplerYCbCrConversionCreateData;

    static ZelResult Create(CreateData& data) { return ZelCreateObject<ZelSamplerYCbCrConversion>(data); }
    explicit ZelSamplerYCbCrConversion(const CreateData& data)
        : ZelNonDispatchableObject(ZelObjectType::SamplerYCbCrConversion, data.allocator, data.scope, data.device)
    {
    }
    ZelResult Init(const CreateData& data);

    const ZelYCbCrParameters& Parameters() const { return m_parameters; }

private:
    ZelYCbCrParameters m_parameters;
};

enum class ZelSamplerFilter : uint32_t { Nearest, Linear };
enum class ZelSamplerMipmapMode : uint32_t { None, Nearest, Linear };
enum class ZelSamplerWrapMode : uint32_t { Repeat, Clamp, Border, Mirror, MirrorOnce };

// The VkBorderColor values.
enum class ZelBorderColor : uint32_t {
    FloatTransparentBlack,
    IntTransparentBlack,
    FloatOpaqueBlack,
    IntOpaqueBlack,
    FloatOpaqueWhite,
    IntOpaqueWhite,
};
constexpr uint32_t ZelBorderColorCount = 6;

struct ZelSamplerState {
    ZelSamplerFilter minFilter = ZelSamplerFilter::Nearest;
    ZelSamplerFilter magFilter = ZelSamplerFilter::Nearest;
    ZelSamplerMipmapMode mipmapMode = ZelSamplerMipmapMode::None;
    std::array<ZelSamplerWrapMode, 3> wrap = {}; // U, V, W
    float minLod = 0;
    float maxLod = 0;
    float lodBias = 0;
    float maxAnisotropy = 1;
    bool compareEnable = false;
    VkCompareOp compareOp = VK_COMPARE_OP_NEVER;
    ZelBorderColor borderColor = ZelBorderColor::FloatTransparentBlack;
    bool unnormalizedCoordinates = false;
    const ZelSamplerYCbCrConversion* conversion = nullptr;
};

struct ZelSamplerCreateData {
    ZelDevice* device = nullptr;
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeObject;
    ZelSamplerState state = {};
    ZelSampler* result = nullptr;
};

class ZelSampler : public ZelNonDispatchableObject {
public:
    using CreateData = ZelSamplerCreateData;

    static ZelResult CreateObject(CreateData& data);
    static ZelResult Create(CreateData& data) { return CreateObject(data); } // the name that ZelCreate looks for
    ZelResult Init(const CreateData& data);

    const ZelSamplerState& State() const { return m_state; }
    const ZelSamplerYCbCrConversion* Conversion() const { return m_state.conversion; }

    static ZelColor GetZelColorOfBorderColor(ZelBorderColor borderColor);

    virtual ZelResult HwInit() = 0;
    virtual const void* HwGetHandle() const = 0;

protected:
    explicit ZelSampler(const CreateData& data)
        : ZelNonDispatchableObject(ZelObjectType::Sampler, data.allocator, data.scope, data.device)
    {
    }

private:
    ZelSamplerState m_state;
};
