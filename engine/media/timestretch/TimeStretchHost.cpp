/*
 * Answers the stretch engines' questions from the process's audio engine, asking it anew on each
 * call and keeping no state. Without a current engine, it reports not offline and no task pool.
 */
#include "engine/media/timestretch/TimeStretchHost.h"

#include "engine/io/audio/Engine.h"

namespace zrv::core {
namespace {

class CurrentEngineHost final : public TimeStretchHost {
public:
    int32_t blockSize() const noexcept VANTOR_NONBLOCKING override { return engine::Engine::blockSize(); }
    int32_t sampleRate() const noexcept VANTOR_NONBLOCKING override { return engine::Engine::sampleRateInt(); }
    bool renderingOffline() const noexcept VANTOR_NONBLOCKING override
    {
        // Fetched once, so the null test and the state query use the same pointer.
        const engine::Engine* engine = engine::Engine::current();
        return engine != nullptr && engine->getState() == engine::kEngineOfflineElsewhere;
    }
    base::core::DeadlineThreadPool* taskPool() const noexcept VANTOR_NONBLOCKING override
    {
        const engine::Engine* engine = engine::Engine::current();
        return engine != nullptr ? engine->getTaskPool() : nullptr;
    }
};

} // namespace

TimeStretchHost& currentEngineHost() noexcept
{
    // Built on the first call; C++ makes that initialization safe between threads.
    static CurrentEngineHost host;
    return host;
}

} // namespace zrv::core
