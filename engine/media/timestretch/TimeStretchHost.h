// What the stretch engines need of the audio engine: its block size and
// sample rate, whether it renders offline (state 4), and its "Audio Task"
// deadline pool. The process's engine answers through currentEngineHost;
// tests hand in hosts of their own.
//
// Threads: any; the answers are snapshots.
#pragma once

#include "base/core/system/Realtime.h"
#include "base/core/threads/DeadlineThreadPool.h"

#include <cstdint>

namespace zrv::core {

class TimeStretchHost {
public:
    virtual ~TimeStretchHost() = default;
    // The engine block in frames; 0 without an engine.
    virtual int32_t blockSize() const noexcept VANTOR_NONBLOCKING = 0;
    // The engine sample rate as an integer; 0 without an engine.
    virtual int32_t sampleRate() const noexcept VANTOR_NONBLOCKING = 0;
    // The engine renders offline: tasks run at once on the calling thread.
    virtual bool renderingOffline() const noexcept VANTOR_NONBLOCKING = 0;
    // Where tasks go otherwise; null: nowhere (they are dropped unrun).
    virtual base::core::DeadlineThreadPool* taskPool() const noexcept VANTOR_NONBLOCKING = 0;
};

// The current engine (engine::Engine::current()), read at each call.
TimeStretchHost& currentEngineHost() noexcept;

} // namespace zrv::core
