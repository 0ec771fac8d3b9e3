#include "support/device_root.h"
#include "support/gpu.h"

#include <gmock/gmock.h>

#include <atomic>
#include <set>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

bool BecomesReadable(int fd, int milliseconds)
{
    pollfd request{.fd = fd, .events = POLLIN};
    return poll(&request, 1, milliseconds) == 1;
}

class KernelTest : public testing::Test {
protected:
    GpuBuffer Store(uint64_t address, uint32_t value)
    {
        return gpu.Upload([&](Pm4Writer& out) { out.Op(Pm4OpMemWrite, Pm4Address{address}, value); });
    }

    krn_syncobj* SyncObject(const TestGpu& of, uint32_t timestamp)
    {
        krn_syncobj* object = nullptr;
        EXPECT_EQ(krn_syncobj_create(&object, of.Device(), of.Context(), timestamp), KrnStatusOk);
        return objects.emplace_back(object);
    }

    void TearDown() override
    {
        for (krn_syncobj* object : objects)
            krn_syncobj_destroy(object);
    }

    TestGpu gpu;
    GpuBuffer data = gpu.Allocate(16);
    std::vector<krn_syncobj*> objects;
};

using ThreadedKernelTest = KernelTest;

TEST_F(KernelTest, TheEnvironmentChoosesTheChip)
{
    std::set<uint32_t> ids;
    for (const KrnChip& chip : KrnControl::Chips()) {
        const ScopedEnvironmentVariable variable("KORVIA_CHIP", chip.name);
        krn_devinfo info;
        ASSERT_EQ(krn_device_getinfo(TestGpu().Device(), &info), KrnStatusOk);
        EXPECT_EQ(info.chipId, chip.id) << chip.name;
        EXPECT_EQ(std::string(chip.name).rfind(std::string(chip.model) + "-" + std::to_string(chip.revision), 0), 0u)
            << chip.name;
        ids.insert(chip.id);
    }
    EXPECT_EQ(ids.size(), KrnControl::Chips().size()) << "every chip has an id of its own";
    EXPECT_EQ(KrnControl::Chips().size(), 50u);

    const ScopedEnvironmentVariable chip("KORVIA_CHIP", "Quen-1");
    testing::internal::CaptureStderr();
    EXPECT_EQ(krn_device_open(KrnDeviceId3d, 0), KrnNoDevice);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr(" Ravo-100"));
}

TEST_F(KernelTest, MemoryIsAlignedRoundedAndDeadOnceFreed)
{
    const KrnLiveObjects before = KrnControl::LiveObjects();
    krn_memdesc memory;
    KrnControl::FailCall("krn_memory_alloc_pure", 1, KrnStatusOutOfMemory);
    ASSERT_EQ(krn_memory_alloc_pure(5000, 16 << KrnMemoryAlignmentShift, &memory), KrnStatusOk);
    EXPECT_EQ(krn_memory_alloc_pure(1, 0, &memory), KrnStatusOutOfMemory);
    EXPECT_EQ(memory.size, 8192u);
    EXPECT_EQ((memory.gpuAddress | reinterpret_cast<uintptr_t>(memory.hostAddress)) % 65536, 0u);
    EXPECT_TRUE(memory.gpuAddress > Bit64(32) && memory.gpuAddress < Bit64(49));
    EXPECT_EQ(KrnControl::LiveObjects().allocations, before.allocations + 1);

    krn_memory_free_pure(&memory);
    EXPECT_EQ(KrnControl::LiveObjects(), before);
    krn_memory_free_pure(&memory);
    gpu.Run(Store(memory.gpuAddress, 1));
    EXPECT_THAT(KrnControl::TakeFaults(), ElementsAre(HasSubstr("not live"), HasSubstr("outside live memory")));
}

TEST_F(KernelTest, VirtualPagesReachWhatIsBoundToThem)
{
    const uint64_t flags = 0;
    krn_memdesc range, backing;
    uint32_t* host = nullptr;
    ASSERT_EQ(krn_memory_virt_alloc_pure(16384, 4096, &flags, &range), KrnStatusOk);
    ASSERT_EQ(krn_memory_phys_alloc_pure(8192, 4096, &flags, &backing), KrnStatusOk);
    ASSERT_EQ(krn_memory_mmap(&backing, 0, 8192, 0, reinterpret_cast<void**>(&host)), KrnStatusOk);

    const krn_bind_region regions[] = {
        {4096, &backing, 4096, 4096}, {8192, &backing, 0, 4096}, {4096, nullptr, 0, 4096}, {0, &backing, 4096, 8192}};
    EXPECT_EQ(krn_memory_bind(&range, &regions[3], 1), KrnStatusBadParameter);
    ASSERT_EQ(krn_memory_bind(&range, regions, 2), KrnStatusOk);
    gpu.Run([&](Pm4Writer& out) { out.Op(Pm4OpMemWrite, Pm4Address{range.gpuAddress + 8188}, 1, 2); });
    EXPECT_EQ(host[2047], 1u);
    EXPECT_EQ(host[0], 2u);

    ASSERT_EQ(krn_memory_bind(&range, &regions[2], 1), KrnStatusOk);
    gpu.Run(Store(range.gpuAddress + 4096, 1));
    krn_memory_free_pure(&backing);
    gpu.Run(Store(range.gpuAddress + 8192, 1));
    EXPECT_THAT(KrnControl::TakeFaults(), ElementsAre(HasSubstr("unbound"), HasSubstr("outside live memory")));
    krn_memory_free_pure(&range);
}

TEST_F(KernelTest, HolesOfAPartlyResidentRangeReadAsZero)
{
    const uint64_t flags = KrnMemoryPartlyResident;
    krn_memdesc range;
    ASSERT_EQ(krn_memory_virt_alloc_pure(4096, 4096, &flags, &range), KrnStatusOk);
    data.words[0] = 7;
    gpu.Run([&](Pm4Writer& out) {
        out.Op(Pm4OpMemWrite, Pm4Address{range.gpuAddress}, 1);
        out.Op(Pm4OpMemToMem, 0, Pm4Address{data.address}, Pm4Address{range.gpuAddress});
    });
    EXPECT_EQ(data.words[0], 0u);
    krn_memory_free_pure(&range);
}

TEST_F(KernelTest, SharedMemoryIsTheSameForEveryImporter)
{
    int fd = -1;
    krn_memdesc exported, imported;
    ASSERT_EQ(krn_shared_memory_alloc(10000, 4096, KrnSharedMemoryHeap, 0, &fd), KrnStatusOk);
    ASSERT_EQ(krn_memory_map_ext_fd_pure(fd, nullptr, 10000, 0, KrnExternalMemoryIon, &exported, 0), KrnStatusOk);
    ASSERT_EQ(krn_memory_map_ext_fd_pure(fd, nullptr, 100, 0, KrnExternalMemoryIon, &imported, 0), KrnStatusOk);
    EXPECT_NE(krn_memory_map_ext_fd_pure(fd, nullptr, 20000, 0, KrnExternalMemoryIon, &imported, 0), KrnStatusOk);
    close(fd);
    EXPECT_EQ(exported.size, imported.size);

    gpu.Run(Store(exported.gpuAddress + 12284, 42));
    uint32_t word = 0;
    EXPECT_EQ(krn_memory_read(&imported, &word, sizeof(word), 12284), KrnStatusOk);
    EXPECT_EQ(word, 42u);
    krn_memory_free_pure(&exported);
    krn_memory_free_pure(&imported);
}

TEST_F(KernelTest, TheAlwaysOnCounterAndTheTimingWordsShareAClock)
{
    const krn_perfcountergroupid group = KrnCounterGroupAlwaysOn;
    const uint32_t countable = 0;
    uint32_t low = 0, high = 0;
    ASSERT_EQ(krn_perfcounter_select(gpu.Device(), gpu.Context(), 1, &group, &countable, &low, &high), KrnStatusOk);
    KrnControl::RefuseCounterGroup(group);
    EXPECT_NE(krn_perfcounter_select(gpu.Device(), gpu.Context(), 1, &group, &countable, &low, &high), KrnStatusOk);
    EXPECT_EQ(KrnControl::LiveObjects().counterSelections, 1u);

    const GpuBuffer stream =
        gpu.Upload([&](Pm4Writer& out) { out.Op(Pm4OpRegToMem, low | 0xc0080000, Pm4Address{data.address}); });
    const krn_ibdesc buffers[] = {{stream.address, 0, 4}, {}, {data.AddressOf(2), 0, 10, KrnIbTimeSync}};
    uint32_t timestamp = 0xffffffff;
    uint64_t before = 0, after = 0;
    krn_perfcounter_read(gpu.Device(), group, countable, &before);
    krn_command_issueib_sync(gpu.Device(), gpu.Context(), buffers, 3, &timestamp, KrnIssueTimeSync, nullptr);
    ASSERT_EQ(krn_command_waittimestamp(gpu.Device(), gpu.Context(), timestamp, KrnWaitForever), KrnStatusOk);
    krn_perfcounter_read(gpu.Device(), group, countable, &after);

    const uint64_t ticks[] = {before, Make64(data.words[0], data.words[1]), Make64(data.words[10], data.words[11]),
                              after};
    EXPECT_TRUE(std::is_sorted(std::begin(ticks), std::end(ticks)));
    EXPECT_EQ(data.words[12], 0u);
}

TEST_F(ThreadedKernelTest, AHeldGpuRetiresStepByStep)
{
    EXPECT_EQ(krn_syncobj_wait(SyncObject(gpu, 0), 0), KrnStatusOk);
    KrnControl::Hold();
    krn_syncobj* first = SyncObject(gpu, gpu.Submit(Store(data.address, 1)));
    krn_syncobj* second = SyncObject(gpu, gpu.Submit(Store(data.address, 2)));
    EXPECT_EQ(krn_syncobj_wait(first, 5), KrnStatusTimeout);
    EXPECT_EQ(krn_command_waittimestamp(gpu.Device(), gpu.Context(), 3, KrnWaitForever), KrnStatusBadParameter);

    KrnControl::Step();
    EXPECT_EQ(data.words[0], 1u);
    EXPECT_EQ(krn_syncobj_wait(first, 0), KrnStatusOk);
    EXPECT_EQ(krn_syncobj_wait(second, 5), KrnStatusTimeout);
    KrnControl::Release();
    EXPECT_EQ(krn_syncobj_wait(second, KrnWaitForever), KrnStatusOk);
}

TEST_F(ThreadedKernelTest, ASyncObjectOrdersTwoContextsBehindTheHost)
{
    const uint32_t produced = gpu.Submit(gpu.Upload([&](Pm4Writer& out) {
        out.Op(Pm4OpWaitMemory, 0x13, Pm4Address{data.address}, 3, 0xff, 0x14);
        out.Op(Pm4OpMemWrite, Pm4Address{data.AddressOf(1)}, 42);
    }));
    TestGpu consumer;
    consumer.Submit(consumer.Upload([&](Pm4Writer& out) {
        out.Op(Pm4OpMemToMem, 0, Pm4Address{data.AddressOf(2)}, Pm4Address{data.AddressOf(1)});
    }),
                    SyncObject(gpu, produced));

    EXPECT_EQ(krn_command_waittimestamp(consumer.Device(), consumer.Context(), 1, 10), KrnStatusTimeout);
    std::atomic_ref(data.words[0]).store(0x103);
    consumer.WaitIdle();
    EXPECT_EQ(data.words[2], 42u);
}

TEST_F(ThreadedKernelTest, DestroyingAContextEndsItsWaits)
{
    std::jthread waiter;
    {
        TestGpu stuck;
        krn_syncobj* never = SyncObject(stuck, stuck.Submit(gpu.Upload([&](Pm4Writer& out) {
            out.Op(Pm4OpWaitMemory, 0x13, Pm4Address{data.address}, 3, 0xff, 0x14);
        })));
        waiter = std::jthread([never] { EXPECT_EQ(krn_syncobj_wait(never, KrnWaitForever), KrnStatusOk); });
        EXPECT_EQ(krn_syncobj_wait(never, 10), KrnStatusTimeout);
    }
}

TEST_F(ThreadedKernelTest, AMergedDescriptorWaitsForBothHalves)
{
    const int foreign = eventfd(0, 0);
    krn_syncobj* imported = nullptr;
    krn_syncobj* merged = nullptr;
    int exported = -1;
    KrnControl::Hold();
    ASSERT_EQ(krn_syncobj_create_from_fd(&imported, foreign), KrnStatusOk);
    ASSERT_EQ(krn_syncobj_merge(&merged, imported, SyncObject(gpu, gpu.Submit({}))), KrnStatusOk);
    ASSERT_EQ(krn_syncobj_dup_fd(merged, &exported), KrnStatusOk);
    krn_syncobj_destroy(imported);

    KrnControl::Step();
    KrnControl::Release();
    EXPECT_FALSE(BecomesReadable(exported, 10));
    eventfd_write(foreign, 1);
    EXPECT_TRUE(BecomesReadable(exported, 10'000));
    EXPECT_EQ(krn_syncobj_wait(merged, 0), KrnStatusOk);
    close(exported);

    krn_syncobj_destroy(merged);
    EXPECT_EQ(fcntl(foreign, F_GETFD), -1) << "the object owned the descriptor";
}

} // namespace
