#include "base/core/ipc/Socket.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "base/core/system/Clock.h"
#include "base/core/system/SystemError.h"

#include <algorithm>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace base::core {

namespace {

int64_t monotonicMillis() { return static_cast<int64_t>(currentTimeNanos(false) / 1000000); }

// The handshake's reads are bounded; the timeout is lifted again however
// the handshake ends.
class HandshakeTimeout {
public:
    explicit HandshakeTimeout(Socket& socket) : mSocket(socket)
    {
        mSocket.setReadTimeout(Socket::HANDSHAKE_TIMEOUT_MILLIS);
    }
    ~HandshakeTimeout() { mSocket.setReadTimeout(0); }
    HandshakeTimeout(const HandshakeTimeout&) = delete;
    HandshakeTimeout& operator=(const HandshakeTimeout&) = delete;

private:
    Socket& mSocket;
};

} // namespace

SocketDescriptor::~SocketDescriptor() { ::close(mDescriptor); }

void SocketDescriptor::shutdown(int how) const { ::shutdown(mDescriptor, how); }

SmartPtr<Socket> Socket::create(const String& host, int32_t port)
{
    if (host.isEmpty())
        return connectLocal(port);
    SmartPtr<Socket> socket(new Socket());
    socket->connect(host, port);
    return socket;
}

SmartPtr<Socket> Socket::connectLocal(int32_t port) { return create(String("localhost"), port); }

Socket::~Socket()
{
    // What is still buffered has nowhere to go once the handle is closed.
    if (mRawOutput)
        mRawOutput->discardFromNowOn();
    close();
}

void Socket::connect(const String& host, int32_t port)
{
    mHost = host;
    mPort = port;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* results = nullptr;
    const int rc = getaddrinfo(host.toStdString().c_str(), std::to_string(port).c_str(), &hints, &results);
    if (rc != 0)
        throw IOException(rc == EAI_SYSTEM ? getLastErrorMessage() : String(gai_strerror(rc)));

    // "localhost" resolves to ::1 first here: take the first address that connects.
    String lastError;
    for (addrinfo* ai = results; ai; ai = ai->ai_next) {
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            lastError = String("Could not create socket: ") + getLastErrorMessage();
            continue;
        }
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        int r;
        do {
            r = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        } while (r != 0 && errno == EINTR);
        if (r == 0) {
            freeaddrinfo(results);
            mDescriptor = SmartPtr<SocketDescriptor>(new SocketDescriptor(fd));
            mRawInput = new SocketInputStream(mDescriptor);
            mInput =
                SmartPtr<AbstractInputStream>(new BufferedInputStream(SmartPtr<AbstractInputStream>(mRawInput), 8192));
            mRawOutput = new SocketOutputStream(mDescriptor);
            mOutput = SmartPtr<OutputStream>(new BufferedOutputStream(SmartPtr<OutputStream>(mRawOutput), 8192));
            mClosed = false;
            return;
        }
        lastError = String("Could not connect: ") + getLastErrorMessage();
        ::close(fd);
    }
    freeaddrinfo(results);
    mClosed = true;
    throw IOException(lastError.isEmpty() ? String("Could not connect: no address") : lastError);
}

void Socket::requestService(const String& first, const String& second)
{
    OutputStream& out = getOutputStream();
    out.writeInt32(static_cast<int32_t>(HANDSHAKE_MAGIC));
    out.writeByte(REQUEST_SERVICE);
    out.writeString(first);
    out.writeString(second);
    out.flush();
    readHandshakeReply();
}

void Socket::requestConnection(int32_t connectionId)
{
    OutputStream& out = getOutputStream();
    out.writeInt32(static_cast<int32_t>(HANDSHAKE_MAGIC));
    out.writeByte(REQUEST_CONNECTION);
    out.writeInt32(connectionId);
    out.flush();
    readHandshakeReply();
}

void Socket::readHandshakeReply()
{
    const HandshakeTimeout bounded(*this);
    AbstractInputStream& in = getInputStream();
    switch (in.readByte()) {
    case 0: return;
    case 1: throw IOException(in.readString());
    default: throw IOException("Unexpected response from server");
    }
}

void Socket::close()
{
    if (mClosed.exchange(true))
        return;
    mRawInput->close();
    mRawOutput->close();
    mDescriptor->shutdown(SHUT_RDWR);
}

void Socket::shutdown()
{
    if (!mClosed)
        mDescriptor->shutdown(SHUT_RDWR);
}

void SocketDescriptor::setReadTimeout(int64_t millis)
{
    mReadTimeout.store(millis > 0 ? millis : 0, std::memory_order_relaxed);
    mReadDeadline.store(millis > 0 ? monotonicMillis() + millis : 0, std::memory_order_relaxed);
}

size_t SocketInputStream::read(void* buffer, size_t byteCount)
{
    if (mClosed)
        throw ConnectionClosedException("The server closed the connection");
    for (;;) {
        if (const int64_t deadline = mDescriptor->readDeadline()) {
            const int64_t left = deadline - monotonicMillis();
            pollfd p{mDescriptor->get(), POLLIN, 0};
            const int ready = left > 0 ? ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1000000))) : 0;
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0) {
                if (left > 0)
                    continue; // woken early: look at the clock again
                throw IOException(StringBuilder("No answer from the server within ")
                                      .append(static_cast<uint64_t>(mDescriptor->readTimeout() / 1000), 10)
                                      .append(" seconds")
                                      .toString());
            }
        }
        const ssize_t n = ::recv(mDescriptor->get(), buffer, byteCount, 0);
        if (n > 0)
            return static_cast<size_t>(n);
        if (n == 0)
            throw ConnectionClosedException("The server closed the connection");
        if (errno == EINTR)
            continue;
        if (errno == ECONNRESET)
            throw ConnectionClosedException("The server reset the connection");
        throw IOException("Error reading from socket");
    }
}

size_t SocketInputStream::available()
{
    int n = 0;
    if (mClosed || ::ioctl(mDescriptor->get(), FIONREAD, &n) != 0)
        throw IOException("ioctlsocket error.");
    return static_cast<size_t>(n);
}

void SocketInputStream::close()
{
    if (!mClosed.exchange(true))
        mDescriptor->shutdown(SHUT_RD);
}

void SocketOutputStream::write(const void* data, size_t byteCount)
{
    if (mDiscard)
        return;
    if (mClosed)
        throw IOException("Socket output stream has been closed");
    const auto* p = static_cast<const uint8_t*>(data);
    while (byteCount > 0) {
        const ssize_t n = ::send(mDescriptor->get(), p, byteCount, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw IOException(String("Error writing to socket: ") + getLastErrorMessage());
        }
        p += n;
        byteCount -= static_cast<size_t>(n);
    }
}

void SocketOutputStream::close()
{
    if (!mClosed.exchange(true))
        mDescriptor->shutdown(SHUT_WR);
}

} // namespace base::core
