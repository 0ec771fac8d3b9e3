// The rule of each field type between a field's code and the 32 bits of its channel. Pixels and whole rows are
// decoded and encoded by these same functions, so that both give the same bits.
#pragma once

#include "blt/core/pixels/conversions.h"
#include "blt/core/pixels/pixel_layout.h"

#include <type_traits>

template <BltFieldType Type>
using BltFieldTypeTag = std::integral_constant<BltFieldType, Type>;

// Calls `visit` with the type as a constant, so that a loop inside it is made for that one type.
template <typename Visit>
decltype(auto) BltWithFieldType(BltFieldType type, Visit&& visit)
{
    using enum BltFieldType;
    switch (type) {
    case Unorm: return visit(BltFieldTypeTag<Unorm>{});
    case ShortUnorm: return visit(BltFieldTypeTag<ShortUnorm>{});
    case Snorm: return visit(BltFieldTypeTag<Snorm>{});
    case Srgb: return visit(BltFieldTypeTag<Srgb>{});
    case Uint: return visit(BltFieldTypeTag<Uint>{});
    case Sint: return visit(BltFieldTypeTag<Sint>{});
    case NonNegativeSint: return visit(BltFieldTypeTag<NonNegativeSint>{});
    case Word: return visit(BltFieldTypeTag<Word>{});
    case UnitFloat: return visit(BltFieldTypeTag<UnitFloat>{});
    case SmallFloat: return visit(BltFieldTypeTag<SmallFloat>{});
    case Stencil: return visit(BltFieldTypeTag<Stencil>{});
    case TruncatedStencil: return visit(BltFieldTypeTag<TruncatedStencil>{});
    case IntegerStencil: return visit(BltFieldTypeTag<IntegerStencil>{});
    case Keep: return visit(BltFieldTypeTag<Keep>{});
    case Zeros: return visit(BltFieldTypeTag<Zeros>{});
    case Ones: break;
    }
    return visit(BltFieldTypeTag<Ones>{});
}

// The bits of the channel that a field's code stands for.
template <BltFieldType Type>
uint32_t BltDecodeFieldAs(const BltField& field, uint32_t code)
{
    using enum BltFieldType;
    if constexpr (Type == Unorm || Type == ShortUnorm) return FloatBits(UnormToFloat(code, field.bits));
    if constexpr (Type == Snorm) return FloatBits(SnormToFloat(SignExtend(code, field.bits), field.bits));
    if constexpr (Type == Srgb) return FloatBits(BltSRGBToLinear(UnormToFloat(code, field.bits)));
    if constexpr (Type == Sint) return static_cast<uint32_t>(SignExtend(code, field.bits));
    if constexpr (Type == SmallFloat) return FloatBits(BltFloatNToFloat32(code, field.FloatFormat()));
    if constexpr (Type == Stencil || Type == TruncatedStencil) return FloatBits(static_cast<float>(code));
    return code;
}

// `word` holds the channel's 32 bits, and `kind` is that of the colour they belong to.
template <BltFieldType Type>
uint32_t BltEncodeFieldAs(const BltField& field, uint32_t word, BltColorKind kind)
{
    using enum BltFieldType;
    const float value = FloatFromBits(word);
    const auto integer = static_cast<int32_t>(word);
    const uint32_t bits = field.bits;

    if constexpr (Type == Unorm) return FloatToUnorm(value, bits);
    if constexpr (Type == ShortUnorm) return FloatToUnorm(value, 8) >> (8 - bits);
    if constexpr (Type == Snorm) return static_cast<uint32_t>(FloatToSnorm(value, bits));
    if constexpr (Type == Srgb) return FloatToUnorm(BltLinearToSRGB(ClampToUnit(value)), bits);
    if constexpr (Type == Uint) return std::min(word, LowBits(bits));
    if constexpr (Type == Sint) return static_cast<uint32_t>(SaturateToSigned(integer, bits));
    if constexpr (Type == NonNegativeSint) return SaturateToUnsigned(integer, bits);
    if constexpr (Type == Word) return word;
    if constexpr (Type == UnitFloat) return FloatBits(ClampToUnit(value));
    if constexpr (Type == SmallFloat) return BltFloat32ToFloatN(value, field.FloatFormat());
    if constexpr (Type == TruncatedStencil) return SaturateToUnsigned(value, bits);
    if constexpr (Type == IntegerStencil) {
        if (kind != BltColorKind::Float) return std::min(word, LowBits(bits));
    }
    if constexpr (Type == Stencil || Type == IntegerStencil) return RoundToUnsigned(value, bits);
    if constexpr (Type == Ones) return LowBits(bits);
    return 0;
}

inline uint32_t BltDecodeField(const BltField& field, uint32_t code)
{
    return BltWithFieldType(field.type, [&](auto type) { return BltDecodeFieldAs<type.value>(field, code); });
}

inline uint32_t BltEncodeField(const BltField& field, uint32_t word, BltColorKind kind)
{
    return BltWithFieldType(field.type, [&](auto type) { return BltEncodeFieldAs<type.value>(field, word, kind); });
}
