// The engine class of engine_shared_memory_helper: the handle of the
// shared-memory record into which the engine publishes what a probe, a
// port observer or a value atom measures. The user interface assigns
// shared_memory_id; -1 names no record.
//
// The id is the peer's number and this class only carries it: the record
// lies in block (id >> 24) of the project's shared memory, at byte offset
// (id & 0xffffff), its data 8 bytes further on. Whoever resolves the id
// checks that it is not negative, that the block exists, and that the whole
// record (offset + 8 + its size) lies within the block, before writing
// anything; an id that fails names no record. Model thread.
#pragma once

#include "zorva_core/EngineSharedMemoryHelperBase.h"

namespace zrv::core {

class EngineSharedMemoryHelper : public EngineSharedMemoryHelperBase {
public:
    // The address the id resolved to, null until it has; whether it was
    // refused (so that a refusal is logged once). Set by whoever resolves.
    void* getResolvedAddress() const { return mResolvedAddress; }
    bool wasRefused() const { return mRefused; }
    void setResolvedAddress(void* address) { mResolvedAddress = address; }
    void setRefused() { mRefused = true; }

private:
    void* mResolvedAddress = nullptr;
    bool mRefused = false;
};

} // namespace zrv::core
