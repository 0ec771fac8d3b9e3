// The stand-in GPU's rasteriser: primitive assembly, clipping, the viewport transform, coverage by Vulkan's rules,
// interpolation into 2 x 2 quads, and the per-fragment operations after the fragment program (depth, stencil,
// blending, logic operations, write masks). It knows nothing of registers: the GPU side fills the plain records below
// from the words the driver wrote, runs the programs, and encodes colours into targets through RasterColourTarget.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// ---- Primitive assembly ----

// Vulkan's numbering of the topologies (patches are not drawn here).
enum class RasterTopology : uint8_t {
    PointList,
    LineList,
    LineStrip,
    TriangleList,
    TriangleStrip,
    TriangleFan,
    LineListWithAdjacency,
    LineStripWithAdjacency,
    TriangleListWithAdjacency,
    TriangleStripWithAdjacency,
};

// A primitive of 1, 2 or 3 vertices, as values of the index stream (or vertex numbers for a draw without indices);
// `provoking` is one of them, the vertex whose flat varyings the primitive takes.
struct RasterPrimitive {
    std::array<uint32_t, 3> vertices = {};
    uint32_t count = 0;
    uint32_t provoking = 0;
    uint32_t id = 0; // the primitive's number in the draw
};

// Vertices in order of the index stream; an index equal to `restart` (when given) cuts strips and fans and drops a
// partial primitive of a list. `provokingLast` takes the last vertex's convention in place of Vulkan's first.
std::vector<RasterPrimitive> RasterAssemble(RasterTopology topology, std::span<const uint32_t> indices,
                                            std::optional<uint32_t> restart, bool provokingLast = false);

// ---- State ----

// [x0, x1) x [y0, y1) in framebuffer pixels.
struct RasterRect {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Window coordinates: x = xScale * x / w + xOffset, likewise y and z (as the viewport registers hold them).
struct RasterViewport {
    float xScale = 0, xOffset = 0, yScale = 0, yOffset = 0, zScale = 1, zOffset = 0;
};

enum class RasterPolygonMode : uint8_t { Fill, Line, Point };

struct RasterDepthBias {
    bool enable = false;
    float constant = 0, slope = 0, clamp = 0; // Vulkan's depthBiasConstantFactor, SlopeFactor and Clamp
};

// Everything from the vertices to the fragments.
struct RasterGeometryState {
    RasterViewport viewport;
    // The region of clip space inside which x and y are not clipped: |x| <= guardBandX * w, likewise y. 1 is the view
    // volume; the rasteriser narrows a larger band to keep window coordinates within +-2^20 pixels.
    float guardBandX = 1, guardBandY = 1;
    bool depthClamp = false; // no clipping at the near and far planes; depth clamped to [depthMin, depthMax]
    float depthMin = 0, depthMax = 1;
    uint32_t clipDistances = 0, cullDistances = 0; // how many each vertex carries
    RasterRect scissor;
    RasterRect window; // the bin (or the whole target in direct mode): nothing outside it is touched
    uint32_t subPixelBits = 4;
    bool cullFront = false, cullBack = false;
    bool frontClockwise = false; // Vulkan's VK_FRONT_FACE_CLOCKWISE
    RasterPolygonMode polygonMode = RasterPolygonMode::Fill;
    bool provokingLast = false;
    float lineWidth = 1;
    float pointSizeMin = 1, pointSizeMax = 1023;
    RasterDepthBias depthBias;
    // The depth target's form, for the bias's minimum resolvable difference: unorm bits (16, 24), or 0 for float32.
    uint32_t depthUnormBits = 0;
};

// Vulkan's numbering of compare ops and stencil ops.
enum class RasterCompare : uint8_t { Never, Less, Equal, LessOrEqual, Greater, NotEqual, GreaterOrEqual, Always };
enum class RasterStencilOp : uint8_t {
    Keep,
    Zero,
    Replace,
    IncrementAndClamp,
    DecrementAndClamp,
    Invert,
    IncrementAndWrap,
    DecrementAndWrap,
};

struct RasterStencilFace {
    RasterCompare compare = RasterCompare::Always;
    RasterStencilOp fail = RasterStencilOp::Keep, pass = RasterStencilOp::Keep, depthFail = RasterStencilOp::Keep;
    uint8_t compareMask = 0xff, writeMask = 0xff, reference = 0;
};

struct RasterDepthStencilState {
    bool depthTest = false, depthWrite = false;
    RasterCompare depthCompare = RasterCompare::Always;
    bool stencilTest = false;
    RasterStencilFace front, back;
};

// Vulkan's numbering of blend factors and ops (the advanced ops are not drawn here).
enum class RasterBlendFactor : uint8_t {
    Zero,
    One,
    SrcColor,
    OneMinusSrcColor,
    DstColor,
    OneMinusDstColor,
    SrcAlpha,
    OneMinusSrcAlpha,
    DstAlpha,
    OneMinusDstAlpha,
    ConstantColor,
    OneMinusConstantColor,
    ConstantAlpha,
    OneMinusConstantAlpha,
    SrcAlphaSaturate,
    Src1Color,
    OneMinusSrc1Color,
    Src1Alpha,
    OneMinusSrc1Alpha,
};
enum class RasterBlendOp : uint8_t { Add, Subtract, ReverseSubtract, Min, Max };

struct RasterBlendTarget {
    bool blend = false;
    RasterBlendFactor srcColor = RasterBlendFactor::One, dstColor = RasterBlendFactor::Zero;
    RasterBlendOp colorOp = RasterBlendOp::Add;
    RasterBlendFactor srcAlpha = RasterBlendFactor::One, dstAlpha = RasterBlendFactor::Zero;
    RasterBlendOp alphaOp = RasterBlendOp::Add;
    // A logic operation in place of blending, as a truth table: bit (s << 1 | d) of `logicTable` is the result bit
    // for source bit s and destination bit d (copy is 0xc, xor 6).
    bool logic = false;
    uint8_t logicTable = 0xc;
    uint8_t writeMask = 0xf; // bit 0 R to bit 3 A
};

struct RasterBlendState {
    std::array<float, 4> constant = {};
    std::array<RasterBlendTarget, 8> targets;
};

// ---- Vertices and fragments ----

// How a varying component reaches the fragments.
enum class RasterInterpolation : uint8_t { Smooth, Flat, NoPerspective };

// The outputs of the vertex program, vertex v's at [v * n, (v + 1) * n) of each array of n values per vertex.
struct RasterVertices {
    std::span<const float> positions;     // 4 a vertex, clip space
    std::span<const float> pointSizes;    // 1 a vertex; none: 1.0
    std::span<const float> clipDistances; // RasterGeometryState::clipDistances a vertex
    std::span<const float> cullDistances; // RasterGeometryState::cullDistances a vertex
    std::span<const uint32_t> varyings;   // interpolation.size() words a vertex: float bits, or any bits when flat
    std::span<const RasterInterpolation> interpolation;
};

// A 2 x 2 quad at (x, y), both even: lane 0 (x, y), 1 (x + 1, y), 2 (x, y + 1), 3 (x + 1, y + 1). Lanes outside the
// coverage are helpers, whose values are the same planes extended, so that differences within the quad are exact.
struct RasterQuad {
    int32_t x = 0, y = 0;
    uint8_t coverage = 0;                               // bit l: lane l's sample is covered
    std::array<std::array<float, 4>, 4> fragCoord = {}; // x + 0.5, y + 0.5, depth (biased and clamped), 1 / w
    std::array<std::array<float, 2>, 4> pointCoord = {};
};

// The quads of one primitive, with the varyings of lane l of quad q at [(4q + l) * n, (4q + l + 1) * n).
struct RasterQuads {
    const RasterPrimitive* primitive = nullptr;
    bool frontFacing = true;
    std::vector<RasterQuad> quads;
    std::vector<uint32_t> varyings;
};

// Takes the fragments of each primitive, in the order of the primitives; the quads of a primitive are disjoint.
class RasterFragmentSink {
public:
    virtual ~RasterFragmentSink() = default;
    virtual void Fragments(const RasterQuads& quads) = 0;
};

struct RasterDrawResult {
    uint64_t primitives = 0; // that reached the rasteriser (after clipping and culling)
    uint64_t quads = 0;
    uint64_t fragments = 0; // covered samples
};

// Clips, culls, transforms and rasterises the primitives, and hands the fragments of each to the sink.
RasterDrawResult RasterDraw(const RasterGeometryState& state, const RasterVertices& vertices,
                            std::span<const RasterPrimitive> primitives, RasterFragmentSink& sink);

// ---- Per-fragment operations ----

// A colour target's values, in the shader's terms: float bits for the float, normalised and sRGB formats (sRGB
// values linear), integers for the integer ones. The target converts to and from its format.
enum class RasterChannels : uint8_t { Float, Unorm, Snorm, Srgb, Uint, Sint };
struct RasterColourFormat {
    RasterChannels kind = RasterChannels::Float;
    std::array<uint8_t, 4> bits = {32, 32, 32, 32}; // 0 for a channel the format lacks
};

class RasterColourTarget {
public:
    virtual ~RasterColourTarget() = default;
    virtual RasterColourFormat Format() const = 0;
    virtual void Read(int32_t x, int32_t y, uint32_t texel[4]) = 0;
    // Writes the channels of `mask` (bit 0 R to bit 3 A).
    virtual void Write(int32_t x, int32_t y, const uint32_t texel[4], uint32_t mask) = 0;
};

// Depth as unorm codes of DepthBits() bits (16, 24) or float32 bits (32); 0 bits: no depth. Stencil as bytes.
class RasterDepthStencilTarget {
public:
    virtual ~RasterDepthStencilTarget() = default;
    virtual uint32_t DepthBits() const = 0;
    virtual bool HasStencil() const = 0;
    virtual uint32_t ReadDepth(int32_t x, int32_t y) = 0;
    virtual void WriteDepth(int32_t x, int32_t y, uint32_t depth) = 0;
    virtual uint8_t ReadStencil(int32_t x, int32_t y) = 0;
    virtual void WriteStencil(int32_t x, int32_t y, uint8_t stencil) = 0;
};

// The depth and stencil tests of one sample, with their writes; true when it passes both. Without a target, or with
// both tests off, it passes. `samplesPassed` (when given) counts the samples that pass, for occlusion queries.
bool RasterDepthStencilTest(const RasterDepthStencilState& state, RasterDepthStencilTarget* target, int32_t x,
                            int32_t y, float depth, bool frontFacing, uint64_t* samplesPassed = nullptr);

// Blends (or combines by the logic operation) the fragment's output for one target and writes it under the mask.
// `output1` is the second source for the dual-source factors (none: zero).
void RasterColourWrite(const RasterBlendState& state, uint32_t target, RasterColourTarget& destination, int32_t x,
                       int32_t y, const uint32_t output[4], const uint32_t* output1 = nullptr);
