// Image transfers: their pixels on the CPU paths, against plain arrays, and their streams on the GPU paths.
#include "support/command_fixture.h"

#include <cstring>
#include <random>

namespace {

// Every transfer command below names this one layout for its images, so no test records a layout
// transition.
constexpr VkImageLayout General = VK_IMAGE_LAYOUT_GENERAL;
constexpr VkBufferUsageFlags TransferUsage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
constexpr VkImageAspectFlags Color = VK_IMAGE_ASPECT_COLOR_BIT;
constexpr VkImageAspectFlags Depth = VK_IMAGE_ASPECT_DEPTH_BIT;
constexpr VkImageAspectFlags Stencil = VK_IMAGE_ASPECT_STENCIL_BIT;
constexpr VkImageUsageFlags Transfers = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
// RegionsOfAStagedCopyStayApart asserts that an image made with this usage is compressed, so
// dropping the attachment bit could stop that test at its ASSERT.
constexpr VkImageUsageFlags ColorTarget = Transfers | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
constexpr VkImageUsageFlags DepthTarget = Transfers | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;

// One aspect of one level of an image, and what it should hold. Coordinates count elements; z counts layers or slices.
struct Model {
    VkImage image;
    // Spans every layer of the level with tight packing, so the same region serves both Upload and
    // Download and the buffer bytes line up with `bytes`.
    VkBufferImageCopy whole;
    // Size of one texel, or of one whole block in a block-compressed format.
    uint32_t elementBytes;
    // In elements, not texels; depth is the level's slices times the array layers.
    VkExtent3D extent;
    std::vector<uint8_t> bytes;

    // Elements lie row by row, then layer by layer, with no padding. With an extent of 16x12x4 and
    // 4-byte elements, (1, 2, 3) is at ((3 * 12 + 2) * 16 + 1) * 4 = 2436. Nothing checks the
    // range, so callers must stay inside the extent.
    uint8_t* At(uint32_t x, uint32_t y, uint32_t z)
    {
        return &bytes[((z * extent.height + y) * extent.width + x) * elementBytes];
    }

    // Applies to the plain array what the driver should do to the image. `src` is taken by value
    // on purpose: a model can then be copied onto itself, with rows read from the snapshot even
    // where source and destination overlap. It also lets callers pass a const Model, although At
    // is not const. All offsets and sizes are in elements.
    void Copy(Model src, VkOffset3D from, VkOffset3D to, VkExtent3D size)
    {
        for (uint32_t z = 0; z < size.depth; z++) {
            for (uint32_t y = 0; y < size.height; y++) {
                std::memcpy(At(to.x, to.y + y, to.z + z), src.At(from.x, from.y + y, from.z + z),
                            size.width * elementBytes);
            }
        }
    }

    // Sets a whole layer or slice to one value, taking the low `elementBytes` bytes of `element`,
    // lowest byte first. The index runs past the row width with y at 0, which works because rows
    // follow each other without gaps.
    void Fill(uint32_t z, uint64_t element)
    {
        for (uint32_t i = 0; i < extent.width * extent.height; i++)
            std::memcpy(At(i, 0, z), &element, elementBytes);
    }

    // Selects other layers of the same aspect and level, for use in copy and blit regions. For a
    // volume the Vulkan layers stay {0, 1} and the slice goes into the region's z offset instead.
    VkImageSubresourceLayers Layers(uint32_t base, uint32_t count) const
    {
        return {whole.imageSubresource.aspectMask, whole.imageSubresource.mipLevel, base, count};
    }
};

// Tells Upload which aspect and level to fill and how its elements are laid out. It has to agree
// with the image's format, because nothing here derives it from the format.
struct Part {
    uint32_t elementBytes = 4;
    VkImageAspectFlags aspect = Color;
    uint32_t level = 0;
    // Side of a square block in texels; 1 for formats that are not block-compressed.
    uint32_t blockSize = 1;
    // Divides both width and height, as for the chroma plane of a 4:2:0 image.
    uint32_t subsampling = 1;
    uint8_t lastByteMask = 0xFF; // of an element; keeps random bits a valid value
};

// The CPU paths work while the command is recorded, so nothing is submitted.
class CpuTransferTest : public CommandDriverTest {
protected:
    void SetUp() override
    {
        Open({.settings = {{"PreferSwBltFlags", "7"}}});
        m_commands = BeginPrimary();
    }

    // Makes the image and fills one part of it. The other overload takes an existing image, so a
    // test can fill a second level, plane or aspect of it and keep a separate model for each.
    Model Upload(const ImageOptions& options, Part part = {}) { return Upload(MakeImage(options), options, part); }

    // Fills that part of the image with random bytes.
    Model Upload(VkImage image, const ImageOptions& options, Part part)
    {
        // Size of the level in texels of the chosen plane. A 90x50 image at level 1 gives 45x25.
        const VkExtent3D texels = {MipExtent(options.width, part.level) / part.subsampling,
                                   MipExtent(options.height, part.level) / part.subsampling,
                                   MipExtent(options.depth, part.level)};
        // Partial blocks at the edge count as whole ones: 90x50 texels in 4x4 blocks make 23x13
        // elements. Slices and layers can share one axis because a Vulkan 3D image has a single
        // array layer.
        const VkExtent3D extent = {DivRoundUp(texels.width, part.blockSize), DivRoundUp(texels.height, part.blockSize),
                                   texels.depth * options.layers};
        // The region's zero row length and image height mean tightly packed. Its extent is in
        // texels and leaves out the layers, which the layer count covers, whereas the model's own
        // extent is in elements and includes them.
        Model model = {image,
                       {0, 0, 0, {part.aspect, part.level, 0, options.layers}, {}, texels},
                       part.elementBytes,
                       extent,
                       std::vector<uint8_t>(extent.width * extent.height * extent.depth * part.elementBytes)};
        // The mask applies to the last byte of each element, so for 4-byte elements to bytes 3, 7,
        // 11 and so on. A mask of 0x3E on a 32-bit float clears the sign and keeps the value below
        // 0.5, which rules out NaN and infinity.
        for (size_t i = 0; i < model.bytes.size(); i++)
            model.bytes[i] = m_random() & ((i + 1) % part.elementBytes == 0 ? part.lastByteMask : 0xFF);

        const VkBuffer buffer = MakeBuffer(model.bytes.size(), TransferUsage);
        // The buffer has to be filled before the copy is recorded, since the CPU path reads it
        // during the call.
        std::ranges::copy(model.bytes, Bytes(buffer).begin());
        vkCmdCopyBufferToImage(m_commands, buffer, image, General, 1, &model.whole);
        return model;
    }

    // Reads back the same region that Upload wrote, so the result can be compared directly with
    // `model.bytes`. The buffer can be read straight after the call because the copy has already
    // happened by then.
    std::vector<uint8_t> Download(const Model& model)
    {
        const VkBuffer buffer = MakeBuffer(model.bytes.size(), TransferUsage);
        vkCmdCopyImageToBuffer(m_commands, model.image, General, buffer, 1, &model.whole);
        return {Bytes(buffer).begin(), Bytes(buffer).begin() + model.bytes.size()};
    }

    void CopyImage(const Model& src, const Model& dst, const std::vector<VkImageCopy>& regions)
    {
        vkCmdCopyImage(m_commands, src.image, General, dst.image, General, regions.size(), regions.data());
    }

    VkCommandBuffer m_commands = VK_NULL_HANDLE;
    // Default-seeded, so a test sees the same bytes on every run and a failure can be repeated.
    std::mt19937 m_random;
};

TEST_F(CpuTransferTest, BufferLayoutAndOffsetPlaceTexelsInALinearImage)
{
    const VkImage image = MakeImage({.width = 20, .height = 10, .tiling = VK_IMAGE_TILING_LINEAR});
    const VkBuffer buffer = MakeBuffer(1024, TransferUsage);
    std::ranges::generate(Bytes(buffer), m_random);
    // The expected array starts as zeros too, so every byte outside the region, row padding
    // included, has to stay zero.
    std::ranges::fill(Bytes(image), 0);

    // The buffer data starts at byte 12 with rows 9 texels (36 bytes) apart, of which 7 texels are
    // used. They land at x = 3, y = 2 in the image, so buffer row 1 starts at byte 48 and goes to
    // image row 3.
    const VkBufferImageCopy region = {12, 9, 0, {Color, 0, 0, 1}, {3, 2, 0}, {7, 5, 1}};
    vkCmdCopyBufferToImage(m_commands, buffer, image, General, 1, &region);

    const VkImageSubresource subresource = {Color, 0, 0};
    VkSubresourceLayout layout;
    // The driver chooses the row pitch, which may be more than the 20 * 4 = 80 bytes of texels in
    // a row.
    vkGetImageSubresourceLayout(m_device, image, &subresource, &layout);
    std::vector<uint8_t> expected(Bytes(image).size());
    for (uint32_t y = 0; y < 5; y++)
        std::memcpy(&expected[layout.offset + (2 + y) * layout.rowPitch + 3 * 4], &Bytes(buffer)[12 + y * 9 * 4],
                    7 * 4);
    EXPECT_TRUE(std::ranges::equal(Bytes(image), expected));
}

TEST_F(CpuTransferTest, CopiesMoveARegionOfSeveralLayers)
{
    const struct {
        VkFormat format;
        Part part;
    } cases[] = {
        {VK_FORMAT_R8_UNORM, {.elementBytes = 1}},
        {VK_FORMAT_R8G8B8A8_SRGB, {.level = 1}},
        {VK_FORMAT_R16G16B16A16_SFLOAT, {.elementBytes = 8}},
        {VK_FORMAT_R32G32B32A32_UINT, {.elementBytes = 16}},
        {VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK, {.elementBytes = 8, .blockSize = 4}},
        {VK_FORMAT_ASTC_5x5_UNORM_BLOCK, {.elementBytes = 16, .blockSize = 5}},
        {VK_FORMAT_D16_UNORM, {.elementBytes = 2, .aspect = Depth}},
    };
    for (const auto& [format, part] : cases) {
        SCOPED_TRACE(format);
        const ImageOptions options = {.format = format, .width = 90, .height = 50, .levels = 2, .layers = 3};
        const Model src = Upload(options, part);
        Model dst = Upload(options, part);

        // Signed, because braces reject a narrowing conversion into VkOffset3D; the `9u` makes the
        // extents unsigned for the same reason.
        const int32_t b = part.blockSize;
        // Vulkan takes offsets and extents in texels, so each is a multiple of the block size.
        // With 5x5 blocks, the source offset {5, 10} is element (1, 2) and the extent {45, 35} is
        // 9x7 elements, which are the numbers given to the model below.
        CopyImage(src, dst, {{src.Layers(0, 2), {b, 2 * b, 0}, dst.Layers(1, 2), {5 * b, b, 0}, {9u * b, 7u * b, 1}}});
        dst.Copy(src, {1, 2, 0}, {5, 1, 1}, {9, 7, 2});
        // The whole level is compared, so layer 0 and the border around the region must still hold
        // their first random bytes.
        EXPECT_TRUE(Download(dst) == dst.bytes);
    }
}

TEST_F(CpuTransferTest, OverlappingLayersAreReadBeforeTheyAreOverwritten)
{
    // Both directions are needed. Copying layers 0-3 to 2-5 in ascending order would overwrite
    // layers 2 and 3 before reading them, and copying 2-5 to 0-3 in descending order would do the
    // same to layers 3 and 2. One fixed loop order cannot pass both.
    for (const auto& [from, to] : {std::pair(0, 2), std::pair(2, 0)}) {
        Model image = Upload({.width = 8, .height = 8, .layers = 6});
        CopyImage(image, image, {{image.Layers(from, 4), {}, image.Layers(to, 4), {}, {8, 8, 1}}});
        image.Copy(image, {0, 0, from}, {0, 0, to}, {8, 8, 4});
        EXPECT_TRUE(Download(image) == image.bytes) << from;
    }
}

TEST_F(CpuTransferTest, BlocksAreCopiedToAndFromSingleTexels)
{
    // An ETC2 block and an R32G32 texel are both 8 bytes, which is what lets Vulkan copy one to
    // the other.
    Model blocks = Upload({.format = VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK}, {.elementBytes = 8, .blockSize = 4});
    Model texels = Upload({.format = VK_FORMAT_R32G32_UINT, .width = 20, .height = 20}, {.elementBytes = 8});

    // The extent counts source texels: 16x8 covers 4x2 blocks, which become 4x2 texels in the
    // destination. The source offset {4, 8} is block (1, 2).
    CopyImage(blocks, texels, {{blocks.Layers(0, 1), {4, 8, 0}, texels.Layers(0, 1), {3, 3, 0}, {16, 8, 1}}});
    texels.Copy(blocks, {1, 2, 0}, {3, 3, 0}, {4, 2, 1});
    EXPECT_TRUE(Download(texels) == texels.bytes);

    // In this direction the source texels are the elements, so 5x6 texels fill 5x6 blocks. The
    // destination offset is still in texels of the block image, so x = 20 is block 5.
    CopyImage(texels, blocks, {{texels.Layers(0, 1), {10, 9, 0}, blocks.Layers(0, 1), {20, 0, 0}, {5, 6, 1}}});
    blocks.Copy(texels, {10, 9, 0}, {5, 0, 0}, {5, 6, 1});
    EXPECT_TRUE(Download(blocks) == blocks.bytes);
}

TEST_F(CpuTransferTest, RegionsOfAStagedCopyStayApart)
{
    const Model src = Upload({.format = VK_FORMAT_R32_UINT, .depth = 2});
    Model dst = Upload({.layers = 2, .usage = ColorTarget});
    // The test has a point only with a compressed destination, so it stops here if the image is
    // not.
    ASSERT_TRUE(FromHandle(dst.image)->Flags().compressed);

    // Slices of a volume go to layers of an array. The first region takes slices 0 and 1 to layers
    // 0 and 1 through its depth of 2, the second takes slice 1 to layer 1. Their rectangles do not
    // overlap, so neither may disturb the other's result.
    CopyImage(src, dst,
              {{src.Layers(0, 1), {0, 0, 0}, dst.Layers(0, 2), {30, 30, 0}, {16, 8, 2}},
               {src.Layers(0, 1), {20, 40, 1}, dst.Layers(1, 1), {1, 2, 0}, {10, 10, 1}}});
    dst.Copy(src, {0, 0, 0}, {30, 30, 0}, {16, 8, 2});
    dst.Copy(src, {20, 40, 1}, {1, 2, 1}, {10, 10, 1});
    EXPECT_TRUE(Download(dst) == dst.bytes);
}

TEST_F(CpuTransferTest, VideoPlanesAreCopiedOneByOne)
{
    const ImageOptions options = {.format = VK_FORMAT_G8_B8R8_2PLANE_420_UNORM, .tiling = VK_IMAGE_TILING_LINEAR};
    const Model luma = Upload(options, {.elementBytes = 1, .aspect = VK_IMAGE_ASPECT_PLANE_0_BIT});
    // Goes into the same image as luma, at half the width and height with two bytes per element.
    // Both planes are read only after both were written, so one spilling into the other would
    // show.
    const Model chroma =
        Upload(luma.image, options, {.elementBytes = 2, .aspect = VK_IMAGE_ASPECT_PLANE_1_BIT, .subsampling = 2});
    EXPECT_TRUE(Download(luma) == luma.bytes);
    EXPECT_TRUE(Download(chroma) == chroma.bytes);
}

TEST_F(CpuTransferTest, BlitsMirrorAndScaleAlongEveryAxis)
{
    const Model src = Upload({.width = 8, .height = 6, .depth = 2});
    // Bits 0-2 reverse the source's x, y and z, bits 3-5 the destination's. Steps of 3 try 22 of
    // the 64 combinations, from none reversed to all six.
    for (uint32_t reversed = 0; reversed < 64; reversed += 3) {
        Model dst = Upload({.width = 16, .height = 12, .depth = 4});
        VkImageBlit blit = {src.Layers(0, 1), {{}, {8, 6, 2}}, dst.Layers(0, 1), {{}, {16, 12, 4}}};
        const std::array axes = {&VkOffset3D::x, &VkOffset3D::y, &VkOffset3D::z};
        for (uint32_t i = 0; i < 6; i++) {
            VkOffset3D* corners = i < 3 ? blit.srcOffsets : blit.dstOffsets;
            // Swapping the two corners along one axis mirrors the blit on that axis without
            // changing the area it covers.
            if (reversed & Bit(i)) std::swap(corners[0].*axes[i % 3], corners[1].*axes[i % 3]);
        }
        vkCmdBlitImage(m_commands, src.image, General, dst.image, General, 1, &blit, VK_FILTER_NEAREST);

        // An axis ends up mirrored only if exactly one side is reversed, as two reversals cancel
        // out; hence the XOR. Halving undoes the 2x scale. For x = 3 of 16, the source is 3 / 2 =
        // 1, or (16 - 1 - 3) / 2 = 6 when mirrored.
        const auto source = [&](uint32_t axis, int32_t at, int32_t size) {
            return ((reversed ^ reversed >> 3) & Bit(axis) ? size - 1 - at : at) / 2;
        };
        // A mutable copy, because At cannot be called on the const `src`.
        Model from = src;
        for (int32_t i = 0; i < 16 * 12 * 4; i++) {
            // Unpacks the running index: i = 200 gives x = 8, y = 0, z = 1.
            const int32_t x = i % 16, y = i / 16 % 12, z = i / (16 * 12);
            std::memcpy(dst.At(x, y, z), from.At(source(0, x, 16), source(1, y, 12), source(2, z, 4)), 4);
        }
        EXPECT_TRUE(Download(dst) == dst.bytes) << reversed;
    }
}

TEST_F(CpuTransferTest, ALayeredBlitConvertsEveryLayer)
{
    Model src = Upload({.width = 8, .height = 8, .layers = 4});
    Model dst = Upload({.format = VK_FORMAT_B8G8R8A8_UNORM, .width = 8, .height = 8, .layers = 4});
    // Source layers 1-3 go to destination layers 0-2, so a mix-up of the two bases would show, and
    // destination layer 3 must keep its old bytes.
    const VkImageBlit blit = {src.Layers(1, 3), {{}, {8, 8, 1}}, dst.Layers(0, 3), {{}, {8, 8, 1}}};
    vkCmdBlitImage(m_commands, src.image, General, dst.image, General, 1, &blit, VK_FILTER_NEAREST);

    // The destination stores blue first, so the expected bytes have 0 and 2 of each texel
    // exchanged. From here on the `src` model no longer matches its image.
    for (size_t i = 0; i < src.bytes.size(); i += 4)
        std::swap(src.bytes[i], src.bytes[i + 2]);
    dst.Copy(src, {0, 0, 1}, {}, {8, 8, 3});
    EXPECT_TRUE(Download(dst) == dst.bytes);
}

TEST_F(CpuTransferTest, ColorClearsCoverTheirRangeAndNoMore)
{
    const ImageOptions array = {.width = 70, .height = 40, .levels = 2, .layers = 3};
    const Model top = Upload(array);
    Model below = Upload(top.image, array, {.level = 1});
    const VkClearColorValue orange = {.float32 = {1.0f, 0.2f, 0.0f, 0.6f}};
    // Level 1 onward and layers 1 onward. That leaves layer 0 of level 1 and all of level 0 to
    // prove that the clear stops at its range.
    const VkImageSubresourceRange lastLayers = {Color, 1, VK_REMAINING_MIP_LEVELS, 1, VK_REMAINING_ARRAY_LAYERS};
    vkCmdClearColorImage(m_commands, top.image, General, &orange, 1, &lastLayers);
    // The clear color as bytes, red lowest: 1.0 is FF, 0.2 * 255 = 51 is 33, 0 is 00, and 0.6 *
    // 255 = 153 is 99.
    below.Fill(1, 0x990033FF);
    below.Fill(2, 0x990033FF);
    EXPECT_TRUE(Download(below) == below.bytes);
    EXPECT_TRUE(Download(top) == top.bytes);

    Model volume = Upload({.format = VK_FORMAT_R16_UINT, .depth = 8, .levels = 3}, {.elementBytes = 2, .level = 1});
    const VkClearColorValue five = {.uint32 = {5}};
    // A volume has one array layer, and clearing it covers every slice of each level. Level 1 of
    // the 8-deep image has 4 slices, all checked below.
    const VkImageSubresourceRange everything = {Color, 0, VK_REMAINING_MIP_LEVELS, 0, 1};
    vkCmdClearColorImage(m_commands, volume.image, General, &five, 1, &everything);
    for (uint32_t z = 0; z < 4; z++)
        volume.Fill(z, 5);
    EXPECT_TRUE(Download(volume) == volume.bytes);
}

TEST_F(CpuTransferTest, DepthAndStencilAreWrittenWithoutTouchingEachOther)
{
    const struct {
        VkFormat format;
        uint8_t lastByteMask;
        uint32_t depthBits; // of 0.2
    } cases[] = {{VK_FORMAT_D24_UNORM_S8_UINT, 0, 0x333333}, {VK_FORMAT_D32_SFLOAT_S8_UINT, 0x3E, FloatBits(0.2f)}};
    for (const auto& [format, lastByteMask, depthBits] : cases) {
        SCOPED_TRACE(format);
        const ImageOptions options = {.format = format, .width = 40, .height = 20, .layers = 3, .usage = DepthTarget};
        Model stencil = Upload(options, {.elementBytes = 1, .aspect = Stencil});
        // Depth goes into the same image after stencil, so an upload that overwrote the stencil
        // bytes would fail the last check.
        Model depth = Upload(stencil.image, options, {.aspect = Depth, .lastByteMask = lastByteMask});

        // An 8-bit stencil keeps only the low byte of the clear value, so 0x1AB is stored as 0xAB.
        const VkClearDepthStencilValue value = {0.2f, 0x1AB};
        // Depth is cleared in layer 0 and stencil in layer 1, so in both layers the other aspect
        // must survive.
        const VkImageSubresourceRange ranges[] = {{Depth, 0, 1, 0, 1}, {Stencil, 0, 1, 1, 1}};
        vkCmdClearDepthStencilImage(m_commands, depth.image, General, &value, 2, ranges);
        depth.Fill(0, depthBits);
        stencil.Fill(1, 0xAB);

        // One region carries both aspects from layer 1 to layer 2: random depth along with the
        // cleared stencil. Only a 30x10 corner of the 40x20 layer is copied, and the rest must
        // stay.
        CopyImage(depth, depth, {{{Depth | Stencil, 0, 1, 1}, {}, {Depth | Stencil, 0, 2, 1}, {}, {30, 10, 1}}});
        depth.Copy(depth, {0, 0, 1}, {0, 0, 2}, {30, 10, 1});
        stencil.Copy(stencil, {0, 0, 1}, {0, 0, 2}, {30, 10, 1});

        std::vector<uint8_t> depthRead = Download(depth);
        // Runs only for the 24-bit format, whose mask is 0. Its model has zeros in every fourth
        // byte, so the bytes read back are zeroed to match. For the float format all four bytes
        // are compared.
        for (size_t i = 3; lastByteMask == 0 && i < depthRead.size(); i += 4)
            depthRead[i] = 0; // undefined in a buffer
        EXPECT_TRUE(depthRead == depth.bytes);
        EXPECT_TRUE(Download(stencil) == stencil.bytes);
    }
}

// The stand-in GPU draws no pixels, but faults on a malformed stream or an address outside live memory.
class GpuTransferTest : public CommandDriverTest, public testing::WithParamInterface<DriverOptions> {
protected:
    void SetUp() override { Open(GetParam()); }

    // Records one transfer in a command buffer of its own, runs it, and requires that the GPU did
    // something and raised no fault. It does not look at pixels. The name goes into the trace, so
    // a failure shows which step caused it.
    template <typename Record>
    void ExpectGpuWork(const char* name, Record record)
    {
        SCOPED_TRACE(name);
        const auto work = [] {
            const GpuTotals totals = KrnControl::Totals();
            return totals.draws + totals.dispatches + totals.blitsExecuted + totals.skipped;
        };
        // The totals are compared before and after, since only their growth says anything about
        // this command.
        const uint64_t before = work();
        const GpuRecorder gpu;
        const VkCommandBuffer commands = BeginPrimary();
        record(commands);
        EndAndRun(commands);
        // Either sign of work is enough: a higher total, or a resolve event in the stream, which
        // passes even if no total moved.
        EXPECT_TRUE(work() > before || std::ranges::count(gpu.Events(), Pm4EventResolve) != 0);
        EXPECT_THAT(KrnControl::TakeFaults(), testing::IsEmpty());
    }

    // Uploads into `a`, copies `a` to `b` and reads `b` back, each as a separate submission.
    // `options` must describe an image with at least two layers and 64x64 texels, because the
    // regions are fixed.
    void ExpectCopies(const ImageOptions& options, VkImageAspectFlags aspect)
    {
        const VkImage a = MakeImage(options);
        const VkImage b = MakeImage(options);
        const VkBuffer buffer = MakeBuffer(256 * KiB, TransferUsage);
        const VkImageSubresourceLayers layers = {aspect, 0, 0, 2};
        // Offsets and extents are multiples of 4, so the region is also valid for 4x4 block
        // formats: 20x12 texels are 5x3 blocks.
        const VkBufferImageCopy part = {16, 0, 0, layers, {4, 8, 0}, {20, 12, 1}};
        const VkImageCopy copy = {layers, {}, layers, {}, {64, 64, 1}};
        ExpectGpuWork("upload", [&](auto commands) { vkCmdCopyBufferToImage(commands, buffer, a, General, 1, &part); });
        ExpectGpuWork("copy", [&](auto commands) { vkCmdCopyImage(commands, a, General, b, General, 1, &copy); });
        ExpectGpuWork("read", [&](auto commands) { vkCmdCopyImageToBuffer(commands, b, General, buffer, 1, &part); });
    }
};

TEST_P(GpuTransferTest, ColorTransfersGiveWellFormedStreams)
{
    ExpectCopies({.format = VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK, .layers = 2}, Color);

    for (VkFormat format : {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R32_UINT, VK_FORMAT_R16G16_SFLOAT}) {
        SCOPED_TRACE(format);
        ExpectCopies({.format = format, .layers = 2, .usage = ColorTarget}, Color);

        const VkImage image = MakeImage({.format = format, .layers = 2, .usage = ColorTarget});
        const VkImage other = MakeImage({.format = format, .layers = 2});
        // Has 4-byte texels like all three formats in the loop, as Vulkan requires for a copy
        // between different formats.
        const VkImage foreign = MakeImage({.format = VK_FORMAT_R32_SFLOAT, .layers = 2});
        const VkImage multisampled = MakeImage({.format = format, .layers = 2, .samples = 4, .usage = ColorTarget});
        const VkImageSubresourceLayers layers = {Color, 0, 0, 2};
        const VkImageSubresourceRange range = {Color, 0, 1, 0, 2};
        const VkClearColorValue color = {};
        // The destination's x runs from 64 down to 5, so the blit mirrors as well as scales: 30
        // texels to 59 across, 20 to 47 down.
        const VkImageBlit blit = {layers, {{}, {30, 20, 1}}, layers, {{64, 3, 0}, {5, 50, 1}}};
        // Odd offsets and sizes keep the region off any even alignment.
        const VkImageCopy copy = {layers, {1, 2, 0}, layers, {3, 4, 0}, {33, 17, 1}};
        const VkImageResolve resolve = {layers, {}, layers, {}, {64, 64, 1}};

        ExpectGpuWork("clear", [&](auto cb) { vkCmdClearColorImage(cb, multisampled, General, &color, 1, &range); });
        ExpectGpuWork("blit",
                      [&](auto cb) { vkCmdBlitImage(cb, other, General, image, General, 1, &blit, VK_FILTER_LINEAR); });
        ExpectGpuWork("reinterpret", [&](auto cb) { vkCmdCopyImage(cb, foreign, General, image, General, 1, &copy); });
        ExpectGpuWork("resolve",
                      [&](auto cb) { vkCmdResolveImage(cb, multisampled, General, image, General, 1, &resolve); });
    }
}

TEST_P(GpuTransferTest, DepthAndStencilTransfersGiveWellFormedStreams)
{
    // Combined formats appear once per aspect, because a copy between buffer and image may name
    // only one of depth and stencil.
    const std::pair<VkFormat, VkImageAspectFlags> cases[] = {{VK_FORMAT_D16_UNORM, Depth},
                                                             {VK_FORMAT_D24_UNORM_S8_UINT, Depth},
                                                             {VK_FORMAT_D24_UNORM_S8_UINT, Stencil},
                                                             {VK_FORMAT_D32_SFLOAT_S8_UINT, Depth},
                                                             {VK_FORMAT_D32_SFLOAT_S8_UINT, Stencil},
                                                             {VK_FORMAT_S8_UINT, Stencil}};
    for (const auto& [format, aspect] : cases) {
        SCOPED_TRACE(testing::Message() << format << " aspect " << aspect);
        const ImageOptions options = {.format = format, .layers = 2, .usage = DepthTarget};
        ExpectCopies(options, aspect);

        const VkImage image = MakeImage(options);
        const VkImageSubresourceRange range = {aspect, 0, 1, 0, 2};
        // The range names a single aspect, so only the matching half of each value is used.
        for (const VkClearDepthStencilValue value : {VkClearDepthStencilValue{1.0f, 0}, {0.5f, 7}})
            ExpectGpuWork("clear",
                          [&](auto cb) { vkCmdClearDepthStencilImage(cb, image, General, &value, 1, &range); });
    }
}

// A buffer that starts off the 64-byte grid is read on the 3D engine as elements of an unsigned integer format of
// its texel's size; every channel of every texel must reach the image as the buffer holds it.
class GpuUploadTest : public CommandDriverTest {
protected:
    void SetUp() override { Open(); }
};

TEST_F(GpuUploadTest, AnUnalignedBufferReachesEveryChannelOfTheImage)
{
    for (const auto& [format, texelBytes] :
         {std::pair{VK_FORMAT_R8G8B8A8_UINT, 4u}, {VK_FORMAT_R16G16B16A16_UINT, 8u}}) {
        SCOPED_TRACE(format);
        constexpr VkExtent3D Extent = {48, 20, 1};
        // Vulkan wants the offset to be a multiple of the texel size, and one texel is the
        // smallest nonzero choice: 4 or 8 bytes.
        const VkDeviceSize offset = texelBytes; // never a multiple of 64
        // Linear tiling lets the test find each texel in memory from the offset and row pitch
        // alone.
        const VkImage image = MakeImage(
            {.format = format, .width = Extent.width, .height = Extent.height, .tiling = VK_IMAGE_TILING_LINEAR});
        const size_t bytes = size_t{Extent.width} * Extent.height * texelBytes;
        const VkBuffer buffer = MakeBuffer(offset + bytes, TransferUsage);
        std::mt19937 random;
        std::vector<uint8_t> source(bytes);
        for (uint8_t& byte : source)
            byte = uint8_t(random());
        std::ranges::copy(source, Bytes(buffer).begin() + offset);

        const uint64_t drawsBefore = KrnControl::Totals().draws;
        const VkBufferImageCopy region = {offset, 0, 0, {Color, 0, 0, 1}, {}, Extent};
        const VkCommandBuffer commands = BeginPrimary();
        vkCmdCopyBufferToImage(commands, buffer, image, General, 1, &region);
        EndAndRun(commands);
        // A higher draw count shows that the copy went through the 3D engine; without this check
        // another path could pass the test unnoticed.
        EXPECT_GT(KrnControl::Totals().draws, drawsBefore);

        const VkImageSubresource subresource = {Color, 0, 0};
        VkSubresourceLayout layout;
        vkGetImageSubresourceLayout(m_device, image, &subresource, &layout);
        const std::span<uint8_t> written = Bytes(image);
        size_t wrong = 0;
        for (uint32_t y = 0; y < Extent.height; y++) {
            for (uint32_t x = 0; x < Extent.width; x++) {
                // Image rows are `rowPitch` apart, while source rows are packed at 48 texels, so
                // the two addresses are worked out separately.
                const uint8_t* actual = &written[layout.offset + y * layout.rowPitch + x * texelBytes];
                const uint8_t* expected = &source[(size_t{y} * Extent.width + x) * texelBytes];
                if (std::equal(actual, actual + texelBytes, expected)) continue;
                // Only the first wrong texel is printed; the rest are counted, so a broken copy
                // does not flood the log with up to 960 messages.
                if (wrong++ == 0) {
                    ADD_FAILURE() << "texel (" << x << ", " << y << ") is "
                                  << testing::PrintToString(std::vector(actual, actual + texelBytes)) << ", not "
                                  << testing::PrintToString(std::vector(expected, expected + texelBytes));
                }
            }
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_THAT(KrnControl::TakeFaults(), testing::IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(, GpuTransferTest,
                         testing::Values(DriverOptions{}, DriverOptions{.chip = "Quen-200"},
                                         DriverOptions{.settings = {{"BltNo2DEngine", "1"}}}),
                         [](const auto& info) {
                             // Names are matched to the values above by position, so a new
                             // parameter set needs a name at the same index. GoogleTest does not
                             // accept a hyphen in these names, so the chip string could not be
                             // used as it is.
                             return (std::array{"Default", "Quen", "No2DEngine"})[info.index];
                         });

} // namespace
