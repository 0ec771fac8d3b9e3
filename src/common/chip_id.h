// The Korvia GPUs: the ids by which the kernel reports them, and the generation, model and revision of each.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The generation that this driver runs on.
constexpr uint32_t TavGeneration = 4;

// The model codes. The high digit is the generation.
enum class ZelGpuModel : uint32_t {
    Unknown = 0,
    Bral = 0x21,
    Dapt,
    Elqo,
    Fipp,
    Gorv = 0x31,
    Hule,
    Iset,
    Ivok = 0x41, // the backends know it, but no chip id leads to it
    Jarv,
    Kelm,
    Lurd,
    Mosk,
    Nebb,
    Olst,
    Pirk, // as Ivok
    Quen,
    Ravo,
    Sulv = 0x51,
    Tind,
    Umbr,
    Vorn,
    Wolk,
};

struct ZelChip {
    ZelGpuModel model = ZelGpuModel::Unknown;
    uint32_t revision = 0;

    constexpr uint32_t ModelCode() const { return static_cast<uint32_t>(model); }
    constexpr uint32_t Generation() const { return ModelCode() >> 4; }

    // The forms in which the blit library and the utility library take a chip.
    constexpr uint32_t ModelWord() const { return Generation() << 20 | ModelCode(); }
    constexpr uint32_t RevisionWord() const { return ModelCode() << 16 | revision; }

    constexpr bool operator==(const ZelChip&) const = default;
};

constexpr uint32_t ZelModelWord(ZelGpuModel model) { return ZelChip{model}.ModelWord(); }
constexpr uint32_t ZelRevisionWord(ZelGpuModel model, uint32_t revision)
{
    return ZelChip{model, revision}.RevisionWord();
}

// The kernel's id of a chip. A respin changes the id but neither model nor revision.
constexpr uint32_t ZelKrnChipId(ZelChip chip, uint32_t respin = 0)
{
    return chip.ModelCode() << 24 | respin << 16 | chip.revision;
}

constexpr uint32_t ZelInvalidChipId = 0xFFFFFFFF;

struct ZelKnownChip {
    std::string_view name;
    ZelChip chip;
    uint32_t respin = 0;

    constexpr uint32_t Id() const { return ZelKrnChipId(chip, respin); }
    constexpr std::string_view ModelName() const { return name.substr(0, name.find('-')); }
};

// Every chip that can be identified, whether or not this driver supports its generation.
inline constexpr auto ZelKnownChips = std::to_array<ZelKnownChip>({
    {"Bral-100", {ZelGpuModel::Bral, 100}},     {"Bral-102", {ZelGpuModel::Bral, 102}},
    {"Bral-200", {ZelGpuModel::Bral, 200}},     {"Bral-500", {ZelGpuModel::Bral, 500}},
    {"Bral-520", {ZelGpuModel::Bral, 520}},     {"Bral-600", {ZelGpuModel::Bral, 600}},
    {"Bral-601", {ZelGpuModel::Bral, 601}},     {"Bral-700", {ZelGpuModel::Bral, 700}},
    {"Bral-768", {ZelGpuModel::Bral, 768}},     {"Dapt-100", {ZelGpuModel::Dapt, 100}},
    {"Elqo-100", {ZelGpuModel::Elqo, 100}},     {"Elqo-101", {ZelGpuModel::Elqo, 101}},
    {"Elqo-200", {ZelGpuModel::Elqo, 200}},     {"Elqo-500", {ZelGpuModel::Elqo, 500}},
    {"Elqo-501", {ZelGpuModel::Elqo, 501}},     {"Fipp-100", {ZelGpuModel::Fipp, 100}},
    {"Fipp-200", {ZelGpuModel::Fipp, 200}},     {"Fipp-220", {ZelGpuModel::Fipp, 220}},
    {"Fipp-300", {ZelGpuModel::Fipp, 300}},     {"Fipp-500", {ZelGpuModel::Fipp, 500}},
    {"Gorv-100", {ZelGpuModel::Gorv, 100}},     {"Hule-0", {ZelGpuModel::Hule, 0}},
    {"Hule-100", {ZelGpuModel::Hule, 100}},     {"Iset-0", {ZelGpuModel::Iset, 0}},
    {"Iset-100", {ZelGpuModel::Iset, 100}},     {"Iset-200", {ZelGpuModel::Iset, 200}},
    {"Iset-210", {ZelGpuModel::Iset, 210}},     {"Jarv-10", {ZelGpuModel::Jarv, 10}},
    {"Jarv-20", {ZelGpuModel::Jarv, 20}},       {"Jarv-30", {ZelGpuModel::Jarv, 30}},
    {"Jarv-31", {ZelGpuModel::Jarv, 31}},       {"Jarv-100", {ZelGpuModel::Jarv, 100}},
    {"Kelm-100", {ZelGpuModel::Kelm, 100}},     {"Lurd-100", {ZelGpuModel::Lurd, 100}},
    {"Mosk-100", {ZelGpuModel::Mosk, 100}},     {"Nebb-100", {ZelGpuModel::Nebb, 100}},
    {"Olst-100", {ZelGpuModel::Olst, 100}},     {"Quen-100", {ZelGpuModel::Quen, 100}},
    {"Quen-200", {ZelGpuModel::Quen, 200}},     {"Quen-300", {ZelGpuModel::Quen, 300}},
    {"Quen-300b", {ZelGpuModel::Quen, 300}, 1}, {"Quen-400", {ZelGpuModel::Quen, 400}},
    {"Ravo-100", {ZelGpuModel::Ravo, 100}},     {"Ravo-200", {ZelGpuModel::Ravo, 200}},
    {"Sulv-10", {ZelGpuModel::Sulv, 10}},       {"Tind-10", {ZelGpuModel::Tind, 10}},
    {"Umbr-10", {ZelGpuModel::Umbr, 10}},       {"Umbr-20", {ZelGpuModel::Umbr, 20}},
    {"Vorn-10", {ZelGpuModel::Vorn, 10}},       {"Wolk-10", {ZelGpuModel::Wolk, 10}},
});

// Both give null for a chip that is not known.
constexpr const ZelKnownChip* ZelFindChip(uint32_t chipId)
{
    for (const ZelKnownChip& known : ZelKnownChips) {
        if (known.Id() == chipId) return &known;
    }
    return nullptr;
}

constexpr const ZelKnownChip* ZelFindChip(std::string_view name)
{
    for (const ZelKnownChip& known : ZelKnownChips) {
        if (known.name == name) return &known;
    }
    return nullptr;
}

// A value of the ChipIdOverride setting: 1 and up select from ZelForcedChips.
enum class ZelChipID : uint32_t { None };

// An empty name stands for a chip that this driver cannot identify.
inline constexpr std::array<std::string_view, 53> ZelForcedChips = {
    // clang-format off
    /*  1 */ "",          "",          "",          "",          "",
    /*  6 */ "",          "Gorv-100",  "",          "Hule-0",    "Hule-100",
    /* 11 */ "",          "",          "",          "Iset-0",    "Iset-100",
    /* 16 */ "Iset-200",  "Iset-210",  "",          "",          "Jarv-100",
    /* 21 */ "Jarv-10",   "Jarv-20",   "Jarv-30",   "Jarv-31",   "Kelm-100",
    /* 26 */ "",          "Lurd-100",  "Mosk-100",  "Nebb-100",  "",
    /* 31 */ "Olst-100",  "",          "",          "Quen-300b", "Quen-100",
    /* 36 */ "Quen-200",  "Quen-300",  "",          "Quen-400",  "",
    /* 41 */ "Ravo-100",  "Ravo-200",  "",          "Sulv-10",   "Tind-10",
    /* 46 */ "",          "Umbr-10",   "Umbr-20",   "Vorn-10",   "",
    /* 51 */ "",          "Wolk-10",   "",
    // clang-format on
};

constexpr uint32_t ZelChipIDToKrnChipID(ZelChipID forced)
{
    const auto value = static_cast<uint32_t>(forced);
    if (value == 0 || value > ZelForcedChips.size()) return ZelInvalidChipId;

    const ZelKnownChip* known = ZelFindChip(ZelForcedChips[value - 1]);
    return known ? known->Id() : ZelKrnChipId({ZelGpuModel::Unknown, value});
}
