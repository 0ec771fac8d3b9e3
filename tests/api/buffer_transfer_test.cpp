// Buffer transfers on the stand-in GPU, and the order in which recorded commands run.
#include "support/command_fixture.h"

#include <cstring>
#include <numeric>
#include <random>

namespace {

// Records transfer commands through the Vulkan entry points, runs them, and compares the bytes the
// host then reads with a host-side vector that took the same changes in the same order. The
// fixture supplies random buffers and in-bounds ranges; a test calls Open before it makes buffers
// or command buffers. Where final contents can't show the order or cost of the work, the tests
// look at the fill values the GPU received, or at allocation counts and injected allocation
// failures.
constexpr VkBufferUsageFlags TransferUsage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;

class BufferTransferTest : public CommandDriverTest {
protected:
    VkBuffer MakeRandomBuffer(size_t size)
    {
        const VkBuffer buffer = MakeBuffer(size, TransferUsage);
        // std::ref advances the member engine itself; a copy would give the next buffer the same
        // bytes again.
        std::ranges::generate(Bytes(buffer), std::ref(m_random));
        return buffer;
    }

    static std::vector<uint8_t> Contents(VkBuffer buffer) { return {Bytes(buffer).begin(), Bytes(buffer).end()}; }

    // Short and long ranges, aligned to `unit` and no more.
    VkBufferCopy RandomRange(size_t bufferSize, size_t unit)
    {
        // The random shift favours short ranges. bufferSize / unit must be at least 2048, or a
        // shift by 11 leaves zero to divide by: 200 KiB in units of 64 is 3200, and 3200 >> 11 is
        // 1, which yields a single unit.
        const size_t size = (1 + m_random() % (bufferSize / unit >> m_random() % 12)) * unit;
        // The + 1 lets a range end exactly at the buffer's end, and keeps the divisor above zero
        // when the range fills the buffer.
        const auto offset = [&] { return m_random() % ((bufferSize - size) / unit + 1) * unit; };
        return {offset(), offset(), size};
    }

    std::mt19937 m_random;
};

TEST_F(BufferTransferTest, FillsUpdatesAndCopiesMatchAHostModel)
{
    constexpr size_t Size = 200 * KiB; // wider than any surface
    for (const char* onCpu : {"0", "7"}) {
        Open({.settings = {{"PreferSwBltFlags", onCpu}}});
        const VkBuffer src = MakeRandomBuffer(Size);
        const VkBuffer dst = MakeRandomBuffer(Size);
        // The model starts from the random contents and carries over between rounds, so bytes that
        // no command should touch are checked too.
        std::vector<uint8_t> model = Contents(dst);

        for (int round = 0; round < 20; round++) {
            const VkCommandBuffer commands = BeginPrimary();
            const VkBufferCopy fill = RandomRange(Size, 4);
            const uint32_t value = m_random();
            vkCmdFillBuffer(commands, dst, fill.dstOffset, fill.size, value);
            for (size_t i = 0; i < fill.size; i += 4)
                std::memcpy(&model[fill.dstOffset + i], &value, 4);

            const VkBufferCopy copy = RandomRange(Size, Bit(round % 4 * 2));
            vkCmdCopyBuffer(commands, src, dst, 1, &copy);
            std::memcpy(&model[copy.dstOffset], &Bytes(src)[copy.srcOffset], copy.size);

            // Vulkan limits an update to 65536 bytes and to multiples of 4, hence the smaller size
            // given here.
            const VkBufferCopy update = RandomRange(64 * KiB, 4);
            std::vector<uint8_t> data(update.size);
            std::ranges::generate(data, std::ref(m_random));
            vkCmdUpdateBuffer(commands, dst, update.dstOffset, update.size, data.data());
            std::ranges::copy(data, &model[update.dstOffset]);
            // vkCmdUpdateBuffer must take its data while recording; if the driver kept the
            // pointer, these zeros would reach the buffer.
            std::ranges::fill(data, 0);

            EndAndRun(commands);
            ASSERT_TRUE(Contents(dst) == model) << "CPU " << onCpu << ", round " << round;
        }
    }
}

TEST_F(BufferTransferTest, AFillToTheEndCountsWholeWords)
{
    Open();
    const VkBuffer buffer = MakeRandomBuffer(103);
    std::vector<uint8_t> model = Contents(buffer);

    const VkCommandBuffer commands = BeginPrimary();
    // From offset 8, 95 bytes remain, which round down to 23 words: bytes 8 to 99 are filled. From
    // offset 100 only 3 bytes remain, so the second fill writes nothing.
    vkCmdFillBuffer(commands, buffer, 8, VK_WHOLE_SIZE, 0x5A5A5A5A);
    vkCmdFillBuffer(commands, buffer, 100, VK_WHOLE_SIZE, 0);
    EndAndRun(commands);
    std::fill_n(&model[8], 92, 0x5A);
    EXPECT_EQ(Contents(buffer), model);
}

TEST_F(BufferTransferTest, CommandsRunOnceAndInOrderAcrossChunksSecondariesAndQueryResets)
{
    Open({.settings = {{"ManagedBufChunkDwords[2]", "64"}, {"ManagedBufChunkDwords[4]", "64"}}});
    const VkBuffer buffer = MakeRandomBuffer(64);
    auto poolInfo = VkStruct<VkQueryPoolCreateInfo>(VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO);
    poolInfo.queryType = VK_QUERY_TYPE_TIMESTAMP;
    poolInfo.queryCount = 1;
    const VkQueryPool queries = Make(vkCreateQueryPool, vkDestroyQueryPool, poolInfo);

    constexpr uint32_t FirstTag = 0x7A600000;
    uint32_t tag = FirstTag;
    const auto recordSome = [&](VkCommandBuffer commands) {
        for (uint32_t i = m_random() % 4; i > 0; i--) {
            // All fills cover the same 64 bytes, so the buffer would show just the last one. A tag
            // that rises in execution order makes a lost, repeated or misplaced fill visible.
            vkCmdFillBuffer(commands, buffer, 0, 64, tag++);
            if (m_random() % 3 == 0) vkCmdResetQueryPool(commands, queries, 0, 1);
        }
    };
    const VkCommandBuffer primary = BeginPrimary();
    for (int i = 0; i < 15; i++) {
        recordSome(primary);
        const VkCommandBuffer secondary = BeginSecondary();
        recordSome(secondary);
        End(secondary);
        vkCmdExecuteCommands(primary, 1, &secondary);
    }
    recordSome(primary);

    // The recorder must exist before the submission, since it is asked afterwards for the values
    // written while the commands ran.
    const GpuRecorder gpu;
    EndAndRun(primary);
    std::vector<uint32_t> executed = gpu.ValuesWritten(TavReg::T2dFillValue);
    std::erase_if(executed, [&](uint32_t value) { return value < FirstTag || value >= tag; });
    std::vector<uint32_t> expected(tag - FirstTag);
    std::iota(expected.begin(), expected.end(), FirstTag);
    EXPECT_EQ(executed, expected);
}

TEST_F(BufferTransferTest, ACopyBehindAnEventSeesWhatTheHostWroteBeforeSettingIt)
{
    Open();
    const VkBuffer src = MakeRandomBuffer(256);
    const VkBuffer dst = MakeRandomBuffer(256);
    const VkEvent event = MakeEvent();
    const VkFence fence = MakeFence();

    const VkCommandBuffer commands = BeginPrimary();
    const VkBufferCopy all = {0, 0, 256};
    vkCmdWaitEvents(commands, 1, &event, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, nullptr, 0,
                    nullptr, 0, nullptr);
    vkCmdCopyBuffer(commands, src, dst, 1, &all);
    ASSERT_VK(Submit(Queue(), {.commandBuffers = {End(commands)}, .fence = fence}));
    // The fence must still be unsignalled after 20 ms, which shows that the copy really waits for
    // the event.
    EXPECT_EQ(vkWaitForFences(m_device, 1, &fence, VK_TRUE, 20'000'000), VK_TIMEOUT);

    std::ranges::fill(Bytes(src), 42);
    ASSERT_VK(vkSetEvent(m_device, event));
    ASSERT_VK(Wait(fence));
    EXPECT_THAT(Bytes(dst).first(256), testing::Each(42));
}

TEST_F(BufferTransferTest, RecordingAgainAsksTheKernelForNothing)
{
    Open();
    const VkBuffer src = MakeRandomBuffer(256);
    const VkBuffer dst = MakeRandomBuffer(256);
    const VkCommandBuffer commands = MakeCommandBuffer();
    const auto kernelAllocationsAfterRecording = [&] {
        const VkBufferCopy all = {0, 0, 256};
        BeginPrimary(commands);
        for (int i = 0; i < 200; i++)
            vkCmdCopyBuffer(commands, src, dst, 1, &all);
        EndAndRun(commands);
        return KrnControl::CallCount("krn_memory_alloc_pure");
    };
    // The count is taken after running, so allocations made at submission are included; the second
    // recording must manage with the memory of the first.
    const size_t afterFirst = kernelAllocationsAfterRecording();
    EXPECT_EQ(kernelAllocationsAfterRecording(), afterFirst);
}

TEST_F(BufferTransferTest, ARecordingThatLacksMemoryFailsOrIsComplete)
{
    constexpr size_t Size = 64 * KiB;
    Open({.settings = {{"BltLibPoolSize", "0"}, {"ManagedBufChunkDwords[2]", "64"}}});
    const VkBuffer src = MakeRandomBuffer(Size);
    const VkBuffer dst = MakeRandomBuffer(Size);
    const VkImage image = MakeImage({});
    const VkCommandBuffer commands = MakeCommandBuffer();
    const VkBufferCopy all = {0, 0, Size};
    const VkBufferImageCopy texels = {0, 0, 0, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {}, {64, 64, 1}};

    std::vector<uint8_t> model = Contents(src);
    // The update and the fill overwrite the first eight bytes of the copy; 'Z' is 0x5A, the fill's
    // byte.
    std::memcpy(model.data(), "fourZZZZ", 8);
    for (bool inKernel : {false, true}) {
        for (size_t call = 0; call < 40; call++) {
            // Clearing the target keeps the result of an earlier pass from hiding a command that
            // was dropped in this one.
            std::ranges::fill(Bytes(dst), 0);
            BeginPrimary(commands);
            inKernel ? KrnControl::FailCall("krn_memory_alloc_pure", call, KrnStatusOutOfMemory)
                     : m_allocator.FailCall(call);
            vkCmdCopyBuffer(commands, src, dst, 1, &all);
            vkCmdUpdateBuffer(commands, dst, 0, 4, "four");
            vkCmdFillBuffer(commands, dst, 4, 4, 0x5A5A5A5A);
            vkCmdCopyBufferToImage(commands, src, image, VK_IMAGE_LAYOUT_GENERAL, 1, &texels);
            const VkResult result = vkEndCommandBuffer(commands);
            m_allocator.StopFailing();
            ASSERT_THAT(KrnControl::TakeFaults(), testing::IsEmpty());
            KrnControl::Reset();

            // Success is allowed when the chosen allocation is never reached or the driver copes
            // without it, but then no command may be missing.
            if (result == VK_SUCCESS) {
                Run(commands);
                ASSERT_TRUE(Contents(dst) == model) << call;
            } else {
                ASSERT_THAT(result, testing::AnyOf(VK_ERROR_OUT_OF_HOST_MEMORY, VK_ERROR_OUT_OF_DEVICE_MEMORY));
            }
        }
    }
}

} // namespace
