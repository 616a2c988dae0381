// Named pipes as Unix domain sockets.
//
// The server binds one listening socket per direction, accepts exactly one
// client (same user and, when named, the expected process, checked with
// SO_PEERCRED) within a bounded time and unlinks the socket file right
// after. The directory is private to the user:
// created 0700 and refused unless it is a real directory owned by us.
#include "base/core/ipc/NamedPipe.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "base/core/system/Process.h"
#include "base/core/system/Report.h"
#include "base/core/system/SystemError.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace base::core {

namespace {

// Creates one level and then checks what is there, so an existing directory passes the same test
// as a new one. Parents are not created, so callers go from the root downwards.
void ensurePrivateDirectory(const std::string& dir)
{
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw IOException(String("Could not create pipe directory ") + String(dir) + ": " + getLastErrorMessage());
    struct stat st {};
    // lstat looks at the entry itself: a symbolic link fails the S_ISDIR test even when it points
    // to a proper directory of this user.
    if (::lstat(dir.c_str(), &st) != 0)
        throw IOException(String("Could not inspect pipe directory ") + String(dir) + ": " + getLastErrorMessage());
    // Any group or other bit refuses the directory: 0750 & 0077 leaves 0050, while 0700 leaves 0.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 0077) != 0)
        throw IOException(String("Pipe directory is not private to this user: ") + String(dir));
}

// Server and client must arrive at the same root, so both need the same XDG_RUNTIME_DIR and
// effective user id. An empty variable counts as unset; user id 1000 then gives
// /tmp/vantor-pipes-1000.
std::string pipeRoot(bool create)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string root = runtime && *runtime ? std::string(runtime) + "/vantor-pipes"
                                           : "/tmp/vantor-pipes-" + std::to_string(::geteuid());
    if (create)
        ensurePrivateDirectory(root);
    return root;
}

sockaddr_un addressOf(const std::string& path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The >= keeps one byte for the terminator, which the zeroed structure supplies since copy
    // writes none. With the 108-byte sun_path of Linux the longest accepted path has 107 bytes.
    if (path.size() >= sizeof(addr.sun_path))
        throw IOException(String("Named pipe path too long: ") + String(path));
    path.copy(addr.sun_path, path.size());
    return addr;
}

String pipeErrorText() { return getLastErrorMessage(); }

// A server end disconnects its client first. Closing again does nothing.
void closePipeEnd(int& fd, bool serverEnd)
{
    if (fd < 0)
        return;
    if (serverEnd)
        ::shutdown(fd, SHUT_RDWR);
    const int rc = ::close(fd);
    // Reset before the error is raised, so that neither a second close nor the destructor closes a
    // number that may by then belong to another descriptor.
    fd = -1;
    if (rc != 0)
        throw IOException(String("Could not close named pipe: ") + pipeErrorText());
}

// The close for destructors and cleanup: it drops errors instead of raising them and accepts a
// descriptor that is already -1.
void closeFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

std::string namedPipePath(const String& pipeName, bool createDirectories)
{
    std::string name = pipeName.toStdString();
    // An embedded zero would cut the path short in the C calls. The test for two dots is a plain
    // substring search, so a name such as "a..b" is refused as well.
    if (name.empty() || name.front() == '/' || name.find("..") != std::string::npos ||
        name.find('\0') != std::string::npos)
        throw IOException(String("Invalid named pipe name: ") + pipeName);
    std::string path = pipeRoot(createDirectories);
    size_t start = 0;
    // Each pass adds one directory; the last component stays out of the loop because it names the
    // socket. For "host/p1" the loop appends "/host" and moves start to 5, then the line after it
    // appends "/p1".
    for (size_t slash; (slash = name.find('/', start)) != std::string::npos; start = slash + 1) {
        path.append(1, '/').append(name, start, slash - start);
        if (createDirectories)
            ensurePrivateDirectory(path);
    }
    path.append(1, '/').append(name, start, std::string::npos);
    addressOf(path); // length check
    return path;
}

// ---------------------------------------------------------------- streams

NamedPipeInputStream::NamedPipeInputStream(int fd, bool serverEnd)
    : AbstractInputStream(nullptr, LITTLE_ENDIAN_MODE), mFd(fd), mServerEnd(serverEnd)
{
}

// Unlike close, dropping the stream neither shuts the socket down first nor raises an error.
NamedPipeInputStream::~NamedPipeInputStream() { closeFd(mFd); }

// Returns as soon as some bytes have arrived, possibly fewer than asked for. A result of 0 from
// recv is taken for the end of the stream, so byteCount should be above zero.
size_t NamedPipeInputStream::read(void* buffer, size_t byteCount)
{
    if (mFd < 0)
        throw EOSException("Pipe not connected");
    for (;;) {
        const ssize_t n = ::recv(mFd, buffer, byteCount, 0);
        if (n > 0)
            return static_cast<size_t>(n);
        if (n == 0 || errno == ECONNRESET || errno == EPIPE)
            throw EOSException("Broken pipe");
        if (errno == EINTR)
            continue;
        if (errno == ENOTCONN)
            throw EOSException("Pipe not connected");
        // The descriptors made here are blocking, so this is the bound set by setReadTimeout
        // running out.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            throw IOException("Timed out reading from named pipe");
        throw IOException(String("Error reading from named pipe: ") + pipeErrorText());
    }
}

// Counts only bytes waiting in the socket, not those a buffered wrapper has already taken. A
// closed or failed descriptor also gives 0, so 0 does not tell an idle pipe from an ended one.
size_t NamedPipeInputStream::available()
{
    int n = 0;
    if (mFd < 0 || ::ioctl(mFd, FIONREAD, &n) != 0 || n < 0)
        return 0;
    return static_cast<size_t>(n);
}

void NamedPipeInputStream::close() { closePipeEnd(mFd, mServerEnd); }

NamedPipeOutputStream::NamedPipeOutputStream(int fd, bool serverEnd)
    : OutputStream(nullptr, LITTLE_ENDIAN_MODE), mFd(fd), mServerEnd(serverEnd)
{
}

NamedPipeOutputStream::~NamedPipeOutputStream() { closeFd(mFd); }

void NamedPipeOutputStream::write(const void* data, size_t byteCount)
{
    if (mFd < 0)
        throw IOException(String("Error writing to named pipe: ") + getSystemErrorMessage(EPIPE));
    const auto* p = static_cast<const uint8_t*>(data);
    // send may take only part of the data: if 60000 of 100000 bytes go out, the next pass starts
    // at offset 60000 with 40000 left. An exception may therefore follow a partial write.
    while (byteCount > 0) {
        // Without MSG_NOSIGNAL, a client that has gone would raise SIGPIPE, which by default ends
        // the process; with it the call just returns EPIPE.
        const ssize_t n = ::send(mFd, p, byteCount, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EPIPE || errno == ECONNRESET)
                throw EOSException("Broken pipe");
            throw IOException(String("Error writing to named pipe: ") + pipeErrorText());
        }
        p += n;
        byteCount -= static_cast<size_t>(n);
    }
}

// Nothing to do: write hands the bytes straight to the socket, and buffering happens in the
// wrapping stream.
void NamedPipeOutputStream::flush() {}

void NamedPipeOutputStream::close() { closePipeEnd(mFd, mServerEnd); }

// ---------------------------------------------------------------- pairs

NamedPipe::~NamedPipe()
{
    // An exception leaving a destructor would terminate the program, so a failed close is only
    // reported.
    try {
        close();
    } catch (const Exception& e) {
        report(e.getMessage());
    }
}

void NamedPipe::close()
{
    if (mInput)
        mInput->close();
    if (mOutput)
        mOutput->close();
}

// Shuts down without closing: a thread blocked in recv wakes up while the descriptor number stays
// taken and cannot be reused under it. The handles are not reset by close, hence the rule to call
// this earlier.
void NamedPipe::disconnect() noexcept
{
    if (mInputHandle >= 0)
        ::shutdown(mInputHandle, SHUT_RDWR);
    if (mOutputHandle >= 0)
        ::shutdown(mOutputHandle, SHUT_RDWR);
}

// Works on the raw handle and turns failures into return values. After an error part of the data
// may already be sent, and how much is not reported.
int NamedPipe::sendAll(const void* data, size_t byteCount) noexcept
{
    if (mOutputHandle < 0)
        return ENOTCONN;
    const auto* p = static_cast<const uint8_t*>(data);
    while (byteCount > 0) {
        const ssize_t n = ::send(mOutputHandle, p, byteCount, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno == ECONNRESET ? EPIPE : errno;
        }
        p += n;
        byteCount -= static_cast<size_t>(n);
    }
    return 0;
}

// An end of stream midway gives EPIPE even if some bytes are already in the buffer. The read bound
// applies to each recv, not to the whole transfer, so data that trickles in can take longer than
// the bound in total.
int NamedPipe::receiveAll(void* buffer, size_t byteCount) noexcept
{
    if (mInputHandle < 0)
        return ENOTCONN;
    auto* p = static_cast<uint8_t*>(buffer);
    while (byteCount > 0) {
        const ssize_t n = ::recv(mInputHandle, p, byteCount, 0);
        if (n == 0)
            return EPIPE;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EWOULDBLOCK)
                return EAGAIN;
            return errno == ECONNRESET ? EPIPE : errno;
        }
        p += n;
        byteCount -= static_cast<size_t>(n);
    }
    return 0;
}

void NamedPipe::setReadTimeout(int millis)
{
    if (mInputHandle < 0)
        return;
    timeval bound{};
    // Splits into seconds and microseconds: 1500 ms becomes tv_sec 1 and tv_usec 500000.
    bound.tv_sec = millis / 1000;
    bound.tv_usec = (millis % 1000) * 1000;
    if (::setsockopt(mInputHandle, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound)) != 0)
        throw IOException(String("Could not bound reads of named pipe: ") + pipeErrorText());
}

// The caller owns the returned descriptor. Directories are not created on this side, and connect
// fails at once if the server has not bound its socket yet.
int NamedPipe::openClientEnd(const String& pipeName, bool forReading)
{
    const std::string path = namedPipePath(pipeName + String(forReading ? "-to-client" : "-from-client"), false);
    const sockaddr_un addr = addressOf(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw IOException(pipeErrorText());
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // The text is fetched before close, which may overwrite errno.
        const String text = pipeErrorText();
        ::close(fd);
        throw IOException(text);
    }
    ::shutdown(fd, forReading ? SHUT_WR : SHUT_RD);
    return fd;
}

NamedServerPipe::NamedServerPipe(const String& baseName, bool hasOutbound, bool hasInbound)
    : mHasOutbound(hasOutbound), mHasInbound(hasInbound), mName(baseName)
{
    if (mHasOutbound)
        mOutboundHandle = createPipe(true);
    if (mHasInbound)
        mInboundHandle = createPipe(false);
}

NamedServerPipe::~NamedServerPipe()
{
    if (mPipe) {
        try {
            mPipe->close();
        } catch (const Exception& e) {
            report(e.getMessage());
        }
    }
    // These are the listening sockets; accepted connections belong to the streams. A path is still
    // set only if its direction was never accepted, as waitForConnection clears it.
    closeFd(mInboundHandle);
    closeFd(mOutboundHandle);
    if (!mInboundPath.empty())
        ::unlink(mInboundPath.c_str());
    if (!mOutboundPath.empty())
        ::unlink(mOutboundPath.c_str());
}

int NamedServerPipe::createPipe(bool toClient)
{
    try {
        const std::string path = namedPipePath(mName + String(toClient ? "-to-client" : "-from-client"), true);
        const sockaddr_un addr = addressOf(path);
        ::unlink(path.c_str()); // a stale file from a crashed server
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            throw IOException(String("Could create named pipe: ") + pipeErrorText());
        // bind fails if the file exists, which is why the name is unlinked beforehand. The backlog
        // of 1 lets a client connect before accept is called.
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 1) != 0) {
            const String text = pipeErrorText();
            ::close(fd);
            throw IOException(String("Could create named pipe: ") + text);
        }
        (toClient ? mOutboundPath : mInboundPath) = path;
        return fd;
    } catch (const IOException& e) {
        // Errors raised above already carry the prefix; those from namedPipePath do not and get it
        // here, so it appears once in either case.
        if (e.getMessage().startsWith(String("Could create named pipe: ")))
            throw;
        throw IOException(String("Could create named pipe: ") + e.getMessage());
    }
}

namespace {

using Deadline = std::chrono::steady_clock::time_point;

// Never negative, since poll takes a negative timeout as endless. Fractions are cut off: 0.9 ms
// left counts as 0, which means expired.
int millisLeft(Deadline deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Accepts the one client of a listening pipe before the deadline: same user
// and, when named, the expected process; others are closed and the wait
// goes on. A watched client process that ends fails the wait at once.
int acceptClient(int listener, Deadline deadline, const NamedPipeClient* client, const char* failureText)
{
    ChildProcess* const process = client != nullptr ? client->process : nullptr;
    const int exitHandle = process != nullptr ? process->getExitHandle() : -1;
    for (;;) {
        pollfd p[2] = {{listener, POLLIN, 0}, {exitHandle, POLLIN, 0}};
        // Without an exit handle the process is looked at every 50 ms.
        int wait = millisLeft(deadline);
        if (process != nullptr && exitHandle < 0)
            wait = std::min(wait, 50);
        // The second entry is passed only when there is an exit handle. Even with no time left
        // poll runs once, so a connection already queued is still accepted.
        const int rc = ::poll(p, exitHandle >= 0 ? 2 : 1, wait);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0)
            throw IOException(String(failureText) + getLastErrorMessage());
        // A connection made before the client ended is still taken.
        if ((p[0].revents & POLLIN) == 0) {
            // Checked before the deadline, so a client that died is reported as such and not as a
            // timeout.
            if (process != nullptr && !process->isRunning())
                throw IOException(String(failureText) + "the client process ended");
            // poll may return long before the deadline because of the 50 ms slices; only an empty
            // remainder ends the wait.
            if (millisLeft(deadline) == 0)
                throw IOException(String(failureText) + getSystemErrorMessage(ETIMEDOUT));
            continue;
        }
        // Close-on-exec is not inherited from the listener. Without it a child started later could
        // keep the connection open after this process closes it.
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            throw IOException(String(failureText) + getLastErrorMessage());
        }
        ucred peer{};
        socklen_t length = sizeof(peer);
        // A peer of another user fails the whole wait, while a wrong process id below costs only
        // that connection.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
            ::close(fd);
            throw IOException(String(failureText) + getSystemErrorMessage(EACCES));
        }
        // A processId of 0 or less turns this check off; the user check above still applies.
        if (client != nullptr && client->processId > 0 && peer.pid != client->processId) {
            report(String("Refused a named pipe connection from process ") + String::valueOf(int32_t(peer.pid)) +
                   ", expecting " + String::valueOf(int32_t(client->processId)));
            ::close(fd);
            continue;
        }
        return fd;
    }
}

} // namespace

// Works once per object: each name is unlinked after its accept, so no new client can find it for
// a second call.
SmartPtr<NamedPipe> NamedServerPipe::waitForConnection(int timeoutMs, const NamedPipeClient* client)
{
    // One deadline covers both directions: with 10000 ms, an outbound accept after 4000 ms leaves
    // 6000 ms for the inbound one.
    const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    SmartPtr<OutputStream> output;
    SmartPtr<AbstractInputStream> input;
    int outputHandle = -1;
    int inputHandle = -1;
    if (mHasOutbound) {
        const int fd =
            acceptClient(mOutboundHandle, deadline, client, "Failed while waiting for outbound host pipe connection: ");
        outputHandle = fd;
        ::shutdown(fd, SHUT_RD);
        ::unlink(mOutboundPath.c_str());
        // Cleared so that the destructor does not unlink a file that a later server has bound
        // under the same name.
        mOutboundPath.clear();
        output = SmartPtr<OutputStream>(
            new BufferedOutputStream(SmartPtr<OutputStream>(new NamedPipeOutputStream(fd, true)), 65536));
    }
    if (mHasInbound) {
        int fd;
        try {
            fd = acceptClient(mInboundHandle, deadline, client,
                              "Failed while waiting for inbound host pipe connection: ");
        } catch (const IOException&) {
            // The outbound client is already connected; closing its stream lets it see the end
            // instead of waiting for data.
            if (output)
                output->close();
            throw;
        }
        inputHandle = fd;
        ::shutdown(fd, SHUT_WR);
        ::unlink(mInboundPath.c_str());
        mInboundPath.clear();
        input = SmartPtr<AbstractInputStream>(
            new BufferedInputStream(SmartPtr<AbstractInputStream>(new NamedPipeInputStream(fd, true)), 65536));
    }
    // An unused direction keeps a null stream and handle -1, for which sendAll and receiveAll
    // answer ENOTCONN.
    mPipe = SmartPtr<NamedPipe>(new NamedPipe(input, output, mName, inputHandle, outputHandle));
    return mPipe;
}

} // namespace base::core
