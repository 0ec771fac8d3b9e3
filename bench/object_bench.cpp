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
BENCHMARK_CAPTURE(UpdateDescriptors, buffers, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, &BenchDriver::MakeUniforms);
BENCHMARK_CAPTURE(UpdateDescriptors, textures, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, &BenchDriver::MakeTexture);

} // namespace
