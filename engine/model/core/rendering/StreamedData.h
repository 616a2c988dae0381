// The streamed-data stream: a second TCP connection to the user interface
// (service handshake "streamed-data", "streamed-data") on which a render
// sends the samples of the sub-tasks that asked for them instead of a file.
//
// Wire format, after the accepted handshake; the engine only sends:
//   receiver id  4 bytes  int32 big-endian, the sub-task's streamed_data_receiver_id
//   length       4 bytes  int32 big-endian: N bytes of samples follow; -1
//                         (FF FF FF FF) ends that receiver's stream, nothing follows
//   samples      N bytes  interleaved frames, channel 0 first, each sample
//                         little-endian int16, packed signed 24-bit or float32
// Records of several receivers share the connection. The socket's 8192-byte
// buffer flushes when it fills and at every receiver's end record.
//
// One process-wide connection, made by the first streaming sub-task that
// opens while none exists and kept between renders; any I/O error discards
// it, so the next open connects afresh. Model thread (the render's thread)
// only, besides setStreamedDataEndpoint at start-up.
#pragma once

#include "base/core/io/OutputStream.h"
#include "base/core/ipc/Socket.h"
#include "base/core/text/String.h"

#include <cstdint>
#include <vector>

namespace zrv::core {

inline constexpr const char* kStreamedDataService = "streamed-data";

// Where the user interface listens: the host the engine was started with
// (empty: the local host) and its port. Start-up.
void setStreamedDataEndpoint(const base::core::String& host, int32_t port);

class StreamedDataConnection {
public:
    // Connects and makes the handshake unless connected. IOException
    // (ConnectionClosedException) from the connect or the handshake; nothing
    // is kept then.
    static void ensureConnected();
    static bool isConnected();
    // The connection's stream; ensureConnected first.
    static base::core::OutputStream& stream();
    // One record of samples, or (bytes empty, end true) a receiver's end
    // record followed by a flush. An IOException discards the connection
    // and propagates.
    static void writeRecord(int32_t receiverId, const std::vector<uint8_t>& bytes);
    static void writeEnd(int32_t receiverId);
    // Lets the connection go (the render's last sub-task closed).
    static void release();
};

// count interleaved frames of channels floats as the stream's sample bytes
// in the format (1 int16, 2 packed 24-bit, 4 float32), appended to out.
// False for another format.
bool encodeStreamedSamples(int32_t sampleFormat, const float* frames, int32_t count, int32_t channels,
                           std::vector<uint8_t>& out);

} // namespace zrv::core
