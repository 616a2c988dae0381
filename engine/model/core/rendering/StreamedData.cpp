/*
 * Opens, shares and drops the one socket that carries rendered samples, and packs float frames
 * into bytes for it. ensureConnected publishes gSocket only after the handshake; writeRecord and
 * writeEnd go through guarded, which drops the socket on an IOException. The mutex covers gHost
 * and gPort but not gSocket, which must stay on one thread.
 */
#include "engine/model/core/rendering/StreamedData.h"

#include "engine/samples/SampleCodec.h"

#include "base/core/object/Exception.h"

#include <mutex>

namespace zrv::core {

using base::core::IOException;
using base::core::SmartPtr;
using base::core::String;

namespace {

std::mutex gEndpointMutex;
String gHost;
int32_t gPort = 0;
SmartPtr<base::core::Socket> gSocket;

// Must not throw, since guarded calls it inside a catch block; the socket is cleared even when
// close fails.
void discard() noexcept
{
    if (gSocket) {
        try {
            gSocket->close();
        } catch (...) { // a broken socket may refuse even that
        }
    }
    gSocket.reset();
}

template <typename Write>
void guarded(Write write)
{
    // stream() is called inside the try, so a missing connection takes the same path: discard
    // finds nothing to close and the exception goes on to the caller.
    try {
        write(StreamedDataConnection::stream());
    } catch (const IOException&) {
        discard();
        throw;
    }
}

} // namespace

void setStreamedDataEndpoint(const String& host, int32_t port)
{
    const std::lock_guard<std::mutex> guard(gEndpointMutex);
    gHost = host;
    gPort = port;
}

void StreamedDataConnection::ensureConnected()
{
    if (gSocket)
        return;
    String host;
    int32_t port = 0;
    {
        // Copied under the lock and used after it, so a slow connect does not block
        // setStreamedDataEndpoint.
        const std::lock_guard<std::mutex> guard(gEndpointMutex);
        host = gHost;
        port = gPort;
    }
    SmartPtr<base::core::Socket> socket;
    if (host.isEmpty()) {
        socket = base::core::Socket::connectLocal(port);
    } else {
        socket.reset(new base::core::Socket());
        socket->connect(host, port);
    }
    // The socket is still local here: a failed handshake closes it and leaves gSocket null, so the
    // next call tries again.
    try {
        socket->requestService(String(kStreamedDataService), String(kStreamedDataService));
    } catch (const IOException&) {
        socket->close();
        throw;
    }
    gSocket = std::move(socket);
}

bool StreamedDataConnection::isConnected() { return static_cast<bool>(gSocket); }

base::core::OutputStream& StreamedDataConnection::stream()
{
    if (!gSocket)
        throw IOException(String("No streamed-data connection"));
    return gSocket->getOutputStream();
}

void StreamedDataConnection::writeRecord(int32_t receiverId, const std::vector<uint8_t>& bytes)
{
    guarded([&](base::core::OutputStream& out) {
        out.writeInt32BE(receiverId);
        // The length must fit int32_t. An empty vector sends length 0, which is distinct from the
        // -1 of writeEnd.
        out.writeInt32BE(static_cast<int32_t>(bytes.size()));
        out.write(bytes.data(), bytes.size());
    });
}

void StreamedDataConnection::writeEnd(int32_t receiverId)
{
    guarded([&](base::core::OutputStream& out) {
        out.writeInt32BE(receiverId);
        out.writeInt32BE(-1);
        out.flush();
    });
}

void StreamedDataConnection::release()
{
    if (!gSocket)
        return;
    // Pushes out buffered bytes before the close; a failed flush is not reported to the caller.
    try {
        gSocket->getOutputStream().flush();
    } catch (const IOException&) { // what is lost at the end is lost
    }
    discard();
}

bool encodeStreamedSamples(int32_t sampleFormat, const float* frames, int32_t count, int32_t channels,
                           std::vector<uint8_t>& out)
{
    // Tested before out is touched, so a rejected format leaves it unchanged.
    if (sampleFormat != engine::SAMPLE_FORMAT_INT16 && sampleFormat != engine::SAMPLE_FORMAT_INT24 &&
        sampleFormat != engine::SAMPLE_FORMAT_FLOAT32)
        return false;
    // Widened before multiplying, so the product is not computed in int32_t; neither factor may be
    // negative. 512 stereo frames are 1024 samples, 2048 bytes as int16.
    const size_t samples = static_cast<size_t>(count) * static_cast<size_t>(channels);
    const size_t at = out.size();
    out.resize(at + samples * engine::bytesPerSample(sampleFormat));
    return engine::encodeInterleaved(sampleFormat, frames, samples, out.data() + at);
}

} // namespace zrv::core
