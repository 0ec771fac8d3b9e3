// The blit library's memory. All of it comes from the client's two callbacks, never from the process heap.
#pragma once

#include "blt/core/types.h"

#include <cassert>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>

using BltAllocFunc = void* (*)(void* context, size_t size); // zero-filled memory, or null
using BltFreeFunc = void (*)(void* context, void* memory);

struct BltSysMemCreate {
    void* context = nullptr;
    BltAllocFunc alloc = nullptr;
    BltFreeFunc free = nullptr;
};

// The first object of a device to be made, and the last to go.
class BltSysMem {
public:
    static BltSysMem* Create(const BltSysMemCreate& create)
    {
        void* memory = create.alloc(create.context, sizeof(BltSysMem));
        return memory ? new (memory) BltSysMem(create) : nullptr;
    }
    void Destroy() { Free(this); }

    void* Alloc(size_t size) const { return m_client.alloc(m_client.context, size); }
    void Free(void* memory) const
    {
        if (memory) m_client.free(m_client.context, memory);
    }

private:
    explicit BltSysMem(const BltSysMemCreate& create) : m_client(create) {}

    BltSysMemCreate m_client;
};

// The first base of every library object: `new (sysMem) T(sysMem, ...)` gives null without memory, and `delete`
// returns the object to where it came from.
class BltBase {
public:
    BltBase(const BltBase&) = delete;
    BltBase& operator=(const BltBase&) = delete;
    virtual ~BltBase() = default;

    static void* operator new(size_t size, BltSysMem* sysMem) noexcept { return sysMem->Alloc(size); }
    static void operator delete(BltBase* object, std::destroying_delete_t)
    {
        const BltSysMem* sysMem = object->m_sysMem;
        object->~BltBase();
        sysMem->Free(object);
    }
    static void operator delete(void* memory, BltSysMem* sysMem) { sysMem->Free(memory); }

    BltSysMem* SysMem() const { return m_sysMem; }

protected:
    explicit BltBase(BltSysMem* sysMem) : m_sysMem(sysMem) {}

private:
    BltSysMem* m_sysMem;
};

// An array of plain records that frees itself.
template <typename T>
class BltArray {
public:
    BltArray() = default;
    BltArray(const BltArray&) = delete;
    BltArray& operator=(const BltArray&) = delete;
    ~BltArray() { Reset(); }

    // Replaces the contents with default elements; numbers are 0. A count of 0 succeeds without allocating.
    [[nodiscard]] BltResult Allocate(const BltSysMem* sysMem, size_t count)
    {
        static_assert(std::is_trivially_destructible_v<T>);
        Reset();
        if (count == 0) return BltSuccess;
        if (count > SIZE_MAX / sizeof(T)) return BltErrorOutOfMemory;
        m_data = static_cast<T*>(sysMem->Alloc(count * sizeof(T)));
        if (!m_data) return BltErrorOutOfMemory;

        if constexpr (!std::is_trivially_default_constructible_v<T>)
            std::uninitialized_default_construct_n(m_data, count);
        m_size = count;
        m_sysMem = sysMem;
        return BltSuccess;
    }

    void Reset()
    {
        if (m_data) m_sysMem->Free(std::exchange(m_data, nullptr));
        m_size = 0;
    }

    T& operator[](size_t index) const
    {
        assert(index < m_size);
        return m_data[index];
    }

    // Named as the standard containers name them, so that range loops and std::span accept the array.
    T* data() const { return m_data; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T* begin() const { return m_data; }
    T* end() const { return m_data + m_size; }

private:
    T* m_data = nullptr;
    size_t m_size = 0;
    const BltSysMem* m_sysMem = nullptr;
};
