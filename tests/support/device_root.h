// A fresh phone for one test: an empty file system under KORVIA_ROOT, and an Android stand-in that has been reset.
#pragma once

#include "android/control.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Sets an environment variable for its own lifetime.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(std::string name, const std::string& value);
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;
    ~ScopedEnvironmentVariable();

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

// Paths are the device's own, such as "/data/vendor/gpu/zel_config.txt". Only /data/vendor/gpu exists at first.
class DeviceRoot {
public:
    DeviceRoot();
    ~DeviceRoot();

    std::filesystem::path HostPath(std::string_view path) const;

    // Makes the directories on the way.
    void WriteFile(std::string_view path, std::string_view contents) const;

    // A missing file fails the test.
    std::string ReadFile(std::string_view path) const;

    // The names in a directory, sorted.
    std::vector<std::string> List(std::string_view directory = "/data/vendor/gpu") const;

private:
    std::filesystem::path m_root;
    ScopedEnvironmentVariable m_variable;
};
