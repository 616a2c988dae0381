#include "base/core/ipc/Socket.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "base/core/system/SystemError.h"

#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace base::core {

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
    AbstractInputStream& in = getInputStream();
    switch (in.readByte()) {
    case 0:
        return;
    case 1:
        throw IOException(in.readString());
    default:
        throw IOException("Unexpected response from server");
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

size_t SocketInputStream::read(void* buffer, size_t byteCount)
{
    if (mClosed)
        throw ConnectionClosedException(String());
    for (;;) {
        const ssize_t n = ::recv(mDescriptor->get(), buffer, byteCount, 0);
        if (n > 0)
            return static_cast<size_t>(n);
        if (n == 0)
            throw ConnectionClosedException(String());
        if (errno == EINTR)
            continue;
        if (errno == ECONNRESET)
            throw ConnectionClosedException(String());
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
