// The engine's process-wide objects, made by one explicit, ordered
// initialisation before any engine runs and torn down in the reverse order
// at process exit. Nothing here is built by a static constructor.
//
// In order: the classic oscillator's interpolation table, the pitch-ratio
// tables, the sample-writer pool, the static event outport, the window
// tables, the silent audio outports, the MIDI service's per-block
// semaphores, its request and incoming queues and its finished semaphore,
// the document counters, the keyboard note rings, the small sinc table, the
// shared sinc tables, the process's media queue (its lock inside; its
// thread is started by an engine that opens a real-time device), the
// process start time, the Windows MIDI API, then the curve and fade-in
// tables of the first engine. (The apply-task pool, the MIDI note-input
// rings and the MIDI device reference counts are constant-initialised
// statics; the ramp and half vectors are compile-time constants.) The MIDI
// objects are kept until the process ends, and so is the media queue, whose
// teardown stops its thread and frees its job storage.
//
// The engine program calls initialiseEngineStatics first thing; the first
// Engine constructed calls it too, so tests get it lazily.
#pragma once

#include "engine/graph/MemoryPool.h"
#include "engine/media/SampleWriter.h"

#include "base/core/system/Realtime.h"

#include <atomic>
#include <cstdint>
#include <span>

namespace engine {

// Makes every object that is not there yet, in order, and registers the
// teardown with the process exit once. Answers how many it made (0 on a
// second call). Throws std::bad_alloc when a table cannot be had; the
// objects made before stay. Model thread (or start-up); calls are
// serialised.
int32_t initialiseEngineStatics();

// Frees them in the reverse order (the exit handler; tests). Only when no
// engine, device or reader uses them any more.
void shutdownEngineStatics() noexcept;

// The entries' names in their order (for diagnostics and tests).
std::span<const char* const> engineStaticNames() noexcept;

// The root node's eight document counters (zero at start); null before
// the initialisation. Any thread.
inline constexpr int32_t kDocumentCounters = 8;
std::atomic<int64_t>* documentCounters() noexcept VANTOR_NONBLOCKING;

// Wall-clock milliseconds when the initialisation ran; 0 before.
int64_t processStartMillis() noexcept VANTOR_NONBLOCKING;

} // namespace engine
