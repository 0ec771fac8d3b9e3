#include "backend/state/shaders/program.h"
#include "support/program_fixture.h"

#include <map>
#include <numeric>

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::IsSupersetOf;
using Words = std::vector<uint32_t>;
using Registers = std::map<uint32_t, uint32_t>;

struct Decoded {
    Registers registers;
    std::vector<Words> loads;

    uint64_t Address(uint32_t low) const { return Make64(registers.at(low) & ~31u, registers.at(low + 1)); }
};

Decoded Decode(std::span<const uint32_t> stream)
{
    Decoded decoded;
    while (!stream.empty()) {
        const uint32_t header = stream[0];
        const bool isWrite = header >> 28 == 4;
        const auto payload = stream.subspan(1, header & 0x7f);
        for (uint32_t i = 0; isWrite && i < payload.size(); i++)
            decoded.registers[GetField<8, 26>(header) + i] = payload[i];
        if (!isWrite && GetField<16, 22>(header) == 0x5c) {
            for (size_t i = 0; i < payload.size(); i += 2)
                decoded.registers[payload[i]] = payload[i + 1];
        } else if (!isWrite && GetField<16, 22>(header) != 0x10) {
            EXPECT_EQ(header >> 16, 0x70b0u);
            decoded.loads.emplace_back(payload.begin(), payload.end());
        }
        stream = stream.subspan(1 + payload.size());
    }
    return decoded;
}

ZelcIoRecord Io(uint8_t reg, uint32_t mask, uint32_t location, uint32_t interpolation = 0, uint32_t flags = 0)
{
    return {{}, mask, reg, {}, flags, interpolation, location, {}};
}

// Links give the shaders that the test describes, so that every expected value can be worked out by hand.
class HwProgramTest : public ProgramDriverTest {
protected:
    void SetUp() override
    {
        Open({.settings = {{"WorkaroundOverrideAll", "2"}, {"MaxPrimThreshold", "63"}, {"ComputeGroupCap", "1"}}});
        std::iota(m_bytes.begin(), m_bytes.end(), 1);
        Describe(m_vs, ZelcShaderVertex, 3);
        Describe(m_binningVs, ZelcShaderVertex, 1);
        Describe(m_fs, ZelcShaderFragment, 9);
        Describe(m_cs, ZelcShaderCompute, 40);
        m_binningVs.flags = ZelcShaderIsBinningPass;
        m_vs.vertex.drawParamConstant = m_binningVs.vertex.drawParamConstant = ZelcUnused;
        m_fs.fragment.shadingRate = ZelcUnused;
    }

    void Describe(MRK_METADATA_HWSHADER& shader, E_ZELC_SHADERTYPE type, uint32_t codeUnits)
    {
        std::memset(&shader, 0, sizeof(shader));
        shader.type = type;
        shader.code = shader.immediates = m_bytes.data();
        shader.codeSize = codeUnits * 128 - 8;
    }

    void Give(const std::vector<MRK_METADATA_HWSHADER*>& shaders)
    {
        CompilerControl::OverrideMetadata([this, shaders](ZELC_LINKPROGRAM_RESULT& link) {
            link.shaderCount = 0;
            for (MRK_METADATA_HWSHADER* shader : shaders) {
                ZELC_METADATA_SHADER& record = m_records.emplace_back();
                record.hardware = shader;
                link.shaders[link.shaderCount++] = &record;
            }
        });
    }

    const TavHwProgram& Link(const std::vector<MRK_METADATA_HWSHADER*>& shaders)
    {
        Give(shaders);
        return AsTav(MakeProgram(Graphics()))->HwProgram();
    }

    static Decoded State(const TavHwProgram& program, ZelGfxPass pass = ZelGfxPassRender)
    {
        return Decode(program.Stream(TavProgramStreamState, pass));
    }

    // Hardware programs point at these until the device closes.
    std::array<uint8_t, 64 * 128> m_bytes;
    MRK_METADATA_HWSHADER m_vs, m_binningVs, m_fs, m_cs;
    std::list<ZELC_METADATA_SHADER> m_records;
};

TEST_F(HwProgramTest, ABareProgramHasTheFixedRegisters)
{
    m_vs.constantDwords = 21;
    const TavHwProgram& program = Link({&m_vs, &m_binningVs, &m_fs});
    EXPECT_EQ(program.Stream(TavProgramStreamState).size(), 86u + 22 + 2 + 10 + 5);
    EXPECT_EQ(program.Stream(TavProgramStreamState, ZelGfxPassBinning).size(), 86u + 12 + 10);

    const Decoded render = State(program);
    EXPECT_THAT(render.registers,
                IsSupersetOf(Registers{{0xe78a, 0x20fffff}, {0xe580, 0x10},      {0xe298, 0xffff}, {0xe280, 0x10001},
                                       {0xe78b, 1},         {0xe78c, 0x1a0d},    {0xe78d, 0x1a0c}, {0xe585, 0x1a0d},
                                       {0xe7d7, 6},         {0xe7d8, 26},        {0xe590, 2},      {0xe5c0, 0x40002},
                                       {0xe592, 1},         {0xe593, 0x100},     {0xe29d, 0xffff}, {0xe29a, 0xffff00},
                                       {0xe401, 0xfcfcfc},  {0xe402, 0xfcfc},    {0xe404, 0xfc},   {0xe2a0, 0xff},
                                       {0xe5b1, 0},         {0xe403, 0xfcfcfcfc}}));
    EXPECT_EQ(program.LaunchRegs().launchControl1, 63u);

    // The fragment code comes first, and each stage prefetches a power of two of its units.
    const Decoded binning = State(program, ZelGfxPassBinning);
    EXPECT_EQ(render.Address(0xe5ac), render.Address(0xe5c3) + 9 * 128);
    EXPECT_EQ(binning.Address(0xe5ac), render.Address(0xe5c3) + 12 * 128);
    EXPECT_EQ(render.registers.at(0xe5c3) & 31, 7u);
    EXPECT_EQ(render.registers.at(0xe5ac) & 31, 1u);
    EXPECT_THAT(binning.registers, IsSupersetOf(Registers{{0xe78b, 1}, {0xe78c, 0x1adf}, {0xe586, 0x1ade}}));
    EXPECT_FALSE(binning.registers.contains(0xe5c0));

    // The GPU finds the code there.
    TestGpu gpu;
    const GpuBuffer copy = gpu.Allocate(1);
    gpu.Run([&](Pm4Writer& out) {
        out.Op(Pm4OpMemToMem, 0, Pm4Address{copy.address}, Pm4Address{render.Address(0xe5ac) + 4});
    });
    EXPECT_EQ(copy.words[0], 0x08070605u);
}

TEST_F(HwProgramTest, TranscribesVertexOutputsAndFragmentInputs)
{
    ZelcIoRecord varyings[] = {Io(4, 0xf, 0), Io(8, 0x3, 5, 1)};
    uint8_t registers[2][4] = {{12}, {16}};
    uint32_t locations[] = {ZelcUnused, 24}, masks[] = {0xf, 0x7};
    ZelcVertexMetadata& vs = m_vs.vertex;
    m_vs.vertexOutputCount = vs.additionalOutputCount = 2;
    vs.outputs = varyings;
    vs.additionalOutputRegisters = registers;
    vs.additionalOutputLocations = locations;
    vs.additionalOutputMasks = masks;
    vs.clipDistanceMask = 3;
    vs.cullDistanceMask = 4;
    vs.outputFlags = ZelcWritesPosition | ZelcWritesPointSize;
    vs.positionRegister = 0x20;
    vs.positionLocation = 28;
    vs.pointSizeRegister = 0x24;
    vs.pointSizeLocation = 32;
    vs.inputCount = 3;
    vs.inputFlags = ZelcReadsVertexIndex;
    vs.vertexIndexRegister = 7;
    m_vs.primaryFootprint = 9;
    m_vs.secondaryFootprint = 4;

    ZelcIoRecord colors[] = {Io(2, 0xf, 0), Io(6, 0x3, 2, 0, ZelcIoHalfPrecision)};
    uint32_t interpolators[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15};
    ZelcFragmentMetadata& fs = m_fs.fragment;
    fs.inputCount = fs.colorOutputCount = 2;
    fs.inputs = varyings;
    fs.colorOutputs = colors;
    fs.inputFlags = 0x700 | 0xf6; // the point coordinate, the facing, and z and w alone of the position
    fs.pointCoordLocation = 8;
    fs.pointCoordComponent = 1;
    fs.interpolatorMask = 0b100110;
    fs.interpolatorRegisters = interpolators;
    fs.coordZwRegister = 0x30;
    fs.frontFacingRegister = 0x31;
    fs.sampleInputFlags = ZelcReadsSampleMask;
    fs.sampleMaskInRegister = 0x32;
    fs.shadingRate = 3;
    fs.outputFlags = ZelcWritesDepth;
    fs.depthRegister = 1;
    fs.controlFlags = 0x18;

    const TavHwProgram& program = Link({&m_vs, &m_binningVs, &m_fs});
    EXPECT_THAT(State(program).registers,
                IsSupersetOf(Registers{
                    {0xe592, 7},     {0xe593, 0x03080f04}, {0xe594, 0x07100000}, {0xe595, 0x01240f20},
                    {0xe596, 0x320}, {0xe5a3, 0x18001400}, {0xe5a4, 0x21201c},   {0xe001, 0x403},
                    {0xe389, 7},     {0xe29a, 0x18ff07},   {0xe385, 0x800},      {0xe29d, 0x201c},
                    {0xe400, 3},     {0xe401, 0xfcfc07},   {0xe590, 0xc12},      {0xe280, 0x10823},
                    {0xe282, 0},     {0xe283, 0xa500},     {0xe28c, 0x24},       {0xe294, 0xffcffff0},
                    {0xe147, 0x30f}, {0xe5c0, 0x15000a},
                }));
    EXPECT_EQ(program.LaunchRegs().launchControl1, 1024u / 35 - 1);
    EXPECT_EQ(program.VertexRegs(ZelGfxPassRender).primitiveControl, 35u);
    EXPECT_EQ(State(program, ZelGfxPassBinning).registers.at(0xe592), 1u);

    const TavFragmentProgramRegs& regs = program.FragmentRegs();
    EXPECT_THAT(regs.systemValueRegisters, ElementsAre(0xfc32fc31, 0xfc1211fc, 0x30fc15fc));
    EXPECT_THAT((Words{regs.rasterInputControl, regs.rbInputControl0, regs.rbInputControl1, regs.rbOutputControl,
                       regs.outputControl, regs.outputRegisters[2], regs.writtenTargets}),
                ElementsAre(0x32a, 0x32a, 0x1b, 0x40, 0x3f80, 0x106, 0b101));
}

TEST_F(HwProgramTest, TheLastInputLocationLeavesTheNextRegistersAlone)
{
    ZelcIoRecord inputs[] = {Io(0, 0x1, 16), Io(0, 0xf, 31, 1)};
    m_fs.fragment.inputs = inputs;
    m_fs.fragment.inputCount = 2;
    const Registers registers = State(Link({&m_vs, &m_fs})).registers;
    EXPECT_THAT(registers, IsSupersetOf(Registers{
                               {0xe289, 0x55000000}, {0xe296, 0xfffffffe}, {0xe298, 0xffff}, {0xe29a, 0xffff00}}));
    EXPECT_FALSE(registers.contains(0xe299));
}

TEST_F(HwProgramTest, EntriesWithoutALoadKeepTheirRoomAsFiller)
{
    ZelcConstantEntry entries[] = {{0, 20, 16, 0}, {0, 7, 19, 0}, {1, 8, 17, 0}, {0, 9, 2, 0}, {3, 9, 2, 5}};
    m_vs.constantEntries = entries;
    m_vs.constantEntryCount = 5;
    m_vs.immediateSize = 16;
    m_vs.constantFlags = ZelcNoImmediateAddress;

    const TavHwProgram& program = Link({&m_vs, &m_fs});
    EXPECT_THAT(State(program).loads, ElementsAre(Words{0xe30009, 0x20051, 0}));
    EXPECT_THAT(program.Stream(TavProgramStreamState).subspan(program.InlineConstantOffset()),
                ElementsAre(0x70b08003, 0xe30009, 0x20051, 0, 0x70100007, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_THAT(program.Stream(TavProgramStreamPushConstants), ElementsAre(0x70108003, 0, 0, 0));
}

TEST_F(HwProgramTest, LoadsEachKindOfConstant)
{
    Open({.settings = {{"WorkaroundOverride[5]", "1"}, {"BinningShaderVariant", "0"}}});
    ZelcConstantEntry entries[] = {{8, 20, 16, 4}, {2, 7, 19, 1}, {3, 9, 2, 5}, {1, 12, 14, 0}, {1, 0, 15, 0}};
    m_vs.constantEntries = m_fs.constantEntries = entries;
    m_vs.constantEntryCount = 5;
    m_fs.constantEntryCount = 2;
    m_vs.immediateSize = m_fs.immediateSize = 48;
    m_fs.constantFlags = ZelcNoImmediateAddress;
    m_vs.vertex.drawParamConstant = 13;
    m_fs.fragment.inputFlags = ZelcFragmentUsesViewState;
    m_fs.fragment.viewStateConstant = 3;

    const TavHwProgram& program = Link({&m_vs, &m_fs});
    const Decoded render = State(program);
    const uint64_t vs = render.Address(0xe5ac) + 3 * 128, fs = render.Address(0xe5c3) + 9 * 128;
    EXPECT_THAT(render.loads,
                ElementsAre(Words{0x600004, 1, 0, Low32(vs), High32(vs), 0, 0},
                            Words{0xa20005, Low32(vs) + 17, High32(vs)}, Words{0xb20005, Low32(fs) + 17, High32(fs)},
                            Words{0xe30009, 0x20051, 0}, Words{0x63000c, 0xe0001, 0}));
    for (const ZelGfxPass pass : {ZelGfxPassRender, ZelGfxPassBinning}) {
        const auto inlined = program.Stream(TavProgramStreamState, pass).subspan(program.InlineConstantOffset(pass));
        EXPECT_EQ(inlined.size(), 12u);
        EXPECT_EQ(Decode(inlined).registers, (Registers{{0xe78a, 0}}));
        EXPECT_THAT(Decode(program.Stream(TavProgramStreamDrawParams, pass)).loads,
                    ElementsAre(Words{0x61000d, 577, 0}));
    }
    EXPECT_EQ(State(program, ZelGfxPassBinning).Address(0xe5ac), render.Address(0xe5ac));

    EXPECT_THAT(Decode(program.Stream(TavProgramStreamPushConstants)).loads,
                ElementsAre(Words{0xa10007, 65, 0}, Words{0xb10007, 65, 0}));
    EXPECT_EQ(program.Stream(TavProgramStreamPushConstants, ZelGfxPassBinning).size(), 4u);
    EXPECT_THAT(Decode(program.Stream(TavProgramStreamViewState)).loads, ElementsAre(Words{0x710003, 513, 0}));
    EXPECT_THAT(program.Stream(TavProgramStreamViewState, ZelGfxPassBinning), IsEmpty());
}

TEST_F(HwProgramTest, LargeShadersMoveTheCacheSplitAndShareOnePrivateMemory)
{
    Describe(m_vs, ZelcShaderVertex, 38);
    m_vs.privateDwords = 129;
    m_fs.secondMemorySize = 5;
    m_fs.resourceFlags = ZelcPrivateMemoryFlag;
    const Decoded render = State(Link({&m_vs, &m_fs}));
    EXPECT_EQ(render.registers.at(0xe5ac) & 31, 31u);
    EXPECT_THAT(
        render.registers,
        IsSupersetOf(Registers{
            {0xe78c, 0x2601}, {0xe5ae, 0x02020002}, {0xe5c5, 0x02020002}, {0xe5b1, 0x80000101}, {0xe5c8, 0x101}}));
    EXPECT_EQ(render.Address(0xe5af), render.Address(0xe5c6));

    Open({.settings = {{"WorkaroundOverride[9]", "1"}}});
    EXPECT_EQ(State(Link({&m_vs, &m_fs})).registers.at(0xe5ac) & 31, 3u);
}

TEST_F(HwProgramTest, FixedSharesPlaceEveryStageWithoutThePreemptionRegisters)
{
    Open({.settings = {{"PreemptionStyle", "0"},
                       {"FixedCacheDistribution", "1"},
                       {"CacheDistributionStage[0]", "8"},
                       {"CacheDistributionStage[1]", "4"},
                       {"CacheDistributionStage[2]", "2"},
                       {"CacheDistributionStage[3]", "1"},
                       {"InstrCacheSplit[0]", "16"},
                       {"InstrCacheSplit[3]", "4"}}});
    Describe(m_cs, ZelcShaderGeometry, 2);
    const TavHwProgram& program = Link({&m_vs, &m_cs, &m_fs});
    EXPECT_EQ(program.Stream(TavProgramStreamState).size(), 68u + 22 + 2 + 10 + 5);

    // Constants at 15, 8, 12 and 14; instructions at 20, 20, 16 and 16.
    const Registers registers = State(program).registers;
    EXPECT_THAT(registers,
                IsSupersetOf(Registers{{0xe78c, 0x141f}, {0xe78d, 0x1410}, {0xe78e, 0x1018}, {0xe78f, 0x101d}}));
    EXPECT_FALSE(registers.contains(0xe7c3));
}

TEST_F(HwProgramTest, AComputeProgramHasOneStream)
{
    m_cs.compute = {ZelcComputeWideWaves, 5000, 3, {8, 2, 1}, 0x10, 0x11, 0x12, 0x13};
    m_cs.privateDwords = 1;
    m_cs.secondMemorySize = 5;
    uint32_t storage[] = {0, 4};
    m_cs.storageMask = storage;
    m_cs.storageMaskWordCount = 2;

    const TavHwProgram& program = Link({&m_cs});
    EXPECT_EQ(program.Stream(TavProgramStreamState).size(), 41u);
    EXPECT_THAT(program.Stream(TavProgramStreamState, ZelGfxPassBinning), IsEmpty());
    EXPECT_THAT(State(program).registers, IsSupersetOf(Registers{{0xe78a, 0x1f00000},
                                                                 {0xe784, 4},
                                                                 {0xe785, 7},
                                                                 {0xe788, 0xfcfcfcfc},
                                                                 {0xe789, 0xfc},
                                                                 {0xe790, 1},
                                                                 {0xe589, 1},
                                                                 {0xe796, 1},
                                                                 {0xe5f0, 0x1a},
                                                                 {0xe5f9, 0x45},
                                                                 {0xe5f5, 0x02010001},
                                                                 {0xe5f8, 0x80000081},
                                                                 {0xe280, 0}}));
    EXPECT_EQ(program.ComputeRegs().workgroupSize, 0x101fu);
    EXPECT_EQ(program.ComputeRegs().inputRegisters, 0x10111312u);

    // The second allocation is the private memory.
    KrnControl::FailCall("krn_memory_alloc_pure", 1);
    EXPECT_NE(TryProgram(Graphics()), ZelSuccess);
}

TEST_F(HwProgramTest, KeepsMetadataWithinItsRegisters)
{
    ZelcOutputControl output = {126, 1, 2, 3, 4, 5, 1, {}};
    m_fs.fragment.outputControls = &output;
    m_fs.fragment.outputControlCount = 1;
    m_fs.fragment.outputControlFlags = 2;
    std::vector<ZelcIoRecord> many(40, Io(1, 0xf, 32));
    m_vs.vertex.outputs = m_fs.fragment.inputs = m_fs.fragment.colorOutputs = many.data();
    m_vs.vertexOutputCount = m_fs.fragment.inputCount = m_fs.fragment.colorOutputCount = 40;
    EXPECT_THAT(State(Link({&m_vs, &m_fs})).registers,
                IsSupersetOf(Registers{{0xe5db, 0x11}, {0xe5dc, 0xa50310fe}, {0xe592, 32}, {0xe147, 0}}));

    output.reg = 127;
    EXPECT_EQ(TryProgram(Graphics()), ZelErrorGeneral);
    m_fs.fragment.outputControlCount = 5;
    EXPECT_EQ(TryProgram(Graphics()), ZelErrorGeneral);

    // An unknown type hides the shaders after it.
    m_cs.type = E_ZELC_SHADERTYPE{6};
    EXPECT_EQ(Link({&m_vs, &m_cs, &m_fs}).Shader(ZelHwShaderFragment), nullptr);
}

} // namespace
