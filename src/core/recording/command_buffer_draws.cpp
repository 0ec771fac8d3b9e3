// Bound buffers and dynamic arrays, draws and dispatches. The core stores every value and counts the work; the
// backend's operations take no arguments and read what is stored.

#include "core/objects/pipelines/pipeline.h"
#include "core/objects/resources/resource.h"
#include "core/objects/resources/resource_address.h"
#include "core/recording/command_buffer.h"
#include "device/device.h"
#include "diagnostics/bin_log.h"
#include "diagnostics/scope/scope_hooks.h"
#include "platform/handle.h"

// ---- Bound state ----

void ZelCommandBuffer::SetIndexBuffer(const ZelIndexBinding& binding)
{
    m_indexBinding = binding;
    if (binding.buffer) HwSetIndexBuffer();
}

namespace {

void StoreVertexBinding(ZelVertexBinding& binding, VkBuffer handle, VkDeviceSize offset)
{
    const ZelResource& buffer = *FromHandle(handle);
    binding.size = buffer.BufferSize() - Low32(offset);
    binding.address = ResourceGpuAddress(buffer, offset);
}

} // namespace

void ZelCommandBuffer::SetVertexBuffers(uint32_t first, uint32_t count, const VkBuffer* buffers,
                                        const VkDeviceSize* offsets)
{
    // Mostly one buffer is bound at a time, inside the array: then the claim is that one entry, without a loop, and
    // the bind keeps no frame.
    if (count != 1 || first >= m_vertexBuffers.entries.size()) [[unlikely]]
        return SetVertexBuffersInGeneral(first, count, buffers, offsets);
    StoreVertexBinding(m_vertexBuffers.entries[first], *buffers, *offsets);
    m_vertexBuffers.count = std::max(m_vertexBuffers.count, first + 1);
    HwSetVertexBuffers(first, count);
}

[[gnu::noinline]] void ZelCommandBuffer::SetVertexBuffersInGeneral(uint32_t first, uint32_t count,
                                                                   const VkBuffer* buffers, const VkDeviceSize* offsets)
{
    const std::span<ZelVertexBinding> bindings = m_vertexBuffers.Claim(first, count);
    for (size_t i = 0; i < bindings.size(); i++)
        StoreVertexBinding(bindings[i], buffers[i], offsets[i]);
    HwSetVertexBuffers(first, count);
}

void ZelCommandBuffer::SetViewports(uint32_t first, uint32_t count, const VkViewport* viewports)
{
    const std::span<VkViewport> entries = m_viewports.Claim(first, count);
    std::copy_n(viewports, entries.size(), entries.begin());
    HwWriteDynamicViewport();
}

void ZelCommandBuffer::SetScissors(uint32_t first, uint32_t count, const VkRect2D* scissors)
{
    if (count == 0) return;

    const std::span<ZelEdgeRect> entries = m_scissors.Claim(first, count);
    for (size_t i = 0; i < entries.size(); i++)
        entries[i] = ZelEdgeRectFromVk(scissors[i]);
    HwWriteDynamicScissor();
}

void ZelCommandBuffer::PushConstants(ZelShaderStageMask stages, uint32_t offset, uint32_t size, const void* values)
{
    const uint32_t firstWord = DivRoundUp(offset, sizeof(uint32_t));
    const uint32_t words = DivRoundUp(size, sizeof(uint32_t));
    const std::span<std::byte> store = std::as_writable_bytes(m_pushConstants.Claim(firstWord, words));
    std::copy_n(static_cast<const std::byte*>(values), std::min<size_t>(size, store.size()), store.begin());
    HwPushConstants(stages, firstWord, words, values);
}

// ---- Draws ----

namespace {

// Out of the draws' way, so that they keep no frame for the samples.
[[gnu::cold, gnu::noinline]] void SamplePreDraw(const ZelCommandBuffer& commands) { ZelScopeHooks(commands).PreDraw(); }
[[gnu::cold, gnu::noinline]] void SamplePostDraw(const ZelCommandBuffer& commands)
{
    ZelScopeHooks(commands).PostDraw();
}

} // namespace

inline void ZelCommandBuffer::ValidateState()
{
    HwValidateState();
    m_dirty = 0;
}

inline uint32_t ZelCommandBuffer::GetDrawDescViewMask() const
{
    return m_pass.multiviewMode == ZelMultiviewMode::SinglePass ? Subpass().viewMask : 0;
}

// Stores the parameters, and readies the streams for the draw packet.
// With the scope's samples when it is sampled.
[[gnu::always_inline]] inline void ZelCommandBuffer::PreDraw(const ZelDrawParams& draw, bool sampled)
{
    // An indirect draw's bases are known only to the GPU, so they differ from any others.
    const bool indirect = draw.indirectAddress != 0 || m_draw.indirectAddress != 0;
    if (indirect || draw.firstVertex != m_draw.firstVertex || draw.firstInstance != m_draw.firstInstance) [[unlikely]]
        m_dirty |= ZelDirtyDrawParams | ZelDirtyVertexInstanceBase;

    m_draw = draw;
    // The view mask before the topology: stored beside the count, the topology would be packed with it into a vector
    // register first, which costs more than two stores.
    m_draw.viewMask = GetDrawDescViewMask();
    m_draw.topology = m_pipelines[ZelPipelineTypeGraphics]->Topology();

    ValidateState();
    if (sampled) [[unlikely]]
        SamplePreDraw(*this);
    HwPreDraw();
}

// A direct draw stores no indirect address, so it need not count itself as an indirect one.
[[gnu::always_inline]] inline void ZelCommandBuffer::PostDraw(bool fromRecord, bool sampled)
{
    const ZelPipeline& pipeline = *m_pipelines[ZelPipelineTypeGraphics];
    const uint32_t vertices = m_draw.instanceCount * m_draw.count;

    const uint32_t texturedVertices = std::max(vertices, 1u) * pipeline.VsTextureWeight();
    ZelSubpassStats& stats = Stats();
    stats.flags |= ZelSubpassStatFlagDraw;
    // Most pipelines punt nothing. The test also keeps the compiler from packing the first four counters into a
    // vector register, which costs more than four additions.
    if (const uint32_t punts = pipeline.PuntFlags()) stats.puntFlags |= punts;
    stats.vertices += vertices;
    stats.draws++;
    stats.instances += m_draw.instanceCount;
    stats.texturedVertices += texturedVertices;
    if (fromRecord) stats.indirectDraws += m_draw.indirectAddress != 0;

    // Only a push clears this: the words stay in use, whatever is drawn next.
    m_pushDescriptorsUsed |= pipeline.UsesPushDescriptors();
    HwPostDraw();
    if (sampled) [[unlikely]]
        SamplePostDraw(*this);
}

[[gnu::always_inline]] inline void ZelCommandBuffer::RecordDrawArrays(uint32_t firstVertex, uint32_t vertexCount,
                                                                      uint32_t firstInstance, uint32_t instanceCount,
                                                                      bool sampled)
{
    PreDraw({.count = vertexCount,
             .firstVertex = static_cast<int32_t>(firstVertex),
             .firstInstance = firstInstance,
             .instanceCount = instanceCount},
            sampled);
    // From the stored parameters, so that the arguments need not outlive the calls into the backend.
    ZEL_BIN_LOG(m_device, DrawArrays, this, m_draw.topology, static_cast<uint32_t>(m_draw.firstVertex), m_draw.count,
                m_draw.instanceCount);
    HwDrawDirect();
    PostDraw(false, sampled);
}

[[gnu::cold, gnu::noinline]] void ZelCommandBuffer::DrawArraysSampled(uint32_t firstVertex, uint32_t vertexCount,
                                                                      uint32_t firstInstance, uint32_t instanceCount)
{
    RecordDrawArrays(firstVertex, vertexCount, firstInstance, instanceCount, true);
}

// The scope is asked once for both samples, so that the usual draw, which has none, tests for them once. A draw with
// samples takes the same steps out of line.
void ZelCommandBuffer::DrawArraysInEntryOrder(uint32_t vertexCount, uint32_t instanceCount, uint32_t firstVertex,
                                              uint32_t firstInstance)
{
    if (ZelScopeHooks::Exist(*this)) [[unlikely]]
        return DrawArraysSampled(firstVertex, vertexCount, firstInstance, instanceCount);
    RecordDrawArrays(firstVertex, vertexCount, firstInstance, instanceCount, false);
}

void ZelCommandBuffer::DrawIndexed(uint32_t firstIndex, uint32_t indexCount, int32_t vertexOffset,
                                   uint32_t firstInstance, uint32_t instanceCount)
{
    PreDraw({.count = indexCount,
             .firstVertex = vertexOffset,
             .firstIndex = firstIndex,
             .firstInstance = firstInstance,
             .instanceCount = instanceCount,
             .indexed = true},
            ZelScopeHooks::Exist(*this));
    ZEL_BIN_LOG(m_device, DrawElements, this, indexCount, m_draw.topology, m_indexBinding.buffer, instanceCount);
    HwDrawIndexedDirect();
    PostDraw(false, ZelScopeHooks::Exist(*this));
}

void ZelCommandBuffer::DrawIndirect(const ZelResource& buffer, uint64_t offset, uint32_t drawCount, uint32_t stride)
{
    DrawFromRecords(buffer, offset, drawCount, stride, false);
}

void ZelCommandBuffer::DrawIndexedIndirect(const ZelResource& buffer, uint64_t offset, uint32_t drawCount,
                                           uint32_t stride)
{
    DrawFromRecords(buffer, offset, drawCount, stride, true);
}

void ZelCommandBuffer::DrawFromRecords(const ZelResource& buffer, uint64_t offset, uint32_t drawCount, uint32_t stride,
                                       bool indexed)
{
    const uint64_t address = buffer.GpuAddress(offset);
    const bool allAtOnce = HwMultiDrawSupport();
    for (uint32_t index = 0; index < (allAtOnce ? 1 : drawCount); index++) {
        PreDraw({.drawIndex = index,
                 .indirectAddress = address + index * stride,
                 .indexed = indexed,
                 .drawCount = allAtOnce ? drawCount : 1,
                 .stride = stride},
                ZelScopeHooks::Exist(*this));
        if (indexed) {
            ZEL_BIN_LOG(m_device, DrawElementsIndirect, this, m_draw.topology, &buffer, m_indexBinding.buffer);
            HwDrawIndexedIndirect();
        } else {
            ZEL_BIN_LOG(m_device, DrawArraysIndirect, this, m_draw.topology, &buffer);
            HwDrawIndirect();
        }
        PostDraw(true, ZelScopeHooks::Exist(*this));
    }
}

// ---- Dispatches ----

void ZelCommandBuffer::DispatchBase(const ZelGroupCounts& base, const ZelGroupCounts& groups)
{
    SetupDispatch(base, groups);
    PreDispatch();
    ZEL_BIN_LOG(m_device, Dispatch, this, groups[0], groups[1], groups[2]);
    HwDispatch();
    PostDispatch();
}

void ZelCommandBuffer::DispatchIndirect(const ZelResource& buffer, uint64_t offset)
{
    SetupDispatchIndirect(buffer.GpuAddress(offset));
    PreDispatch();
    ZEL_BIN_LOG(m_device, DispatchIndirect, this, &buffer, offset);
    HwDispatchIndirect();
    PostDispatch();
}

void ZelCommandBuffer::SetupDispatch(const ZelGroupCounts& base, const ZelGroupCounts& groups)
{
    if (!m_dispatch.indirect && base == m_dispatch.base && groups == m_dispatch.groups) return;
    m_dispatch = {.base = base, .groups = groups};
    m_dirty |= ZelDirtyDrawParams;
}

void ZelCommandBuffer::SetupDispatchIndirect(uint64_t address)
{
    m_dispatch = {.indirect = true, .indirectAddress = address};
    m_dirty |= ZelDirtyDrawParams;
}

void ZelCommandBuffer::PreDispatch()
{
    TransitionToCompute();
    ValidateState();
}

void ZelCommandBuffer::PostDispatch()
{
    ZelSubpassStats& stats = Stats();
    stats.flags |= ZelSubpassStatFlagDispatch;
    stats.puntFlags |= ZelPuntCompute;
    stats.dispatches++;
    m_pushDescriptorsUsed |= m_pipelines[ZelPipelineTypeCompute]->UsesPushDescriptors();
}
