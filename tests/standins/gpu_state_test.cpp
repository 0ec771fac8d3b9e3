// The stand-in GPU's records of the state that load-state packets give.
#include "krn/gpu_memory.h"
#include "krn/gpu_state.h"

#include <gtest/gtest.h>

namespace {

// Bits 0-15 the destination, 16-17 the source, 18-21 the block, 22-31 the units; then the type and where the data is.
std::vector<uint32_t> LoadFromPacket(uint32_t destination, uint32_t block, uint32_t units, std::vector<uint32_t> words)
{
    constexpr uint32_t ConstantsType = 1;
    std::vector<uint32_t> payload = {destination | GpuFromPacket << 16 | block << 18 | units << 22, ConstantsType, 0};
    payload.insert(payload.end(), words.begin(), words.end());
    return payload;
}

TEST(GpuStateTest, ALoadOfNoUnitsLoadsNothingAndKeepsWhatCameBefore)
{
    GpuMemory memory;
    GpuState state;
    ASSERT_TRUE(state.Load(memory, LoadFromPacket(3, GpuBlockCompute, 1, {1, 2, 3, 4})));
    ASSERT_TRUE(state.Load(memory, LoadFromPacket(3, GpuBlockCompute, 0, {})));
    ASSERT_TRUE(state.Load(memory, LoadFromPacket(5, GpuBlockCompute, 0, {9, 9, 9, 9})));

    const GpuVec4* loaded = state.Constant(GpuBlockCompute, 3);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(*loaded, (GpuVec4{1, 2, 3, 4}));
    EXPECT_EQ(state.Constant(GpuBlockCompute, 5), nullptr);
}

} // namespace
