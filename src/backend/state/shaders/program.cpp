#include "backend/state/shaders/program.h"

#include <cassert>

ZelResult TavProgram::HwInit()
{
    ZEL_TRY(ZelCreate(m_hwProgram, {.device = Device(), .allocator = Allocator(), .scope = Scope(), .program = this}));
    // The lengths of runtime arrays are named constants, so a program with storage-buffer symbols has named constants.
    assert(HasNamedConstants() || !HasSsboSymbols());
    m_takesDescriptorsFromSetsAlone = !HasNamedConstants() && m_hwProgram->InputAttachments().empty();
    return ZelSuccess;
}

void TavProgram::HwDestroy(const ZelAllocatorStack* allocator) { ZelDrop(m_hwProgram, allocator); }

const ZelSsboSymbol* TavProgram::HwGetSsboSymbol(const ZelSsboSymbolUsage& usage, uint32_t storageSlot) const
{
    const auto symbols = std::span(usage.symbols).first(usage.count);
    const auto found = std::ranges::find(symbols, storageSlot, &ZelSsboSymbol::storageSlot);
    return found != symbols.end() ? &*found : nullptr;
}
