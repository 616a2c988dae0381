// Automation lane chains: the small graph of one automated value that turns
// the start and stop commands of its automation lane into automation events
// of the value's type, and the per-block run that hands the result to the
// value node.
//
// A chain owns one lane sequencer per lane (EventSequencer.h), a clip-event
// outport feeding each sequencer's command inport (the automation lanes
// processor writes there, AutomationLanesProcessor.h), one interpolator per
// lane and the delay rings. Float chains (kinds 0 decimal, 1 plug-in
// parameter, 2 MIDI parameter) have three lanes: 0 absolute, 1 additive
// (its sequencer defaults to 0), 2 multiplicative (defaults to 1.0); bool
// (3), enum (4) and time-signature (5) chains have lane 0 only.
//
// Per block (processBlock): without an arrangement timeline nothing runs
// but the keep-alive countdown (once more after the timeline went, for
// lane 0's stop). Otherwise the lane sequencers run, their
// events pass the interpolators (one-lane chains: delayed by the chain's
// time-alignment delay through a ring; float chains: combined segment by
// segment, then delayed), and while anything moves (and for frames + delay
// - 1 samples after) the value reaches the node: its applied value, the
// report to the model (message 0, only on a change), the published value
// and the pending automation events the node renders.
//
// Rings hold 2048 entries and never overwrite: the delay is held to at most
// 2048 - frames so that a ring cannot fill, and an entry that still finds
// its ring full is dropped and counted (droppedRingEntries).
//
// Threads: a chain is built on the model thread (the value node's
// createAutomationChain) and destroyed there; everything else runs on the
// audio thread inside the automation lanes processor's block.
#pragma once

#include "engine/nodes/sequencing/EventSequencer.h"
#include "engine/nodes/sequencing/FloatAutomation.h"
#include "engine/nodes/timeline/ClipContentTimelineNodes.h"
#include "engine/nodes/values/BooleanValueAtomNode.h"
#include "engine/nodes/values/DecimalValueAtomNode.h"
#include "engine/nodes/values/IntegerValueAtomNodes.h"
#include "engine/nodes/values/MidiParameterAtomNode.h"
#include "engine/nodes/values/ValueAtomMessages.h"
#include "engine/nodes/values/ValueAtomNode.h"
#include "engine/nodes/values/ValueAtomNodeImpl.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EngineNode.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"
#include "engine/graph/ProcessCallback.h"
#include "engine/graph/TimeSignature.h"

#include "base/core/system/Realtime.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

namespace zrv::core {

inline constexpr int32_t kAutomationRingSize = 2048;

// Entries that found their delay ring full and were dropped, process-wide.
uint64_t droppedRingEntries() noexcept VANTOR_NONBLOCKING;
void countDroppedRingEntry() noexcept VANTOR_NONBLOCKING;

// Whether an automation write report made while lane 0 plays is marked as a
// change while playing (the engine configuration's switch; off unless set).
bool marksWrittenAutomationWhilePlaying() noexcept VANTOR_NONBLOCKING;
void setMarksWrittenAutomationWhilePlaying(bool on) noexcept;

// The delay a chain applies for a block of frames: held to [0, 2048 - frames].
inline int32_t clampChainDelay(int32_t delay, int32_t frames) noexcept VANTOR_NONBLOCKING
{
    const int32_t most = std::max(kAutomationRingSize - std::max(frames, 0), 0);
    return std::clamp(delay, 0, most);
}

// A fixed ring of 2048 entries whose first member is an int32 24.8 time.
// Empty when both indices are equal, so it holds 2047 at most; a push that
// finds no room drops the entry (counted) instead of overwriting.
template <typename T>
class AutomationRing {
public:
    static constexpr uint32_t kMask = kAutomationRingSize - 1;

    bool isEmpty() const noexcept VANTOR_NONBLOCKING { return mRead == mWrite; }
    uint32_t size() const noexcept VANTOR_NONBLOCKING { return (mWrite - mRead) & kMask; }
    bool push(const T& entry) noexcept VANTOR_NONBLOCKING
    {
        if (size() == kMask) {
            countDroppedRingEntry();
            return false;
        }
        mEntries[mWrite] = entry;
        mWrite = (mWrite + 1) & kMask;
        return true;
    }
    const T& front() const noexcept VANTOR_NONBLOCKING { return mEntries[mRead]; }
    void pop() noexcept VANTOR_NONBLOCKING { mRead = (mRead + 1) & kMask; }
    // Moves every entry left by frames samples.
    void shift(int32_t frames) noexcept VANTOR_NONBLOCKING
    {
        for (uint32_t i = mRead; i != mWrite; i = (i + 1) & kMask)
            mEntries[i].time -= frames * 256;
    }

private:
    std::array<T, kAutomationRingSize> mEntries{};
    uint32_t mRead = 0;
    uint32_t mWrite = 0;
};

// The interpolator of a one-lane chain: it takes the lane sequencer's events
// of a block and lets them out delayed by its time-alignment delay into its
// own output buffer, holding the value and active flag of the last one let
// out. The chain reaches it only through this interface, so that a kind can
// bring an interpolator of its own.
template <typename Event>
class LaneAutomationInterpolator : public AutomationInterpolator {
public:
    using Value = decltype(Event::value);
    using Events = engine::EventBuffer<Event>;
    static constexpr uint32_t kOutputCapacity = 32;

    LaneAutomationInterpolator() : mOutput(kOutputCapacity) {}

    bool hasEvents() const noexcept VANTOR_NONBLOCKING override { return mOutput.getCount() > 0; }
    // One block of frames; input null: nothing (the output keeps what it had).
    virtual void feed(const Events* input, int32_t frames) noexcept VANTOR_NONBLOCKING = 0;

    const Events& output() const noexcept VANTOR_NONBLOCKING { return mOutput; }
    Value getValue() const noexcept VANTOR_NONBLOCKING { return mValue; }
    // The 24.8 block time at which the value was let out.
    int32_t getValueTime() const noexcept VANTOR_NONBLOCKING { return mValueTime; }

protected:
    Events mOutput;
    Value mValue{};
    int32_t mValueTime = 0;
};

// Bool and int lanes (and the base of other discrete kinds): the input
// events go through a ring of 2048; an event leaves when its sample lies
// before frames - delay, at (delay + sample) samples; the rest move one
// block earlier.
template <typename Event>
class SimpleAutomationInterpolator : public LaneAutomationInterpolator<Event> {
    using Base = LaneAutomationInterpolator<Event>;

public:
    void feed(const typename Base::Events* input, int32_t frames) noexcept VANTOR_NONBLOCKING override
    {
        if (input == nullptr)
            return;
        this->mOutput.clear();
        for (uint16_t i = 0; i < input->getCount(); ++i)
            mRing.push(*input->eventAt(i));
        const int32_t delay = clampChainDelay(this->mTimeAlignmentDelay, frames);
        while (!mRing.isEmpty() && (mRing.front().time >> 8) < frames - delay) {
            Event event = mRing.front();
            mRing.pop();
            this->mPlaying = event.active;
            this->mValue = event.value;
            this->mValueTime = (delay + (event.time >> 8)) * 256;
            event.time = this->mValueTime;
            (void)pushOrReplaceLastEvent(this->mOutput, event);
        }
        mRing.shift(frames);
    }
    uint32_t getPendingCount() const noexcept VANTOR_NONBLOCKING { return mRing.size(); }

private:
    AutomationRing<Event> mRing;
};

using FloatEvents = engine::EventBuffer<FloatAutomationEvent>;
using TimeSignatureAutomationEvent = engine::AutomationEvent<engine::TimeSignature>;

// The base of every chain: what the automation lanes processor and the lane
// node use, whatever the kind.
class AutomationLaneSequencerChainBase : public engine::EngineNode, public ValueAutomationChain {
public:
    static constexpr uint32_t kMaxLanes = 3;
    static constexpr uint32_t kClipEventType = 22;
    static constexpr uint32_t kClipEventCapacity = 64;

    ~AutomationLaneSequencerChainBase() override;

    int32_t getKind() const noexcept VANTOR_NONBLOCKING { return mKind; }
    uint32_t getLaneCount() const noexcept VANTOR_NONBLOCKING { return mLanes; }
    // The lane's clip-event outport (commands for its sequencer).
    engine::EventOutport& laneOutport(uint32_t lane) noexcept VANTOR_NONBLOCKING { return *mOutports[lane]; }
    EventSequencerProcessor* getSequencer(uint32_t lane) const noexcept VANTOR_NONBLOCKING
    {
        return mSequencers[lane].get();
    }
    // The buffer of the lane sequencer's outport 0, following forwards.
    const engine::EventBufferBase* getLaneEvents(uint32_t lane) const noexcept VANTOR_NONBLOCKING;
    // Appends a command to the lane's outport buffer (it grows when full).
    void sendToLane(uint32_t lane, const engine::ClipEvent& command) noexcept VANTOR_NONBLOCKING;

    // The lanes processor's flag: a start was sent to the lane.
    bool isLaneCommandPlaying(uint32_t lane) const noexcept VANTOR_NONBLOCKING { return mLanePlaying[lane]; }
    void setLaneCommandPlaying(uint32_t lane, bool on) noexcept VANTOR_NONBLOCKING { mLanePlaying[lane] = on; }
    // Set when the chain is built, cleared at the end of each of its blocks.
    bool isArrangementRestart() const noexcept VANTOR_NONBLOCKING { return mArrangementRestart; }

    // The arrangement automation timeline node the chain plays (null: none,
    // and the run leaves the chain alone).
    AutomationTimelineNode* getArrangementSource() const noexcept VANTOR_NONBLOCKING { return mArrangementSource; }
    void setArrangementSource(AutomationTimelineNode* source) noexcept VANTOR_NONBLOCKING
    {
        mArrangementSource = source;
    }
    // The same, named by what the lane node tells the chain.
    void setEventTimelineNode(AutomationTimelineNode* source) noexcept VANTOR_NONBLOCKING
    {
        setArrangementSource(source);
    }
    // A different source for a chain that may be playing: the arrangement
    // restart is set, so that lane 0 starts on the new source in the next
    // block (or stops, for none) while the arrangement plays.
    void changeArrangementSource(AutomationTimelineNode* source) noexcept VANTOR_NONBLOCKING
    {
        if (source == mArrangementSource)
            return;
        mArrangementSource = source;
        mArrangementRestart = true;
    }
    // Lane 0 was sent a stop for a source gone: the next run still runs the
    // lane sequencers, so that the stop's value reaches the node.
    void requestFinalRun() noexcept VANTOR_NONBLOCKING { mFinalRun = true; }

    int32_t getTimeAlignmentDelay() const noexcept VANTOR_NONBLOCKING { return mDelay; }
    int32_t getCountdown() const noexcept VANTOR_NONBLOCKING { return mCountdown; }

    // Every lane sequencer leaves the timeline it plays (its listener slot),
    // so that the chain can go to the model thread to be deleted. Audio
    // thread.
    void releaseSources() noexcept VANTOR_NONBLOCKING;

    // The block of the chain for the node it automates (the node whose
    // createAutomationChain made it). Audio thread.
    static void processBlock(AutomationLaneSequencerChainBase& chain, engine::BlockTimeInfo& time,
                             ValueAtomNode& node) noexcept VANTOR_NONBLOCKING
    {
        chain.runBlock(time, node);
    }

protected:
    AutomationLaneSequencerChainBase(int32_t kind, uint32_t lanes) noexcept : mKind(kind), mLanes(lanes) {}

    // Makes the lane's outport and connects it to the sequencer's inport 0.
    // Model thread, while the chain is built.
    template <typename Sequencer>
    void installLane(uint32_t lane, std::unique_ptr<Sequencer> sequencer)
    {
        mQueries[lane] = {&playingOf<Sequencer>, &leave<Sequencer>};
        installSequencer(lane, std::move(sequencer));
    }
    virtual void runBlock(engine::BlockTimeInfo& time, ValueAtomNode& node) noexcept VANTOR_NONBLOCKING = 0;

    // The start of the run: sets force (the block plays, jumped or
    // stopped); false when the chain has no arrangement source (unless a
    // final run was asked for). Otherwise
    // ends touch recording that no longer writes, records the value in
    // write mode, runs the lane sequencers and answers true.
    bool beginRun(engine::BlockTimeInfo& time, ValueAtomNode& node, double normalized) noexcept VANTOR_NONBLOCKING;
    // The keep-alive: anything moved (or force) restarts the countdown.
    void keepAlive(bool moved, int32_t frames) noexcept VANTOR_NONBLOCKING;
    // The end of every run: clears the arrangement restart and the final
    // run, and counts the block's frames off the countdown.
    void endRun(int32_t frames) noexcept VANTOR_NONBLOCKING;
    bool anySequencerMoves() const noexcept VANTOR_NONBLOCKING;
    int32_t effectiveDelay(int32_t frames) const noexcept VANTOR_NONBLOCKING { return clampChainDelay(mDelay, frames); }

    int32_t mDelay = 0;
    int32_t mCountdown = 0;
    bool mForce = false;

private:
    // What the chain asks of a lane's sequencer whatever its type.
    struct SequencerQueries {
        bool (*playing)(const EventSequencerProcessor&) noexcept VANTOR_NONBLOCKING = nullptr;
        void (*leave)(EventSequencerProcessor&) noexcept VANTOR_NONBLOCKING = nullptr;
    };
    template <typename Sequencer>
    static bool playingOf(const EventSequencerProcessor& sequencer) noexcept VANTOR_NONBLOCKING
    {
        return static_cast<const Sequencer&>(sequencer).isPlaying();
    }
    template <typename Sequencer>
    static void leave(EventSequencerProcessor& sequencer) noexcept VANTOR_NONBLOCKING
    {
        static_cast<Sequencer&>(sequencer).setSource(nullptr, nullptr);
    }
    void installSequencer(uint32_t lane, std::unique_ptr<EventSequencerProcessor> sequencer);

    int32_t mKind;
    uint32_t mLanes;
    std::array<SequencerQueries, kMaxLanes> mQueries{};
    std::array<std::unique_ptr<EventSequencerProcessor>, kMaxLanes> mSequencers{};
    std::array<std::unique_ptr<engine::EventOutport>, kMaxLanes> mOutports{};
    std::array<bool, kMaxLanes> mLanePlaying{};
    bool mArrangementRestart = true;
    bool mFinalRun = false;
    AutomationTimelineNode* mArrangementSource = nullptr;
};

namespace automation_run {

// Posts message 0 for the node (one argument).
void report(ValueAtomNode& node, engine::ArgumentsPtr arguments) noexcept VANTOR_NONBLOCKING;
// Clears disabled and refreshes the node's callback.
void wakeNode(ValueAtomNode& node) noexcept VANTOR_NONBLOCKING;
// Writes an int32 / a float into the node's published value, when it has one.
void publishInt(ValueAtomNode& node, int32_t value) noexcept VANTOR_NONBLOCKING;
void publishFloat(ValueAtomNode& node, float value) noexcept VANTOR_NONBLOCKING;
inline double clamp01(double x) noexcept VANTOR_NONBLOCKING { return x > 0.0 ? (x < 1.0 ? x : 1.0) : 0.0; }
// The normalised value of an int over [minimum, maximum]; 0 for an empty range.
double normalizedInt(int32_t value, int32_t minimum, int32_t maximum) noexcept VANTOR_NONBLOCKING;
// The packed word of a time-signature entry normalised (word / (2^31 - 1)).
double normalizedWord(uint32_t word) noexcept VANTOR_NONBLOCKING;

} // namespace automation_run

// The one-lane chains (bool, enum, time signature): the sequencer of the
// lane's type, an interpolator of the output type, the node of the kind.
template <typename Sequencer, typename Node, int32_t Kind>
class NonModulatableAutomationLaneSequencerChain : public AutomationLaneSequencerChainBase {
public:
    using Event = typename Sequencer::OutputEvent;
    using Interpolator = LaneAutomationInterpolator<Event>;
    using Value = typename Interpolator::Value;

    // interpolator: null gives the simple one. Model thread.
    explicit NonModulatableAutomationLaneSequencerChain(std::unique_ptr<Interpolator> interpolator = nullptr)
        : AutomationLaneSequencerChainBase(Kind, 1),
          mInterpolator(interpolator ? std::move(interpolator)
                                     : std::make_unique<SimpleAutomationInterpolator<Event>>())
    {
    }

    void initialize() override
    {
        AutomationLaneSequencerChainBase::initialize();
        installLane(0, std::make_unique<Sequencer>());
    }

    Interpolator& interpolator() noexcept VANTOR_NONBLOCKING { return *mInterpolator; }
    const Interpolator& interpolator() const noexcept VANTOR_NONBLOCKING { return *mInterpolator; }

    void setTimeAlignmentDelay(int32_t delay) noexcept VANTOR_NONBLOCKING override
    {
        mDelay = delay;
        mInterpolator->setTimeAlignmentDelay(delay);
    }
    bool isLanePlaying(uint32_t lane) const noexcept VANTOR_NONBLOCKING override
    {
        return lane == 0 && mInterpolator->isPlaying();
    }
    bool isAnyLanePlaying() const noexcept VANTOR_NONBLOCKING override { return mInterpolator->isPlaying(); }

protected:
    void runBlock(engine::BlockTimeInfo& time, ValueAtomNode& base) noexcept VANTOR_NONBLOCKING override
    {
        auto& node = static_cast<Node&>(base);
        if (beginRun(time, node, normalized(node))) {
            const auto* input = static_cast<const typename Interpolator::Events*>(getLaneEvents(0));
            mInterpolator->feed(input, time.frames);
            keepAlive(anySequencerMoves() || mInterpolator->hasEvents(), time.frames);
            if (mCountdown > 0) {
                const auto* lane0 = getSequencer(0);
                node.setPlayingClipAutomation(lane0 != nullptr && static_cast<const Sequencer*>(lane0)->isClipMode());
                deliver(node);
            }
        }
        endRun(time.frames);
    }

private:
    static double normalized(const Node& node) noexcept VANTOR_NONBLOCKING
    {
        if constexpr (Kind == 3)
            return node.getValue() ? 1.0 : 0.0;
        else if constexpr (Kind == 4)
            return automation_run::normalizedInt(node.getValue(), node.getMinimum(), node.getMaximum());
        else
            return automation_run::normalizedWord(node.getValue().word);
    }

    static bool sameEntry(const engine::TimeSignatureEntry& a,
                          const engine::TimeSignatureEntry& b) noexcept VANTOR_NONBLOCKING
    {
        return a.word == b.word && a.position == b.position && a.measure == b.measure;
    }

    void deliver(Node& node) noexcept VANTOR_NONBLOCKING
    {
        const bool held = node.isManualOverride() || node.isTouchRecording();
        if constexpr (Kind == 5) {
            if (!(mInterpolator->isPlaying() || node.hasTrackAutomation()) || held || node.isPlayingClipAutomation())
                return;
            const engine::TimeSignatureEntry entry = mInterpolator->getValue();
            if (!sameEntry(entry, node.getAppliedValue())) {
                node.setAppliedValue(entry);
                automation_run::report(node, engine::Arguments::makeTimeSignatureEvent(entry));
            }
            publish(node, static_cast<int32_t>(entry.word));
        } else {
            const Value v = mInterpolator->isPlaying() && !held ? mInterpolator->getValue() : node.getValue();
            if (v != node.getAppliedValue()) {
                node.setAppliedValue(v);
                if constexpr (Kind == 3)
                    automation_run::report(node, engine::Arguments::makeBool(v));
                else
                    automation_run::report(node, engine::Arguments::makeInt(v));
            }
            publish(node, static_cast<int32_t>(v));
        }
        node.setPendingAutomationEvents(&mInterpolator->output());
    }

    static void publish(Node& node, int32_t value) noexcept VANTOR_NONBLOCKING
    {
        if (node.isActive() && node.isDisabled())
            automation_run::wakeNode(node);
        if (!node.isActive() || node.processCallback().isEmpty())
            automation_run::publishInt(node, value);
    }

    std::unique_ptr<Interpolator> mInterpolator;
};

template <typename Node>
using BoolAutomationLaneSequencerChain =
    NonModulatableAutomationLaneSequencerChain<BoolAutomationEventSequencerProcessor, Node, 3>;
template <typename Node>
using EnumAutomationLaneSequencerChain =
    NonModulatableAutomationLaneSequencerChain<EnumAutomationEventSequencerProcessor, Node, 4>;
// The time-signature value node gives it its interpolator
// (TimeSignatureAutomationInterpolator, engine/nodes/sequencing/
// TimeSignatureValueAtomNode.h); any LaneAutomationInterpolator of
// time-signature automation events will do.
template <typename Node>
using TimeSignatureAutomationLaneSequencerChain =
    NonModulatableAutomationLaneSequencerChain<TimeSignatureAutomationEventSequencerProcessor, Node, 5>;

// The kind number of a float chain over Node: 0 decimal, 1 plug-in device
// parameter, 2 MIDI parameter. The plug-in parameter node declares its own.
template <typename Node>
struct FloatChainKind;
template <>
struct FloatChainKind<DecimalValueAtomNode> {
    static constexpr int32_t value = 0;
};
template <>
struct FloatChainKind<MidiParameterAtomNode> {
    static constexpr int32_t value = 2;
};

// The three-lane chains of float values: lane 0 absolute, 1 additive, 2
// multiplicative, combined segment by segment into one output buffer.
template <typename Node>
class FloatAutomationLaneSequencerChain final : public AutomationLaneSequencerChainBase {
public:
    static constexpr int32_t kKind = FloatChainKind<Node>::value;
    static constexpr uint32_t kOutputCapacity = 32;

    FloatAutomationLaneSequencerChain() : AutomationLaneSequencerChainBase(kKind, 3), mOutput(kOutputCapacity) {}

    // lane0Default: lane 0's sequencer defaults to 0 as well.
    void initialize() override
    {
        AutomationLaneSequencerChainBase::initialize();
        for (uint32_t lane = 0; lane < 3; ++lane) {
            auto sequencer = std::make_unique<FloatAutomationEventSequencerProcessor>();
            if (lane == 1 || (lane == 0 && mLane0Default))
                sequencer->setDefaultValue(0.0f);
            else if (lane == 2)
                sequencer->setDefaultValue(1.0f);
            installLane(lane, std::move(sequencer));
        }
    }
    // Before initialize. Model thread.
    void setLane0Default(bool on) noexcept { mLane0Default = on; }

    FloatAutomationInterpolator& interpolator(uint32_t lane) noexcept VANTOR_NONBLOCKING
    {
        return mInterpolators[lane];
    }
    const FloatAutomationInterpolator& interpolator(uint32_t lane) const noexcept VANTOR_NONBLOCKING
    {
        return mInterpolators[lane];
    }
    FloatAutomationEventSequencerProcessor& sequencer(uint32_t lane) const noexcept VANTOR_NONBLOCKING
    {
        return *static_cast<FloatAutomationEventSequencerProcessor*>(getSequencer(lane));
    }
    const FloatEvents& output() const noexcept VANTOR_NONBLOCKING { return mOutput; }
    float getBaseValue() const noexcept VANTOR_NONBLOCKING { return mBase; }
    float getCombinedValue() const noexcept VANTOR_NONBLOCKING { return mCombined; }

    void setTimeAlignmentDelay(int32_t delay) noexcept VANTOR_NONBLOCKING override
    {
        mDelay = delay;
        for (FloatAutomationInterpolator& lane : mInterpolators)
            lane.setTimeAlignmentDelay(delay);
    }
    bool isLanePlaying(uint32_t lane) const noexcept VANTOR_NONBLOCKING override
    {
        return lane < 3 && mInterpolators[lane].isPlaying();
    }
    bool isAnyLanePlaying() const noexcept VANTOR_NONBLOCKING override
    {
        return mInterpolators[0].isPlaying() || mInterpolators[1].isPlaying() || mInterpolators[2].isPlaying();
    }

    // The kind's combination of a base with the additive and multiplicative
    // values (each applied only while its lane plays; the clamp while either
    // does).
    static float combine(const Node& node, float base, float add, float multiply, bool adding,
                         bool multiplying) noexcept VANTOR_NONBLOCKING
    {
        double v = static_cast<double>(base);
        double lo = 0.0;
        double hi = 1.0;
        double span = 1.0;
        double pivot = 0.0;
        if constexpr (kKind == 0) {
            lo = node.getMinimum();
            hi = node.getMaximum();
            span = hi - lo;
            switch (node.getValueOrigin()) {
            case 0: pivot = lo; break;
            case 1: pivot = hi; break;
            case 2: pivot = lo + span * 0.5; break;
            default: pivot = 0.0; break;
            }
        } else if constexpr (kKind == 2) {
            lo = node.getValueType() == MidiParameterAtomNode::kPitchBend ? -1.0 : 0.0;
            span = 1.0 - lo;
        }
        if (adding)
            v += span * static_cast<double>(add);
        if (multiplying)
            v = (v - pivot) * static_cast<double>(multiply) + pivot;
        if (adding || multiplying)
            v = std::clamp(v, std::min(lo, hi), std::max(lo, hi));
        return static_cast<float>(v);
    }

protected:
    void runBlock(engine::BlockTimeInfo& time, ValueAtomNode& base) noexcept VANTOR_NONBLOCKING override
    {
        auto& node = static_cast<Node&>(base);
        if (beginRun(time, node, normalized(node))) {
            bool moved = anySequencerMoves();
            for (const FloatAutomationInterpolator& lane : mInterpolators)
                moved = moved || lane.hasEvents();
            keepAlive(moved, time.frames);
            if (mCountdown > 0) {
                node.setPlayingClipAutomation(sequencer(0).isClipMode());
                const bool active = combineLanes(time.frames, node);
                deliver(node, active);
            }
        }
        endRun(time.frames);
    }

private:
    struct ValueEntry {
        int32_t time;
        float value;
    };

    static double normalized(const Node& node) noexcept VANTOR_NONBLOCKING
    {
        const double v = static_cast<double>(node.getValue());
        if constexpr (kKind == 0) {
            const double range = node.getMaximum() - node.getMinimum();
            return range > 0.0 ? automation_run::clamp01((v - node.getMinimum()) * (1.0 / range)) : 0.0;
        } else if constexpr (kKind == 2) {
            if (node.getValueType() == MidiParameterAtomNode::kPitchBend)
                return automation_run::clamp01((v + 1.0) * 0.5);
            return automation_run::clamp01(v);
        } else {
            return v;
        }
    }

    // The sample of the lane's next change after s (n when none).
    int32_t nextChange(uint32_t lane, int32_t s, int32_t n) const noexcept VANTOR_NONBLOCKING
    {
        int32_t e = n;
        const FloatAutomationInterpolator& in = mInterpolators[lane];
        if (in.getRemaining() > 0)
            e = std::min(e, s + in.getRemaining());
        const FloatEvents* events = mLaneEvents[lane];
        if (events != nullptr && in.getNextIndex() < events->getCount()) {
            const int32_t t = events->eventAt(static_cast<uint16_t>(in.getNextIndex()))->time;
            if (t > s * 256)
                e = std::min(e, t >> 8);
        }
        return e;
    }

    void emit(const FloatAutomationEvent& event, int32_t delay) noexcept VANTOR_NONBLOCKING
    {
        if (delay != 0)
            mDelayedEvents.push(event);
        else
            (void)pushOrReplaceLastEvent(mOutput, event);
    }

    // The lanes over the block's n frames; answers whether automation is
    // active (lane 0 plays or jumped).
    bool combineLanes(int32_t n, const Node& node) noexcept VANTOR_NONBLOCKING
    {
        const int32_t delay = effectiveDelay(n);
        mOutput.clear();
        for (uint32_t lane = 0; lane < 3; ++lane) {
            mInterpolators[lane].beginBlock();
            const engine::EventBufferBase* events = getLaneEvents(lane);
            mLaneEvents[lane] = events != nullptr && events->getRecordSize() == sizeof(FloatAutomationEvent)
                                    ? static_cast<const FloatEvents*>(events)
                                    : nullptr;
        }
        FloatAutomationInterpolator& a0 = mInterpolators[0];
        FloatAutomationInterpolator& a1 = mInterpolators[1];
        FloatAutomationInterpolator& a2 = mInterpolators[2];
        bool jumped = false;
        int32_t s = 0;
        for (;;) {
            bool jumpHere = false;
            for (uint32_t lane = 0; lane < 3; ++lane)
                if (mInterpolators[lane].consume(mLaneEvents[lane], s)) {
                    jumpHere = true;
                    if (lane == 0)
                        jumped = true;
                }
            int32_t e = s;
            if (!jumpHere) {
                e = n;
                for (uint32_t lane = 0; lane < 3; ++lane)
                    e = std::min(e, nextChange(lane, s, n));
                e = std::max(e, s + 1);
            }
            const int32_t d = e - s;
            const float fd = static_cast<float>(d);
            const float base = a0.isPlaying() || jumped ? a0.getValue() + fd * a0.getSlope() : node.getAppliedValue();
            const float v = combine(node, base, a1.getValue() + fd * a1.getSlope(), a2.getValue() + fd * a2.getSlope(),
                                    a1.isPlaying(), a2.isPlaying());
            for (FloatAutomationInterpolator& lane : mInterpolators)
                lane.advance(d);
            emit({s * 256, v, true, v, d}, delay);
            if (e >= n)
                break;
            s = e;
        }
        const bool active = jumped || a0.isPlaying();
        const float base = active ? a0.getValue() : node.getAppliedValue();
        const float combined = combine(node, base, a1.getValue(), a2.getValue(), a1.isPlaying(), a2.isPlaying());
        if (delay == 0) {
            mBase = base;
            mCombined = combined;
            return active;
        }
        mBaseRing.push({0, base});
        mCombinedRing.push({0, combined});
        const int32_t limit = n - delay;
        while (!mDelayedEvents.isEmpty() && (mDelayedEvents.front().time >> 8) < limit) {
            FloatAutomationEvent event = mDelayedEvents.front();
            mDelayedEvents.pop();
            event.time = (delay + (event.time >> 8)) * 256;
            (void)pushOrReplaceLastEvent(mOutput, event);
        }
        while (!mBaseRing.isEmpty() && (mBaseRing.front().time >> 8) < limit) {
            mBase = mBaseRing.front().value;
            mBaseRing.pop();
        }
        while (!mCombinedRing.isEmpty() && (mCombinedRing.front().time >> 8) < limit) {
            mCombined = mCombinedRing.front().value;
            mCombinedRing.pop();
        }
        mDelayedEvents.shift(n);
        mBaseRing.shift(n);
        mCombinedRing.shift(n);
        return active;
    }

    void deliver(Node& node, bool active) noexcept VANTOR_NONBLOCKING
    {
        if (!node.isManualOverride() && !node.isTouchRecording()) {
            if (active)
                node.setAppliedValue(mBase);
            node.setAutomationPlaying(mInterpolators[1].isPlaying() || mInterpolators[2].isPlaying());
            node.setOutputBaseValue(mCombined);
        }
        if (node.getAppliedValue() != node.getLastReportedAutomationValue() && !node.isTouchRecording()) {
            automation_run::report(node, engine::Arguments::makeDouble(static_cast<double>(node.getAppliedValue())));
            node.setLastReportedAutomationValue(node.getAppliedValue());
        }
        if constexpr (kKind != 2)
            if (!node.isActive() || node.processCallback().isEmpty() || !node.hasModulation())
                automation_run::publishFloat(node, node.getOutputBaseValue());
        if (node.isDisabled())
            automation_run::wakeNode(node);
        node.setPendingAutomationEvents(&mOutput);
    }

    std::array<FloatAutomationInterpolator, 3> mInterpolators{};
    std::array<const FloatEvents*, 3> mLaneEvents{};
    bool mLane0Default = false;
    FloatEvents mOutput;
    AutomationRing<FloatAutomationEvent> mDelayedEvents;
    AutomationRing<ValueEntry> mBaseRing;
    AutomationRing<ValueEntry> mCombinedRing;
    float mBase = 0.0f;
    float mCombined = 0.0f;
};

using DecimalAutomationLaneSequencerChain = FloatAutomationLaneSequencerChain<DecimalValueAtomNode>;
using MidiParameterAutomationLaneSequencerChain = FloatAutomationLaneSequencerChain<MidiParameterAtomNode>;
using BooleanAutomationLaneSequencerChain = BoolAutomationLaneSequencerChain<BooleanValueAtomNode>;
using IntegerAutomationLaneSequencerChain = EnumAutomationLaneSequencerChain<AbstractIntegerValueAtomNode>;

extern template class FloatAutomationLaneSequencerChain<DecimalValueAtomNode>;
extern template class FloatAutomationLaneSequencerChain<MidiParameterAtomNode>;
extern template class NonModulatableAutomationLaneSequencerChain<BoolAutomationEventSequencerProcessor,
                                                                 BooleanValueAtomNode, 3>;
extern template class NonModulatableAutomationLaneSequencerChain<EnumAutomationEventSequencerProcessor,
                                                                 AbstractIntegerValueAtomNode, 4>;

// A chain of the kind, initialised (model thread; out of memory raises
// std::bad_alloc with nothing left behind).
template <typename Chain, typename... Args>
std::unique_ptr<Chain> makeAutomationChain(Args&&... args)
{
    auto chain = std::make_unique<Chain>(std::forward<Args>(args)...);
    chain->initialize();
    return chain;
}

} // namespace zrv::core
