// The driver's window onto the operating system: formatting, logs, files, time, threads, libraries and properties.
#pragma once

#include "common/result.h"
#include "platform/allocator.h"

#include <pthread.h>
#include <sys/types.h>

#include <cstdio>
#include <ctime>
#include <optional>

#define ZEL_PRINTF(formatIndex, firstArgument) __attribute__((format(printf, formatIndex, firstArgument)))

// Where the driver writes its logs and dumps.
inline constexpr char ZelLogDirectory[] = "/data/vendor/gpu/";

enum ZelAccessType : uint32_t {
    ZelAccessNone = 0,
    ZelAccessRead = 0x1,
    ZelAccessWrite = 0x2,
    ZelAccessReadWrite = ZelAccessRead | ZelAccessWrite,
};

class ZelOsUtils {
public:
    ZelOsUtils() = delete;

    // Returns the length that the whole text would have.
    static int Snprintf(char* buffer, size_t size, const char* format, ...) ZEL_PRINTF(3, 4);
    static int Fprintf(FILE* stream, const char* format, ...) ZEL_PRINTF(2, 3);

    // One record in the Android log, cut to 511 characters.
    static int LogSystem(const char* format, ...) ZEL_PRINTF(1, 2);
    static void LogToFile(FILE* stream, const char* text, bool newline);

    // Appends to the calling thread's own file in the log directory.
    static void LogToFileThreaded(const char* name, const char* text, bool newline);

    // Every path reaches the system through these two or LibMap. In a host build they put KORVIA_ROOT in front of
    // an absolute one.
    static FILE* OpenFile(const char* path, const char* mode);
    static std::optional<time_t> FileModificationTime(const char* path);

    // The size of an open file, which is left at its start. 0 when it cannot be told.
    static size_t FileSize(FILE* stream);

    // Milliseconds from an arbitrary origin.
    static int64_t Timestamp();
    static int CurrentTime(uint64_t& seconds, uint32_t& microseconds);
    static uint64_t NowInMicroseconds(); // the same clock, as one number
    static int Usleep(uint32_t microseconds);

    static uint32_t GetProcessID();
    static const char* GetProcessName();
    static bool GetModuleName(char* buffer, size_t size); // the path of the driver library
    static void ProcessExit(int code);

    static pthread_t GetThreadID() { return pthread_self(); }
    static ZelResult ThreadCreate(void* (*start)(void*), void* argument, pthread_t& thread);
    static void ThreadYield();
    static void ThreadJoin(pthread_t thread) { pthread_join(thread, nullptr); }
    static void ThreadDestroy(pthread_t thread) { pthread_detach(thread); }

    // From 1 to 10; 1 whenever the system's answer is missing or out of that range.
    static uint32_t CpuGetTotalCount(const ZelAllocatorStack* allocator);

    static void* MallocAligned(size_t size, size_t alignment);
    static void* ReallocAligned(void*, size_t, size_t) { return nullptr; } // aligned blocks cannot grow
    static void FreeAligned(void* memory);
    static size_t PageSize();
    static ZelResult MemoryProtect(void* address, size_t length, ZelAccessType access);

    // In KiB; 0 when the system does not say.
    static uint32_t PhysicalMemoryAvailable();
    static uint64_t PhysicalFreeMemoryAvailable();

    static void* LibMap(const char* path);
    static ZelResult LibUnmap(void* library);
    static void* LibGetaddr(void* library, const char* name);

    using PropertyCallback = void (*)(const char* name, const char* value, void* context);
    static void GetProperties(PropertyCallback callback, void* context);
    static int GetPropertyInt(const char* name, const char* defaultValue);
    static bool PreRotationEnabled();

    // `destinationLength` is the room on entry and the bytes written on return. Both return zlib's status.
    static int Compress(void* destination, uint32_t& destinationLength, const void* source, uint32_t sourceLength);
    static int Uncompress(void* destination, uint32_t& destinationLength, const void* source, uint32_t sourceLength);
};
