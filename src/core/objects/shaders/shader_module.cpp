#include "core/objects/shaders/shader_module.h"

#include "common/int_math.h"

ZelResult ZelShaderModule::Init(const CreateData& data)
{
    const size_t size = Low32(data.codeSize);
    ZEL_TRY(m_code.Allocate(Allocator(), Scope(), size + 1));
    std::copy_n(static_cast<const std::byte*>(data.code), size, m_code.data());
    return ZelSuccess;
}
