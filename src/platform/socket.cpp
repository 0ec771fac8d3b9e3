#include "platform/socket.h"

#include "common/time_units.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int Backlog = 128;

ZelResult ToResult(int status) { return status < 0 ? ZelErrorGeneral : ZelSuccess; }

uint32_t ToByteCount(ssize_t status)
{
    if (status >= 0) return static_cast<uint32_t>(status);
    return errno == EWOULDBLOCK ? 0 : ZelSocket::TransferFailed;
}

// step(done) moves some of the remaining bytes and returns how many.
template <typename Step>
uint32_t Transfer(uint32_t length, bool all, Step step)
{
    if (!all) return step(0);

    for (uint32_t done = 0; done < length;) {
        const uint32_t moved = step(done);
        if (moved == ZelSocket::TransferFailed) return moved;
        done += moved;
    }
    return length;
}

} // namespace

ZelResult ZelSocket::Init(const CreateData& data)
{
    if (data.descriptor != -1) {
        m_descriptor = data.descriptor;
        return ZelSuccess;
    }

    m_descriptor = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, IPPROTO_TCP);
    ZEL_TRY(ToResult(m_descriptor));
    const int reuse = 1;
    return ToResult(setsockopt(m_descriptor, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse)));
}

ZelSocket::~ZelSocket()
{
    if (m_descriptor >= 0) close(m_descriptor);
}

ZelResult ZelSocket::Bind(uint16_t port)
{
    const sockaddr_in address = {.sin_family = AF_INET, .sin_port = htons(port), .sin_addr = {htonl(INADDR_ANY)}};
    return ToResult(bind(m_descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)));
}

ZelResult ZelSocket::Listen() { return ToResult(listen(m_descriptor, Backlog)); }

ZelSocket* ZelSocket::Accept(const ZelAllocatorStack* allocator, ZelSystemAllocationScope scope)
{
    const int descriptor = accept(m_descriptor, nullptr, nullptr);
    if (descriptor < 0) return nullptr;

    ZelSocket* connection = nullptr;
    if (ZelCreate(connection, {.allocator = allocator, .scope = scope, .descriptor = descriptor}) != ZelSuccess)
        close(descriptor);
    return connection;
}

uint32_t ZelSocket::Read(void* buffer, uint32_t length, bool all)
{
    return Transfer(length, all, [&](uint32_t done) {
        const ssize_t status = read(m_descriptor, static_cast<char*>(buffer) + done, length - done);
        return status == 0 ? TransferFailed : ToByteCount(status);
    });
}

uint32_t ZelSocket::Write(const void* buffer, uint32_t length, bool all)
{
    const int flags = MSG_NOSIGNAL | (all ? 0 : MSG_DONTWAIT);
    return Transfer(length, all, [&](uint32_t done) {
        return ToByteCount(send(m_descriptor, static_cast<const char*>(buffer) + done, length - done, flags));
    });
}

ZelResult ZelSocket::SetReceiveTimeout(uint32_t milliseconds)
{
    const timeval timeout = {.tv_sec = milliseconds / MillisecondsPerSecond,
                             .tv_usec = milliseconds % MillisecondsPerSecond * MicrosecondsPerMillisecond};
    return ToResult(setsockopt(m_descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)));
}
