#include "platform/os_utils.h"

#include "common/int_math.h"
#include "common/scope_exit.h"
#include "common/time_units.h"
#include "platform/array.h"

#include <android/log.h>
#include <cutils/properties.h>
#include <dlfcn.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/time.h>
#include <sys/times.h>
#include <unistd.h>
#include <zlib.h>

#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

extern "C" char* __progname;

namespace {

constexpr char LogTag[] = "Korvia";
constexpr size_t LogRecordSize = 512;
constexpr uint64_t MaxCpuCount = 10;

// A path of the device as this machine knows it.
class SystemPath {
public:
    explicit SystemPath(const char* path)
    {
        // A path that was cut might name another file; an empty one names none.
        if (snprintf(m_text, sizeof(m_text), "%s%s", RootOf(path), path) >= PATH_MAX) m_text[0] = '\0';
    }

    const char* Text() const { return m_text; }

private:
    static const char* RootOf([[maybe_unused]] const char* path)
    {
#ifndef __ANDROID__
        if (const char* root = getenv("KORVIA_ROOT"); root && path[0] == '/') return root;
#endif
        return "";
    }

    char m_text[PATH_MAX];
};

// Counts the first range of a list such as "0-3,6-7".
uint32_t CountCpuRange(const char* text)
{
    uint64_t first = 0;
    uint64_t last = 0;
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    for (const char* c = text; *c != '\0';) {
        if (isDigit(*c)) {
            char* end = nullptr;
            first = strtoull(c, &end, 10);
            c = end;
        } else if (*c++ == '-' && isDigit(*c)) {
            last = strtoull(c, nullptr, 10);
            break;
        }
    }
    return last < first || last - first >= MaxCpuCount ? 1 : static_cast<uint32_t>(last - first + 1);
}

int RunZlib(decltype(&compress) operation, void* destination, uint32_t& destinationLength, const void* source,
            uint32_t sourceLength)
{
    uLongf length = destinationLength;
    const int status =
        operation(static_cast<Bytef*>(destination), &length, static_cast<const Bytef*>(source), sourceLength);
    destinationLength = Low32(length);
    return status;
}

} // namespace

int ZelOsUtils::Snprintf(char* buffer, size_t size, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int length = vsnprintf(buffer, Low32(size), format, arguments);
    va_end(arguments);
    return length;
}

int ZelOsUtils::Fprintf(FILE* stream, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int length = vfprintf(stream, format, arguments);
    va_end(arguments);
    return length;
}

int ZelOsUtils::LogSystem(const char* format, ...)
{
    char text[LogRecordSize];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    return __android_log_print(ANDROID_LOG_INFO, LogTag, "%s", text);
}

void ZelOsUtils::LogToFile(FILE* stream, const char* text, bool newline)
{
    if (!stream) return;
    fputs(text, stream);
    if (newline) fputc('\n', stream);
    fflush(stream);
}

void ZelOsUtils::LogToFileThreaded(const char* name, const char* text, bool newline)
{
    if (!name) return;

    char path[PATH_MAX];
    Snprintf(path, sizeof(path), "%s%s_%u_%u.log", ZelLogDirectory, name, GetProcessID(), Low32(GetThreadID()));
    if (FILE* stream = OpenFile(path, "at")) {
        LogToFile(stream, text, newline);
        fclose(stream);
    }
}

FILE* ZelOsUtils::OpenFile(const char* path, const char* mode) { return fopen(SystemPath(path).Text(), mode); }

std::optional<time_t> ZelOsUtils::FileModificationTime(const char* path)
{
    struct stat status = {};
    if (stat(SystemPath(path).Text(), &status) != 0) return std::nullopt;
    return status.st_mtime;
}

size_t ZelOsUtils::FileSize(FILE* stream)
{
    const long size = fseek(stream, 0, SEEK_END) == 0 ? ftell(stream) : 0;
    return fseek(stream, 0, SEEK_SET) == 0 && size > 0 ? static_cast<size_t>(size) : 0;
}

int64_t ZelOsUtils::Timestamp()
{
    tms unused;
    return int64_t{times(&unused)} * MillisecondsPerSecond / sysconf(_SC_CLK_TCK);
}

int ZelOsUtils::CurrentTime(uint64_t& seconds, uint32_t& microseconds)
{
    timeval now = {};
    const int status = gettimeofday(&now, nullptr);
    seconds = static_cast<uint64_t>(now.tv_sec);
    microseconds = static_cast<uint32_t>(now.tv_usec);
    return status;
}

uint64_t ZelOsUtils::NowInMicroseconds()
{
    uint64_t seconds = 0;
    uint32_t microseconds = 0;
    CurrentTime(seconds, microseconds);
    return seconds * MicrosecondsPerSecond + microseconds;
}

int ZelOsUtils::Usleep(uint32_t microseconds) { return usleep(microseconds); }

uint32_t ZelOsUtils::GetProcessID() { return static_cast<uint32_t>(getpid()); }

const char* ZelOsUtils::GetProcessName() { return __progname; }

bool ZelOsUtils::GetModuleName(char* buffer, size_t size)
{
    Dl_info module = {};
    if (dladdr(reinterpret_cast<void*>(&GetModuleName), &module) == 0 || !module.dli_fname) return false;
    Snprintf(buffer, size, "%s", module.dli_fname);
    return true;
}

void ZelOsUtils::ProcessExit(int code) { raise(code == 0 ? SIGTERM : SIGKILL); }

ZelResult ZelOsUtils::ThreadCreate(void* (*start)(void*), void* argument, pthread_t& thread)
{
    return pthread_create(&thread, nullptr, start, argument) == 0 ? ZelSuccess : ZelErrorGeneral;
}

void ZelOsUtils::ThreadYield() { sched_yield(); }

uint32_t ZelOsUtils::CpuGetTotalCount(const ZelAllocatorStack* allocator)
{
    FILE* stream = OpenFile("/sys/devices/system/cpu/present", "r");
    if (!stream) return 1;
    const ScopeExit close([stream] { fclose(stream); });

    const size_t size = FileSize(stream);
    ZelArray<char> text;
    if (size == 0 || text.Allocate(allocator, ZelScopeCommand, size + 1) != ZelSuccess) return 1;
    return fread(text.data(), 1, size, stream) != 0 ? CountCpuRange(text.data()) : 1;
}

void* ZelOsUtils::MallocAligned(size_t size, size_t alignment)
{
    void* memory = nullptr;
    if (!std::has_single_bit(alignment)) return nullptr;
    return posix_memalign(&memory, std::max(alignment, sizeof(void*)), size) == 0 ? memory : nullptr;
}

void ZelOsUtils::FreeAligned(void* memory) { free(memory); }

size_t ZelOsUtils::PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

ZelResult ZelOsUtils::MemoryProtect(void* address, size_t length, ZelAccessType access)
{
    static_assert(ZelAccessRead == PROT_READ && ZelAccessWrite == PROT_WRITE);
    if (!IsAligned(reinterpret_cast<uintptr_t>(address), PageSize()) || !IsAligned(length, PageSize()))
        return ZelErrorGeneral;
    return mprotect(address, length, static_cast<int>(access & ZelAccessReadWrite)) == 0 ? ZelSuccess : ZelErrorGeneral;
}

uint32_t ZelOsUtils::PhysicalMemoryAvailable()
{
    struct sysinfo info = {};
    return sysinfo(&info) == 0 ? info.mem_unit * Low32(info.totalram / KiB) : 0;
}

uint64_t ZelOsUtils::PhysicalFreeMemoryAvailable()
{
    struct sysinfo info = {};
    return sysinfo(&info) == 0 ? uint64_t{info.freeram} * info.mem_unit / KiB : 0;
}

void* ZelOsUtils::LibMap(const char* path)
{
    // An empty name would open the program itself.
    const SystemPath systemPath(path);
    return systemPath.Text()[0] != '\0' ? dlopen(systemPath.Text(), RTLD_NOW) : nullptr;
}

ZelResult ZelOsUtils::LibUnmap(void* library)
{
    if (library) dlclose(library);
    return ZelSuccess;
}

void* ZelOsUtils::LibGetaddr(void* library, const char* name) { return library ? dlsym(library, name) : nullptr; }

void ZelOsUtils::GetProperties(PropertyCallback callback, void* context) { property_list(callback, context); }

int ZelOsUtils::GetPropertyInt(const char* name, const char* defaultValue)
{
    char value[PROPERTY_VALUE_MAX];
    property_get(name, value, defaultValue);
    return static_cast<int>(strtol(value, nullptr, 10));
}

bool ZelOsUtils::PreRotationEnabled() { return GetPropertyInt("debug.prerotation.disable", "0") != 1; }

int ZelOsUtils::Compress(void* destination, uint32_t& destinationLength, const void* source, uint32_t sourceLength)
{
    return RunZlib(compress, destination, destinationLength, source, sourceLength);
}

int ZelOsUtils::Uncompress(void* destination, uint32_t& destinationLength, const void* source, uint32_t sourceLength)
{
    return RunZlib(uncompress, destination, destinationLength, source, sourceLength);
}
