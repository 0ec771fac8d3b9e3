// An open driver under the default settings, with the tests' short ways to make objects. Its host memory comes straight
// from the heap, so that the tests' checking allocator is not measured too.
#pragma once

#include "support/standalone_driver.h"

#include <benchmark/benchmark.h>

constexpr VkExtent2D ScreenExtent = {1920, 1080};

class BenchDriver : public StandaloneDriver {
public:
    // What an everyday draw needs: a uniform buffer and a texture in one set, a pipeline, and vertices.
    struct Material {
        VkDescriptorSet set;
        VkPipeline pipeline;
        VkBuffer vertices;
    };

    BenchDriver();
    ~BenchDriver() override;

    using StandaloneDriver::BeginPrimary, StandaloneDriver::End, StandaloneDriver::Require;
    using StandaloneDriver::GraphicsInfo, StandaloneDriver::MakePipelineCache;
    using StandaloneDriver::MakeBuffer, StandaloneDriver::MakeCommandBuffer, StandaloneDriver::MakeFence;
    using StandaloneDriver::MakeSet, StandaloneDriver::MakeSetLayout;
    using StandaloneDriver::Queue, StandaloneDriver::Wait;

    VkDevice Handle() const { return m_device; }
    size_t HostAllocations() const { return m_allocations; }
    VkPipelineLayout Layout() const { return m_layout; }

    // Colour and depth, of the screen's size.
    const RenderTarget& Screen() const { return m_screen; }

    VkDescriptorBufferInfo MakeUniforms();
    VkDescriptorImageInfo MakeTexture();
    GraphicsOptions MaterialOptions() const;
    Material MakeMaterial(const VkPipelineColorBlendAttachmentState& blend = NoBlend());

    // Begins a recording, and in it the screen's pass with the material bound.
    void BeginFrame(VkCommandBuffer commands, const Material& material);
    static void EndFrame(VkCommandBuffer commands);

    static void BindPipeline(VkCommandBuffer commands, const Material& material)
    {
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, material.pipeline);
    }

    void BindResources(VkCommandBuffer commands, const Material& material) const
    {
        const VkDeviceSize offset = 0;
        vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, m_layout, 0, 1, &material.set, 0, nullptr);
        vkCmdBindVertexBuffers(commands, 0, 1, &material.vertices, &offset);
    }

private:
    std::atomic<size_t> m_allocations = 0;
    VkAllocationCallbacks m_heap;
    RenderTarget m_screen;
    VkDescriptorSetLayout m_setLayout;
    VkPipelineLayout m_layout;
};

// Reports `each`: the calling thread's CPU seconds for one of the `count` things that an iteration does.
void ReportEach(benchmark::State& state, int64_t count = 1);
