/*
 * Turns a shader's inputs and the pipeline's vertex input state into fetch registers, and writes
 * those as packets. SetInputs fills one slot per shader input and notes which bindings they use,
 * with the format table supplying the hardware code and component order. OptimizeFetchInstructions
 * may then reorder the slots, which changes neither their number nor the bindings. SizeOfWrite and
 * Write come last and must agree exactly, because the pipeline reserves the one and fills it with
 * the other.
 */
#include "backend/state/pipelines/vertex_fetch.h"

#include "common/format_table.h"
#include "common/set_bits.h"

#include <zelc_metadata.h>

namespace {

struct VertexFormat {
    TavFormatCode code = TavFormatNone;
    TavComponentSwap swap = TavSwapRgba;
};

// A row that names no swap keeps TavSwapRgba. Formats that differ only in component order share a
// code: R8G8B8A8_UNORM, B8G8R8A8_UNORM and A8B8G8R8_UNORM all use TavFormatRgba8Unorm and differ
// in the swap. Rows with TavFormatNone supply a swap but no fetch code.
constexpr ZpxFormatRow<VertexFormat> Rows[] = {
    {ZPX_FORMAT_R32G32B32A32_FLOAT, {TavFormatRgba32Float}},
    {ZPX_FORMAT_R32G32B32A32_UINT, {TavFormatRgba32Uint}},
    {ZPX_FORMAT_R32G32B32A32_SINT, {TavFormatRgba32Sint}},
    {ZPX_FORMAT_R32G32B32_FLOAT, {TavFormatRgb32Float}},
    {ZPX_FORMAT_R32G32B32_UINT, {TavFormatRgb32Uint}},
    {ZPX_FORMAT_R32G32B32_SINT, {TavFormatRgb32Sint}},
    {ZPX_FORMAT_R16G16B16A16_FLOAT, {TavFormatRgba16Float}},
    {ZPX_FORMAT_R16G16B16A16_UNORM, {TavFormatRgba16Unorm}},
    {ZPX_FORMAT_R16G16B16A16_UINT, {TavFormatRgba16Uint}},
    {ZPX_FORMAT_R16G16B16A16_SNORM, {TavFormatRgba16Snorm}},
    {ZPX_FORMAT_R16G16B16A16_SINT, {TavFormatRgba16Sint}},
    {ZPX_FORMAT_R32G32_FLOAT, {TavFormatRg32Float}},
    {ZPX_FORMAT_R32G32_UINT, {TavFormatRg32Uint}},
    {ZPX_FORMAT_R32G32_SINT, {TavFormatRg32Sint}},
    {ZPX_FORMAT_R10G10B10A2_UNORM, {TavFormatRgb10A2Unorm}},
    {ZPX_FORMAT_R10G10B10A2_UINT, {TavFormatRgb10A2Uint}},
    {ZPX_FORMAT_R11G11B10_FLOAT, {TavFormatRg11B10Float}},
    {ZPX_FORMAT_R8G8B8A8_UNORM, {TavFormatRgba8Unorm}},
    {ZPX_FORMAT_R8G8B8A8_UINT, {TavFormatRgba8Uint}},
    {ZPX_FORMAT_R8G8B8A8_SNORM, {TavFormatRgba8Snorm}},
    {ZPX_FORMAT_R8G8B8A8_SINT, {TavFormatRgba8Sint}},
    {ZPX_FORMAT_R16G16_FLOAT, {TavFormatRg16Float}},
    {ZPX_FORMAT_R16G16_UNORM, {TavFormatRg16Unorm}},
    {ZPX_FORMAT_R16G16_UINT, {TavFormatRg16Uint}},
    {ZPX_FORMAT_R16G16_SNORM, {TavFormatRg16Snorm}},
    {ZPX_FORMAT_R16G16_SINT, {TavFormatRg16Sint}},
    {ZPX_FORMAT_R32_FLOAT, {TavFormatR32Float}},
    {ZPX_FORMAT_R32_UINT, {TavFormatR32Uint}},
    {ZPX_FORMAT_R32_SINT, {TavFormatR32Sint}},
    {ZPX_FORMAT_R8G8_UNORM, {TavFormatRg8Unorm}},
    {ZPX_FORMAT_R8G8_UINT, {TavFormatRg8Uint}},
    {ZPX_FORMAT_R8G8_SNORM, {TavFormatRg8Snorm}},
    {ZPX_FORMAT_R8G8_SINT, {TavFormatRg8Sint}},
    {ZPX_FORMAT_R16_FLOAT, {TavFormatR16Float}},
    {ZPX_FORMAT_R16_UNORM, {TavFormatR16Unorm}},
    {ZPX_FORMAT_R16_UINT, {TavFormatR16Uint}},
    {ZPX_FORMAT_R16_SNORM, {TavFormatR16Snorm}},
    {ZPX_FORMAT_R16_SINT, {TavFormatR16Sint}},
    {ZPX_FORMAT_R8_UNORM, {TavFormatR8Unorm}},
    {ZPX_FORMAT_R8_UINT, {TavFormatR8Uint}},
    {ZPX_FORMAT_R8_SNORM, {TavFormatR8Snorm}},
    {ZPX_FORMAT_R8_SINT, {TavFormatR8Sint}},
    {ZPX_FORMAT_B5G6R5_UNORM, {TavFormatNone, TavSwapBgra}},
    {ZPX_FORMAT_B5G5R5A1_UNORM, {TavFormatNone, TavSwapBgra}},
    {ZPX_FORMAT_B8G8R8A8_UNORM, {TavFormatRgba8Unorm, TavSwapBgra}},
    {ZPX_FORMAT_B8G8R8X8_UNORM, {TavFormatRgba8Unorm, TavSwapBgra}},
    {ZPX_FORMAT_B8G8R8A8_TYPELESS, {TavFormatNone, TavSwapBgra}},
    {ZPX_FORMAT_B8G8R8X8_TYPELESS, {TavFormatNone, TavSwapBgra}},
    {ZPX_FORMAT_AYUV, {TavFormatNone, TavSwapBgra}},
    {ZPX_FORMAT_B4G4R4A4_UNORM, {TavFormatNone, TavSwapBgra}},
    {ZPX_FORMAT_R8G8B8_UNORM, {TavFormatRgb8Unorm}},
    {ZPX_FORMAT_R8G8B8_SNORM, {TavFormatRgb8Snorm}},
    {ZPX_FORMAT_R8G8B8_UINT, {TavFormatRgb8Uint}},
    {ZPX_FORMAT_R8G8B8_SINT, {TavFormatRgb8Sint}},
    {ZPX_FORMAT_R16G16B16_FLOAT, {TavFormatRgb16Float}},
    {ZPX_FORMAT_R16G16B16_SINT, {TavFormatRgb16Sint}},
    {ZPX_FORMAT_R16G16B16_UINT, {TavFormatRgb16Uint}},
    {ZPX_FORMAT_R10G10B10A2_SNORM_REVERSED, {TavFormatA2Rgb10Snorm, TavSwapBgra}},
    {ZPX_FORMAT_R10G10B10A2_UNORM_REVERSED, {TavFormatA2Rgb10Unorm, TavSwapBgra}},
    {ZPX_FORMAT_A2B10G10R10_SNORM_PACK32, {TavFormatRgb10A2Snorm}},
    {ZPX_FORMAT_R10G10B10A2_SINT_REVERSED, {TavFormatA2Rgb10Sint, TavSwapBgra}},
    {ZPX_FORMAT_R10G10B10A2_UINT_REVERSED, {TavFormatA2Rgb10Uint, TavSwapBgra}},
    {ZPX_FORMAT_A2B10G10R10_SINT_PACK32, {TavFormatRgb10A2Sint}},
    {ZPX_FORMAT_R32_VERTEX_A, {TavFormatR32VertexA}},
    {ZPX_FORMAT_R32G32_VERTEX_A, {TavFormatRg32VertexA}},
    {ZPX_FORMAT_R32G32B32_VERTEX_A, {TavFormatRgb32VertexA}},
    {ZPX_FORMAT_R32G32B32A32_VERTEX_A, {TavFormatRgba32VertexA}},
    {ZPX_FORMAT_R16G16B16_SNORM, {TavFormatRgb16Snorm}},
    {ZPX_FORMAT_R32_VERTEX_B, {TavFormatR32VertexB}},
    {ZPX_FORMAT_R32G32_VERTEX_B, {TavFormatRg32VertexB}},
    {ZPX_FORMAT_R32G32B32_VERTEX_B, {TavFormatRgb32VertexB}},
    {ZPX_FORMAT_R32G32B32A32_VERTEX_B, {TavFormatRgba32VertexB}},
    {ZPX_FORMAT_R16G16B16_UNORM, {TavFormatRgb16Unorm}},
    {ZPX_FORMAT_R32_VERTEX_C, {TavFormatR32VertexC}},
    {ZPX_FORMAT_R32G32_VERTEX_C, {TavFormatRg32VertexC}},
    {ZPX_FORMAT_R32G32B32_VERTEX_C, {TavFormatRgb32VertexC}},
    {ZPX_FORMAT_R32G32B32A32_VERTEX_C, {TavFormatRgba32VertexC}},
    {ZPX_FORMAT_A8B8G8R8_UNORM, {TavFormatRgba8Unorm, TavSwapAbgr}},
    {ZPX_FORMAT_B8G8R8_UNORM, {TavFormatRgb8Unorm, TavSwapBgra}},
    {ZPX_FORMAT_A2R10G10B10_UNORM_PACK32, {TavFormatRgb10A2Unorm, TavSwapBgra}},
    {ZPX_FORMAT_A2R10G10B10_SNORM_PACK32, {TavFormatRgb10A2Snorm, TavSwapBgra}},
    {ZPX_FORMAT_A2R10G10B10_UINT_PACK32, {TavFormatRgb10A2Uint, TavSwapBgra}},
    {ZPX_FORMAT_A2R10G10B10_SINT_PACK32, {TavFormatRgb10A2Sint, TavSwapBgra}},
};

constexpr ZpxFormatTable VertexFormats(Rows);

// Builds a sort key with the step mode on top, then the binding, then the offset. Binding 0 at
// offset 16 gives 0x10, binding 1 at offset 4 gives 0x10004, and a per-instance input from binding
// 0 at offset 0 gives 0x1000000, so it sorts behind all per-vertex ones.
uint32_t FetchOrder(const TavVfdRegs::Input& input)
{
    return Field<0, 11>(input.decode.offset) | Field<16, 20>(input.decode.binding) |
           Field<24>(input.decode.perInstance);
}

} // namespace

// Expects fresh registers, because bindingMask only gains bits here. Each used attribute's binding
// must be a valid index into both state.bindings and strides.
void TavVfdRegs::SetInputs(std::span<const ZelcIoRecord> shaderInputs, const ZelVertexInputState& state)
{
    inputCount = static_cast<uint32_t>(std::min(shaderInputs.size(), inputs.size()));
    for (uint32_t i = 0; i < inputCount; i++) {
        const ZelcIoRecord& input = shaderInputs[i];
        // A skipped input still counts in inputCount, so its slot keeps its earlier contents and
        // is sorted and written with the rest.
        if (input.componentMask == 0 || input.location >= state.attributes.size()) continue;

        const ZelVertexAttribInfo& attribute = state.attributes[input.location];
        const ZelVertexBindingInfo& binding = state.bindings[attribute.binding];
        // Attributes that share a binding set the same bit and store the same stride again, so the
        // binding is written once.
        bindingMask |= Bit(attribute.binding);
        strides[attribute.binding] = TavVfdStride{binding.stride}.Pack();

        const VertexFormat& format = VertexFormats[attribute.format];
        // Integer formats reach the shader unconverted, while all others, normalized ones
        // included, arrive as floats. The step rate is 1 for per-instance data and 0 for
        // per-vertex data.
        inputs[i] = {.decode = {.binding = attribute.binding,
                                .offset = attribute.offset,
                                .perInstance = binding.perInstance,
                                .format = format.code,
                                .swap = format.swap,
                                .bit30 = true,
                                .toFloat = !ZpxIsInteger(attribute.format)},
                     .stepRate = binding.perInstance ? 1u : 0u,
                     .destination = {.componentMask = input.componentMask, .reg = input.reg}};
    }
}

// An insertion sort: it is stable, and unlike std::stable_sort it does not allocate.
void TavVfdRegs::OptimizeFetchInstructions()
{
    // Whole slots are swapped, so each destination register travels with its decode word and the
    // shader still finds every value where it expects it. The strict comparison leaves equal keys
    // in place. Keys 0x10004, 0x10 and 0x1000000 need one swap, of the first two. With fewer than
    // two inputs the loop does not run.
    for (uint32_t next = 1; next < inputCount; next++) {
        for (uint32_t i = next; i > 0 && FetchOrder(inputs[i - 1]) > FetchOrder(inputs[i]); i--)
            std::swap(inputs[i - 1], inputs[i]);
    }
}

uint32_t TavVfdRegs::SizeOfWrite() const
{
    // Each used binding takes a packet of one register. Bindings 0 and 3 with three inputs give
    // two such packets, then one of six registers and one of three.
    const uint32_t strideWords = std::popcount(bindingMask) * Pm4Type4Size(1);
    return inputCount == 0 ? strideWords : strideWords + Pm4Type4Size(2 * inputCount) + Pm4Type4Size(inputCount);
}

void TavVfdRegs::Write(Pm4Writer& out) const
{
    for (const uint32_t binding : SetBits(bindingMask))
        out.Reg(TavReg::VfdStride + binding * TavVertexBindingStride, strides[binding]);
    // Matches the inputCount check in SizeOfWrite, and avoids starting packets that would hold no
    // registers.
    if (inputCount == 0) return;

    const std::span<const Input> used(inputs.data(), inputCount);
    // Decode word and step rate alternate, so slot i begins 2 * i registers after VfdDecode.
    out.BeginReg(TavReg::VfdDecode, 2 * inputCount);
    for (const Input& input : used)
        out.Words(input.decode, input.stepRate);

    // The destinations follow in the same slot order, as the index alone ties each one to its
    // decode word. Sorting between the two loops would send values to the wrong registers.
    out.BeginReg(TavReg::VfdDestination, inputCount);
    for (const Input& input : used)
        out.Words(input.destination);
}
