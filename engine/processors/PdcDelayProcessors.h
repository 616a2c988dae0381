// Delay compensation: delays a signal path by a whole number of samples.
//
// FixedDelayProcessor delays audio through a DelayLine; the
// GenericPdcDelayProcessor kinds delay note events and boolean events (the
// DiscreteParameterOutport kind as a parameter stream that always holds a
// value). A delay of 0 costs nothing: outport 0 forwards to the input's
// source and no callback runs.
//
// Real-time rule: the delay store (the delay line, the 16384-entry event
// queue) is made off the audio thread and kept once made. A delay message
// (id 0) built with makeDelayArguments on the model thread brings a store
// for its delay, and the store it replaces travels back in the pack. A delay
// that needs a store the processor does not have is refused (setDelay
// answers false; refusedDelayCount counts it): prepareDelay, off the audio
// thread, makes the store and sets the delay.
//
// An event queue holds at most 16383 pending events: a full queue drops the
// new event and counts it (droppedEventCount).
//
// Built on the model thread; messages, setDelay, setInputActive and the
// callbacks on the audio thread.
#pragma once

#include "engine/dsp/DelayLine.h"
#include "engine/graph/Arguments.h"
#include "engine/graph/EventRecords.h"
#include "engine/processors/ProcessorSupport.h"

#include <atomic>
#include <memory>

namespace engine {

// What a delay processor delays with; made off the audio thread.
class DelayStore {
public:
    virtual ~DelayStore() = default;
};

// A delay message: slot 0 the delay (int32), and the store for it (null
// when the delay needs none). The receiver swaps in the store when it takes
// it and puts its old one here, to be freed with the pack on the model
// thread.
class DelayArguments final : public Arguments {
public:
    DelayArguments(int32_t delay, std::unique_ptr<DelayStore> store);
    ~DelayArguments() override;
    std::unique_ptr<DelayStore> store;
};

class AudioDelayStore final : public DelayStore {
public:
    AudioDelayStore(int32_t maxDelay, uint32_t channels) : line(maxDelay, channels) {}
    DelayLine line;
};

// A ring of 16384 event records; read == write means empty. Times are
// relative to the start of the current block.
template <typename T>
class EventDelayQueue final : public DelayStore {
public:
    static constexpr int32_t kEntries = 16384;
    static constexpr int32_t kMask = kEntries - 1;

    bool isEmpty() const noexcept VANTOR_NONBLOCKING { return read == write; }
    bool isFull() const noexcept VANTOR_NONBLOCKING { return ((write + 1) & kMask) == read; }
    // false (nothing written) when full.
    bool push(const T& event) noexcept VANTOR_NONBLOCKING
    {
        if (isFull())
            return false;
        entries[write] = event;
        write = (write + 1) & kMask;
        return true;
    }
    void clear() noexcept VANTOR_NONBLOCKING { read = write = 0; }

    int32_t read = 0;
    int32_t write = 0;
    T entries[kEntries] = {};
};

using NoteEventDelayLine = EventDelayQueue<NoteEvent>;

// Delays refused by every delay processor (no store for them).
uint64_t refusedDelayCount() noexcept VANTOR_NONBLOCKING;

class alignas(64) FixedDelayProcessor : public FixedPortsProcessor<FixedDelayProcessor> {
public:
    static constexpr int32_t kDelayMessage = 0;

    explicit FixedDelayProcessor(const ProcessorDescription& description);
    ~FixedDelayProcessor() override;

    // A delay message for a processor whose outport has `channels`
    // channels, with a store when the delay is above 0. Model thread.
    static std::unique_ptr<DelayArguments> makeDelayArguments(int32_t delay, uint32_t channels);

    // Takes the delay on the next block: above 0 through a cleared delay
    // line (false, nothing changed, when the kept line is too short or there
    // is none), else none.
    bool setDelay(int32_t delay) noexcept VANTOR_NONBLOCKING;
    // Makes a store that fits the delay when the kept one does not, then
    // setDelay. Not on the audio thread.
    void prepareDelay(int32_t delay);
    int32_t getDelay() const noexcept VANTOR_NONBLOCKING { return mDelay; }

    // Written by the owner each block; a change refreshes the callback.
    void setInputActive(bool active) noexcept VANTOR_NONBLOCKING;
    bool isInputActive() const noexcept VANTOR_NONBLOCKING { return mInputActive; }

    void handleMessage(int32_t id, Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    // The callback while the input is active or the line still drains; else
    // empty, and outport 0 forwards silence.
    ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    std::array<Inport*, 1> inports() noexcept VANTOR_NONBLOCKING { return {&mInport}; }
    std::array<Outport*, 1> outports() noexcept VANTOR_NONBLOCKING { return {&mOutport}; }

    void process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    AudioInport mInport;
    ProxyAudioOutport mOutport;
    int32_t mDelay = 0;
    int32_t mDrain = 0;
    std::unique_ptr<AudioDelayStore> mStore; // kept once made
    bool mStoreActive = false;
    AudioOutport mDelayed;
    AudioOutport* mSilence;
    bool mInputActive = false;
};

// T is NoteEvent (code 12), IntEvent (13) or BoolEvent (25); O the delayed
// outport's class: EventOutport, or DiscreteParameterOutport for a parameter
// stream.
template <typename T, typename O>
class alignas(64) GenericPdcDelayProcessor : public FixedPortsProcessor<GenericPdcDelayProcessor<T, O>> {
public:
    using Queue = EventDelayQueue<T>;
    static constexpr int32_t kDelayMessage = 0;
    static constexpr bool kParameter = std::is_same_v<O, DiscreteParameterOutport>;

    explicit GenericPdcDelayProcessor(const ProcessorDescription& description);
    ~GenericPdcDelayProcessor() override;

    // A delay message, with a queue when the delay is not below 1. Model
    // thread.
    static std::unique_ptr<DelayArguments> makeDelayArguments(int32_t delay);

    // Takes the delay on the next block. Between a delay below 1 and one
    // above, the queue is emptied (queued events are dropped); false,
    // nothing changed, when a queue is needed and none is kept.
    bool setDelay(int32_t delay) noexcept VANTOR_NONBLOCKING;
    // Makes the queue when none is kept, then setDelay. Not on the audio
    // thread.
    void prepareDelay(int32_t delay);
    int32_t getDelay() const noexcept VANTOR_NONBLOCKING { return mDelay; }

    void setInputActive(bool active) noexcept VANTOR_NONBLOCKING;
    bool isInputActive() const noexcept VANTOR_NONBLOCKING { return mInputActive; }

    // Events this processor dropped because its queue was full.
    uint64_t droppedEventCount() const noexcept VANTOR_NONBLOCKING { return mDropped; }
    // Pending events.
    int32_t queuedEventCount() const noexcept VANTOR_NONBLOCKING;

    void handleMessage(int32_t id, Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    // The callback while a delay runs or the inport has no source.
    ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void inportConnected(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    void inportDisconnected(uint32_t index) noexcept VANTOR_NONBLOCKING override;

    std::array<Inport*, 1> inports() noexcept VANTOR_NONBLOCKING { return {&mInport}; }
    std::array<Outport*, 1> outports() noexcept VANTOR_NONBLOCKING { return {&mOutport}; }

    void process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    bool delaying() const noexcept VANTOR_NONBLOCKING { return mStoreActive && mDelay != 0; }
    // Outport 0 forwards to the delayed outport while delaying, else to the
    // input's source, else (no source) to the delayed outport.
    void refreshForward() noexcept VANTOR_NONBLOCKING;
    void output(const T& event, int32_t time) noexcept VANTOR_NONBLOCKING;

    EventInport mInport;
    ProxyEventOutport mOutport;
    int32_t mDelay = 0;
    std::unique_ptr<Queue> mStore; // kept once made
    bool mStoreActive = false;
    O mDelayed;
    bool mInputActive = false;
    uint64_t mDropped = 0;
};

using NotePdcDelayProcessor = GenericPdcDelayProcessor<NoteEvent, EventOutport>;
using BoolPdcDelayProcessor = GenericPdcDelayProcessor<BoolEvent, EventOutport>;
using BoolParameterPdcDelayProcessor = GenericPdcDelayProcessor<BoolEvent, DiscreteParameterOutport>;
using IntPdcDelayProcessor = GenericPdcDelayProcessor<IntEvent, EventOutport>;

extern template class GenericPdcDelayProcessor<NoteEvent, EventOutport>;
extern template class GenericPdcDelayProcessor<BoolEvent, EventOutport>;
extern template class GenericPdcDelayProcessor<BoolEvent, DiscreteParameterOutport>;
extern template class GenericPdcDelayProcessor<IntEvent, EventOutport>;

} // namespace engine
