// A zeroed host buffer of fixed size, with the rectangle of a frame in it.
#pragma once

#include "common/int_math.h"
#include "platform/array.h"
#include "platform/object.h"

class ZelIfdApi;

struct ZelIfdApiCreateData {
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeObject;
    ZelIfdApi* result = nullptr;
};

class ZelIfdApi final : public ZelObject {
public:
    using CreateData = ZelIfdApiCreateData;

    static ZelResult Create(CreateData& data) { return ZelCreateObject<ZelIfdApi>(data); }
    explicit ZelIfdApi(const CreateData& data) : ZelObject(ZelObjectType::Internal, data.allocator, data.scope) {}
    ZelResult Init(const CreateData&) { return m_buffer.Allocate(Allocator(), Scope(), BufferSize); }

    std::span<std::byte> Buffer() { return m_buffer; }
    const VkRect2D& Rect() const { return m_rect; }

private:
    static constexpr size_t BufferSize = 8 * MiB;

    ZelArray<std::byte> m_buffer;
    VkRect2D m_rect = {.offset = {0, 0}, .extent = {640, 480}};
};
