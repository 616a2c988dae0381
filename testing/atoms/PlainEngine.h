// An engine that plays its device block by block at the device's block
// size, with no render task and no transport of its own: for node tests
// that run a graph on a real device (the dummy one) and ask the engine
// only what a block needs (the device's real-time answer, the block size).
#pragma once

#include "engine/io/audio/Engine.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace atom_bench {

class PlainEngine final : public engine::Engine {
public:
    using engine::Engine::Engine;
    engine::RealtimeRenderTask* createRealtimeBounceTask(const engine::RealtimeBounceRequest&) override
    {
        return nullptr;
    }
    int32_t internalBlockSize(int32_t deviceBlockSize) override { return deviceBlockSize; }
    int64_t* transportPosition(int64_t* cell) noexcept VANTOR_NONBLOCKING override { return cell; }
    void overloadNotice() noexcept VANTOR_NONBLOCKING override {}
};

} // namespace atom_bench
