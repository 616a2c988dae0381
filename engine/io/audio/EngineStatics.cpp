/*
 * Drives the creation and teardown of the process-wide objects from one ordered table of create
 * and destroy function pairs. Initialisation walks the table forwards and counts the creators that
 * answer true; shutdown walks it backwards, so an entry is destroyed before those listed ahead of
 * it. Both passes hold one mutex, while the document counters and the start time are read through
 * atomics without it.
 */
#include "engine/io/audio/EngineStatics.h"

#include "engine/io/audio/Engine.h"

#include "engine/dsp/FadeInTable.h"
#include "engine/dsp/OscillatorTables.h"
#include "engine/dsp/SincTables.h"
#include "engine/dsp/WindowTable.h"
#include "engine/graph/Ports.h"
#include "engine/io/midi/MidiProvider.h"
#include "engine/io/midi/MidiServiceProtocol.h"
#include "engine/io/midi/WindowsMidi.h"
#include "engine/media/MediaQueue.h"

#include "base/core/system/Clock.h"

#include <array>
#include <cstdlib>
#include <mutex>

namespace engine {

namespace {

std::mutex gMutex;
bool gExitHandlerRegistered = false;
std::atomic<std::atomic<int64_t>*> gDocumentCounters{nullptr};
std::atomic<int64_t> gStartMillis{0};

// The separate test and store are enough because creators run under gMutex; readers on other
// threads take no lock, so the release store pairs with their acquire load to show them zeroed
// counters.
bool createDocumentCounters()
{
    if (gDocumentCounters.load(std::memory_order_acquire) != nullptr)
        return false;
    gDocumentCounters.store(
        new std::atomic<int64_t>[kDocumentCounters] {}, std::memory_order_release);
    return true;
}

// The exchange clears the pointer before the array is freed, and deleting null does nothing, so
// this may run when no counters were made.
void destroyDocumentCounters() noexcept { delete[] gDocumentCounters.exchange(nullptr, std::memory_order_acq_rel); }

// Only a stored 0 is replaced: a repeated initialisation keeps the first time and answers false
// until clearStartTime puts 0 back.
bool setStartTime()
{
    int64_t unset = 0;
    return gStartMillis.compare_exchange_strong(unset, base::core::currentTimeMillis());
}

void clearStartTime() noexcept { gStartMillis.store(0); }

bool createCurveTable()
{
    if (curveTable() != nullptr)
        return false;
    buildCurveTable();
    return true;
}

bool createFadeInTable()
{
    if (fadeInTable() != nullptr)
        return false;
    buildFadeInTable();
    return true;
}

// Kept for the process: readers may hold the pointers until it ends (the
// MIDI objects: the input callbacks may use them while the process exits).
void keep() noexcept {}

// create answers true only when it made the object, which is what the count relies on. destroy is
// called whether or not create ever succeeded, so it must accept an absent object.
struct Entry {
    const char* name;
    bool (*create)();
    void (*destroy)() noexcept;
};

// Position is the dependency order: a new entry goes after whatever its creator uses.
constexpr std::array<Entry, 18> kEntries = {{
    {"classic-oscillator interpolation table", createOscillatorTable, destroyOscillatorTable},
    {"pitch-ratio tables", createPitchRatioTables, destroyPitchRatioTables},
    {"sample-writer memory pool", createSampleWriterPool, destroySampleWriterPool},
    {"static event outport", EventOutport::createStaticPort, EventOutport::destroyStaticPort},
    {"window tables", createWindowTable, destroyWindowTable},
    {"silent audio outports", AudioOutport::createSilentPorts, AudioOutport::destroySilentPorts},
    {"MIDI per-block semaphores", MidiSystem::createServiceSemaphores, keep},
    {"MIDI request and answer queues", MidiSystem::createServiceQueues, keep},
    {"MIDI finished semaphore", MidiSystem::createFinishedSemaphore, keep},
    {"document counters", createDocumentCounters, destroyDocumentCounters},
    {"keyboard note rings", MidiSystem::createKeyboardNoteRings, keep},
    {"sinc interpolation table", createSincInterpolationTable, destroySincInterpolationTable},
    {"shared sinc tables", createSharedSincTables, destroySharedSincTables},
    {"media queue", createProcessMediaQueue, stopProcessMediaQueue},
    {"process start time", setStartTime, clearStartTime},
    {"Windows MIDI API", MidiSystem::WindowsMidiApi::createInstance, keep},
    {"curve table", createCurveTable, keep},
    {"fade-in table", createFadeInTable, keep},
}};

constexpr std::array<const char*, kEntries.size()> kNames = [] {
    std::array<const char*, kEntries.size()> names{};
    for (size_t i = 0; i < kEntries.size(); ++i)
        names[i] = kEntries[i].name;
    return names;
}();

void shutdownAtExit() { shutdownEngineStatics(); }

} // namespace

int32_t initialiseEngineStatics()
{
    const std::lock_guard<std::mutex> lock(gMutex);
    // Registered before the first creator runs, so objects made before a throwing creator are
    // still torn down at exit.
    if (!gExitHandlerRegistered) {
        std::atexit(shutdownAtExit);
        gExitHandlerRegistered = true;
    }
    int32_t made = 0;
    for (const Entry& entry : kEntries)
        if (entry.create())
            ++made;
    return made;
}

void shutdownEngineStatics() noexcept
{
    const std::lock_guard<std::mutex> lock(gMutex);
    // Entries with keep survive this, so a later initialisation finds the curve table present and
    // does not count it.
    for (auto entry = kEntries.rbegin(); entry != kEntries.rend(); ++entry)
        entry->destroy();
}

std::span<const char* const> engineStaticNames() noexcept { return kNames; }

std::atomic<int64_t>* documentCounters() noexcept VANTOR_NONBLOCKING
{
    return gDocumentCounters.load(std::memory_order_acquire);
}

int64_t processStartMillis() noexcept VANTOR_NONBLOCKING { return gStartMillis.load(std::memory_order_acquire); }

} // namespace engine
