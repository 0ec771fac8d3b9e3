/*
 * Records command buffers from one pool, made on first use, and runs them on a queue until they
 * finish. The usual path is BeginPrimary, the test's own commands, End, then Run, which submits
 * with a new fence and blocks on it. Pool and fences belong to the fixture and are destroyed when
 * the device closes, and the command buffers go with their pool.
 */
#include "support/command_fixture.h"

VkCommandPool CommandDriverTest::CommandPool()
{
    if (!m_commandPool) {
        auto info = VkStruct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
        // Lets BeginPrimary begin a used command buffer again: vkBeginCommandBuffer resets it
        // implicitly, which Vulkan allows only with this flag.
        info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        m_commandPool = Make(vkCreateCommandPool, vkDestroyCommandPool, info);
        // Close actions run newest first, so this clears the handle just before the pool is
        // destroyed, and the next device opened gets its own pool.
        AtClose([this] { m_commandPool = VK_NULL_HANDLE; });
    }
    return m_commandPool;
}

VkCommandBuffer CommandDriverTest::MakeCommandBuffer(VkCommandBufferLevel level)
{
    const VkCommandBufferAllocateInfo info = {.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
                                              .commandPool = CommandPool(),
                                              .level = level,
                                              .commandBufferCount = 1};
    VkCommandBuffer commands = VK_NULL_HANDLE;
    Require(vkAllocateCommandBuffers(m_device, &info, &commands));
    return commands;
}

VkCommandBuffer CommandDriverTest::BeginPrimary(VkCommandBuffer commands)
{
    if (!commands) commands = MakeCommandBuffer();
    const auto info = VkStruct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    Require(vkBeginCommandBuffer(commands, &info));
    return commands;
}

VkCommandBuffer CommandDriverTest::BeginSecondary(VkRenderPass renderPass, uint32_t subpass, VkFramebuffer framebuffer)
{
    const VkCommandBufferInheritanceInfo inheritance = {.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_INHERITANCE_INFO,
                                                        .renderPass = renderPass,
                                                        .subpass = subpass,
                                                        .framebuffer = framebuffer};
    auto info = VkStruct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    info.pInheritanceInfo = &inheritance;
    // Says that the whole secondary lies inside the render pass. Without the flag Vulkan ignores
    // the inherited pass, subpass and framebuffer.
    if (renderPass) info.flags = VK_COMMAND_BUFFER_USAGE_RENDER_PASS_CONTINUE_BIT;

    VkCommandBuffer commands = MakeCommandBuffer(VK_COMMAND_BUFFER_LEVEL_SECONDARY);
    Require(vkBeginCommandBuffer(commands, &info));
    return commands;
}

VkCommandBuffer CommandDriverTest::End(VkCommandBuffer commands)
{
    Require(vkEndCommandBuffer(commands));
    return commands;
}

void CommandDriverTest::Run(VkCommandBuffer commands, uint32_t queueIndex)
{
    VkFence fence = MakeFence();
    Require(Submit(Queue(queueIndex), {.commandBuffers = {commands}, .fence = fence}));
    Require(Wait(fence));
}
