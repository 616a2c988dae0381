// The engine class of engine_shared_memory_helper: the handle of the
// shared-memory record into which the engine publishes what an analysing
// object measures (EngineSharedMemory.h says what a handle names and when it
// resolves). The user interface assigns shared_memory_id; -1 names no
// record. Model thread.
//
// The helper caches the record it resolved; its node takes a reference of
// its own. A changed handle drops the cache, resolves the new one and sends
// it to the node (message 1), whose old record comes back with the message
// and is released here. Leaving the object manager, or going, drops the
// cache; the header is cleared once the node has let go too.
#pragma once

#include "engine/model/core/analysis/EngineAnalysisHelper.h"
#include "engine/nodes/analysis/EngineSharedMemory.h"

#include "zorva_core/EngineSharedMemoryHelperBase.h"

#include <cstdint>

namespace zrv::core {

class EngineSharedMemoryHelper : public EngineSharedMemoryHelperBase {
public:
    ~EngineSharedMemoryHelper() override;

    void applySharedMemoryId(int32_t value) override;
    void onObjectManagerCleared() override;
    // An EngineSharedMemoryHelperNode.
    engine::EngineNodePtr createNode() override;

    // The cached record: resolved when a client exists, none is cached and
    // the handle is not -1. Null when it names none.
    SharedRecord* resolveAddress();
    SharedRecord* getResolvedRecord() const noexcept { return mRecord.get(); }

private:
    base::core::SmartPtr<SharedRecord> mRecord;
};

} // namespace zrv::core
