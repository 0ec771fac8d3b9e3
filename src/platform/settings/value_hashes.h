// The values that each enumerated setting accepts, with the hashes of their names.
#pragma once

#include "common/int_math.h"
#include "platform/settings/settings.h"

#include <array>
#include <optional>
#include <span>

// One accepted value of an enumerated setting. ZelSettingsFile::ParseSettingEnum walks a span of
// these rows, compares decimal input with the value and anything else with the name hash, and
// returns the value of the first row that matches. Input that matches no row is refused, so a new
// enumerator cannot be selected until it has a row.
struct ZelEnumValueMap {
    // Lets an array of rows exist before its values are known, as the two builders below need.
    // Such a row has no hash.
    constexpr ZelEnumValueMap() = default;
    // Takes the enumerators of any enumeration and keeps just the number, so all tables have the
    // same row type and one parser serves them. It is not explicit, because the tables write their
    // rows as plain braces.
    template <typename Enum>
    constexpr ZelEnumValueMap(uint32_t hash, Enum enumerator) : nameHash(hash), value(ToUnderlying(enumerator))
    {
    }

    // An empty optional equals no number. If 0 marked a missing hash instead, the input "0x0",
    // which is looked up as a hash, would select the first unnamed row.
    std::optional<uint32_t> nameHash; // without one the value can be given only as a number
    uint32_t value = 0;
};

// Count comes from the braced list, and the rows keep its order: {0, 1, 4} gives three rows with
// the values 0, 1 and 4. A negative constant in the list does not compile.
template <size_t Count>
constexpr auto ZelUnnamedValues(const uint32_t (&values)[Count])
{
    std::array<ZelEnumValueMap, Count> table;
    for (size_t i = 0; i < Count; i++)
        table[i].value = values[i];
    return table;
}

// Defines the table ValueHashes<Enum>, and the overload through which a setting of that type finds it.
#define ZEL_VALUE_HASHES(Enum, ...)                                                                                    \
    inline constexpr ZelEnumValueMap ValueHashes##Enum[] = {__VA_ARGS__};                                              \
    constexpr std::span<const ZelEnumValueMap> ValueHashesOf(Enum) { return ValueHashes##Enum; }

// Built at compile time from the size of ZelForcedChips, so it follows that list when it grows.
// The values run from 0 up to and including the size: with three chips they are 0, 1, 2 and 3, and
// "4" is refused. The rows have no hashes, so a chip cannot be given by name.
inline constexpr auto ValueHashesZelChipID = [] {
    std::array<ZelEnumValueMap, ZelForcedChips.size() + 1> table;
    for (uint32_t i = 0; i < table.size(); i++)
        table[i].value = i;
    return table;
}();
// Written out because ZEL_VALUE_HASHES takes literal rows and this table is computed. The
// argument's value is unused; its type selects the overload. ZelDescribeSetting makes this call
// for every setting of an enumeration type, so such a type without an overload does not compile.
constexpr std::span<const ZelEnumValueMap> ValueHashesOf(ZelChipID) { return ValueHashesZelChipID; }

// clang-format off
ZEL_VALUE_HASHES(ZelIFHMode,
    {0x0001b0a6, ZelIFHMode::Off},
    {0x0001a8a8, ZelIFHMode::Driver},
    {0xd068dee6, ZelIFHMode::Kernel})
ZEL_VALUE_HASHES(ZelRenderMode,
    {0xcea89814, ZelRenderMode::Direct},
    {0x6104036f, ZelRenderMode::HwVizBinning},
    {0x54d6a9bf, ZelRenderMode::Binning})
ZEL_VALUE_HASHES(ZelShaderSubstitutionMode,
    {0x0001b0a6, ZelShaderSubstitutionMode::Off},
    {0x0748aae5, ZelShaderSubstitutionMode::Write},
    {0x00389844, ZelShaderSubstitutionMode::Read},
    {0xaaa14b39, ZelShaderSubstitutionMode::ReadOrSolidColor})
ZEL_VALUE_HASHES(ZelForceShaderPrecision,
    {0x0001b0a6, ZelForceShaderPrecision::Off},
    {0x5420c9c7, ZelForceShaderPrecision::Bit0},
    {0x94fbaabe, ZelForceShaderPrecision::Bit1},
    {0xd4d9daf3, ZelForceShaderPrecision::Bit2},
    {0x2d79dae8, ZelForceShaderPrecision::Bit3},
    {0x54564660, ZelForceShaderPrecision::Bit4},
    {0xc0c633c5, ZelForceShaderPrecision::Bit5},
    {0x000189ec, ZelForceShaderPrecision::All})
ZEL_VALUE_HASHES(ZelGpuScopeMode,
    {0x0036b1a5, ZelGpuScopeMode::None},
    {0x070b8885, ZelGpuScopeMode::Mode1},
    {0x0001a871, ZelGpuScopeMode::Mode2},
    {0x06115c08, ZelGpuScopeMode::Mode5},
    {0x2287b3e7, ZelGpuScopeMode::Mode10})
ZEL_VALUE_HASHES(ZelPhysicalGpuType,
    {0x06cbacd2, ZelPhysicalGpuType::Other},
    {0x891c117d, ZelPhysicalGpuType::Integrated},
    {0xa00899df, ZelPhysicalGpuType::Discrete},
    {0x551bd851, ZelPhysicalGpuType::Virtual},
    {0x00018275, ZelPhysicalGpuType::Cpu})
ZEL_VALUE_HASHES(ZelHwBltEngine,
    {0xcc5159ed, ZelHwBltEngine::Automatic},
    {0x4d063eb9, ZelHwBltEngine::Resolve},
    {0x00000624, ZelHwBltEngine::Engine2D},
    {0x00000604, ZelHwBltEngine::Engine3D})
ZEL_VALUE_HASHES(ZelPipelineCacheMode,
    {0x0036b1a5, ZelPipelineCacheMode::None},
    {0x16239a2f, ZelPipelineCacheMode::Shaders},
    {0x58488a4f, ZelPipelineCacheMode::Programs},
    {0x000189ec, ZelPipelineCacheMode::All})
ZEL_VALUE_HASHES(ZelMultiviewMode,
    {0xa020bffe, ZelMultiviewMode::Off},
    {0x857de2ce, ZelMultiviewMode::SinglePass},
    {0x3f5548a8, ZelMultiviewMode::PassPerView})
ZEL_VALUE_HASHES(ZelPreemptionStyle,
    {0xcc5159ed, ZelPreemptionStyle::Default},
    {0x000182f8, ZelPreemptionStyle::Coarse},
    {0x000182d8, ZelPreemptionStyle::Fine})
ZEL_VALUE_HASHES(ZelFboDumpMode,
    {0xa020bffe, ZelFboDumpMode::Off},
    {0x9a20bcdd, ZelFboDumpMode::Mode1},
    {0xf4d1395a, ZelFboDumpMode::Mode2})
ZEL_VALUE_HASHES(ZelPointClippingBehavior,
    {0xc14d3b81, ZelPointClippingBehavior::AllClipPlanes},
    {0xb6986eaa, ZelPointClippingBehavior::UserClipPlanesOnly})
// clang-format on

// Masks and lists that no loader checks: a setting of one of these kinds is a plain number.
inline constexpr auto ValueHashesZelHwDeviceFlag =
    ZelUnnamedValues({0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384});
// ParseSettingEnum compares whole values, so it would refuse 9 with this table, although
// ZelBindlessTexturesAndSamplers is 1 | 8. That is why a mask has to be loaded as a plain number.
inline constexpr auto ValueHashesZelHwBindlessMode = ZelUnnamedValues({0, 1, 2, 4, 8});
// Here too the sums have no rows: 5, a colour fill together with a copy, is not listed.
inline constexpr auto ValueHashesZelPreferSwBltFlags = ZelUnnamedValues({0, 1, 2, 4, 0x7FFFFFFF});
// The bits are not contiguous: 128 is followed by 1024.
inline constexpr auto ValueHashesZelDebugGroups =
    ZelUnnamedValues({0, 1, 2, 4, 8, 16, 32, 64, 128, 1024, 2048, 0x7FFFFFFF});
inline constexpr auto ValueHashesZelTracingGroups = ZelUnnamedValues({0, 1, 2, 4, 8, 16, 32, 64, 0x7FFFFFFF});
inline constexpr auto ValueHashesZelBinLogGroups =
    ZelUnnamedValues({0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 0x7FFFFFFF});
inline constexpr auto ValueHashesZelDisableClears = ZelUnnamedValues({0, 1, 2, 3, 4, 5, 6, 0x7FFFFFFF});
inline constexpr auto ValueHashesZelPreserveSwapMode = ZelUnnamedValues({0, 1, 2});
// A row's index is not its value: the row at index 5 holds 7.
inline constexpr auto ValueHashesZelRotationAngle = ZelUnnamedValues({0, 1, 2, 3, 4, 7});
// Unlike most of these lists, this one has no row for 0.
inline constexpr auto ValueHashesZelBufferType = ZelUnnamedValues({1, 2, 4, 8, 16, 32, 0x7FFFFFFF});
inline constexpr auto ValueHashesZelBufferManagedType = ZelUnnamedValues({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
// The last value is the sum of the nine bits before it: 1 + 2 + ... + 256 = 511.
inline constexpr auto ValueHashesZelBufferManagedMemMask = ZelUnnamedValues({1, 2, 4, 8, 16, 32, 64, 128, 256, 511});
// Likewise, 255 is all eight bits together, and there is no row for 0.
inline constexpr auto ValueHashesZelSubgroupFeatureFlags = ZelUnnamedValues({1, 2, 4, 8, 16, 32, 64, 128, 255});
