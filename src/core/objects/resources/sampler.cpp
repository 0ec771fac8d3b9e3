#include "core/objects/resources/sampler.h"

#include "device/device.h"
#include "device/hw_factory.h"

ZelResult ZelSamplerYCbCrConversion::Init(const CreateData& data)
{
    m_parameters = data.parameters;
    return ZelSuccess;
}

ZelResult ZelSampler::CreateObject(CreateData& data)
{
    return ZelInitObject(data.device->Factory()->HwCreateSampler(data), data);
}

ZelResult ZelSampler::Init(const CreateData& data)
{
    m_state = data.state;
    return HwInit();
}

ZelColor ZelSampler::GetZelColorOfBorderColor(ZelBorderColor borderColor)
{
    switch (borderColor) {
    case ZelBorderColor::IntTransparentBlack: return {{0, 0, 0, 0}, ZelColorTypeSint};
    case ZelBorderColor::FloatOpaqueBlack: return ZelColor::FromFloats(0, 0, 0, 1);
    case ZelBorderColor::IntOpaqueBlack: return {{0, 0, 0, 1}, ZelColorTypeSint};
    case ZelBorderColor::FloatOpaqueWhite: return ZelColor::FromFloats(1, 1, 1, 1);
    case ZelBorderColor::IntOpaqueWhite: return {{1, 1, 1, 1}, ZelColorTypeSint};
    default: return {};
    }
}
