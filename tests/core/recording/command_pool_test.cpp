#include "core/recording/command_pool.h"

#include "device/memory/mem_obj.h"
#include "support/device_fixture.h"

namespace {

constexpr uint64_t Page = 4096;

class CommandPoolTest : public DeviceTest {
protected:
    ZelCommandPool& MakePool() { return *MakeObject<ZelCommandPool>({.device = &Device()}); }

    // As a stream asks for its chunks.
    ZelMemObjCreateData Request(uint64_t bytes) const
    {
        return {.device = &Device(),
                .allocator = Device().Allocator(),
                .scope = ZelScopeDevice,
                .size = bytes,
                .alignment = Page,
                .flags = ZelMemFlagsShared,
                .ownerType = ZelObjectType::CommandBuffer};
    }

    ZelChunkMemory Take(ZelCommandPool& pool, ZelBufferManagedType type, uint64_t bytes) const
    {
        ZelMemObjCreateData data = Request(bytes);
        return pool.AllocateMemory(type, data);
    }

    // The chunk is what its memory object says it is, and can go back.
    static void ExpectTrueTo(const ZelChunkMemory& chunk)
    {
        ASSERT_NE(chunk.memory, nullptr);
        EXPECT_NE(chunk.poolNode, nullptr);
        EXPECT_EQ(chunk.hostAddress, chunk.memory->HostAddress<uint32_t>());
        EXPECT_NE(chunk.hostAddress, nullptr);
        EXPECT_EQ(chunk.gpuAddress, chunk.memory->GpuAddress());
        EXPECT_NE(chunk.gpuAddress, 0u);
        EXPECT_EQ(chunk.bytes, chunk.memory->Size());
    }
};

// Each request is for a type and a size, after chunks of known sizes went back to the pool; the pool must give the
// head of that type's list when it is large enough, and otherwise new memory, never a chunk that it handed out.
TEST_F(CommandPoolTest, AChunkTakenAgainIsTheHeadOfItsTypesListWhenLargeEnough)
{
    ZelCommandPool& pool = MakePool();
    const auto fresh = [&](uint64_t bytes) { return Take(pool, ZelBufferManagedTypeIb1, bytes); };
    const std::array released = {fresh(Page), fresh(2 * Page), fresh(Page)};
    for (const ZelChunkMemory& chunk : released)
        ExpectTrueTo(chunk);
    pool.ReleaseAllocation(ZelBufferManagedTypeBinning, released[0]);
    pool.ReleaseAllocation(ZelBufferManagedTypeBinning, released[1]);
    pool.ReleaseAllocation(ZelBufferManagedTypeIb1, released[2]);

    struct Case {
        ZelBufferManagedType type;
        uint64_t bytes;
        ZelMemObj* expected; // null: new memory
    };
    const std::array cases = {
        Case{ZelBufferManagedTypeIb1, 2 * Page, nullptr},                // the head is too small
        Case{ZelBufferManagedTypeBinning, 2 * Page, nullptr},            // only the head is considered
        Case{ZelBufferManagedTypeBinning, Page, released[0].memory},     // oldest first
        Case{ZelBufferManagedTypeBinning, 2 * Page, released[1].memory}, // now the head
        Case{ZelBufferManagedTypeBinning, Page, nullptr},                // both are in use
        Case{ZelBufferManagedTypeIb1, Page, released[2].memory},         // each type its own
        Case{ZelBufferManagedTypeAux, Page, nullptr},                    // nor another type's
    };
    std::vector<ZelChunkMemory> taken;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.bytes << " bytes");
        const ZelChunkMemory chunk = Take(pool, c.type, c.bytes);
        ExpectTrueTo(chunk);
        EXPECT_GE(chunk.bytes, c.bytes);
        for (const ZelChunkMemory& before : taken)
            EXPECT_NE(chunk.memory, before.memory);
        if (c.expected) {
            EXPECT_EQ(chunk.memory, c.expected);
        } else {
            EXPECT_TRUE(
                std::ranges::none_of(released, [&](const ZelChunkMemory& r) { return r.memory == chunk.memory; }));
        }
        taken.push_back(chunk);
    }
    for (const ZelChunkMemory& chunk : taken)
        pool.ReleaseAllocation(ZelBufferManagedTypeIb1, chunk);
}

// The pool keeps what it knows of a chunk in the node that holds it, which the chunk takes along when it is lent: a
// chunk that comes back and is taken again must be told of as it is, whichever went back before it.
TEST_F(CommandPoolTest, AChunkTakenAgainIsToldOfAsItIs)
{
    ZelCommandPool& pool = MakePool();
    const ZelChunkMemory first = Take(pool, ZelBufferManagedTypeIb1, Page);
    const ZelChunkMemory second = Take(pool, ZelBufferManagedTypeIb1, 4 * Page);
    pool.ReleaseAllocation(ZelBufferManagedTypeIb1, first);
    const ZelChunkMemory again = Take(pool, ZelBufferManagedTypeIb1, Page);
    ASSERT_EQ(again.memory, first.memory);
    ExpectTrueTo(again);
    pool.ReleaseAllocation(ZelBufferManagedTypeIb1, second);

    const ZelChunkMemory chunk = Take(pool, ZelBufferManagedTypeIb1, Page);
    EXPECT_EQ(chunk.memory, second.memory);
    ExpectTrueTo(chunk);
    pool.ReleaseAllocation(ZelBufferManagedTypeIb1, again);
    pool.ReleaseAllocation(ZelBufferManagedTypeIb1, chunk);
}

// A lent chunk keeps its pool node through a trim, which frees only the free chunks: it comes back even when no host
// memory can be had, and is the next one handed out.
TEST_F(CommandPoolTest, ALentChunkComesBackAfterATrimWhenNoHostMemoryCanBeHad)
{
    ZelCommandPool& pool = MakePool();
    const ZelChunkMemory lent = Take(pool, ZelBufferManagedTypeIb1, Page);
    ExpectTrueTo(lent);
    pool.ReleaseAllocation(ZelBufferManagedTypeIb1, Take(pool, ZelBufferManagedTypeIb1, Page));
    pool.Trim();
    m_allocator.FailCall(0);
    pool.ReleaseAllocation(ZelBufferManagedTypeIb1, lent);
    EXPECT_FALSE(m_allocator.HasFailed()); // nothing was asked of the allocator
    m_allocator.StopFailing();

    const ZelChunkMemory again = Take(pool, ZelBufferManagedTypeIb1, Page);
    EXPECT_EQ(again.memory, lent.memory); // not the one that went back first, which the trim freed
    ExpectTrueTo(again);
    pool.ReleaseAllocation(ZelBufferManagedTypeIb1, again);
}

// The auxiliary stream's list is kept largest first, a chunk going ahead of those of its own size.
TEST_F(CommandPoolTest, TheAuxiliaryListHandsOutItsLargestChunkFirst)
{
    ZelCommandPool& pool = MakePool();
    std::vector<ZelChunkMemory> released;
    for (const uint64_t bytes : {Page, 2 * Page, 2 * Page})
        released.push_back(Take(pool, ZelBufferManagedTypeAux, bytes));
    for (const ZelChunkMemory& chunk : released)
        pool.ReleaseAllocation(ZelBufferManagedTypeAux, chunk);

    // Each goes back to another list, which leaves the rest as they were.
    for (const ZelChunkMemory& expected : {released[2], released[1], released[0]}) {
        const ZelChunkMemory chunk = Take(pool, ZelBufferManagedTypeAux, Page);
        EXPECT_EQ(chunk.memory, expected.memory);
        ExpectTrueTo(chunk);
        pool.ReleaseAllocation(ZelBufferManagedTypeIb1, chunk);
    }
}

} // namespace
