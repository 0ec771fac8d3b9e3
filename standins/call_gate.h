// Counts the calls into a stand-in by function name, and fails those that a test has chosen. Any thread may call.
#pragma once

#include <map>
#include <mutex>
#include <string>

class CallGate {
public:
    // Counts a call. Gives the status with which it is to fail, or 0.
    int Enter(const std::string& function)
    {
        const std::lock_guard lock(m_mutex);
        Calls& calls = m_calls[function];
        const auto failure = calls.failures.extract(calls.count++);
        return failure.empty() ? 0 : failure.mapped();
    }

    // The n-th call from now, counted from 0.
    void Fail(const std::string& function, size_t n, int status)
    {
        const std::lock_guard lock(m_mutex);
        Calls& calls = m_calls[function];
        calls.failures[calls.count + n] = status;
    }

    size_t Count(const std::string& function)
    {
        const std::lock_guard lock(m_mutex);
        return m_calls[function].count;
    }

    void Reset()
    {
        const std::lock_guard lock(m_mutex);
        m_calls.clear();
    }

private:
    struct Calls {
        size_t count = 0;
        std::map<size_t, int> failures; // by the call's number
    };

    std::mutex m_mutex;
    std::map<std::string, Calls> m_calls;
};
