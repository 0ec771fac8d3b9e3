#include "android/gralloc.h"

#include "common/int_math.h"

#include <iterator>

namespace {

constexpr uint64_t PageSize = 4096;
constexpr uint32_t MaxImageExtent = 65536;

// Whole macrotiles of every format, in the chroma planes too.
constexpr uint32_t WidthAlignment = 128;
constexpr uint32_t HeightAlignment = 32;

struct Extent {
    uint32_t width;
    uint32_t height;
};

enum class Chroma { None, Interleaved, Separate }; // both at half the width and height

struct FormatShape {
    uint32_t bytesPerElement;
    std::optional<Extent> flagBlock = {}; // the elements that one flag byte covers; none: never compressed
    Chroma chroma = Chroma::None;
    Extent block = {1, 1}; // pixels in an element
};

constexpr Extent AstcBlocks[] = {{4, 4}, {5, 4},  {5, 5},  {6, 5},  {6, 6},   {8, 5},   {8, 6},
                                 {8, 8}, {10, 5}, {10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};

std::optional<FormatShape> ShapeOf(uint32_t format)
{
    for (const uint32_t first : {NativeFormatAstcFirst, NativeFormatAstcSrgbFirst}) {
        if (format - first < std::size(AstcBlocks))
            return FormatShape{.bytesPerElement = 16, .block = AstcBlocks[format - first]};
    }

    switch (format) {
    case NativeFormatR8: return FormatShape{1, Extent{16, 4}};
    case NativeFormatRg88:
    case NativeFormatRgb565:
    case NativeFormatRgba5551:
    case NativeFormatRgba4444: return FormatShape{2, Extent{16, 4}};
    case NativeFormatRgba8888:
    case NativeFormatRgbx8888:
    case NativeFormatRgba1010102: return FormatShape{4, Extent{16, 4}};
    case NativeFormatBgra8888: return FormatShape{4};
    case NativeFormatRgbaFp16: return FormatShape{8, Extent{8, 4}};
    case NativeFormatYCbCr422Sp: // packed on these devices, despite its name
    case NativeFormatYCbCrVendor: return FormatShape{2, Extent{32, 4}};
    case NativeFormatYCrCb420Sp:
    case NativeFormatYCrCb420SpAlt:
    case NativeFormatYCbCr420Sp:
    case NativeFormatYCbCr420SpAlt1:
    case NativeFormatYCbCr420SpAlt2: return FormatShape{1, Extent{32, 8}, Chroma::Interleaved};
    case NativeFormatYv12: return FormatShape{1, std::nullopt, Chroma::Separate};
    default: return std::nullopt;
    }
}

uint64_t FlagBufferSize(uint64_t width, uint64_t height, Extent block)
{
    return AlignUp(AlignUp(DivRoundUp(width, block.width), 64) * AlignUp(DivRoundUp(height, block.height), 16),
                   PageSize);
}

std::optional<BufferLayout> WithSize(BufferLayout layout, uint64_t size)
{
    size = AlignUp(size, PageSize);
    if (size == 0 || size > UINT32_MAX) return std::nullopt;
    layout.size = Low32(size);
    return layout;
}

// Returns the size of one layer.
uint64_t PlacePlanes(const FormatShape& shape, BufferLayout& layout)
{
    uint64_t end = 0;
    const auto place = [&](uint64_t stride, uint32_t rows) {
        // Interleaved chroma has half the elements in blocks half as wide, so the luma width serves for both.
        if (layout.compressed) end += FlagBufferSize(layout.width, rows, *shape.flagBlock);
        const uint64_t offset = end;
        end += stride * rows;
        return offset;
    };

    GrallocYuvPlanes& planes = layout.planes;
    planes.lumaStride = uint64_t{layout.width} * shape.bytesPerElement;
    planes.luma = place(planes.lumaStride, layout.height);
    if (shape.chroma == Chroma::Interleaved) {
        planes.chromaStride = planes.lumaStride;
        planes.cb = planes.cr = place(planes.chromaStride, layout.height / 2);
    } else if (shape.chroma == Chroma::Separate) {
        planes.chromaStride = planes.lumaStride / 2;
        planes.cr = place(planes.chromaStride, layout.height / 2);
        planes.cb = place(planes.chromaStride, layout.height / 2);
    }
    return end;
}

} // namespace

std::optional<BufferLayout> LayOutBuffer(const AHardwareBuffer_Desc& description)
{
    if (description.format == NativeFormatBlob) {
        if (description.height != 1 || description.layers != 1) return std::nullopt;
        return WithSize({.format = NativeFormatBlob, .width = description.width, .height = 1}, description.width);
    }

    const uint32_t format =
        description.format == NativeFormatImplementationDefined ? uint32_t{NativeFormatRgba8888} : description.format;
    const std::optional<FormatShape> shape = ShapeOf(format);
    if (!shape || std::max({description.width, description.height, description.layers}) > MaxImageExtent)
        return std::nullopt;

    const uint32_t heightAlignment = HeightAlignment * (shape->chroma == Chroma::None ? 1 : 2);
    BufferLayout layout = {
        .format = format,
        .width = AlignUp(DivRoundUp(description.width, shape->block.width), WidthAlignment),
        .height = AlignUp(DivRoundUp(description.height, shape->block.height), heightAlignment),
        .compressed = shape->flagBlock && (description.usage & NativeUsageCompressed) &&
                      !(description.usage & NativeUsageCpuAccess),
    };
    const uint64_t layerSize = PlacePlanes(*shape, layout);
    return WithSize(layout, layerSize * description.layers);
}
