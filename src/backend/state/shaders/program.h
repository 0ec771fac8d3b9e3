// The backend half of a program: the owner of its hardware program.
#pragma once

#include "backend/state/downcast.h"
#include "backend/state/shaders/hw_program.h"

class TavProgram final : public ZelProgram {
public:
    // Null when there is no memory.
    static TavProgram* CreateObject(const CreateData& data) { return ZelConstruct<TavProgram>(data); }
    explicit TavProgram(const CreateData& data) : ZelProgram(data) {}

    const TavHwProgram& HwProgram() const { return *m_hwProgram; }

    const ZelSsboSymbol* HwGetSsboSymbol(const ZelSsboSymbolUsage& usage, uint32_t storageSlot) const override;

private:
    ZelResult HwInit() override;
    void HwDestroy(const ZelAllocatorStack* allocator) override;

    TavHwProgram* m_hwProgram = nullptr;
};
