// The engine of the benchmarks: the plain block choice, a transport that
// stays at 0, no bounce and no overload notice.
#pragma once

#include "engine/io/audio/BlockSizes.h"
#include "engine/io/audio/Engine.h"

namespace bench {

class BenchEngine final : public engine::Engine {
public:
    using engine::Engine::Engine;
    engine::RealtimeRenderTask* createRealtimeBounceTask(const engine::RealtimeBounceRequest&) override
    {
        return nullptr;
    }
    int32_t internalBlockSize(int32_t size) override { return engine::chooseInternalBlockSize(size); }
    int64_t* transportPosition(int64_t* cell) noexcept VANTOR_NONBLOCKING override
    {
        *cell = 0;
        return cell;
    }
    void overloadNotice() noexcept VANTOR_NONBLOCKING override {}
};

} // namespace bench
