// The division of the instruction cache among the stages of a program.

#include "core/objects/shaders/program.h"

namespace {

using Requirements = std::span<const uint32_t>;
using Allocation = std::span<uint32_t>;

// What it is worth to keep all of a stage's code in the cache, in ZelShaderStage order.
constexpr std::array<uint32_t, 5> StageWeights = {8, 16, 4, 1, 2};

// A knapsack: gives each stage either all that it requires or nothing.
ZelResult PlaceWholeStages(const ZelAllocatorStack* allocator, uint32_t capacity, Requirements required,
                           Allocation given)
{
    // best(i, u) is the highest weight that the first i stages reach within u units.
    ZelArray<uint32_t> table;
    const size_t columns = size_t{capacity} + 1;
    ZEL_TRY(table.Allocate(allocator, ZelScopeCommand, (required.size() + 1) * columns));
    const auto best = [&](size_t stages, uint32_t units) -> uint32_t& { return table[stages * columns + units]; };

    for (size_t i = 0; i < required.size(); i++) {
        for (uint32_t units = 0; units <= capacity; units++) {
            const uint32_t with = required[i] <= units ? best(i, units - required[i]) + StageWeights[i] : 0;
            best(i + 1, units) = std::max(best(i, units), with);
        }
    }

    uint32_t units = capacity;
    for (size_t i = required.size(); i-- > 0;) {
        given[i] = best(i + 1, units) == best(i, units) ? 0 : required[i];
        units -= given[i];
    }
    return ZelSuccess;
}

struct Remainder {
    uint32_t units = 0;
    uint32_t unplacedStages = 0;
    uint32_t keptRequirements = 0;
};

// Takes its place from any stage that would leave the unplaced ones less than their minimum.
void ReserveMinimums(uint32_t minimum, Requirements required, Allocation given, Remainder& left)
{
    for (size_t i = 0; i < required.size(); i++) {
        if (left.units - given[i] < left.unplacedStages * minimum) {
            given[i] = 0;
            left.unplacedStages++;
        } else {
            left.units -= given[i];
            left.keptRequirements += required[i];
        }
    }
}

uint32_t SignedMin(uint32_t a, uint32_t b) { return static_cast<int32_t>(a) < static_cast<int32_t>(b) ? a : b; }

// Gives the unplaced stages shares in proportion to their requirements, and returns the sum.
uint32_t ShareInProportion(uint32_t minimum, Requirements required, Allocation given, Remainder left)
{
    const float scale =
        left.keptRequirements != 0 ? static_cast<float>(left.units) / static_cast<float>(left.keptRequirements) : 1.0f;
    uint32_t shared = 0;
    for (size_t i = 0; i < required.size(); i++) {
        if (given[i] != 0 || required[i] == 0) continue;
        const uint32_t available = left.units - shared - left.unplacedStages * minimum;
        left.unplacedStages--;

        const auto scaled = static_cast<uint64_t>(scale * static_cast<float>(required[i]));
        uint32_t share = Low32(std::clamp<uint64_t>(scaled, 1, required[i]));
        if (minimum <= required[i]) share = std::max(share, minimum);
        given[i] = SignedMin(share, available);
        shared += given[i];
    }
    return shared;
}

} // namespace

ZelResult ZelProgram::PartitionInstructionCache(const ZelAllocatorStack* allocator, uint32_t capacity, uint32_t minimum,
                                                Requirements requirements, Allocation allocation)
{
    assert(requirements.size() <= StageWeights.size() && allocation.size() == requirements.size());
    ZEL_TRY(PlaceWholeStages(allocator, capacity, requirements, allocation));

    Remainder left = {.units = capacity};
    for (size_t i = 0; i < requirements.size(); i++)
        left.unplacedStages += allocation[i] != requirements[i];
    if (left.unplacedStages == 0) return ZelSuccess;

    ReserveMinimums(minimum, requirements, allocation, left);
    uint32_t shared = ShareInProportion(minimum, requirements, allocation, left);

    // What is still free goes to the first stages that can use it.
    for (size_t i = 0; i < requirements.size() && shared < left.units; i++) {
        const uint32_t extra = SignedMin(requirements[i] - allocation[i], left.units - shared);
        allocation[i] += extra;
        shared += extra;
    }
    return ZelSuccess;
}
