// The memory of one result. Each record is an allocation of its own through the client, so that a client that reads
// past one is caught, and all of them hang on the first.
#pragma once

#include <zelc.h>

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

class ResultMemory {
public:
    explicit ResultMemory(const ZELC_CLIENT_INTERFACE& client) : m_client(client) {}
    ResultMemory(const ResultMemory&) = delete;

    // Frees whatever has not been handed over.
    ~ResultMemory()
    {
        for (Link* link = m_first; link != nullptr;)
            m_client.freeSysMem(m_client.owner, std::exchange(link, link->next));
    }

    // Zero-filled, and null for none. Throws std::bad_alloc.
    template <typename T>
    T* New(size_t count = 1)
    {
        static_assert(alignof(T) <= sizeof(Link));
        if (count == 0) return nullptr;
        auto* link =
            static_cast<Link*>(m_client.allocateShaderMem(m_client.owner, AllocType, sizeof(Link) + count * sizeof(T)));
        if (link == nullptr) throw std::bad_alloc();
        *m_end = link;
        m_end = &link->next;
        return reinterpret_cast<T*>(link + 1);
    }

    template <typename T>
    T* Copy(const std::vector<T>& records)
    {
        T* copy = New<T>(records.size());
        std::copy(records.begin(), records.end(), copy);
        return copy;
    }

    // From now on the first record stands for all of them.
    void HandOver() { m_first = nullptr; }

    static void Free(const ZELC_METADATA_FREE& record, void* firstRecord)
    {
        for (Link* link = firstRecord != nullptr ? static_cast<Link*>(firstRecord) - 1 : nullptr; link != nullptr;)
            record.freeShaderMem(record.owner, AllocType, std::exchange(link, link->next));
    }

private:
    static constexpr uint32_t AllocType = 0;

    struct Link {
        Link* next;
    };

    const ZELC_CLIENT_INTERFACE& m_client;
    Link* m_first = nullptr;
    Link** m_end = &m_first;
};
