// The backend half of a device: the errata, the memory that all command buffers share, and the static register state.
#pragma once

#include "backend/state/downcast.h"
#include "backend/state/settings.h"
#include "backend/state/static_state.h"
#include "common/tav_fields.h"
#include "core/objects/descriptors/descriptor_type.h"
#include "device/device.h"

// A forward declaration is enough here because the header only holds a pointer and hands out a
// reference. Code that reads a member or deletes the object needs the full definition.
class TavWorkarounds;

class TavDevice final : public ZelDevice {
public:
    explicit TavDevice(const CreateData& data) : ZelDevice(data) {}

    // Hides the base's accessor of the same name, so the call has to be qualified or it would
    // recurse.
    const TavSettings& Settings() const { return AsTav(ZelDevice::Settings()); }
    // Dereferences a pointer that starts out null, so it must not be called before the errata
    // object has been set.
    const TavWorkarounds& Workarounds() const { return *m_workarounds; }
    const TavStaticStateConfigRegs& StaticState() const { return m_staticState; }
    ZelMemObj* BorderColorMemory() const { return m_borderColorMemory; }
    ZelMemObj* CsSharedMemory() const { return m_csSharedMemory; }

    uint32_t HwGetBufferAddressAlignment(ZelBufferManagedType type) const override;
    uint32_t HwGetBufferFetchAlignment(ZelBufferManagedType type) const override;
    // The setting is stored relative to TavLowestBankBit; a stored 0 therefore means
    // TavLowestBankBit itself. TavEnvironment subtracts the same constant when it sets the
    // default.
    uint32_t HwGetHighestBankBit() const override { return Settings().HighestBankBit + TavLowestBankBit; }
    bool HwIsFlagClearSupported(const ZelBltFill* fill, const ZelBltColorFill* color,
                                const ZelBltDepthFill* depth) const override;
    uint32_t HwGmemReservedForCache() const override { return SizeOfCcuColorCache(); }

    // In bytes.
    uint32_t SizeOfCcuColorCache() const;

    // Room for one register in one type-4 packet. It must grow if WriteRbCcuCntl ever writes more.
    static constexpr uint32_t SizeOfRbCcuCntl() { return Pm4Type4Size(1); }
    void WriteRbCcuCntl(Pm4Writer& out, ZelRenderMode mode) const;

    bool IsBindlessDescriptor(ZelBindGroupAccess access) const;

private:
    ZelResult HwInit() override;
    void HwDestroy(const ZelAllocatorStack* allocator) override;

    ZelResult AllocBorderColorDescs();
    ZelResult AllocCsSharedMemory();
    ZelResult InitStaticState();

    TavStaticStateConfigRegs m_staticState;
    ZelMemObj* m_borderColorMemory = nullptr;
    ZelMemObj* m_csSharedMemory = nullptr;
    TavWorkarounds* m_workarounds = nullptr;
};
