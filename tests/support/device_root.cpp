/*
 * Gives a test a temporary directory as the device's file system and points KORVIA_ROOT at it
 * while the object lives. The file methods turn device paths into host paths through HostPath.
 */
#include "support/device_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

namespace {

fs::path MakeTemporaryDirectory()
{
    // mkdtemp replaces the six X's in place, so the path must be a writable string.
    std::string path = fs::temp_directory_path() / "korvia-root-XXXXXX";
    if (!mkdtemp(path.data())) throw fs::filesystem_error("mkdtemp", path, {errno, std::generic_category()});
    return path;
}

} // namespace

ScopedEnvironmentVariable::ScopedEnvironmentVariable(std::string name, const std::string& value)
    : m_name(std::move(name))
{
    // Copied before setenv, which may invalidate what getenv returned. An unset variable leaves
    // m_previous empty, and the destructor then unsets it again.
    if (const char* previous = getenv(m_name.c_str())) m_previous = previous;
    setenv(m_name.c_str(), value.c_str(), 1);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable()
{
    if (m_previous) {
        setenv(m_name.c_str(), m_previous->c_str(), 1);
    } else {
        unsetenv(m_name.c_str());
    }
}

DeviceRoot::DeviceRoot() : m_root(MakeTemporaryDirectory()), m_variable("KORVIA_ROOT", m_root)
{
    fs::create_directories(HostPath("/data/vendor/gpu"));
    AndroidControl::Reset();
}

DeviceRoot::~DeviceRoot()
{
    // With an error code remove_all reports a failure there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
}

// Joining an absolute path would replace m_root, so the leading slash goes first: "/data/a"
// becomes "data/a" below the root.
fs::path DeviceRoot::HostPath(std::string_view path) const { return m_root / fs::path(path).relative_path(); }

void DeviceRoot::WriteFile(std::string_view path, std::string_view contents) const
{
    fs::create_directories(HostPath(path).parent_path());
    std::ofstream file(HostPath(path), std::ios::binary);
    EXPECT_TRUE(file << contents) << "cannot write " << path;
}

std::string DeviceRoot::ReadFile(std::string_view path) const
{
    std::ifstream file(HostPath(path), std::ios::binary);
    EXPECT_TRUE(file) << "cannot read " << path;
    return {std::istreambuf_iterator<char>(file), {}};
}

std::vector<std::string> DeviceRoot::List(std::string_view directory) const
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(HostPath(directory)))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}
