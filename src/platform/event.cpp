/*
 * A counting event on a pthread mutex and condition variable. Signal raises a count and wakes a
 * waiter, and a successful wait takes one off, so a signal sent before the wait is kept. The wait
 * functions do not lock the mutex themselves: the caller must hold it, as pthread_cond_wait
 * requires.
 */
#include "platform/event.h"

#include "common/time_units.h"
#include "platform/mutex.h"

#include <cerrno>
#include <ctime>

namespace {

// On the realtime clock, which is the one that a default condition variable measures.
timespec DeadlineAfter(uint32_t milliseconds)
{
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    // With tv_nsec at 700,000,000, a wait of 1500 ms gives 2,200,000,000: 2 s are carried and
    // 200,000,000 ns remain, as tv_nsec must stay below one second.
    const long nanoseconds = now.tv_nsec + long{milliseconds} * NanosecondsPerMillisecond;
    return {.tv_sec = now.tv_sec + nanoseconds / NanosecondsPerSecond, .tv_nsec = nanoseconds % NanosecondsPerSecond};
}

} // namespace

ZelResult ZelEvent::Init(const CreateData& data)
{
    m_name = data.name;
    m_mutexInitialized = InitRecursiveMutex(m_mutex);
    m_conditionInitialized = m_mutexInitialized && pthread_cond_init(&m_condition, nullptr) == 0;
    return m_conditionInitialized ? ZelSuccess : ZelErrorGeneral;
}

ZelEvent::~ZelEvent()
{
    if (m_conditionInitialized) pthread_cond_destroy(&m_condition);
    if (m_mutexInitialized) pthread_mutex_destroy(&m_mutex);
}

int ZelEvent::Signal()
{
    MutexLock();
    m_count++;
    MutexUnlock();
    return pthread_cond_signal(&m_condition);
}

ZelResult ZelEvent::WaitWithTimeout(uint32_t milliseconds)
{
    const timespec deadline = DeadlineAfter(milliseconds);
    return WaitUntil(&deadline);
}

ZelResult ZelEvent::WaitUntil(const timespec* deadline)
{
    // A wakeup can be spurious, or another waiter may have taken the count. The deadline is
    // absolute, so waiting again does not extend it.
    while (m_count == 0) {
        const int status = deadline ? pthread_cond_timedwait(&m_condition, &m_mutex, deadline)
                                    : pthread_cond_wait(&m_condition, &m_mutex);
        if (status != 0) return status == ETIMEDOUT ? ZelTimeout : ZelErrorGeneral;
    }
    m_count--;
    return ZelSuccess;
}
