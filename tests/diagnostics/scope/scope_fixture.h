// A driver whose GPU scope has something to sample, and ways to read what it wrote.
#pragma once

#include "diagnostics/scope/gpu_scope.h"
#include "support/pipeline_fixture.h"

#include <sstream>

using Lines = std::vector<std::string>;

// Records small pieces of GPU work through the driver's own entry points and gathers the text that
// the scope leaves in its files. A test opens a device, records with DrawPass, Dispatch or Fill,
// submits, and may call Present. TakeText comes after all of that, since it closes the device
// before it reads.
class ScopeTest : public PipelineDriverTest {
protected:
    // Dereferences without a check, so the scope must be enabled by then; GpuScope() is null until
    // it is.
    ZelGpuScope& Scope() const { return *Device().GpuScope(); }

    // With enough vertices for a visibility pass to pay.
    void DrawPass(VkCommandBuffer commands, const RenderTarget& target)
    {
        const VkRenderPassBeginInfo begin = target.BeginInfo();
        vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS,
                          MakeGraphicsPipeline({.renderPass = target.renderPass}));
        vkCmdDraw(commands, 3000, 1, 0, 0);
        vkCmdEndRenderPass(commands);
    }

    void Dispatch(VkCommandBuffer commands)
    {
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, MakeComputePipeline());
        vkCmdDispatch(commands, 1, 1, 1);
    }

    void Fill(VkCommandBuffer commands)
    {
        vkCmdFillBuffer(commands, MakeBuffer(256, VK_BUFFER_USAGE_TRANSFER_DST_BIT), 0, 256, 7);
    }

    void Present()
    {
        int fence = -1;
        Require(vkQueueSignalReleaseImageANDROID(Queue(), 0, nullptr, VK_NULL_HANDLE, &fence));
    }

    // Closes the device, and removes the file.
    Lines TakeText()
    {
        // Closing comes first, so that the files hold all that the device writes up to its end.
        Close();
        Lines lines;
        for (const std::string& name : m_root.List()) {
            if (!name.starts_with("gpu_scope_")) continue;
            std::istringstream text(m_root.ReadFile("/data/vendor/gpu/" + name));
            for (std::string line; std::getline(text, line);)
                lines.push_back(line);
            // Removed once read, so a later call in the same test doesn't return these lines
            // again.
            std::filesystem::remove(m_root.HostPath("/data/vendor/gpu/" + name));
        }
        return lines;
    }
};
