/*
 * Checks how a software copy is cut into bands and shared among worker threads. The callbacks
 * build on standard mutexes, condition variables and threads; being functions without captures,
 * they keep their state in the global host, which the fixture renews for each test. A test adjusts
 * the copy, runs it, and compares the pixels with those from a client without callbacks. The
 * semaphore posts counted in host show how many workers joined in.
 */
#include "blt/core/cpu/copy_workers.h"
#include "support/blt_client.h"

#include <condition_variable>
#include <thread>

#include <gmock/gmock.h>

namespace {

using testing::ElementsAre;

constexpr BltSyncStatus Ok = BltSyncStatus::Success;

class Semaphore {
public:
    static Semaphore& Of(BltHandle* handle) { return *static_cast<Semaphore*>(*handle); }

    BltSyncStatus Post()
    {
        const std::lock_guard lock(m_mutex);
        ++m_count;
        m_posted.notify_one();
        return Ok;
    }

    BltSyncStatus Wait()
    {
        std::unique_lock lock(m_mutex);
        // The count carries the post, not the notification: a post that comes before the wait
        // leaves m_count at 1, and the predicate lets the wait through without sleeping.
        m_posted.wait(lock, [&] { return m_count > 0; });
        --m_count;
        return Ok;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    uint32_t m_count = 0;
};

// The client's side of the callbacks, on four CPUs.
struct Host {
    // Bits 0, 2 and 3 are set, so three of the four CPUs are online, with a gap in the mask.
    uint32_t onlineMask = 0b1101;
    uint32_t threadsLeft = 4;
    bool failNextWait = false;
    std::atomic<uint32_t> posts = 0;
    std::vector<std::string> log;
};
std::optional<Host> host;

int Log(const char* format, ...)
{
    // Keeps the format string and drops the arguments, so tests compare with the raw format.
    host->log.push_back(format);
    return 0;
}

template <typename T>
BltSyncStatus Delete(BltHandle handle)
{
    delete static_cast<T*>(handle);
    return Ok;
}

const BltSyncCallbacks Callbacks = {
    .mutexCreate = [](void*) -> BltHandle { return new std::mutex; },
    .mutexDestroy = [](void*, BltHandle mutex) { return Delete<std::mutex>(mutex); },
    .mutexLock =
        [](void*, BltHandle mutex) {
            static_cast<std::mutex*>(mutex)->lock();
            return Ok;
        },
    .mutexUnlock =
        [](void*, BltHandle mutex) {
            static_cast<std::mutex*>(mutex)->unlock();
            return Ok;
        },
    .semaphoreCreate = [](void*) -> BltHandle { return new Semaphore; },
    .semaphoreDestroy = [](void*, BltHandle* semaphore) { return Delete<Semaphore>(*semaphore); },
    .semaphoreWait = [](void*, BltHandle* semaphore) { return Semaphore::Of(semaphore).Wait(); },
    .semaphoreWaitWithTimeout =
        [](void*, BltHandle* semaphore, uint32_t) {
            // The exchange clears the flag as it reads it, so one request gives one timeout.
            // Otherwise the given time is ignored and the wait is unbounded: a missing post shows
            // as a hanging test.
            return std::exchange(host->failNextWait, false) ? BltSyncStatus::Timeout : Semaphore::Of(semaphore).Wait();
        },
    .semaphoreUnlock =
        [](void*, BltHandle* semaphore) {
            ++host->posts;
            return Semaphore::Of(semaphore).Post();
        },
    .threadCreate =
        [](void*, BltThreadFunc entry, void* argument, BltHandle* thread) {
            *thread = host->threadsLeft-- > 0 ? new std::thread(entry, argument) : nullptr;
            // The status is Ok even when no thread was made; the null handle is the only sign of
            // failure.
            return Ok;
        },
    .threadTerminateWait =
        [](void*, BltHandle thread) {
            // The join has to come first, since destroying a std::thread that is still joinable
            // terminates the process.
            static_cast<std::thread*>(thread)->join();
            return Delete<std::thread>(thread);
        },
    .atomicInc = [](void*, volatile uint32_t* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); },
    .cpuGetOnlineCount = [](void*, uint32_t* mask) -> uint32_t { return std::popcount(*mask = host->onlineMask); },
    .cpuGetTotalCount = [](void*) { return 4u; },
    .cpuSetThreadAffinity = [](void*, uint32_t) { return Ok; },
};

std::vector<BltBand> Bands(int32_t top, int32_t rows, uint32_t middleBands)
{
    std::array<BltBand, BltMaxBands> bands;
    return {bands.begin(), bands.begin() + BltCutBands({0, top, 1, top + rows}, 4, middleBands, bands)};
}

TEST(BltBands, StartOnAlignedRowsAndCoverEachRowOnce)
{
    // Rows 6 to 105 with alignment 4: the first aligned row is 8 and the last is 104, which leaves
    // two rows at each end, and the 96 between them make four bands of 24. Band positions count
    // from the top of the rectangle, and both ends are listed before the middle.
    EXPECT_THAT(Bands(6, 100, 4), ElementsAre(BltBand{0, 2}, BltBand{98, 2}, BltBand{2, 24}, BltBand{26, 24},
                                              BltBand{50, 24}, BltBand{74, 24}));

    for (int32_t top = 0; top < 4; top++) {
        for (const int32_t rows : {0, 1, 2, 3, 5, 9, 31, 500}) {
            for (const uint32_t middleBands : {2, 7, 40}) {
                // One counter per row. A band that runs past the rectangle makes at() throw, which
                // also covers zero rows, where Each accepts the empty vector.
                std::vector<int> uses(rows);
                for (const BltBand& band : Bands(top, rows, middleBands)) {
                    EXPECT_TRUE(band.first == 0 || (top + band.first) % 4 == 0);
                    for (int32_t i = 0; i < band.rows; i++)
                        ++uses.at(band.first + i);
                }
                EXPECT_THAT(uses, testing::Each(1)) << top << " " << rows << " " << middleBands;
            }
        }
    }
}

class BltThreadedCopy : public testing::Test {
protected:
    BltThreadedCopy()
    {
        host.emplace();
        m_client.create.syncCallbacks = Callbacks;
        m_client.create.pfnLog = Log;
        m_copy.swFlags.allowBands = true;
        m_copy.swBandCount = 40;
    }

    // Compares with a device that has no threads, and returns the number of workers that took part.
    uint32_t CopyAndCountWorkers(BltResult expectedResult = BltSuccess)
    {
        BltImage dst(m_dstShape);
        BltImage expected = dst;
        m_copy.dst = &expected.surface;
        EXPECT_EQ(BltClient().Device().ExecSwCopy(m_copy), expectedResult);

        // Drops the posts of earlier copies, so that the count belongs to this one.
        host->posts = 0;
        m_copy.dst = &dst.surface;
        EXPECT_EQ(m_client.Device().ExecSwCopy(m_copy), expectedResult);
        EXPECT_TRUE(dst == expected);
        return host->posts / 2; // a start and a done each
    }

    BltClient m_client;
    BltImage m_src{{.width = 40, .height = 150}};
    BltImage::Shape m_dstShape = {.width = 40, .height = 150};
    BltRect m_from = {1, 3, 38, 144};
    BltRect m_to = {2, 6, 39, 147};
    BltExecSwCopy m_copy = {{.src = &m_src.surface, .srcRects = {&m_from, 1}, .dstRects = {&m_to, 1}}};
};

TEST_F(BltThreadedCopy, OnlineWorkersShareTheCopy)
{
    EXPECT_EQ(CopyAndCountWorkers(), 3u);
    m_dstShape.tiling = BltTiling::Macrotiled;
    m_copy.swMaxThreads = 2;
    EXPECT_EQ(CopyAndCountWorkers(), 2u);

    const BltRect clip = {5, 20, 30, 90};
    m_copy.clipRect = &clip;
    m_dstShape.format = ZPX_FORMAT_B5G6R5_UNORM;
    EXPECT_EQ(CopyAndCountWorkers(), 2u);

    // The conversion fails while two workers take part, and the caller still gets the error as the
    // result of the copy.
    m_dstShape.format = ZPX_FORMAT_Y416;
    EXPECT_EQ(CopyAndCountWorkers(BltErrorNotPossible), 2u);
}

TEST_F(BltThreadedCopy, SmallCopiesAndRowsThatDoNotMatchStayOnOneThread)
{
    // Each case departs from the threaded setup in one field and then restores it, so a count of 0
    // is due to that field alone.
    const auto expectOneThreadWith = [&](auto& field, auto value) {
        const auto saved = std::exchange(field, value);
        EXPECT_EQ(CopyAndCountWorkers(), 0u);
        field = saved;
    };
    expectOneThreadWith(m_copy.flags.flip, true);
    expectOneThreadWith(m_copy.rotation, ZPXROTATION::Rotate180);
    // Puts 97 source rows onto 141, which makes it a scaling copy.
    expectOneThreadWith(m_from.bottom, 100);
    expectOneThreadWith(m_copy.swBandCount, 1u);
    expectOneThreadWith(m_copy.swMinBytes, 40u * 150 * 4 + 1);
    expectOneThreadWith(host->onlineMask, 0b100u);

    // The rectangles now overlap within one image, where one band could overwrite rows that
    // another has yet to read.
    m_copy.dst = m_copy.src;
    EXPECT_EQ(m_client.Device().ExecSwCopy(m_copy), BltSuccess);
    EXPECT_EQ(host->posts, 0u);

    m_src.surface.origin = BltSurfaceOrigin::BottomLeft;
    BltVerticalFlipRect(m_from);
    EXPECT_EQ(CopyAndCountWorkers(), 0u);
}

TEST_F(BltThreadedCopy, BlocksThatABandWouldCutStayOnOneThread)
{
    // Blocks are five rows high, so a band that starts at a multiple of four, such as row 4, would
    // cut one.
    m_dstShape.format = ZPX_FORMAT_ASTC_5X5_UNORM;
    BltImage src(m_dstShape);
    m_copy.src = &src.surface;
    m_from = m_to = {0, 0, 40, 150};
    EXPECT_EQ(CopyAndCountWorkers(), 0u);
}

TEST_F(BltThreadedCopy, OneMissingCallbackMeansNoThreads)
{
    m_client.create.syncCallbacks.cpuSetThreadAffinity = nullptr;
    EXPECT_EQ(CopyAndCountWorkers(), 0u);
}

TEST_F(BltThreadedCopy, ATimeoutEndsTheWorkersButNotTheCopy)
{
    host->failNextWait = true;
    CopyAndCountWorkers();
    EXPECT_THAT(host->log, ElementsAre("BLTLIB: Semaphore Timeout, disabling MT"));
    EXPECT_EQ(CopyAndCountWorkers(), 0u);
}

TEST_F(BltThreadedCopy, WorkersThatCannotStartLeaveTheCopyToTheCaller)
{
    host->threadsLeft = 2;
    CopyAndCountWorkers();
    EXPECT_EQ(CopyAndCountWorkers(), 0u);
    m_client.DestroyDevice();

    ForEachFailingAllocation(m_client.allocator, [&] {
        // Each pass needs a new allowance, because the previous device used up threads. Create
        // itself may be what fails; then no copy runs, but DestroyDevice is still called.
        host->threadsLeft = 4;
        if (BltDevice::Create(m_client.create) == BltSuccess) CopyAndCountWorkers();
        m_client.DestroyDevice();
    });
}

} // namespace
