/*
 * Runs the whole scenario and turns its first failing Vulkan call into a result code. RunScenario
 * opens the driver, calls Play and destroys everything, whether or not a VulkanError was thrown on
 * the way. Play uploads once, then renders one frame with freshly compiled pipelines and one with
 * pipelines from the reloaded cache. Both frames share a fence, an event and a command pool, which
 * are reset only after the fence has been waited for.
 */
#include "api/scenario/scenario.h"

#include "common/scope_exit.h"

#include <unistd.h>

VkResult ScenarioTest::RunScenario(DriverOptions options, ScenarioChecks checks)
{
    VkResult result = VK_SUCCESS;
    try {
        options.extensions = {"VK_ANDROID_native_buffer", VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME,
                              VK_KHR_DESCRIPTOR_UPDATE_TEMPLATE_EXTENSION_NAME, VK_KHR_MULTIVIEW_EXTENSION_NAME};
        Open(options);
        // With one queue priority both roles fall to queue 0; with two, rendering uses queue 1.
        // The list must not be empty, or the index would wrap around.
        Play(Queue(0), Queue(static_cast<uint32_t>(options.queuePriorities.size()) - 1), MakePipelineCache(), checks);
        Require(vkDeviceWaitIdle(m_device));
    } catch (const VulkanError& error) {
        result = error.result;
        // The device is null if opening failed early. Otherwise submitted work may still use the
        // objects that DestroyAll is about to free.
        if (m_device) {
            EXPECT_VK(vkDeviceWaitIdle(m_device));
        }
    }
    DestroyAll();
    return result;
}

void ScenarioTest::Play(VkQueue transferQueue, VkQueue renderQueue, VkPipelineCache cache, ScenarioChecks checks)
{
    Scene scene = {};
    MakeResources(scene);
    MakeTargets(scene);
    MakeDescriptors(scene);
    const Pipelines compiled = MakePipelines(scene, cache);
    const Pipelines loaded = MakePipelines(scene, Reload(cache));
    MakeCommandObjects(scene);

    const VkSemaphore uploaded = MakeSemaphore();
    const VkSemaphore acquired = MakeSemaphore();
    const VkSemaphore rendered = MakeSemaphore();
    const VkFence done = MakeFence();
    Require(Submit(transferQueue, {.commandBuffers = {RecordUploads(scene)}, .signals = {uploaded}}));

    // As the loader does, each frame takes the image back with the fence that released it.
    int releaseFd = -1;
    // Covers a throw between frames and the descriptor left by the last frame. The exchange below
    // resets the variable to -1 when the descriptor is handed over, so it is not closed twice.
    const ScopeExit closeFd([&] {
        if (releaseFd >= 0) close(releaseFd);
    });
    // Only the first frame waits for the upload, because its semaphore is signalled once and a
    // second wait would never end.
    std::vector<VkSemaphore> waits = {acquired, uploaded};
    for (const Pipelines& pipelines : {compiled, loaded}) {
        scene.pipelines = pipelines;
        const VkImage image = scene.swapchainImage;
        Require(vkAcquireImageANDROID(m_device, image, std::exchange(releaseFd, -1), acquired, VK_NULL_HANDLE));
        Require(Submit(renderQueue, {waits, {RecordFrame(scene)}, {rendered}, done}));
        Require(vkQueueSignalReleaseImageANDROID(renderQueue, 1, &rendered, image, &releaseFd));
        Require(Wait(done));

        const VkMappedMemoryRange results = scene.results.Range();
        Require(vkInvalidateMappedMemoryRanges(m_device, 1, &results));
        ExpectBytes(scene, checks);
        if (checks & CheckQueries) ExpectQueries(scene);

        Require(vkResetFences(m_device, 1, &done));
        Require(vkResetEvent(m_device, scene.event));
        Require(vkResetCommandPool(m_device, scene.pool, 0));
        waits = {acquired};
    }
    vkTrimCommandPool(m_device, scene.pool, 0);
    Require(vkQueueWaitIdle(renderQueue));
}
