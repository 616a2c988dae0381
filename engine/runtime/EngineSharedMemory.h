// The project's shared memory: the chunked area that the user interface
// offers for meters, scopes and port values, mapped through one process-wide
// client, and the resolution of a model helper's 32-bit handle to an address
// in it.
//
// A handle names chunk (handle >> 24) at byte offset (handle & 0xFFFFFF); the
// record's data starts 8 bytes further on. A handle resolves only when it is
// not negative, the chunk can be mapped and offset + 8 + the record's size
// lies within the chunk; otherwise nothing may be written, and the refusal
// is logged once per helper.
//
// Model thread: the client is replaced at each project login and dropped
// when the project disconnects; resolution runs where the helpers are built.
#pragma once

#include "base/core/ipc/SharedMemory.h"
#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <cstdint>

namespace zrv::core {

class EngineSharedMemoryHelper;

// Maps the area named by the document (a leading "/" is dropped; a name
// holding any other "/" is refused with a log line and maps nothing) and
// makes it the process-wide client, releasing the previous one. An empty
// name, or a block size or initial count that is not positive, leaves no
// client.
void setEngineSharedMemory(const base::core::String& name, int32_t blockSize, int32_t initialBlocks);
void clearEngineSharedMemory();
base::core::SharedMemoryClient* engineSharedMemory();

// The address of the record of recordBytes bytes that the handle names, or
// null (see above). No client: null.
void* resolveSharedMemoryHandle(int32_t handle, uint32_t recordBytes);

// The helper's handle resolved once and cached in the helper; nothing while
// no client exists, the handle is -1 or an address is cached already. Answers
// the cached address or null.
void* resolveAddress(EngineSharedMemoryHelper& helper, uint32_t recordBytes);

} // namespace zrv::core
