// The SPIR-V that the build makes of tests/shaders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// By the source's name, such as "triangle.vert". A missing shader fails the test.
std::vector<uint32_t> TestShader(const std::string& name);
