#include "platform/mutex.h"

bool InitRecursiveMutex(pthread_mutex_t& mutex)
{
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0) return false;

    const bool initialized = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                             pthread_mutex_init(&mutex, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
    return initialized;
}

ZelMutex::ZelMutex(ZelMutexLevel level, bool lazy)
    : m_level(level), m_lazy(lazy), m_initialized(InitRecursiveMutex(m_mutex))
{
}

ZelMutex::~ZelMutex()
{
    if (m_initialized) pthread_mutex_destroy(&m_mutex);
}

void ZelMutex::Lock()
{
    if (!m_initialized || (m_lazy && m_contentionCount < 2)) return;
    pthread_mutex_lock(&m_mutex);
    m_depth++;
}

void ZelMutex::Unlock()
{
    if (m_depth == 0) return;
    m_depth--;
    pthread_mutex_unlock(&m_mutex);
}
