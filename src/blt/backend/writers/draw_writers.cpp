// TavBltDevice: programs, constants, the rectangle draws and the resolve events.
#include "blt/backend/device.h"
#include "common/tav_draw_initiator.h"

namespace {

// Appends to a command stream the packets that load programs and constants, draw rectangles and
// resolve surfaces. Execute3DBlt sets the scissor and frame state, then cuts its rectangles into
// batches; for each one LoadVtxData builds the vertices as vertex shader constants and a draw
// follows. Execute3DBltTriangle instead loads four explicit corners and draws them as a strip. The
// SizeOf methods repeat the writers' conditions and batch arithmetic, so a packet added to a
// writer must be added to its size too. Loads of programs and constants are recorded in m_dirty.
constexpr TavDrawInitiator DrawRectList = {.primitive = TavPrimType::RectList};
constexpr TavDrawInitiator DrawStrip = {.primitive = TavPrimType::TriangleStrip};
constexpr uint32_t DrawSize = Pm4OpSize<Pm4DrawPayload>;
constexpr uint32_t RenderMode3DSize = Pm4OpSize<Pm4SetRenderModeHead>;
constexpr uint32_t MeshVertices = 4;

// Divides evenly by both sizes of a rectangle: 126 rectangles at one vec4 per vertex, 63 at two.
constexpr uint32_t MaxBatchVec4s = 252;
constexpr uint32_t ScratchOverheadVec4s = 4;

// Vertices are built straight in the stream, so the client's scratch buffer only sets the size of a batch. One that is
// too small for a single rectangle is ignored.
uint32_t RectsPerBatch(uint32_t vec4sPerVertex, const BltScratchBufDesc* scratch)
{
    const uint32_t vec4sPerRect = 2 * vec4sPerVertex;
    const uint64_t scratchVec4s = scratch ? scratch->sizeInDwords / 4 : 0;
    // Also keeps the subtraction below from wrapping and the result from being zero, which callers
    // divide by and step by. At two vec4s per vertex a rectangle takes 4, so 31 scratch dwords (7
    // vec4s) fall short of 8 and give the full 63, while 32 dwords give batches of one.
    if (scratchVec4s < ScratchOverheadVec4s + vec4sPerRect) return MaxBatchVec4s / vec4sPerRect;
    return static_cast<uint32_t>(std::min<uint64_t>(scratchVec4s - ScratchOverheadVec4s, MaxBatchVec4s)) / vec4sPerRect;
}

// Narrows the spans of its own copy; the rectangles stay the caller's. Each used texture set must
// hold at least as many rectangles as dstRects.
TavBltVtxData Batch(TavBltVtxData vtx, size_t first, size_t count)
{
    vtx.dstRects = vtx.dstRects.subspan(first, count);
    for (uint32_t set = 0; set < vtx.texCoordSets; set++)
        vtx.texRects[set] = vtx.texRects[set].subspan(first, count);
    return vtx;
}

// With inclusive corners. A buffer is as wide as it has bytes, which can be more than the registers hold.
BltRect ScissorOf(const BltRect* clip, const BltSurface& dst)
{
    // One more than the largest coordinate, because right and bottom are exclusive until the
    // subtraction below. Only the surface's size is limited; a clip is taken as given.
    constexpr uint32_t Limit = TavMaxCoordinate + 1;
    const BltRect rect = clip ? *clip : BltRect::OfSize(std::min(dst.width, Limit), std::min(dst.height, Limit));
    return {rect.left, rect.top, rect.right - 1, rect.bottom - 1};
}

// Arrays of this go into the stream as raw words, so it must stay two adjacent floats.
struct Point {
    float x;
    float y;
};

// The values index the vertices of a mesh, and their order is that of the strip: its two triangles
// share the edge from RightTop to LeftBottom.
enum Corner : uint8_t { LeftTop, RightTop, LeftBottom, RightBottom };

// Right and bottom are the exclusive edges, so a rectangle from 0 to 16 ends at 16.0 and not at
// 15.
Point CornerOf(const BltRect& rect, Corner corner)
{
    return {static_cast<float>(IsAnyOf(corner, LeftTop, LeftBottom) ? rect.left : rect.right),
            static_cast<float>(IsAnyOf(corner, LeftTop, RightTop) ? rect.top : rect.bottom)};
}

// The corners of the texture rectangle that the two vertices of a rectangle get, by the number of steps turned.
constexpr Corner RectTexCorners[4][2] = {
    {LeftTop, RightBottom}, {LeftBottom, RightTop}, {RightBottom, LeftTop}, {RightTop, LeftBottom}};

// Likewise for the four vertices of a mesh, by `extraTurn` and rotation.
constexpr Corner MeshTexCorners[2][4][MeshVertices] = {
    {{LeftTop, RightTop, LeftBottom, RightBottom},
     {LeftBottom, LeftTop, RightBottom, RightTop},
     {RightBottom, LeftBottom, RightTop, LeftTop},
     {RightTop, RightBottom, LeftTop, LeftBottom}},
    {{LeftBottom, RightBottom, LeftTop, RightTop},
     {RightBottom, RightTop, LeftBottom, LeftTop},
     {RightTop, LeftTop, RightBottom, LeftBottom},
     {LeftTop, LeftBottom, RightTop, RightBottom}},
};

// The position, its z and w unless a set of texture coordinates fits in their place, and then the sets.
void WriteRectVertex(Pm4Writer& out, const TavBltVtxData& vtx, size_t rect, uint32_t vertex, Point texScale)
{
    // Room for two vec4s, the most that LoadVtxData accepts. Pairs that nothing fills go out as
    // zeros.
    std::array<Point, 4> pairs = {};
    uint32_t next = 0;
    pairs[next++] = CornerOf(vtx.dstSurface->InMemoryRows(vtx.dstRects[rect]), vertex == 0 ? LeftTop : RightBottom);
    // Keeps the number of pairs even, so that a vertex is whole vec4s: no set gives position and
    // depth, one set gives position and texel, two sets give all four pairs.
    if (vtx.texCoordSets % 2 == 0) pairs[next++] = {vtx.depthValue, 1.0f};

    // For a rotation beyond the last one the texture coordinates stay zero.
    if (vtx.rotation <= ZPXROTATION::Rotate270) {
        // Turns add up and wrap: a rotation of value 3 with an extraTurn of 1 gives row 0, the
        // unturned one.
        const Corner corner = RectTexCorners[(ToUnderlying(vtx.rotation) + vtx.extraTurn) % 4][vertex];
        for (uint32_t set = 0; set < vtx.texCoordSets; set++) {
            const Point texel = CornerOf(vtx.texSurface->InMemoryRows(vtx.texRects[set][rect]), corner);
            pairs[next++] = {texel.x * texScale.x, texel.y * texScale.y};
        }
    }
    out.Copy(pairs.data(), 4 * vtx.vec4sPerVertex);
}

// The order matters: the clip is intersected after the conversion to blocks, so for compressed
// formats it has to be in blocks, and the alignment test must see the final edges. If the
// intersection reports false, the rectangle stays unclipped.
BltRect ResolveWindowOf(const BltRect& given, const TavBltExecuteResolveArgs& args)
{
    BltRect rect = args.surface->InMemoryRows(given);
    if (ZpxIsCompressed(args.format)) rect = BltRectInBlocks(rect, ZpxBlockOf(args.format));
    if (BltRect clipped; args.clipRect && BltGetRectIntersection(rect, *args.clipRect, &clipped)) rect = clipped;
    if (!TavRectAligned(rect)) ExpandFullSurfaceRectToIncludePadding(rect, *args.surface);
    return rect;
}

} // namespace

void TavBltDevice::LoadProgram(Pm4Writer& out, const TavBltShaderPgm& program)
{
    out.Copy(program.Block());
    if (program.HasPixelPart()) out.Reg(TavReg::FsControl, program.PixelShaderControl());
    // Merged with OR, so that marks left by earlier loads survive.
    for (size_t i = 0; i < m_dirty.masks.size(); i++)
        m_dirty.masks[i] |= program.DirtyRecord().masks[i];
}

// `firstVec4` counts from where the program's own pixel constants begin.
void TavBltDevice::LoadPixelConstants(Pm4Writer& out, const TavBltShaderPgm& program, std::span<const uint32_t> words,
                                      uint32_t firstVec4)
{
    TavLoadConstants(out, Pm4StateBlock::PixelShader, program.PixelConstantOffset() + firstVec4, words);
    m_dirty.Set(TavDirtyPixelConstants);
}

void TavBltDevice::LoadPixelConstants(Pm4Writer& out, const TavBltShaderPgm& program, std::span<const float> values,
                                      uint32_t firstVec4)
{
    TavLoadConstants(out, Pm4StateBlock::PixelShader, program.PixelConstantOffset() + firstVec4, values);
    m_dirty.Set(TavDirtyPixelConstants);
}

// Unlike with the pixel constants, `offset` is used as it is, with no program's base added.
void TavBltDevice::LoadVertexConstants(Pm4Writer& out, uint32_t offset, std::span<const float> values)
{
    TavLoadConstants(out, Pm4StateBlock::VertexShader, offset, values);
    m_dirty.Set(TavDirtyVertexConstants);
}

void TavBltDevice::LoadSrgbConstants(Pm4Writer& out, const TavBltShaderPgm& program)
{
    // The end and the slope of the curve's linear toe, then the scale, exponent and offset of the rest.
    static constexpr float Curve[] = {1.0f, 0.0031308f, 0, 12.92f, 1.055f, 0.4166f, 0.055f, 0};
    // Eight floats, so two vec4s. The toe ends at 0.0031308 * 12.92, about 0.0404, where the power
    // curve takes over.
    LoadPixelConstants(out, program, Curve);
}

uint32_t TavBltDevice::SizeOfExecute3DBlt(const TavBltExecuteFlags& flags, size_t rects, uint32_t vec4sPerVertex,
                                          const BltScratchBufDesc* scratch) const
{
    const auto rectCount = static_cast<uint32_t>(rects);
    const uint32_t batches = DivRoundUp(rectCount, RectsPerBatch(vec4sPerVertex, scratch));
    // Leaves only the payload, since the header is counted once per batch below. 100 rectangles at
    // two vec4s per vertex without a scratch buffer make two batches, so two headers and two
    // draws.
    const uint32_t vertexWords = SizeOfLoadVtxData(rectCount, vec4sPerVertex) - SizeOfLoadConstants(0);
    return SizeOfSetScissorRects(true, !flags.noRenderMode && !flags.noBinScissor) +
           (flags.noFrameBufferDimension ? 0 : SizeOfSetFrameBufferDimension()) +
           (flags.noRenderMode ? 0 : RenderMode3DSize + Pm4Type4Size(1)) +
           batches * (SizeOfLoadConstants(0) + DrawSize) + vertexWords;
}

void TavBltDevice::Execute3DBlt(Pm4Writer& out, const TavBltExecuteArgs& args)
{
    const TavBltVtxData& vtx = args.vtx;
    const BltRect scissor = ScissorOf(args.clipRect, *vtx.dstSurface);
    // The null pointer must coincide with the false second argument in SizeOfExecute3DBlt.
    SetScissorRects(out, &scissor, args.flags.noRenderMode || args.flags.noBinScissor ? nullptr : &scissor);
    if (!args.flags.noFrameBufferDimension) SetFrameBufferDimension(out, *vtx.dstSurface);
    if (!args.flags.noRenderMode) {
        out.Op(Pm4OpSetRenderMode, Pm4SetRenderModeHead{.mode = Pm4RenderMode::Blit3D, .flags = Pm4RenderModeBit0});
        SetReg(out, TavReg::BinSize, TavBinSizeDirect);
    }

    // The same call as in SizeOfExecute3DBlt, so that both arrive at the same number of batches.
    const size_t batchSize = RectsPerBatch(vtx.vec4sPerVertex, vtx.scratch);
    for (size_t first = 0; first < vtx.dstRects.size(); first += batchSize) {
        const auto count = static_cast<uint32_t>(std::min(batchSize, vtx.dstRects.size() - first));
        // Every batch loads to the same constOffset and replaces the vertices before it, so its
        // draw has to come before the next load.
        LoadVtxData(out, Batch(vtx, first, count));
        out.Op(Pm4OpDraw, Pm4DrawPayload{DrawRectList.Pack(), 1, 2 * count});
    }
}

void TavBltDevice::LoadVtxData(Pm4Writer& out, const TavBltVtxData& vtx)
{
    assert(vtx.texCoordSets <= TavBltVtxData::MaxTexCoordSets && vtx.vec4sPerVertex <= 2);
    const uint32_t vec4s = static_cast<uint32_t>(vtx.dstRects.size()) * 2 * vtx.vec4sPerVertex;
    // The packet announces its length up front, and the loop must write exactly that much: 3
    // rectangles at two vec4s per vertex are 12 units, or 48 words.
    out.BeginLoadState({.offset = vtx.constOffset, .block = Pm4StateBlock::VertexShader, .units = vec4s},
                       Pm4StateType::Constants, 4 * vec4s);

    Point texScale = {1, 1};
    if (vtx.normalizeTexCoords)
        texScale = {1 / static_cast<float>(vtx.texSurface->width), 1 / static_cast<float>(vtx.texSurface->height)};
    for (size_t rect = 0; rect < vtx.dstRects.size(); rect++) {
        WriteRectVertex(out, vtx, rect, 0, texScale);
        WriteRectVertex(out, vtx, rect, 1, texScale);
    }
    m_dirty.Set(TavDirtyVertexConstants);
}

uint32_t TavBltDevice::SizeOfExecute3DBltTriangle(uint32_t rects, uint32_t vec4sPerVertex) const
{
    return SizeOfSetScissorRects(true, true) + SizeOfSetFrameBufferDimension() + Pm4Type4Size(1) +
           SizeOfLoadVtxDataTriangle(rects, MeshVertices * vec4sPerVertex) + DrawSize;
}

void TavBltDevice::Execute3DBltTriangle(Pm4Writer& out, const TavBltExecuteArgs& args)
{
    const BltSurface& dst = *args.vtx.dstSurface;
    BltRect clip = args.clipRect ? dst.InMemoryRows(*args.clipRect) : BltRect{};
    if (!dst.IsTopLeft()) BltVerticalFlipRect(clip);
    // Without a clip the null pointer selects the surface's size; `clip` is then just an empty
    // placeholder.
    const BltRect scissor = ScissorOf(args.clipRect ? &clip : nullptr, dst);

    SetScissorRects(out, &scissor, &scissor);
    SetFrameBufferDimension(out, dst);
    SetReg(out, TavReg::BinSize, TavBinSizeDirect);
    LoadVtxDataTriangle(out, args.vtx);
    out.Op(Pm4OpDraw,
           Pm4DrawPayload{DrawStrip.Pack(), 1, MeshVertices * static_cast<uint32_t>(args.vtx.dstRects.size())});
}

// Reads the first rectangle and the first texture set, so neither may be empty. Texels stay
// unscaled: normalizeTexCoords has no effect here.
void TavBltDevice::LoadVtxDataTriangle(Pm4Writer& out, const TavBltVtxData& vtx)
{
    const BltRect dstRect = vtx.dstSurface->InMemoryRows(vtx.dstRects[0]);
    const BltRect texRect = vtx.texSurface->InMemoryRows(vtx.texRects[0][0]);
    // extraTurn must be 0 or 1. With 0 and a rotation of value 1, the left top vertex gets the
    // texture's left bottom corner.
    const auto& texCorners = MeshTexCorners[vtx.extraTurn][ToUnderlying(vtx.rotation) % 4];

    std::array<float, 4 * MeshVertices> values;
    for (const Corner corner : {LeftTop, RightTop, LeftBottom, RightBottom}) {
        const Point position = CornerOf(dstRect, corner);
        const Point texel = CornerOf(texRect, texCorners[corner]);
        // Position and texel share one vec4 per vertex; LeftBottom, of value 2, fills values 8 to
        // 11.
        std::ranges::copy(std::array{position.x, position.y, texel.x, texel.y}, &values[4 * corner]);
    }
    LoadVertexConstants(out, vtx.constOffset, values);
}

// `rects` must be the number of events written, which is 1 when the arguments carry no list.
uint32_t TavBltDevice::SizeOfExecuteResolveBlt(const TavBltExecuteResolveFlags& flags, size_t rects) const
{
    const uint32_t perRect = (flags.eventOnly ? 0 : Pm4Type4Size(2)) + Pm4EventWithStoreSize;
    return (flags.eventOnly ? 0 : SizeOfSetFrameBufferDimension()) + (flags.noBinSizeReset ? 0 : Pm4Type4Size(1)) +
           static_cast<uint32_t>(rects) * perRect;
}

void TavBltDevice::ExecuteResolveBlt(Pm4Writer& out, const TavBltExecuteResolveArgs& args)
{
    const BltSurface& surface = *args.surface;
    if (!args.flags.eventOnly) SetFrameBufferDimension(out, surface);
    if (!args.flags.noBinSizeReset) SetReg(out, TavReg::BinSize, TavBinSizeDirect);

    // A named variable because the fallback span points at it throughout the loop. A list that is
    // present but empty writes no event.
    const BltRect whole = TavWholeRect(surface);
    for (const BltRect& rect : args.rects.value_or(std::span(&whole, 1))) {
        if (!args.flags.eventOnly) {
            const BltRect window = ResolveWindowOf(rect, args);
            // The corners are inclusive: a window from 0 to 64 is written as 0 and 63.
            SetReg(out, TavReg::ResolveWindow, TavCorner(window.left, window.top),
                   TavCorner(window.right - 1, window.bottom - 1));
        }
        // Must follow its own window, since the next rectangle overwrites the same registers. With
        // eventOnly the window set earlier stays in force.
        out.Event(Pm4EventResolve, ScratchAddress());
    }
}
