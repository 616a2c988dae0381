// Event sequencers: processors that play the events of a timeline along
// with the transport, block by block, writing engine events to their outport.
//
// A sequencer decides nothing by itself. Commands (engine::ClipEvent) on its
// command inport start it on a timeline at a position, stop it, or make it
// evaluate a timeline once; between them, while it plays, it advances its
// own position by the beats of the block (BlockTimeInfo::beatsBetween) and
// emits every event its range crosses. It never reads where the transport
// stands, except to stamp the wrap of its own loop source (the loop of a
// clip's automation); every other jump reaches it as a stop and a start.
//
// EventSequencerProcessorImpl holds the machinery and calls the concrete
// class (its first template argument, Derived) for what it writes:
//   emitValue(t, event)            an event the playhead starts on or crosses
//   emitPlayheadValue(t, block)    the value between events at a start (block
//                                  false) or at the re-evaluation of a block
//                                  start after the events changed (true)
//   emitStopValue(t)               before a stop command
//   acceptsLocate()                whether evaluate-once commands are played
//   handleClipEvent(command)       may take other command kinds; the
//                                  template's own takes Start, Stop, Locate
//   endPlayingEvents(t, p, rest)   every sustained event ends (stop, start)
//   endPlayingEvents(t, p, ids, n) the sustained events with those ids end
//   restartPlayingEvent(event)     a sustained event whose value changed
//   sequenceRange(from, to)        may cut ranges further; the template's
//                                  own is the loop handling below
//   idleRange(from, to)            a range between commands while not
//                                  playing (default nothing)
//   afterBeginBlock()              the end of the block start's work
//                                  (default nothing)
//   commandInport(), clearOutput()
// Sustained events (clips, which last) are PlayingEvent records the concrete
// class adds; Reserved of them need no allocation. Automation events are
// instantaneous: AutomationEventSequencerProcessor never adds any.
//
// A timeline node keeps four listener slots; a sequencer that finds them
// taken plays nothing from that timeline (it would hear neither removals
// nor the timeline's disposal) and reports it once.
//
// Threads: construction and destruction on the thread that builds the graph;
// everything else on the audio thread. The timeline notifications come while
// the node manager applies model changes at a block start, never during
// process; they only set fields that the next beginBlock reads.
#pragma once

#include "engine/nodes/events/EventNodes.h"
#include "engine/nodes/sequencing/EventCursor.h"
#include "engine/nodes/timeline/ClipContentTimelineNodes.h"
#include "engine/nodes/timeline/TimelineNodes.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"
#include "engine/graph/ProcessCallback.h"
#include "engine/graph/Processable.h"

#include "base/core/system/Realtime.h"

#include <algorithm>
#include <cstdint>
#include <source_location>
#include <vector>

namespace zrv::core {

// The abstract base of every sequencer processor.
class SequencerProcessor : public engine::Processor {};

// What timelines and their events tell a sequencer (through the listener
// slot it takes on its source).
class EventSequencerProcessor : public SequencerProcessor, public TimelineListener {
public:
    virtual void onSourceDisposed() noexcept VANTOR_NONBLOCKING = 0;
    virtual void onEventAdded(uint32_t index, EventNode* event) noexcept VANTOR_NONBLOCKING = 0;
    virtual void onEventRemoved(uint32_t index, EventNode* event) noexcept VANTOR_NONBLOCKING = 0;
    virtual void onEventsCleared() noexcept VANTOR_NONBLOCKING = 0;
    // restart: the value changed (not only the timing).
    virtual void onEventChanged(EventNode* event, bool restart) noexcept VANTOR_NONBLOCKING = 0;
    virtual void setLoopSource(CueMarkerTimelineNode* loopSource) noexcept VANTOR_NONBLOCKING = 0;

    // The listener operations, mapped onto the six above.
    void timelineDisposed(EventTimelineNode& timeline) noexcept VANTOR_NONBLOCKING final;
    void eventAdded(uint32_t index, engine::EngineNode* event) noexcept VANTOR_NONBLOCKING final;
    void eventRemoved(uint32_t index, engine::EngineNode* event) noexcept VANTOR_NONBLOCKING final;
    void eventChanged(EventNode& event, int32_t kind) noexcept VANTOR_NONBLOCKING final;
    void useCueMarkers(CueMarkerTimelineNode* cueMarkers) noexcept VANTOR_NONBLOCKING final;

protected:
    // The timeline whose disposal counts (the source).
    virtual const EventTimelineNode* listenedTimeline() const noexcept VANTOR_NONBLOCKING = 0;
};

// A sustained event that sounds now.
struct PlayingEvent {
    int32_t id = 0;
    EventNode* event = nullptr;
    bool ended = false;
    int64_t endPosition = 0; // 32.32
    bool restart = false;
};

// What a command's target makes the sequencer play: a clip automation
// timeline node plays its automation events under the loop source it
// follows (clip mode); an automation timeline node its events; an event
// timeline node itself. Anything else (or null) plays nothing.
struct SequencerSource {
    EventTimelineNode* events = nullptr;
    CueMarkerTimelineNode* loopSource = nullptr;
    bool clipMode = false;

    // target: an engine::EngineNode* as a command carries it, or null.
    static SequencerSource ofTarget(void* target) noexcept VANTOR_NONBLOCKING;
};

// The parts of the machinery that are no template: the loop region of a
// loop source, the play-position indicator, the reports.
namespace sequencer_support {

struct LoopRegion {
    bool enabled = false; // on, with a positive length
    int64_t start = 0;
    int64_t end = 0;
};

// Enabled when the source's loop is on and its region's length is positive
// (an empty or negative region is no loop); nothing without a source.
LoopRegion loopRegionOf(const CueMarkerTimelineNode* loopSource) noexcept VANTOR_NONBLOCKING;
// Writes beats into the float of the timeline's play-position indicator
// (its shared-memory record), when it has one.
void writePlayPosition(const EventTimelineNode& timeline, float beats) noexcept VANTOR_NONBLOCKING;
// Registers the listener on the timeline; false when all slots were taken
// (reported once per sequencer through the processors' report ring, which
// reported says).
bool registerOn(EventTimelineNode& timeline, TimelineListener& listener, bool& reported) noexcept VANTOR_NONBLOCKING;
// "Illegal state: " and the text, naming the caller: ends the process.
[[noreturn]] void
illegalState(const char* text,
             std::source_location where = std::source_location::current()) noexcept VANTOR_NONBLOCKING;
// The start position held inside [.., loop end] by whole loop lengths.
int64_t wrapIntoLoop(int64_t position, const LoopRegion& loop) noexcept VANTOR_NONBLOCKING;

} // namespace sequencer_support

template <typename Derived, typename Command, typename Output, typename Playing, int Reserved>
class EventSequencerProcessorImpl : public EventSequencerProcessor {
public:
    using CommandEvent = Command;
    using OutputEvent = Output;
    using PlayingEventRecord = Playing;
    static constexpr int32_t kReservedPlayingEvents = Reserved;

    EventSequencerProcessorImpl() { mPlayingEvents.reserve(Reserved); }
    ~EventSequencerProcessorImpl() override
    {
        if (mSource != nullptr && !mSourceDisposed && mRegistered)
            mSource->removeListener(this);
    }

    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override
    {
        return engine::ProcessCallback::make<&EventSequencerProcessorImpl::process>(this);
    }

    // The block: the start of block work, the commands and the ranges
    // between them, the play position for the user interface.
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
    {
        beginBlock(*time);
        derived().afterBeginBlock();
        processInput();
        if (mSource != nullptr && mPlaying && time->uiTick && mRegistered)
            sequencer_support::writePlayPosition(*mSource,
                                                 static_cast<float>(static_cast<double>(mPosition) * 0x1p-32));
        mTime = nullptr;
    }

    // Switches the played timeline: leaves the old one (its indicator gets
    // -1), takes a listener slot on the new one.
    void setSource(EventTimelineNode* timeline, CueMarkerTimelineNode* loopSource) noexcept VANTOR_NONBLOCKING
    {
        if (mSource != nullptr && !mSourceDisposed && mRegistered) {
            mSource->removeListener(this);
            sequencer_support::writePlayPosition(*mSource, -1.0f);
        }
        mRegistered = false;
        mSource = timeline;
        setLoopSource(loopSource);
        if (mSource != nullptr) {
            mRegistered = sequencer_support::registerOn(*mSource, *this, mRefusalReported);
            if (!mRegistered)
                mSource = nullptr;
        }
        mCursor.reset(mSource, 0);
    }

    // --- the notifications ------------------------------------------------
    void onSourceDisposed() noexcept VANTOR_NONBLOCKING override { mSourceDisposed = true; }
    void onEventAdded(uint32_t, EventNode* event) noexcept VANTOR_NONBLOCKING override
    {
        mDirty = true;
        for (Playing& playing : mPlayingEvents)
            if (playing.event == event)
                playing.ended = false;
    }
    void onEventRemoved(uint32_t, EventNode* event) noexcept VANTOR_NONBLOCKING override
    {
        mDirty = true;
        for (Playing& playing : mPlayingEvents)
            if (playing.event == event)
                playing.ended = true;
    }
    void onEventsCleared() noexcept VANTOR_NONBLOCKING override
    {
        mDirty = true;
        for (Playing& playing : mPlayingEvents)
            playing.ended = true;
    }
    void onEventChanged(EventNode* event, bool restart) noexcept VANTOR_NONBLOCKING override
    {
        mDirty = true;
        for (Playing& playing : mPlayingEvents)
            if (playing.event == event) {
                playing.endPosition = event->start() + event->duration();
                if (restart)
                    playing.restart = true;
            }
    }
    void setLoopSource(CueMarkerTimelineNode* loopSource) noexcept VANTOR_NONBLOCKING override
    {
        mLoopSource = loopSource;
        refreshLoop();
    }

    // --- state, for the owner and tests -------------------------------------
    bool isPlaying() const noexcept VANTOR_NONBLOCKING { return mPlaying; }
    int64_t getPosition() const noexcept VANTOR_NONBLOCKING { return mPosition; }
    int32_t getSampleTime() const noexcept VANTOR_NONBLOCKING { return mSampleTime; }
    EventTimelineNode* getSource() const noexcept VANTOR_NONBLOCKING { return mSource; }
    CueMarkerTimelineNode* getLoopSource() const noexcept VANTOR_NONBLOCKING { return mLoopSource; }
    const EventCursor& getCursor() const noexcept VANTOR_NONBLOCKING { return mCursor; }
    bool isClipMode() const noexcept VANTOR_NONBLOCKING { return mClipMode; }
    bool isOneShot() const noexcept VANTOR_NONBLOCKING { return mOneShot; }
    bool isStopping() const noexcept VANTOR_NONBLOCKING { return mStopping; }
    bool isLoopEnabled() const noexcept VANTOR_NONBLOCKING { return mLoopEnabled; }
    int64_t getLoopStart() const noexcept VANTOR_NONBLOCKING { return mLoopStart; }
    int64_t getLoopEnd() const noexcept VANTOR_NONBLOCKING { return mLoopEnd; }
    int32_t getEarliestEndIndex() const noexcept VANTOR_NONBLOCKING { return mEarliestEndIndex; }
    int64_t getEarliestEnd() const noexcept VANTOR_NONBLOCKING { return mEarliestEnd; }

    // --- defaults of the hooks ----------------------------------------------
    bool acceptsLocate() const noexcept VANTOR_NONBLOCKING { return true; }
    void idleRange(int32_t, int32_t) noexcept VANTOR_NONBLOCKING {}
    void afterBeginBlock() noexcept VANTOR_NONBLOCKING {}

    // A command (Start, Stop or Locate; any other kind ends the process):
    // the automation members' handling, which a sequencer of other commands
    // replaces.
    void handleClipEvent(const Command& command) noexcept VANTOR_NONBLOCKING
    {
        switch (static_cast<engine::ClipEventKind>(command.kind)) {
        case engine::ClipEventKind::Start: {
            const SequencerSource source = SequencerSource::ofTarget(command.target);
            mClipMode = source.clipMode;
            setSource(source.events, source.loopSource);
            startAt(command.time, command.position, command.startPosition);
            break;
        }
        case engine::ClipEventKind::Stop:
            mClipMode = false;
            derived().emitStopValue(command.time);
            stop(command.time, command.position);
            setSource(nullptr, nullptr);
            break;
        case engine::ClipEventKind::Locate: {
            if (!derived().acceptsLocate())
                break;
            EventTimelineNode* timeline = SequencerSource::ofTarget(command.target).events;
            if (timeline == nullptr || timeline->getRowSize(0) == 0)
                break;
            mOneShot = true;
            setSource(timeline, nullptr);
            startAt(command.time, command.position, command.position);
            stop(command.time, command.position);
            setSource(nullptr, nullptr);
            mOneShot = false;
            break;
        }
        default: sequencer_support::illegalState("should only have clip playback modes here");
        }
    }

    // The loop handling of a range [from, to) (24.8): the events up to the
    // loop end, a stop and a start at the loop start at the wrap sample,
    // then the rest. A range wraps at most once.
    void sequenceRange(int32_t from, int32_t to) noexcept VANTOR_NONBLOCKING
    {
        if (!mPlaying)
            return;
        mSampleTime = from;
        refreshLoop();
        if (!mLoopEnabled) {
            sequenceEvents(from, to);
            return;
        }
        const int64_t last = mTime->beatsBetween(from, to - 256);
        if (mLoopEnd >= mPosition + last) {
            sequenceEvents(from, to);
            return;
        }
        const int64_t toEnd = mLoopEnd - mPosition;
        const int32_t wrap = mTime->offsetOfBeat(toEnd, from, to) & ~0xff;
        const int64_t transportAtWrap = toEnd + mTime->beatPositionAt(from >> 8);
        if (wrap > from)
            sequenceEvents(from, wrap);
        stop(wrap, transportAtWrap);
        int64_t over = mPosition - mLoopEnd;
        // A position that stood far past the loop (a loop switched on behind
        // it) re-enters it rather than overshooting again on every range.
        const int64_t length = mLoopEnd - mLoopStart;
        if (over >= length)
            over %= length;
        startAt(wrap, transportAtWrap, mLoopStart);
        mPosition += over;
        sequenceEvents(wrap, to);
    }

protected:
    Derived& derived() noexcept VANTOR_NONBLOCKING { return static_cast<Derived&>(*this); }
    const engine::BlockTimeInfo* timeInfo() const noexcept VANTOR_NONBLOCKING { return mTime; }
    const EventTimelineNode* listenedTimeline() const noexcept VANTOR_NONBLOCKING override { return mSource; }
    std::vector<Playing>& playingEvents() noexcept VANTOR_NONBLOCKING { return mPlayingEvents; }
    int32_t blockEnd() const noexcept VANTOR_NONBLOCKING { return mTime->frames * 256; }
    int64_t blockStartPosition() const noexcept VANTOR_NONBLOCKING { return mTime->beatPositionAt(0); }
    void setPosition(int64_t position) noexcept VANTOR_NONBLOCKING { mPosition = position; }
    void setSampleTime(int32_t time) noexcept VANTOR_NONBLOCKING { mSampleTime = time; }
    EventCursor& cursor() noexcept VANTOR_NONBLOCKING { return mCursor; }

    bool isPlayingEvent(const EventNode* event) const noexcept VANTOR_NONBLOCKING
    {
        for (const Playing& playing : mPlayingEvents)
            if (playing.event == event)
                return true;
        return false;
    }

    // The playing event that ends first (the first on ties), or -1 and
    // INT64_MAX.
    void recomputeEarliestEnd() noexcept VANTOR_NONBLOCKING
    {
        mEarliestEndIndex = -1;
        mEarliestEnd = INT64_MAX;
        for (size_t i = 0; i < mPlayingEvents.size(); ++i)
            if (mPlayingEvents[i].endPosition < mEarliestEnd) {
                mEarliestEnd = mPlayingEvents[i].endPosition;
                mEarliestEndIndex = static_cast<int32_t>(i);
            }
    }

    // Starts playing at block time t with the transport at transport, from
    // start inside the source.
    void startAt(int32_t t, int64_t transport, int64_t start) noexcept VANTOR_NONBLOCKING
    {
        const sequencer_support::LoopRegion loop{mLoopEnabled, mLoopStart, mLoopEnd};
        mPosition = sequencer_support::wrapIntoLoop(start, loop);
        mCursor.seek(mPosition);
        endAllPlayingEvents(t, transport);
        mPlaying = true;
        if (mCursor.isValid()) {
            EventNode* event = mCursor.current();
            if (event->start() + event->duration() >= mPosition && !isPlayingEvent(event))
                derived().emitValue(t, *event);
        }
        derived().emitPlayheadValue(t, false);
    }

    void stop(int32_t t, int64_t transport) noexcept VANTOR_NONBLOCKING
    {
        if (!mPlaying)
            return;
        mPlaying = false;
        endAllPlayingEvents(t, transport);
    }

private:
    void endAllPlayingEvents(int32_t t, int64_t transport) noexcept VANTOR_NONBLOCKING
    {
        mStopping = true;
        if (mEarliestEndIndex >= 0)
            derived().endPlayingEvents(t, transport, mEarliestEnd - mPosition);
        mStopping = false;
    }

    void refreshLoop() noexcept VANTOR_NONBLOCKING
    {
        const sequencer_support::LoopRegion loop = sequencer_support::loopRegionOf(mLoopSource);
        mLoopEnabled = loop.enabled;
        mLoopStart = loop.start;
        mLoopEnd = loop.end;
    }

    void beginBlock(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING
    {
        mTime = &time;
        mSampleTime = 0;
        derived().clearOutput();
        if (time.renderingChanged && mEarliestEndIndex >= 0) {
            mStopping = true;
            derived().endPlayingEvents(0, blockStartPosition(), mEarliestEnd - mPosition);
            mStopping = false;
        }
        if (mSourceDisposed) {
            if (mPlaying)
                stop(0, blockStartPosition());
            setSource(nullptr, nullptr);
            mSourceDisposed = false;
        }
        if (!mDirty)
            return;
        mDirty = false;
        if (!mPlayingEvents.empty())
            checkPlayingEvents();
        if (mSource == nullptr)
            return;
        mCursor.seek(mPosition);
        if (mCursor.isValid()) {
            EventNode* event = mCursor.current();
            if (event->start() + event->duration() > mPosition && !isPlayingEvent(event))
                derived().emitValue(0, *event);
        }
        derived().emitPlayheadValue(0, true);
        recomputeEarliestEnd();
    }

    // Ends the playing events that were removed, moved behind the position
    // or ended before it; restarts the ones whose value changed.
    void checkPlayingEvents() noexcept VANTOR_NONBLOCKING
    {
        constexpr uint32_t kMost = 16;
        int32_t ids[kMost];
        uint32_t count = 0;
        for (Playing& playing : mPlayingEvents) {
            if (playing.ended || EventCursor::sortPosition(*playing.event) > mPosition ||
                playing.endPosition <= mPosition) {
                if (count < kMost)
                    ids[count++] = playing.id;
            } else if (playing.restart) {
                derived().restartPlayingEvent(playing);
            }
        }
        if (count > 0)
            derived().endPlayingEvents(0, blockStartPosition(), ids, count);
    }

    int32_t clampToBlock(int32_t t) const noexcept VANTOR_NONBLOCKING { return std::clamp(t, 0, blockEnd()); }

    // The commands, in time order, and the ranges between them.
    void processInput() noexcept VANTOR_NONBLOCKING
    {
        engine::EventInport& inport = derived().commandInport();
        const engine::EventBufferBase* buffer = inport.buffer();
        // A source of another record type counts as none.
        const uint16_t count = buffer != nullptr && buffer->getStride() == sizeof(Command) ? buffer->getCount() : 0;
        const int32_t first = count > 0 ? clampToBlock(buffer->timeAt(0)) : blockEnd();
        if (first > 0) {
            if (mPlaying)
                derived().sequenceRange(0, first);
            else
                derived().idleRange(0, first);
        }
        for (uint16_t i = 0; i < count; ++i) {
            Command command = *static_cast<const Command*>(buffer->at(i));
            command.time = clampToBlock(command.time);
            derived().handleClipEvent(command);
            const int32_t next =
                i + 1 < count ? clampToBlock(buffer->timeAt(static_cast<uint16_t>(i + 1))) : blockEnd();
            if (!mPlaying) {
                if (command.time < next)
                    derived().idleRange(command.time, next);
                continue;
            }
            mSampleTime = command.time;
            if (command.time < next)
                derived().sequenceRange(command.time, next);
        }
    }

    // The events crossed in [from, to) without loop handling; an event at
    // the position of the range's last sample waits for the next range.
    void sequenceEvents(int32_t from, int32_t to) noexcept VANTOR_NONBLOCKING
    {
        if (!mPlaying)
            return;
        mSampleTime = from;
        const int64_t end = mPosition + mTime->beatsBetween(from, to);
        const int64_t limit = mPosition + mTime->beatsBetween(from, to - 256);
        while (mCursor.hasNext()) {
            EventNode* next = mCursor.peekNext();
            const int64_t at = EventCursor::sortPosition(*next);
            if (at >= limit)
                break;
            mCursor.advance();
            const int32_t t = mTime->offsetOfBeat(std::max(at, mPosition) - mPosition, from, to) & ~0xff;
            mSampleTime = t;
            if (!isPlayingEvent(next))
                derived().emitValue(t, *next);
        }
        mPosition = end;
    }

    bool mPlaying = false;
    const engine::BlockTimeInfo* mTime = nullptr;
    int64_t mPosition = 0;
    int32_t mSampleTime = 0;
    EventTimelineNode* mSource = nullptr;
    EventCursor mCursor;
    CueMarkerTimelineNode* mLoopSource = nullptr;
    bool mLoopEnabled = false;
    int64_t mLoopStart = 0;
    int64_t mLoopEnd = 0;
    int32_t mEarliestEndIndex = -1;
    int64_t mEarliestEnd = 0;
    std::vector<Playing> mPlayingEvents;
    bool mSourceDisposed = false;
    bool mDirty = false;
    bool mStopping = false;
    bool mClipMode = false;
    bool mOneShot = false;
    bool mRegistered = false;
    bool mRefusalReported = false;
};

// Timelines measured in 32.32 beat positions (every sequencer here).
template <typename Derived, typename Command, typename Output, typename Playing, int Reserved>
class BeatTimeEventSequencerProcessor
    : public EventSequencerProcessorImpl<Derived, Command, Output, Playing, Reserved> {
};

// Automation: instantaneous events, one command inport (0) and one outport
// (0) of the output type with room for 32 events. Derived supplies
// kOutputType (the event type code) and pushValue(t, event, active), which
// appends the event's value (nothing for a node of another kind).
template <typename Derived, typename Command, typename Output>
class AutomationEventSequencerProcessor
    : public BeatTimeEventSequencerProcessor<Derived, Command, Output, PlayingEvent, 4> {
    using Impl = EventSequencerProcessorImpl<Derived, Command, Output, PlayingEvent, 4>;

public:
    static constexpr uint32_t kOutputCapacity = 32;

    AutomationEventSequencerProcessor() : mOutport(Derived::kOutputType, kOutputCapacity) {}

    engine::Inport* getInport(uint32_t index) noexcept VANTOR_NONBLOCKING override
    {
        return index == 0 ? &mInport : nullptr;
    }
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override
    {
        return index == 0 ? &mOutport : nullptr;
    }
    uint32_t getInportCount() const noexcept VANTOR_NONBLOCKING override { return 1; }
    uint32_t getOutportCount() const noexcept VANTOR_NONBLOCKING override { return 1; }
    void handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING override {}

    engine::EventBuffer<Output>& output() noexcept VANTOR_NONBLOCKING
    {
        return *static_cast<engine::EventBuffer<Output>*>(mOutport.buffer());
    }

    // --- the template's hooks -----------------------------------------------
    engine::EventInport& commandInport() noexcept VANTOR_NONBLOCKING { return mInport; }
    void clearOutput() noexcept VANTOR_NONBLOCKING { mOutport.buffer()->clear(); }
    void emitValue(int32_t t, EventNode& event) noexcept VANTOR_NONBLOCKING
    {
        this->derived().pushValue(t, event, true);
    }
    // Between two events the earlier one's value; before the first the
    // first's, after the last the last's.
    void emitPlayheadValue(int32_t t, bool) noexcept VANTOR_NONBLOCKING
    {
        EventCursor& cursor = this->cursor();
        if (cursor.size() == 0)
            return;
        if (cursor.isValid() && cursor.current()->start() < this->getPosition() && cursor.hasNext())
            this->derived().pushValue(t, *cursor.current(), true);
        else if (cursor.index() == -1 && cursor.hasNext())
            this->derived().pushValue(t, *cursor.at(0), true);
        else if (cursor.isAtOrPastLast() && cursor.isValid())
            this->derived().pushValue(t, *cursor.current(), true);
    }
    // The value of the event the sequencer's own position lies strictly
    // after: active while a next event exists, inactive after the last.
    void emitStopValue(int32_t t) noexcept VANTOR_NONBLOCKING
    {
        if (!this->isPlaying())
            return;
        EventCursor& cursor = this->cursor();
        cursor.seek(this->getPosition());
        if (cursor.isValid() && cursor.current()->start() < this->getPosition())
            this->derived().pushValue(t, *cursor.current(), cursor.hasNext());
    }
    [[noreturn]] void endPlayingEvents(int32_t, int64_t, int64_t) noexcept VANTOR_NONBLOCKING { instantaneousOnly(); }
    [[noreturn]] void endPlayingEvents(int32_t, int64_t, const int32_t*, uint32_t) noexcept VANTOR_NONBLOCKING
    {
        instantaneousOnly();
    }
    [[noreturn]] void restartPlayingEvent(PlayingEvent&) noexcept VANTOR_NONBLOCKING { instantaneousOnly(); }

protected:
    void push(const Output& event) noexcept VANTOR_NONBLOCKING { output().push(event); }

private:
    [[noreturn]] static void instantaneousOnly() noexcept VANTOR_NONBLOCKING
    {
        sequencer_support::illegalState("Shouldn't come here as we only send instantanious events");
    }

    engine::EventInport mInport;
    engine::EventOutport mOutport;
};

// Boolean parameters: the value of a BoolValueEventNode.
class BoolAutomationEventSequencerProcessor final
    : public AutomationEventSequencerProcessor<BoolAutomationEventSequencerProcessor, engine::ClipEvent,
                                               engine::AutomationEvent<bool>> {
public:
    static constexpr uint32_t kOutputType = 19;
    void pushValue(int32_t t, const EventNode& event, bool active) noexcept VANTOR_NONBLOCKING;
};

// Integer and enum parameters: the int32 of an IntegerValueEventNode or the
// item position of an IndexedValueEventNode.
class EnumAutomationEventSequencerProcessor final
    : public AutomationEventSequencerProcessor<EnumAutomationEventSequencerProcessor, engine::ClipEvent,
                                               engine::AutomationEvent<int32_t>> {
public:
    static constexpr uint32_t kOutputType = 18;
    void pushValue(int32_t t, const EventNode& event, bool active) noexcept VANTOR_NONBLOCKING;
};

// The time-signature lane: the entry of a TimeSignatureEventNode (its
// position, word, measure and ticks; not from a launcher clip).
class TimeSignatureAutomationEventSequencerProcessor final
    : public AutomationEventSequencerProcessor<TimeSignatureAutomationEventSequencerProcessor, engine::ClipEvent,
                                               engine::AutomationEvent<engine::TimeSignature>> {
public:
    static constexpr uint32_t kOutputType = 20;
    void pushValue(int32_t t, const EventNode& event, bool active) noexcept VANTOR_NONBLOCKING;
};

} // namespace zrv::core
