// The project's shared memory: the chunked area that the user interface
// offers for meters, scopes and port values, mapped through one process-wide
// client, and the records in it that a helper's 32-bit handle names.
//
// A handle names chunk (handle >> 24, 0-255) and the byte offset of a
// record's header in it (handle & 0xFFFFFF); the data area starts 8 bytes
// further on and is as long as the header's bits 0-23 say. A handle
// resolves only when the chunk exists with its computed size (K x B for
// chunks 0 and 1, K x 2^(i-1) x B above; the arithmetic checked for
// overflow) and header plus data lie inside it. Anything else resolves to
// nothing, with one log line.
//
// A SharedRecord keeps its chunk mapped while anybody holds it. Its last
// reference clears bits 24-63 of the header (the engine stops writing the
// record), but only while the client that resolved it is still the current
// one. Nodes hold a reference while they write and hand it back to the
// model thread when they let go, so the header is cleared only once no
// writer is left.
//
// Model thread: the client is replaced at each project login and dropped
// when the project disconnects; resolution and the last release of a record
// run there.
#pragma once

#include "base/core/ipc/SharedMemory.h"
#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <cstddef>
#include <cstdint>

namespace zrv::core {

// Maps the area named by the document (a leading "/" is dropped; a name
// holding any other "/" is refused with a log line and maps nothing) and
// makes it the process-wide client, releasing the previous one. An empty
// name, or a block size or initial count that is not positive, leaves no
// client.
void setEngineSharedMemory(const base::core::String& name, int32_t blockSize, int32_t initialBlocks);
void clearEngineSharedMemory();
base::core::SharedMemoryClient* engineSharedMemory();

inline constexpr int32_t kNoSharedMemoryHandle = -1;

class SharedRecord final : public base::core::Object {
public:
    SharedRecord(base::core::SmartPtr<base::core::SharedMemoryChunk> chunk, std::byte* header, uint32_t dataBytes,
                 uint64_t clientGeneration, int32_t handle) noexcept;
    // Clears bits 24-63 of the header while the resolving client is current.
    ~SharedRecord() override;

    std::byte* header() const noexcept { return mHeader; }
    std::byte* data() const noexcept { return mHeader + 8; }
    // The data area's size as the header gave it at resolution.
    uint32_t dataBytes() const noexcept { return mDataBytes; }
    // The handle it was resolved from.
    int32_t handle() const noexcept { return mHandle; }

private:
    base::core::SmartPtr<base::core::SharedMemoryChunk> mChunk;
    std::byte* mHeader;
    uint32_t mDataBytes;
    uint64_t mClientGeneration;
    int32_t mHandle;
};

// The record the handle names, or null: handle -1 or no client (silently),
// or a handle that names no record inside an existing chunk (one log line).
base::core::SmartPtr<SharedRecord> resolveSharedRecord(int32_t handle);

} // namespace zrv::core
