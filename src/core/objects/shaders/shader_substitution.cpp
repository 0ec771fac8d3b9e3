#include "core/objects/shaders/shader_substitution.h"

#include "common/crc_hash.h"
#include "common/scope_exit.h"

#include <array>
#include <atomic>
#include <cstring>

namespace {

constexpr uint32_t SpirvMagic = 0x07230203;

std::array<uint32_t, 92> SolidColorModule(float red, float green, float blue)
{
    // clang-format off
    return {
        SpirvMagic, 0x00010000, 0x00080001, 15, 0,                     // version 1.0, the generator, the id bound
        0x00020011, 1,                                                 // OpCapability Shader
        0x0006000b, 1, 0x4c534c47, 0x6474732e, 0x3035342e, 0x00000000, // OpExtInstImport %1 "GLSL.std.450"
        0x0003000e, 0, 1,                                              // OpMemoryModel Logical GLSL450
        0x0006000f, 4, 4, 0x6e69616d, 0x00000000, 9,                   // OpEntryPoint Fragment %4 "main" %9
        0x00030010, 4, 7,                                              // OpExecutionMode %4 OriginUpperLeft
        0x00030003, 1, 310,                                            // OpSource ESSL 310
        0x00040005, 4, 0x6e69616d, 0x00000000,                         // OpName %4 "main"
        0x00050005, 9, 0x67617266, 0x6f6c6f43, 0x00000072,             // OpName %9 "fragColor"
        0x00020013, 2,                                                 // OpTypeVoid
        0x00030021, 3, 2,                                              // OpTypeFunction
        0x00030016, 6, 32,                                             // OpTypeFloat
        0x00040017, 7, 6, 4,                                           // OpTypeVector
        0x00040020, 8, 3, 7,                                           // OpTypePointer Output
        0x0004003b, 8, 9, 3,                                           // OpVariable Output
        0x0004002b, 6, 10, FloatBits(red),                             // OpConstant
        0x0004002b, 6, 11, FloatBits(green),                           // OpConstant
        0x0004002b, 6, 12, FloatBits(blue),                            // OpConstant
        0x0004002b, 6, 13, FloatBits(1.0f),                            // OpConstant
        0x0007002c, 7, 14, 10, 11, 12, 13,                             // OpConstantComposite
        0x00050036, 2, 4, 0, 3,                                        // OpFunction
        0x000200f8, 5,                                                 // OpLabel
        0x0003003e, 9, 14,                                             // OpStore
        0x000100fd,                                                    // OpReturn
        0x00010038,                                                    // OpFunctionEnd
    };
    // clang-format on
}

// clang-format off
constexpr char SolidColorText[] = "#version 310 es \nprecision highp float;\nout vec4 fragColor; \nvoid main() { fragColor = vec4(%1.2f, %1.2f, %1.2f, 1.0); }";
// clang-format on
constexpr uint32_t SolidColorTextSize = 122;

const char* StageTag(E_ZELC_SHADERTYPE type)
{
    constexpr const char* Tags[] = {"VS", "TCS", "TES", "GS", "FS", "CS"};
    return Tags[type];
}

void WriteFile(const char* path, const ZELC_SRCSHADER& source)
{
    if (FILE* file = ZelOsUtils::OpenFile(path, "wb")) {
        fwrite(source.code, 1, source.codeSize, file);
        fclose(file);
    }
}

} // namespace

bool IsSPIRVShader(std::span<const std::byte> code)
{
    return code.size() >= sizeof(SpirvMagic) && std::memcmp(code.data(), &SpirvMagic, sizeof(SpirvMagic)) == 0;
}

bool ZelShaderSubstitution::SubstituteShader(ZELC_SRCSHADER& source, uint32_t sourceHash)
{
    using enum ZelShaderSubstitutionMode;
    if (m_mode == Off) return false;

    const bool spirv = IsSPIRVShader({static_cast<const std::byte*>(source.code), source.codeSize});
    char path[128];
    ZelOsUtils::Snprintf(path, sizeof(path), spirv ? "%sSPIRV_%s_%08x_%s.spv" : "%sGLSL_%s_%08x_%s.txt",
                         ZelLogDirectory, StageTag(source.type), sourceHash, m_mode == Write ? "Orig" : "Subst");
    if (m_mode == Write) WriteFile(path, source);
    if (m_mode != Read && m_mode != ReadOrSolidColor) return false;

    const bool mayPaint = m_mode == ReadOrSolidColor && source.type == ZelcShaderFragment;
    if (!ReadFile(path, spirv, source) && !(mayPaint && MakeSolidColorShader(spirv, source))) return false;

    source.code = m_code.data();
    m_log.Format<64>(spirv ? "Shader Substitution: SPIRV: Replaced %08x with %08x\n"
                           : "Shader Substitution: GLSL Replaced %08x with %08x\n",
                     sourceHash, ZelCrcHash(m_code.data(), spirv ? source.codeSize : std::strlen(m_code.data())));
    return true;
}

bool ZelShaderSubstitution::ReadFile(const char* path, bool spirv, ZELC_SRCSHADER& source)
{
    FILE* file = ZelOsUtils::OpenFile(path, "rb");
    if (!file) return false;
    const ScopeExit close([file] { fclose(file); });

    const size_t size = ZelOsUtils::FileSize(file);
    if (!Allocate(spirv ? size : size + 1)) return false;
    source.codeSize = Low32(fread(m_code.data(), 1, size, file));
    return true;
}

// Successive shaders take the eight corners of the colour cube in turn.
bool ZelShaderSubstitution::MakeSolidColorShader(bool spirv, ZELC_SRCSHADER& source)
{
    static std::atomic<uint32_t> nextColor = 0;
    const uint32_t color = nextColor++;
    const auto red = static_cast<float>(GetField<2>(color));
    const auto green = static_cast<float>(GetField<1>(color));
    const auto blue = static_cast<float>(GetField<0>(color));

    const auto module = SolidColorModule(red, green, blue);
    if (!Allocate(spirv ? sizeof(module) : SolidColorTextSize)) return false;
    if (spirv) {
        std::memcpy(m_code.data(), module.data(), sizeof(module));
    } else {
        ZelOsUtils::Snprintf(m_code.data(), m_code.size(), SolidColorText, red, green, blue);
    }
    source.codeSize = Low32(m_code.size());
    source.entryName = "main";
    return true;
}
