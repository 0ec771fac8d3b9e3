/*
 * Keeps the GPU's address space, in which an allocation either owns host pages or, if virtual,
 * holds a table of pages bound to other allocations. Allocate maps pages and reserves addresses,
 * Bind fills the tables, and Translate turns an address into a host pointer and the number of
 * bytes that lie together there, on which the reads and writes build. One mutex guards the
 * allocations, the bindings and the cached last lookup. Copies run outside it, and the shared
 * ownership in each extent keeps their pages mapped.
 */
#include "krn/gpu_memory.h"

#include "common/int_math.h"
#include "krn/gpu_fault.h"

#include <atomic>
#include <cinttypes>
#include <cstring>

#include <sys/mman.h>
#include <sys/stat.h>

namespace {

constexpr uint64_t AddressLimit = Bit64(49);
// Left free behind each allocation, so that an access just past its end meets no neighbour and
// faults in Translate.
constexpr uint64_t AddressGap = 64 * KiB;
constexpr uint64_t MaxAlignment = 64 * KiB;
constexpr uint64_t MaxSize = UINT32_MAX - MaxAlignment + 1; // a descriptor's size has 32 bits

std::shared_ptr<std::byte> Own(void* mapping, size_t size)
{
    // mmap reports failure as MAP_FAILED, which is not null, so it must be caught before a deleter
    // is attached to it.
    if (mapping == MAP_FAILED) return nullptr;
    return {static_cast<std::byte*>(mapping), [size](std::byte* start) { munmap(start, size); }};
}

// The mapping is longer than asked for, and what is left over at its end stops a CPU that writes too far. Single pages
// go without: query pools make them by the ten thousand, and a process has only so many mappings.
std::shared_ptr<std::byte> MapZeroedPages(uint64_t size, uint64_t alignment)
{
    const bool guarded = size > GpuMemory::PageSize;
    // mmap aligns only to host pages, so reaching an aligned start can skip up to the alignment
    // less one page. Adding the whole alignment thus leaves at least a page behind the data for
    // the guard; without a guard that page is taken off again.
    const size_t mappedSize = size + alignment - (guarded ? 0 : GpuMemory::PageSize);
    const auto mapping =
        Own(mmap(nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0),
            mappedSize);
    if (!mapping) return nullptr;

    const auto base = reinterpret_cast<uintptr_t>(mapping.get());
    std::byte* start = mapping.get() + (AlignUp(base, alignment) - base);
    if (guarded) mprotect(start + size, GpuMemory::PageSize, PROT_NONE); // best effort where host pages are larger
    // The pointer leads to the aligned start but shares ownership of the whole mapping, so the
    // last release unmaps it from its true beginning.
    return {mapping, start};
}

std::shared_ptr<std::byte> MapFile(int fd, uint64_t offset, uint64_t size)
{
    // mmap accepts only page-aligned file offsets, so the file is mapped from its start and the
    // pointer moved on. MAP_SHARED lets writes reach others who map the same file.
    const auto mapping = Own(mmap(nullptr, offset + size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0), offset + size);
    if (!mapping) return nullptr;
    return {mapping, mapping.get() + offset};
}

uint64_t AlignmentOf(const GpuMemory::Request& request)
{
    // Whoever imports a buffer cannot know what its maker asked for.
    if (request.kind == GpuMemory::Kind::External) return MaxAlignment;
    const uint32_t log2 = std::min(GetField<KrnMemoryAlignmentShift, 23>(Low32(request.flags)), 31u);
    // The largest of several powers of two satisfies them all. A granule of 48 KiB counts as 64
    // KiB, and one of 0 as 1.
    return std::max({GpuMemory::PageSize, Bit64(log2), std::bit_ceil(request.granule)});
}

// 0 for a request that makes no sense.
uint64_t SizeOf(const GpuMemory::Request& request)
{
    // Capping at one past MaxSize keeps the rounding from wrapping on a huge request, yet leaves
    // it too large, so Allocate answers that memory is out.
    if (request.kind != GpuMemory::Kind::External)
        return AlignUp(std::min(request.size, MaxSize + 1),
                       std::max(GpuMemory::PageSize, std::bit_ceil(request.granule)));

    struct stat file;
    // The offset is compared first, because the subtraction below would wrap if it lay past the
    // end of the file.
    if (fstat(request.fd, &file) != 0 || request.offset > static_cast<uint64_t>(file.st_size)) return 0;
    const uint64_t size = file.st_size - request.offset;
    return request.size <= size + request.offset ? size : 0;
}

} // namespace

int GpuMemory::Allocate(const Request& request, krn_memdesc& memory)
{
    const uint64_t size = SizeOf(request);
    const uint64_t alignment = AlignmentOf(request);
    if (size == 0) return KrnStatusBadParameter;
    if (size > MaxSize) return KrnStatusOutOfMemory;

    Pages pages;
    // Virtual memory stays without pages, which is how Bind and Translate recognise it. Mapping
    // comes before the lock, so a slow mmap holds nobody up, and if no addresses are left the
    // pages unmap themselves.
    if (request.kind != Kind::Virtual) {
        pages = request.kind == Kind::External ? MapFile(request.fd, request.offset, size)
                                               : MapZeroedPages(size, alignment);
        if (!pages) return KrnStatusOutOfMemory;
    }

    const std::lock_guard lock(m_mutex);
    const uint64_t address = ReserveAddresses(size, alignment);
    if (address == 0) return KrnStatusOutOfMemory;
    m_allocations[address] = {.info = {.gpuAddress = address, .size = size, .flags = request.flags}, .pages = pages};
    memory = {.hostAddress = request.kind == Kind::Ordinary ? pages.get() : nullptr,
              .gpuAddress = address,
              .size = Low32(size)};
    return KrnStatusOk;
}

// The caller holds m_mutex. The next address only moves up, so a freed range is not handed out
// again and a stale address faults instead of reaching newer memory. 0 means that the address
// space is used up.
uint64_t GpuMemory::ReserveAddresses(uint64_t size, uint64_t alignment)
{
    // If this gives 0xFFFF0000 for a size of 0x20000, the last byte would be at 0x10000FFFF, so
    // the range moves up to 0x100000000. One move is enough, as MaxSize is below 4 GiB.
    uint64_t address = AlignUp(m_nextAddress, alignment);
    // Command streams advance pointers by adding to the low word alone.
    if (High32(address) != High32(address + size - 1)) address = AlignUp(address, Bit64(32));
    if (address + size > AddressLimit) return 0;
    m_nextAddress = address + size + AddressGap;
    return address;
}

int GpuMemory::Free(const krn_memdesc& memory)
{
    const std::lock_guard lock(m_mutex);
    // The cached pointer would dangle once the entry is erased. The pages themselves live on while
    // an extent still holds them.
    if (m_lastFound != nullptr && m_lastFound->info.gpuAddress == memory.gpuAddress) m_lastFound = nullptr;
    return m_allocations.erase(memory.gpuAddress) == 1 ? KrnStatusOk : KrnStatusBadParameter;
}

bool GpuMemory::IsValid(const Allocation& target, const krn_bind_region& region) const
{
    const auto fits = [&](uint64_t offset, uint64_t size) {
        // Subtracting after the check of offset against size keeps a huge region.size from
        // wrapping, as a sum could.
        return IsAligned(offset, PageSize) && offset <= size && region.size <= size - offset;
    };
    if (!fits(region.virtualOffset, target.info.size)) return false;
    if (region.backing == nullptr) return true;
    // The backing must have pages of its own, so Translate follows a binding once and never
    // through a chain.
    const Allocation* backing = Containing(region.backing->gpuAddress);
    return backing != nullptr && backing->pages &&
           fits(region.backing->gpuAddress - backing->info.gpuAddress + region.backingOffset, backing->info.size);
}

int GpuMemory::Bind(const krn_memdesc& virtualMemory, std::span<const krn_bind_region> regions)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_allocations.find(virtualMemory.gpuAddress);
    if (found == m_allocations.end() || found->second.pages) return KrnStatusBadParameter;
    Allocation& target = found->second;
    // All regions are checked before one is applied, so a refused call leaves the bindings as they
    // were.
    for (const krn_bind_region& region : regions)
        if (!IsValid(target, region)) return KrnStatusBadParameter;

    for (const krn_bind_region& region : regions) {
        // Keys are page offsets within the virtual allocation, and values are full GPU addresses.
        // Where regions overlap, the later one wins.
        for (uint64_t done = 0; done < region.size; done += PageSize) {
            if (region.backing != nullptr)
                target.boundPages[region.virtualOffset + done] =
                    region.backing->gpuAddress + region.backingOffset + done;
            else
                target.boundPages.erase(region.virtualOffset + done);
        }
    }
    return KrnStatusOk;
}

// The caller holds m_mutex, since even this const lookup updates m_lastFound.
const GpuMemory::Allocation* GpuMemory::Containing(uint64_t address) const
{
    // Allocations never overlap, so the last one found holds the address if its range does.
    if (m_lastFound != nullptr && address - m_lastFound->info.gpuAddress < m_lastFound->info.size) return m_lastFound;
    // This is the first allocation that starts past the address, so only the one before it can
    // hold the address.
    const auto after = m_allocations.upper_bound(address);
    if (after == m_allocations.begin()) return nullptr;
    const Allocation& allocation = std::prev(after)->second;
    if (address - allocation.info.gpuAddress >= allocation.info.size) return nullptr;
    m_lastFound = &allocation;
    return &allocation;
}

// Matches only the exact start of an allocation, unlike Find, and gives null for virtual memory.
// The raw pointer does not keep the pages mapped after Free.
void* GpuMemory::HostAddress(const krn_memdesc& memory) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_allocations.find(memory.gpuAddress);
    return found != m_allocations.end() ? found->second.pages.get() : nullptr;
}

std::optional<KrnAllocationInfo> GpuMemory::Find(uint64_t address) const
{
    const std::lock_guard lock(m_mutex);
    const Allocation* allocation = Containing(address);
    return allocation != nullptr ? std::optional(allocation->info) : std::nullopt;
}

size_t GpuMemory::AllocationCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_allocations.size();
}

GpuMemory::Extent GpuMemory::Translate(uint64_t address) const
{
    const std::lock_guard lock(m_mutex);
    uint64_t backingAddress = address;
    uint64_t limit = UINT64_MAX;
    const Allocation* allocation = Containing(address);
    if (allocation != nullptr && !allocation->pages) {
        const uint64_t inPage = address % PageSize;
        const auto bound = allocation->boundPages.find(address - inPage - allocation->info.gpuAddress);
        // The next virtual page may be bound somewhere else, so the extent ends with this one. An
        // address 0x10 bytes into a page bound to B leads to B + 0x10, with PageSize - 0x10 bytes
        // left.
        limit = PageSize - inPage;
        if (bound == allocation->boundPages.end()) {
            if ((allocation->info.flags & KrnMemoryPartlyResident) == 0)
                throw GpuFault{GpuFormat("address 0x%" PRIx64 " is in an unbound page", address)};
            // A page for this access alone: holes read as zero and swallow writes.
            const auto hole = std::make_shared<std::vector<std::byte>>(PageSize);
            return {{hole, hole->data() + inPage}, limit};
        }
        backingAddress = bound->second + inPage;
        // Backing that was freed after Bind is not found here and ends in the fault below.
        allocation = Containing(backingAddress);
    }
    if (allocation == nullptr) throw GpuFault{GpuFormat("address 0x%" PRIx64 " is outside live memory", address)};

    const uint64_t offset = backingAddress - allocation->info.gpuAddress;
    return {{allocation->pages, allocation->pages.get() + offset}, std::min(limit, allocation->info.size - offset)};
}

GpuMemory::Extent GpuMemory::TranslateWord(uint64_t address) const
{
    Extent extent = Translate(address);
    // The host pointer is tested because atomic_ref needs it aligned, and the four bytes must lie
    // within one extent.
    if (!IsAligned(reinterpret_cast<uintptr_t>(extent.start.get()), sizeof(uint32_t)) || extent.size < sizeof(uint32_t))
        throw GpuFault{GpuFormat("address 0x%" PRIx64 " is not that of a word", address)};
    return extent;
}

uint32_t GpuMemory::LoadWord(uint64_t address) const
{
    const Extent extent = TranslateWord(address);
    // Atomic, so that a thread sharing the word never sees it half written.
    return std::atomic_ref(*reinterpret_cast<uint32_t*>(extent.start.get())).load();
}

void GpuMemory::StoreWord(uint64_t address, uint32_t value)
{
    const Extent extent = TranslateWord(address);
    std::atomic_ref(*reinterpret_cast<uint32_t*>(extent.start.get())).store(value);
}

void GpuMemory::Read(uint64_t address, std::span<std::byte> bytes) const
{
    // Each round copies one extent, so a range may cross pages with scattered backing. A fault
    // midway leaves the bytes copied so far in place.
    for (size_t done = 0; done < bytes.size();) {
        const Extent extent = Translate(address + done);
        const size_t size = std::min<uint64_t>(extent.size, bytes.size() - done);
        std::memcpy(&bytes[done], extent.start.get(), size);
        done += size;
    }
}

void GpuMemory::Write(uint64_t address, std::span<const std::byte> bytes)
{
    // As in Read, pieces ahead of a faulting one stay written.
    for (size_t done = 0; done < bytes.size();) {
        const Extent extent = Translate(address + done);
        const size_t size = std::min<uint64_t>(extent.size, bytes.size() - done);
        std::memcpy(extent.start.get(), &bytes[done], size);
        done += size;
    }
}

std::byte* GpuMemory::HostBytes(uint64_t address, uint64_t size, std::shared_ptr<std::byte>& keep) const
{
    try {
        Extent extent = Translate(address);
        // Extents are not joined here: a range across two bound pages gives null even if their
        // backing is adjacent. On success keep owns the memory behind the returned pointer;
        // otherwise it is left alone.
        if (extent.size < size) return nullptr;
        keep = std::move(extent.start);
        return keep.get();
    } catch (const GpuFault&) {
        return nullptr;
    }
}

std::vector<uint32_t> GpuMemory::ReadWords(uint64_t address, uint32_t count) const
{
    if (count == 0) return {};
    // A wild count is refused before memory is taken for it.
    TranslateWord(address);
    // The product is formed in 64 bits, so a large count cannot wrap. Four words at 0x1000 test
    // 0x1000 and 0x100C; a gap between the ends faults in Read.
    TranslateWord(address + (count - 1) * uint64_t{sizeof(uint32_t)});
    std::vector<uint32_t> words(count);
    Read(address, std::as_writable_bytes(std::span(words)));
    return words;
}

void GpuMemory::Touch(uint64_t address, uint64_t size) const
{
    // Without this, the last byte of an empty range would lie before its start. Otherwise the two
    // ends are tested and nothing between them, and either may throw a GpuFault.
    if (size == 0) return;
    Translate(address);
    Translate(address + size - 1);
}
