// TCP connections on the loopback interface and the service handshake that
// opens every link to the user interface.
//
// A socket's input stream is used by one reader thread and its output stream
// by one sender thread; the socket itself has no lock. The socket and its two
// raw streams hold the descriptor counted (SocketDescriptor), so a stream
// handed out may outlive its socket and never meets a closed or reused
// descriptor. Any thread may close the input stream or call shutdown: both
// only shut the descriptor down (in one or both directions), which ends a
// blocking read with ConnectionClosedException. The output stream is closed
// by its sender (closing flushes). Every typed value on a socket is
// big-endian.
#pragma once

#include "base/core/io/InputStream.h"
#include "base/core/io/OutputStream.h"
#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <atomic>
#include <cstdint>

namespace base::core {

class SocketInputStream;
class SocketOutputStream;

// A connected descriptor, closed when its last holder lets go. Any thread.
class SocketDescriptor final : public Object {
public:
    explicit SocketDescriptor(int descriptor) : mDescriptor(descriptor) {}
    ~SocketDescriptor() override;

    int get() const { return mDescriptor; }
    // ::shutdown in one direction (SHUT_RD, SHUT_WR) or both (SHUT_RDWR):
    // transfers blocked in that direction return.
    void shutdown(int how) const;

    // Bounds every read from now on: once millis have passed, a read that
    // has no byte raises IOException. 0 or less: reads wait without bound
    // again. The thread that reads.
    void setReadTimeout(int64_t millis);
    // The monotonic deadline of reads in milliseconds, 0 for none.
    int64_t readDeadline() const { return mReadDeadline.load(std::memory_order_relaxed); }
    int64_t readTimeout() const { return mReadTimeout.load(std::memory_order_relaxed); }

private:
    const int mDescriptor;
    std::atomic<int64_t> mReadDeadline{0};
    std::atomic<int64_t> mReadTimeout{0};
};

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

    // Tries the resolved addresses in order until one connects. Raises
    // IOException. The owner, before other threads use the socket.
    void connect(const String& host, int32_t port);
    // Handshake kind 2 / kind 3. Raise IOException (the peer's reason on refusal,
    // or no complete reply within HANDSHAKE_TIMEOUT_MILLIS) or
    // ConnectionClosedException when the peer closes instead of replying.
    void requestService(const String& first, const String& second);
    void requestConnection(int32_t connectionId);
    // Shuts both directions down and closes both raw streams; the descriptor
    // itself closes once the streams are gone too. The owner.
    void close();

    AbstractInputStream& getInputStream() const { return *mInput; }
    OutputStream& getOutputStream() const { return *mOutput; }
    const SmartPtr<AbstractInputStream>& inputStream() const { return mInput; }
    const SmartPtr<OutputStream>& outputStream() const { return mOutput; }
    // Any thread: shuts both directions down so blocked readers and writers return.
    void shutdown();
    // Bounds the reads of the input stream (SocketDescriptor::setReadTimeout).
    // The thread that reads, once connected.
    void setReadTimeout(int64_t millis)
    {
        if (mDescriptor)
            mDescriptor->setReadTimeout(millis);
    }

    // The descriptor, -1 once closed (or never connected).
    int handle() const { return mClosed ? -1 : mDescriptor->get(); }
    // Any thread.
    bool isClosed() const { return mClosed; }
    const String& host() const { return mHost; }
    int32_t port() const { return mPort; }

private:
    void readHandshakeReply();

    // Set by connect (before other threads use the socket), then constant.
    SmartPtr<SocketDescriptor> mDescriptor;
    SmartPtr<AbstractInputStream> mInput;
    SmartPtr<OutputStream> mOutput;
    SocketInputStream* mRawInput = nullptr;   // owned through mInput
    SocketOutputStream* mRawOutput = nullptr; // owned through mOutput
    String mHost;
    int32_t mPort = -1;
    std::atomic<bool> mClosed{true};
};

class SocketInputStream final : public AbstractInputStream {
public:
    explicit SocketInputStream(SmartPtr<SocketDescriptor> descriptor) : mDescriptor(std::move(descriptor)) {}
    // One recv; 0 from the peer, or a closed stream, raises
    // ConnectionClosedException, a read deadline that passes first
    // IOException. The reader thread.
    size_t read(void* buffer, size_t byteCount) override;
    size_t available() override;
    // Any thread: shuts the descriptor down for reading, so that a blocked
    // read returns.
    void close() override;

private:
    const SmartPtr<SocketDescriptor> mDescriptor;
    std::atomic<bool> mClosed{false};
};

class SocketOutputStream final : public OutputStream {
public:
    explicit SocketOutputStream(SmartPtr<SocketDescriptor> descriptor) : mDescriptor(std::move(descriptor)) {}
    // The sender thread.
    void write(const void* data, size_t byteCount) override;
    void flush() override {}
    // Any thread: shuts the descriptor down for writing; later writes raise.
    void close() override;
    // The socket is going away: later writes are dropped instead of raised.
    // Any thread.
    void discardFromNowOn() { mDiscard = true; }

private:
    const SmartPtr<SocketDescriptor> mDescriptor;
    std::atomic<bool> mClosed{false};
    std::atomic<bool> mDiscard{false};
};

} // namespace base::core
