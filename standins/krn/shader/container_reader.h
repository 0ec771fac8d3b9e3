// Reads a shader container (container_format.h) and trusts nothing in it.
#pragma once

#include "krn/shader/container_format.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct ShaderContainer {
    ShaderContainerHeader header{};
    std::vector<uint32_t> module; // decompressed; it begins with the SPIR-V magic
    std::string entryPoint;
    std::vector<ShaderContainerResource> resources;
    std::vector<ShaderContainerVarying> varyings;
    std::vector<ShaderContainerBuiltIn> builtIns;
    std::vector<ShaderContainerConstant> constants;

    ShaderContainerStage Stage() const { return static_cast<ShaderContainerStage>(header.stage); }
};

struct ShaderContainerReading {
    std::optional<ShaderContainer> container;
    std::string error; // what is wrong, when there is no container
};

// The container is the first `length` bytes of `bytes`, which may run on past it: code memory holds more than the
// code. Whatever is malformed, truncated, damaged or of another version gives an error, never a crash.
ShaderContainerReading ReadShaderContainer(std::span<const std::byte> bytes);
