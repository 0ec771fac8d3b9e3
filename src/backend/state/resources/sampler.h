// The hardware sampler descriptor, and the table of border colours that it points into.
#pragma once

#include "backend/state/downcast.h"
#include "core/objects/resources/sampler.h"

// The texture pipe counts levels of detail in 1/256. TavLod rounds to nearest and saturates at 12 bits.
constexpr uint32_t TavLodSteps = 256;
uint32_t TavLod(float lod);

using TavTexSampler = std::array<uint32_t, 4>;

// One colour in every form in which the texture pipe may need it.
struct TavBorderColorDesc {
    uint32_t components32[4];
    uint16_t unorm16[4];
    uint16_t snorm16[4];
    uint16_t components16[4]; // half floats or integers
    uint16_t unorm565;
    uint16_t unorm5551;
    uint16_t unorm4444;
    uint16_t reserved0;
    uint8_t unorm8[4];
    uint8_t snorm8[4];
    uint32_t unorm1010102;
    uint32_t unorm24;
    uint16_t clampedFloat16[4];
    uint8_t reserved1[56];
};
static_assert(sizeof(TavBorderColorDesc) == 128 && offsetof(TavBorderColorDesc, unorm565) == 40 &&
              offsetof(TavBorderColorDesc, clampedFloat16) == 64);

class TavSampler final : public ZelSampler {
public:
    explicit TavSampler(const CreateData& data) : ZelSampler(data) {}

    // The descriptor starts out zeroed; only the forms that the colour has are written.
    static void GetBorderColorDesc(TavBorderColorDesc& desc, ZelBorderColor borderColor);

    const TavTexSampler& Words() const { return m_words; }

    ZelResult HwInit() override;
    const void* HwGetHandle() const override { return m_words.data(); }

private:
    TavTexSampler m_words = {};
};
