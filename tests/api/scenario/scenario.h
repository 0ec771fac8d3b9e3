// One small application that uses most of the driver, from the instance to presentation and back. It stops at the first
// call that fails, gives everything back, and checks all that the stand-in GPU computes.
#pragma once

#include "support/gpu.h"
#include "support/pipeline_fixture.h"

// What a run can be held to. Some settings take work away from the GPU, or from the parts of it that are modelled.
using ScenarioChecks = uint32_t;
enum : ScenarioChecks {
    CheckNothing = 0,
    CheckCopies = 0x1,
    CheckFills = 0x2,
    CheckQueries = 0x4,
    CheckAll = CheckCopies | CheckFills | CheckQueries,
};

class ScenarioTest : public PipelineDriverTest {
protected:
    // The driver writes its log file into the working directory.
    ScenarioTest() { std::filesystem::current_path(m_root.HostPath("/")); }
    ~ScenarioTest() override { std::filesystem::current_path(m_workingDirectory); }

    // Opens the driver, plays, and closes it again. Gives the first result that was not a success.
    VkResult RunScenario(DriverOptions options = {}, ScenarioChecks checks = CheckAll);

    // The part between the creation of the device and its end. Throws a VulkanError. Threads may play side by side, on
    // queues of their own.
    void Play(VkQueue transferQueue, VkQueue renderQueue, VkPipelineCache cache, ScenarioChecks checks = CheckAll);

private:
    static constexpr VkExtent2D FrameExtent = {320, 200}; // several bins when multisampled
    static constexpr VkExtent2D SmallExtent = {64, 64};
    static constexpr uint32_t PatternSize = 64 * 64 * 4;
    static constexpr VkDeviceSize UniformSize = 256;

    enum Query : uint32_t { QueryInline, QueryEmpty, QuerySecondary, QueryCount };

    struct HostBuffer {
        VkBuffer buffer = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        std::span<uint8_t> bytes;

        VkMappedMemoryRange Range() const
        {
            return {VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE, nullptr, memory, 0, VK_WHOLE_SIZE};
        }
    };

    // The contents of the geometry buffer.
    struct Geometry {
        VkDrawIndirectCommand draws[2];
        VkDrawIndexedIndirectCommand indexedDraw;
        VkDispatchIndirectCommand dispatch;
        uint16_t indices[64];
        float vertices[1024][7];
    };

    // The contents of the results buffer.
    struct Results {
        uint8_t copied[PatternSize];
        uint8_t throughImages[60][64 * 4];
        uint8_t unchecked[PatternSize]; // from tiled images, which the stand-in GPU does not read
        uint32_t filled[100];
        uint32_t updated[4];
        uint64_t samples[QueryCount];
    };

    struct Pipelines {
        VkPipeline opaque, blended, lighting, pushed, depthOnly, views, compute, specialized;
    };

    struct Scene {
        HostBuffer geometry, pattern, results;
        VkBuffer uniforms, storage;
        VkImage texture, storageImage, volume, compressed, planarDepth, linear[2], swapchainImage;
        VkImageView textureView;
        VkSampler sampler;

        RenderTarget deferred, forward, stereo;

        VkPipelineLayout materialLayout, lightingLayout, pushLayout, computeLayout;
        VkDescriptorSet materialSet, lightingSets[2];
        VkDescriptorUpdateTemplate pushTemplate;
        Pipelines pipelines;

        VkQueryPool occlusion, timestamps;
        VkEvent event;
        VkCommandPool pool;
    };

    // scenario_objects.cpp
    HostBuffer MakeHostBuffer(std::span<const std::byte> contents, VkBufferUsageFlags usage);
    void MakeResources(Scene& scene);
    void MakeTargets(Scene& scene);
    VkPipelineLayout MakeLayout(const std::vector<VkDescriptorSetLayout>& sets);
    void MakeDescriptors(Scene& scene);
    Pipelines MakePipelines(const Scene& scene, VkPipelineCache cache);
    VkPipelineCache Reload(VkPipelineCache cache);
    void MakeCommandObjects(Scene& scene);

    // scenario_commands.cpp
    VkCommandBuffer Begin(const Scene& scene, const VkCommandBufferInheritanceInfo* inheritance = nullptr);
    VkCommandBuffer BeginInSubpass(const Scene& scene, const RenderTarget& target, uint32_t subpass,
                                   bool knowsFramebuffer);
    static void RecordCheckedTransfers(const Scene& scene, VkCommandBuffer commands);
    static void RecordImageTransfers(const Scene& scene, VkCommandBuffer commands);
    static void RecordDispatches(const Scene& scene, VkCommandBuffer commands);
    static void BindGeometry(const Scene& scene, VkCommandBuffer commands);
    void RecordDeferredPass(const Scene& scene, VkCommandBuffer commands);
    void RecordForwardPass(const Scene& scene, VkCommandBuffer commands);
    static void RecordStereoPass(const Scene& scene, VkCommandBuffer commands);
    VkCommandBuffer RecordUploads(const Scene& scene);
    VkCommandBuffer RecordFrame(const Scene& scene);
    void ExpectBytes(const Scene& scene, ScenarioChecks checks) const;
    void ExpectQueries(const Scene& scene) const;

    const std::filesystem::path m_workingDirectory = std::filesystem::current_path();
    // The scene's compute programs sample a texture, which the stand-in GPU's dispatches cannot yet.
    GpuSkipAllowance m_sampling{{"samplers and sampled images"}};
};
