// The GPU's registers, by number. A register whose purpose is unknown is named for its number. Where a name stands
// for a run of registers, its comment gives their count or their roles.
#pragma once

#include <algorithm>
#include <cstdint>

// Each register as X(name, number); a comment gives the count or the roles of a run that the name stands for.
#define TAV_REGS(X)                                                                                                    \
    X(CounterControl, 0x464) /* 0 before the performance counters are read, 1 afterwards */                            \
    /* Scratch registers of the command processor */                                                                   \
    X(Scratch0, 0xb79) /* with the next, an indirect draw's first vertex and first instance */                         \
    X(Scratch1, 0xb7a)                                                                                                 \
    X(ScratchRendersToGmem, 0xb7b)                                                                                     \
    X(ScopeOffsetLow, 0xb7c)                                                                                           \
    X(ScopeOffsetHigh, 0xb7d)                                                                                          \
    X(ScopeData, 0xb7e)                                                                                                \
    /* Visibility-stream controller */                                                                                 \
    X(VizBinSize, 0xbc2)                                                                                               \
    X(VizSizeBlockAddress, 0xbc3) /* 2 */                                                                              \
    X(RegBC5, 0xbc5)              /* 2 */                                                                              \
    X(VizPipeConfig, 0xbd0)       /* 16 */                                                                             \
    X(VizStreamAddress, 0xbe0)    /* 16 x 2 */                                                                         \
    X(VizStreamSize, 0xc00)       /* 16 */                                                                             \
    X(VizPipeVisibility, 0xc10)   /* 16 */                                                                             \
    /* Set once for a context */                                                                                       \
    X(RegCC4, 0xcc4)                                                                                                   \
    X(RegCC6, 0xcc6)                                                                                                   \
    X(RbCcuCntl, 0xcc7)                                                                                                \
    X(FrameBufferDimension, 0xcdd) /* 2 */                                                                             \
    X(RegD02, 0xd02)                                                                                                   \
    X(RegE00, 0xe00) /* 2 */                                                                                           \
    X(RegE04, 0xe04)                                                                                                   \
    X(RegE06, 0xe06)                                                                                                   \
    X(RegE42, 0xe42)                                                                                                   \
    X(RegE60, 0xe60)                                                                                                   \
    X(RegE62, 0xe62)                                                                                                   \
    X(CacheInvalidate, 0xe91) /* start (2), end (2), mode */                                                           \
    X(RegEC0, 0xec0)                                                                                                   \
    X(RegEC2, 0xec2)                                                                                                   \
    X(RegEF1, 0xef1) /* 2 */                                                                                           \
    X(RegF02, 0xf02)                                                                                                   \
    /* 2D engine */                                                                                                    \
    X(T2dSrcTexture, 0x2000) /* 10 */                                                                                  \
    X(T2dSpOutputInfo, 0x2040)                                                                                         \
    X(T2dControl, 0x2100)                                                                                              \
    X(T2dFillValue, 0x2101)     /* 4 */                                                                                \
    X(T2dBlendConstant, 0x2105) /* 2 */                                                                                \
    X(T2dSrcInfo, 0x2107)                                                                                              \
    X(T2dSrcAddress, 0x2108) /* 2 */                                                                                   \
    X(T2dSrcSize, 0x210a)                                                                                              \
    X(T2dSrcPlanes, 0x210b) /* 5 */                                                                                    \
    X(T2dDstInfo, 0x2110)                                                                                              \
    X(T2dDstAddress, 0x2111) /* 2 */                                                                                   \
    X(T2dDstSize, 0x2113)                                                                                              \
    X(T2dDstPlanes, 0x2114)     /* 5 */                                                                                \
    X(T2dCscMatrix, 0x2119)     /* 6 */                                                                                \
    X(T2dSrcFlagBuffer, 0x2140) /* 3 */                                                                                \
    X(T2dDstFlagBuffer, 0x2143) /* 3 */                                                                                \
    X(T2dRasterControl, 0x2180) /* always as T2dControl */                                                             \
    X(T2dRasterSrcInfo, 0x2181) /* always as T2dSrcInfo */                                                             \
    X(T2dRasterDstInfo, 0x2182) /* always as T2dDstInfo */                                                             \
    X(T2dSrcFractions, 0x2183)                                                                                         \
    X(T2dPartitionControl, 0x2184)                                                                                     \
    /* Clipper and rasteriser */                                                                                       \
    X(ClipControl, 0xe000)                                                                                             \
    X(RegE001, 0xe001)                                                                                                 \
    X(RegE002, 0xe002)                                                                                                 \
    X(RegE003, 0xe003)                                                                                                 \
    X(RasterInputControl, 0xe005)                                                                                      \
    X(GuardBand, 0xe006)                                                                                               \
    X(ViewportTransform, 0xe010)  /* 6 for each viewport */                                                            \
    X(ViewportDepthClamp, 0xe070) /* 2 for each viewport */                                                            \
    X(PolygonControl, 0xe090)                                                                                          \
    X(RegE091, 0xe091) /* 2 */                                                                                         \
    X(RegE093, 0xe093)                                                                                                 \
    X(RasterZMode, 0xe094)                                                                                             \
    X(DepthBias, 0xe095) /* slope factor, constant factor, clamp */                                                    \
    X(RasterDepthFormat, 0xe098)                                                                                       \
    X(RegE099, 0xe099)                                                                                                 \
    X(RasterControl, 0xe0a0)                                                                                           \
    X(SuperTileSize, 0xe0a1)                                                                                           \
    X(RasterSamples, 0xe0a2)                                                                                           \
    X(RasterDstSamples, 0xe0a3)                                                                                        \
    X(RegE0A4, 0xe0a4)                                                                                                 \
    X(Scissor, 0xe0aa)         /* 2 for each viewport */                                                               \
    X(ViewportScissor, 0xe0ca) /* 2 for each viewport */                                                               \
    X(BinScissor, 0xe0ea)      /* 2 */                                                                                 \
    X(GrasLrzCntl, 0xe100)                                                                                             \
    X(LrzBuffer, 0xe101) /* address (2), pitch, fast-clear address (2) */                                              \
    /* Render backend */                                                                                               \
    X(BinSize, 0xe140)                                                                                                 \
    X(RbRenderCntl, 0xe141)                                                                                            \
    X(RbSamples, 0xe142)                                                                                               \
    X(RbDstSamples, 0xe143)                                                                                            \
    X(RbFsInputControl0, 0xe144)                                                                                       \
    X(RbFsInputControl1, 0xe145)                                                                                       \
    X(RbFsOutputControl, 0xe146)                                                                                       \
    X(RbFsOutputMasks, 0xe147)                                                                                         \
    X(TargetControl, 0xe150) /* this and the next two repeat every TavColorTargetStride registers */                   \
    X(TargetBlend, 0xe151)                                                                                             \
    X(ColorBuffer, 0xe152)    /* info, pitch, slice pitch, address (2) */                                              \
    X(BlendConstants, 0xe1a0) /* 8 */                                                                                  \
    X(RegE1A8, 0xe1a8)                                                                                                 \
    X(RbBlendControl, 0xe1a9)                                                                                          \
    X(RbZMode, 0xe1b0)                                                                                                 \
    X(DepthControl, 0xe1b1)                                                                                            \
    X(DepthBuffer, 0xe1b2) /* format, address (2), pitch, slice pitch */                                               \
    X(StencilControl, 0xe1c0)                                                                                          \
    X(StencilBuffer, 0xe1c1)      /* enable, address (2), pitch, slice pitch */                                        \
    X(StencilRefAndMasks, 0xe1c6) /* front, back */                                                                    \
    X(BinOffset, 0xe1d0)                                                                                               \
    X(SampleCountControl, 0xe1d1)                                                                                      \
    X(RbDepthClamp, 0xe200) /* 2 */                                                                                    \
    X(ResolveBufferId, 0xe210)                                                                                         \
    X(ResolveWindow, 0xe211)     /* 2 */                                                                               \
    X(ResolveBuffer, 0xe213)     /* mode, address (2), pitch, slice pitch */                                           \
    X(ResolveClearValue, 0xe218) /* 4 */                                                                               \
    X(ResolveControl, 0xe21c)                                                                                          \
    X(DepthFlagBuffer, 0xe240) /* address (2), pitches */                                                              \
    X(ColorFlagBuffer, 0xe243) /* address (2), pitch, slice pitch; repeats every TavColorFlagBufferStride registers */ \
    X(ResolveFlagBuffer, 0xe263)  /* address (2), pitch, slice pitch */                                                \
    X(SampleCountAddress, 0xe267) /* 2 */                                                                              \
    /* Varyings */                                                                                                     \
    X(ParamCacheControl, 0xe280)                                                                                       \
    X(VaryingInterpolation, 0xe282) /* 8 */                                                                            \
    X(VaryingReplacement, 0xe28a)   /* 8 */                                                                            \
    X(RegE292, 0xe292)              /* 2 */                                                                            \
    X(VaryingDisable, 0xe294)       /* 4 */                                                                            \
    X(RegE298, 0xe298)                                                                                                 \
    X(VsAdditionalOutputs, 0xe29a)                                                                                     \
    X(RegE29B, 0xe29b)                                                                                                 \
    X(RegE29C, 0xe29c)                                                                                                 \
    X(VsSpecialOutputLocations, 0xe29d)                                                                                \
    X(RegE2A0, 0xe2a0)                                                                                                 \
    X(RegE2A1, 0xe2a1)                                                                                                 \
    /* Primitive assembly */                                                                                           \
    X(PrimitiveControl, 0xe384)                                                                                        \
    X(RegE385, 0xe385)                                                                                                 \
    X(PolygonMode, 0xe388)                                                                                             \
    X(RegE389, 0xe389)                                                                                                 \
    X(RegE38A, 0xe38a)                                                                                                 \
    X(RegE38B, 0xe38b)                                                                                                 \
    X(RestartIndex, 0xe38c)                                                                                            \
    X(RegE38D, 0xe38d)                                                                                                 \
    X(RegE38E, 0xe38e)                                                                                                 \
    X(PrimitiveCoreCount, 0xe3b0)                                                                                      \
    /* Vertex fetch */                                                                                                 \
    X(VfdControl0, 0xe400)                                                                                             \
    X(VfdControl1, 0xe401) /* 5 */                                                                                     \
    X(VfdIndexOffset, 0xe408)                                                                                          \
    X(VfdInstanceOffset, 0xe409)                                                                                       \
    X(VfdBuffer, 0xe40a) /* address (2), size; this and the next repeat every TavVertexBindingStride registers */      \
    X(VfdStride, 0xe40d)                                                                                               \
    X(VfdDecode, 0xe48a)      /* 32 x (decode word, step rate) */                                                      \
    X(VfdDestination, 0xe4ca) /* 32 */                                                                                 \
    X(VfdCoreCount, 0xe4f0)                                                                                            \
    /* Shader processor */                                                                                             \
    X(SpControl, 0xe580)                                                                                               \
    X(SpCachePlacement, 0xe584) /* vertex, fragment, tessellation control, tessellation evaluation, geometry */        \
    X(SpCsCachePlacement, 0xe589)                                                                                      \
    X(RegE58A, 0xe58a)                                                                                                 \
    X(RegE58B, 0xe58b)                                                                                                 \
    X(VsControl, 0xe590)                                                                                               \
    X(VsConfig, 0xe591)                                                                                                \
    X(VsOutputCount, 0xe592)                                                                                           \
    X(VsOutputRegisters, 0xe593) /* 16 */                                                                              \
    X(VsOutputLocations, 0xe5a3) /* 8 */                                                                               \
    X(VsCode, 0xe5ab)            /* offset, address (2) */                                                             \
    X(VsPrivateMemory, 0xe5ae)   /* 4 */                                                                               \
    X(FsControl, 0xe5c0)                                                                                               \
    X(FsConfig, 0xe5c1)                                                                                                \
    X(FsCode, 0xe5c2)          /* offset, address (2) */                                                               \
    X(FsPrivateMemory, 0xe5c5) /* 4 */                                                                                 \
    X(SpBlendControl, 0xe5c9)                                                                                          \
    X(FsOutputControl, 0xe5ca)                                                                                         \
    X(FsOutputRegister, 0xe5cb)     /* 8 */                                                                            \
    X(FsOutputFormat, 0xe5d3)       /* 8 */                                                                            \
    X(FsExtraOutputControl, 0xe5db) /* then one register for each such output */                                       \
    X(CsControl, 0xe5f0)                                                                                               \
    X(CsConfig, 0xe5f1)                                                                                                \
    X(CsCode, 0xe5f2)          /* offset, address (2) */                                                               \
    X(CsPrivateMemory, 0xe5f5) /* 4 */                                                                                 \
    X(CsLocalMemory, 0xe5f9)                                                                                           \
    X(TcsConfig, 0xe601)                                                                                               \
    X(TcsPrivateMemory, 0xe605) /* 4 */                                                                                \
    X(TesConfig, 0xe611)                                                                                               \
    X(TesPrivateMemory, 0xe62e) /* 4 */                                                                                \
    X(GsConfig, 0xe641)                                                                                                \
    X(GsPrivateMemory, 0xe65e) /* 4 */                                                                                 \
    /* Texture unit */                                                                                                 \
    X(VsTextureCount, 0xe700)                                                                                          \
    X(TcsTextureCount, 0xe701)                                                                                         \
    X(TesTextureCount, 0xe702)                                                                                         \
    X(GsTextureCount, 0xe703)                                                                                          \
    X(TpSamples, 0xe704)                                                                                               \
    X(TpDstSamples, 0xe705)                                                                                            \
    X(BorderColorAddress, 0xe706)  /* 2 */                                                                             \
    X(BindlessSamplerBase, 0xe70e) /* 5 x 2 */                                                                         \
    X(BindlessTextureBase, 0xe718) /* 5 x 2 */                                                                         \
    X(VsSamplerBase, 0xe722)       /* this and all bases below: 2 */                                                   \
    X(TcsSamplerBase, 0xe724)                                                                                          \
    X(TesSamplerBase, 0xe726)                                                                                          \
    X(GsSamplerBase, 0xe728)                                                                                           \
    X(VsTextureBase, 0xe72a)                                                                                           \
    X(TcsTextureBase, 0xe72c)                                                                                          \
    X(TesTextureBase, 0xe72e)                                                                                          \
    X(GsTextureBase, 0xe730)                                                                                           \
    X(FsTextureCount, 0xe750)                                                                                          \
    X(CsTextureCount, 0xe751)                                                                                          \
    X(FsSamplerBase, 0xe75a)                                                                                           \
    X(CsSamplerBase, 0xe75c)                                                                                           \
    X(FsTextureBase, 0xe75e)                                                                                           \
    X(CsTextureBase, 0xe760)                                                                                           \
    X(CsBorderColorAddress, 0xe762) /* 2 */                                                                            \
    X(RegE764, 0xe764)                                                                                                 \
    X(CsBindlessSamplerBase, 0xe76c) /* 5 x 2 */                                                                       \
    X(CsBindlessTextureBase, 0xe776) /* 5 x 2 */                                                                       \
    /* Shader launch */                                                                                                \
    X(LaunchControl0, 0xe784)                                                                                          \
    X(LaunchControl1, 0xe785)                                                                                          \
    X(FsSystemValueRegisters, 0xe786) /* 3 */                                                                          \
    X(RegE789, 0xe789)                                                                                                 \
    X(ShaderStateUpdate, 0xe78a)                                                                                       \
    X(LaunchCachePlacement, 0xe78b) /* the stages as in SpCachePlacement */                                            \
    X(LaunchCsCachePlacement, 0xe790)                                                                                  \
    X(VsLaunchControl, 0xe791) /* the stages as in SpCachePlacement */                                                 \
    X(FsLaunchControl, 0xe792)                                                                                         \
    X(CsLaunchControl, 0xe796)                                                                                         \
    X(CsWorkgroupSize, 0xe7b0)                                                                                         \
    X(CsGlobalSize, 0xe7b1)      /* 3 x (size, offset) */                                                              \
    X(CsDispatchControl, 0xe7b7) /* 2 */                                                                               \
    /* What a preempted context reloads */                                                                             \
    X(InlineConstantStream, 0xe7c0) /* address (2), size */                                                            \
    X(VsCacheOffsets, 0xe7c3)       /* this and the other offsets: 2 */                                                \
    X(TcsCacheOffsets, 0xe7c8)                                                                                         \
    X(TesCacheOffsets, 0xe7cd)                                                                                         \
    X(GsCacheOffsets, 0xe7d2)                                                                                          \
    X(FsCacheOffsets, 0xe7d7)                                                                                          \
    X(CsInlineConstantStream, 0xe7d9) /* address (2), size */                                                          \
    X(CsCacheOffsets, 0xe7dc)

// Gives the GPU's register numbers as a scoped enum and turns a raw number back into a name for
// traces. One macro list feeds both directions: it expands once into these enumerators and once
// into a table of number and name pairs, so the two cannot disagree. Code that addresses a run
// starts at the named register and adds an offset with operator+, using the stride constants where
// a group repeats. TavFindRegName goes the other way and scans the table for the nearest entry at
// or below a number, which depends on the list being in ascending order. The fixed uint32_t type
// lets a TavReg hold numbers without an enumerator.
enum class TavReg : uint32_t {
// NOLINTNEXTLINE(bugprone-macro-parentheses): the first argument is the enumerator's name
#define TAV_REG_ENUMERATOR(name, number) name = number,
    // Each X entry becomes one enumerator, such as Scratch0 = 0xb79, and an enum allows the comma
    // left after the last one. A new register needs just one new X line at its place by number,
    // and the name table picks it up as well. Comments inside the list have to be block comments:
    // the backslashes join its lines into one before comments are removed, so a // comment would
    // swallow every entry after it. The helper macro is undefined straight afterwards so that its
    // name does not reach the code that includes this header.
    TAV_REGS(TAV_REG_ENUMERATOR)
#undef TAV_REG_ENUMERATOR
};

// Counts registers, not names, and takes in the unnamed gaps between them. The block starts at
// 0xe7c0 and ends with the second register of CsCacheOffsets, 0xe7dd, so its length is 0xe7dd -
// 0xe7c0 + 1 = 30. The named runs account for 18 of these and the four gaps of three, such as
// 0xe7c5 to 0xe7c7, for the other 12. If a run is added behind CsCacheOffsets and belongs to the
// block, this count has to grow with it, because nothing derives it from the list.
constexpr uint32_t TavPreemptionReloadRegCount = 30; // from InlineConstantStream on
// The register layout depends on this limit, so it cannot be raised on its own. Eight flag buffers
// of four registers fill 0xe243 to 0xe262, and the next register is ResolveFlagBuffer at 0xe263.
// FsOutputRegister likewise runs for eight registers from 0xe5cb and meets FsOutputFormat at
// 0xe5d3, whose own eight end just before FsExtraOutputControl at 0xe5db. Target indices therefore
// go from 0 to 7; an index of 8 would write into the neighbouring run instead of failing.
constexpr uint32_t TavMaxColorTargets = 8;
// One target's group is a control word, a blend word and the five registers of ColorBuffer, which
// makes 1 + 1 + 5 = 7. The same multiple of the stride is added to whichever of the three names is
// wanted: for target 2 the offset is 14, giving TargetControl at 0xe15e, TargetBlend at 0xe15f and
// ColorBuffer from 0xe160. The groups follow each other without gaps, so writing more than five
// registers from a ColorBuffer runs into the next target's control word. The last group, for
// target 7, ends at 0xe187.
constexpr uint32_t TavColorTargetStride = 7;
// Differs from TavColorTargetStride because the flag buffers lie in a block of their own, with two
// address registers, a pitch and a slice pitch for each target. Target 1 starts at 0xe243 + 4 =
// 0xe247 and target 7 at 0xe243 + 28 = 0xe25f. The two strides must not be exchanged: a step of 7
// here would put target 1 at 0xe24a, on the slice pitch of that target's group, and every later
// one would be misplaced too.
constexpr uint32_t TavColorFlagBufferStride = 4;
// A binding takes two address registers, a size and a stride, so VfdBuffer and VfdStride both step
// by 4. Binding 1 has its address at 0xe40e and its stride at 0xe411. The space up to VfdDecode at
// 0xe48a is 0x80 registers, enough for 32 bindings, the last starting at 0xe486. The stride here
// is a distance between register groups; it has nothing to do with the value written to VfdStride.
constexpr uint32_t TavVertexBindingStride = 4;

// A register further along a run.
constexpr TavReg operator+(TavReg first, uint32_t offset)
{
    // A scoped enum has no arithmetic of its own, so the number is taken out, added to and put
    // back. The offset counts registers, not bytes. VizStreamAddress + 3 gives 0xbe3, a valid
    // TavReg value although no enumerator has it, and TargetBlend + 2 * TavColorTargetStride gives
    // 0xe15f. Nothing checks the end of a run: Scratch0 + 1 is simply Scratch1, and an offset that
    // is too large names some other register. The sum is unsigned and wraps at 32 bits. The
    // register has to be the left operand, as there is no overload for the reverse order.
    return static_cast<TavReg>(static_cast<uint32_t>(first) + offset);
}

// The name of a register, for traces: its own, or that of the run it lies in with its place ("VizStreamAddress+3").
struct TavRegName {
    // The first register of the run, or the single register that the name stands for. It is both
    // the key by which the table is ordered and the base from which a place in the run is counted:
    // a raw number minus this value is the offset. It stays first in the struct because the table
    // fills the members by position.
    TavReg reg;
    // The enumerator's spelling, made by the preprocessor from the list entry, so renaming a
    // register also changes the text in traces. It points to a string literal, which lasts for the
    // whole program and must not be freed or written to. It holds the bare name without an offset;
    // a suffix such as +3 has to be added by whoever prints it.
    const char* name;
};

// The second expansion of TAV_REGS, which turns the entry for Scratch0 into {TavReg::Scratch0,
// "Scratch0"}. The number parameter goes unused because the enumerator already carries it. Rows
// keep the order of the list, and the compiler counts them, so there is no size to maintain. Being
// constexpr makes the table readable by the static_assert below and by lookups at compile time.
// Being inline gives all translation units that include the header one shared array, so the
// address of a row is the same everywhere in the program.
inline constexpr TavRegName TavRegNames[] = {
#define TAV_REG_NAME(name, number) {TavReg::name, #name},
    TAV_REGS(TAV_REG_NAME)
#undef TAV_REG_NAME
};

// TavFindRegName keeps the last row that is not above its number, so one row out of place would
// give wrong names without any error. If Scratch1 (0xb7a) stood after ScratchRendersToGmem
// (0xb7b), looking up 0xb7b would end on Scratch1 with an offset of 1. The empty braces choose the
// default less-than comparison, and the projection compares rows by reg alone. Equal neighbours
// pass the check: two names for one number are allowed, and the lookup then returns the later of
// them.
static_assert(std::ranges::is_sorted(TavRegNames, {}, &TavRegName::reg), "registers are listed by number");

// The named register at or below `number` within a run's reach, or null.
constexpr const TavRegName* TavFindRegName(uint32_t number)
{
    // The distance from a named register at which the lookup gives up. The table stores no
    // lengths, so this one figure applies to every row. Offsets 0 to 31 are accepted and 32 is
    // refused: with CounterControl at 0x464 and the next name far above it, 0x483 still yields
    // CounterControl, while 0x484 yields null. A result therefore means the nearest name below,
    // and does not prove that the number belongs to that run. Raising the figure would attach
    // names to more of the numbers in the gaps.
    constexpr uint32_t LongestRun = 32;
    // Stays null when the number is below the first row, 0x464, since no row then satisfies the
    // comparison in the loop. Otherwise it points into TavRegNames itself, not at a copy, so it
    // remains valid after the function returns.
    const TavRegName* found = nullptr;
    // Walks the whole table without leaving early, and each row that is not above the number
    // replaces the one before. As the rows ascend, the last replacement is the greatest register
    // at or below the number. For 0xbe3 the rows up to VizStreamAddress at 0xbe0 all match,
    // VizStreamSize at 0xc00 and those after it do not, and VizStreamAddress remains. The cost is
    // the same for every number, one pass over all rows, which matters if a trace looks up many
    // registers. The cast is needed because a scoped enum does not compare with an integer.
    for (const TavRegName& entry : TavRegNames)
        if (static_cast<uint32_t>(entry.reg) <= number) found = &entry;
    // The null test has to come first, because the second half reads through the pointer and is
    // skipped when the first is true. The subtraction cannot wrap, as the loop kept only rows at
    // or below the number. For 0xbe3 it gives 0xbe3 - 0xbe0 = 3 and the row is accepted. For
    // 0x1fff the nearest row is RegF02 at 0xf02, the distance is 0x10fd, and the result is null
    // instead of a misleading name with a huge offset.
    if (found == nullptr || number - static_cast<uint32_t>(found->reg) >= LongestRun) return nullptr;
    // The row describes the start of the run, not the number that was asked for. A caller gets the
    // place by subtracting reg from its own number: 0 means an exact hit and the name alone is
    // enough, while 3 from VizStreamAddress is what a trace shows as +3. Callers must test for
    // null before reading the row, and can print the raw number in that case. The row belongs to
    // the table and is read-only.
    return found;
}
