// The Android log, as far as the driver uses it.
#pragma once

constexpr int ANDROID_LOG_INFO = 4;

extern "C" int __android_log_print(int priority, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
