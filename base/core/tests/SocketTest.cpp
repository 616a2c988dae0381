#include "base/core/ipc/Socket.h"
#include "base/core/object/Exception.h"

#include "testing/handshake/PeerServer.h"

#include "gtest/gtest.h"

using namespace base::core;

namespace {

standin::PeerServer::Router acceptAll()
{
    return [](const standin::HandshakeRequest&) { return std::nullopt; };
}

TEST(Socket, ServiceRequestIsAcceptedAndArrivesAsGoldenBytes)
{
    standin::PeerServer peer(acceptAll());
    SmartPtr<Socket> socket = Socket::create(String(), peer.port()); // empty host: localhost
    EXPECT_EQ(socket->host().toStdString(), "localhost");
    socket->requestService(String("ControlSurfaceService"), String("ControlSurfaceService"));
    ASSERT_TRUE(peer.waitForRequests(1, 5000));
    const standin::HandshakeRequest r = peer.requests()[0];
    const std::vector<uint8_t> prefix{0x69, 0x62, 0xE3, 0x44, 0x02, 0, 0, 0, 21, 'C'};
    ASSERT_GE(r.bytes.size(), prefix.size());
    EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), r.bytes.begin()));
    EXPECT_EQ(r.first, "ControlSurfaceService");
    EXPECT_EQ(r.second, "ControlSurfaceService");
}

TEST(Socket, ConnectionAttachCarriesTheId)
{
    standin::PeerServer peer(acceptAll());
    SmartPtr<Socket> socket = Socket::connectLocal(peer.port());
    socket->requestConnection(-1);
    ASSERT_TRUE(peer.waitForRequests(1, 5000));
    EXPECT_EQ(peer.requests()[0].bytes, (std::vector<uint8_t>{0x69, 0x62, 0xE3, 0x44, 0x03, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(peer.requests()[0].connectionId, -1);
}

TEST(Socket, HandshakeFailures)
{
    const struct {
        const char* name;
        standin::ReplyMode mode;
        const char* refusal;
        const char* message;
        bool connectionClosed;
    } cases[] = {
        {"refused", standin::ReplyMode::Answer, "Unknown service \xC3\xA9", "Unknown service \xC3\xA9", false},
        {"bad byte", standin::ReplyMode::BadByte, nullptr, "Unexpected response from server", false},
        {"no reply", standin::ReplyMode::CloseWithoutReply, nullptr, "", true},
    };
    for (const auto& c : cases) {
        standin::PeerServer peer([&](const standin::HandshakeRequest&) -> std::optional<std::string> {
            if (c.refusal)
                return std::string(c.refusal);
            return std::nullopt;
        });
        peer.setReplyMode(c.mode, 7);
        SmartPtr<Socket> socket = Socket::connectLocal(peer.port());
        try {
            socket->requestService(String("streamed-data"), String("streamed-data"));
            ADD_FAILURE() << c.name;
        } catch (const ConnectionClosedException& e) {
            EXPECT_TRUE(c.connectionClosed) << c.name;
        } catch (const IOException& e) {
            EXPECT_FALSE(c.connectionClosed) << c.name;
            EXPECT_EQ(e.getMessage().toStdString(), c.message) << c.name;
        }
        EXPECT_FALSE(socket->isClosed()) << c.name; // open after a refused handshake
    }
}

TEST(Socket, ConnectFailuresCarryTheSystemText)
{
    // Bind and close a listener to learn a port nobody listens on.
    uint16_t port;
    {
        standin::PeerServer probe(acceptAll());
        port = probe.port();
    }
    SmartPtr<Socket> socket(new Socket());
    try {
        socket->connect(String("127.0.0.1"), port);
        FAIL();
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), "Could not connect: Connection refused");
    }
    EXPECT_TRUE(socket->isClosed());
    EXPECT_THROW(socket->connect(String("no-such-host.invalid"), 80), IOException);
}

TEST(Socket, ClosedOutputStreamRefusesWrites)
{
    standin::PeerServer peer(acceptAll());
    SmartPtr<Socket> socket = Socket::connectLocal(peer.port());
    socket->getOutputStream().close();
    socket->getOutputStream().writeInt32(1);
    try {
        socket->getOutputStream().flush();
        FAIL();
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().toStdString(), "Socket output stream has been closed");
    }
}

TEST(Socket, ShutdownEndsABlockedRead)
{
    standin::PeerServer peer(acceptAll(), [](standin::Connection& c, const standin::HandshakeRequest&) {
        try {
            c.readU8(); // hold the connection open until the client goes
        } catch (const standin::PeerClosed&) {
        }
    });
    SmartPtr<Socket> socket = Socket::connectLocal(peer.port());
    socket->requestConnection(1);
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        socket->shutdown();
    });
    EXPECT_THROW(socket->getInputStream().readByte(), IOException);
    closer.join();
}

} // namespace
