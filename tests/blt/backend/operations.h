// Drives the blit library's operations through their fronts as a client does: engines, setup, then the blit itself.
#pragma once

#include "support/blt_gpu.h"

#include <gmock/gmock.h>

using testing::ElementsAre;
using testing::IsEmpty;
using Engines = std::vector<BltLibEngine>;
using Words = std::vector<uint32_t>;

constexpr BltLibEngine Resolve = BltLibEngineResolve;
constexpr BltLibEngine T2d = BltLibEngineT2D;
constexpr BltLibEngine Draw = BltLibEngine3D;

template <typename List>
Engines ListEngines(List list, size_t capacity = BltLibEngineCount)
{
    Engines engines(capacity);
    engines.resize(list(BltEngineList(engines)));
    return engines;
}

// Sizes, writes and runs one request.
template <typename Request, typename SizeOf, typename Write>
BltRun RunStep(BltGpu& blt, Request request, SizeOf sizeOf, Write write)
{
    return blt.Exec((blt.Device().*sizeOf)(request), [&](BltCmdBufDesc& cursor) {
        request.cursor = &cursor;
        return (blt.Device().*write)(request);
    });
}

// The data of the run's load-state packets for one block, in order.
inline std::vector<Words> LoadedState(const BltRun& run, Pm4StateBlock block)
{
    std::vector<Words> loads;
    for (const Words& payload : run.Payloads(Pm4OpLoadState)) {
        if (GetField<18, 21>(payload[0]) == ToUnderlying(block)) loads.emplace_back(payload.begin() + 3, payload.end());
    }
    return loads;
}

inline Words FloatWords(std::initializer_list<float> values)
{
    Words words;
    std::ranges::transform(values, std::back_inserter(words), FloatBits);
    return words;
}

// Visits every class of format that the writers tell apart, with and without compression and samples, on a plain
// device and on one with every optional register.
inline void ForEachShape(const std::function<void(BltGpu&, const BltGpu::Shape&)>& visit)
{
    for (const bool optionalRegisters : {false, true}) {
        BltGpu blt({optionalRegisters ? ZelGpuModel::Quen : ZelGpuModel::Ravo, 200});
        blt.create.binSizeFlag = blt.create.createFlags.writeBinSizeWord = optionalRegisters;
        for (const _ZPXPIXELFORMAT format :
             {ZPX_FORMAT_B8G8R8A8_UNORM, ZPX_FORMAT_R32_UINT, ZPX_FORMAT_R8_SRGB, ZPX_FORMAT_NV12, ZPX_FORMAT_P010,
              ZPX_FORMAT_YV12, ZPX_FORMAT_D24_UNORM_S8_UINT, ZPX_FORMAT_D32_SFLOAT_S8_UINT, ZPX_FORMAT_S8_UINT}) {
            for (const auto& [compressed, samples] : {std::pair{false, 1u}, {true, 1u}, {false, 4u}, {true, 4u}}) {
                SCOPED_TRACE(testing::Message() << "format " << format << ", compressed " << compressed << ", samples "
                                                << samples << ", optional registers " << optionalRegisters);
                visit(blt, {.format = format,
                            .samples = samples,
                            .tiling = compressed ? BltTiling::Macrotiled : BltTiling::Linear,
                            .compressed = compressed});
            }
        }
    }
}
