/*
 * Creates memory objects of several kinds and checks what the kernel was asked for, which
 * addresses the objects report and which bytes they share. The fixture's helpers all start from
 * one creation record, and the tests change just the fields they are about. Objects that must come
 * into being go through MakeObject, while expected refusals call ZelMemObj::Create directly, so
 * that the result can be compared. Failures and recordings are armed through KrnControl before the
 * call they are meant for, and its call counts show how work was split into batches.
 */
#include "core/objects/resources/surface_metadata.h"
#include "device/gpu_adapter.h"
#include "device/memory/mem_obj.h"
#include "device/wsi_android_utils.h"
#include "support/device_fixture.h"

#include <sys/mman.h>

namespace {

using testing::AllOf;
using testing::Each;

constexpr uint64_t Page = 4096;

class MemObjTest : public DeviceTest {
protected:
    // The granule follows the alignment, so a size that is no multiple of the alignment is rounded
    // up for host memory. Fields not named here, such as the owner type, the descriptor and the
    // metadata, keep their defaults until a test sets them.
    ZelMemObjCreateData Data(uint64_t size, ZelMemoryFlags flags, uint32_t alignment = Page)
    {
        return {.device = &Device(),
                .allocator = Device().Allocator(),
                .size = size,
                .alignment = alignment,
                .granule = alignment,
                .flags = flags};
    }

    ZelMemObj* MakeMemory(uint64_t size, ZelMemoryFlags flags) { return MakeObject<ZelMemObj>(Data(size, flags)); }

    // The block agrees with this device, this driver and the given size. A test that spoils one
    // field can therefore be sure that this field alone causes the refusal.
    surface_metadata ValidMetadata(uint64_t size)
    {
        surface_metadata block = {};
        block.totalSize = size;
        block.alignment = Page;
        block.blockSize = sizeof(block);
        block.magic = surface_metadata::Magic;
        std::copy_n(Device().Adapter()->DeviceUuid().begin(), VK_UUID_SIZE, block.deviceUuid);
        std::copy_n(Device().Adapter()->DriverUuid().begin(), VK_UUID_SIZE, block.driverUuid);
        return block;
    }

    // The creation data holds only a pointer to the block, so the block has to live at least until
    // this returns. Null exports memory without any metadata.
    ZelMemObj* MakeExportable(uint64_t size, const surface_metadata* block)
    {
        ZelMemObjCreateData data = Data(size, {.kind = ZelMemKind::External, .exportRequest = ZelExportRequest::Fd});
        data.metadata = block;
        return MakeObject<ZelMemObj>(data);
    }

    // The size is what the importer claims; it need not match what lies behind the descriptor,
    // which is how a wrong size is tried out.
    ZelMemObjCreateData ImportData(uint64_t size, int fd)
    {
        ZelMemObjCreateData data = Data(size, {.kind = ZelMemKind::External, .externalKind = ZelExternalMemKind::Fd});
        data.fd = fd;
        return data;
    }
};

TEST_F(MemObjTest, TheKernelIsToldTypeAlignmentAccessAndCacheMode)
{
    // The owner type and the alignment vary along with the flags, because all of them go into the
    // one flag word that the kernel receives.
    const struct {
        ZelMemoryFlags flags;
        uint32_t alignment;
        ZelObjectType owner;
        uint64_t expected;
    } cases[] = {
        {ZelMemFlagsShared, 4, ZelObjectType::Internal, 0x2000},
        {ZelMemFlagsGpuReads, 64, ZelObjectType::DeviceMemory, 0x1062600},
        {{.kind = ZelMemKind::Gpu, .krnFlagBit3 = true, .cacheMode = ZelCacheMode::WriteThrough},
         65536,
         ZelObjectType::Query,
         0x8103c08},
        {{.kind = ZelMemKind::Gpu, .krnFlagBit36 = true, .cacheMode = ZelCacheMode::WriteBack},
         131072,
         ZelObjectType::Event,
         0xc0c3600},
        {{.kind = ZelMemKind::Virtual, .krnFlagBit36 = true, .cacheMode = ZelCacheMode::Uncached},
         4096,
         ZelObjectType::Image,
         0x10040c2900},
    };
    for (const auto& [flags, alignment, owner, expected] : cases) {
        ZelMemObjCreateData data = Data(65536, flags, alignment);
        data.ownerType = owner;
        EXPECT_EQ(KrnControl::FindAllocation(MakeObject<ZelMemObj>(data)->GpuAddress()).value().flags, expected);
    }

    // One page more than 4 GiB has to be refused with an error and must not be cut down to a size
    // that would fit.
    ZelMemObjCreateData huge = Data((uint64_t{4} << 30) + Page, ZelMemFlagsShared);
    EXPECT_EQ(ZelMemObj::Create(huge), ZelErrorOutOfDeviceMemory);
}

TEST_F(MemObjTest, HostMemoryIsRoundedUpAndPlaceholdersPointIntoTheirBacking)
{
    // The internal flag must make no difference to the rounding: with a granule of 64, 100 bytes
    // become 128 either way.
    for (const bool internal : {false, true}) {
        const ZelMemObj* host = MakeObject<ZelMemObj>(Data(100, {.internal = internal}, 64));
        EXPECT_EQ(host->Size(), 128u);
        EXPECT_EQ(host->GpuAddress(), 0u);
        // Writes up to the rounded size, not just the 100 bytes asked for, since the whole of
        // Size() has to be usable.
        std::fill_n(host->HostAddress(), 128, std::byte{1});
    }

    const ZelMemObj* backing = MakeMemory(Page, ZelMemFlagsShared);
    ZelMemObj* placeholder = MakeMemory(16, {.kind = ZelMemKind::SizeOnly});
    // The placeholder has no memory of its own; both of its addresses are the backing's plus the
    // offset.
    placeholder->BindObjectMemory(backing, 256);
    EXPECT_EQ(placeholder->GpuAddress(), backing->GpuAddress() + 256);
    EXPECT_EQ(placeholder->HostAddress(), backing->HostAddress() + 256);
}

TEST_F(MemObjTest, PhysicalPagesMapOnDemandAndShowThroughAVirtualRange)
{
    ZelMemObj* range = MakeMemory(513 * Page, {.kind = ZelMemKind::Virtual});
    ZelMemObj* pages = MakeMemory(2 * Page, {.kind = ZelMemKind::Physical});
    EXPECT_EQ(pages->GpuAddress(), 0u);

    void* address = nullptr;
    // A virtual range has no pages the host could map, so Map fails even though the range has a
    // GPU address.
    EXPECT_EQ(range->Map(0, Page, &address), ZelErrorMemoryMapFailed);
    ASSERT_EQ(pages->Map(0, Page, &address), ZelSuccess);
    ASSERT_EQ(pages->Map(Page, Page, &address), ZelSuccess);
    // Mapping two different pages took a single mmap, so the second Map reused the first one's
    // mapping. The address now points at the second page, and the write below lands there.
    EXPECT_EQ(KrnControl::CallCount("krn_memory_mmap"), 1u);
    *static_cast<uint32_t*>(address) = 0x1234;

    std::vector<ZelSparseMemoryBindInfo> binds;
    // Pages 0 to 511 of the range all show the first physical page, and only page 512 shows the
    // second, where the marker is. Finding the marker there proves that the last bind, the one
    // left over for the second kernel call, was made with its own offsets.
    for (uint64_t page = 0; page < 513; page++)
        binds.push_back(
            {.resourceOffset = page * Page, .size = Page, .memory = pages, .memoryOffset = page == 512 ? Page : 0});
    ASSERT_EQ(range->BindSparseMemory(binds), ZelSuccess);
    EXPECT_EQ(KrnControl::CallCount("krn_memory_bind"), 2u);

    uint32_t word = 0;
    ASSERT_TRUE(KrnControl::ReadMemory(range->GpuAddress() + 512 * Page, &word, sizeof(word)));
    EXPECT_EQ(word, 0x1234u);
}

// However many binds there are, they are made or their failure is told: none is dropped as if it had been made.
TEST_F(MemObjTest, AHugeCountOfBindsIsNotTakenForNone)
{
    ZelMemObj* range = MakeMemory(Page, {.kind = ZelMemKind::Virtual});
    // This is the smallest count for which adding 511 reaches 2^32: 0xFFFFFE01 + 0x1FF =
    // 0x100000000. Rounding it up to batches of 512 in 32 bits would give 0 batches, and the call
    // would succeed without binding anything.
    constexpr size_t Count = 0xFFFFFE01;
    const size_t bytes = Count * sizeof(ZelSparseMemoryBindInfo);
    // An array of this length is only address space: without reservation, pages cost memory when
    // they are touched, and they read as zeros. Writing to it is not possible.
    void* binds = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(binds, MAP_FAILED);

    // The kernel refuses the first batch, so that only its records are ever read.
    KrnControl::FailCall("krn_memory_bind");
    EXPECT_NE(range->BindSparseMemory({static_cast<const ZelSparseMemoryBindInfo*>(binds), Count}), ZelSuccess);
    // One call and no more: after a refused batch the rest must not be tried, which would also
    // walk through the huge array.
    EXPECT_EQ(KrnControl::CallCount("krn_memory_bind"), 1u);
    munmap(binds, bytes);
}

TEST_F(MemObjTest, OnlyCachedMemoryIsFlushedOrInvalidated)
{
    // The order of the modes matters below, where ranges[2] stands for the write-back one.
    std::vector<ZelMappedMemoryRange> ranges;
    for (const ZelCacheMode mode :
         {ZelCacheMode::WriteCombined, ZelCacheMode::WriteThrough, ZelCacheMode::WriteBack, ZelCacheMode::Uncached})
        ranges.push_back({MakeMemory(Page, {.kind = ZelMemKind::Gpu, .cacheMode = mode}), 64, 128});
    // Repeats the four ranges in turn, so that 200 ranges hold 50 of each mode.
    while (ranges.size() < 200)
        ranges.push_back(ranges[ranges.size() % 4]);

    KrnControl::StartRecording();
    // Only the 50 write-back ranges are flushed, as the other modes leave nothing in the CPU cache
    // that the GPU could miss. They still take two bulk calls.
    ZelMemObj::CacheOp(&Device(), ranges, ZelCacheOpType::Flush);
    EXPECT_EQ(KrnControl::CallCount("krn_memory_cacheoperation_bulk"), 2u);
    EXPECT_THAT(KrnControl::Recording().cacheOperations,
                AllOf(testing::SizeIs(50),
                      Each(testing::FieldsAre(ranges[2].memory->Descriptor(), 64, 128, KrnCacheOpFlush, 0))));

    KrnControl::StartRecording();
    ZelMemObj::CacheOp(&Device(), ranges, ZelCacheOpType::Invalidate);
    // Invalidating covers 100 ranges, two of the four modes, because write-through memory can hold
    // stale lines for reading although it never needs a flush.
    EXPECT_THAT(KrnControl::Recording().cacheOperations,
                AllOf(testing::SizeIs(100), Each(testing::Field(&krn_cacheop::operation, KrnCacheOpInvalidate))));
}

TEST_F(MemObjTest, AnImportSharesTheExportersBytes)
{
    const surface_metadata block = ValidMetadata(3 * Page);
    const ZelMemObj* exporter = MakeExportable(3 * Page, &block);
    const ZelMemObj* importer = MakeObject<ZelMemObj>(ImportData(3 * Page, exporter->ExportFd()));
    *exporter->HostAddress<uint32_t>() = 42;
    EXPECT_EQ(*importer->HostAddress<uint32_t>(), 42u);
    // Memory that was not created for export has no descriptor to give, and -1 says so.
    EXPECT_EQ(MakeMemory(Page, ZelMemFlagsShared)->ExportFd(), -1);
}

TEST_F(MemObjTest, ABadImportIsRefusedAndLeavesTheDescriptorOpen)
{
    // Closing succeeds only if the refused import left the descriptor open: after a failure it
    // still belongs to the caller.
    const auto expectRefusal = [&](const ZelMemObj* exporter, uint64_t size) {
        ZelMemObjCreateData data = ImportData(size, exporter->ExportFd());
        EXPECT_EQ(ZelMemObj::Create(data), ZelErrorInvalidExternalHandle);
        EXPECT_EQ(close(data.fd), 0);
    };
    // Each entry spoils one field. The last alignment, 0x7fffffff, is not zero but is no power of
    // two either.
    void (*const corruptions[])(surface_metadata&) = {
        [](surface_metadata& block) { block.deviceUuid[3] ^= 1; },
        [](surface_metadata& block) { block.totalSize++; },
        [](surface_metadata& block) { block.alignment = 0; },
        [](surface_metadata& block) { block.alignment = 0x7fffffff; },
    };
    for (const auto corrupt : corruptions) {
        surface_metadata block = ValidMetadata(3 * Page);
        corrupt(block);
        expectRefusal(MakeExportable(3 * Page, &block), 3 * Page);
    }
    // Without metadata the import is refused even when the size is right, and also when it claims
    // three pages of a one-page export.
    expectRefusal(MakeExportable(Page, nullptr), Page);
    expectRefusal(MakeExportable(Page, nullptr), 3 * Page);
}

TEST_F(MemObjTest, HardwareAndGrallocBuffersAreShared)
{
    const ZelMemObj* exporter = MakeMemory(
        Page, {.kind = ZelMemKind::External, .exportRequest = ZelExportRequest::HardwareBuffer, .hostVisible = true});
    *exporter->HostAddress<uint32_t>() = 42;

    ZelMemObjCreateData data =
        Data(Page, {.kind = ZelMemKind::External, .externalKind = ZelExternalMemKind::HardwareBuffer});
    // The kind alone is not enough: without a buffer to import, creation fails with a general
    // error.
    EXPECT_EQ(ZelMemObj::Create(data), ZelErrorGeneral);
    data.hardwareBuffer = exporter->ExportHardwareBuffer();
    EXPECT_EQ(*MakeObject<ZelMemObj>(data)->HostAddress<uint32_t>(), 42u);
    // Gives back the reference that came with the export. The pointer is used once more below,
    // which works because the memory objects still hold the buffer.
    AHardwareBuffer_release(data.hardwareBuffer);

    auto native = VkStruct<VkNativeBufferANDROID>(VK_STRUCTURE_TYPE_NATIVE_BUFFER_ANDROID);
    native.handle = ZelWsiAndroidUtils::GetHardwareBufferPrivateHandle(data.hardwareBuffer);
    // Starting from fresh data clears the hardware buffer, so this import can find the bytes only
    // through the native handle. The handle had to be taken from the old data first.
    data = Data(Page, {.kind = ZelMemKind::External, .externalKind = ZelExternalMemKind::NativeBuffer});
    data.nativeBuffer = &native;
    EXPECT_EQ(*MakeObject<ZelMemObj>(data)->HostAddress<uint32_t>(), 42u);
}

} // namespace
