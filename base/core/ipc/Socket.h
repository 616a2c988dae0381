// TCP connections on the loopback interface and the service handshake that
// opens every link to the user interface.
//
// A socket's input stream is used by one reader thread and its output stream
// by one sender thread; the socket itself has no lock. Closing a raw stream
// from another thread shuts the socket down in that direction, which ends a
// blocking read with ConnectionClosedException or IOException. Every typed
// value on a socket is big-endian.
#pragma once

#include "base/core/io/InputStream.h"
#include "base/core/io/OutputStream.h"
#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <atomic>
#include <cstdint>

namespace base::core {

class SocketOutputStream;

class Socket final : public Object {
public:
    static constexpr uint32_t HANDSHAKE_MAGIC = 0x6962E344;
    static constexpr uint8_t REQUEST_SERVICE = 2;
    static constexpr uint8_t REQUEST_CONNECTION = 3;
    // How long the handshake waits for the reply (as the pipes wait).
    static constexpr int64_t HANDSHAKE_TIMEOUT_MILLIS = 10000;

    // An empty host means "localhost".
    static SmartPtr<Socket> create(const String& host, int32_t port);
    static SmartPtr<Socket> connectLocal(int32_t port);

    Socket() = default;
    ~Socket() override;

    // Tries the resolved addresses in order until one connects. Raises IOException.
    void connect(const String& host, int32_t port);
    // Handshake kind 2 / kind 3. Raise IOException (the peer's reason on refusal,
    // or no complete reply within HANDSHAKE_TIMEOUT_MILLIS) or
    // ConnectionClosedException when the peer closes instead of replying.
    void requestService(const String& first, const String& second);
    void requestConnection(int32_t connectionId);
    void close();

    AbstractInputStream& getInputStream() const { return *mInput; }
    OutputStream& getOutputStream() const { return *mOutput; }
    const SmartPtr<AbstractInputStream>& inputStream() const { return mInput; }
    const SmartPtr<OutputStream>& outputStream() const { return mOutput; }
    // Any thread: shuts both directions down so blocked readers and writers return.
    void shutdown();
    // Bounds every read from now on: once millis have passed, a read that
    // has no byte raises IOException. 0 or less: reads wait without bound
    // again. Called by the thread that reads.
    void setReadTimeout(int64_t millis);
    // The monotonic deadline of reads in milliseconds, 0 for none.
    int64_t readDeadline() const { return mReadDeadline.load(std::memory_order_relaxed); }
    int64_t readTimeout() const { return mReadTimeout; }

    int handle() const { return mSocket; }
    bool isClosed() const { return mClosed; }
    const String& host() const { return mHost; }
    int32_t port() const { return mPort; }

private:
    void readHandshakeReply();

    SmartPtr<AbstractInputStream> mInput;
    SmartPtr<OutputStream> mOutput;
    SocketOutputStream* mRawOutput = nullptr; // owned through mOutput
    int mSocket = -1;
    String mHost;
    int32_t mPort = -1;
    bool mClosed = true;
    std::atomic<int64_t> mReadDeadline{0};
    int64_t mReadTimeout = 0;
};

class SocketInputStream final : public AbstractInputStream {
public:
    explicit SocketInputStream(Socket* socket) : mSocket(socket) {}
    // One recv; 0 from the peer raises ConnectionClosedException, a read
    // deadline that passes first IOException.
    size_t read(void* buffer, size_t byteCount) override;
    size_t available() override;
    void close() override;

private:
    Socket* mSocket;
};

class SocketOutputStream final : public OutputStream {
public:
    explicit SocketOutputStream(Socket* socket) : mSocket(socket) {}
    void write(const void* data, size_t byteCount) override;
    void flush() override {}
    void close() override;
    // The socket is going away: later writes are dropped instead of raised.
    void discardFromNowOn() { mDiscard = true; }

private:
    Socket* mSocket;
    bool mDiscard = false;
};

} // namespace base::core
