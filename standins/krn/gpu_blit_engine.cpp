#include "krn/gpu_blit_engine.h"

#include "krn/gpu_fault.h"
#include "krn/gpu_surface.h"
#include "krn/gpu_targets.h"
#include "krn/gpu_texture_unit.h"

#include <cinttypes>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

enum Mode : uint32_t { ModeFill, ModeMove, ModeConvert, ModeTexture };

constexpr uint32_t PitchUnit = 64;
constexpr uint16_t FractionMark = 0x4000;
constexpr uint32_t TileBitsMacrotiled = 3;
constexpr uint32_t TileBitsGmem = 2;

// The codes from 140 to 147 are the YCbCr layouts, which the engine converts with its colour-space matrix.
std::string UnknownFormat(const char* what, uint32_t code)
{
    return GpuFormat(code >= 140 && code <= 147 ? "YCbCr %s code %u" : "%s code %u", what, code);
}

bool IsInGmem(uint64_t address) { return address >= GpuMemory::GmemBase && address < GpuMemory::GmemEnd; }

// The plane that the destination's plane-select code names: 6 the luma plane, 1 the chroma plane of two, 5 and 3
// the Cb and Cr planes of three.
struct PlaneSelect {
    uint32_t plane = 0;
    uint32_t code = 0;                  // the plane's own format
    std::array<uint32_t, 2> channels{}; // the bytes of the fill value that its element takes, Y 0, Cb 1, Cr 2
};

PlaneSelect SelectedPlane(uint32_t format, uint32_t select)
{
    constexpr uint32_t Y = 0, Cb = 1, Cr = 2;
    const bool twoPlanes = format == GpuTwoPlanes420 || format == GpuTwoPlanes420CrCb;
    if (!twoPlanes && format != GpuThreePlanes420)
        throw GpuSkip{GpuFormat("plane %u of format code %u", select, format)};
    switch (select) {
    case 6: return {0, GpuPlaneR8, {Y, Y}};
    case 1:
        if (!twoPlanes) break;
        return {1, GpuPlaneR8G8, format == GpuTwoPlanes420 ? std::array{Cb, Cr} : std::array{Cr, Cb}};
    case 5:
        if (twoPlanes) break;
        return {1, GpuPlaneR8, {Cb, Cb}};
    case 3:
        if (twoPlanes) break;
        return {2, GpuPlaneR8, {Cr, Cr}};
    default: break;
    }
    throw GpuSkip{GpuFormat("plane %u of format code %u", select, format)};
}

// A whole YCbCr surface, which the engine reads and writes as Y, Cb and Cr in components 0-2, alpha 1: pairs of
// texels in one word of 4:2:2 (140: Cb, Y0, Cr, Y1; 141: Y0, Cb, Y1, Cr; 146: Y0, Cr, Y1, Cb; 147: Cr, Y0, Cb, Y1),
// one texel a word of 4:4:4 (145: Y, Cb, Cr, A), or the 4:2:0 planes of 142, 143 and 144. The surface model carries
// plane 0 as elements of one byte (4:2:0), two (4:2:2, half a pair) or four; the chroma planes lie at their own
// addresses, the third at the second's pitch.
struct YcbcrPlanes {
    uint32_t code = 0;                 // 0: not YCbCr
    std::array<uint64_t, 2> address{}; // of planes 1 and 2
    uint32_t pitch = 0;
};

constexpr uint32_t Packed444 = 145;

bool IsYcbcr(uint32_t code) { return code >= 140 && code <= 147; }

// The format of plane 0's element.
const GpuPixelFormat* YcbcrElementFormat(uint32_t code)
{
    constexpr uint32_t R8G8B8A8 = 48;
    return GpuFindFormat(GpuIsPlanar420(code) ? GpuPlaneR8 : code == Packed444 ? R8G8B8A8 : GpuPlaneR8G8);
}

// The bytes of Y0, Y1, Cb and Cr in the word of a pair of 4:2:2 texels, or of one 4:4:4 texel.
std::array<uint32_t, 4> PackedOrder(uint32_t code)
{
    switch (code) {
    case 140: return {1, 3, 0, 2};
    case 141: return {0, 2, 1, 3};
    case 146: return {0, 2, 3, 1};
    case 147: return {1, 3, 2, 0};
    default: return {0, 0, 1, 2}; // 145
    }
}

// Y, Cb and Cr of each texel, and alpha, on the surface model's elements of the planes.
class YcbcrSurface : public GpuTexelPlanes {
public:
    YcbcrSurface(GpuMemory& memory, const GpuSurfaceDesc& plane0, const YcbcrPlanes& planes)
        : m_code(planes.code), m_luma(memory, plane0), m_chroma(memory, Chroma(plane0, planes, 0)),
          m_cr(memory, Chroma(plane0, planes, 1))
    {
    }

    GpuTexel Read(int32_t x, int32_t y) const override
    {
        GpuTexel texel;
        if (GpuIsPlanar420(m_code)) {
            texel.value[0] = Byte(m_luma, x, y, 0);
            texel.value[1] = Byte(m_chroma, x / 2, y / 2, m_code == GpuTwoPlanes420CrCb ? 1 : 0);
            texel.value[2] = m_code == GpuThreePlanes420
                                 ? Byte(m_cr, x / 2, y / 2, 0)
                                 : Byte(m_chroma, x / 2, y / 2, m_code == GpuTwoPlanes420 ? 1 : 0);
            return texel;
        }
        const std::array<std::byte, 4> word = Word(x, y);
        const std::array<uint32_t, 4> order = PackedOrder(m_code);
        const auto value = [&](uint32_t at) { return static_cast<double>(word[at]) / 255; };
        texel.value = {value(order[m_code == Packed444 || x % 2 == 0 ? 0 : 1]), value(order[2]), value(order[3]),
                       m_code == Packed444 ? value(3) : 1.0};
        return texel;
    }

    // Y at every texel; the chroma of a 4:2:0 or 4:2:2 block from its first texel, as the CPU paths write it.
    void Write(int32_t x, int32_t y, const GpuTexel& texel)
    {
        const auto byte = [&](uint32_t component) {
            const double value = texel.value[component];
            if (std::isnan(value)) return std::byte{0};
            return static_cast<std::byte>(std::clamp(value * 255 + 0.5, 0.0, 255.0));
        };
        if (GpuIsPlanar420(m_code)) {
            const std::array<std::byte, 1> luma = {byte(0)};
            m_luma.WriteElement(x, y, 0, luma);
            if (x % 2 != 0 || y % 2 != 0) return;
            if (m_code == GpuThreePlanes420) {
                const std::array<std::byte, 1> cb = {byte(1)}, cr = {byte(2)};
                m_chroma.WriteElement(x / 2, y / 2, 0, cb);
                m_cr.WriteElement(x / 2, y / 2, 0, cr);
                return;
            }
            const std::array<std::byte, 2> chroma =
                m_code == GpuTwoPlanes420 ? std::array{byte(1), byte(2)} : std::array{byte(2), byte(1)};
            m_chroma.WriteElement(x / 2, y / 2, 0, chroma);
            return;
        }
        std::array<std::byte, 4> word = Word(x, y);
        const std::array<uint32_t, 4> order = PackedOrder(m_code);
        word[order[m_code == Packed444 || x % 2 == 0 ? 0 : 1]] = byte(0);
        if (m_code == Packed444) word[3] = byte(3);
        if (m_code == Packed444 || x % 2 == 0) {
            word[order[2]] = byte(1);
            word[order[3]] = byte(2);
        }
        if (m_code == Packed444) return m_luma.WriteElement(x, y, 0, word);
        m_luma.WriteElement(x & ~1, y, 0, std::span(word).first(2));
        m_luma.WriteElement(x | 1, y, 0, std::span(word).subspan(2));
    }

private:
    static GpuSurfaceDesc Chroma(const GpuSurfaceDesc& plane0, const YcbcrPlanes& planes, uint32_t index)
    {
        if (!GpuIsPlanar420(planes.code)) return plane0;
        GpuSurfaceDesc desc = plane0;
        desc.address = planes.address[index];
        desc.pitch = planes.pitch;
        desc.height = (plane0.height + 1) / 2;
        desc.format = GpuFindFormat(planes.code == GpuThreePlanes420 ? GpuPlaneR8 : GpuPlaneR8G8);
        return desc;
    }

    static double Byte(const GpuSurface& plane, int32_t x, int32_t y, uint32_t at)
    {
        std::array<std::byte, 2> element{};
        plane.ReadElement(x, y, 0, std::span(element).first(plane.ElementBytes()));
        return static_cast<double>(element[at]) / 255;
    }

    std::array<std::byte, 4> Word(int32_t x, int32_t y) const
    {
        std::array<std::byte, 4> word{};
        if (m_code == Packed444) {
            m_luma.ReadElement(x, y, 0, word);
        } else {
            m_luma.ReadElement(x & ~1, y, 0, std::span(word).first(2));
            m_luma.ReadElement(x | 1, y, 0, std::span(word).subspan(2));
        }
        return word;
    }

    uint32_t m_code;
    GpuSurface m_luma; // or the words of the packed layouts
    GpuSurface m_chroma;
    GpuSurface m_cr; // the third plane of 144
};

// The colour-space matrix: per row of the output, the coefficients of components 0-2 in 13-bit fixed point with ten
// fraction bits, and the constant in 14 bits in units of 1 / (255 x 8).
struct ColorMatrix {
    std::array<std::array<double, 4>, 3> rows{};

    static ColorMatrix From(GpuRegisterFile& registers)
    {
        const auto signedField = [](uint32_t value, uint32_t bits) {
            return static_cast<double>(static_cast<int32_t>(value << (32 - bits)) >> (32 - bits));
        };
        ColorMatrix matrix;
        for (uint32_t row = 0; row < 3; row++) {
            const uint32_t first = registers.Read(TavReg::T2dCscMatrix + 2 * row);
            const uint32_t second = registers.Read(TavReg::T2dCscMatrix + 2 * row + 1);
            matrix.rows[row] = {
                signedField(GetField<0, 12>(first), 13) / 1024, signedField(GetField<16, 28>(first), 13) / 1024,
                signedField(GetField<0, 12>(second), 13) / 1024, signedField(GetField<16, 29>(second), 14) / (255 * 8)};
        }
        return matrix;
    }

    GpuTexel Apply(const GpuTexel& texel) const
    {
        GpuTexel result = texel;
        for (uint32_t row = 0; row < 3; row++) {
            const auto& m = rows[row];
            result.value[row] =
                std::clamp(m[0] * texel.value[0] + m[1] * texel.value[1] + m[2] * texel.value[2] + m[3], 0.0, 1.0);
        }
        return result;
    }
};

// Info word, address (2), size, then the planes; the flag buffer's address (2) and pitch lie elsewhere. A plane
// select code makes the surface that plane alone: the second plane's address and pitch follow the size, the third's
// address after them, at the second's pitch.
GpuSurfaceDesc BufferSurface(GpuRegisterFile& registers, TavReg infoReg, TavReg flagReg, bool needsFormat = true,
                             PlaneSelect* plane = nullptr, YcbcrPlanes* ycbcr = nullptr)
{
    const uint32_t info = registers.Read(infoReg);
    const uint32_t size = registers.Read(infoReg + 3);
    if (GetField<14, 16>(info) != 0 && plane == nullptr) throw GpuSkip{"plane of a YCbCr surface"};
    if (GetField<8, 9>(info) == TileBitsGmem) throw GpuSkip{"surface in GMEM"};
    uint32_t code = GetField<0, 7>(info);
    uint64_t address = registers.ReadAddress(infoReg + 1);
    uint32_t pitch = GetField<0, 16>(size) * PitchUnit;
    if (plane != nullptr && GetField<14, 16>(info) != 0) {
        *plane = SelectedPlane(code, GetField<14, 16>(info));
        code = plane->code;
        if (plane->plane != 0) {
            address = registers.ReadAddress(infoReg + (plane->plane == 1 ? 4 : 7));
            pitch = GetField<0, 9>(registers.Read(infoReg + 6)) * PitchUnit;
        }
    }
    GpuSurfaceDesc desc{
        .address = address,
        .pitch = pitch,
        .height = GetField<17, 31>(size),
        .format = GpuFindFormat(code),
        .swap = GetField<10, 11>(info),
        .srgb = GetField<13>(info) != 0,
        .tiling = GetField<8, 9>(info) == TileBitsMacrotiled ? GpuTiling::Macrotiled : GpuTiling::Linear,
        .highestBankBit = GpuHighestBankBit(registers),
    };
    if (IsInGmem(desc.address)) throw GpuSkip{"surface in GMEM"};
    if (ycbcr != nullptr && IsYcbcr(code) && desc.format == nullptr) {
        if (GetField<12>(info) != 0) throw GpuSkip{GpuFormat("flag buffer of YCbCr format code %u", code)};
        *ycbcr = {.code = code,
                  .address = {registers.ReadAddress(infoReg + 4), registers.ReadAddress(infoReg + 7)},
                  .pitch = GetField<0, 9>(registers.Read(infoReg + 6)) * PitchUnit};
        desc.format = YcbcrElementFormat(code);
    }
    if (desc.format == nullptr && needsFormat) throw GpuSkip{UnknownFormat("format", code)};
    if (GetField<12>(info) != 0) {
        desc.flagAddress = registers.ReadAddress(flagReg);
        desc.flagPitch = GetField<0, 11>(registers.Read(flagReg + 2)) * PitchUnit;
    }
    return desc;
}

struct Texture {
    GpuSurfaceDesc desc;
    uint32_t width = 0; // 0 when the source is no texture
    bool linearFilter = false;
    bool resolves = false; // averages the samples of each texel
    bool inGmem = false;   // its address is then an offset in GMEM
    YcbcrPlanes ycbcr;
};

// The texture unit's view of the source, from its own registers alone: a resolve writes no source buffer. With a
// flag buffer its base address is that of the flags, and the data follow them, as the resource layout places them.
Texture TextureSurface(GpuRegisterFile& registers)
{
    std::array<uint32_t, 10> words;
    for (uint32_t i = 0; i < words.size(); i++)
        words[i] = registers.Read(TavReg::T2dSrcTexture + i);
    const uint32_t code = GetField<0, 7>(words[0]);
    Texture texture{.width = GetField<0, 14>(words[1]),
                    .linearFilter = GetField<16>(words[0]) != 0,
                    .resolves = GetField<18>(words[0]) != 0,
                    .inGmem = GetField<8, 9>(words[0]) == TileBitsGmem};
    GpuSurfaceDesc& desc = texture.desc;
    desc = {
        .address = Make64(words[2] & ~15u, GetField<0, 16>(words[3])),
        .pitch = GetField<3, 23>(words[4]),
        .height = GetField<15, 29>(words[1]),
        .format = GpuFindTextureFormat(code),
        .swap = GetField<10, 11>(words[0]),
        .srgb = GetField<13>(words[0]) != 0,
        .tiling = GetField<8, 9>(words[0]) == TileBitsMacrotiled ? GpuTiling::Macrotiled : GpuTiling::Linear,
        .samples = 1u << GetField<14, 15>(words[0]),
        .highestBankBit = GpuHighestBankBit(registers),
    };
    // The planes of a YCbCr texture follow its pitch: the second's address and pitch in 16-byte units, the third's
    // address.
    if (IsYcbcr(code) && desc.format == nullptr) {
        if (texture.inGmem) throw GpuSkip{GpuFormat("YCbCr texture format code %u in GMEM", code)};
        if (GetField<12>(words[0]) != 0) throw GpuSkip{GpuFormat("flag buffer of YCbCr texture format code %u", code)};
        if (desc.samples != 1) throw GpuSkip{GpuFormat("multisampled YCbCr texture format code %u", code)};
        texture.ycbcr = {.code = code,
                         .address = {Make64(words[5] & ~15u, GetField<0, 16>(words[6])),
                                     Make64(words[8] & ~15u, GetField<0, 16>(words[9]))},
                         .pitch = GetField<0, 10>(words[7]) * 16};
        desc.format = YcbcrElementFormat(code);
    }
    if (desc.format == nullptr) throw GpuSkip{UnknownFormat("texture format", code)};
    // A texture in GMEM is reached through GMEM's window in the address space; it has no flag buffer.
    if (texture.inGmem) {
        if (!IsInGmem(desc.address))
            throw GpuFault{GpuFormat("texture in GMEM at 0x%" PRIx64 ", outside its window", desc.address)};
        if (GetField<12>(words[0]) != 0) throw GpuSkip{"flag buffer of a texture in GMEM"};
        desc.address -= GpuMemory::GmemBase;
        return texture;
    }
    if (IsInGmem(desc.address)) throw GpuSkip{"texture in GMEM's window without its tile mode"};
    if (GetField<12>(words[0]) != 0) GpuPlaceLeadingFlags(desc);
    return texture;
}

// Edges of a rectangle: left and top inclusive, right and bottom exclusive. A mirrored rectangle has right < left.
struct Edges {
    double left, top, right, bottom;

    double Width() const { return right - left; }
    double Height() const { return bottom - top; }
};

// A corner value is 16 bits, signed; a source value may carry the fraction mark, its fraction lying in a register.
double Corner(uint32_t value, bool isSource, uint32_t fraction)
{
    const auto signedValue = static_cast<int16_t>(value);
    if (signedValue < 0 || !isSource || (value & FractionMark) == 0) return signedValue;
    return (value & ~uint32_t{FractionMark}) + fraction / 256.0;
}

// Corners are inclusive, so the far edge lies one past the far corner.
Edges RectEdges(uint32_t first, uint32_t last, bool isSource, uint32_t fractions)
{
    return {Corner(GetField<0, 15>(first), isSource, GetField<0, 7>(fractions)),
            Corner(GetField<16, 31>(first), isSource, GetField<16, 23>(fractions)),
            Corner(GetField<0, 15>(last), isSource, GetField<8, 15>(fractions)) + 1,
            Corner(GetField<16, 31>(last), isSource, GetField<24, 31>(fractions)) + 1};
}

std::string Size(const Edges& rect) { return GpuFormat("%gx%g", std::fabs(rect.Width()), std::fabs(rect.Height())); }

// Rewrites each element of the fill value, which holds R, G, B and A from the lowest bit, into the target's order,
// bit for bit. Channels of 32 bits lie one to a word in R, G, B, A order whatever the swap code, as the surface model
// reads them, so the value's words are such an element as they stand.
std::array<std::byte, 16> FillElement(GpuRegisterFile& registers, const GpuSurfaceDesc& target)
{
    std::array<std::byte, 16> value;
    for (uint32_t i = 0; i < 4; i++) {
        const uint32_t word = registers.Read(TavReg::T2dFillValue + i);
        std::memcpy(&value[4 * i], &word, sizeof(word));
    }
    if (target.format->bytes > 8) return value;
    return GpuMoveChannels(std::span(value).first(target.format->bytes), GpuFillChannels(*target.format),
                           GpuSwappedChannels(*target.format, target.swap));
}

// Nothing is written before every tile has been found readable and writable.
void CheckTiles(const GpuSurface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (!surface.HasFlags()) return;
    for (int32_t y = top; y < bottom; y++)
        for (int32_t x = left; x < right; x++)
            if (surface.TileState(x, y) == GpuTileState::Compressed) throw GpuSkip{"compressed tile"};
}

struct Target {
    int32_t left, top, right, bottom;
};

Target TargetOf(const Edges& rect)
{
    const auto [left, right] = std::minmax(rect.left, rect.right);
    const auto [top, bottom] = std::minmax(rect.top, rect.bottom);
    return {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
            static_cast<int32_t>(bottom)};
}

// The fill value of a YCbCr plane: Y, Cb and Cr in the first three bytes of the first word, of which the plane's
// element takes its own.
std::array<std::byte, 16> PlaneFillElement(GpuRegisterFile& registers, const PlaneSelect& plane)
{
    const uint32_t word = registers.Read(TavReg::T2dFillValue);
    std::array<std::byte, 16> element{};
    for (uint32_t i = 0; i < plane.channels.size(); i++)
        element[i] = static_cast<std::byte>(word >> (8 * plane.channels[i]));
    return element;
}

std::string Fill(GpuMemory& memory, GpuRegisterFile& registers, const Edges& to)
{
    PlaneSelect plane{.code = 0};
    const GpuSurfaceDesc desc = BufferSurface(registers, TavReg::T2dDstInfo, TavReg::T2dDstFlagBuffer, true, &plane);
    GpuSurface target(memory, desc);
    const Target area = TargetOf(to);
    CheckTiles(target, area.left, area.top, area.right, area.bottom);
    const std::array<std::byte, 16> element =
        plane.code != 0 ? PlaneFillElement(registers, plane) : FillElement(registers, desc);
    const std::span<const std::byte> bytes(element.data(), target.ElementBytes());
    if (desc.tiling == GpuTiling::Linear && !target.HasFlags() && area.right > area.left) {
        // A row at a time: large linear fills are common.
        std::vector<std::byte> row(size_t(area.right - area.left) * bytes.size());
        for (size_t offset = 0; offset < row.size(); offset += bytes.size())
            std::memcpy(&row[offset], bytes.data(), bytes.size());
        for (int32_t y = area.top; y < area.bottom; y++)
            memory.Write(target.ElementAddress(area.left, y), row);
    } else {
        for (int32_t y = area.top; y < area.bottom; y++)
            for (int32_t x = area.left; x < area.right; x++)
                target.WriteElement(x, y, 0, bytes);
    }
    return "2D fill " + Size(to) + " " + GpuDescribe(desc) +
           (plane.code != 0 ? GpuFormat(", plane %u", plane.plane) : "");
}

// Where the centre of a target texel falls in the source, by the rotation of the control register: the source's
// x follows the target's x for no turn, the target's y for a quarter turn, and so on.
struct Mapping {
    Edges from, to;
    uint32_t rotation;

    std::pair<double, double> SourceOf(int32_t x, int32_t y) const
    {
        // From the target rectangle's first corner, which a mirrored rectangle has on its far side.
        const double i = to.Width() >= 0 ? x + 0.5 - to.left : to.left - (x + 0.5);
        const double j = to.Height() >= 0 ? y + 0.5 - to.top : to.top - (y + 0.5);
        const double w = std::fabs(to.Width()), h = std::fabs(to.Height());
        double u = i, v = j, spanU = w, spanV = h;
        switch (rotation) {
        case 1: u = j, v = w - i, spanU = h, spanV = w; break;
        case 2: u = w - i, v = h - j; break;
        case 3: u = h - j, v = i, spanU = h, spanV = w; break;
        default: break;
        }
        return {from.left + u * from.Width() / spanU, from.top + v * from.Height() / spanV};
    }
};

// The order in which the engine walks the target's texels: rows from the top and texels from the left, unless control
// bit 3 (overlapping copy) is set, when bit 4 walks from the right and bit 5 from the bottom. Each texel is read just
// before the one that it gives is written, so an overlapping copy comes out whole only in the right direction.
struct WalkOrder {
    bool fromRight = false, fromBottom = false;

    static WalkOrder From(uint32_t control)
    {
        if (GetField<3>(control) == 0) return {};
        return {GetField<4>(control) != 0, GetField<5>(control) != 0};
    }
};

// Texel by texel, through the mapping, in the walk order.
// A YCbCr side of a copy, the matrix that converts between the two sides when one of them is YCbCr, and the raster
// operation that combines each converted texel with the one it replaces.
struct Conversion {
    YcbcrPlanes target;
    std::optional<ColorMatrix> matrix;
    std::optional<uint32_t> rop;
};

// The two-operand raster operations, on each component quantised to eight bits as the CPU paths combine them:
// 0 black, 1 not (D or S), 2 D and not S, 3 not S, 4 S and not D, 5 not D, 6 D xor S, 7 not (D and S), 8 D and S,
// 9 not (D xor S), 10 D, 11 D or not S, 12 S, 13 S or not D, 14 D or S, 15 white.
GpuTexel RasterOperation(uint32_t code, const GpuTexel& source, const GpuTexel& destination)
{
    if (code == 12) return source;
    if (code == 10) return destination;
    GpuTexel result = source;
    for (uint32_t c = 0; c < 4; c++) {
        const auto quantise = [](double value) {
            if (std::isnan(value) || value <= 0) return 0u;
            return value >= 1 ? 255u : std::min(static_cast<uint32_t>(value * 255 + 0.5), 255u);
        };
        const uint32_t s = quantise(source.value[c]), d = quantise(destination.value[c]);
        uint32_t bits = 0;
        switch (code) {
        case 0: bits = 0; break;
        case 1: bits = ~(d | s); break;
        case 2: bits = d & ~s; break;
        case 3: bits = ~s; break;
        case 4: bits = s & ~d; break;
        case 5: bits = ~d; break;
        case 6: bits = d ^ s; break;
        case 7: bits = ~(d & s); break;
        case 8: bits = d & s; break;
        case 9: bits = ~(d ^ s); break;
        case 11: bits = d | ~s; break;
        case 13: bits = s | ~d; break;
        case 14: bits = d | s; break;
        default: bits = 0xff; break; // 15
        }
        result.value[c] = (bits & 0xff) / 255.0;
    }
    return result;
}

uint32_t WidestChannel(const GpuPixelFormat& format)
{
    uint32_t bits = 0;
    for (uint32_t i = 0; i < format.channelCount; i++)
        bits = std::max<uint32_t>(bits, format.channels[i].bits);
    return bits;
}

// The classes by which the engine's intermediate format goes with a pair of formats, as a mask of the classes that a
// surface may belong to: 0 8-bit snorm, 1 unorm of no more than 8 bits a channel, 2 sRGB, 3 half floats, the smaller
// floats, the shared exponent and 10-bit snorm, 4 every other, 6 YCbCr. Ten-bit unorm lies in class 3 or 4 by a
// setting of the driver's that no register carries (as a source both give the same intermediate format).
uint32_t EngineClasses(const GpuSurfaceDesc& desc, bool ycbcr)
{
    const auto only = [](uint32_t engineClass) { return 1u << engineClass; };
    if (ycbcr) return only(6);
    if (desc.srgb) return only(2);
    const uint32_t widest = WidestChannel(*desc.format);
    switch (desc.format->number) {
    case GpuNumber::Snorm: return only(widest <= 8 ? 0 : widest == 10 ? 3 : 4);
    case GpuNumber::Unorm: return widest <= 8 ? only(1) : widest == 10 ? only(3) | only(4) : only(4);
    case GpuNumber::Float: return only(widest <= 16 ? 3 : 4);
    case GpuNumber::SharedExponent: return only(3);
    default: return only(4);
    }
}

// The intermediate formats (control bits 28-30, bit 31 when they are 0) that the classes give a pair, as a mask.
// Between integers, or an integer and another, the target alone decides: 5 for channels of 8 bits, 6 of 16, 7 of
// 32 and for a target of no integers; 10-bit integers take 6 or 7. Otherwise the entry [target][source] of the
// table; mode 2 carries sRGB sources by the second column given below. Blending, which has tables of its own, is
// not carried out.
uint32_t IntermediateFormatsOf(const GpuSurfaceDesc& source, bool sourceYcbcr, const GpuSurfaceDesc& target,
                               bool targetYcbcr, uint32_t mode)
{
    if (source.format->IsInteger() || target.format->IsInteger()) {
        if (!target.format->IsInteger()) return 1u << 7;
        const uint32_t widest = WidestChannel(*target.format);
        return widest <= 8 ? 1u << 5 : widest == 10 ? 1u << 6 | 1u << 7 : widest <= 16 ? 1u << 6 : 1u << 7;
    }
    constexpr uint8_t Table[7][7] = {
        {2, 4, 4, 2, 2, 4, 4}, {4, 0, 0, 0, 0, 0, 0}, {4, 1, 1, 1, 1, 0, 0}, {3, 3, 3, 3, 3, 0, 0},
        {4, 4, 4, 4, 4, 0, 0}, {4, 1, 1, 1, 1, 0, 0}, {4, 0, 0, 0, 0, 0, 0},
    };
    constexpr uint8_t SrgbSourcesInMode2[7] = {4, 1, 1, 1, 1, 1, 4};
    const uint32_t sources = EngineClasses(source, sourceYcbcr), targets = EngineClasses(target, targetYcbcr);
    uint32_t formats = 0;
    for (uint32_t d = 0; d < 7; d++) {
        for (uint32_t s = 0; s < 7; s++) {
            if ((targets >> d & 1) == 0 || (sources >> s & 1) == 0) continue;
            formats |= 1u << (mode == ModeConvert && s == 2 ? SrgbSourcesInMode2[d] : Table[d][s]);
        }
    }
    return formats;
}

// The engine carries texels in the intermediate format that the control register names; a code that the classes of
// the pair do not give it is the stream's fault and is not carried out. Bit 31 may mark code 0 (the 2D store leaves it
// clear), but never goes with another code.
uint32_t IntermediateFormat(uint32_t control, const GpuSurfaceDesc& source, bool sourceYcbcr,
                            const GpuSurfaceDesc& target, bool targetYcbcr, uint32_t mode)
{
    const uint32_t code = GetField<28, 30>(control);
    if (code != 0 && GetField<31>(control) != 0)
        throw GpuSkip{GpuFormat("control bits 28-31 of 0x%x name no intermediate format", control >> 28)};
    const uint32_t expected = IntermediateFormatsOf(source, sourceYcbcr, target, targetYcbcr, mode);
    if ((expected >> code & 1) == 0) {
        std::string names;
        for (uint32_t i = 0; i < 8; i++)
            if ((expected >> i & 1) != 0) names += GpuFormat("%s%u", names.empty() ? "" : " or ", i);
        throw GpuSkip{GpuFormat("intermediate format %u, where the classes of the pair give %s", code, names.c_str())};
    }
    return code;
}

GpuTexel InEightBits(GpuTexel texel)
{
    for (double& value : texel.value)
        value = static_cast<double>(GpuEncodeChannel(GpuNumber::Unorm, value, 8)) / 255;
    return texel;
}

void CopyTexels(GpuMemory& memory, std::vector<std::byte>& gmem, const GpuBin& bin, const Texture& texture,
                const GpuSurfaceDesc& targetDesc, const Mapping& mapping, uint32_t mode, bool raw, bool scaled,
                const Conversion& conversion, WalkOrder order, bool eightBits)
{
    const GpuSurface source(memory, texture.desc);
    GpuSurface target(memory, targetDesc);
    const Target area = TargetOf(mapping.to);
    const Target reach = TargetOf(mapping.from);
    CheckTiles(source, std::max(reach.left - 1, 0), std::max(reach.top - 1, 0), reach.right + 1, reach.bottom + 1);
    CheckTiles(target, area.left, area.top, area.right, area.bottom);

    // The texture unit clamps to the texture's edges, which the texture registers give.
    const uint32_t width = texture.width != 0 ? texture.width : std::max(reach.right, 0);
    const uint32_t height = texture.desc.height != 0 ? texture.desc.height : std::max(reach.bottom, 0);
    const size_t count = size_t(std::max(area.right - area.left, 0)) * std::max(area.bottom - area.top, 0);
    const uint32_t bytes = target.ElementBytes();
    std::vector<std::array<std::byte, 16>> elements(count);
    std::vector<GpuTexel> texels(raw ? 0 : count);
    GpuSurfaceDesc plainSource = texture.desc, plainTarget = targetDesc;
    if (mode == ModeMove) plainSource.srgb = plainTarget.srgb = false; // mode 1 moves bits, it never converts
    std::optional<YcbcrSurface> planes;
    if (texture.ycbcr.code != 0) planes.emplace(memory, plainSource, texture.ycbcr);
    if (texture.inGmem) {
        if (reach.left < 0 || reach.top < 0 || reach.right <= reach.left || reach.bottom <= reach.top)
            throw GpuFault{"a copy from GMEM outside the screen"};
        // The source rectangle must lie in the bin, and in GMEM.
        const GpuTarget inGmem = {.place = GpuPlace::Gmem,
                                  .address = texture.desc.address,
                                  .pitch = texture.desc.pitch,
                                  .bytes = source.ElementBytes(),
                                  .samples = texture.desc.samples};
        GpuPixels(memory, gmem, bin)
            .Check(inGmem, {static_cast<uint32_t>(reach.left), static_cast<uint32_t>(reach.top),
                            static_cast<uint32_t>(reach.right), static_cast<uint32_t>(reach.bottom)});
    }
    const GpuTextureUnit reader(memory, gmem, bin,
                                {.surface = plainSource, .width = width, .height = height, .inGmem = texture.inGmem},
                                planes ? &*planes : nullptr);
    GpuSurface writer(memory, plainTarget);
    std::optional<YcbcrSurface> ycbcrWriter;
    if (conversion.target.code != 0) ycbcrWriter.emplace(memory, plainTarget, conversion.target);

    const int32_t rows = std::max(area.bottom - area.top, 0), columns = std::max(area.right - area.left, 0);
    for (int32_t j = 0; j < rows; j++) {
        const int32_t y = order.fromBottom ? area.bottom - 1 - j : area.top + j;
        for (int32_t i = 0; i < columns; i++) {
            const int32_t x = order.fromRight ? area.right - 1 - i : area.left + i;
            const size_t n = size_t(y - area.top) * columns + (x - area.left);
            const auto [u, v] = mapping.SourceOf(x, y);
            if (texture.linearFilter && scaled) {
                texels[n] = reader.Filter(u, v, texture.resolves);
            } else {
                const GpuTap tap = GpuNearestTap(u, v);
                if (raw)
                    reader.ReadSamples(tap.x, tap.y, 0, 1, std::span(elements[n]).first(bytes));
                else
                    texels[n] = texture.resolves ? reader.Resolved(tap.x, tap.y) : reader.Fetch(tap.x, tap.y);
            }
            if (!raw && conversion.matrix) texels[n] = conversion.matrix->Apply(texels[n]);
            if (conversion.rop) texels[n] = RasterOperation(*conversion.rop, texels[n], writer.Read(x, y));
            if (ycbcrWriter) {
                ycbcrWriter->Write(x, y, texels[n]);
                continue;
            }
            if (!raw) elements[n] = writer.Encode(eightBits ? InEightBits(texels[n]) : texels[n]);
            writer.WriteElement(x, y, 0, std::span(elements[n]).first(bytes));
        }
    }
}

// Both linear without flags, neither mirrored: whole rows, read before any is written.
bool IsPlainRowCopy(const GpuSurface& source, const GpuSurface& target, const Mapping& mapping)
{
    const auto plain = [](const GpuSurface& surface) {
        return surface.Desc().tiling == GpuTiling::Linear && !surface.HasFlags() && surface.Desc().samples == 1;
    };
    return plain(source) && plain(target) && mapping.from.Width() > 0 && mapping.from.Height() > 0 &&
           mapping.to.Width() > 0 && mapping.to.Height() > 0 && mapping.from.left == std::floor(mapping.from.left) &&
           mapping.from.top == std::floor(mapping.from.top);
}

void CopyRows(GpuMemory& memory, const GpuSurface& source, const GpuSurface& target, const Mapping& mapping)
{
    const Target from = TargetOf(mapping.from), to = TargetOf(mapping.to);
    const size_t rowBytes = size_t(to.right - to.left) * target.ElementBytes();
    std::vector<std::byte> rows(rowBytes * (to.bottom - to.top));
    for (int32_t y = 0; y < to.bottom - to.top; y++)
        memory.Read(source.ElementAddress(from.left, from.top + y), std::span(rows).subspan(y * rowBytes, rowBytes));
    for (int32_t y = 0; y < to.bottom - to.top; y++)
        memory.Write(target.ElementAddress(to.left, to.top + y), std::span(rows).subspan(y * rowBytes, rowBytes));
}

bool HaveSameWidths(const GpuPixelFormat& a, const GpuPixelFormat& b)
{
    return a.number == b.number && std::ranges::equal(a.channels, b.channels, {}, &GpuChannel::bits, &GpuChannel::bits);
}

std::string Copy(GpuMemory& memory, std::vector<std::byte>& gmem, GpuRegisterFile& registers, uint32_t mode,
                 std::span<const uint32_t, GpuBlitRectWords> words)
{
    constexpr uint32_t Blending = 1, RasterOperations = 2;
    const uint32_t control = registers.Read(TavReg::T2dControl);
    if (GetField<6, 7>(control) == Blending) throw GpuSkip{"blending of the source with the target"};
    if (GetField<6, 7>(control) != 0 && GetField<6, 7>(control) != RasterOperations)
        throw GpuSkip{GpuFormat("control bits 6-7 of %u", GetField<6, 7>(control))};
    const uint32_t rotation = GetField<0, 2>(control);

    Texture texture;
    if (mode == ModeTexture) {
        texture = TextureSurface(registers);
    } else {
        texture.desc =
            BufferSurface(registers, TavReg::T2dSrcInfo, TavReg::T2dSrcFlagBuffer, true, nullptr, &texture.ycbcr);
    }
    Conversion conversion;
    const GpuSurfaceDesc targetDesc =
        BufferSurface(registers, TavReg::T2dDstInfo, TavReg::T2dDstFlagBuffer, true, nullptr, &conversion.target);
    // The matrix converts between RGB and YCbCr, whichever way the copy goes; between two YCbCr or two RGB
    // surfaces the engine uses none.
    const bool fromYcbcr = texture.ycbcr.code != 0, toYcbcr = conversion.target.code != 0;
    if (fromYcbcr != toYcbcr && mode != ModeMove) conversion.matrix = ColorMatrix::From(registers);
    if ((fromYcbcr || toYcbcr) && texture.resolves) throw GpuSkip{"averaged samples of a YCbCr texture"};
    if (GetField<6, 7>(control) == RasterOperations) {
        if (toYcbcr || targetDesc.format->IsInteger() || texture.desc.format->IsInteger() || mode == ModeMove)
            throw GpuSkip{"raster operation on YCbCr, integer or moved texels"};
        conversion.rop = GetField<23, 26>(control);
    }
    // Intermediate format 0 carries each channel as 8-bit unorm; the others add no loss of their own.
    constexpr uint32_t EightBitUnorm = 0;
    const bool carriesEightBits = mode != ModeMove && IntermediateFormat(control, texture.desc, fromYcbcr, targetDesc,
                                                                         toYcbcr, mode) == EightBitUnorm;
    const GpuSurface source(memory, texture.desc);
    GpuSurface target(memory, targetDesc);

    const uint32_t fractions = registers.Read(TavReg::T2dSrcFractions);
    const Mapping mapping{RectEdges(words[0], words[1], true, fractions), RectEdges(words[2], words[3], false, 0),
                          rotation};
    const bool turned = rotation % 2 == 1;
    const bool scaled =
        std::fabs(mapping.from.Width()) != std::fabs(turned ? mapping.to.Height() : mapping.to.Width()) ||
        std::fabs(mapping.from.Height()) != std::fabs(turned ? mapping.to.Width() : mapping.to.Height());
    // Mode 1 moves bits; it reorders components between layouts that differ only in their swap code.
    // A YCbCr side goes texel by texel, its bytes unchanged between equal layouts.
    const bool raw =
        mode == ModeMove && !fromYcbcr && !toYcbcr &&
        (texture.desc.swap == targetDesc.swap || !HaveSameWidths(*texture.desc.format, *targetDesc.format));
    if (mode == ModeMove && (fromYcbcr || toYcbcr) && texture.ycbcr.code != conversion.target.code)
        throw GpuSkip{"a bit-moving copy between a YCbCr layout and another"};
    if (mode == ModeMove && texture.desc.format->bytes != targetDesc.format->bytes)
        throw GpuSkip{"a bit-moving copy between elements of different sizes"};

    // Whole rows at a time only where the walk order cannot matter: a source apart from the target.
    const bool apart = texture.desc.address != targetDesc.address;
    if (raw && !scaled && rotation == 0 && !texture.inGmem && apart && IsPlainRowCopy(source, target, mapping)) {
        CopyRows(memory, source, target, mapping);
    } else {
        CopyTexels(memory, gmem, GpuBin::From(registers), texture, targetDesc, mapping, mode, raw, scaled, conversion,
                   WalkOrder::From(control), carriesEightBits);
    }

    std::string line = scaled ? "2D scaled copy " : "2D copy ";
    const auto describe = [](const GpuSurfaceDesc& desc, const YcbcrPlanes& ycbcr) {
        return ycbcr.code != 0 ? GpuFormat("YCbCr code %u at 0x%" PRIx64, ycbcr.code, desc.address) : GpuDescribe(desc);
    };
    line += Size(mapping.from) + " " + (texture.inGmem ? "GMEM " : "") + describe(texture.desc, texture.ycbcr) +
            " -> " + Size(mapping.to) + " " + describe(targetDesc, conversion.target);
    if (conversion.matrix) line += ", colour-space matrix";
    if (conversion.rop) line += GpuFormat(", raster operation %u", *conversion.rop);
    if (rotation != 0) line += GpuFormat(", turned %u", rotation * 90);
    if ((mapping.from.Width() < 0) != (mapping.to.Width() < 0) ||
        (mapping.from.Height() < 0) != (mapping.to.Height() < 0))
        line += ", mirrored";
    if (texture.linearFilter && scaled) line += ", linear filter";
    if (texture.resolves) line += ", samples averaged";
    return line;
}

} // namespace

std::string GpuRunBlit(GpuMemory& memory, std::vector<std::byte>& gmem, GpuRegisterFile& registers, uint32_t mode,
                       std::span<const uint32_t, GpuBlitRectWords> rect)
{
    if (mode > ModeTexture) throw GpuFault{GpuFormat("unknown blit mode %u", mode)};
    if (mode == ModeFill) return Fill(memory, registers, RectEdges(rect[2], rect[3], false, 0));
    return Copy(memory, gmem, registers, mode, rect);
}
