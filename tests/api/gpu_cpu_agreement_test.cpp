// The GPU paths against the CPU paths. Each case runs once on a device with the default settings, whose image work
// goes to the stand-in GPU, and once with the CPU paths preferred, from the same bytes; what the two leave in the
// images must agree: exactly, or within a stated bound where a linear filter blends texels.
#include "support/command_fixture.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <ranges>

namespace {

constexpr VkImageLayout General = VK_IMAGE_LAYOUT_GENERAL;
constexpr VkBufferUsageFlags TransferUsage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
constexpr VkImageAspectFlags Color = VK_IMAGE_ASPECT_COLOR_BIT;
constexpr VkImageUsageFlags Transfers = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
constexpr VkImageTiling Optimal = VK_IMAGE_TILING_OPTIMAL;
constexpr VkImageTiling Linear = VK_IMAGE_TILING_LINEAR;

// Uncompressed colour formats with the bytes of one texel. Float formats take random bits only where bits are moved.
struct FormatInfo {
    VkFormat format;
    uint32_t bytes;
    bool isFloat = false;
};

// Table walks this list twice, once for copies, buffer transfers and clears in both tilings and
// once for resolves. A format that the device does not support costs nothing here, because its
// cases are dropped. A new integer format must also be added to IsInteger, and a new float format
// needs isFloat set.
constexpr FormatInfo ColorFormats[] = {
    {VK_FORMAT_R4G4B4A4_UNORM_PACK16, 2},
    {VK_FORMAT_B4G4R4A4_UNORM_PACK16, 2},
    {VK_FORMAT_R5G6B5_UNORM_PACK16, 2},
    {VK_FORMAT_B5G6R5_UNORM_PACK16, 2},
    {VK_FORMAT_R5G5B5A1_UNORM_PACK16, 2},
    {VK_FORMAT_B5G5R5A1_UNORM_PACK16, 2},
    {VK_FORMAT_A1R5G5B5_UNORM_PACK16, 2},
    {VK_FORMAT_R8_UNORM, 1},
    {VK_FORMAT_R8_SNORM, 1},
    {VK_FORMAT_R8_UINT, 1},
    {VK_FORMAT_R8_SINT, 1},
    {VK_FORMAT_R8_SRGB, 1},
    {VK_FORMAT_R8G8_UNORM, 2},
    {VK_FORMAT_R8G8_SNORM, 2},
    {VK_FORMAT_R8G8_UINT, 2},
    {VK_FORMAT_R8G8_SINT, 2},
    {VK_FORMAT_R8G8B8_UNORM, 3},
    {VK_FORMAT_B8G8R8_UNORM, 3},
    {VK_FORMAT_R8G8B8A8_UNORM, 4},
    {VK_FORMAT_R8G8B8A8_SNORM, 4},
    {VK_FORMAT_R8G8B8A8_UINT, 4},
    {VK_FORMAT_R8G8B8A8_SINT, 4},
    {VK_FORMAT_R8G8B8A8_SRGB, 4},
    {VK_FORMAT_B8G8R8A8_UNORM, 4},
    {VK_FORMAT_B8G8R8A8_SRGB, 4},
    {VK_FORMAT_A8B8G8R8_UNORM_PACK32, 4},
    {VK_FORMAT_A2R10G10B10_UNORM_PACK32, 4},
    {VK_FORMAT_A2B10G10R10_UNORM_PACK32, 4},
    {VK_FORMAT_A2B10G10R10_UINT_PACK32, 4},
    {VK_FORMAT_A2R10G10B10_UINT_PACK32, 4},
    {VK_FORMAT_R16_UNORM, 2},
    {VK_FORMAT_R16_SNORM, 2},
    {VK_FORMAT_R16_UINT, 2},
    {VK_FORMAT_R16_SINT, 2},
    {VK_FORMAT_R16_SFLOAT, 2, true},
    {VK_FORMAT_R16G16_UNORM, 4},
    {VK_FORMAT_R16G16_SNORM, 4},
    {VK_FORMAT_R16G16_UINT, 4},
    {VK_FORMAT_R16G16_SINT, 4},
    {VK_FORMAT_R16G16_SFLOAT, 4, true},
    {VK_FORMAT_R16G16B16A16_UNORM, 8},
    {VK_FORMAT_R16G16B16A16_SNORM, 8},
    {VK_FORMAT_R16G16B16A16_UINT, 8},
    {VK_FORMAT_R16G16B16A16_SINT, 8},
    {VK_FORMAT_R16G16B16A16_SFLOAT, 8, true},
    {VK_FORMAT_R32_UINT, 4},
    {VK_FORMAT_R32_SINT, 4},
    {VK_FORMAT_R32_SFLOAT, 4, true},
    {VK_FORMAT_R32G32_UINT, 8},
    {VK_FORMAT_R32G32_SINT, 8},
    {VK_FORMAT_R32G32_SFLOAT, 8, true},
    {VK_FORMAT_R32G32B32A32_UINT, 16},
    {VK_FORMAT_R32G32B32A32_SINT, 16},
    {VK_FORMAT_R32G32B32A32_SFLOAT, 16, true},
    {VK_FORMAT_B10G11R11_UFLOAT_PACK32, 4, true},
};

// The values index the names and counters that the test prints per operation, so a new operation
// goes at the end here and its name at the end of that list.
enum class Operation { Upload, Download, Copy, Blit, Clear, BufferFill, Resolve, ClearDepthStencil };

// One row of the table, read by Run and TargetOf. Table fills most rows by position, so moving a
// field or inserting one in the middle silently shifts the values of those rows; the later fields
// are often set by name after construction. Which fields count depends on the operation.
struct Case {
    std::string name;
    Operation operation;
    ImageOptions image;
    VkFormat targetFormat = VK_FORMAT_UNDEFINED; // of a second image; undefined: the first's
    VkFilter filter = VK_FILTER_NEAREST;
    // A buffer fill borrows the x members: from[0].x is its offset and from[1].x its size in
    // bytes.
    std::array<VkOffset3D, 2> from = {}; // a blit's corners, or a copy's offset and extent
    // Copies and resolves read only the first corner, because their extent comes from the source;
    // a blit reads both, and may give them in descending order to mirror.
    std::array<VkOffset3D, 2> to = {};
    // Clears read only the target level, the target layer and the layer count. Uploads and
    // downloads take their level and layers from bufferRegion instead.
    uint32_t level = 0, layer = 0, targetLevel = 0, targetLayer = 0, layers = 1;
    VkBufferImageCopy bufferRegion = {};
    VkClearColorValue color = {};
    bool filtered = false; // a linear filter blends texels: each channel may differ by one unit, or floats by 1/256
    bool inPlace = false;  // the target is the source image
    VkImageTiling targetTiling = Optimal; // of a resolve's single-sampled target
    VkClearDepthStencilValue depthStencil = {};
};

std::string NameOf(VkFormat format) { return "format " + std::to_string(static_cast<int>(format)); }

bool IsInteger(VkFormat format)
{
    // Decides how the clear colour is written: an integer format left out here would be given
    // float values, whose bits it would then read as large integers.
    return IsAnyOf(format, VK_FORMAT_R8_UINT, VK_FORMAT_R8_SINT, VK_FORMAT_R8G8_UINT, VK_FORMAT_R8G8_SINT,
                   VK_FORMAT_R8G8B8A8_UINT, VK_FORMAT_R8G8B8A8_SINT, VK_FORMAT_A2B10G10R10_UINT_PACK32,
                   VK_FORMAT_A2R10G10B10_UINT_PACK32, VK_FORMAT_R16_UINT, VK_FORMAT_R16_SINT, VK_FORMAT_R16G16_UINT,
                   VK_FORMAT_R16G16_SINT, VK_FORMAT_R16G16B16A16_UINT, VK_FORMAT_R16G16B16A16_SINT, VK_FORMAT_R32_UINT,
                   VK_FORMAT_R32_SINT, VK_FORMAT_R32G32_UINT, VK_FORMAT_R32G32_SINT, VK_FORMAT_R32G32B32A32_UINT,
                   VK_FORMAT_R32G32B32A32_SINT);
}

bool IsFloat(VkFormat format)
{
    // Looks only at the colour list, so a depth format such as D32_SFLOAT gives false and
    // RandomBytes leaves its bits unrestricted.
    return std::ranges::any_of(ColorFormats,
                               [&](const FormatInfo& info) { return info.format == format && info.isFloat; });
}

VkImageAspectFlags AspectsOf(VkFormat format)
{
    // Formats with both depth and stencil return both bits, so one copy region or clear range
    // covers the two together. Anything not named here counts as colour, so a new depth format
    // must be added before it is used in a case.
    switch (format) {
    case VK_FORMAT_D16_UNORM:
    case VK_FORMAT_X8_D24_UNORM_PACK32:
    case VK_FORMAT_D32_SFLOAT: return VK_IMAGE_ASPECT_DEPTH_BIT;
    case VK_FORMAT_S8_UINT: return VK_IMAGE_ASPECT_STENCIL_BIT;
    case VK_FORMAT_D16_UNORM_S8_UINT:
    case VK_FORMAT_D24_UNORM_S8_UINT:
    case VK_FORMAT_D32_SFLOAT_S8_UINT: return VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    default: return Color;
    }
}

// Bits that every path keeps: finite floats of either width, and any bits of other formats.
std::vector<uint8_t> RandomBytes(VkFormat format, size_t size, uint32_t seed)
{
    // The sequence of mt19937 is fixed by the C++ standard, so one seed yields the same bytes on
    // both runs. Each 32-bit output is cut to its low byte.
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    std::ranges::generate(bytes, random);
    if (IsFloat(format)) {
        // Clears the top bit of each exponent, in either endianness of a half or a float: every value stays finite.
        const uint32_t unit = format == VK_FORMAT_R16_SFLOAT || format == VK_FORMAT_R16G16_SFLOAT ||
                                      format == VK_FORMAT_R16G16B16A16_SFLOAT
                                  ? 2
                                  : 4;
        // Walks the last byte of each half or float, which on a little-endian machine holds the
        // sign and the upper exponent bits. The mask clears the sign too, so halves and 32-bit
        // floats land between 0 and just below 2: the half 0xffff becomes 0x3fff, about 1.999.
        for (size_t i = unit - 1; i < bytes.size(); i += unit)
            bytes[i] &= 0x3f;
        if (format == VK_FORMAT_B10G11R11_UFLOAT_PACK32)
            for (size_t i = 0; i < bytes.size(); i += 4)
                bytes[i + 1] &= 0x37, bytes[i + 2] &= 0xbf, bytes[i + 3] &= 0x7f;
    }
    return bytes;
}

// The channels of the targets of filtering blits, from the lowest bit: widths, and whether they are floats.
struct Channels {
    // The widths of one format must add up to whole bytes and to no more than 64 bits, because
    // FirstDifference loads an element into one 64-bit integer.
    VkFormat format;
    std::vector<uint32_t> bits;
    bool isFloat = false;
};

// A target that is not listed here is compared byte for byte, whatever allowance its case has.
const Channels FilteredTargets[] = {
    {VK_FORMAT_R8G8B8A8_UNORM, {8, 8, 8, 8}},   {VK_FORMAT_B8G8R8A8_UNORM, {8, 8, 8, 8}},
    {VK_FORMAT_R8G8B8A8_SRGB, {8, 8, 8, 8}},    {VK_FORMAT_R8_UNORM, {8}},
    {VK_FORMAT_R5G6B5_UNORM_PACK16, {5, 6, 5}}, {VK_FORMAT_R16G16B16A16_SFLOAT, {16, 16, 16, 16}, true},
    {VK_FORMAT_R32_SFLOAT, {32}, true},
};

double HalfValue(uint32_t bits)
{
    // Widens a half float to a double without loss. Exponent 0 means a subnormal in steps of
    // 2^-24; otherwise the hidden bit is added, so 0x3c00 has exponent 15 and gives 1024 * 2^-10 =
    // 1. Exponent 31 gets no special treatment, so the input must be finite.
    const int exponent = static_cast<int>(bits >> 10 & 31);
    const double magnitude =
        exponent == 0 ? std::ldexp(bits & 1023, -24) : std::ldexp(1024 + (bits & 1023), exponent - 25);
    return (bits & 0x8000) != 0 ? -magnitude : magnitude;
}

// What the two paths may differ by. A linear filter blends texels: each channel may differ by one unit, or floats by
// 1/256. A conversion into unorm fields of fewer than 8 bits or into half floats may round either way, which Vulkan
// allows: the CPU paths take the top bits of an 8-bit value and cut half floats short, the GPU rounds to nearest, so
// each such channel may differ by one unit in its last place. Elsewhere every byte must agree.
enum class Allowance { None, Filter, Rounding };

// The targets on which a converting blit rounds either way.
constexpr VkFormat RoundedTargets[] = {VK_FORMAT_R5G6B5_UNORM_PACK16, VK_FORMAT_R16G16B16A16_SFLOAT};

// The first byte of an element that differs beyond what the allowance explains; the size when none does.
size_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, VkFormat target,
                       Allowance allowance)
{
    // A null pointer from here on means that the bytes must match exactly.
    const Channels* channels = nullptr;
    for (const Channels& candidate : FilteredTargets)
        if (candidate.format == target) channels = &candidate;
    // Conversions into other targets, such as sRGB or 32-bit floats, get no rounding allowance and
    // fall back to the exact comparison.
    if (allowance == Allowance::Rounding && std::ranges::find(RoundedTargets, target) == std::end(RoundedTargets))
        channels = nullptr;
    // When all bytes match, mismatch stops at the end and the result is the size, the same answer
    // for agreement that the loop below gives.
    if (channels == nullptr || allowance == Allowance::None) return std::ranges::mismatch(a, b).in1 - a.begin();

    // Bytes of one element: 5 + 6 + 5 bits make 2 bytes.
    const uint32_t bytes = std::accumulate(channels->bits.begin(), channels->bits.end(), 0u) / 8;
    // Steps by whole elements from the start of the memory, without regard to rows, so it relies
    // on elements lying at multiples of their size. The returned offset is the start of the
    // element, not the byte within it that differs.
    for (size_t at = 0; at + bytes <= a.size(); at += bytes) {
        // Zeroed because the copies below may fill only the low bytes; this layout holds on
        // little-endian machines, where the first channel is in the lowest bits.
        uint64_t x = 0, y = 0;
        std::memcpy(&x, &a[at], bytes);
        std::memcpy(&y, &b[at], bytes);
        uint32_t shift = 0;
        for (const uint32_t width : channels->bits) {
            // For widths 5, 6 and 5 the shifts are 0, 5 and 11. Taking each field out by itself
            // keeps a difference of one in a channel from looking like a large one in the packed
            // value.
            const uint64_t fx = x >> shift & (Bit64(width) - 1), fy = y >> shift & (Bit64(width) - 1);
            shift += width;
            if (allowance == Allowance::Rounding) {
                // Half floats are compared here as bit patterns too: neighbouring values of one
                // sign have neighbouring patterns, such as 0x3bff and 0x3c00, so a difference of 1
                // is one unit in the last place even across a change of exponent. Subtracting the
                // smaller from the larger avoids unsigned wraparound.
                if (std::max(fx, fy) - std::min(fx, fy) > 1) return at;
                continue;
            }
            if (!channels->isFloat) {
                if (std::max(fx, fy) - std::min(fx, fy) > 1) return at;
                continue;
            }
            const double vx = width == 16 ? HalfValue(fx) : std::bit_cast<float>(static_cast<uint32_t>(fx));
            const double vy = width == 16 ? HalfValue(fy) : std::bit_cast<float>(static_cast<uint32_t>(fy));
            // The bound is absolute up to a magnitude of 1 and relative above it: 0.5 may be off
            // by 1/256, and 4 by 4/256. This keeps values near zero, where a purely relative bound
            // would shrink to nothing, from failing.
            if (std::fabs(vx - vy) > std::max(1.0, std::fabs(vx)) / 256) return at;
        }
    }
    return a.size();
}

// Runs table cases on whichever device is open and returns the memory they leave as plain bytes,
// so that results from one device can still be compared after another has been opened. The
// parameter is the shard number. A test must call Open before Table, since Table asks the physical
// device which formats it supports.
class GpuCpuAgreementTest : public CommandDriverTest, public testing::WithParamInterface<size_t> {
protected:
    using Result = std::vector<uint8_t>;

    struct Image {
        VkImage image;
        ImageOptions options;
    };

    // The image's memory starts as the same random bytes on both paths, since both lay it out alike; its flag
    // buffers, if any, say that nothing is compressed.
    Image Make(const ImageOptions& options, uint32_t seed)
    {
        const Image image = {MakeImage(options), options};
        const std::span<uint8_t> memory = Bytes(image.image);
        std::ranges::copy(RandomBytes(options.format, memory.size(), seed), memory.begin());
        // Has to follow the random fill, which covers all of the image's memory and so overwrites
        // the flag buffers as well; random flags would describe compression that the texels do not
        // have.
        ResetFlags(image.image);
        return image;
    }

    static void ResetFlags(VkImage image)
    {
        const std::span<uint8_t> memory = Bytes(image);
        const ZelResource* resource = FromHandle(image);
        for (uint32_t level = 0; level < resource->MipCount(); level++) {
            const ZelSubResource& record = resource->SubResource(level);
            const ZelSubResourcePlane& plane = record.planes[0];
            // A plane without flags has size 0 and is passed over. The layer is widened to 64 bits
            // before the multiplication, so a large slice pitch cannot overflow the offset.
            for (uint32_t layer = 0; plane.flagSize != 0 && layer < record.depth; layer++)
                std::fill_n(&memory[plane.flagOffset + uint64_t{layer} * plane.flagSlicePitch], plane.flagSize,
                            ZelUncompressedFlags);
        }
    }

    // Carries out one case on the open device and returns the target image's whole memory,
    // followed by the buffer's bytes if the operation has one. The seed, seed + 1 and seed + 2
    // fill the source, the target and the buffer, so their contents differ from one another but
    // repeat on the other path. Both images are made even when the operation touches only one,
    // which keeps the steps alike for all operations.
    Result Run(const Case& c, uint32_t seed)
    {
        const VkCommandBuffer commands = BeginPrimary();
        const Image source = Make(c.image, seed);
        const ImageOptions targetOptions = TargetOf(c);
        // In place, both names refer to one image, so the result holds the source after it was
        // overwritten.
        const Image target = c.inPlace ? source : Make(targetOptions, seed + 1);
        VkBuffer buffer = VK_NULL_HANDLE;
        VkDeviceSize bufferSize = 0;

        const VkImageAspectFlags aspects = AspectsOf(c.image.format);
        const VkImageSubresourceLayers from = {aspects, c.level, c.layer, c.layers};
        const VkImageSubresourceLayers to = {aspects, c.targetLevel, c.targetLayer, c.layers};
        switch (c.operation) {
        case Operation::Upload:
        case Operation::Download: {
            // Larger than any region in the table needs: the widest upload, with 16-byte texels,
            // ends at 20 + (16 * 41 + 33) * 16 = 11044 bytes.
            bufferSize = 64 * KiB;
            buffer = MakeBuffer(bufferSize, TransferUsage);
            // A download's buffer starts random too, so bytes that it should leave alone, between
            // rows or past the region, show up if one path writes them.
            std::ranges::copy(RandomBytes(c.image.format, bufferSize, seed + 2), Bytes(buffer).begin());
            if (c.operation == Operation::Upload)
                vkCmdCopyBufferToImage(commands, buffer, target.image, General, 1, &c.bufferRegion);
            else
                vkCmdCopyImageToBuffer(commands, source.image, General, buffer, 1, &c.bufferRegion);
            break;
        }
        case Operation::Copy: {
            const VkImageCopy region = {
                from, c.from[0], to, c.to[0], {uint32_t(c.from[1].x), uint32_t(c.from[1].y), uint32_t(c.from[1].z)}};
            vkCmdCopyImage(commands, source.image, General, target.image, General, 1, &region);
            break;
        }
        case Operation::Blit: {
            const VkImageBlit region = {from, {c.from[0], c.from[1]}, to, {c.to[0], c.to[1]}};
            vkCmdBlitImage(commands, source.image, General, target.image, General, 1, &region, c.filter);
            break;
        }
        case Operation::Clear: {
            // Clears a single level; the other levels keep their random bytes and are compared as
            // well, which exposes a stray write.
            const VkImageSubresourceRange range = {Color, c.targetLevel, 1, c.targetLayer, c.layers};
            vkCmdClearColorImage(commands, target.image, General, &c.color, 1, &range);
            break;
        }
        case Operation::ClearDepthStencil: {
            const VkImageSubresourceRange range = {aspects, c.targetLevel, 1, c.targetLayer, c.layers};
            vkCmdClearDepthStencilImage(commands, target.image, General, &c.depthStencil, 1, &range);
            break;
        }
        case Operation::Resolve: {
            const VkImageResolve region = {
                from, c.from[0], to, c.to[0], {uint32_t(c.from[1].x), uint32_t(c.from[1].y), uint32_t(c.from[1].z)}};
            vkCmdResolveImage(commands, source.image, General, target.image, General, 1, &region);
            break;
        }
        case Operation::BufferFill: {
            bufferSize = 4 * KiB;
            buffer = MakeBuffer(bufferSize, TransferUsage);
            // The format here only asks for unrestricted random bytes; the fill itself has no
            // format.
            std::ranges::copy(RandomBytes(VK_FORMAT_R8_UNORM, bufferSize, seed + 2), Bytes(buffer).begin());
            vkCmdFillBuffer(commands, buffer, c.from[0].x, c.from[1].x, c.color.uint32[0]);
            break;
        }
        }
        // The contents are written above by the CPU and read below by the CPU, so the submission
        // has to lie between the two.
        EndAndRun(commands);

        // The image comes first because the test masks padding by offset from the start of the
        // result; the buffer bytes after it lie beyond the mask and must match exactly.
        Result result(Bytes(target.image).begin(), Bytes(target.image).end());
        if (buffer != VK_NULL_HANDLE)
            result.insert(result.end(), Bytes(buffer).begin(), Bytes(buffer).begin() + bufferSize);
        return result;
    }

    // Each byte of the image's memory that the CPU paths treat as part of a texel, or of a flag buffer: a clear of
    // the whole image, from memory of all zeros and then of all ones, changes each such byte in one run or the
    // other, whatever the value. Padding, which no path need keep or write, changes in neither.
    std::vector<bool> TexelBytes(const ImageOptions& options)
    {
        std::vector<bool> texels;
        // One start value alone would miss bytes: a texel byte that the clear sets to 0xff does
        // not change when it already was 0xff, but does when it was 0.
        for (const uint8_t start : {uint8_t{0}, uint8_t{0xff}}) {
            const Image image = Make(options, 0);
            const std::span<uint8_t> memory = Bytes(image.image);
            std::ranges::fill(memory, start);
            // The fill has just overwritten the flags that Make had set.
            ResetFlags(image.image);
            // Taken after the flags are reset, so a flag byte is marked only when the clear itself
            // changes it.
            const std::vector<uint8_t> before(memory.begin(), memory.end());
            const VkCommandBuffer commands = BeginPrimary();
            const VkImageSubresourceRange range = {AspectsOf(options.format), 0, VK_REMAINING_MIP_LEVELS, 0,
                                                   VK_REMAINING_ARRAY_LAYERS};
            if (AspectsOf(options.format) == Color) {
                VkClearColorValue value;
                // The members of the clear value share storage, so these bits also serve as the
                // float channels of float and normalised formats.
                value.uint32[0] = value.uint32[1] = value.uint32[2] = value.uint32[3] = 0x3e5a5a5a;
                vkCmdClearColorImage(commands, image.image, General, &value, 1, &range);
            } else {
                const VkClearDepthStencilValue value = {0.375f, 0x5a};
                vkCmdClearDepthStencilImage(commands, image.image, General, &value, 1, &range);
            }
            EndAndRun(commands);
            // Grows the vector with false values on the first pass and changes nothing on the
            // second, since both images have the same options; the marks of the two passes are
            // therefore combined.
            texels.resize(memory.size());
            for (size_t i = 0; i < memory.size(); i++)
                texels[i] = texels[i] || memory[i] != before[i];
            // The top byte of X8_D24 holds nothing: one path may keep it and another write it.
            if (options.format == VK_FORMAT_X8_D24_UNORM_PACK32)
                for (size_t i = 3; i < memory.size(); i += 4)
                    texels[i] = false;
        }
        return texels;
    }

    static ImageOptions TargetOf(const Case& c)
    {
        // The target is the source's twin except for what the case overrides. Run, Supports and
        // the padding mask all derive it here, so the image that is checked, written and masked
        // has the same options in each.
        ImageOptions options = c.image;
        if (c.targetFormat != VK_FORMAT_UNDEFINED) options.format = c.targetFormat;
        // A resolve needs a single-sampled target, and its tiling is chosen separately from that
        // of the multisampled source.
        if (c.operation == Operation::Resolve) options.samples = 1, options.tiling = c.targetTiling;
        return options;
    }

    // The reasons of the operations that the stand-in GPU skipped while the work ran; empty when it skipped none.
    static std::string SkipsDuring(const std::function<void()>& work)
    {
        // The totals only accumulate, so a copy from before the work is needed for comparison.
        // With a count of 2 before and after for one reason, and a new reason counted once, only
        // the new one is returned; a reason not seen before counts as 0.
        const std::map<std::string, uint64_t> before = KrnControl::Totals().skips;
        work();
        std::string reasons;
        for (const auto& [reason, count] : KrnControl::Totals().skips)
            if (count != (before.contains(reason) ? before.at(reason) : 0))
                reasons += (reasons.empty() ? "" : "; ") + reason;
        return reasons;
    }

    // Also adds to each case's string the reasons of the operations that the stand-in GPU skipped for it: such a
    // case cannot be judged, and the skips fail the test unless an allowance names them.
    std::vector<Result> RunAll(const std::vector<Case>& cases, std::vector<std::string>& skipped)
    {
        std::vector<Result> results;
        // Keeps what is already there, so a second call with the same strings adds its reasons to
        // those of the first.
        skipped.resize(cases.size());
        for (size_t i = 0; i < cases.size(); i++) {
            // The seed depends only on the position in the list, so both calls must get the same
            // cases in the same order. The step of 3 matches the three seeds that Run uses, so no
            // two cases share one.
            const std::string reasons =
                SkipsDuring([&] { results.push_back(Run(cases[i], static_cast<uint32_t>(i * 3))); });
            if (!reasons.empty()) skipped[i] += (skipped[i].empty() ? "" : "; ") + reasons;
        }
        return results;
    }

    bool Supports(const Case& c) { return Supports(c.image) && Supports(TargetOf(c)); }

    bool Supports(const ImageOptions& options)
    {
        // Filled in only when the query succeeds, so the sample counts are tested after the
        // result. A number of samples is also its own flag bit in Vulkan, 4 samples being bit
        // value 4, so it can be tested against the mask directly.
        VkImageFormatProperties properties;
        return vkGetPhysicalDeviceImageFormatProperties(m_physicalDevice, options.format, VK_IMAGE_TYPE_2D,
                                                        options.tiling, options.usage, 0, &properties) == VK_SUCCESS &&
               (properties.sampleCounts & options.samples) != 0;
    }

    bool CanBlit(VkFormat source, VkFormat target, VkImageTiling tiling, VkFilter filter)
    {
        // Needed on top of Supports, because transfer usage alone does not say that a format can
        // be blitted. Features differ by tiling, and a linear filter also needs the source to
        // allow filtering, which rules it out for integer formats.
        VkFormatProperties from, to;
        vkGetPhysicalDeviceFormatProperties(m_physicalDevice, source, &from);
        vkGetPhysicalDeviceFormatProperties(m_physicalDevice, target, &to);
        const auto features = [&](const VkFormatProperties& p) {
            return tiling == Optimal ? p.optimalTilingFeatures : p.linearTilingFeatures;
        };
        const bool filters =
            filter == VK_FILTER_NEAREST || (features(from) & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) != 0;
        return (features(from) & VK_FORMAT_FEATURE_BLIT_SRC_BIT) != 0 &&
               (features(to) & VK_FORMAT_FEATURE_BLIT_DST_BIT) != 0 && filters;
    }

    std::vector<Case> Table();
};

// Builds the cases of all shards in a fixed order. Which cases appear depends on the open device,
// so the table is built once and used for both paths; a position in it decides the shard, and the
// position within the shard decides the random contents.
std::vector<Case> GpuCpuAgreementTest::Table()
{
    std::vector<Case> cases;
    // Drops a case without a message when the device refuses the source's or the target's options,
    // so the lists below can name formats freely. The test's check on the size of the table
    // catches a device that refuses nearly all of them.
    const auto add = [&](Case c) {
        if (Supports(c)) cases.push_back(std::move(c));
    };

    for (const FormatInfo& info : ColorFormats) {
        for (const VkImageTiling tiling : {Optimal, Linear}) {
            const std::string name = NameOf(info.format) + (tiling == Optimal ? " optimal" : " linear");
            // Odd sides leave the last tiles only partly filled and give texels that do not end on
            // a round boundary.
            const ImageOptions odd = {
                .format = info.format, .width = 37, .height = 21, .tiling = tiling, .usage = Transfers};
            // Source and target offsets differ and neither is aligned, so texels change their
            // place within a tile. Both regions stay inside the image: 3 + 29 = 32 and 5 + 29 =
            // 34, of 37.
            add({name + " copy", Operation::Copy, odd, {}, {}, {{{3, 1, 0}, {29, 17, 1}}}, {{{5, 2, 0}}}});
            ImageOptions chain = odd;
            // Linear images get one level and one layer, which is all that Vulkan guarantees for
            // them.
            chain.width = 70, chain.height = 40, chain.levels = tiling == Optimal ? 3 : 1,
            chain.layers = tiling == Optimal ? 3 : 1;
            add({name + " copy between levels and layers",
                 Operation::Copy,
                 chain,
                 {},
                 {},
                 {{{1, 2, 0}, {17, 9, 1}}},
                 {{{0, 5, 0}}},
                 0,
                 chain.layers - 1,
                 chain.levels - 1,
                 0});
            // The row length of 41 exceeds the 33 texels copied, so with 4-byte texels row n
            // starts at byte 20 + n * 164 and 32 bytes are skipped after each row.
            add({name + " upload with row length and offset",
                 Operation::Upload,
                 odd,
                 {},
                 {},
                 {},
                 {},
                 0,
                 0,
                 0,
                 0,
                 1,
                 {20, 41, 25, {Color, 0, 0, 1}, {2, 3, 0}, {33, 17, 1}}});
            // Here 40 - 35 = 5 texels between rows belong to no copied texel; the buffer is
            // compared without a mask, so both paths must leave them as they were.
            add({name + " download with row length and offset",
                 Operation::Download,
                 odd,
                 {},
                 {},
                 {},
                 {},
                 0,
                 0,
                 0,
                 0,
                 1,
                 {8, 40, 30, {Color, 0, 0, 1}, {1, 0, 0}, {35, 19, 1}}});
            VkClearColorValue color;
            // The integers fit the narrowest fields in the list: 100 fits a signed byte, and 1
            // fits the 2-bit alpha of the packed 10-bit formats.
            if (IsInteger(info.format))
                color.uint32[0] = 7, color.uint32[1] = 100, color.uint32[2] = 3, color.uint32[3] = 1;
            else
                color.float32[0] = 0.25f, color.float32[1] = 0.5f, color.float32[2] = 0.75f, color.float32[3] = 1;
            // Clears all layers of the last level, so in an optimal image the levels before it
            // must keep their bytes.
            add({name + " clear",
                 Operation::Clear,
                 chain,
                 {},
                 {},
                 {},
                 {},
                 0,
                 0,
                 chain.levels - 1,
                 0,
                 chain.layers,
                 {},
                 color});
        }
    }

    // Overlapping ranges of layers of one image, either way.
    for (const auto& [from, to] : {std::pair(0u, 2u), std::pair(2u, 0u)}) {
        // Four layers move by two, so two layers are both read and written. Going from 0 to 2 in
        // rising order, layer 2 would be overwritten with layer 0 before it is read; from 2 to 0
        // the same danger lies in falling order. Having both directions exposes a path that always
        // walks one way.
        for (const VkImageTiling tiling : {Optimal, Linear}) {
            Case c = {"overlapping layers " + std::to_string(from) + " to " + std::to_string(to) +
                          (tiling == Optimal ? " optimal" : " linear"),
                      Operation::Copy,
                      {.format = VK_FORMAT_R8G8B8A8_UNORM,
                       .width = 24,
                       .height = 10,
                       .layers = 6,
                       .tiling = tiling,
                       .usage = Transfers},
                      {},
                      {},
                      {{{0, 0, 0}, {24, 10, 1}}},
                      {{{0, 0, 0}}},
                      0,
                      from,
                      0,
                      to,
                      4};
            c.inPlace = true;
            add(std::move(c));
        }
    }

    // Multisampled copies, which move every sample.
    for (const uint32_t samples : {2u, 4u}) {
        for (const VkFormat format : {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R32_UINT}) {
            // The attachment usage makes Supports also drop formats that the device cannot render
            // to.
            const ImageOptions image = {.format = format,
                                        .width = 33,
                                        .height = 17,
                                        .samples = samples,
                                        .usage = Transfers | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT};
            add({NameOf(format) + " x" + std::to_string(samples) + " copy",
                 Operation::Copy,
                 image,
                 {},
                 {},
                 {{{1, 2, 0}, {30, 13, 1}}},
                 {{{2, 1, 0}}}});
            VkClearColorValue color = {};
            // One set of bits for all three formats: as floats the first, second and fourth are
            // 0.5, 0.25 and 1, and the third is a tiny subnormal; R32_UINT takes the first as it
            // stands.
            color.uint32[0] = 0x3f000000, color.uint32[1] = 0x3e800000, color.uint32[2] = 9,
            color.uint32[3] = 0x3f800000;
            add({NameOf(format) + " x" + std::to_string(samples) + " clear",
                 Operation::Clear,
                 image,
                 {},
                 {},
                 {},
                 {},
                 0,
                 0,
                 0,
                 0,
                 1,
                 {},
                 color});
        }
    }

    // Resolves of every format that may be multisampled, of the whole image and of part of it, into either tiling.
    for (const FormatInfo& info : ColorFormats) {
        for (const uint32_t samples : {2u, 4u}) {
            const ImageOptions image = {.format = info.format,
                                        .width = 48,
                                        .height = 20,
                                        .samples = samples,
                                        .usage = Transfers | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT};
            const std::string name = NameOf(info.format) + " x" + std::to_string(samples);
            for (const VkImageTiling tiling : {Optimal, Linear}) {
                const std::string into = tiling == Optimal ? " into optimal" : " into linear";
                Case whole = {name + " resolve" + into,   Operation::Resolve, image, {}, {},
                              {{{0, 0, 0}, {48, 20, 1}}}, {{{0, 0, 0}}}};
                whole.targetTiling = tiling;
                add(whole);
                // The region covers x 5 to 33 and y 2 to 16 of the target; the texels around it
                // must keep their random bytes.
                Case part = {name + " partial resolve" + into, Operation::Resolve, image, {}, {},
                             {{{3, 1, 0}, {29, 15, 1}}},       {{{5, 2, 0}}}};
                part.targetTiling = tiling;
                add(part);
            }
        }
    }

    // Depth and stencil: copies of part of a level, and clears of levels, layers and samples.
    for (const VkFormat format : {VK_FORMAT_D16_UNORM, VK_FORMAT_X8_D24_UNORM_PACK32, VK_FORMAT_D32_SFLOAT,
                                  VK_FORMAT_S8_UINT, VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT}) {
        const ImageOptions odd = {.format = format,
                                  .width = 37,
                                  .height = 21,
                                  .levels = 2,
                                  .layers = 2,
                                  .usage = Transfers | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT};
        // Goes from layer 1 of level 1, which is 18x10, to layer 0 of level 0. The region ends at
        // 17 and 8, so it just fits the smaller level.
        add({NameOf(format) + " copy",
             Operation::Copy,
             odd,
             {},
             {},
             {{{3, 1, 0}, {14, 7, 1}}},
             {{{1, 2, 0}}},
             1,
             1,
             0,
             0});
        for (const uint32_t samples : {1u, 4u}) {
            ImageOptions image = odd;
            image.samples = samples;
            // Vulkan allows a multisampled image only one mip level. The clear below therefore
            // hits level 1 with one sample and level 0 with four, in both layers either way.
            if (samples != 1) image.levels = 1;
            Case clear = {NameOf(format) + " x" + std::to_string(samples) + " depth and stencil clear",
                          Operation::ClearDepthStencil,
                          image,
                          {},
                          {},
                          {},
                          {},
                          0,
                          0,
                          image.levels - 1,
                          0,
                          2};
            clear.depthStencil = {0.375f, 0x5c};
            add(clear);
        }
    }

    // 3D slices.
    add({"3D copy",
         Operation::Copy,
         {.format = VK_FORMAT_R8G8B8A8_UNORM, .width = 20, .height = 12, .depth = 5, .usage = Transfers},
         {},
         {},
         {{{2, 1, 1}, {13, 7, 3}}},
         {{{4, 3, 2}}}});

    // Rows of 4096 bytes, long enough for every bank bit of the macrotile swizzle to be flipped, between a tiled and
    // a linear image and within a tiled one, for elements of 1, 4, 8 and 16 bytes.
    for (const auto& [format, width] :
         {std::pair(VK_FORMAT_R8_UINT, 4096u), std::pair(VK_FORMAT_R8G8B8A8_UINT, 1024u),
          std::pair(VK_FORMAT_R16G16B16A16_UINT, 512u), std::pair(VK_FORMAT_R32G32B32A32_UINT, 256u)}) {
        const ImageOptions wide = {
            .format = format, .width = width, .height = 80, .tiling = Optimal, .usage = Transfers};
        // The 40 texels left out make room for the shift: from 3 the region ends at width - 37,
        // and from 37 at width - 3.
        const VkOffset3D extent = {static_cast<int32_t>(width) - 40, 70, 1};
        add({NameOf(format) + " wide copy", Operation::Copy, wide, {}, {}, {{{3, 1, 0}, extent}}, {{{37, 9, 0}}}});
        // The target's x corners are swapped, so each row of 4096 bytes is reversed at full length
        // without scaling.
        add({NameOf(format) + " wide blit",
             Operation::Blit,
             wide,
             {},
             {},
             {{{0, 0, 0}, {static_cast<int32_t>(width), 80, 1}}},
             {{{static_cast<int32_t>(width), 0, 0}, {0, 80, 1}}}});
    }

    // Blits: scaled, mirrored and converting, with both filters.
    const std::pair<VkFormat, VkFormat> conversions[] = {
        {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM},
        {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM},
        {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R5G6B5_UNORM_PACK16},
        {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R16G16B16A16_SFLOAT},
        {VK_FORMAT_R8G8B8A8_SRGB, VK_FORMAT_R8G8B8A8_UNORM},
        {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_SRGB},
        {VK_FORMAT_R16G16B16A16_UNORM, VK_FORMAT_R8G8B8A8_UNORM},
        {VK_FORMAT_R8G8B8A8_UINT, VK_FORMAT_R16G16B16A16_UINT},
        {VK_FORMAT_R8_UNORM, VK_FORMAT_R8_UNORM},
        {VK_FORMAT_R16_SFLOAT, VK_FORMAT_R32_SFLOAT},
    };
    for (const auto& [source, target] : conversions) {
        for (const VkImageTiling tiling : {Optimal, Linear}) {
            for (const VkFilter filter : {VK_FILTER_NEAREST, VK_FILTER_LINEAR}) {
                // Leaves out pairs that the device cannot blit, among them the integer conversion
                // with a linear filter.
                if (!CanBlit(source, target, tiling, filter)) continue;
                const ImageOptions image = {
                    .format = source, .width = 40, .height = 24, .tiling = tiling, .usage = Transfers};
                const std::string name = NameOf(source) + " to " + NameOf(target) +
                                         (tiling == Optimal ? " optimal" : " linear") +
                                         (filter == VK_FILTER_LINEAR ? " linear filter" : " nearest");
                const bool filtered = filter == VK_FILTER_LINEAR;
                // Both rectangles are 28x17, so samples fall on texel centres and even a linear
                // filter has nothing to blend. The last value is therefore false and the filter
                // allowance is not granted.
                add({name + " unscaled blit",
                     Operation::Blit,
                     image,
                     target,
                     filter,
                     {{{2, 3, 0}, {30, 20, 1}}},
                     {{{5, 1, 0}, {33, 18, 1}}},
                     0,
                     0,
                     0,
                     0,
                     1,
                     {},
                     {},
                     false});
                // Halves the width from 40 to 20 and shrinks the height from 24 to 19, so samples
                // fall between texels. With the nearest filter both paths must still pick the same
                // texel.
                add({name + " scaled blit",
                     Operation::Blit,
                     image,
                     target,
                     filter,
                     {{{0, 0, 0}, {40, 24, 1}}},
                     {{{3, 2, 0}, {23, 21, 1}}},
                     0,
                     0,
                     0,
                     0,
                     1,
                     {},
                     {},
                     filtered});
                // Mirrors x through the source corners and y through the target corners. Both
                // rectangles are 26x18, so this too is free of blending.
                add({name + " mirrored blit",
                     Operation::Blit,
                     image,
                     target,
                     filter,
                     {{{30, 2, 0}, {4, 20, 1}}},
                     {{{1, 19, 0}, {27, 1, 1}}},
                     0,
                     0,
                     0,
                     0,
                     1,
                     {},
                     {},
                     false});
            }
        }
    }

    // Buffer fills, aligned and not to a row of the 2D engine.
    for (const auto& [offset, size] :
         {std::pair(0, 4096), std::pair(4, 1000), std::pair(1024, 2048), std::pair(12, 8)}) {
        // All offsets and sizes are multiples of 4, as vkCmdFillBuffer requires, and each range
        // lies within the 4 KiB buffer. The bytes outside the range keep their random contents and
        // are compared. The small image is there only because Run makes one for each case.
        VkClearColorValue value;
        value.uint32[0] = 0xa5c3e1f0;
        add({"buffer fill " + std::to_string(offset) + "+" + std::to_string(size),
             Operation::BufferFill,
             {.width = 4, .height = 4, .usage = Transfers},
             {},
             {},
             {{{offset, 0, 0}, {size, 0, 0}}},
             {},
             0,
             0,
             0,
             0,
             1,
             {},
             value});
    }
    return cases;
}

// The table runs in shards, every Shards-th case in each, so that each test stays short under emulation.
constexpr size_t Shards = 6;

TEST_P(GpuCpuAgreementTest, EveryCaseLeavesTheSameBytesOnBothPaths)
{
    // Opens the device with default settings first, since the table can be built only with a
    // device.
    Open();
    const std::vector<Case> table = Table();
    // Guards against a hollow pass when the device turns down most formats.
    ASSERT_GT(table.size(), 100u);
    std::vector<Case> cases;
    // Shard 2, for example, takes cases 2, 8, 14 and so on. Neighbouring cases, which often share
    // a format, are thus spread over the shards.
    for (size_t i = GetParam(); i < table.size(); i += Shards)
        cases.push_back(table[i]);
    std::vector<std::string> skipped;
    // A case that meets work the stand-in GPU cannot carry out on either path is not judged, and is listed; the
    // listener fails the test on any such work, so that every case is judged.
    const std::vector<Result> gpu = RunAll(cases, skipped);
    // Read before the second device and the mask clears do any work, so the printed figures cover
    // only the first run.
    const GpuTotals totals = KrnControl::Totals();

    // Replaces the device; the results already gathered are copies of its memory and stay valid.
    // The mask clears further down also run on this device.
    Open({.settings = {{"PreferSwBltFlags", "7"}}});
    const std::vector<Result> cpu = RunAll(cases, skipped);
    std::vector<std::vector<bool>> texels;
    for (size_t i = 0; i < cases.size(); i++) {
        // The mask takes the target's options, since the target is what Run returns. A skip during
        // these clears would leave the mask incomplete, so it too keeps the case from being
        // judged.
        const std::string reasons = SkipsDuring([&] { texels.push_back(TexelBytes(TargetOf(cases[i]))); });
        if (!reasons.empty()) skipped[i] += (skipped[i].empty() ? "" : "; ") + reasons;
    }

    // In the order of Operation, whose values index this list.
    constexpr const char* Names[] = {"uploads", "downloads",    "copies",   "blits",
                                     "clears",  "buffer fills", "resolves", "depth and stencil clears"};
    size_t agreeing = 0, waiting = 0;
    std::array<size_t, std::size(Names)> judged{}, agreed{}; // by operation
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(cases[i].name);
        // Names the case in any failure reported below, up to the end of this pass of the loop.
        if (!skipped[i].empty()) {
            std::printf("  not judged, the stand-in GPU skipped work: %s: %s\n", cases[i].name.c_str(),
                        skipped[i].c_str());
            waiting++;
            continue;
        }
        // The comparison goes by offset, which makes sense only when both devices gave the image
        // the same amount of memory.
        ASSERT_EQ(gpu[i].size(), cpu[i].size());
        Result result = gpu[i];
        // Copies the CPU path's padding over the GPU path's, so that padding cannot count as a
        // difference. The loop ends with the image, and buffer bytes behind it are left untouched.
        for (size_t b = 0; b < texels[i].size(); b++)
            if (!texels[i][b]) result[b] = cpu[i][b];
        const VkFormat target =
            cases[i].targetFormat != VK_FORMAT_UNDEFINED ? cases[i].targetFormat : cases[i].image.format;
        // Only a blit between different formats converts. A filtered blit takes the wider
        // allowance even when it also converts, and everything else must match exactly.
        const bool converts = cases[i].operation == Operation::Blit && target != cases[i].image.format;
        const Allowance allowance = cases[i].filtered ? Allowance::Filter
                                    : converts        ? Allowance::Rounding
                                                      : Allowance::None;
        const size_t first = FirstDifference(result, cpu[i], target, allowance);
        // With an allowance the offset is the start of the differing element, so the two bytes
        // printed may be equal while a later byte of that element differs. The count at the end
        // ignores the allowance and includes differences that it would accept.
        EXPECT_EQ(first, result.size()) << "first difference at byte " << first << ": "
                                        << int(result[std::min(first, result.size() - 1)]) << " on the GPU path, "
                                        << int(cpu[i][std::min(first, result.size() - 1)]) << " on the CPU path, "
                                        << static_cast<size_t>(
                                               std::ranges::count_if(std::views::iota(size_t{0}, result.size()),
                                                                     [&](size_t b) { return result[b] != cpu[i][b]; }))
                                        << " bytes differ";
        agreeing += first == result.size();
        judged[static_cast<size_t>(cases[i].operation)]++;
        // Compares with the GPU result's size, which equals that of the masked copy.
        agreed[static_cast<size_t>(cases[i].operation)] += first == gpu[i].size();
    }
    RecordProperty("agreeing", std::to_string(agreeing) + " of " + std::to_string(cases.size()));
    std::printf("%zu of %zu cases agree, %zu are not judged for skipped work; the GPU path executed %llu 2D "
                "rectangles and %llu resolves, and skipped %llu operations\n",
                agreeing, cases.size(), waiting, static_cast<unsigned long long>(totals.blitsExecuted),
                static_cast<unsigned long long>(totals.resolves), static_cast<unsigned long long>(totals.skipped));
    for (size_t k = 0; k < judged.size(); k++)
        std::printf("  %s: %zu of %zu judged agree\n", Names[k], agreed[k], judged[k]);
}

// The range excludes its end, so the parameters run from 0 to Shards - 1 and together the shards
// take each case exactly once.
INSTANTIATE_TEST_SUITE_P(Shards, GpuCpuAgreementTest, testing::Range<size_t>(0, Shards));

} // namespace
