/*
 * Reduces audio to one minimum and maximum pair per display point, collects the pairs in rings and
 * copies them, oldest first, into shared records. OscilloscopeNode records two signals and moves
 * through ARMED, CAPTURING, FULL and HOLDING_OFF. LightweightOscilloscopeNode records up to
 * kMaxSignals signals, interleaved in one ring, and either runs freely or waits for trigger
 * events. In both, writeSnapshot can be refused by beginSnapshot; a finished triggered trace then
 * stays in its ring and is offered again in the next block. Both read their controls at the start
 * of process, so a control keeps one value for the whole block.
 */
#include "engine/nodes/analysis/OscilloscopeNodes.h"

#include "engine/nodes/analysis/AnalysisRecords.h"

#include "engine/model/core/analysis/LightweightOscilloscopeAtom.h"
#include "engine/model/core/analysis/OscilloscopeAtom.h"

#include "engine/graph/EventRecords.h"

#include "base/core/object/Assert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zrv::core {

namespace {

using records::Oscilloscope;
namespace light = records;

// A control is read once per block, from its first sample; passing the cached value as fallback
// keeps it when there is no buffer.
float firstSample(const AnalysisInports& inports, size_t index, float fallback) noexcept VANTOR_NONBLOCKING
{
    const engine::AudioBuffer* buffer = inports.audio(index);
    return buffer != nullptr ? buffer->samples()[0] : fallback;
}

// The value of the block's last int (or bool) event; fallback without one.
int32_t lastIntEvent(const AnalysisInports& inports, size_t index, int32_t fallback) noexcept VANTOR_NONBLOCKING
{
    const engine::EventInport* port = inports.events(index);
    if (port == nullptr || port->getEventCount() == 0)
        return fallback;
    engine::IntEvent event;
    std::memcpy(&event, port->lastEvent(), sizeof event);
    return event.value;
}

bool lastBoolEvent(const AnalysisInports& inports, size_t index, bool fallback) noexcept VANTOR_NONBLOCKING
{
    const engine::EventInport* port = inports.events(index);
    if (port == nullptr || port->getEventCount() == 0)
        return fallback;
    engine::BoolEvent event;
    std::memcpy(&event, port->lastEvent(), sizeof event);
    return event.value != 0;
}

// Grows a point to take in x. The first sample has to replace both ends, or the range would still
// include the values of the previous point.
void widen(TracePoint& point, float x, bool first) noexcept VANTOR_NONBLOCKING
{
    if (first) {
        point.min = point.max = x;
    } else {
        point.min = std::min(point.min, x);
        point.max = std::max(point.max, x);
    }
}

} // namespace

// ---- OscilloscopeNode

OscilloscopeNode::OscilloscopeNode(OscilloscopeAtom& atom)
    : SharedMemoryAnalysisAtomNode(atom), mFrozen(atom.getIsFrozen())
{
    // The order of this list gives the inports their indexes, and the port constants such as
    // SIGNAL_A are used as those indexes; a code added in the middle would shift the ones after
    // it.
    for (uint32_t code : {0u, 0u, 0u, 0u, 0u, 24u, 0u, 0u, 24u, 24u, 12u})
        mInports.add(code);
}

void OscilloscopeNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id != oscilloscope_messages::kFrozenMessage) {
        SharedMemoryAnalysisAtomNode::handleMessage(id, arguments);
        return;
    }
    // A message without an argument changes nothing. mFrozen is set before the refresh because
    // inputsReady and restart both read it.
    if (arguments == nullptr || arguments->getCount() < 1)
        return;
    mFrozen = arguments->getBool(0);
    refreshAndNotifyParent();
}

bool OscilloscopeNode::inputsReady() const noexcept VANTOR_NONBLOCKING
{
    return !mFrozen && mInports.isConnected(SIGNAL_A) && mInports.isConnected(SIGNAL_B);
}

engine::ProcessCallback OscilloscopeNode::runningCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&OscilloscopeNode::process>(this);
}

void OscilloscopeNode::activate() noexcept VANTOR_NONBLOCKING
{
    SharedMemoryAnalysisAtomNode::activate();
    restart();
}

void OscilloscopeNode::reset() noexcept VANTOR_NONBLOCKING { restart(); }

void OscilloscopeNode::writeIdle() noexcept VANTOR_NONBLOCKING { restart(); }

// Goes back to an armed scope at the start of a point. The rings and mIndex are kept, but mStored
// at 0 makes process wait for two new points before it tests a trigger, so old and new signal are
// not compared. In the ARMED state the snapshot covers the whole ring.
void OscilloscopeNode::restart() noexcept VANTOR_NONBLOCKING
{
    mPosition = 0;
    mNextBoundary = mSamplesPerPoint256;
    mSampleCounter = 0;
    mState = ARMED;
    mPointsToCapture = 0;
    mHoldOff = 0;
    mHoldOffLeft = 0;
    mStored = 0;
    newPoint();
    // A frozen scope keeps its last snapshot.
    if (!mFrozen)
        writeSnapshot();
}

// Refreshes the cached controls. An input without a buffer or event leaves its cached value in
// place, so the fallbacks passed below are the members themselves.
void OscilloscopeNode::readControls(const engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING
{
    if (mInports.isConnected(TIME_SCALE)) {
        const float b = firstSample(mInports, TIME_SCALE, 0.0f);
        // A time scale that is not a positive number keeps the cached one.
        if (b > 0.0f && std::isfinite(b) && static_cast<double>(b) != mTimeScale) {
            mTimeScale = static_cast<double>(b);
            // The length of a point in 1/256 samples, such that kPoints points last 2 / mTimeScale
            // seconds: at 48,000 Hz and a time scale of 2 a full trace spans 48,000 samples. The
            // lower limit of 256 is one sample per point, as a point cannot be shorter.
            const double perPoint = time.sampleRate * 512.0 / (mTimeScale * kPoints);
            mSamplesPerPoint256 = static_cast<int32_t>(std::clamp(perPoint, 256.0, 2147483647.0));
        }
    }
    mMode = lastIntEvent(mInports, TRIGGER_MODE, mMode);
    mSlope = lastIntEvent(mInports, SLOPE, mSlope);
    mLevel = firstSample(mInports, TRIGGER_LEVEL, mLevel);
    mValue3 = firstSample(mInports, VALUE_3, mValue3);
    mValue4 = firstSample(mInports, VALUE_4, mValue4);
    // The flag follows new events alone and otherwise keeps its state.
    if (const engine::EventInport* flag = mInports.events(FLAG))
        if (flag->hasNewEvents())
            mFlag = lastIntEvent(mInports, FLAG, 0) != 0;
    if (mInports.isConnected(HOLD_OFF)) {
        const float seconds = firstSample(mInports, HOLD_OFF, 0.0f);
        // A value that is not finite counts as no hold-off, and others are limited before the
        // conversion to samples; 0.5 s at 48,000 Hz is 24,000.
        const double held =
            std::isfinite(seconds) ? std::clamp(static_cast<double>(seconds), 0.0, kMaxHoldOffSeconds) : 0.0;
        mHoldOff = static_cast<int64_t>(held * time.sampleRate);
        // A shorter setting also cuts a hold-off already under way. When nothing is left, the
        // scope is armed here, without waiting for the countdown in process.
        if (mHoldOff < mHoldOffLeft) {
            mHoldOffLeft = mHoldOff;
            if (mHoldOffLeft == 0 && mState == HOLDING_OFF)
                mState = ARMED;
        }
    }
}

// Tests the newest stored point, so process calls it right after storing one and with at least two
// in the rings. Free running has no trigger; process writes its snapshots from the ARMED state.
bool OscilloscopeNode::triggers(double) const noexcept VANTOR_NONBLOCKING
{
    switch (mMode) {
    case FREE_RUNNING: return false;
    case NOTE:
        // Besides a new note, a sample less than one sample past a multiple of mNotePeriod since
        // the last note triggers, which keeps traces of a held note in step with its pitch.
        return mNoteSeen || (mPointsToCapture == 0 &&
                             std::fmod(static_cast<double>(mSampleCounter - mNoteTriggerSample), mNotePeriod) < 1.0);
    case LEVEL_A:
    case LEVEL_B: {
        const auto& ring = mMode == LEVEL_A ? mRingA : mRingB;
        // q is the newest point and p the one before it; adding kPoints - 1 keeps the index from
        // going negative at mIndex 0.
        const TracePoint& q = ring[static_cast<size_t>(mIndex)];
        const TracePoint& p = ring[static_cast<size_t>((mIndex + kPoints - 1) % kPoints)];
        const float l = mLevel;
        // With the level strictly inside both ranges the signal crosses it within each point, so
        // the slope is not asked.
        if (p.min < l && l < p.max && q.min < l && l < q.max)
            return true;
        // Otherwise the points have to lie on opposite sides. For a level of 0.5 and slope 0, p
        // reaching up to 0.4 and q starting at 0.6 triggers; with another slope p has to be the
        // higher one.
        if (mSlope == 0)
            return p.max <= l && l < q.min;
        return p.min >= l && l > q.max;
    }
    default: return false;
    }
}

// Returns whether the trace was handed over. Without a record, or when beginSnapshot refuses, the
// state is left as it is, so a full trace can be offered again.
bool OscilloscopeNode::writeSnapshot() noexcept VANTOR_NONBLOCKING
{
    std::byte* data = recordFor(Oscilloscope::bytes);
    if (data == nullptr)
        return false;
    // These three are stored ahead of beginSnapshot and so stay current even when the trace is
    // refused.
    records::storeByte(data, Oscilloscope::flag, mFlag ? 1 : 0);
    records::storeFloat(data, Oscilloscope::value3, mValue3);
    records::storeFloat(data, Oscilloscope::value4, mValue4);
    if (!records::beginSnapshot(data))
        return false;
    records::storeByte(data, Oscilloscope::triggerMode, static_cast<uint8_t>(mMode));
    records::storeFloat(data, Oscilloscope::triggerLevel, mLevel);
    // During a capture just the points taken since the trigger are shown; in the other states the
    // whole ring is.
    const int32_t count = mState == CAPTURING ? kPoints - mPointsToCapture : kPoints;
    records::storeInt(data, Oscilloscope::pointCount, count);
    // Oldest first: the newest point is at mIndex.
    const int32_t first = (mIndex - count + 1 + kPoints) % kPoints;
    // With mIndex 2 and 5 points, first is kPoints - 2, and the copy runs over the end of the ring
    // to indexes 0, 1 and 2.
    for (int32_t i = 0; i < count; ++i) {
        const auto from = static_cast<size_t>((first + i) % kPoints);
        const auto to = static_cast<size_t>(i) * sizeof(TracePoint);
        std::memcpy(data + Oscilloscope::signalA + to, &mRingA[from], sizeof(TracePoint));
        std::memcpy(data + Oscilloscope::signalB + to, &mRingB[from], sizeof(TracePoint));
    }
    records::endSnapshot(data);
    // A delivered full trace ends the capture. The hold-off starts to run from here, although its
    // length was set at the trigger.
    if (mState == FULL)
        mState = mHoldOffLeft > 0 ? HOLDING_OFF : ARMED;
    return true;
}

void OscilloscopeNode::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    readControls(*time);
    // A full trace left from an earlier block goes first. If it is refused again, the whole block
    // is skipped, since storing new points would overwrite the trace; the next point then starts
    // afresh.
    if (mState == FULL && !writeSnapshot()) {
        newPoint();
        mPosition = 0;
        mNextBoundary = mSamplesPerPoint256;
        return;
    }
    const engine::AudioBuffer* a = mInports.audio(SIGNAL_A);
    const engine::AudioBuffer* b = mInports.audio(SIGNAL_B);
    if (a == nullptr || b == nullptr)
        return;
    const engine::EventInport* notes = mInports.events(NOTE_TRIGGER);
    const uint16_t noteCount = notes != nullptr ? notes->getEventCount() : 0;
    uint16_t nextNote = 0;
    for (int32_t j = 0; j < time->frames; ++j) {
        // Counted before the notes are read, so that a note's stored sample number and the counter
        // in triggers refer to the same sample.
        ++mSampleCounter;
        if (mState == HOLDING_OFF && --mHoldOffLeft <= 0)
            mState = ARMED;
        widen(mA, sampleOf(*a, j, 0), mNewPoint);
        widen(mB, sampleOf(*b, j, 0), mNewPoint);
        mNewPoint = false;
        mNoteSeen = false;
        // nextNote moves on across samples, so each event is read once when its sample is reached;
        // one later than j waits for a later pass.
        for (; nextNote < noteCount; ++nextNote) {
            engine::NoteEvent note;
            std::memcpy(&note, notes->eventAt(nextNote), sizeof note);
            if ((note.time >> 8) > j)
                break;
            if (note.eventType != engine::NoteEvent::NOTE_ON)
                continue;
            mNoteSeen = true;
            // The period of 16 cycles in samples, taking key 69 as 440 Hz. Key 81, at 880 Hz,
            // gives 48000 / 55, about 872.7 samples.
            mNotePeriod = time->sampleRate * std::exp2(-(note.key - 81) / 12.0) / 55.0;
            mNoteTriggerSample = mSampleCounter;
        }
        // Position and boundary count 1/256 samples, so lengths that are not whole even out. At
        // 384, or 1.5 samples, the boundaries 384, 768 and 1152 make points of 2, 1 and 2 samples.
        mPosition += 256;
        if (mPosition < mNextBoundary)
            continue;
        mNextBoundary += mSamplesPerPoint256;
        mIndex = (mIndex + 1) % kPoints;
        mRingA[static_cast<size_t>(mIndex)] = mA;
        mRingB[static_cast<size_t>(mIndex)] = mB;
        mStored = std::min(mStored + 1, kPoints);
        // The point that triggers is not counted: it starts the capture, and the kPoints points
        // after it make up the trace.
        if (mState == CAPTURING && --mPointsToCapture <= 0) {
            mPointsToCapture = 0;
            mState = FULL;
        } else if (mState == ARMED && mStored >= 2 && triggers(time->sampleRate)) {
            mState = CAPTURING;
            mPointsToCapture = kPoints;
            mHoldOffLeft = mHoldOff;
        }
        // Slow traces appear while they are still being captured, once more than half the time
        // scale in points is there; at a time scale of 8 that is from the fifth point on. An armed
        // free-running scope writes after each point.
        const bool write = mState == FULL || (mState == CAPTURING && kPoints - mPointsToCapture > mTimeScale / 2.0) ||
                           (mMode == FREE_RUNNING && mState == ARMED);
        // The full trace was refused, so the rest of the block is dropped to keep it whole, and
        // process offers it again at the start of the next block. Free running goes on instead.
        if (write && !writeSnapshot() && mState == FULL && mMode != FREE_RUNNING) {
            newPoint();
            mPosition = 0;
            mNextBoundary = mSamplesPerPoint256;
            return;
        }
        newPoint();
    }
}

// ---- LightweightOscilloscopeNode

LightweightOscilloscopeNode::LightweightOscilloscopeNode(LightweightOscilloscopeAtom& atom)
    : SharedMemoryAnalysisAtomNode(atom),
      mRing(new TracePoint[kMaxEntries]),
      mSignals(std::clamp(atom.getSignalsCount(), 1, kMaxSignals))
{
    // All signal inports are made whatever the count in use, which puts the three control inports
    // at fixed places behind them. A new signal count thus moves no connection inside mInports.
    for (int32_t i = 0; i < kMaxSignals; ++i)
        mInports.add(0);
    mInports.add(25);
    mInports.add(8);
    mInports.add(24);
}

void LightweightOscilloscopeNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id != lightweight_oscilloscope_messages::kSignalsCountMessage) {
        SharedMemoryAnalysisAtomNode::handleMessage(id, arguments);
        return;
    }
    if (arguments == nullptr || arguments->getCount() < 1)
        return;
    // The ring is not laid out anew here; process does that when it finds that the number of
    // entries has changed.
    mSignals = std::clamp(arguments->getInt(0), 1, kMaxSignals);
    refreshAndNotifyParent();
}

// Translates the node's inport numbers, where the controls follow the signals in use, to the fixed
// places in mInports. With 2 signals, inport 3 is kMaxSignals + 1. Numbers above mSignals + 2 are
// a caller's error.
size_t LightweightOscilloscopeNode::portOf(uint32_t inport) const noexcept VANTOR_NONBLOCKING
{
    const auto n = static_cast<uint32_t>(mSignals);
    if (inport < n)
        return inport;
    if (inport <= n + 2)
        return kMaxSignals + (inport - n);
    BASE_ILLEGAL_STATE("Invalid port index");
}

void LightweightOscilloscopeNode::connectVoiceInport(uint32_t inport, uint32_t,
                                                     engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    engine::Inport* port = mInports.at(portOf(inport));
    port->connect(source);
    // process reads the samples per point just while that inport is connected, so the default has
    // to be put back on a disconnect.
    if (inport == static_cast<uint32_t>(mSignals) + 2 && source == nullptr)
        mSamplesPerPoint = kDefaultSamplesPerPoint;
    refreshAndNotifyParent();
}

uint32_t LightweightOscilloscopeNode::getNodeInportCount() const noexcept VANTOR_NONBLOCKING
{
    return static_cast<uint32_t>(mSignals) + 3;
}

uint32_t LightweightOscilloscopeNode::getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    // The range test comes first because portOf does not accept an index past the last inport.
    return index < getNodeInportCount() ? mInports.type(portOf(index)) : engine::kNoPortType;
}

// The signals in use all need a source; the control inports may stay open.
bool LightweightOscilloscopeNode::inputsReady() const noexcept VANTOR_NONBLOCKING
{
    for (int32_t i = 0; i < mSignals; ++i)
        if (!mInports.isConnected(static_cast<size_t>(i)))
            return false;
    return true;
}

engine::ProcessCallback LightweightOscilloscopeNode::runningCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&LightweightOscilloscopeNode::process>(this);
}

void LightweightOscilloscopeNode::activate() noexcept VANTOR_NONBLOCKING
{
    SharedMemoryAnalysisAtomNode::activate();
    writeIdle();
}

void LightweightOscilloscopeNode::reset() noexcept VANTOR_NONBLOCKING { writeIdle(); }

// Stores nothing in the record. It goes back to waiting for a trigger and raises the generation,
// which the next snapshot will carry; the stored points stay in the ring.
void LightweightOscilloscopeNode::writeIdle() noexcept VANTOR_NONBLOCKING
{
    mCounter = 0;
    mBoundary = mSamplesPerPoint;
    mState = WAITING_FOR_TRIGGER;
    mNewPoint = true;
    ++mGeneration;
}

// Starts a trace at the current sample. mIndex may stay where it is, as writeSnapshot finds the
// oldest point from mIndex and mPointsFilled.
void LightweightOscilloscopeNode::restartCapture() noexcept VANTOR_NONBLOCKING
{
    mBoundary = mSamplesPerPoint;
    mCounter = 0;
    mPointsFilled = 0;
    mState = CAPTURING;
    ++mGeneration;
    mNewPoint = true;
}

// Takes one frame into the current point. mInputs has to be filled by process first, without
// nulls. mNewPoint is cleared after the loop so that all signals begin the point at the same
// frame.
void LightweightOscilloscopeNode::reduce(int32_t frame) noexcept VANTOR_NONBLOCKING
{
    for (int32_t s = 0; s < mSignals; ++s)
        widen(mCurrent[s], sampleOf(*mInputs[s], frame, 0), mNewPoint);
    mNewPoint = false;
}

// Called once after each reduce; stores the point when its last sample is in. The boundary moves
// by the current setting, so a change of samples per point does not alter the point in progress.
void LightweightOscilloscopeNode::advance() noexcept VANTOR_NONBLOCKING
{
    if (++mCounter < mBoundary)
        return;
    mBoundary += mSamplesPerPoint;
    // The signals of a point lie side by side: with 2 signals, point 3 takes entries 6 and 7.
    std::copy(mCurrent, mCurrent + mSignals, mRing.get() + static_cast<size_t>(mIndex) * static_cast<size_t>(mSignals));
    mIndex = (mIndex + 1) % mPoints;
    mPointsFilled = std::min(mPoints, mPointsFilled + 1);
    mNewPoint = true;
}

bool LightweightOscilloscopeNode::writeSnapshot(std::byte* data) noexcept VANTOR_NONBLOCKING
{
    if (!records::beginSnapshot(data))
        return false;
    records::storeByte(data, light::LightweightOscilloscope::freeRunning, mFreeRunning ? 1 : 0);
    records::storeInt(data, light::LightweightOscilloscope::pointsWritten, mPointsFilled);
    records::storeInt(data, light::LightweightOscilloscope::generation, mGeneration);
    const auto n = static_cast<size_t>(mSignals);
    // Here mIndex is the slot to be written next, not the newest point. With 100 points, mIndex 10
    // and 30 filled, the oldest is at 80.
    const int32_t first = (mIndex - mPointsFilled + mPoints) % mPoints;
    std::byte* out = data + light::LightweightOscilloscope::points;
    for (int32_t i = 0; i < mPointsFilled; ++i) {
        const auto point = static_cast<size_t>((first + i) % mPoints);
        std::memcpy(out + static_cast<size_t>(i) * n * sizeof(TracePoint), mRing.get() + point * n,
                    n * sizeof(TracePoint));
    }
    records::endSnapshot(data);
    return true;
}

void LightweightOscilloscopeNode::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    std::byte* data = recordFor(light::LightweightOscilloscope::minBytes);
    if (data == nullptr)
        return;
    const int32_t n = mSignals;
    const int32_t fits = static_cast<int32_t>((recordBytes() - light::LightweightOscilloscope::points) /
                                              (static_cast<size_t>(n) * sizeof(TracePoint)));
    // The number of points is asked for through the record itself and read in each block. It is
    // limited by the room in the record and by the ring; at 0 or less the block is skipped.
    const int32_t requested = records::loadInt(data, light::LightweightOscilloscope::pointsRequested);
    const int32_t points = std::min({fits, requested, kMaxEntries / n});
    if (points <= 0)
        return;
    // The entries are laid out by signal and point count, so old ones cannot be read after either
    // changes. The ring is cleared and a capture starts at once, without a trigger.
    if (mRingEntries != n * points || mPoints != points) {
        mPoints = points;
        mRingEntries = n * points;
        std::fill(mRing.get(), mRing.get() + mRingEntries, TracePoint{});
        mIndex = 0;
        mPointsFilled = 0;
        ++mGeneration;
        mState = CAPTURING;
        mNewPoint = true;
    }
    if (mInports.isConnected(kSamplesPerPointPort)) {
        const int32_t perPoint = lastIntEvent(mInports, kSamplesPerPointPort, mSamplesPerPoint);
        // At least one sample per point, as a point cannot hold less.
        mSamplesPerPoint = std::max(perPoint, 1);
    }
    if (mInports.isConnected(kFreeRunningPort)) {
        const engine::EventInport* port = mInports.events(kFreeRunningPort);
        // Without an event the mode stays as it was.
        if (port != nullptr && port->getEventCount() > 0) {
            mFreeRunning = lastBoolEvent(mInports, kFreeRunningPort, mFreeRunning);
            if (mFreeRunning)
                mState = CAPTURING;
        }
    }
    for (int32_t s = 0; s < n; ++s)
        mInputs[s] = mInports.audio(static_cast<size_t>(s));
    // Checked for all signals before the loops, because reduce reads them without a test.
    for (int32_t s = 0; s < n; ++s)
        if (mInputs[s] == nullptr)
            return;
    const int32_t frames = time->frames;
    if (mFreeRunning) {
        for (int32_t j = 0; j < frames; ++j) {
            reduce(j);
            advance();
        }
        // One attempt per block. A refusal needs no handling here, since the ring runs on and the
        // next block offers a newer trace.
        writeSnapshot(data);
        return;
    }
    const engine::EventInport* triggers = mInports.events(kTriggerPort);
    if (triggers == nullptr)
        return;
    // A trace longer than half a second counts as slow: 1,000 points of 48 samples at 48,000 Hz
    // last one second.
    const bool slow = static_cast<double>(mPoints) * mSamplesPerPoint / time->sampleRate > 0.5;
    // Shows slow traces at the end of a block even when unfinished. If the trace was complete and
    // accepted, it need not be offered again. A fast one waits for the start of the next block.
    const auto finish = [&]() noexcept VANTOR_NONBLOCKING {
        if (slow && writeSnapshot(data) && mState == WAITING_TO_WRITE)
            mState = WAITING_FOR_TRIGGER;
    };
    // A complete trace is delivered before anything new is captured. Until it is accepted, blocks
    // and their triggers are passed over so that the ring keeps it unchanged.
    if (mState == WAITING_TO_WRITE) {
        if (!writeSnapshot(data))
            return;
        mState = WAITING_FOR_TRIGGER;
    }
    const uint16_t count = triggers->getEventCount();
    uint16_t next = 0;
    for (int32_t j = 0; j < frames; ++j) {
        if (mState == WAITING_FOR_TRIGGER) {
            // The next trigger of this block at or after sample j.
            while (next < count) {
                engine::Event trigger;
                std::memcpy(&trigger, triggers->eventAt(next), sizeof trigger);
                // Triggers carried over from before this block are not new, and those before
                // sample j fell into audio already passed.
                if (trigger.time != engine::EventTime::kCarriedOver && (trigger.time >> 8) >= j)
                    break;
                ++next;
            }
            if (next == count) {
                finish();
                return;
            }
            engine::Event trigger;
            std::memcpy(&trigger, triggers->eventAt(next++), sizeof trigger);
            // Jumps to the trigger: a time of 25700 is sample 100. That frame is reduced in this
            // same pass and so becomes the first of the trace. The limit keeps j inside the block.
            j = std::min(trigger.time >> 8, frames - 1);
            restartCapture();
        }
        if (mPointsFilled < mPoints) {
            reduce(j);
            advance();
        }
        // The trace is complete, so the rest of the block is left out. A capture that is not yet
        // full stays in CAPTURING and goes on in the next block.
        if (mPointsFilled >= mPoints && mState == CAPTURING) {
            mState = WAITING_TO_WRITE;
            break;
        }
    }
    finish();
}

} // namespace zrv::core
