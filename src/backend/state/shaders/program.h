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

    // Whether its draws take what they hand the GPU for descriptors from the bound sets alone: it has no named
    // constants (among which are the lengths of runtime arrays) and no input attachments to redirect to GMEM. Known
    // once it is made, so that a draw after each change of pipeline asks one question.
    bool TakesDescriptorsFromSetsAlone() const { return m_takesDescriptorsFromSetsAlone; }

    const ZelSsboSymbol* HwGetSsboSymbol(const ZelSsboSymbolUsage& usage, uint32_t storageSlot) const override;

private:
    ZelResult HwInit() override;
    void HwDestroy(const ZelAllocatorStack* allocator) override;

    TavHwProgram* m_hwProgram = nullptr;
    bool m_takesDescriptorsFromSetsAlone = false;
};
