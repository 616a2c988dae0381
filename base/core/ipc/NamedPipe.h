// Named pipe pairs between the engine (server) and its helper processes.
//
// A pipe pair has a base name; the server writes the pipe named base +
// "-to-client" and reads base + "-from-client". Here each pipe is a Unix
// domain stream socket in a private directory (mode 0700) of the user: under
// $XDG_RUNTIME_DIR/vantor-pipes, else /tmp/vantor-pipes-<uid>. Names with
// slashes become subdirectories. Values on pipes are little-endian; each end
// is wrapped in a 65536-byte buffered stream. One thread reads a pipe and one
// writes it; the pipe objects have no locks, except that disconnect may come
// from any thread.
#pragma once

#include "base/core/io/InputStream.h"
#include "base/core/io/OutputStream.h"
#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <string>
#include <sys/types.h>

namespace base::core {

class ChildProcess;

class NamedPipeInputStream final : public AbstractInputStream {
public:
    NamedPipeInputStream(int fd, bool serverEnd);
    ~NamedPipeInputStream() override;
    // End of stream, a reset or a broken pipe raise EOSException "End of stream: Broken pipe".
    size_t read(void* buffer, size_t byteCount) override;
    size_t available() override;
    void close() override;

private:
    int mFd;
    bool mServerEnd;
};

class NamedPipeOutputStream final : public OutputStream {
public:
    NamedPipeOutputStream(int fd, bool serverEnd);
    ~NamedPipeOutputStream() override;
    void write(const void* data, size_t byteCount) override;
    void flush() override;
    void close() override;

private:
    int mFd;
    bool mServerEnd;
};

// A connected pair; either stream may be absent. The handles, when given,
// are the sockets under the streams (the streams own them).
class NamedPipe final : public Object {
public:
    NamedPipe(const SmartPtr<AbstractInputStream>& input, const SmartPtr<OutputStream>& output, const String& name,
              int inputHandle = -1, int outputHandle = -1)
        : mInput(input), mOutput(output), mName(name), mInputHandle(inputHandle), mOutputHandle(outputHandle)
    {
    }
    ~NamedPipe() override;

    const SmartPtr<AbstractInputStream>& getInputStream() const { return mInput; }
    const SmartPtr<OutputStream>& getOutputStream() const { return mOutput; }
    const String& getName() const { return mName; }
    void close();
    // Ends the connection at the sockets: a read blocked on the input ends
    // with EOSException, later writes fail; the streams stay open until
    // close, which the owner calls once no thread uses them. Any thread,
    // before close.
    void disconnect() noexcept;
    // Reads of the input that wait longer than millis for data fail with
    // IOException "Timed out reading from named pipe" (0: no bound). Owner,
    // before the input is read.
    void setReadTimeout(int millis);
    // Unbuffered transfers for a caller that must not throw (an audio
    // thread): the whole buffer, past the streams' buffers (which must hold
    // nothing of this direction). 0 when done, else the errno: EPIPE for the
    // end of the stream, EAGAIN when the read bound passed, ENOTCONN without
    // a socket.
    int sendAll(const void* data, size_t byteCount) noexcept;
    int receiveAll(void* buffer, size_t byteCount) noexcept;

    // The client side: opens the pipe named name + suffix ("-to-client" to
    // read, "-from-client" to write). Raises IOException with the system's text.
    static int openClientEnd(const String& pipeName, bool forReading);

private:
    SmartPtr<AbstractInputStream> mInput;
    SmartPtr<OutputStream> mOutput;
    String mName;
    int mInputHandle;
    int mOutputHandle;
};

// The one process a server pipe accepts: a connection from any other
// process id is closed and the wait goes on. With a process given, the wait
// also ends at once (IOException "... the client process ended") when that
// process ends.
struct NamedPipeClient {
    pid_t processId = -1;
    ChildProcess* process = nullptr;
};

class NamedServerPipe final : public Object {
public:
    // Time the server waits for its client to open the pipes.
    static constexpr int CONNECT_TIMEOUT_MS = 10000;

    NamedServerPipe(const String& baseName, bool hasOutbound, bool hasInbound);
    ~NamedServerPipe() override;

    // Blocks (bounded: timeoutMs for the whole wait) until the client has
    // opened the used pipes; answers the pair. Without a client every
    // process of this user is accepted.
    SmartPtr<NamedPipe> waitForConnection(int timeoutMs = CONNECT_TIMEOUT_MS, const NamedPipeClient* client = nullptr);
    const String& getName() const { return mName; }
    const SmartPtr<NamedPipe>& getPipe() const { return mPipe; }

private:
    int createPipe(bool toClient);

    int mInboundHandle = -1;
    int mOutboundHandle = -1;
    bool mHasOutbound;
    bool mHasInbound;
    String mName;
    SmartPtr<NamedPipe> mPipe;
    std::string mInboundPath;
    std::string mOutboundPath;
};

// The file-system path behind a pipe name; raises IOException when it cannot
// be made safely (directory not ours, path too long).
std::string namedPipePath(const String& pipeName, bool createDirectories);

} // namespace base::core
