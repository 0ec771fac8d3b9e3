/*
 * Compares pipelines built in different ways, namely from scratch, from a warm or reloaded cache,
 * from a base pipeline and on several threads, by decoding the registers and shader code they hand
 * to the GPU. Counting calls into the shader compiler shows whether work was really reused, since
 * equal output alone would not prove it. Tests read the counter before the step in question and
 * compare afterwards. The remaining tests cover failures, unread state, memory exhaustion and
 * logging.
 */
#include "backend/state/pipelines/pipeline.h"
#include "compiler/control.h"
#include "platform/debug_output.h"
#include "support/pipeline_fixture.h"

#include <thread>

namespace {

using testing::Contains;
using testing::HasSubstr;

// Gives access to the driver object behind a handle. The reference is good only as long as the
// pipeline exists.
const TavPipeline& Tav(VkPipeline pipeline) { return *AsTav(FromHandle(pipeline)); }

// Adds up compilations and links. Only differences between two readings matter; an unchanged sum
// means that a pipeline was made entirely from existing results.
size_t CompilerCalls()
{
    return CompilerControl::CallCount("ZELCCompileToIRShader") + CompilerControl::CallCount("ZELCLinkProgram");
}

// All that a pipeline gives the GPU, except where its memory happens to lie.
struct Decoded {
    std::vector<GpuRegisters> passes;
    std::vector<std::string> code;

    explicit Decoded(VkPipeline pipeline)
    {
        for (const bool binning : {false, true}) {
            // A compute pipeline has no binning pass, so it gets one set of registers where a
            // graphics pipeline gets two.
            if (binning && Tav(pipeline).Type() == ZelPipelineTypeCompute) continue;
            GpuRegisters& registers = passes.emplace_back(PipelineRegisters(pipeline, binning));
            using enum TavReg;
            // Each address fills two consecutive registers, and both are dropped. Two equal
            // pipelines lie at different addresses and would otherwise never compare equal.
            for (const TavReg address : {VsCode + 1, FsCode + 1, CsCode + 1, CsPrivateMemory + 1, InlineConstantStream,
                                         CsInlineConstantStream}) {
                registers.erase(ToUnderlying(address));
                registers.erase(ToUnderlying(address + 1));
            }
        }
        for (uint32_t type = 0; type < ZelHwShaderCount; type++) {
            // Shader types that the program lacks are skipped. The size is passed explicitly
            // because machine code may contain zero bytes.
            if (const auto* shader = Tav(pipeline).HwProgram().Shader(static_cast<ZelCompiledHwShaderType>(type)))
                code.emplace_back(static_cast<const char*>(shader->code), shader->codeSize);
        }
    }

    bool operator==(const Decoded&) const = default;
};

class PipelineApiTest : public PipelineTest {
protected:
    PipelineApiTest() { CompilerControl::Reset(); }

    // Returns the raw result and takes no ownership, so failures can be examined. The caller must
    // destroy the pipeline or hand it to Own.
    VkResult Create(const VkGraphicsPipelineCreateInfo& info, VkPipeline* pipeline,
                    VkPipelineCache cache = VK_NULL_HANDLE)
    {
        return vkCreateGraphicsPipelines(m_device, cache, 1, &info, nullptr, pipeline);
    }
};
using PipelineApiThreadedTest = PipelineApiTest;

TEST_F(PipelineApiTest, UncachedWarmReloadedAndDerivativePipelinesDecodeAlike)
{
    // Each entry changes something that must reach the registers or the code: entry point,
    // specialization, viewports, vertex input or blending. Variants 1 and 2 use the same modules
    // and differ only in the fragment entry point.
    std::vector<GraphicsOptions> variants = {
        {},
        {.vertex = {"two_mains.spvasm"}, .fragment = {"two_mains.spvasm"}},
        {.vertex = {"two_mains.spvasm"}, .fragment = {"two_mains.spvasm", "second"}},
        {.vertex = {"tuned.vert"}},
        {.vertex = {"tuned.vert", "main", {{1, 0}}}},
        {.vertex = {"tuned.vert", "main", {{2, 0}}}},
        {.vertex = {"tuned.vert", "main", {{2, 9}}}},
        {.viewports = {{0, 0, 64, 64, 0, 1}, {0, 0, 4096, 64, 0, 1}}, .scissors = {{{0, 0}, {64, 64}}, {}}},
        {.bindings = {{0, 32, VK_VERTEX_INPUT_RATE_INSTANCE}}, .dynamic = {VK_DYNAMIC_STATE_VIEWPORT}},
        {.blends = {Blend(VK_BLEND_FACTOR_CONSTANT_COLOR)}, .blendConstants = {1, 2, 3, 4}},
        {},
    };
    // Without this the last variant would equal the first, and the check for distinct variants
    // would fail.
    variants.back().multisample.sampleShadingEnable = VK_TRUE;

    const VkPipelineCache cache = MakePipelineCache();
    const auto make = [&](GraphicsOptions options, VkPipelineCache from, VkPipeline base = VK_NULL_HANDLE) {
        options.cache = from;
        options.base = base;
        return MakeGraphicsPipeline(options);
    };

    std::vector<Decoded> uncached;
    const VkPipeline first = make(variants[0], VK_NULL_HANDLE);
    VkPipeline previous = first;
    for (const GraphicsOptions& options : variants) {
        SCOPED_TRACE(uncached.size());
        const VkPipeline pipeline = make(options, VK_NULL_HANDLE);
        const Decoded expected(pipeline);
        // Guards the comparisons below: if two variants decoded alike, a wrong cache hit between
        // them would go unnoticed.
        EXPECT_EQ(std::ranges::count(uncached, expected), 0) << "the variant must differ from the others";
        // The first request for this variant through the cache, which also stores it for the
        // second loop.
        EXPECT_TRUE(Decoded(make(options, cache)) == expected);
        EXPECT_TRUE(Decoded(make(options, VK_NULL_HANDLE, first)) == expected);
        // Deriving from the preceding variant makes base and derivative differ in other ways than
        // deriving from the first does. It is left out when that variant has two viewports.
        if (previous != first && Tav(previous).StateValues().viewportCount < 2) {
            EXPECT_TRUE(Decoded(make(options, VK_NULL_HANDLE, previous)) == expected);
        }
        uncached.push_back(expected);
        previous = pipeline;
    }

    // The data is taken only now, when every variant has been through the cache.
    const VkPipelineCache reloaded = MakePipelineCache(CacheData(cache));
    const size_t links = CompilerControl::CallCount("ZELCLinkProgram");
    // Makes sure that links are counted at all, as the comparison at the end would otherwise hold
    // for 0 and 0.
    ASSERT_GT(links, 0);
    for (size_t i = 0; i < variants.size(); i++) {
        const size_t calls = CompilerCalls();
        EXPECT_TRUE(Decoded(make(variants[i], cache)) == uncached[i]) << i;
        EXPECT_TRUE(Decoded(make(variants[i], reloaded)) == uncached[i]) << i;

        // The two "main"s of one module share a key, so each cache holds the IR of only the first.
        EXPECT_EQ(CompilerCalls() - calls, i == 1 ? 2 : 0) << i;
    }
    EXPECT_EQ(CompilerControl::CallCount("ZELCLinkProgram"), links);
}

TEST_F(PipelineApiTest, ShortEntryNamesAreToldApart)
{
    const VkPipelineCache cache = MakePipelineCache();
    const auto targets = [&](const char* entry) {
        // Both pipelines go through one cache and differ only in the last letter of the entry
        // name. A key that missed it would return the first shader again, with target mask 1 where
        // 2 is expected.
        const VkPipeline pipeline = MakeGraphicsPipeline({.fragment = {"short_names.spvasm", entry}, .cache = cache});
        return Tav(pipeline).HwProgram().FragmentRegs().writtenTargets;
    };
    EXPECT_EQ(targets("fs0"), 1);
    EXPECT_EQ(targets("fs1"), 2);
}

TEST_F(PipelineApiTest, AProgramIsNotSharedAcrossWhatTheCompilerIsTold)
{
    const VkPipeline single = MakeGraphicsPipeline();
    // The mask selects views 0 and 2. The count expected below is 3, the highest view plus one,
    // and not the 2 bits that are set.
    const VkRenderPass views = MakeRenderPass({.subpasses = {{.colors = {0}, .viewMask = 0b101}}});
    // The shaders are those of the base, so only the view mask can keep its program from being
    // reused.
    const TavPipeline& multiview = Tav(MakeGraphicsPipeline({.renderPass = views, .base = single}));
    EXPECT_EQ(multiview.GraphicsState().viewCount, 3);
    EXPECT_NE(multiview.Program(), Tav(single).Program());

    const VkPipeline compute = MakeComputePipeline();
    EXPECT_NE(Tav(MakeComputePipeline({.flags = VK_PIPELINE_CREATE_DISPATCH_BASE, .base = compute})).Program(),
              Tav(compute).Program());
}

TEST_F(PipelineApiTest, ComputePipelinesFollowTheirSpecializationAndIgnoreTheCache)
{
    const VkPipelineCache cache = MakePipelineCache();
    const VkPipeline base = MakeComputePipeline({.cache = cache});
    // Nothing follows the header, so the compute pipeline left no entry in the cache it was given.
    EXPECT_EQ(CacheData(cache).size(), sizeof(VkPipelineCacheHeaderVersionOne));
    // The size in x is stored less one from bit 2 on: 7 stands for 8 here, and the specialized 32
    // below becomes 31.
    EXPECT_EQ(Tav(base).ComputeRegs().workgroupSize, 3 | 7 << 2 | 1 << 12);

    const StageOptions wide = {"specialized.comp", "main", {{7, 32}}};
    const VkPipeline derived = MakeComputePipeline({.shader = wide, .base = base});
    EXPECT_EQ(Tav(derived).ComputeRegs().workgroupSize, 3 | 31 << 2 | 1 << 12);
    // The derivative must match a pipeline built without a base, which rules out anything stale
    // taken from it.
    EXPECT_TRUE(Decoded(derived) == Decoded(MakeComputePipeline({.shader = wide})));

    const VkPipeline same = MakeComputePipeline({.base = base});
    EXPECT_EQ(Tav(same).Program(), Tav(base).Program());
    EXPECT_TRUE(Decoded(same) == Decoded(base));
}

TEST_F(PipelineApiTest, ADerivativeBorrowsWhatIsUnchangedAndOutlivesItsBase)
{
    // The base gets an allocator of its own, separate from the one that serves the derivatives.
    StrictAllocator baseAllocator;
    const VkGraphicsPipelineCreateInfo info = GraphicsInfo();
    VkPipeline base = VK_NULL_HANDLE;
    ASSERT_VK(vkCreateGraphicsPipelines(m_device, VK_NULL_HANDLE, 1, &info, baseAllocator.Callbacks(), &base));

    const size_t calls = CompilerCalls();
    const VkPipeline blending = MakeGraphicsPipeline({.blends = {Blend()}, .base = base});
    const VkPipeline moved = MakeGraphicsPipeline({.viewports = {{8, 0, 64, 64, 0, 1}}, .base = base});
    // No cache is involved, so the shaders can only have come from the base.
    EXPECT_EQ(CompilerCalls(), calls);
    // One bit for each group of state that differs from the base: blending sets bit 3, the
    // viewport bit 9.
    EXPECT_EQ(Tav(blending).DirtyFlags(), 1 << 3);
    EXPECT_EQ(Tav(moved).DirtyFlags(), 1 << 9);
    // Only stream 0 is rebuilt for the new blending; the others must point to the very memory of
    // the base.
    for (uint32_t i = 0; i < TavPipeline::StreamCount; i++)
        EXPECT_EQ(Tav(blending).Streams()[i].gpuAddress == Tav(base).Streams()[i].gpuAddress, i != 0) << i;
    // With this flag nothing is borrowed, although a base is given: all 14 bits are set.
    EXPECT_EQ(
        Tav(MakeGraphicsPipeline({.flags = VK_PIPELINE_CREATE_DISABLE_OPTIMIZATION_BIT, .base = base})).DirtyFlags(),
        0x3fff);

    // The mask is global, so it is switched on for this one creation and cleared again before
    // anything else runs.
    g_zelDbgInfo.DebugGroupMask = ZelDebugGroupPerformance;
    const VkPipeline same = MakeGraphicsPipeline({.base = base});
    g_zelDbgInfo.DebugGroupMask = 0;
    const std::vector<std::string> log = AndroidControl::TakeLog();
    EXPECT_THAT(log, Contains(HasSubstr("Pipeline created without a pipeline cache.")));
    EXPECT_THAT(log, Contains(HasSubstr("Creating pipeline with the same state as 0x")));

    // Decoded holds copies, so it can still be compared once the base is gone. The base handle
    // must not be used after the next line.
    const Decoded expected(base);
    vkDestroyPipeline(m_device, base, baseAllocator.Callbacks());
    EXPECT_TRUE(Decoded(same) == expected);
    // baseAllocator ends with this function, before the fixture is torn down. Whatever the
    // derivatives still hold from it has to be returned here.
    Close();
}

TEST_F(PipelineApiTest, EveryElementIsAttemptedAndTheLastFailureReported)
{
    std::array infos = {GraphicsInfo(), GraphicsInfo({.fragment = {"triangle.frag", "missing"}}),
                        GraphicsInfo({.flags = VK_PIPELINE_CREATE_DERIVATIVE_BIT}),
                        GraphicsInfo({.flags = VK_PIPELINE_CREATE_DERIVATIVE_BIT}),
                        GraphicsInfo({.flags = VK_PIPELINE_CREATE_DERIVATIVE_BIT})};
    // Element 2 derives from the one that fails and so fails with it. Element 4 derives from the
    // good element 0, and element 3 is given no index.
    infos[2].basePipelineIndex = 1;
    infos[4].basePipelineIndex = 0;

    std::array<VkPipeline, 5> pipelines;
    // A non-null filler, so that the null handles expected for failed elements must have been
    // written by the driver.
    pipelines.fill(reinterpret_cast<VkPipeline>(1));
    // Element 4 succeeds after the failures, and its success must not hide the error.
    EXPECT_EQ(vkCreateGraphicsPipelines(m_device, VK_NULL_HANDLE, 5, infos.data(), nullptr, pipelines.data()),
              VK_ERROR_OUT_OF_HOST_MEMORY);
    // An assertion that stops the test, because the next check looks inside pipelines 0 and 4.
    for (size_t i = 0; i < pipelines.size(); i++)
        ASSERT_EQ(Own(pipelines[i], vkDestroyPipeline) != VK_NULL_HANDLE, i == 0 || i == 4) << i;
    EXPECT_EQ(Tav(pipelines[4]).Program(), Tav(pipelines[0]).Program());
    EXPECT_EQ(Create(infos[1], &pipelines[1]), VK_ERROR_OUT_OF_HOST_MEMORY);
}

TEST_F(PipelineApiTest, StatesWithoutAUseAreNeverRead)
{
    // Address 64 is not null, so a null check does not help the driver, and reading through it
    // would crash the test.
    const auto dangle = [](auto*& pointer) {
        pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(64);
    };
    VkPipeline pipeline = VK_NULL_HANDLE;

    // The subpass has colour and depth attachments, so only the discard makes these states
    // irrelevant.
    GraphicsOptions discarding = {
        .renderPass = MakeRenderPass({.attachments = {{}, {VK_FORMAT_D16_UNORM}}, .subpasses = {{{0}, 1}}})};
    discarding.raster.rasterizerDiscardEnable = VK_TRUE;
    VkGraphicsPipelineCreateInfo info = GraphicsInfo(discarding);
    dangle(info.pViewportState);
    dangle(info.pMultisampleState);
    dangle(info.pColorBlendState);
    dangle(info.pDepthStencilState);
    ASSERT_VK(Create(info, &pipeline));
    EXPECT_TRUE(Tav(Own(pipeline, vkDestroyPipeline)).IsFragmentShaderInactive());
    EXPECT_EQ(RegisterValue(PipelineRegisters(pipeline), TavReg::RbBlendControl), 0xffff0100);

    // Now rasterization is on but the subpass has no attachments. Only blending and depth/stencil
    // lose their use, so the other two states stay valid.
    info = GraphicsInfo({.renderPass = MakeRenderPass({.attachments = {}, .subpasses = {{}}})});
    dangle(info.pColorBlendState);
    dangle(info.pDepthStencilState);
    ASSERT_VK(Create(info, &pipeline));
    Own(pipeline, vkDestroyPipeline);
}

TEST_F(PipelineApiTest, RunningOutOfMemoryLeavesNothingBehind)
{
    // The first pipeline also makes a compiler context, which stays.
    const VkPipeline base = MakeGraphicsPipeline();
    // One pass builds everything anew, the other derives from the base, so the error paths of both
    // are covered.
    for (const VkGraphicsPipelineCreateInfo& info : {GraphicsInfo(), GraphicsInfo({.base = base})}) {
        ForEachFailingAllocation(m_allocator, [&] {
            VkPipeline pipeline = VK_NULL_HANDLE;
            const VkResult result = Create(info, &pipeline);
            // A failed call must leave a null handle, and a successful one must not.
            EXPECT_EQ(result == VK_SUCCESS, pipeline != VK_NULL_HANDLE);
            EXPECT_TRUE(result == VK_SUCCESS || m_allocator.HasFailed());
            // Vulkan allows a null handle here, so failed rounds need no special case.
            vkDestroyPipeline(m_device, pipeline, nullptr);
        });
    }
}

TEST_F(PipelineApiTest, TheShaderLogTimesEachCall)
{
    // The device is opened again because the setting has to be in place before the pipelines are
    // made.
    Open({.settings = {{"ShaderCompilerLog", "1"}}});
    MakeGraphicsPipeline();
    MakeComputePipeline();
    std::string log;
    for (const std::string& name : m_root.List()) {
        // The file is found by part of its name, and all matches are joined, so it does not matter
        // which of them holds which line.
        if (name.find("glsl_shader") != std::string::npos) log += m_root.ReadFile("/data/vendor/gpu/" + name);
    }
    EXPECT_THAT(log, HasSubstr("TimerEvent:  vkCreateGraphicsPipelines, hash:00000000, Program, "));
    EXPECT_THAT(log, HasSubstr("TimerEvent:  vkCreateComputePipelines, hash:00000000, Compute, "));
}

TEST_F(PipelineApiThreadedTest, TheInternalCacheServesAllThreadsInPlaceOfTheApplications)
{
    Open({.settings = {{"UseInternalPipelineCache", "1"}}});
    const VkPipelineCache cache = MakePipelineCache();
    const VkGraphicsPipelineCreateInfo info = GraphicsInfo();

    std::array<VkPipeline, 4> pipelines = {};
    {
        // The inner scope joins the threads before the handles are read. Each thread writes only
        // its own array element, whose address is captured by value.
        std::vector<std::jthread> threads;
        for (VkPipeline& pipeline : pipelines)
            threads.emplace_back([&, result = &pipeline] { EXPECT_VK(Create(info, result, cache)); });
    }
    for (const VkPipeline pipeline : pipelines)
        Own(pipeline, vkDestroyPipeline);

    // Read after the threads are done. The next pipeline names no cache and still costs no
    // compiler call, so the internal cache answered.
    const size_t calls = CompilerCalls();
    EXPECT_TRUE(Decoded(MakeGraphicsPipeline()) == Decoded(pipelines[0]));
    EXPECT_EQ(CompilerCalls(), calls);
    // The application's cache was passed to all four calls and yet holds nothing but its header.
    EXPECT_EQ(CacheData(cache).size(), sizeof(VkPipelineCacheHeaderVersionOne));
}

} // namespace
