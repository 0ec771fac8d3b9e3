// One IPv4 TCP socket: a listener that accepts connections, or a connection that reads and writes.
#pragma once

#include "platform/object.h"

class ZelSocket;

struct ZelSocketCreateData {
    const ZelAllocatorStack* allocator = nullptr;
    ZelSystemAllocationScope scope = ZelScopeObject;
    int descriptor = -1; // taken over on success; -1 opens a new non-blocking socket
    ZelSocket* result = nullptr;
};

class ZelSocket final : public ZelObject {
public:
    using CreateData = ZelSocketCreateData;

    // In place of a byte count: the connection has failed or ended.
    static constexpr uint32_t TransferFailed = ~0u;

    static ZelResult Create(CreateData& data) { return ZelCreateObject<ZelSocket>(data); }
    explicit ZelSocket(const CreateData& data) : ZelObject(ZelObjectType::Internal, data.allocator, data.scope) {}
    ZelResult Init(const CreateData& data);

    int Descriptor() const { return m_descriptor; }

    // On every local address.
    ZelResult Bind(uint16_t port);
    ZelResult Listen();

    // Null when no connection could be taken.
    ZelSocket* Accept(const ZelAllocatorStack* allocator, ZelSystemAllocationScope scope);

    // With `all` these go on until every byte is through. Without it they try once, and give 0 where that would block.
    uint32_t Read(void* buffer, uint32_t length, bool all);
    uint32_t Write(const void* buffer, uint32_t length, bool all);

    ZelResult SetReceiveTimeout(uint32_t milliseconds);

private:
    ~ZelSocket() override;

    int m_descriptor = -1;
};
