#include "platform/socket.h"

#include "support/strict_allocator.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

class SocketTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZelCreate(listener, {.allocator = allocator.Stack()}), ZelSuccess);
        ASSERT_EQ(listener->Bind(0), ZelSuccess);
        ASSERT_EQ(listener->Listen(), ZelSuccess);
        ASSERT_EQ(listener->Accept(nullptr, ZelScopeObject), nullptr) << "nobody is calling yet";

        sockaddr_in address = {};
        socklen_t length = sizeof(address);
        getsockname(listener->Descriptor(), reinterpret_cast<sockaddr*>(&address), &length);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(ZelCreate(client, {.descriptor = socket(AF_INET, SOCK_STREAM, 0)}), ZelSuccess);
        ASSERT_EQ(connect(client->Descriptor(), reinterpret_cast<sockaddr*>(&address), length), 0);
    }

    void TearDown() override
    {
        ZelDrop(listener);
        ZelDrop(client);
    }

    StrictAllocator allocator;
    ZelSocket* listener = nullptr;
    ZelSocket* client = nullptr;
};

TEST_F(SocketTest, CarriesBytesUntilThePeerCloses)
{
    ZelSocket* server = listener->Accept(allocator.Stack(), ZelScopeObject);
    ASSERT_TRUE(server);

    char text[7] = {};
    ASSERT_EQ(client->SetReceiveTimeout(1), ZelSuccess);
    EXPECT_EQ(client->Read(text, 6, false), 0u);
    EXPECT_EQ(server->Write("abc", 3, true), 3u);
    EXPECT_EQ(server->Write("def", 3, false), 3u);
    EXPECT_EQ(client->Read(text, 6, true), 6u);
    EXPECT_STREQ(text, "abcdef");

    ZelDrop(server);
    EXPECT_EQ(client->Read(text, 1, true), ZelSocket::TransferFailed);
}

TEST_F(SocketTest, AConnectionThatCannotBeWrappedIsClosed)
{
    allocator.FailCall(0);
    EXPECT_EQ(listener->Accept(allocator.Stack(), ZelScopeObject), nullptr);

    char byte = 0;
    client->SetReceiveTimeout(2500);
    EXPECT_EQ(client->Read(&byte, 1, false), ZelSocket::TransferFailed);
}

} // namespace
