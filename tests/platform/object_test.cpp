#include "platform/object.h"

#include "platform/event.h"
#include "platform/mutex.h"
#include "support/strict_allocator.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Owns another object and has a dispatch record, so that its Init can fail at two points.
class Owner final : public ZelDispatchableObject {
public:
    struct CreateData {
        const ZelAllocatorStack* allocator = nullptr;
        ZelSystemAllocationScope scope = ZelScopeInstance;
        Owner* result = nullptr;
    };

    static ZelResult Create(CreateData& data) { return ZelCreateObject<Owner>(data); }
    explicit Owner(const CreateData& data) : ZelDispatchableObject(ZelObjectType::Instance, data.allocator, data.scope)
    {
    }

    ZelResult Init(const CreateData&)
    {
        ZEL_TRY(ZelCreate(m_event, {.allocator = Allocator()}));
        return InitDispatchRecord();
    }

    void Destroy(const ZelAllocatorStack* allocator) override
    {
        ZelDrop(m_event, allocator);
        ZelDispatchableObject::Destroy(allocator);
    }
    void DeferredDestroy() override { deferred = true; }
    bool IsObjImmediateFree() override { return idle; }

    bool idle = true;
    bool deferred = false;

private:
    ZelEvent* m_event = nullptr;
};

TEST(ObjectTest, AFailedCreationLeavesNothing)
{
    StrictAllocator allocator;
    ForEachFailingAllocation(allocator, [&] {
        Owner* owner = nullptr;
        const ZelResult result = ZelCreate(owner, {.allocator = allocator.Stack()});
        EXPECT_EQ(result, allocator.HasFailed() ? ZelErrorOutOfHostMemory : ZelSuccess);
        ASSERT_EQ(owner == nullptr, allocator.HasFailed());
        if (!owner) return;

        EXPECT_EQ(owner->DispatchRecord()->loaderWord, 0x01CDC0DEu);
        EXPECT_EQ(owner->DispatchRecord()->object, owner);
        ZelDrop(owner);
    });
}

TEST(ObjectTest, TheTagModeDecidesWhetherDisposalWaits)
{
    const struct {
        ZelTagMode mode;
        bool idle;
        bool deferred;
    } cases[] = {
        {ZelTagMode::Immediate, false, false},   {ZelTagMode::Untracked, false, false},
        {ZelTagMode::DeferIfInUse, true, false}, {ZelTagMode::DeferIfInUse, false, true},
        {ZelTagMode::Defer, true, true},
    };
    for (const auto& [mode, idle, deferred] : cases) {
        StrictAllocator allocator;
        Owner* owner = nullptr;
        ASSERT_EQ(ZelCreate(owner, {.allocator = allocator.Stack()}), ZelSuccess);
        owner->idle = idle;
        owner->DecrementRefCount(allocator.Stack(), mode);

        ASSERT_EQ(allocator.LiveCount() != 0, deferred);
        if (!deferred) continue;
        EXPECT_TRUE(owner->deferred);
        owner->Destroy(allocator.Stack());
    }
}

TEST(ObjectTest, MemoryTagsCarryTheNameOfTheType)
{
    EXPECT_STREQ(ZelMemTypeToString(ZelObjTypeToMemType(ZelObjectType::Internal)), "Any");
    EXPECT_STREQ(ZelMemTypeToString(ZelObjTypeToMemType(ZelObjectType::DescriptorSetLayout)), "DescriptorSetLayout");
    EXPECT_STREQ(ZelMemTypeToString(ZelObjTypeToMemType(ZelObjectType::DescriptorPool)), "Any");
    EXPECT_STREQ(ZelMemTypeToString(ZelObjTypeToMemType(ZelObjectType::Query)), "Query");

    // By number: the instance to the set layout are tags 4 to 21, the fence to the query 22 to 30, the rest 0.
    for (uint32_t type = 0; type <= 30; type++) {
        const uint32_t tag = type >= 1 && type <= 18 ? type + 3 : type >= 20 && type <= 28 ? type + 2 : 0;
        EXPECT_EQ(static_cast<uint32_t>(ZelObjTypeToMemType(static_cast<ZelObjectType>(type))), tag) << type;
    }
}

TEST(ThreadedObjectTest, ConcurrentDropsDestroyOnce)
{
    StrictAllocator allocator;
    for (int round = 0; round < 100; round++) {
        Owner* owner = nullptr;
        ASSERT_EQ(ZelCreate(owner, {.allocator = allocator.Stack()}), ZelSuccess);
        owner->IncrementRefCount();
        const std::jthread other([&allocator, owner] { owner->DecrementRefCount(allocator.Stack()); });
        owner->DecrementRefCount(allocator.Stack());
    }
    EXPECT_EQ(allocator.LiveCount(), 0u);
}

TEST(ThreadedMutexTest, ALazyMutexLocksOnceTwoUsersAreAnnounced)
{
    ZelMutex mutex(ZelMutexLevelQueues, true);
    mutex.IncContentionCount();
    mutex.Lock();
    std::jthread([&mutex] { const ZelLockGuard passes(mutex); }).join();
    mutex.Unlock();

    mutex.IncContentionCount();
    int counter = 0;
    const auto count = [&] {
        for (int i = 0; i < 10000; i++) {
            const ZelLockGuard outer(mutex);
            const ZelLockGuard recursive(mutex);
            counter++;
        }
    };
    std::jthread other(count);
    count();
    other.join();
    EXPECT_EQ(counter, 20000);
    EXPECT_EQ(mutex.DecContentionCount(), 1u);
}

} // namespace
