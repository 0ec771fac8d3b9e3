/*
 * Describes every built-in blit program as a pair of a vertex and a pixel shader, and hands out a
 * pair by program number. Each description joins a code array from shader_code.h with its register
 * counts, its inputs and outputs and any constants it carries. The two halves of a pair meet
 * through slots: what the vertex shader exports in a slot, the pixel shader reads from the same
 * one. Several programs share a vertex shader, so a change to one affects every row that names it.
 * Everything is built at compile time and never changes, so lookups need no setup.
 */
#include "blt/backend/shaders/shader_data.h"

#include "blt/backend/shaders/shader_code.h"
#include "common/int_math.h"

namespace {

// One bit per component, x lowest: Xy is 1 + 2 = 3, and W alone is 8.
enum ComponentMask : uint32_t { Xy = 0x3, Xyz = 0x7, W = 0x8, Xyzw = 0xf };

// ---- Vertex shaders ----

// The vertex index arrives in the register in which the position leaves.
constexpr uint32_t PositionRegister = 3;

// The fields are register, slot and mask. Position always leaves in slot 0; texture coordinates
// use slots 1 and 2.
constexpr BltShaderIo Position = {PositionRegister, 0, Xyzw};
constexpr BltShaderIo FillOutputs[] = {Position};
constexpr BltShaderIo CopyOutputs[] = {{7, 1, Xy}, Position};
constexpr BltShaderIo SecondTextureOutputs[] = {Position, {7, 1, Xy}};
// The slots do not follow the register numbers: the first coordinate is in register 11, the second
// in 7. All four components are exported, though the pixel shaders paired with it read only x and
// y.
constexpr BltShaderIo TwoCoordOutputs[] = {Position, {11, 1, Xyzw}, {7, 2, Xyzw}};
constexpr BltShaderIo LensOutputs[] = {Position, {7, 1, Xyz}};

constexpr uint32_t SpecialCopyAltVsConstants[16] = {0x30};

// Fills in what all vertex shaders here have in common. The spans only refer to the arrays, which
// therefore have to be constants with static storage.
constexpr BltVsData VertexShader(uint32_t fullRegisters, std::span<const uint32_t> code,
                                 std::span<const BltShaderIo> outputs, uint32_t constantWindowSize = 256,
                                 BltShaderConstants constants = {})
{
    return {.fullRegisters = fullRegisters,
            .halfRegisters = 1,
            .positionRegister = PositionRegister,
            .vertexIndexRegister = PositionRegister,
            .constantWindowStart = 8,
            .constantWindowSize = constantWindowSize,
            .code = code,
            .outputs = outputs,
            .constants = constants};
}

constexpr BltVsData FillVs = VertexShader(3, BltFillVsCode, FillOutputs);
constexpr BltVsData CopyVs = VertexShader(3, BltCopyVsCode, CopyOutputs);
constexpr BltVsData SecondTextureVs = VertexShader(3, BltSecondTextureVsCode, SecondTextureOutputs);
constexpr BltVsData ClearTypeVs = VertexShader(5, BltClearTypeVsCode, TwoCoordOutputs);
constexpr BltVsData LensCorrectionVs = VertexShader(5, BltLensCorrectionVsCode, LensOutputs);
// The smaller window makes room for the shader's own constants: it starts at 8 and holds 64, and
// they are placed at 72 = 8 + 64.
constexpr BltVsData SpecialCopyAltVs =
    VertexShader(5, BltSpecialCopyAltVsCode, TwoCoordOutputs, 64, {72, SpecialCopyAltVsConstants});

// ---- Pixel shaders ----

constexpr uint32_t Bits0And4 = BltPsBit0 | BltPsInput4;
// Leaves out BltPsBit0, which the single-sample copies set through Bits0And4.
constexpr uint32_t MsaaFlags = BltPsInput4 | BltPsInput14 | BltPsBit16;

constexpr BltShaderIo OneCoord[] = {{.slot = 1, .mask = Xy}};
constexpr BltShaderIo TwoCoords[] = {{.slot = 1, .mask = Xy}, {.slot = 2, .mask = Xy}};
constexpr BltShaderIo LensCoord[] = {{.slot = 1, .mask = Xyz}};
// For the programs that write to an unaligned destination: they also read the position, and have
// no colour outputs.
constexpr BltShaderIo PositionAndCoord[] = {{.slot = 0, .mask = Xy}, {.slot = 1, .mask = Xy}};

constexpr BltShaderIo WritesXyzw[] = {{.reg = 0, .mask = Xyzw}};
// The depth variant of the unaligned source read outputs the fourth component alone.
constexpr BltShaderIo WritesW[] = {{.reg = 0, .mask = W}};

// Limits of video range as fractions of 255: 16/255 is about 0.063, 235/255 about 0.922 and
// 240/255 about 0.941. They are stored as the bits of a float, since the constants are plain
// words.
constexpr uint32_t VideoRangeConstants[16] = {FloatBits(16.0f / 255), 0, 0, FloatBits(235.0f / 255),
                                              FloatBits(240.0f / 255)};
constexpr uint32_t SpecialCopyConstants[16] = {FloatBits(1)};
// Built in a lambda so that only the words that matter are named; the others stay zero. Word 7 is
// a pattern of all ones, not a float.
constexpr auto SpecialCopyAltConstants = [] {
    std::array<uint32_t, 32> words = {};
    words[0] = FloatBits(3);
    words[5] = FloatBits(5);
    words[6] = FloatBits(6);
    words[7] = ~0u;
    words[14] = FloatBits(1);
    words[27] = FloatBits(-1);
    return words;
}();

// In the order of TavBltShaderProgram. A pixel shader is: flags, full and half registers, run-time constant offset,
// code, inputs, colour outputs, constants.
constexpr BltShaderPair Programs[] = {
    {FillVs, {0, 1, 0, 8, BltFillPsCode, {}, WritesXyzw}},
    {CopyVs, {Bits0And4, 2, 0, 0, BltCopyPsCode, OneCoord, WritesXyzw}},
    {CopyVs, {Bits0And4, 4, 0, 8, BltCopyR8SrgbPsCode, OneCoord, WritesXyzw}},
    {CopyVs, {BltPsInput4, 1, 0, 0, BltCopySintPsCode, OneCoord, WritesXyzw}},
    {CopyVs, {BltPsInput4, 1, 0, 0, BltCopyUintPsCode, OneCoord, WritesXyzw}},
    {SecondTextureVs, {Bits0And4, 3, 0, 8, BltCopySecondTexturePsCode, OneCoord, WritesXyzw}},
    {CopyVs, {BltPsInput4, 3, 1, 0, BltResolveDepthPsCode, OneCoord, WritesXyzw}},
    {CopyVs, {BltPsInput4, 3, 1, 0, BltResolveSintPsCode, OneCoord, WritesXyzw}},
    {CopyVs, {BltPsInput4, 3, 1, 0, BltResolveUintPsCode, OneCoord, WritesXyzw}},
    {CopyVs, {Bits0And4, 3, 0, 8, BltCopyColorKeyPsCode, OneCoord, WritesXyzw}},
    {CopyVs, {Bits0And4, 1, 0, 8, BltCopyGdiAlphaPsCode, OneCoord, WritesXyzw}},
    {CopyVs, {Bits0And4, 2, 0, 8, BltCopyRgbToYcbcrPsCode, OneCoord, WritesXyzw}},
    {CopyVs, {Bits0And4, 2, 0, 8, BltCopyYcbcrToRgbFullPsCode, OneCoord, WritesXyzw}},
    {CopyVs, {Bits0And4, 2, 0, 8, BltCopyYcbcrToRgbVideoPsCode, OneCoord, WritesXyzw, {12, VideoRangeConstants}}},
    {ClearTypeVs, {Bits0And4, 5, 0, 8, BltClearTypeAPsCode, TwoCoords, WritesXyzw}},
    {ClearTypeVs, {Bits0And4, 3, 0, 8, BltClearTypeBPsCode, TwoCoords, WritesXyzw}},
    {CopyVs, {MsaaFlags, 1, 1, 0, BltCopyMsaaPsCode, OneCoord, WritesXyzw}},
    {LensCorrectionVs, {Bits0And4, 2, 0, 8, BltLensCorrectionPsCode, LensCoord, WritesXyzw}},
    {CopyVs, {Bits0And4, 3, 0, 8, BltSpecialCopyPsCode, OneCoord, WritesXyzw, {20, SpecialCopyConstants}}},
    {SpecialCopyAltVs,
     {Bits0And4, 5, 0, 8, BltSpecialCopyAltPsCode, TwoCoords, WritesXyzw, {20, SpecialCopyAltConstants}}},
    {CopyVs, {MsaaFlags, 4, 1, 8, BltCopyMsaaR8SrgbPsCode, OneCoord, WritesXyzw}},
    // An unaligned buffer is read in an integer format of up to four channels, every one of which reaches the image.
    {CopyVs, {BltPsInput4, 2, 0, 0, BltUnalignedSrcPsCode, OneCoord, WritesXyzw}},
    {CopyVs, {BltPsInput4, 2, 0, 0, BltUnalignedSrcDepthPsCode, OneCoord, WritesW}},
    {CopyVs, {BltPsInput4, 3, 0, 0, BltUnalignedDstPsCode, PositionAndCoord, {}}},
    {CopyVs, {BltPsInput4, 3, 0, 0, BltUnalignedDstUintPsCode, PositionAndCoord, {}}},
    {CopyVs, {BltPsInput4, 3, 0, 0, BltUnalignedDstSintPsCode, PositionAndCoord, {}}},
    {CopyVs, {BltPsInput4, 3, 0, 0, BltUnalignedDstDepthPsCode, PositionAndCoord, {}}},
};
// Catches a row that is missing or added, but not two rows that are swapped; the order has to be
// kept by hand.
static_assert(std::size(Programs) == TavBltShaderProgramCount);

} // namespace

// The number is used as an index without a check, so it must be below TavBltShaderProgramCount.
// The reference stays valid for the whole run.
const BltShaderPair& TavBltShadersOf(TavBltShaderProgram program) { return Programs[program]; }
