#include "device/hw_factory.h"

#include "common/chip_id.h"
#include "platform/settings/environment.h"

ZelResult ZelHwFactory::Create(CreateData& data)
{
    data.result = data.generation == TavGeneration ? TavInit(data) : nullptr;
    return data.result ? ZelSuccess : ZelErrorOutOfHostMemory;
}

ZelEnvironment* ZelEnvironment::CreateThroughFactory(const CreateData& data)
{
    return data.factory->HwCreateEnvironment(data);
}
