// Keeps the latest lines of a stream that nobody may ever read, as the device's own ring buffers do.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

class RecordBuffer {
public:
    void Add(std::string record)
    {
        const std::lock_guard lock(m_mutex);
        if (m_records.size() == Capacity) m_records.pop_front();
        m_records.push_back(std::move(record));
    }

    std::vector<std::string> Take()
    {
        const std::lock_guard lock(m_mutex);
        std::vector<std::string> records(m_records.begin(), m_records.end());
        m_records.clear();
        return records;
    }

private:
    static constexpr size_t Capacity = 16384;

    std::mutex m_mutex;
    std::deque<std::string> m_records;
};
