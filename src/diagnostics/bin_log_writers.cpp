// What each kind of record holds. The values stand in the order of the fields in bin_log_records.inc.

#include "core/recording/blit/blt_requests.h"
#include "core/recording/command_buffer.h"
#include "core/recording/passes/frame_buffer.h"
#include "diagnostics/bin_log.h"

#include <bit>
#include <cstdarg>
#include <string_view>

namespace {

using Index = ZelBinLog::StructIndex;

// Includes the terminating zero, which leaves 4095 characters of text.
constexpr size_t MaxFlowTextSize = 4096;

static_assert(std::endian::native == std::endian::little, "values are written as they lie in memory");

enum class Encoding { Text, Pointer, Long, Word, Array };

// The order of the tests matters. A const char* is also a pointer, so text has to be recognized
// first, or the log would hold the string's address. What is left is told apart by size alone: 8
// bytes make a Long, and anything else, such as a bool or an enumeration, becomes a Word.
template <typename Value>
constexpr Encoding EncodingOf()
{
    if (std::is_convertible_v<Value, const char*>) return Encoding::Text;
    if (std::is_pointer_v<Value>) return Encoding::Pointer;
    if (std::is_invocable_v<Value>) return Encoding::Array;
    return sizeof(Value) == sizeof(uint64_t) ? Encoding::Long : Encoding::Word;
}

// What follows the prefix is the name of the element's record: a field "aoItem" would hold records
// named "Item".
constexpr std::string_view ArrayPrefix = "ao";

// The first letter of a field's name gives its type. Any letter not listed here means a 32-bit
// word, and so does an "a" without the "o" after it. The name must not be empty.
constexpr Encoding EncodingOf(std::string_view field)
{
    switch (field.front()) {
    case 's': return Encoding::Text;
    case 'p': return Encoding::Pointer;
    case 'l': return Encoding::Long;
    default: return field.starts_with(ArrayPrefix) ? Encoding::Array : Encoding::Word;
    }
}

template <typename... Values>
constexpr bool Fit(std::span<const char* const> fields)
{
    size_t next = 0;
    // The sizes are compared first, so the fold never reads past the last field; it then runs from
    // left to right and takes one field per value. A pointer given for a word field fails, but two
    // words that have changed places pass, so their order is up to the writer.
    return fields.size() == sizeof...(Values) && ((EncodingOf<Values>() == EncodingOf(fields[next++])) && ...);
}

// Every type other than compute is logged as "Graphics".
const char* NameOf(ZelPipelineType type) { return type == ZelPipelineTypeCompute ? "Compute" : "Graphics"; }

// The log numbers origins the other way round from the blit library.
uint32_t OriginWord(BltSurfaceOrigin origin) { return origin == BltSurfaceOrigin::BottomLeft; }

// Narrowed because a 64-bit size would be encoded as a Long and no longer fit a word field.
uint32_t CountOf(std::span<const uint32_t> indices) { return static_cast<uint32_t>(indices.size()); }

} // namespace

// Turns a record's name back into its kind. The position in Records is the kind's number because
// both are expanded from the same list. The loop has no end test: evaluated at compile time, an
// unknown name runs off the table and stops the build. Enumerations such as RenderMode are not in
// the table and cannot be found.
constexpr Index ZelBinLog::KindNamed(const char* name)
{
    const Record* record = Records;
    while (std::string_view(record->name) != name)
        record++;
    return static_cast<Index>(record - Records);
}

template <typename Value>
void ZelBinLog::PutValue(const Value& value)
{
    // Takes its argument by value, so the bytes written are those of the converted type and not of
    // the caller's.
    const auto put = [this](auto bits) { fwrite(&bits, sizeof(bits), 1, m_stream); };

    // Only the branch for this encoding is compiled, since the others would not accept the type.
    // Pointers are widened to 64 bits whatever the process uses, and bools and enumerations to 32,
    // so the field's letter is enough to know a value's length. For an array the callback runs
    // here, and its records land between the outer record's values and its end marker.
    constexpr Encoding encoding = EncodingOf<Value>();
    if constexpr (encoding == Encoding::Text) PutText(value);
    if constexpr (encoding == Encoding::Pointer) put(uint64_t{reinterpret_cast<uintptr_t>(value)});
    if constexpr (encoding == Encoding::Long) put(uint64_t{value});
    if constexpr (encoding == Encoding::Word) put(static_cast<uint32_t>(value));
    if constexpr (encoding == Encoding::Array) value();
}

// Writes a whole record under the lock: missing definitions first, then the id, the values and the
// end marker. The lock also covers the table of ids, so two threads cannot both define a kind or
// mix their bytes. An array's callback enters Write again on the same thread while the lock is
// held, so the mutex has to let its owner lock it again.
template <Index Kind, typename... Values>
void ZelBinLog::Write(const Values&... values)
{
    static_assert(Fit<Values...>(RecordOf(Kind).fields));
    const ZelLockGuard lock(m_mutex);

    // No definition may stand inside a record.
    constexpr const char* lastField = RecordOf(Kind).fields.back();
    // Only the last field is looked at, so an array has to be the last one. Its element kind is
    // defined ahead because the callback's first record would otherwise put the definition inside
    // this one. This reaches one level down: an element with an array of its own would need more.
    if constexpr (EncodingOf(lastField) == Encoding::Array) {
        constexpr Index element = KindNamed(lastField + ArrayPrefix.size());
        DefineRecord(element);
    }

    // The argument is evaluated first, so on first use the definition is in the file before the id
    // that refers to it.
    PutByte(DefineRecord(Kind));
    (PutValue(values), ...);
    PutByte(EndMarker());
}

// Shows the layout at its simplest. If the definition marker is 40, the end marker is 42 and this
// kind, defined first, has id 43. A size of 1048576 is then written as the bytes 43, 0, 0, 16, 0,
// 42.
void ZelBinLog::GmemSize(uint32_t bytes) { Write<Index::GmemSize>(bytes); }

void ZelBinLog::DriverFlow(const char* format, ...)
{
    // The text is formatted on the stack before Write takes the lock, so slow formatting holds up
    // no other thread. Longer text is cut, and the terminator is kept.
    char text[MaxFlowTextSize] = {};
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    Write<Index::DriverFlow>(static_cast<const char*>(text));
}

// ---- Blits ----

void ZelBinLog::Clear(const ZelBltFill& fill, const char* bufferType, const ZelResource* resource, uint32_t subresource,
                      bool isInline)
{
    constexpr bool usesGpu = true;
    // The edges go top, left, bottom, right, while the render pass records start with left. All
    // are words, so the compile-time check would not notice a mix-up.
    Write<Index::Clear>(fill.commandBuffer, fill.renderPass, bufferType, resource, subresource, fill.rect.top,
                        fill.rect.left, fill.rect.bottom, fill.rect.right, OriginWord(fill.origin), usesGpu, isInline);
}

// The record has room for the surfaces' origins, but always holds 0 there.
void ZelBinLog::Copy(const ZelBltCopy& copy)
{
    constexpr bool isInline = false;
    constexpr uint32_t origin = 0;
    const ZelBltBox& from = copy.srcBox;
    const ZelBltBox& to = copy.dstBox;
    // Both boxes list back before front. The flag is inverted because the record tells whether the
    // GPU did the copy, while the request tells whether the CPU did.
    Write<Index::Copy>(copy.commandBuffer, copy.src.resource, copy.src.mipLevel, from.top, from.left, from.bottom,
                       from.right, from.back, from.front, origin, copy.dst.resource, copy.dst.mipLevel, to.top, to.left,
                       to.bottom, to.right, to.back, to.front, origin, !copy.flags.onCpu, isInline);
}

void ZelBinLog::MsaaResolve(const ZelRenderPass* pass, const ZelBltImage& src, const ZelBltImage& dst, uint32_t format,
                            uint32_t mode, uint32_t type)
{
    Write<Index::MsaaResolve>(pass, src.resource, src.mipLevel, OriginWord(src.origin), dst.resource, dst.mipLevel,
                              OriginWord(dst.origin), format, mode, type);
}

void ZelBinLog::MsaaUnresolve(const ZelRenderPass* pass, const ZelBltImage& src, const ZelBltImage& dst)
{
    // Holds the same surfaces as a resolve, without the format, mode and type.
    Write<Index::MsaaUnresolve>(pass, src.resource, src.mipLevel, OriginWord(src.origin), dst.resource, dst.mipLevel,
                                OriginWord(dst.origin));
}

// ---- Draws and dispatches ----

void ZelBinLog::DrawArrays(const ZelCommandBuffer* commands, ZelPrimitiveType topology, uint32_t firstVertex,
                           uint32_t vertexCount, uint32_t instanceCount)
{
    Write<Index::DrawArrays>(commands, topology, firstVertex, vertexCount, instanceCount);
}

void ZelBinLog::DrawArraysIndirect(const ZelCommandBuffer* commands, ZelPrimitiveType topology,
                                   const ZelResource* buffer)
{
    Write<Index::DrawArraysIndirect>(commands, topology, buffer);
}

void ZelBinLog::DrawElements(const ZelCommandBuffer* commands, uint32_t indexCount, ZelPrimitiveType topology,
                             const ZelResource* indexBuffer, uint32_t instanceCount)
{
    // Here the index count stands before the topology, unlike in the other draw records.
    Write<Index::DrawElements>(commands, indexCount, topology, indexBuffer, instanceCount);
}

void ZelBinLog::DrawElementsIndirect(const ZelCommandBuffer* commands, ZelPrimitiveType topology,
                                     const ZelResource* buffer, const ZelResource* indexBuffer)
{
    Write<Index::DrawElementsIndirect>(commands, topology, buffer, indexBuffer);
}

void ZelBinLog::Dispatch(const ZelCommandBuffer* commands, uint32_t x, uint32_t y, uint32_t z)
{
    Write<Index::Dispatch>(commands, x, y, z);
}

void ZelBinLog::DispatchIndirect(const ZelCommandBuffer* commands, const ZelResource* buffer, uint64_t offset)
{
    // The offset is 64 bits wide, so its field's name has to begin with "l".
    Write<Index::DispatchIndirect>(commands, buffer, offset);
}

// ---- Command buffers ----

void ZelBinLog::CommandBufferCreate(const ZelCommandBuffer* commands, const ZelCommandBufferCreateData& data)
{
    Write<Index::CommandBufferCreate>(commands, data.level);
}

void ZelBinLog::CommandBufferDestroy(const ZelCommandBuffer* commands) { Write<Index::CommandBufferDestroy>(commands); }
void ZelBinLog::CommandBufferReset(const ZelCommandBuffer* commands) { Write<Index::CommandBufferReset>(commands); }
void ZelBinLog::CommandBufferEnd(const ZelCommandBuffer* commands) { Write<Index::CommandBufferEnd>(commands); }

void ZelBinLog::CommandBufferBegin(const ZelCommandBuffer* commands, const ZelCommandBufferBeginInfo& info)
{
    // The frame buffer and render pass are logged as addresses and not read, so null simply
    // appears as 0.
    Write<Index::CommandBufferBegin>(commands, info.usage, info.frameBuffer, info.renderPass, info.subpass);
}

void ZelBinLog::CommandBufferSetPipeline(const ZelCommandBuffer* commands, const ZelPipeline* pipeline,
                                         ZelPipelineType type)
{
    Write<Index::CommandBufferSetPipeline>(commands, pipeline, NameOf(type));
}

void ZelBinLog::CommandBufferResetPipeline(const ZelCommandBuffer* commands, const ZelPipeline* pipeline,
                                           ZelPipelineType type)
{
    Write<Index::CommandBufferResetPipeline>(commands, pipeline, NameOf(type));
}

void ZelBinLog::CommandBufferSecondary(const ZelCommandBuffer* primary, const ZelCommandBuffer* secondary)
{
    Write<Index::CommandBufferSecondary>(primary, secondary);
}

// ---- Render passes ----

void ZelBinLog::CommandBufferRenderpassBegin(const ZelCommandBuffer* commands, const ZelRenderPassBeginInfo& info)
{
    const ZelFrameBuffer* target = info.frameBuffer;
    // A render pass can begin without a frame buffer. The count, the size and the multipass flag
    // are then 0, and the callback writes no views.
    const uint32_t viewCount = target ? target->AttachmentCount() : 0;
    // Called from inside Write, after the other values are out. It may capture locals by reference
    // because Write returns only when it has run.
    const auto views = [&] {
        for (uint32_t index = 0; index < viewCount; index++)
            WriteView(target->Attachment(index));
    };

    const ZelEdgeRect& area = info.renderArea;
    Write<Index::CommandBufferRenderpassBegin>(commands, target, viewCount, target && target->IsTrueMultipass(),
                                               target ? target->Width() : 0, target ? target->Height() : 0,
                                               info.renderPass, info.contents, area.left, area.top, area.right,
                                               area.bottom, views);
}

// A view that can only be an input is no target, and is written with zeros.
void ZelBinLog::WriteView(const ZelView& view)
{
    const ZelRenderTargetView* described = view.RenderTargetView();
    const ZelRenderTargetView target = described ? *described : ZelRenderTargetView{};
    // A view without a target description also ends up as "DS"; its zeros tell it from a real
    // depth/stencil target. The view's own address is logged in either case.
    const char* type = described && target.kind == ZelRenderTargetKind::Color ? "Color" : "DS";
    Write<Index::View>(&view, target.resource, target.mipLevel, target.format, target.sampleCount, type, target.width,
                       target.height);
}

void ZelBinLog::CommandBufferRenderpassEnd(const ZelCommandBuffer* commands)
{
    Write<Index::CommandBufferRenderpassEnd>(commands);
}

void ZelBinLog::CommandBufferSubpassBegin(const ZelCommandBuffer* commands, const ZelActivePass& pass, uint32_t index)
{
    // The render pass is dereferenced here without a test, so the active pass must have one,
    // unlike in WriteSubpasses.
    const ZelRenderPass& renderPass = *pass.renderPass;
    const ZelSubpassDescription& subpass = renderPass.Subpass(index);
    // The groups follow one another in a single array, each element carrying its group's name. The
    // record counts only inputs, colors and preserves; depth/stencil and resolves are recognized
    // by that name, and the end marker closes the list.
    const auto attachments = [&] {
        WriteAttachments("Input", renderPass, subpass.inputs);
        WriteAttachments("Color", renderPass, subpass.colors);
        // The single index is passed as a span of length 1 so that it takes the same path as the
        // lists.
        if (subpass.HasDepthStencil()) WriteAttachments("Depth/Stencil", renderPass, {&subpass.depthStencil, 1});
        WriteAttachments("Preserve", renderPass, subpass.preserves);
        WriteAttachments("Resolve", renderPass, subpass.resolves);
    };

    const ZelEdgeRect& area = pass.renderArea;
    Write<Index::CommandBufferSubpassBegin>(commands, index, area.left, area.top, area.right, area.bottom,
                                            CountOf(subpass.inputs), CountOf(subpass.colors),
                                            CountOf(subpass.preserves), subpass.inputSources, attachments);
}

// An unused reference is written with zeros, so that the others keep their slots.
void ZelBinLog::WriteAttachments(const char* type, const ZelRenderPass& pass, std::span<const uint32_t> indices)
{
    for (const uint32_t index : indices) {
        // The test has to come before the lookup, as the unused value is no index into the
        // attachments. It is still logged as the last field, which marks the zeros as a
        // placeholder.
        const ZelRenderPassAttachment attachment =
            index == ZelUnusedAttachment ? ZelRenderPassAttachment{} : pass.Info().attachments[index];
        Write<Index::AttachmentDescription>(type, attachment.format, attachment.samples, attachment.loadOp,
                                            attachment.storeOp, attachment.stencilLoadOp, attachment.stencilStoreOp,
                                            attachment.initialLayout, attachment.finalLayout, index);
    }
}

void ZelBinLog::CommandBufferSubpassEnd(const ZelCommandBuffer* commands)
{
    Write<Index::CommandBufferSubpassEnd>(commands);
}

// ---- Workloads ----

void ZelBinLog::Workload(const ZelWorkload& workload)
{
    // The count and the number of elements agree because WriteSubpasses loops over the same
    // SubpassCount().
    Write<Index::Workload>(&workload.CommandBuffer(), workload.SubpassCount(),
                           [&] { WriteSubpasses(workload, false); });
}

void ZelBinLog::MultipassWorkload(const ZelWorkload& workload)
{
    Write<Index::MultipassWorkload>(&workload.CommandBuffer(), workload.SubpassCount(),
                                    [&] { WriteSubpasses(workload, true); });
}

void ZelBinLog::WriteSubpasses(const ZelWorkload& workload, bool multipass)
{
    const ZelActivePass& pass = workload.Pass();
    const ZelBinningLayout noBins;
    const ZelSubpassDescription noAttachments;

    for (uint32_t index = 0; index < workload.SubpassCount(); index++) {
        const ZelSubpassStats& stats = workload.Stats(index);
        // A multipass workload counts as binned whatever its subpasses' render modes say, but
        // without a frame buffer there is no layout to report.
        const bool binned = pass.frameBuffer && (multipass || ZelIsBinned(stats.renderMode));
        // In a multipass workload all subpasses report layout 0; otherwise each one has its own.
        const ZelBinningLayout& bins = binned ? pass.frameBuffer->Layout(multipass ? 0 : index).binning : noBins;
        const ZelSubpassDescription& subpass = pass.renderPass ? pass.renderPass->Subpass(index) : noAttachments;
        // The record has four fixed color slots. With two colors, slots 0 and 1 hold their
        // attachments and slots 2 and 3 the unused value. Colors beyond the fourth are not listed,
        // though ColorCount() still includes them.
        const auto color = [&](uint32_t slot) {
            return slot < subpass.ColorCount() ? subpass.colors[slot] : ZelUnusedAttachment;
        };

        // The render mode and its reason are written as numbers; their names are in the
        // enumerations that Init puts at the start of the file.
        Write<Index::Subpass>(stats.puntFlags, stats.vertices, stats.draws, stats.dispatches, stats.instances,
                              stats.texturedVertices, stats.indirectDraws, stats.renderMode, stats.renderModeReason,
                              stats.flags, bins.passCount, bins.binsX, bins.binsY, bins.binWidth, bins.binHeight,
                              subpass.ColorCount(), color(0), color(1), color(2), color(3), subpass.depthStencil);
    }
}

// ---- Queues ----

void ZelBinLog::QueueWait(const ZelQueue* waiting, const ZelQueue* signaling, const ZelSyncObj* syncObj)
{
    // Logs three addresses. The sync object's is what lets a reader match this wait with the
    // QueueSignal record that holds the same one.
    Write<Index::QueueWait>(waiting, signaling, syncObj);
}

void ZelBinLog::QueueSignal(const ZelQueue* signaling, const ZelSyncObj* syncObj)
{
    Write<Index::QueueSignal>(signaling, syncObj);
}
