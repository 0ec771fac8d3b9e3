// The GPU's address space. Addresses lie above 2^32, have gaps between them and are never used twice, so that a lost
// high word, an overrun and a use after free all end in a fault. Any thread may call.
#pragma once

#include "krn/control.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <span>

class GpuMemory {
public:
    static constexpr uint64_t PageSize = 4096;
    static constexpr uint64_t GmemBase = 0x100000; // tile memory has addresses, but no contents
    static constexpr uint64_t GmemEnd = 0x1000000;
    static constexpr uint32_t DefaultGmemSize = 1024 * 1024;

    enum class Kind { Ordinary, Physical, Virtual, External };

    struct Request {
        Kind kind = Kind::Ordinary;
        uint64_t size = 0;
        uint64_t granule = 0;
        uint64_t flags = 0;
        int fd = -1; // external memory: all of the file from `offset` on
        uint64_t offset = 0;
    };

    int Allocate(const Request& request, krn_memdesc& memory);
    int Free(const krn_memdesc& memory);
    int Bind(const krn_memdesc& virtualMemory, std::span<const krn_bind_region> regions);

    void* HostAddress(const krn_memdesc& memory) const; // null when it has no pages of its own
    std::optional<KrnAllocationInfo> Find(uint64_t address) const;
    size_t AllocationCount() const;

    // The GPU's accesses throw a GpuFault outside live memory. Words are atomic, since CPU and GPU poll each other's.
    uint32_t LoadWord(uint64_t address) const;
    void StoreWord(uint64_t address, uint32_t value);
    void Read(uint64_t address, std::span<std::byte> bytes) const;
    void Write(uint64_t address, std::span<const std::byte> bytes);
    std::vector<uint32_t> ReadWords(uint64_t address, uint32_t count) const;
    // The host bytes of [address, address + size) when they lie together, for a unit that moves many small pieces
    // of one range; null when they do not (the unit then goes by Read and Write). `keep` holds them mapped.
    std::byte* HostBytes(uint64_t address, uint64_t size, std::shared_ptr<std::byte>& keep) const;

    // What devices report as the size of tile memory, and what the resolve engine holds.
    uint32_t GmemSize() const { return m_gmemSize; }
    void SetGmemSize(uint32_t size) { m_gmemSize = size; }

    // For memory whose contents the stand-in has no use for: faults unless both ends of the range are live.
    void Touch(uint64_t address, uint64_t size = 1) const;

private:
    using Pages = std::shared_ptr<std::byte>; // unmapped with the last reference

    struct Allocation {
        KrnAllocationInfo info;
        Pages pages;
        std::map<uint64_t, uint64_t> boundPages; // virtual memory: the backing's GPU address for each page's offset
    };

    // Contiguous host bytes, kept mapped while the GPU touches them.
    struct Extent {
        Pages start;
        uint64_t size;
    };

    uint64_t ReserveAddresses(uint64_t size, uint64_t alignment);
    const Allocation* Containing(uint64_t address) const;
    bool IsValid(const Allocation& target, const krn_bind_region& region) const;
    Extent Translate(uint64_t address) const;
    Extent TranslateWord(uint64_t address) const;

    mutable std::mutex m_mutex;
    std::map<uint64_t, Allocation> m_allocations;
    // The allocation that the last look-up found, as units touch one allocation many times in a row: held under the
    // mutex, and dropped when that allocation is freed (map nodes stay where they are otherwise).
    mutable const Allocation* m_lastFound = nullptr;
    uint64_t m_nextAddress = 0x1'2300'0000'0000;
    std::atomic<uint32_t> m_gmemSize = DefaultGmemSize;
};
