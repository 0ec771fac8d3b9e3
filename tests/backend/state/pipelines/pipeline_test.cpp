/*
 * Builds pipelines through the driver and checks what comes out: the register values in their
 * streams, the packets that point at those streams, and flags such as the LRZ control.
 * ExpectRegisters() compares what a render or binning pass would load, and Groups() checks a
 * packet against the streams it names. Where a result depends on shader metadata,
 * OverrideFragmentShader() must be in place before the pipeline is made, because it edits the
 * compiler's link result. The logic op codes and the vertex fetch words are tested directly,
 * without a device.
 */
#include "backend/state/pipelines/pipeline.h"

#include "compiler/control.h"
#include "support/pipeline_fixture.h"

namespace {

using testing::ElementsAre;
using testing::IsSupersetOf;

// The fields are fail, pass, depth fail, compare, compare mask, write mask and reference. This
// state leaves the stencil buffer unchanged, both by its operations and by its write mask of 0.
constexpr VkStencilOpState Keeps = {
    VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_COMPARE_OP_ALWAYS, 0xff, 0, 0};
// Writes stencil where the depth test fails, so hidden fragments have an effect and may not be
// dropped early.
constexpr VkStencilOpState CountsHidden = {
    VK_STENCIL_OP_KEEP, VK_STENCIL_OP_KEEP, VK_STENCIL_OP_INCREMENT_AND_WRAP, VK_COMPARE_OP_ALWAYS, 0xff, 0xff, 0};
// Writes the reference 1 where the stencil and depth tests pass, so a hidden fragment has no
// effect.
constexpr VkStencilOpState MarksEqual = {
    VK_STENCIL_OP_KEEP, VK_STENCIL_OP_REPLACE, VK_STENCIL_OP_KEEP, VK_COMPARE_OP_EQUAL, 0xff, 0xff, 1};

const TavPipeline& Tav(VkPipeline pipeline) { return *AsTav(FromHandle(pipeline)); }

// Checks a subset: a register that the pipeline writes but expected does not list goes unnoticed.
void ExpectRegisters(VkPipeline pipeline, const GpuRegisters& expected, bool binningPass = false)
{
    const GpuRegisters actual = PipelineRegisters(pipeline, binningPass);
    for (const auto& [reg, value] : expected)
        EXPECT_EQ(RegisterValue(actual, TavReg{reg}), value) << std::hex << "register " << reg;
}

// The group words of a packet, without their counts. Each entry must name its stream, and a bind's copy of the
// packet must hold its words and no more.
std::vector<uint32_t> Groups(const TavPipeline& pipeline, ZelGfxPass pass = ZelGfxPassRender)
{
    const std::span<const uint32_t> packet = pipeline.SetDrawStatePacket(pass);
    // The header counts the words after itself. Three words per group follow: ids with the count,
    // then the two halves of the address.
    EXPECT_EQ(packet[0], Pm4Type7(Pm4OpSetDrawState, packet.size() - 1));
    std::vector<uint32_t> copied(packet.size() + 1, 0xdeadbeef);
    pipeline.CopySetDrawStatePacket(copied.data(), pass);
    EXPECT_EQ(copied.back(), 0xdeadbeef) << "a word past the packet was written";
    copied.pop_back();
    EXPECT_THAT(copied, testing::ElementsAreArray(packet));
    std::vector<uint32_t> groups;
    for (size_t i = 1; i < packet.size(); i += 3) {
        // Group ids start at 1 and stream indices at 0. A first word of 0x03020010 would name
        // stream 2 with 16 words and be returned as 0x302.
        const TavPipelineStream& stream = pipeline.Streams(pass)[(packet[i] >> 24) - 1];
        EXPECT_EQ(packet[i] & 0xffff, stream.count);
        EXPECT_EQ(Make64(packet[i + 1], packet[i + 2]), stream.gpuAddress);
        groups.push_back(packet[i] >> 16);
    }
    return groups;
}

// Gives both faces the same operations. The state is taken by value, so the caller's copy stays
// reusable for other cases.
VkPipelineDepthStencilStateCreateInfo WithStencil(VkPipelineDepthStencilStateCreateInfo state,
                                                  const VkStencilOpState& face)
{
    state.stencilTestEnable = VK_TRUE;
    state.front = state.back = face;
    return state;
}

class TavPipelineTest : public PipelineTest {
protected:
    // The metadata override outlives the fixture, so without the reset it would reach the next
    // test.
    ~TavPipelineTest() override { CompilerControl::Reset(); }

    VkRenderPass DepthPass(uint32_t samples = 1)
    {
        return MakeRenderPass(
            {.attachments = {{.samples = samples}, {VK_FORMAT_D24_UNORM_S8_UINT, samples}}, .subpasses = {{{0}, 1}}});
    }

    // The hook acts on pipelines made after this call, until it is replaced or reset. It walks
    // through the linked shaders and hands over the metadata of the fragment shader alone.
    static void OverrideFragmentShader(std::function<void(ZelcFragmentMetadata&)> change)
    {
        CompilerControl::OverrideMetadata([change](ZELC_LINKPROGRAM_RESULT& result) {
            for (ZELC_METADATA_SHADER* shader : std::span(result.shaders, result.shaderCount)) {
                if (shader->hardware->type == ZelcShaderFragment) change(shader->hardware->fragment);
            }
        });
    }
};

TEST_F(TavPipelineTest, TheStateStreamHoldsTheFixedFunctionState)
{
    Open({.settings = {{"FeatureFillModeNonSolid", "1"}}});
    // The lower 16 bits are used: they appear as 0x0005 in the top half of 0xe1a9, and the 0xf
    // above them is dropped.
    const VkSampleMask mask = 0xf0005;
    GraphicsOptions options = {.renderPass = DepthPass(4),
                               .topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP,
                               .primitiveRestart = true,
                               .depthStencil = StencilTest(MarksEqual, CountsHidden)};
    options.raster.polygonMode = VK_POLYGON_MODE_LINE;
    options.raster.cullMode = VK_CULL_MODE_BACK_BIT;
    options.raster.frontFace = VK_FRONT_FACE_CLOCKWISE;
    options.raster.depthClampEnable = options.raster.depthBiasEnable = VK_TRUE;
    options.raster.depthBiasConstantFactor = 1;
    options.raster.depthBiasClamp = 2;
    options.raster.depthBiasSlopeFactor = 3;
    options.multisample.pSampleMask = &mask;
    options.multisample.alphaToCoverageEnable = options.multisample.alphaToOneEnable = VK_TRUE;
    const VkPipeline pipeline = MakeGraphicsPipeline(options);

    // The sample count 4 is stored as its logarithm, 2, in registers such as 0xe0a2. Depth bias
    // goes out as slope, constant and clamp, hence 3, 1, 2 from 0xe095 on.
    ExpectRegisters(pipeline, {{0xe000, 0xe6},
                               {0xe090, 0x2816},
                               {0xe388, 0x49},
                               {0xe0a0, 8},
                               {0xe38c, 0xffffffff},
                               {0xe0a2, 2},
                               {0xe0a3, 2},
                               {0xe704, 2},
                               {0xe705, 2},
                               {0xe142, 2},
                               {0xe143, 2},
                               {0xe5c9, 0x500},
                               {0xe1a9, 0x50d00},
                               {0xe1b1, 0x20},
                               {0xe1c0, 0xc0708207},
                               {0xe1b0, 1},
                               {0xe094, 1}, // alpha to coverage, with stencil writes
                               {0xe095, FloatBits(3)},
                               {0xe096, FloatBits(1)},
                               {0xe097, FloatBits(2)}});
    // The binning pass has its own values: the depth mode in 0xe1b0 and 0xe094 goes from 1 to 0,
    // while 0xe090 stays the same.
    ExpectRegisters(pipeline, {{0xe0a0, 9}, {0xe1b0, 0}, {0xe094, 0}, {0xe090, 0x2816}, {0xe0ab, 0x3f003f}}, true);
    EXPECT_TRUE(RegisterValue(PipelineRegisters(pipeline), TavReg::PrimitiveControl) & 0x100);
    EXPECT_EQ(Tav(pipeline).Topology(), ZelPrimitiveType::TriangleStrip);
}

TEST_F(TavPipelineTest, TargetsBlendUnlessTheErratumForbidsItForIntegers)
{
    VkPipelineColorBlendAttachmentState mixed =
        Blend(VK_BLEND_FACTOR_SRC_ALPHA_SATURATE, VK_BLEND_FACTOR_CONSTANT_ALPHA, VK_BLEND_OP_REVERSE_SUBTRACT);
    mixed.srcAlphaBlendFactor = VK_BLEND_FACTOR_DST_COLOR;
    mixed.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    mixed.alphaBlendOp = VK_BLEND_OP_MAX;
    // The subpass leaves its middle target unused, so the integer attachment is target 2 and takes
    // the third blend state.
    const auto make = [&](VkLogicOp op) {
        const VkRenderPass pass =
            MakeRenderPass({.attachments = {{VK_FORMAT_R8G8B8A8_SRGB, 2}, {VK_FORMAT_R32_UINT, 2}},
                            .subpasses = {{{0, VK_ATTACHMENT_UNUSED, 1}}}});
        return MakeGraphicsPipeline({.renderPass = pass,
                                     .blends = {mixed, NoBlend(5), Blend()},
                                     .logicOp = op,
                                     .blendConstants = {1, 0, 0, 0}});
    };

    Open({.settings = {{"WorkaroundOverride[7]", "2"}, {"FeatureLogicOp", "0"}}});
    const VkPipeline blended = make(VK_LOGIC_OP_XOR);
    // The registers of neighbouring targets are 7 apart, so 0xe157 and 0xe15e control targets 1
    // and 2. A control has the write mask from bit 7 and the logic op code from bit 3: 0x2b0 is
    // mask 5 with code 6, xor. With FeatureLogicOp off, bit 2, which turns the op on, stays clear.
    ExpectRegisters(blended, {{0xe5d3, 0x430},
                              {0xe5d4, 0},
                              {0xe5d5, 0x24b},
                              {0xe150, 0x7b3},
                              {0xe151, 0x07880e50},
                              {0xe157, 0x2b0},
                              {0xe15e, 0x7b3},
                              {0xe15f, 0x07060706},
                              {0xe5c9, 0x105},
                              {0xe1a9, 0xffff0105},
                              {0xe1a0, 0x3c007fff}});
    // Three outputs, with the unused target in the middle counted.
    EXPECT_EQ(RegisterValue(PipelineRegisters(blended), TavReg::FsOutputControl) & 0xf, 3);
    EXPECT_EQ(Tav(blended).PuntFlags(), 0xc0);

    Open({.settings = {{"WorkaroundOverride[7]", "1"}, {"FeatureLogicOp", "1"}}});
    // The workaround is now on, so the integer target loses its blending: bit 2 leaves the enable
    // masks, which go from 0x105 to 0x101. Its control 0x7e4 is mask 15, code 12 for copy, and the
    // op turned on.
    ExpectRegisters(make(VK_LOGIC_OP_COPY), {{0xe15e, 0x7e4}, {0xe15f, 0}, {0xe5c9, 0x101}, {0xe1a9, 0xffff0101}});
    // Xor reads the destination on all three targets, so the low bits of 0xe1a9 become 7. Blending
    // itself is unchanged, and 0xe5c9 stays 0x101.
    ExpectRegisters(make(VK_LOGIC_OP_XOR), {{0xe5c9, 0x101}, {0xe1a9, 0xffff0107}});
}

TEST(TavPipelineCodes, ARopCodeIsItsTruthTable)
{
    // Vulkan numbers the operations by the same table, read from the other end.
    for (uint32_t op = 0; op < 16; op++) {
        // Reverses the four bits. Copy is 3, binary 0011, and becomes 1100, which is 12; xor is
        // 0110 and stays 6.
        const uint32_t reversed = (op & 1) << 3 | (op & 2) << 1 | (op & 4) >> 1 | op >> 3;
        EXPECT_EQ(ZelToTavRopCode(static_cast<VkLogicOp>(op)), reversed);
    }
}

TEST_F(TavPipelineTest, TheShaderAndTheTestsDecideTheZModeAndLrz)
{
    const auto less = DepthTest(VK_COMPARE_OP_LESS);
    auto bounded = DepthTest(VK_COMPARE_OP_ALWAYS);
    bounded.depthBoundsTestEnable = VK_TRUE;
    auto onlyBounds = bounded;
    onlyBounds.depthTestEnable = VK_FALSE;

    // CountsHidden writes stencil when depth fails, and LRZ would drop those fragments before they
    // count, so lrz is 0. MarksEqual does nothing for hidden fragments, so LRZ may test, but it
    // may not write, since a fragment can still fail the stencil test. An idle stencil leaves a
    // discard in mode 2, and one that writes makes it 1. A dynamic write mask is not known when
    // the pipeline is made, so it is treated as one that writes.
    const struct {
        const char* name;
        uint32_t shaderFlags;
        GraphicsOptions options;
        // depthControl has the test in bit 0, the write in bit 1 and the compare op from bit 2:
        // greater-or-equal is 6, so without writes it gives 0x40 | 6 << 2 | 1 = 0x59. In lrz, bit
        // 0 allows the test, bit 1 the write, and bit 2 comes with the greater direction. A forced
        // early test gives zMode 0 even if late is asked for too.
        uint32_t depthControl, zMode, lrz;
    } cases[] = {
        {"plain", 0, {.depthStencil = less}, 0x47, 0, 3},
        {"greater", 0, {.depthStencil = DepthTest(VK_COMPARE_OP_GREATER_OR_EQUAL, false)}, 0x59, 0, 5},
        {"equal", 0, {.depthStencil = DepthTest(VK_COMPARE_OP_EQUAL)}, 0x4b, 0, 1},
        {"always", 0, {.depthStencil = bounded}, 0x1f, 0, 0},
        {"bounds", ZelcDepthForceLate, {.depthStencil = onlyBounds}, 0x40, 0, 0},
        {"blending", 0, {.depthStencil = less, .blends = {Blend()}}, 0x47, 0, 1},
        {"computed depth", ZelcDepthForceLate, {.depthStencil = less}, 0x47, 1, 0},
        {"mode 3", ZelcDepthForceLate | ZelcDepthLateAsMode3, {.depthStencil = less}, 0x47, 3, 0},
        {"forced early", ZelcDepthForceEarly | ZelcDepthForceLate, {.depthStencil = less}, 0x47, 0, 3},
        {"discard", ZelcDepthDiscards, {.depthStencil = less}, 0x47, 2, 1},
        {"discard, read only", ZelcDepthDiscards, {.depthStencil = DepthTest(VK_COMPARE_OP_LESS, false)}, 0x45, 0, 1},
        {"discard, blending", ZelcDepthMasksSamples, {.depthStencil = less, .blends = {Blend()}}, 0x47, 1, 0},
        {"discard, idle stencil", ZelcDepthDiscards, {.depthStencil = WithStencil(less, Keeps)}, 0x47, 2, 1},
        {"discard, stencil", ZelcDepthDiscards, {.depthStencil = WithStencil(less, MarksEqual)}, 0x47, 1, 0},
        {"stencil on pass", 0, {.depthStencil = WithStencil(less, MarksEqual)}, 0x47, 0, 1},
        {"stencil on depth fail", 0, {.depthStencil = WithStencil(less, CountsHidden)}, 0x47, 0, 0},
        {"dynamic write mask",
         0,
         {.depthStencil = WithStencil(less, CountsHidden), .dynamic = {VK_DYNAMIC_STATE_STENCIL_WRITE_MASK}},
         0x47,
         0,
         0},
        {"discard, dynamic write mask, depth read only",
         ZelcDepthDiscards,
         {.depthStencil = WithStencil(DepthTest(VK_COMPARE_OP_LESS, false), MarksEqual),
          .dynamic = {VK_DYNAMIC_STATE_STENCIL_WRITE_MASK}},
         0x45,
         1,
         0},
    };
    Open({.settings = {{"LrzMode", "0"}}});
    const VkRenderPass pass = DepthPass();
    // Taken by value, because the render pass is filled in on the copy.
    for (auto test : cases) {
        SCOPED_TRACE(test.name);
        // Replaced in each round before the pipeline is made, so the flags of the previous case do
        // not carry over.
        OverrideFragmentShader([flags = test.shaderFlags](ZelcFragmentMetadata& shader) { shader.depthFlags = flags; });
        test.options.renderPass = pass;
        const VkPipeline pipeline = MakeGraphicsPipeline(test.options);
        // Two registers hold the depth mode and have to agree.
        ExpectRegisters(pipeline, {{0xe1b1, test.depthControl}, {0xe1b0, test.zMode}, {0xe094, test.zMode}});
        EXPECT_EQ(Tav(pipeline).LrzControl(), test.lrz);
        EXPECT_FALSE(Tav(pipeline).IsFragmentShaderInactive());
    }
}

// A draw that reads what lies under it needs every fragment that it covers, so it may not write LRZ: whichever target
// reads, by blending or by a logic op that takes the destination, whatever the target lets through its write mask.
TEST_F(TavPipelineTest, ATargetThatReadsTheDestinationWithholdsTheLrzWrite)
{
    constexpr uint32_t Writes = 0b011, TestsOnly = 0b001;
    // A write mask of 0 does not turn blending off, so this state still counts as reading the
    // destination.
    VkPipelineColorBlendAttachmentState unwritten = Blend();
    unwritten.colorWriteMask = 0;
    // A no-op keeps the destination and so depends on it. Clear, set, copy and inverted copy get
    // their result without it and leave the LRZ write allowed.
    const struct {
        const char* name;
        std::vector<VkPipelineColorBlendAttachmentState> blends;
        std::optional<VkLogicOp> logicOp;
        uint32_t lrz;
    } cases[] = {
        {"nothing read", {}, {}, Writes},
        {"second target blends", {NoBlend(), Blend()}, {}, TestsOnly},
        {"blends nothing written", {unwritten}, {}, TestsOnly},
        {"integer target, blending withheld", {NoBlend(), NoBlend(), Blend()}, {}, Writes},
        {"xor", {}, VK_LOGIC_OP_XOR, TestsOnly},
        {"no-op", {}, VK_LOGIC_OP_NO_OP, TestsOnly},
        {"and", {}, VK_LOGIC_OP_AND, TestsOnly},
        {"clear", {}, VK_LOGIC_OP_CLEAR, Writes},
        {"copy", {}, VK_LOGIC_OP_COPY, Writes},
        {"copy inverted", {}, VK_LOGIC_OP_COPY_INVERTED, Writes},
        {"set", {}, VK_LOGIC_OP_SET, Writes},
    };
    // Setting the workaround to 1 takes blending away from the integer target, which is why that
    // case may still write LRZ.
    Open({.settings = {{"LrzMode", "0"}, {"FeatureLogicOp", "1"}, {"WorkaroundOverride[7]", "1"}}});
    const VkRenderPass pass = MakeRenderPass(
        {.attachments = {{}, {}, {VK_FORMAT_R32_UINT}, {VK_FORMAT_D24_UNORM_S8_UINT}}, .subpasses = {{{0, 1, 2}, 3}}});
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const VkPipeline pipeline = MakeGraphicsPipeline({.renderPass = pass,
                                                          .depthStencil = DepthTest(VK_COMPARE_OP_LESS),
                                                          .blends = test.blends,
                                                          .logicOp = test.logicOp});
        EXPECT_EQ(Tav(pipeline).LrzControl(), test.lrz);
    }
}

TEST_F(TavPipelineTest, SampleShadingMovesTheInterpolatorsAndDelaysLrz)
{
    // Static, because the metadata keeps a pointer to the array after the hook has returned.
    static uint32_t registers[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15};
    OverrideFragmentShader([](ZelcFragmentMetadata& shader) {
        // The two interpolators use the first and fourth entries of the array: 0x10 and 0x13
        // appear in the words below, and 0xfc fills the places without a register.
        shader.interpolatorMask = Bit(ZelcCenterPerspective) | Bit(ZelcCentroidLinear);
        shader.interpolatorRegisters = registers;
        shader.depthFlags = ZelcDepthDiscards;
    });
    GraphicsOptions options = {.renderPass = DepthPass(4), .depthStencil = DepthTest(VK_COMPARE_OP_LESS)};
    ExpectRegisters(
        MakeGraphicsPipeline(options),
        {{0xe005, 0x11}, {0xe144, 0x11}, {0xe145, 0}, {0xe787, 0x13fcfc10}, {0xe788, 0xfcfcfcfc}, {0xe1b0, 2}});

    // The same two registers move from 0xe787 to the low half of 0xe788. The discard, which
    // allowed depth mode 2 before, now gets mode 1.
    options.multisample.sampleShadingEnable = VK_TRUE;
    ExpectRegisters(
        MakeGraphicsPipeline(options),
        {{0xe005, 0x24}, {0xe144, 0x24}, {0xe145, 0x18}, {0xe787, 0xfcfcfcfc}, {0xe788, 0xfcfc1310}, {0xe1b0, 1}});
}

TEST_F(TavPipelineTest, WithoutAttachmentsOrAFragmentShaderNothingIsShaded)
{
    GraphicsOptions options = {.renderPass = MakeRenderPass({.attachments = {}, .subpasses = {{}}}), .fragment = {}};
    options.multisample.rasterizationSamples = VK_SAMPLE_COUNT_4_BIT;
    const VkPipeline pipeline = MakeGraphicsPipeline(options);
    // The sample registers hold 0 and 4 here, where attachments with four samples gave 2. The
    // bytes of 0xfc mean that no interpolator has a register.
    ExpectRegisters(pipeline, {{0xe0a2, 0}, {0xe0a3, 4}, {0xe705, 4}, {0xe143, 4}, {0xe144, 0}, {0xe786, 0xfcfcfcfc}});
    EXPECT_TRUE(Tav(pipeline).IsFragmentShaderInactive());
    EXPECT_EQ(Tav(pipeline).Stream(TavSdsGroupPipelineState).count, 54);
}

TEST(TavVertexFetch, InputsAreDecodedAndOrderedAsTheyLieInMemory)
{
    ZelVertexInputState state;
    state.bindings[0] = {.stride = 8, .perInstance = true};
    state.bindings[2] = {.stride = 0x1020};
    state.attributes[0] = {.offset = 4, .format = ZPX_FORMAT_R32_UINT, .binding = 0};
    state.attributes[1] = {.offset = 16, .format = ZPX_FORMAT_B8G8R8A8_UNORM, .binding = 2};
    state.attributes[5] = {.offset = 0, .format = ZPX_FORMAT_R32G32B32_FLOAT, .binding = 2};
    // Input 6 reads no component and its binding has no description, so its words come out as 0.
    state.attributes[6] = {.binding = 9};
    const auto input = [](uint32_t location, uint32_t mask, uint8_t reg) {
        ZelcIoRecord record = {};
        record.location = location;
        record.componentMask = mask;
        record.reg = reg;
        return record;
    };

    TavVfdRegs regs;
    regs.SetInputs(std::array{input(0, 1, 4), input(1, 15, 8), input(5, 7, 12), input(6, 0, 16)}, state);
    regs.OptimizeFetchInstructions();
    // Asked for after the inputs are set and sorted, so that the buffer fits exactly what the
    // write produces.
    std::vector<uint32_t> words(regs.SizeOfWrite());
    Pm4Writer out(words);
    regs.Write(out);
    // After the zeros of the unread input come the inputs of binding 2 by offset, 5 before 1, and
    // then the instanced input 0. A destination is the register above a 4-bit mask: input 5 gives
    // 12 << 4 | 7 = 0xc7. A decode word has the binding in its low bits and the offset from bit 5:
    // input 1 ends in 2 | 16 << 5 = 0x202. Strides are four registers apart, so binding 2 is at
    // 0xe40d + 8 = 0xe415.
    EXPECT_THAT(words, ElementsAre(Pm4Type4(TavReg{0xe40d}, 1), 8, Pm4Type4(TavReg{0xe415}, 1), 0x20,
                                   Pm4Type4(TavReg{0xe48a}, 8), 0, 0, 0xc7400002, 0, 0xd3000202, 0, 0x44b20080, 1,
                                   Pm4Type4(TavReg{0xe4ca}, 4), 0, 0xc7, 0x8f, 0x41));
}

TEST_F(TavPipelineTest, PacketsNameTheStreamsThatThePipelineOwns)
{
    GraphicsOptions options = {.blends = {Blend(VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_CONSTANT_COLOR)}};
    options.raster.depthBiasEnable = VK_TRUE;
    const TavPipeline& fixed = Tav(MakeGraphicsPipeline(options));
    EXPECT_THAT(Groups(fixed), ElementsAre(0x100, 0x200, 0x300, 0x402, 0x502, 0x602, 0x700, 0x800, 0x900, 0xa00));
    // The binning packet names the same first eight groups and leaves out the last two.
    EXPECT_THAT(Groups(fixed, ZelGfxPassBinning), ElementsAre(0x100, 0x200, 0x300, 0x402, 0x502, 0x602, 0x700, 0x800));

    // The state stream of 52 + 5 + 4 words comes first, then its binning copy, then the program.
    const uint64_t start = fixed.Stream(TavSdsGroupPipelineState).gpuAddress;
    // At 4 bytes a word, the binning copy starts 244 bytes in and the program 488 bytes in.
    EXPECT_EQ(fixed.Stream(TavSdsGroupPipelineState, ZelGfxPassBinning).gpuAddress, start + 4 * 61);
    EXPECT_EQ(fixed.Stream(TavSdsGroupProgram).gpuAddress, start + 8 * 61);

    const TavPipeline& dynamic =
        Tav(MakeGraphicsPipeline({.vertex = {"two_mains.spvasm"},
                                  .fragment = {"two_mains.spvasm"},
                                  .dynamic = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR}}));
    // With viewport and scissor dynamic, and neither depth bias nor blend constants in use, the
    // packet ends after the sixth group.
    EXPECT_THAT(Groups(dynamic), ElementsAre(0x100, 0x200, 0x302, 0x402, 0x502, 0x602));

    const TavPipeline& views =
        Tav(MakeGraphicsPipeline({.vertex = {"interface.vert"}, .fragment = {"interface.frag"}}));
    // With these shaders the low byte of groups 5 and 6 is 1, where the pipelines above have 2.
    EXPECT_THAT(Groups(views), IsSupersetOf({0x501u, 0x601u}));

    const VkPipeline compute = MakeComputePipeline();
    EXPECT_THAT(Groups(Tav(compute)), ElementsAre(0x108, 0x208, 0x302, 0x402, 0x502, 0x602));
    // Compute has no binning pass, so a caller gets an empty packet for it.
    EXPECT_TRUE(Tav(compute).SetDrawStatePacket(ZelGfxPassBinning).empty());
    // The offset counts words, hence the factor of 4 for a byte address.
    EXPECT_EQ(RegisterAddress(PipelineRegisters(compute), TavReg::CsInlineConstantStream),
              Tav(compute).Stream(TavSdsGroupProgram).gpuAddress + 4 * Tav(compute).HwProgram().InlineConstantOffset());
}

TEST_F(TavPipelineTest, SettingsKeepTheStreamsOnTheHostAndDropTheBinningPass)
{
    Open({.settings = {{"PipelineStreamsInGpuMemory", "0"}, {"DisableHwVizPass", "1"}, {"PreemptionStyle", "0"}}});
    const TavPipeline& pipeline = Tav(MakeGraphicsPipeline());
    EXPECT_EQ(pipeline.Stream(TavSdsGroupPipelineState).count, 57);
    // The header of a packet that writes one register, 0xe0a0. The words are readable here because
    // the stream stays on the host, which also leaves its GPU address at 0.
    EXPECT_EQ(pipeline.Stream(TavSdsGroupPipelineState).Words()[0], 0x40e0a001);
    EXPECT_EQ(pipeline.Stream(TavSdsGroupProgram).gpuAddress, 0);
    EXPECT_TRUE(pipeline.SetDrawStatePacket(ZelGfxPassBinning).empty());
    EXPECT_TRUE(pipeline.Stream(TavSdsGroupProgram, ZelGfxPassBinning).IsEmpty());
    // Compares pointers: the viewport does not depend on the pass, so both entries share the same
    // words even though the binning program is gone.
    EXPECT_EQ(pipeline.Stream(TavSdsGroupViewport, ZelGfxPassBinning).words,
              pipeline.Stream(TavSdsGroupViewport).words);

    // This one has no stream of its own at all.
    const VkPipeline base = MakeComputePipeline();
    // The derived pipeline points at the words of its base instead of holding equal ones, so those
    // words have to stay valid for as long as either pipeline uses them.
    EXPECT_EQ(Tav(MakeComputePipeline({.base = base})).Stream(TavSdsGroupProgram).words,
              Tav(base).Stream(TavSdsGroupProgram).words);
}

} // namespace
