// What it costs to make and destroy pipelines and framebuffers, and to write descriptors.
#include "bench_driver.h"

namespace {

// Cold, nearly all of the time is the stand-in compiler's, and says little about a real one.
void CreatePipeline(benchmark::State& state, bool cached)
{
    BenchDriver driver;
    const VkGraphicsPipelineCreateInfo info = driver.GraphicsInfo(driver.MaterialOptions());
    const VkPipelineCache cache = cached ? driver.MakePipelineCache() : VK_NULL_HANDLE;
    const auto createAndDestroy = [&] {
        VkPipeline pipeline = VK_NULL_HANDLE;
        driver.Require(vkCreateGraphicsPipelines(driver.Handle(), cache, 1, &info, nullptr, &pipeline));
        vkDestroyPipeline(driver.Handle(), pipeline, nullptr);
    };

    createAndDestroy();
    for (auto _ : state)
        createAndDestroy();
    ReportEach(state);
}
BENCHMARK_CAPTURE(CreatePipeline, cold, false);
BENCHMARK_CAPTURE(CreatePipeline, cached, true);

// A pipeline made again from a warm cache, and destroyed. scripts/count-draws finds this function by its name, and
// counts the driver's part of it: the stand-in compiler's library is left out.
[[gnu::noinline]] void CountedCachedPipeline(VkDevice device, VkPipelineCache cache,
                                             const VkGraphicsPipelineCreateInfo& info)
{
    VkPipeline pipeline = VK_NULL_HANDLE;
    if (vkCreateGraphicsPipelines(device, cache, 1, &info, nullptr, &pipeline) != VK_SUCCESS) std::abort();
    vkDestroyPipeline(device, pipeline, nullptr);
    benchmark::ClobberMemory();
}

void CachedPipelineCounted(benchmark::State& state)
{
    BenchDriver driver;
    const VkGraphicsPipelineCreateInfo info = driver.GraphicsInfo(driver.MaterialOptions());
    const VkPipelineCache cache = driver.MakePipelineCache();
    VkPipeline warm = VK_NULL_HANDLE;
    driver.Require(vkCreateGraphicsPipelines(driver.Handle(), cache, 1, &info, nullptr, &warm));
    vkDestroyPipeline(driver.Handle(), warm, nullptr);
    for (auto _ : state)
        CountedCachedPipeline(driver.Handle(), cache, info);
    ReportEach(state);
}
BENCHMARK(CachedPipelineCounted);

void CreateFramebuffer(benchmark::State& state)
{
    BenchDriver driver;
    const VkFramebufferCreateInfo info = driver.Screen().FramebufferInfo();
    for (auto _ : state) {
        VkFramebuffer framebuffer = VK_NULL_HANDLE;
        driver.Require(vkCreateFramebuffer(driver.Handle(), &info, nullptr, &framebuffer));
        vkDestroyFramebuffer(driver.Handle(), framebuffer, nullptr);
    }
    ReportEach(state);
}
BENCHMARK(CreateFramebuffer);

// One call that writes each binding of a set.
template <typename Info>
void UpdateDescriptors(benchmark::State& state, VkDescriptorType type, Info (BenchDriver::*makeInfo)())
{
    constexpr uint32_t BindingCount = 8;
    BenchDriver driver;
    Bindings bindings;
    std::vector<Info> infos;
    for (uint32_t i = 0; i < BindingCount; i++) {
        bindings.push_back(Binding(i, type, 1, VK_SHADER_STAGE_FRAGMENT_BIT));
        infos.push_back((driver.*makeInfo)());
    }

    const VkDescriptorSet set = driver.MakeSet(driver.MakeSetLayout(bindings));
    std::vector<VkWriteDescriptorSet> writes;
    for (uint32_t i = 0; i < BindingCount; i++)
        writes.push_back(WriteOf(set, i, 0, type, std::span(&infos[i], 1)));

    for (auto _ : state)
        vkUpdateDescriptorSets(driver.Handle(), BindingCount, writes.data(), 0, nullptr);
    ReportEach(state, BindingCount);
}
// One write of one uniform buffer, as scripts/count-draws counts it, `count` times.
[[gnu::noinline]] void CountedDescriptorWrite(VkDevice device, const VkWriteDescriptorSet& write, int count)
{
    for (int i = 0; i < count; i++)
        vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
    benchmark::ClobberMemory();
}

void UniformBufferWrite(benchmark::State& state)
{
    constexpr int Writes = 1000;
    BenchDriver driver;
    const VkDescriptorSet set = driver.MakeSet(
        driver.MakeSetLayout({Binding(0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT)}));
    const VkDescriptorBufferInfo uniforms = driver.MakeUniforms();
    const VkWriteDescriptorSet write = WriteOf(set, 0, 0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, std::span(&uniforms, 1));
    vkUpdateDescriptorSets(driver.Handle(), 1, &write, 0, nullptr);
    for (auto _ : state)
        CountedDescriptorWrite(driver.Handle(), write, Writes);
    ReportEach(state, Writes);
}
BENCHMARK(UniformBufferWrite);

BENCHMARK_CAPTURE(UpdateDescriptors, buffers, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, &BenchDriver::MakeUniforms);
BENCHMARK_CAPTURE(UpdateDescriptors, textures, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, &BenchDriver::MakeTexture);

} // namespace
