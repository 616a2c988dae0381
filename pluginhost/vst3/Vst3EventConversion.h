// What turns the engine's records of a block into the processor's input and
// the processor's output into the engine's records:
//   - applyEngineParameterChanges: the pending program request and the audio
//     context's parameter changes become points of the input parameter
//     changes and, unless they came from the plug-in, values for the editor;
//   - addEngineEvent: an engine event becomes a VST 3 event, or, for MIDI
//     controllers, pressure and bend that the plug-in maps to parameters
//     (Vst3EventMaps), a parameter point; program changes go to the instance;
//   - convertOutputEvents: the processor's notes and pressure become engine
//     events.
// All of it runs on the instance's audio thread and never allocates. Counts
// read from the plug-in audio memory are held to their lists' capacities.
#pragma once

#include "base/core/system/Realtime.h"
#include "pluginhost/core/PluginAudioLayout.h"
#include "pluginhost/vst3/abi/Vst3Controller.h"
#include "pluginhost/vst3/abi/Vst3Processing.h"

#include <atomic>
#include <cstdint>

namespace pluginhost {

class PluginAudioContext;
class ProcessorToEditorParamUpdateQueue;
class Vst3EventList;
class Vst3ParameterChanges;

// The plug-in's MIDI mapping on bus 0 (controllers 0-127, channel pressure
// and pitch bend per channel, by the controller numbers kAfterTouch and
// kPitchBend) with each target's parameter index, and the range of the
// volume note expression when the plug-in lists one on bus 0, channel 0. Built on
// the main thread with the parameter list, read by the audio thread.
class Vst3EventMaps {
public:
    static constexpr int32_t CHANNELS = 16;
    static constexpr int32_t CONTROLLERS = 130;

    struct Target {
        vst3::ParamID id = vst3::kNoParamId;
        int32_t index = -1; // -1: the id has no parameter index
    };

    void clear();
    // A later assignment of a channel's controller replaces an earlier one;
    // channels and controllers outside the maps are ignored.
    void assign(int32_t channel, int32_t controller, vst3::ParamID id, int32_t index);
    // Removes every assignment of the id.
    void unassign(vst3::ParamID id);
    // The target, or null when the controller is not mapped.
    const Target* find(int32_t channel, int32_t controller) const VANTOR_NONBLOCKING;
    bool empty() const { return mAssigned == 0; }

    void setVolumeExpression(const vst3::NoteExpressionValueDescription& range);
    void clearVolumeExpression() { mHasVolumeExpression = false; }
    bool hasVolumeExpression() const VANTOR_NONBLOCKING { return mHasVolumeExpression; }
    const vst3::NoteExpressionValueDescription& volumeExpression() const VANTOR_NONBLOCKING { return mVolume; }

private:
    Target mTargets[CHANNELS][CONTROLLERS];
    int32_t mAssigned = 0;
    bool mHasVolumeExpression = false;
    vst3::NoteExpressionValueDescription mVolume{};
};

// The instance's program change from processing (a point of its
// program-change parameter, at the offset).
class Vst3ProgramTarget {
public:
    virtual void setProgramFromProcessing(int32_t program, int32_t sampleOffset) VANTOR_NONBLOCKING = 0;

protected:
    ~Vst3ProgramTarget() = default;
};

// The program the main thread asks for, taken by the next block: index and
// flag in one atomic 64-bit word (bit 32 the flag, the low 32 bits the
// index), so the audio thread never reads one without the other.
class Vst3ProgramRequest {
public:
    static constexpr uint64_t PENDING = uint64_t{1} << 32;

    // Any thread; replaces a request not taken yet.
    void request(int32_t index) noexcept
    {
        mWord.store(PENDING | static_cast<uint32_t>(index), std::memory_order_release);
    }
    // Audio thread: the pending index, cleared; false when none.
    bool take(int32_t& index) noexcept VANTOR_NONBLOCKING
    {
        const uint64_t word = mWord.exchange(0, std::memory_order_acq_rel);
        if ((word & PENDING) == 0)
            return false;
        index = static_cast<int32_t>(static_cast<uint32_t>(word));
        return true;
    }
    bool isPending() const noexcept { return (mWord.load(std::memory_order_acquire) & PENDING) != 0; }

private:
    std::atomic<uint64_t> mWord{0};
};

// Where the input of a block goes: the instance's tables (rebuilt on the main
// thread with its parameter list, never while it processes) and lists.
struct Vst3InputRoute {
    Vst3ParameterChanges* changes = nullptr;
    // Null: nothing reaches the editor.
    ProcessorToEditorParamUpdateQueue* editorQueue = nullptr;
    // Parameter index -> id.
    const vst3::ParamID* indexToId = nullptr;
    int32_t parameterCount = 0;
    // Per index: non-zero when the parameter-info table has an entry (values
    // of other indexes do not go to the editor). Null: every index has one.
    const uint8_t* hasParameterInfo = nullptr;
    const Vst3EventMaps* eventMaps = nullptr;
    Vst3ProgramTarget* programs = nullptr;
    // The program requested by the main thread; taken at the start of the
    // block.
    Vst3ProgramRequest* pendingProgram = nullptr;
};

// The engine's records of one block in the plug-in audio memory, counts held
// to their lists' capacities (recordsOf).
struct Vst3EngineRecords {
    const PluginParameterChange* changes = nullptr;
    int32_t changeCount = 0;
    const PluginEvent* events = nullptr;
    int32_t eventCount = 0;
    PluginEvent* outputs = nullptr;
    int32_t* outputCount = nullptr; // null: no output list
    int32_t outputCapacity = 0;
};

// Audio thread: the records of the context's bound block.
Vst3EngineRecords recordsOf(PluginAudioContext& context) VANTOR_NONBLOCKING;

// Audio thread, start of a block: the pending program, then the parameter
// changes; the editor queue publishes.
void applyEngineParameterChanges(const Vst3InputRoute& route, const Vst3EngineRecords& records) VANTOR_NONBLOCKING;
// The same from the context's block; nothing without a context.
void applyEngineParameterChanges(const Vst3InputRoute& route, PluginAudioContext* context) VANTOR_NONBLOCKING;
// Audio thread. One engine event into list (or into the route's parameter
// changes, editor queue and program target).
void addEngineEvent(Vst3EventList& list, const Vst3InputRoute& route, const PluginEvent& event) VANTOR_NONBLOCKING;
// Audio thread. Every input event of the block, in order.
void addEngineEvents(Vst3EventList& list, const Vst3InputRoute& route,
                     const Vst3EngineRecords& records) VANTOR_NONBLOCKING;
// Audio thread, after process: NoteOn, NoteOff and PolyPressure of list are
// appended to the output events (offsets held to 0 .. blockSize - 1) until
// that list is full; other events are skipped.
void convertOutputEvents(const Vst3EventList& list, const Vst3EngineRecords& records,
                         int32_t blockSize) VANTOR_NONBLOCKING;

} // namespace pluginhost
