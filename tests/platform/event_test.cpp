#include "platform/event.h"

#include "support/strict_allocator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

class ThreadedEventTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ZelCreate(event, {.allocator = allocator.Stack()}), ZelSuccess); }
    void TearDown() override { ZelDrop(event); }

    StrictAllocator allocator;
    ZelEvent* event = nullptr;
};

TEST_F(ThreadedEventTest, EachSignalReleasesOneWait)
{
    constexpr int Signals = 100;
    const std::jthread signaller([this] {
        for (int i = 0; i < Signals; i++)
            event->Signal();
    });

    event->MutexLock();
    for (int i = 0; i < Signals; i++)
        EXPECT_EQ(event->Wait(), ZelSuccess);
    EXPECT_EQ(event->WaitWithTimeout(0), ZelTimeout);
    event->MutexUnlock();
}

TEST_F(ThreadedEventTest, TimeoutCarriesIntoTheNextSecond)
{
    const auto start = std::chrono::system_clock::now();
    event->MutexLock();
    EXPECT_EQ(event->WaitWithTimeout(999), ZelTimeout);
    event->MutexUnlock();
    EXPECT_GE(std::chrono::system_clock::now() - start, std::chrono::milliseconds(999));
}

} // namespace
