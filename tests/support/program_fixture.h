// Programs made directly, without a pipeline around them.
#pragma once

#include "compiler/control.h"
#include "core/objects/shaders/program.h"
#include "support/descriptor_fixture.h"

#include <list>

// Begin with Open, as in any DriverTest.
class ProgramDriverTest : public DescriptorDriverTest {
protected:
    // The code of a test shader, with its hash as the source hash. The fixture keeps it.
    ZelStageSource Stage(const std::string& shader, const char* entryName = "main");

    // An empty name leaves the stage out.
    ZelProgramSource Graphics(const std::string& vertex = "triangle.vert",
                              const std::string& fragment = "triangle.frag");
    ZelProgramSource Compute(const std::string& shader = "specialized.comp");

    // The fixture owns the program; a failure throws.
    ZelProgram* MakeProgram(const ZelProgramSource& source, VkPipelineLayout layout = VK_NULL_HANDLE);

    // Makes a program and drops it again.
    ZelResult TryProgram(const ZelProgramSource& source);

    // All that the shader logs hold.
    std::string ShaderLog() const;

private:
    std::list<std::vector<uint32_t>> m_code;
};
