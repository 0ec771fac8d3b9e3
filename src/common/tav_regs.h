// The GPU's registers, by number. A register whose purpose is unknown is named for its number. Where a name stands
// for a run of registers, its comment gives their count or their roles.
#pragma once

#include <cstdint>

enum class TavReg : uint32_t {
    CounterControl = 0x464, // 0 before the performance counters are read, 1 afterwards

    // Scratch registers of the command processor
    Scratch0 = 0xb79, // with the next, an indirect draw's first vertex and first instance
    Scratch1 = 0xb7a,
    ScratchRendersToGmem = 0xb7b,
    ScopeOffsetLow = 0xb7c,
    ScopeOffsetHigh = 0xb7d,
    ScopeData = 0xb7e,

    // Visibility-stream controller
    VizBinSize = 0xbc2,
    VizSizeBlockAddress = 0xbc3, // 2
    RegBC5 = 0xbc5,              // 2
    VizPipeConfig = 0xbd0,       // 16
    VizStreamAddress = 0xbe0,    // 16 x 2
    VizStreamSize = 0xc00,       // 16
    VizPipeVisibility = 0xc10,   // 16

    // Set once for a context
    RegCC4 = 0xcc4,
    RegCC6 = 0xcc6,
    RbCcuCntl = 0xcc7,
    FrameBufferDimension = 0xcdd, // 2
    RegD02 = 0xd02,
    RegE00 = 0xe00, // 2
    RegE04 = 0xe04,
    RegE06 = 0xe06,
    RegE42 = 0xe42,
    RegE60 = 0xe60,
    RegE62 = 0xe62,
    CacheInvalidate = 0xe91, // start (2), end (2), mode
    RegEC0 = 0xec0,
    RegEC2 = 0xec2,
    RegEF1 = 0xef1, // 2
    RegF02 = 0xf02,

    // 2D engine
    T2dSrcTexture = 0x2000, // 10
    T2dSpOutputInfo = 0x2040,
    T2dControl = 0x2100,
    T2dFillValue = 0x2101,     // 4
    T2dBlendConstant = 0x2105, // 2
    T2dSrcInfo = 0x2107,
    T2dSrcAddress = 0x2108, // 2
    T2dSrcSize = 0x210a,
    T2dSrcPlanes = 0x210b, // 5
    T2dDstInfo = 0x2110,
    T2dDstAddress = 0x2111, // 2
    T2dDstSize = 0x2113,
    T2dDstPlanes = 0x2114,     // 5
    T2dCscMatrix = 0x2119,     // 6
    T2dSrcFlagBuffer = 0x2140, // 3
    T2dDstFlagBuffer = 0x2143, // 3
    T2dRasterControl = 0x2180, // always as T2dControl
    T2dRasterSrcInfo = 0x2181, // always as T2dSrcInfo
    T2dRasterDstInfo = 0x2182, // always as T2dDstInfo
    T2dSrcFractions = 0x2183,
    T2dPartitionControl = 0x2184,

    // Clipper and rasteriser
    ClipControl = 0xe000,
    RegE001 = 0xe001,
    RegE002 = 0xe002,
    RegE003 = 0xe003,
    RasterInputControl = 0xe005,
    GuardBand = 0xe006,
    ViewportTransform = 0xe010,  // 6 for each viewport
    ViewportDepthClamp = 0xe070, // 2 for each viewport
    PolygonControl = 0xe090,
    RegE091 = 0xe091, // 2
    RegE093 = 0xe093,
    RasterZMode = 0xe094,
    DepthBias = 0xe095, // slope factor, constant factor, clamp
    RasterDepthFormat = 0xe098,
    RegE099 = 0xe099,
    RasterControl = 0xe0a0,
    SuperTileSize = 0xe0a1,
    RasterSamples = 0xe0a2,
    RasterDstSamples = 0xe0a3,
    RegE0A4 = 0xe0a4,
    Scissor = 0xe0aa,         // 2 for each viewport
    ViewportScissor = 0xe0ca, // 2 for each viewport
    BinScissor = 0xe0ea,      // 2
    GrasLrzCntl = 0xe100,
    LrzBuffer = 0xe101, // address (2), pitch, fast-clear address (2)

    // Render backend
    BinSize = 0xe140,
    RbRenderCntl = 0xe141,
    RbSamples = 0xe142,
    RbDstSamples = 0xe143,
    RbFsInputControl0 = 0xe144,
    RbFsInputControl1 = 0xe145,
    RbFsOutputControl = 0xe146,
    RbFsOutputMasks = 0xe147,
    TargetControl = 0xe150, // this and the next two repeat every TavColorTargetStride registers
    TargetBlend = 0xe151,
    ColorBuffer = 0xe152,    // info, pitch, slice pitch, address (2)
    BlendConstants = 0xe1a0, // 8
    RegE1A8 = 0xe1a8,
    RbBlendControl = 0xe1a9,
    RbZMode = 0xe1b0,
    DepthControl = 0xe1b1,
    DepthBuffer = 0xe1b2, // format, address (2), pitch, slice pitch
    StencilControl = 0xe1c0,
    StencilBuffer = 0xe1c1,      // enable, address (2), pitch, slice pitch
    StencilRefAndMasks = 0xe1c6, // front, back
    BinOffset = 0xe1d0,
    SampleCountControl = 0xe1d1,
    RbDepthClamp = 0xe200, // 2
    ResolveBufferId = 0xe210,
    ResolveWindow = 0xe211,     // 2
    ResolveBuffer = 0xe213,     // mode, address (2), pitch, slice pitch
    ResolveClearValue = 0xe218, // 4
    ResolveControl = 0xe21c,
    DepthFlagBuffer = 0xe240,    // address (2), pitches
    ColorFlagBuffer = 0xe243,    // address (2), pitch, slice pitch; repeats every TavColorFlagBufferStride registers
    ResolveFlagBuffer = 0xe263,  // address (2), pitch, slice pitch
    SampleCountAddress = 0xe267, // 2

    // Varyings
    ParamCacheControl = 0xe280,
    VaryingInterpolation = 0xe282, // 8
    VaryingReplacement = 0xe28a,   // 8
    RegE292 = 0xe292,              // 2
    VaryingDisable = 0xe294,       // 4
    RegE298 = 0xe298,
    VsAdditionalOutputs = 0xe29a,
    RegE29B = 0xe29b,
    RegE29C = 0xe29c,
    VsSpecialOutputLocations = 0xe29d,
    RegE2A0 = 0xe2a0,
    RegE2A1 = 0xe2a1,

    // Primitive assembly
    PrimitiveControl = 0xe384,
    RegE385 = 0xe385,
    PolygonMode = 0xe388,
    RegE389 = 0xe389,
    RegE38A = 0xe38a,
    RegE38B = 0xe38b,
    RestartIndex = 0xe38c,
    RegE38D = 0xe38d,
    RegE38E = 0xe38e,
    PrimitiveCoreCount = 0xe3b0,

    // Vertex fetch
    VfdControl0 = 0xe400,
    VfdControl1 = 0xe401, // 5
    VfdIndexOffset = 0xe408,
    VfdInstanceOffset = 0xe409,
    VfdBuffer = 0xe40a, // address (2), size; this and the next repeat every TavVertexBindingStride registers
    VfdStride = 0xe40d,
    VfdDecode = 0xe48a,      // 32 x (decode word, step rate)
    VfdDestination = 0xe4ca, // 32
    VfdCoreCount = 0xe4f0,

    // Shader processor
    SpControl = 0xe580,
    SpCachePlacement = 0xe584, // vertex, fragment, tessellation control, tessellation evaluation, geometry
    SpCsCachePlacement = 0xe589,
    RegE58A = 0xe58a,
    RegE58B = 0xe58b,
    VsControl = 0xe590,
    VsConfig = 0xe591,
    VsOutputCount = 0xe592,
    VsOutputRegisters = 0xe593, // 16
    VsOutputLocations = 0xe5a3, // 8
    VsCode = 0xe5ab,            // offset, address (2)
    VsPrivateMemory = 0xe5ae,   // 4
    FsControl = 0xe5c0,
    FsConfig = 0xe5c1,
    FsCode = 0xe5c2,          // offset, address (2)
    FsPrivateMemory = 0xe5c5, // 4
    SpBlendControl = 0xe5c9,
    FsOutputControl = 0xe5ca,
    FsOutputRegister = 0xe5cb,     // 8
    FsOutputFormat = 0xe5d3,       // 8
    FsExtraOutputControl = 0xe5db, // then one register for each such output
    CsControl = 0xe5f0,
    CsConfig = 0xe5f1,
    CsCode = 0xe5f2,          // offset, address (2)
    CsPrivateMemory = 0xe5f5, // 4
    CsLocalMemory = 0xe5f9,
    TcsConfig = 0xe601,
    TcsPrivateMemory = 0xe605, // 4
    TesConfig = 0xe611,
    TesPrivateMemory = 0xe62e, // 4
    GsConfig = 0xe641,
    GsPrivateMemory = 0xe65e, // 4

    // Texture unit
    VsTextureCount = 0xe700,
    TcsTextureCount = 0xe701,
    TesTextureCount = 0xe702,
    GsTextureCount = 0xe703,
    TpSamples = 0xe704,
    TpDstSamples = 0xe705,
    BorderColorAddress = 0xe706,  // 2
    BindlessSamplerBase = 0xe70e, // 5 x 2
    BindlessTextureBase = 0xe718, // 5 x 2
    VsSamplerBase = 0xe722,       // this and all bases below: 2
    TcsSamplerBase = 0xe724,
    TesSamplerBase = 0xe726,
    GsSamplerBase = 0xe728,
    VsTextureBase = 0xe72a,
    TcsTextureBase = 0xe72c,
    TesTextureBase = 0xe72e,
    GsTextureBase = 0xe730,
    FsTextureCount = 0xe750,
    CsTextureCount = 0xe751,
    FsSamplerBase = 0xe75a,
    CsSamplerBase = 0xe75c,
    FsTextureBase = 0xe75e,
    CsTextureBase = 0xe760,
    CsBorderColorAddress = 0xe762, // 2
    RegE764 = 0xe764,
    CsBindlessSamplerBase = 0xe76c, // 5 x 2
    CsBindlessTextureBase = 0xe776, // 5 x 2

    // Shader launch
    LaunchControl0 = 0xe784,
    LaunchControl1 = 0xe785,
    FsSystemValueRegisters = 0xe786, // 3
    RegE789 = 0xe789,
    ShaderStateUpdate = 0xe78a,
    LaunchCachePlacement = 0xe78b, // the stages as in SpCachePlacement
    LaunchCsCachePlacement = 0xe790,
    VsLaunchControl = 0xe791, // the stages as in SpCachePlacement
    FsLaunchControl = 0xe792,
    CsLaunchControl = 0xe796,
    CsWorkgroupSize = 0xe7b0,
    CsGlobalSize = 0xe7b1,      // 3 x (size, offset)
    CsDispatchControl = 0xe7b7, // 2

    // What a preempted context reloads
    InlineConstantStream = 0xe7c0, // address (2), size
    VsCacheOffsets = 0xe7c3,       // this and the other offsets: 2
    TcsCacheOffsets = 0xe7c8,
    TesCacheOffsets = 0xe7cd,
    GsCacheOffsets = 0xe7d2,
    FsCacheOffsets = 0xe7d7,
    CsInlineConstantStream = 0xe7d9, // address (2), size
    CsCacheOffsets = 0xe7dc,
};

constexpr uint32_t TavPreemptionReloadRegCount = 30; // from InlineConstantStream on
constexpr uint32_t TavMaxColorTargets = 8;
constexpr uint32_t TavColorTargetStride = 7;
constexpr uint32_t TavColorFlagBufferStride = 4;
constexpr uint32_t TavVertexBindingStride = 4;

// A register further along a run.
constexpr TavReg operator+(TavReg first, uint32_t offset)
{
    return static_cast<TavReg>(static_cast<uint32_t>(first) + offset);
}
