// A driver with short ways to record command buffers and run them on the stand-in GPU.
#pragma once

#include "support/resource_fixture.h"

// Begin with Open, as in any DriverTest.
class CommandDriverTest : public ResourceDriverTest {
protected:
    // One for each device that is opened.
    VkCommandPool CommandPool();
    VkCommandBuffer MakeCommandBuffer(VkCommandBufferLevel level = VK_COMMAND_BUFFER_LEVEL_PRIMARY);

    // Each begins a command buffer, a new one unless one is given. With a render pass a secondary continues it.
    VkCommandBuffer BeginPrimary(VkCommandBuffer commands = VK_NULL_HANDLE);
    VkCommandBuffer BeginSecondary(VkRenderPass renderPass = VK_NULL_HANDLE, uint32_t subpass = 0,
                                   VkFramebuffer framebuffer = VK_NULL_HANDLE);

    // These throw on a failure. Run submits and waits.
    static VkCommandBuffer End(VkCommandBuffer commands);
    void Run(VkCommandBuffer commands, uint32_t queueIndex = 0);
    void EndAndRun(VkCommandBuffer commands) { Run(End(commands)); }

private:
    VkCommandPool m_commandPool = VK_NULL_HANDLE;
};

// Starts with a device under the default settings.
class CommandTest : public CommandDriverTest {
protected:
    void SetUp() override { Open(); }
};
