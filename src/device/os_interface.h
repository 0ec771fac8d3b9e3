// The adapter's operating-system object. On Android nearly all of its work is the buffer glue's.
#pragma once

#include "device/wsi_android_utils.h"
#include "platform/dispatch_record.h"

class ZelOsInterface;

struct ZelOsInterfaceCreateData {
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeInstance;
    ZelOsInterface* result = nullptr;
};

class ZelOsInterface final : public ZelObject {
public:
    using CreateData = ZelOsInterfaceCreateData;

    static ZelResult Create(CreateData& data) { return ZelCreateObject<ZelOsInterface>(data); }
    explicit ZelOsInterface(const CreateData& data) : ZelObject(ZelObjectType::Internal, data.allocator, data.scope) {}
    ZelResult Init(const CreateData&)
    {
        return ZelCreate(m_androidUtils, {.allocator = Allocator(), .scope = Scope()});
    }

    void Destroy(const ZelAllocatorStack* allocator) override
    {
        ZelDrop(m_androidUtils, allocator);
        ZelObject::Destroy(allocator);
    }

    const ZelWsiAndroidUtils& GetAndroidUtils() const { return *m_androidUtils; }

    static constexpr auto& OsCreateDispatch = ZelCreateDispatchRecord;
    static constexpr auto& OsDestroyDispatch = ZelDestroyDispatchRecord;
    static ZelDispatchableObject* OsGetDispatchableObject(const ZelDispatchRecord* record) { return record->object; }

    static uint32_t OsGetNativeBufferVersion() { return ZelWsiAndroidUtils::GetNativeBufferVersion(); }

    ZelResult OsFillNativeBufferSubResourceInfo(const ZelFormatUtils& formatUtils, const VkNativeBufferANDROID* buffer,
                                                VkExtent2D crop, ZelSubResource& level) const
    {
        return m_androidUtils->FillVkNativeSubResourceInfo(formatUtils, buffer, crop, level);
    }

    ZelResult OsFillHardwareBufferSubResourceInfo(const ZelFormatUtils& formatUtils, const AHardwareBuffer* buffer,
                                                  ZelSubResource& level) const
    {
        return m_androidUtils->FillAHardwareSubResourceInfo(formatUtils, buffer, level);
    }

    ZelExternalMemoryHardwareBufferProperties OsFillHardwareBufferProperties(const AHardwareBuffer* buffer) const
    {
        return m_androidUtils->FillHardwareBufferProperties(buffer);
    }

    static constexpr auto& OsFillNativeBufferMemDesc = ZelWsiAndroidUtils::MapVkNativeBuffer;
    static constexpr auto& OsFillHardwareBufferMemDesc = ZelWsiAndroidUtils::MapAHardwareBuffer;
    static constexpr auto& OsHardwareBufferAlloc = ZelWsiAndroidUtils::AllocAHardwareBuffer;
    static constexpr auto& OsHardwareBufferAcquire = ZelWsiAndroidUtils::AcquireAHardwareBuffer;
    static constexpr auto& OsHardwareBufferRelease = ZelWsiAndroidUtils::ReleaseAHardwareBuffer;

private:
    ~ZelOsInterface() override = default;

    ZelWsiAndroidUtils* m_androidUtils = nullptr;
};
