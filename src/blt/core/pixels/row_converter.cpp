#include "blt/core/pixels/row_converter.h"

#include "blt/core/pixels/field_codec.h"

#include <algorithm>
#include <cstring>

namespace {

using Word = uint64_t;
constexpr uint32_t WordBytes = sizeof(Word);
constexpr uint32_t RunPixels = 64; // that the fields kernel holds as channels at once
constexpr uint32_t MaxTableBits = 16;

template <uint32_t Value>
using Constant = std::integral_constant<uint32_t, Value>;

constexpr Word LowBits64(uint32_t count) { return count >= 64 ? ~Word{0} : (Word{1} << count) - 1; }
Word FieldMask(const BltField& field) { return LowBits64(field.bits) << field.offset; }

// The element sizes that the table and move kernels are made for.
template <typename Visit>
bool WithStride(uint32_t bytes, Visit&& visit)
{
    switch (bytes) {
    case 1: visit(Constant<1>{}); return true;
    case 2: visit(Constant<2>{}); return true;
    case 3: visit(Constant<3>{}); return true;
    case 4: visit(Constant<4>{}); return true;
    case 8: visit(Constant<8>{}); return true;
    default: return false;
    }
}

// The pairs of element sizes that the move kernel is made for: one size, or 24 and 32 bits either way.
template <typename Visit>
bool WithMoveStrides(uint32_t src, uint32_t dst, Visit&& visit)
{
    if (src == dst) return WithStride(src, [&](auto bytes) { visit(bytes, bytes); });
    if (src == 3 && dst == 4) return visit(Constant<3>{}, Constant<4>{}), true;
    if (src == 4 && dst == 3) return visit(Constant<4>{}, Constant<3>{}), true;
    return false;
}

// Any element of at most a word.
template <typename Visit>
void WithWordStride(uint32_t bytes, Visit&& visit)
{
    if (WithStride(bytes, visit)) return;
    switch (bytes) {
    case 5: return visit(Constant<5>{});
    case 6: return visit(Constant<6>{});
    default: return visit(Constant<7>{});
    }
}

// Little-endian, as the fields count their offsets.
template <typename T, uint32_t Bytes>
T Load(const uint8_t* bytes)
{
    T word = 0;
    std::memcpy(&word, bytes, Bytes);
    return word;
}

template <typename T, uint32_t Bytes>
void Store(uint8_t* bytes, T word)
{
    std::memcpy(bytes, &word, Bytes);
}

// The first `bytes` bytes of the word.
void StorePart(uint8_t* element, Word word, uint32_t bytes)
{
    WithWordStride(bytes, [&](auto size) { Store<Word, size.value>(element, word); });
}

static_assert(std::endian::native == std::endian::little, "elements are handled as little-endian words");

// Wider elements are read and written a 32-bit field at a time.
bool FieldsAreWords(const BltElementLayout& element)
{
    return std::ranges::all_of(element.Fields(),
                               [](const BltField& field) { return field.bits == 32 && field.offset % 32 == 0; });
}

bool HasRowLayout(_ZPXPIXELFORMAT format)
{
    const BltPixelLayout& layout = BltPixelLayoutOf(format);
    if (!IsAnyOf(layout.packing, BltPacking::Plain, BltPacking::Luminance) || layout.planeCount != 1 ||
        layout.kind == BltColorKind::YCbCr || ZpxIsYCbCr(format))
        return false;
    const BltElementLayout& element = layout.planes[0];
    const uint32_t stride = ZpxBytesPerElement(format);
    const bool everyPixel = std::ranges::all_of(
        element.Fields(), [](const BltField& field) { return field.owner == BltFieldOwner::Every; });
    return everyPixel && stride >= element.bytes && (stride <= WordBytes || FieldsAreWords(element));
}

// The source field whose code decides the channel; none when the channel keeps its absent value.
const BltField* SourceOf(const BltPixelLayout& layout, uint32_t channel)
{
    if (layout.packing == BltPacking::Luminance && IsAnyOf(channel, BltGreen, BltBlue)) channel = BltRed;
    const BltField* source = nullptr;
    for (const BltField& field : layout.planes[0].Fields()) {
        if (!field.IsPadding() && field.channel == channel) source = &field;
    }
    return source;
}

// Converts a block of elements at a time: the loads, the conversions and the stores each a loop of fixed length,
// which the compiler can turn into vector code. `convert` takes an element and the old destination element.
template <uint32_t SrcBytes, uint32_t DstBytes, bool Keeps, typename Convert>
void ForEachElement(const uint8_t* src, uint8_t* dst, uint32_t count, Convert convert)
{
    using T = std::conditional_t<SrcBytes <= 4 && DstBytes <= 4, uint32_t, Word>;
    constexpr uint32_t BlockElements = 16;
    const auto old = [&](size_t x) { return Keeps ? Load<T, DstBytes>(dst + x * DstBytes) : T{0}; };

    // Three-byte sources go through a copy of the block, in which each is read as a whole word with the byte beyond
    // it masked off. Three-byte destinations are packed four elements to twelve bytes, stored as one 8-byte and one
    // 4-byte word.
    constexpr bool StagesSrc = SrcBytes == 3 && sizeof(T) == 4;
    constexpr bool PacksDst = DstBytes == 3 && sizeof(T) == 4 && !Keeps;
    std::array<uint8_t, BlockElements* 3 + 1> staged = {};

    size_t x = 0;
    for (; x + BlockElements <= count; x += BlockElements) {
        std::array<T, BlockElements> in;
        std::array<T, BlockElements> out;
        if constexpr (StagesSrc) std::memcpy(staged.data(), src + x * SrcBytes, BlockElements * SrcBytes);
        for (size_t i = 0; i < BlockElements; i++) {
            if constexpr (StagesSrc) {
                in[i] = Load<T, sizeof(T)>(staged.data() + i * SrcBytes) & T{0xffffff};
            } else {
                in[i] = Load<T, SrcBytes>(src + (x + i) * SrcBytes);
            }
            out[i] = old(x + i);
        }
        for (size_t i = 0; i < BlockElements; i++)
            out[i] = convert(in[i], out[i]);
        if constexpr (PacksDst) {
            for (size_t i = 0; i < BlockElements; i += 4) {
                const Word a = out[i] & T{0xffffff};
                const Word b = out[i + 1] & T{0xffffff};
                const Word c = out[i + 2] & T{0xffffff};
                const T d = out[i + 3] & T{0xffffff};
                uint8_t* packed = dst + (x + i) * DstBytes;
                Store<Word, WordBytes>(packed, a | b << 24 | c << 48);
                Store<T, sizeof(T)>(packed + WordBytes, static_cast<T>(c >> 16) | d << 8);
            }
        } else {
            for (size_t i = 0; i < BlockElements; i++)
                Store<T, DstBytes>(dst + (x + i) * DstBytes, out[i]);
        }
    }
    for (; x < count; x++)
        Store<T, DstBytes>(dst + x * DstBytes, convert(Load<T, SrcBytes>(src + x * SrcBytes), old(x)));
}

// The moves of one distance, done as one shift and one mask.
struct MoveGroup {
    uint32_t right = 0;
    uint32_t left = 0;
    Word mask = 0; // of the destination
};

template <uint32_t SrcBytes, uint32_t DstBytes, bool Keeps, uint32_t Groups>
void MoveGroups(const std::array<MoveGroup, BltRowConverter::MaxFields>& groups, Word constant, Word keep,
                const uint8_t* src, uint8_t* dst, uint32_t count)
{
    // In locals, which the stores through byte pointers cannot change.
    std::array<uint32_t, Groups> right;
    std::array<uint32_t, Groups> left;
    std::array<Word, Groups> masks;
    for (size_t i = 0; i < right.size(); i++) {
        right[i] = groups[i].right;
        left[i] = groups[i].left;
        masks[i] = groups[i].mask;
    }
    // Written out for each group: a loop over them would not be unrolled, nor the loop over elements vectorised.
    [&]<size_t... I>(std::index_sequence<I...>)
    {
        ForEachElement<SrcBytes, DstBytes, Keeps>(src, dst, count, [&](auto pixel, auto old) {
            using T = decltype(pixel);
            return (old & static_cast<T>(keep)) | static_cast<T>(constant) |
                   (T{0} | ... | ((pixel >> right[I] << left[I]) & static_cast<T>(masks[I])));
        });
    }
    (std::make_index_sequence<Groups>{});
}

template <uint32_t SrcBytes, uint32_t DstBytes, bool Keeps>
void MoveRow(std::span<const BltRowRoute> routes, Word constant, Word keep, const uint8_t* src, uint8_t* dst,
             uint32_t count)
{
    // Routes that move their field by the same distance share a shift: a swap of red and blue is three groups, a
    // copy with bytes dropped or added one.
    std::array<MoveGroup, BltRowConverter::MaxFields> groups = {};
    uint32_t groupCount = 0;
    for (const BltRowRoute& route : routes) {
        const MoveGroup group = {.right = route.from > route.to ? route.from - route.to : 0u,
                                 .left = route.to > route.from ? route.to - route.from : 0u,
                                 .mask = Word{route.mask} << route.to};
        uint32_t i = 0;
        while (i < groupCount && (groups[i].right != group.right || groups[i].left != group.left))
            i++;
        if (i == groupCount) groups[groupCount++] = {group.right, group.left, 0};
        groups[i].mask |= group.mask;
    }
    switch (groupCount) {
    case 0: return MoveGroups<SrcBytes, DstBytes, Keeps, 0>(groups, constant, keep, src, dst, count);
    case 1: return MoveGroups<SrcBytes, DstBytes, Keeps, 1>(groups, constant, keep, src, dst, count);
    case 2: return MoveGroups<SrcBytes, DstBytes, Keeps, 2>(groups, constant, keep, src, dst, count);
    case 3: return MoveGroups<SrcBytes, DstBytes, Keeps, 3>(groups, constant, keep, src, dst, count);
    default: return MoveGroups<SrcBytes, DstBytes, Keeps, 4>(groups, constant, keep, src, dst, count);
    }
}

// What an unused route looks up.
constexpr uint32_t NoCode = 0;
constexpr std::array<uint32_t, 256> NoCodes = {};

// Where every route takes a whole byte, the bytes are read as they are. The routes are held in locals, whose
// addresses are never taken, so that the stores through byte pointers cannot change them.
template <uint32_t SrcBytes, uint32_t DstBytes>
void LookUpBytes(std::span<const BltRowRoute> routes, Word constant, const uint8_t* src, uint8_t* dst, uint32_t count)
{
    std::array<const uint32_t*, BltRowConverter::MaxFields> tables = {NoCodes.data(), NoCodes.data(), NoCodes.data(),
                                                                      NoCodes.data()};
    std::array<uint32_t, BltRowConverter::MaxFields> bytes = {};
    std::array<uint32_t, BltRowConverter::MaxFields> to = {};
    for (size_t i = 0; i < routes.size(); i++) {
        tables[i] = routes[i].table;
        bytes[i] = routes[i].from / 8u;
        to[i] = routes[i].to;
    }
    const auto [t0, t1, t2, t3] = tables;
    const auto [b0, b1, b2, b3] = bytes;
    const auto [o0, o1, o2, o3] = to;
    for (size_t x = 0; x < count; x++) {
        const uint8_t* in = src + x * SrcBytes;
        const Word out = constant | Word{t0[in[b0]]} << o0 | Word{t1[in[b1]]} << o1 | Word{t2[in[b2]]} << o2 |
                         Word{t3[in[b3]]} << o3;
        Store<Word, DstBytes>(dst + x * DstBytes, out);
    }
}

// Where every source byte is a whole field, or padding, each has a table of what it adds to the destination element:
// the look-ups then index by the bytes of a loaded word, without a shift to place what they find. The first table
// also holds the constant bits.
// `TopStays`: the top byte of four is copied as it is, as alpha mostly is, in place of its look-up.
template <uint32_t SrcBytes, uint32_t DstBytes, bool TopStays>
void LookUpSourceBytes(const std::array<uint32_t, BltRowConverter::ByteTableEntries>& tables, const uint8_t* src,
                       uint8_t* dst, uint32_t count)
{
    static_assert(!TopStays || (SrcBytes == 4 && DstBytes == 4));
    const uint32_t* t = tables.data();
    const auto lookUp = [t](uint32_t pixel) {
        uint32_t out = t[pixel & UINT8_MAX];
        if constexpr (SrcBytes > 1) out |= t[256 + (pixel >> 8 & UINT8_MAX)];
        if constexpr (SrcBytes > 2) out |= t[512 + (pixel >> 16 & UINT8_MAX)];
        if constexpr (TopStays)
            out |= pixel & 0xff000000;
        else if constexpr (SrcBytes > 3)
            out |= t[768 + (pixel >> 24)];
        return out;
    };
    size_t x = 0;
    if constexpr (SrcBytes == 4 && DstBytes == 4) {
        // Two at a time, in one load and one store.
        for (; x + 2 <= count; x += 2) {
            const Word pair = Load<Word, WordBytes>(src + x * 4);
            const Word out = lookUp(static_cast<uint32_t>(pair)) | Word{lookUp(static_cast<uint32_t>(pair >> 32))}
                                                                       << 32;
            Store<Word, WordBytes>(dst + x * 4, out);
        }
    }
    for (; x < count; x++)
        Store<uint32_t, DstBytes>(dst + x * DstBytes, lookUp(Load<uint32_t, SrcBytes>(src + x * SrcBytes)));
}

// Blocks of look-ups run faster than a plain loop, which serves for the rarer destinations with bits to keep or
// bytes to leave alone.
template <uint32_t SrcBytes, uint32_t DstBytes>
void LookUpRow(std::span<const BltRowRoute> routes, Word constant, Word keep, uint32_t stored, const uint8_t* src,
               uint8_t* dst, uint32_t count)
{
    std::array<BltRowRoute, BltRowConverter::MaxFields> fixed = {};
    for (BltRowRoute& route : fixed)
        route.table = &NoCode;
    std::copy(routes.begin(), routes.end(), fixed.begin());
    const auto convert = [&](auto pixel, auto old) {
        using T = decltype(pixel);
        const auto look = [&](size_t i) {
            return T{fixed[i].table[static_cast<uint32_t>(pixel >> fixed[i].from) & fixed[i].mask]} << fixed[i].to;
        };
        return old | static_cast<T>(constant) | look(0) | look(1) | look(2) | look(3);
    };
    const bool wholeBytes = std::ranges::all_of(
        routes, [](const BltRowRoute& route) { return route.from % 8 == 0 && route.mask == UINT8_MAX; });
    if (keep == 0 && stored == DstBytes && wholeBytes)
        return LookUpBytes<SrcBytes, DstBytes>(routes, constant, src, dst, count);
    if (keep == 0 && stored == DstBytes) return ForEachElement<SrcBytes, DstBytes, false>(src, dst, count, convert);
    for (size_t x = 0; x < count; x++) {
        uint8_t* element = dst + x * DstBytes;
        const Word old = keep != 0 ? Load<Word, DstBytes>(element) & keep : 0;
        StorePart(element, convert(Load<Word, SrcBytes>(src + x * SrcBytes), old), stored);
    }
}

// The conversions run over whole runs, a fixed length that lets the compiler make vector code of them; only the
// loads and stores stop at the run's end.
using Codes = std::array<uint32_t, RunPixels>;
using Channels = std::array<Codes, BltChannelCount>;

// The codes of one field of `count` elements, and zeros after them.
void LoadCodes(const BltField& field, const std::array<Word, RunPixels>* words, const uint8_t* elements,
               uint32_t stride, uint32_t count, Codes& codes)
{
    if (words) {
        const Word mask = LowBits64(field.bits);
        for (uint32_t x = 0; x < RunPixels; x++)
            codes[x] = static_cast<uint32_t>((*words)[x] >> field.offset & mask);
    } else {
        for (uint32_t x = 0; x < count; x++)
            codes[x] = Load<uint32_t, sizeof(uint32_t)>(elements + size_t{x} * stride + field.offset / 8);
        std::fill(codes.begin() + count, codes.end(), 0);
    }
}

// The loops take their field by value, so that stores to the codes cannot change what they read of it.
template <BltFieldType Type>
void DecodeCodes(const BltField field, const Codes& codes, Codes& channel)
{
    for (uint32_t x = 0; x < RunPixels; x++)
        channel[x] = BltDecodeFieldAs<Type>(field, codes[x]);
}

template <BltFieldType Type>
void EncodeCodes(const BltField field, const BltColorKind kind, const Codes& channel, Codes& codes)
{
    // FloatToUnorm with its test of the width made once for the run, and its clamp and its sum in loops of their
    // own: each of them can become vector code, which one loop of both cannot.
    if constexpr (Type == BltFieldType::Unorm) {
        if (field.bits <= UnormExactProductBits) {
            std::array<float, RunPixels> units;
            for (uint32_t x = 0; x < RunPixels; x++)
                units[x] = ClampToUnit(FloatFromBits(channel[x]));
            const auto largest = static_cast<double>(LowBits(field.bits));
            for (uint32_t x = 0; x < RunPixels; x++)
                codes[x] = UnitToUnorm(units[x], largest);
            return;
        }
    }
    for (uint32_t x = 0; x < RunPixels; x++)
        codes[x] = BltEncodeFieldAs<Type>(field, channel[x], kind);
}

void DecodeRun(const BltPixelLayout& layout, const uint8_t* elements, uint32_t stride, uint32_t count,
               Channels& channels)
{
    std::array<Word, RunPixels> words;
    const bool inWords = stride <= WordBytes;
    if (inWords) {
        WithWordStride(stride, [&](auto bytes) {
            for (uint32_t x = 0; x < count; x++)
                words[x] = Load<Word, bytes.value>(elements + size_t{x} * bytes.value);
        });
        std::fill(words.begin() + count, words.end(), 0);
    }

    Codes codes;
    for (const BltField& field : layout.planes[0].Fields()) {
        if (field.IsPadding()) continue;
        LoadCodes(field, inWords ? &words : nullptr, elements, stride, count, codes);
        BltWithFieldType(field.type,
                         [&](auto type) { DecodeCodes<type.value>(field, codes, channels[field.channel]); });
    }
    if (layout.packing == BltPacking::Luminance) channels[BltGreen] = channels[BltBlue] = channels[BltRed];
}

void EncodeField(const BltField& field, BltColorKind kind, const Codes& channel, Codes& codes)
{
    BltWithFieldType(field.type, [&](auto type) { EncodeCodes<type.value>(field, kind, channel, codes); });
}

void EncodeRun(const BltPixelLayout& layout, BltColorKind kind, const Channels& channels, Word keep, uint32_t stored,
               uint8_t* elements, uint32_t stride, uint32_t count)
{
    Codes codes;
    if (stride > WordBytes) {
        for (const BltField& field : layout.planes[0].Fields()) {
            if (field.type == BltFieldType::Keep) continue;
            EncodeField(field, kind, channels[field.channel], codes);
            for (uint32_t x = 0; x < count; x++)
                Store<uint32_t, sizeof(uint32_t)>(elements + size_t{x} * stride + field.offset / 8, codes[x]);
        }
        return;
    }

    WithWordStride(stride, [&](auto bytes) {
        // Words as narrow as the elements let the loops that gather the fields become vector code.
        using T = std::conditional_t<bytes.value <= 4, uint32_t, Word>;
        std::array<T, RunPixels> words = {};
        if (keep != 0) {
            for (uint32_t x = 0; x < count; x++)
                words[x] = Load<T, bytes.value>(elements + size_t{x} * bytes.value) & static_cast<T>(keep);
        }
        for (const BltField& field : layout.planes[0].Fields()) {
            if (field.type == BltFieldType::Keep) continue;
            EncodeField(field, kind, channels[field.channel], codes);
            const auto mask = static_cast<T>(LowBits64(field.bits));
            const uint32_t offset = field.offset;
            for (uint32_t x = 0; x < RunPixels; x++)
                words[x] |= (codes[x] & mask) << offset;
        }
        if (stored != bytes.value) {
            for (uint32_t x = 0; x < count; x++)
                StorePart(elements + size_t{x} * bytes.value, words[x], stored);
            return;
        }
        for (uint32_t x = 0; x < count; x++)
            Store<T, bytes.value>(elements + size_t{x} * bytes.value, words[x]);
    });
}

} // namespace

bool BltRowsCanConvert(_ZPXPIXELFORMAT src, _ZPXPIXELFORMAT dst) { return HasRowLayout(src) && HasRowLayout(dst); }

bool BltRowConverter::Prepare(const BltSysMem* sysMem, _ZPXPIXELFORMAT src, _ZPXPIXELFORMAT dst, uint64_t pixels,
                              BltRowKernel fastest)
{
    if (!BltRowsCanConvert(src, dst)) return false;
    m_src = src;
    m_dst = dst;
    m_srcStride = ZpxBytesPerElement(src);
    m_dstStride = ZpxBytesPerElement(dst);
    Plan();
    m_kernel = MakeTables(sysMem, pixels, fastest);
    return true;
}

void BltRowConverter::Plan()
{
    const BltPixelLayout& from = BltPixelLayoutOf(m_src);
    const BltPixelLayout& to = BltPixelLayoutOf(m_dst);
    const BltColor absent = BltAbsentChannels(from);

    m_constant = 0;
    m_keep = m_dstStride <= WordBytes ? LowBits64(8 * m_dstStride) : 0;
    m_routeCount = 0;
    const std::span<const BltField> fields = to.planes[0].Fields();
    for (uint32_t i = 0; i < fields.size(); i++) {
        const BltField& field = fields[i];
        if (field.type == BltFieldType::Keep) continue;
        if (m_dstStride <= WordBytes) m_keep &= ~FieldMask(field);

        const BltField* source = field.IsPadding() ? nullptr : SourceOf(from, field.channel);
        if (!source) {
            if (m_dstStride > WordBytes) continue; // the fields kernel encodes these itself
            const uint32_t code = BltEncodeField(field, absent.channels[field.channel], from.kind);
            m_constant |= (Word{code} & LowBits64(field.bits)) << field.offset;
            continue;
        }
        if (m_routeCount < MaxFields) {
            m_routes[m_routeCount] = {.mask = LowBits(source->bits),
                                      .from = source->offset,
                                      .to = field.offset,
                                      .sourceField = static_cast<uint8_t>(source - from.planes[0].storage.data()),
                                      .destinationField = static_cast<uint8_t>(i)};
        }
        m_routeCount++;
    }

    // Kept bytes at the end of the element are not written, so neither need they be read: the destination is often
    // uncached memory, as the fields' own stores know.
    m_dstStored = m_dstStride;
    while (m_dstStored > 1 && m_dstStride <= WordBytes &&
           (~m_keep & LowBits64(8 * m_dstStride)) >> (8 * (m_dstStored - 1)) == 0)
        m_dstStored--;
    if (m_dstStride <= WordBytes) m_keep &= LowBits64(8 * m_dstStored);
}

BltRowKernel BltRowConverter::MakeTables(const BltSysMem* sysMem, uint64_t pixels, BltRowKernel fastest)
{
    using enum BltRowKernel;
    m_tables.Reset();
    const bool narrow = m_srcStride <= WordBytes && m_dstStride <= WordBytes;
    if (fastest == Fields || !narrow || m_routeCount > MaxFields || !WithStride(m_srcStride, [](auto) {}) ||
        !WithStride(m_dstStride, [](auto) {}))
        return Fields;

    const BltPixelLayout& from = BltPixelLayoutOf(m_src);
    const BltPixelLayout& to = BltPixelLayoutOf(m_dst);
    const auto sourceOf = [&](const BltRowRoute& route) -> const BltField& {
        return from.planes[0].storage[route.sourceField];
    };
    const auto destinationOf = [&](const BltRowRoute& route) -> const BltField& {
        return to.planes[0].storage[route.destinationField];
    };

    // Routes between fields of the same types and widths share a table. Each entry costs about as much as
    // converting one channel of one pixel. Small tables for narrow destinations hold their codes in place, which
    // spares a shift for each look-up, and then they are shared only by fields at the same offset.
    const auto inPlace = [&](const BltField& source) { return m_dstStride <= 4 && source.bits <= 8; };
    std::array<uint32_t, MaxFields> firstUser = {};
    uint64_t entries = 0;
    for (uint32_t i = 0; i < m_routeCount; i++) {
        const BltField& source = sourceOf(m_routes[i]);
        const BltField& destination = destinationOf(m_routes[i]);
        if (source.bits > MaxTableBits) return Fields;
        firstUser[i] = i;
        for (uint32_t j = 0; j < i; j++) {
            const BltField& a = sourceOf(m_routes[j]);
            const BltField& b = destinationOf(m_routes[j]);
            if (a.type == source.type && a.bits == source.bits && b.type == destination.type &&
                b.bits == destination.bits && (!inPlace(source) || b.offset == destination.offset)) {
                firstUser[i] = firstUser[j];
                break;
            }
        }
        if (firstUser[i] == i) entries += Bit64(source.bits);
    }
    if (entries > pixels * m_routeCount) return Fields;
    if (entries > m_smallTables.size() && m_tables.Allocate(sysMem, entries) != BltSuccess) return Fields;

    bool moves =
        fastest == Moves && m_dstStored == m_dstStride && WithMoveStrides(m_srcStride, m_dstStride, [](auto, auto) {});
    uint32_t* next = m_tables.empty() ? m_smallTables.data() : m_tables.data();
    for (uint32_t i = 0; i < m_routeCount; i++) {
        BltRowRoute& route = m_routes[i];
        if (firstUser[i] != i) {
            route.table = m_routes[firstUser[i]].table;
            continue;
        }
        const BltField& source = sourceOf(route);
        const BltField& destination = destinationOf(route);
        route.table = next;
        const uint32_t shift = inPlace(source) ? destination.offset : 0;
        for (uint32_t code = 0; code < Bit64(source.bits); code++) {
            const uint32_t encoded =
                BltEncodeField(destination, BltDecodeField(source, code), from.kind) & LowBits(destination.bits);
            next[code] = encoded << shift;
            moves = moves && encoded == code;
        }
        next += Bit64(source.bits);
    }
    if (!moves) {
        for (uint32_t i = 0; i < m_routeCount; i++) {
            if (inPlace(sourceOf(m_routes[i]))) m_routes[i].to = 0;
        }
        return MakeSourceByteTables(fastest);
    }

    for (BltRowRoute& route : m_routes)
        route.table = nullptr;
    m_tables.Reset();
    return Moves;
}

// The routes' tables hold their codes in place.
BltRowKernel BltRowConverter::MakeSourceByteTables(BltRowKernel fastest)
{
    const std::span<const BltRowRoute> routes(m_routes.data(), m_routeCount);
    const BltPixelLayout& from = BltPixelLayoutOf(m_src);
    const auto placed = [&](const BltRowRoute& route) {
        return route.from % 8 == 0 && route.mask == UINT8_MAX && route.to == 0 &&
               from.planes[0].storage[route.sourceField].bits == 8;
    };
    if (fastest < BltRowKernel::ByteLookup || m_srcStride > 4 || m_dstStride > 4 || m_keep != 0 ||
        m_dstStored != m_dstStride || !std::ranges::all_of(routes, placed))
        return BltRowKernel::Lookup;

    m_byteTables.fill(0);
    for (uint32_t code = 0; code < 256; code++)
        m_byteTables[code] = static_cast<uint32_t>(m_constant);
    for (const BltRowRoute& route : routes) {
        uint32_t* table = m_byteTables.data() + route.from / 8 * 256;
        for (uint32_t code = 0; code < 256; code++)
            table[code] |= route.table[code];
    }
    m_topByteStays = m_srcStride == 4 && m_dstStride == 4;
    for (uint32_t code = 0; code < 256; code++)
        m_topByteStays = m_topByteStays && m_byteTables[3 * 256 + code] == code << 24;
    return BltRowKernel::ByteLookup;
}

void BltRowConverter::Convert(const uint8_t* src, uint8_t* dst, uint32_t count) const
{
    const std::span<const BltRowRoute> routes(m_routes.data(), m_routeCount);
    switch (m_kernel) {
    case BltRowKernel::Moves:
        WithMoveStrides(m_srcStride, m_dstStride, [&](auto srcBytes, auto dstBytes) {
            if (m_keep != 0)
                return MoveRow<srcBytes.value, dstBytes.value, true>(routes, m_constant, m_keep, src, dst, count);
            MoveRow<srcBytes.value, dstBytes.value, false>(routes, m_constant, m_keep, src, dst, count);
        });
        return;
    case BltRowKernel::ByteLookup:
        WithStride(m_srcStride, [&](auto srcBytes) {
            WithStride(m_dstStride, [&](auto dstBytes) {
                constexpr uint32_t S = srcBytes.value;
                constexpr uint32_t D = dstBytes.value;
                if constexpr (S == 4 && D == 4) {
                    if (m_topByteStays) return LookUpSourceBytes<S, D, true>(m_byteTables, src, dst, count);
                }
                if constexpr (S <= 4 && D <= 4) LookUpSourceBytes<S, D, false>(m_byteTables, src, dst, count);
            });
        });
        return;
    case BltRowKernel::Lookup:
        WithStride(m_srcStride, [&](auto srcBytes) {
            WithStride(m_dstStride, [&](auto dstBytes) {
                LookUpRow<srcBytes.value, dstBytes.value>(routes, m_constant, m_keep, m_dstStored, src, dst, count);
            });
        });
        return;
    case BltRowKernel::Fields: return ConvertFields(src, dst, count);
    }
}

void BltRowConverter::ConvertFields(const uint8_t* src, uint8_t* dst, uint32_t count) const
{
    const BltPixelLayout& from = BltPixelLayoutOf(m_src);
    const BltPixelLayout& to = BltPixelLayoutOf(m_dst);
    const BltColor absent = BltAbsentChannels(from);
    for (uint32_t done = 0; done < count; done += RunPixels) {
        const uint32_t run = std::min(RunPixels, count - done);
        Channels channels;
        for (uint32_t c = 0; c < BltChannelCount; c++)
            channels[c].fill(absent.channels[c]);
        DecodeRun(from, src + size_t{done} * m_srcStride, m_srcStride, run, channels);
        EncodeRun(to, from.kind, channels, m_keep, m_dstStored, dst + size_t{done} * m_dstStride, m_dstStride, run);
    }
}
