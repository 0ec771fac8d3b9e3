/*
 * Checks that converting whole rows gives the same bytes as decoding and encoding each pixel by
 * itself. Sources come from Edges or Noise, destinations start as noise so that kept bits are
 * visible, and PixelByPixel supplies the expected bytes from the pixel codec. The fixture's
 * Convert prepares a converter, which picks its kernel from the formats, the announced number of
 * pixels and a cap, and then runs it over the row. Other tests pin that choice, run lengths and
 * alignments, rounding, and conversion when allocations fail.
 */
#include "blt/core/pixels/row_converter.h"

#include "blt/core/pixels/pixel_codec.h"
#include "support/blt_client.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>

namespace {

using Bytes = std::vector<uint8_t>;
using enum BltRowKernel;

// A format belongs to the list if its rows can be converted to the format itself, so the tests
// follow the converter's own answer and need no list to maintain.
std::vector<_ZPXPIXELFORMAT> RowFormats()
{
    std::vector<_ZPXPIXELFORMAT> formats;
    for (uint32_t f = 1; f <= ZpxLastFormat; f++) {
        const auto format = static_cast<_ZPXPIXELFORMAT>(f);
        if (BltRowsCanConvert(format, format)) formats.push_back(format);
    }
    return formats;
}

// A surface holds a mutable pointer, hence the cast, even for bytes that are just read. The vector
// must outlive the surface and keep its size.
BltSurface RowOf(const Bytes& bytes, _ZPXPIXELFORMAT format)
{
    return {
        .planes = {{{.hostAddress = const_cast<uint8_t*>(bytes.data()), .pitch = static_cast<uint32_t>(bytes.size())}}},
        .format = format};
}

// The independent path: each element decoded as a pixel and its colour encoded, as the general copy does.
Bytes PixelByPixel(_ZPXPIXELFORMAT from, const Bytes& src, _ZPXPIXELFORMAT to, Bytes dst)
{
    // The destination arrives by value, holding the old bytes, so bits that the encoder leaves
    // alone remain in the result just as they must in a converted row.
    const BltSurface source = RowOf(src, from);
    const BltSurface destination = RowOf(dst, to);
    for (uint32_t x = 0; x < src.size() / ZpxBytesPerElement(from); x++) {
        BltColor color;
        EXPECT_TRUE(BltConvertFrom(source, false, {.column = x}, 0, color));
        EXPECT_TRUE(BltConvertTo(color, source, destination, false, {.column = x}, 0, true));
    }
    return dst;
}

// Elements whose every 32-bit or 16-bit lane holds one edge value, then every byte value in every byte, then noise.
// The 32-bit values are floats that clamp, round or take a branch of the sRGB curve, and integers at the limits.
Bytes Edges(uint32_t stride, std::mt19937& noise)
{
    // Several floats sit on the edges of other formats. 65504 is the largest finite half and 65520
    // the first float that rounds to infinity as a half; 6.1e-5 lies just below the smallest
    // normal half, and 3e-8 just above half of the smallest subnormal one. -2147483904 is the
    // first float below the 32-bit signed range.
    const uint32_t words[] = {
        FloatBits(0.0f),
        FloatBits(-0.0f),
        FloatBits(1.0f),
        FloatBits(-1.0f),
        FloatBits(0.5f),
        FloatBits(0.5f / 255),
        FloatBits(127.5f / 255),
        FloatBits(1.5f / 255),
        FloatBits(2.0f),
        FloatBits(-2.0f),
        FloatBits(0.0031308f),
        FloatBits(0.04045f),
        FloatBits(1e-40f),
        FloatBits(-1e-40f),
        FloatBits(INFINITY),
        FloatBits(-INFINITY),
        FloatBits(NAN),
        0xffc00001,
        FloatBits(65504.0f),
        FloatBits(65520.0f),
        FloatBits(6.1e-5f),
        FloatBits(3e-8f),
        FloatBits(4294967296.0f),
        FloatBits(-2147483904.0f),
        0x7fffffff,
        0x80000000,
        0xffffffff,
        0x00000001,
    };
    // Covers both zeros, the two sides of the step from subnormal (0x03ff) to normal (0x0400), the
    // largest finite value 0x7bff, both infinities and NaNs with different payloads.
    const uint16_t halves[] = {0x0000, 0x8000, 0x0001, 0x03ff, 0x0400, 0x3c00, 0xbc00, 0x3800,
                               0x7bff, 0x7c00, 0xfc00, 0x7e00, 0x7c01, 0xfe00, 0x8001, 0x7fff};
    Bytes bytes;
    for (const uint32_t word : words) {
        // Repeats the word's little-endian bytes along the element: eight bytes hold it twice, and
        // three bytes hold its low three.
        for (uint32_t i = 0; i < stride; i++)
            bytes.push_back(static_cast<uint8_t>(word >> (8 * (i % 4))));
    }
    for (const uint16_t half : halves) {
        for (uint32_t i = 0; i < stride; i++)
            bytes.push_back(static_cast<uint8_t>(half >> (8 * (i % 2))));
    }
    // Whole elements of one byte value, so each 8-bit field meets all its 256 codes whatever its
    // place in the element.
    for (uint32_t value = 0; value < 256; value++)
        bytes.insert(bytes.end(), stride, static_cast<uint8_t>(value));
    // Equal lanes would hide two channels being swapped; noise gives the fields of an element
    // different values. With it the row has 28 + 16 + 256 + 32 = 332 elements.
    for (uint32_t i = 0; i < 32 * stride; i++)
        bytes.push_back(static_cast<uint8_t>(noise()));
    return bytes;
}

Bytes Noise(size_t size, std::mt19937& noise)
{
    Bytes bytes(size);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(noise());
    return bytes;
}

class BltRowConversion : public testing::Test {
protected:
    // Converts `src` over noise, which the destination's kept bits must keep.
    Bytes Convert(_ZPXPIXELFORMAT from, const Bytes& src, _ZPXPIXELFORMAT to, const Bytes& old, uint64_t pixels,
                  BltRowKernel fastest, BltRowKernel* chosen = nullptr)
    {
        // The number of pixels passed to Prepare is what the choice of kernel weighs and may
        // differ from the length of the row, which follows from the source's size. The old bytes
        // must hold as many elements of the destination format.
        BltRowConverter converter;
        EXPECT_TRUE(converter.Prepare(m_client.Device().SysMem(), from, to, pixels, fastest));
        if (chosen) *chosen = converter.Kernel();
        Bytes dst = old;
        converter.Convert(src.data(), dst.data(), static_cast<uint32_t>(src.size() / ZpxBytesPerElement(from)));
        return dst;
    }

    BltClient m_client;
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 m_noise{7};
};

TEST_F(BltRowConversion, EveryPairOfFormatsConvertsAsPixelByPixel)
{
    const std::vector<_ZPXPIXELFORMAT> formats = RowFormats();
    // Without this, an empty or shortened list of formats would let the loops pass after comparing
    // little or nothing.
    ASSERT_GT(formats.size(), 100u);
    std::map<BltRowKernel, uint32_t> pairsByKernel;
    for (const _ZPXPIXELFORMAT from : formats) {
        const Bytes src = Edges(ZpxBytesPerElement(from), m_noise);
        const size_t count = src.size() / ZpxBytesPerElement(from);
        for (const _ZPXPIXELFORMAT to : formats) {
            const Bytes old = Noise(count * ZpxBytesPerElement(to), m_noise);
            // Computed once for each pair and compared with three conversions, whose caps may lead
            // to different kernels.
            const Bytes expected = PixelByPixel(from, src, to, old);
            // Enough pixels for the tables of fields up to 11 bits, not for those of 16.
            for (const BltRowKernel fastest : {Fields, Lookup, Moves}) {
                BltRowKernel kernel;
                ASSERT_EQ(Convert(from, src, to, old, 4096, fastest, &kernel), expected)
                    << from << " to " << to << " by kernel " << ToUnderlying(kernel);
                // Counts the kernel that was chosen, not the cap. A cap allows slower kernels as
                // well, and ByteLookup is reached this way without being a cap itself.
                pairsByKernel[kernel]++;
            }
        }
    }
    // Each kernel has been compared on many pairs.
    for (const BltRowKernel kernel : {Fields, Lookup, ByteLookup, Moves})
        EXPECT_GT(pairsByKernel[kernel], 100u) << ToUnderlying(kernel);
}

// The kernels take elements in blocks, in pairs and one by one: runs of every length up to a few blocks, at every
// alignment of a word, convert as pixel by pixel, and write nothing beyond their end.
TEST_F(BltRowConversion, RunsOfAnyLengthAndAlignmentConvertAsPixelByPixel)
{
    const struct {
        _ZPXPIXELFORMAT from;
        _ZPXPIXELFORMAT to;
        BltRowKernel kernel;
    } cases[] = {
        {ZPX_FORMAT_B8G8R8A8_UNORM_SRGB, ZPX_FORMAT_R8G8B8A8_UNORM, ByteLookup}, // alpha copied in place
        {ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_B8G8R8A8_UNORM_SRGB, ByteLookup},
        {ZPX_FORMAT_B8G8R8X8_UNORM_SRGB, ZPX_FORMAT_R8G8B8A8_UNORM, ByteLookup}, // alpha a constant
        {ZPX_FORMAT_R8G8B8_SNORM, ZPX_FORMAT_R8G8B8A8_UNORM, ByteLookup},
        {ZPX_FORMAT_R8G8B8A8_UNORM_SRGB, ZPX_FORMAT_B8G8R8_UNORM, ByteLookup},
        {ZPX_FORMAT_L8_UNORM, ZPX_FORMAT_R8G8B8A8_UNORM_SRGB, ByteLookup}, // one byte into three fields
        {ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_B8G8R8_UNORM, Moves},
        {ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_R8G8B8_UNORM, Moves},
        {ZPX_FORMAT_B8G8R8A8_UNORM, ZPX_FORMAT_R8G8B8A8_UNORM, Moves},
        {ZPX_FORMAT_R10G10B10A2_UNORM, ZPX_FORMAT_A2R10G10B10_UNORM_PACK32, Moves},
        {ZPX_FORMAT_R8G8B8_UNORM, ZPX_FORMAT_B8G8R8A8_UNORM, Moves},
    };
    // The spare elements added to the buffers below leave room for a shift of up to seven bytes,
    // even with one-byte elements, and for noise after the longest run.
    constexpr uint32_t Longest = 70;
    for (const auto& c : cases) {
        const uint32_t srcBytes = ZpxBytesPerElement(c.from);
        const uint32_t dstBytes = ZpxBytesPerElement(c.to);
        const Bytes src = Noise((Longest + 8) * srcBytes, m_noise);
        for (uint32_t count = 0; count <= Longest; count++) {
            // The shift counts bytes, not elements, so source and destination also start at
            // addresses that are not multiples of the element size.
            for (uint32_t shift = 0; shift < 8; shift++) {
                const Bytes old = Noise((Longest + 16) * dstBytes, m_noise);
                // The run is copied to the start of a vector of its own, so the expected result
                // comes from a conversion that knows nothing of the shift.
                const Bytes run(src.begin() + shift, src.begin() + shift + size_t{count} * srcBytes);
                Bytes expected = old;
                const Bytes converted =
                    PixelByPixel(c.from, run, c.to, Bytes(old.begin() + shift, old.begin() + shift + count * dstBytes));
                // Places the converted run inside the old noise. Comparing the whole buffer then
                // catches a byte written before the run as well as one after it.
                std::ranges::copy(converted, expected.begin() + shift);

                BltRowConverter converter;
                // Announces a million pixels even for an empty run, so that a table is worth
                // building and the kernel under test is chosen at each length.
                ASSERT_TRUE(converter.Prepare(m_client.Device().SysMem(), c.from, c.to, 1 << 20));
                ASSERT_EQ(converter.Kernel(), c.kernel) << c.from << " to " << c.to;
                Bytes dst = old;
                converter.Convert(src.data() + shift, dst.data() + shift, count);
                ASSERT_EQ(dst, expected) << c.from << " to " << c.to << ", " << count << " at " << shift;
            }
        }
    }
}

TEST_F(BltRowConversion, TablesOf16BitFieldsHoldEveryCode)
{
    const struct {
        _ZPXPIXELFORMAT from;
        _ZPXPIXELFORMAT to;
    } cases[] = {
        {ZPX_FORMAT_R16G16B16A16_FLOAT, ZPX_FORMAT_R8G8B8A8_UNORM},
        {ZPX_FORMAT_R16G16B16A16_FLOAT, ZPX_FORMAT_B8G8R8A8_UNORM_SRGB},
        {ZPX_FORMAT_R16G16B16A16_FLOAT, ZPX_FORMAT_R10G10B10A2_UNORM},
        {ZPX_FORMAT_R16G16_FLOAT, ZPX_FORMAT_R11G11B10_FLOAT},
        {ZPX_FORMAT_R16G16B16A16_SNORM, ZPX_FORMAT_R8G8B8A8_SNORM},
        {ZPX_FORMAT_R16G16_UNORM, ZPX_FORMAT_R16G16_FLOAT},
        {ZPX_FORMAT_L16A16_FLOAT, ZPX_FORMAT_R8G8B8A8_UINT},
    };
    for (const auto& c : cases) {
        // Every lane of element i holds code i.
        const uint32_t stride = ZpxBytesPerElement(c.from);
        Bytes src;
        // Builds 65536 elements whose 16-bit lanes all equal the element's number, so each entry
        // of a table indexed by such a field is used once per lane. Code 0x1234 is stored as 0x34,
        // 0x12.
        for (uint32_t code = 0; code <= UINT16_MAX; code++) {
            for (uint32_t i = 0; i < stride; i++)
                src.push_back(static_cast<uint8_t>(code >> (8 * (i % 2))));
        }
        const Bytes old = Noise(size_t{UINT16_MAX + 1} * ZpxBytesPerElement(c.to), m_noise);
        BltRowKernel kernel;
        // A table for 16-bit fields has 65536 codes to cover; announcing 1 << 20 pixels makes it
        // pay, and the check below confirms that the table was really used.
        EXPECT_EQ(Convert(c.from, src, c.to, old, 1 << 20, Moves, &kernel), PixelByPixel(c.from, src, c.to, old))
            << c.from << " to " << c.to;
        EXPECT_EQ(kernel, Lookup) << c.from << " to " << c.to;
    }
}

// Against the fused rounding, on values within a few steps of every halfway point of the 8-bit codes and on noise:
// the runs of floats encode UNORM fields apart from the pixels' own path.
TEST_F(BltRowConversion, FloatsRoundToUnormCodesAsTheFusedSum)
{
    // The last value is the float just above 1, which must saturate and not spill into a code
    // beyond the largest.
    std::vector<float> values = {NAN, -NAN, INFINITY, -INFINITY, 1e-40f, -1e-40f, -0.0f, 1.0f, 0x1.000002p0f};
    for (uint32_t code = 0; code < 256; code++) {
        const float halfway = (static_cast<float>(code) + 0.5f) / 255;
        // Neighbouring bit patterns of a positive float are neighbouring floats, so adding -3 to 3
        // to the bits walks across the halfway point. A negative step wraps as unsigned and the
        // sum still comes out right.
        for (int32_t step = -3; step <= 3; step++)
            values.push_back(FloatFromBits(FloatBits(halfway) + static_cast<uint32_t>(step)));
    }
    for (uint32_t i = 0; i < 3000; i++) {
        // The first value lies in 0 to 1, both included, in steps of a millionth. The second is
        // any bit pattern, so it may be huge, negative or NaN.
        values.push_back(static_cast<float>(m_noise() % 1000001) / 1e6f);
        values.push_back(FloatFromBits(static_cast<uint32_t>(m_noise())));
    }
    Bytes src(values.size() * sizeof(float));
    std::memcpy(src.data(), values.data(), src.size());

    for (const _ZPXPIXELFORMAT to : {ZPX_FORMAT_R8_UNORM, ZPX_FORMAT_R16_UNORM}) {
        const uint32_t bytes = ZpxBytesPerElement(to);
        const double largest = LowBits(8 * bytes);
        Bytes expected;
        for (const float value : values) {
            // The product and the added half are rounded once, not twice, which settles values
            // next to a halfway point. For 0.5 and 255 the sum is 128, so the code is 128.
            const double fused = std::fma(double{value}, largest, 0.5);
            // NaN fails the comparison and becomes 0, as negatives do. The minimum comes before
            // the cast because converting infinity or too large a double to an integer is
            // undefined.
            const auto code = fused > 0.0 ? static_cast<uint32_t>(std::min(fused, largest)) : 0u;
            for (uint32_t i = 0; i < bytes; i++)
                expected.push_back(static_cast<uint8_t>(code >> (8 * i)));
        }
        BltRowKernel kernel;
        EXPECT_EQ(Convert(ZPX_FORMAT_R32_FLOAT, src, to, Bytes(expected.size()), values.size(), Moves, &kernel),
                  expected)
            << to;
        // Moves was allowed, yet 32-bit source fields must still go to the kernel without tables;
        // otherwise the test would not exercise the rounding of runs.
        EXPECT_EQ(kernel, Fields) << to;
    }
}

TEST_F(BltRowConversion, TheKernelFitsThePairAndTheSize)
{
    // Some pairs appear twice with different sizes, because a table must cost less than it saves.
    // The 8-bit sRGB pair uses one for 1000 pixels but not for 10, and the half-float pair needs
    // far more than 1000. Pairs that just move bits take Moves, even where alpha has to be filled
    // with a constant.
    const struct {
        _ZPXPIXELFORMAT from;
        _ZPXPIXELFORMAT to;
        uint64_t pixels;
        BltRowKernel kernel;
    } cases[] = {
        {ZPX_FORMAT_B8G8R8A8_UNORM, ZPX_FORMAT_R8G8B8A8_UNORM, 1000, Moves},
        {ZPX_FORMAT_R10G10B10A2_UNORM, ZPX_FORMAT_A2R10G10B10_UNORM_PACK32, 1000, Moves},
        {ZPX_FORMAT_R8G8B8X8_UNORM, ZPX_FORMAT_R8G8B8A8_UNORM, 1000, Moves}, // alpha is a constant
        {ZPX_FORMAT_B8G8R8A8_UNORM_SRGB, ZPX_FORMAT_R8G8B8A8_UNORM, 1000, ByteLookup},
        {ZPX_FORMAT_R8G8B8A8_SNORM, ZPX_FORMAT_R16G16B16A16_FLOAT, 1000, Lookup},  // into more than a word
        {ZPX_FORMAT_B5G6R5_UNORM_PACK16, ZPX_FORMAT_R8G8B8A8_UNORM, 1000, Lookup}, // fields within bytes
        {ZPX_FORMAT_B8G8R8A8_UNORM_SRGB, ZPX_FORMAT_R8G8B8A8_UNORM, 10, Fields},   // the table would not repay
        {ZPX_FORMAT_R8G8B8A8_UNORM, ZPX_FORMAT_B8G8R8_UNORM, 1000, Moves},
        {ZPX_FORMAT_R16G16B16A16_FLOAT, ZPX_FORMAT_R8G8B8A8_UNORM, 1 << 20, Lookup},
        {ZPX_FORMAT_R16G16B16A16_FLOAT, ZPX_FORMAT_R8G8B8A8_UNORM, 1000, Fields},
        {ZPX_FORMAT_R32G32B32A32_FLOAT, ZPX_FORMAT_R8G8B8A8_UNORM, 1 << 20, Fields},
    };
    for (const auto& c : cases) {
        BltRowConverter converter;
        ASSERT_TRUE(converter.Prepare(m_client.Device().SysMem(), c.from, c.to, c.pixels));
        EXPECT_EQ(converter.Kernel(), c.kernel) << c.from << " to " << c.to << ", " << c.pixels << " pixels";
    }

    BltRowConverter converter;
    // Planar, YCbCr, block-compressed, shared-exponent and planar depth formats are refused on
    // either side, so a caller has to check Prepare before it converts.
    for (const _ZPXPIXELFORMAT other : {ZPX_FORMAT_NV12, ZPX_FORMAT_AYUV, ZPX_FORMAT_BC1_UNORM,
                                        ZPX_FORMAT_R9G9B9E5_SHAREDEXP, ZPX_FORMAT_D32_SFLOAT_S8_UINT}) {
        EXPECT_FALSE(converter.Prepare(m_client.Device().SysMem(), other, ZPX_FORMAT_R8G8B8A8_UNORM, 1000)) << other;
        EXPECT_FALSE(converter.Prepare(m_client.Device().SysMem(), ZPX_FORMAT_R8G8B8A8_UNORM, other, 1000)) << other;
    }
}

TEST_F(BltRowConversion, WithoutMemoryForItsTablesTheConverterStillConverts)
{
    const Bytes src = Edges(8, m_noise);
    // The destination takes four bytes for each eight of the source, hence half the size.
    const Bytes old = Noise(src.size() / 2, m_noise);
    // Called ahead of the loop so that allocations it makes on first use are not among those made
    // to fail.
    m_client.Device();
    // Convert expects Prepare to succeed, so a failed allocation must lead to a kernel that works
    // without the table, not to an error, and the bytes must stay the same. The kernel is left
    // unchecked because it depends on which allocation failed.
    ForEachFailingAllocation(m_client.allocator, [&] {
        EXPECT_EQ(Convert(ZPX_FORMAT_R16G16B16A16_FLOAT, src, ZPX_FORMAT_R8G8B8A8_UNORM, old, 1 << 20, Moves),
                  PixelByPixel(ZPX_FORMAT_R16G16B16A16_FLOAT, src, ZPX_FORMAT_R8G8B8A8_UNORM, old));
    });
}

} // namespace
