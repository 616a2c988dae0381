/*
 * Walks the block frame by frame, feeding input events to handleEvent and comparing the beat count
 * with mNextStepTime and mGateEndTime to start and stop notes. handleEvent maintains mHeld; at a
 * step, updateStepIndex, patternIndexOf and play turn the step index into an entry and an octave.
 * play stores the key it sent in the entry, and stop needs it for the note-off, so an entry has to
 * be stopped before it is removed. Messages leave releases and mode changes as flags for process.
 */
#include "engine/nodes/notes/NoteSourceArpeggiatorComponentNode.h"

#include "engine/model/core/midi/NoteSourceArpeggiatorComponent.h"

#include "engine/dsp/Random.h"
#include "engine/graph/FixedPoint.h"
#include "engine/processors/ProcessorReports.h"

#include "zorva_core/NoteSourceArpeggiatorMode.h"

#include <algorithm>

namespace zrv::core {

namespace {

// L is held here so that the periods (up to 2L) stay inside int32.
constexpr int64_t kMostLength = int64_t{1} << 24;

int64_t arpeggioPositionAt(const engine::BlockTimeInfo& time, int32_t frame) noexcept
{
    if (const int64_t* p = time.positionHistory.lookBack(time.frames, frame, 0))
        return *p;
    return time.beatPositionAt(frame);
}

// Steps are timed by this count, while the position aligns the grid; without a recorded count the
// position serves for both.
int64_t arpeggioBeatCountAt(const engine::BlockTimeInfo& time, int32_t frame) noexcept
{
    if (const int64_t* p = time.beatCountHistory.lookBack(time.frames, frame, 0))
        return *p;
    return arpeggioPositionAt(time, frame);
}

} // namespace

NoteSourceArpeggiatorComponentNode::NoteSourceArpeggiatorComponentNode(NoteSourceArpeggiatorComponent& component)
    : NoteStageNode(&component),
      mReports(engine::processorReports()),
      mEnabled(component.getEnabled()),
      mShuffle(component.getShuffle()),
      mOctaves(component.getOctaves())
{
    // Set before setRate, which ends by computing the gate from mGateLength.
    mGateLength = component.getGateLength();
    setRate(component.getRate());
    // A mode set before the node existed applies at the first block.
    if (const NoteSourceArpeggiatorMode* mode = component.getMode()) {
        mRequestedMode = mode->getValueId();
        mModeChangePending = true;
    }
    updateProxy();
}

void NoteSourceArpeggiatorComponentNode::setRate(double rate) noexcept VANTOR_NONBLOCKING
{
    // A rate of 0.25 gives 2^30, a quarter of a beat. A length of 0 makes process take no steps.
    const int64_t length = engine::truncateToInt64(rate * static_cast<double>(engine::kOneBeat));
    mStepLength = length > 0 ? length : 0;
    setGateLength(mGateLength);
}

void NoteSourceArpeggiatorComponentNode::setGateLength(double gateLength) noexcept VANTOR_NONBLOCKING
{
    mGateLength = gateLength;
    mGate = engine::truncateToInt64(static_cast<double>(mStepLength) * gateLength);
}

void NoteSourceArpeggiatorComponentNode::handleMessage(int32_t id,
                                                       engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    using Messages = NoteSourceArpeggiatorComponent;
    if (id == Messages::kReleaseNotesMessage) {
        mReleaseRequested = true;
        return;
    }
    if (id < Messages::kEnabledMessage || id > Messages::kOctavesMessage) {
        NoteStageNode::handleMessage(id, arguments);
        return;
    }
    if (arguments == nullptr || arguments->getCount() < 1)
        return;
    switch (id) {
    case Messages::kEnabledMessage:
        mEnabled = arguments->getBool(0);
        // Decided before updateProxy, which reads it: the own outport has to stay until process
        // has sent the note-offs.
        if (!mEnabled && mCount > 0)
            mReleasePending = true;
        updateProxy();
        return;
    case Messages::kRateMessage: setRate(arguments->getDouble(0)); return;
    case Messages::kShuffleMessage: mShuffle = arguments->getBool(0); return;
    case Messages::kGateLengthMessage: setGateLength(arguments->getDouble(0)); return;
    case Messages::kModeMessage:
        mRequestedMode = arguments->getInt(0);
        mModeChangePending = true;
        return;
    case Messages::kUsePressureToVelocityMessage: mPressureAsVelocity = arguments->getBool(0); return;
    case Messages::kOctavesMessage: mOctaves = arguments->getInt(0); return;
    default: return;
    }
}

void NoteSourceArpeggiatorComponentNode::setTransportInformation(const engine::BlockTimeInfo& transport) noexcept
    VANTOR_NONBLOCKING
{
    // Only the address is kept, so the record must stay valid through the next process call, which
    // uses it once and drops it.
    mTransport = &transport;
}

engine::ProcessCallback NoteSourceArpeggiatorComponentNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&NoteSourceArpeggiatorComponentNode::process>(this);
}

int32_t NoteSourceArpeggiatorComponentNode::periodOf(int32_t mode, int32_t length) noexcept VANTOR_NONBLOCKING
{
    const int32_t l = length;
    if (l <= 0)
        return 0;
    switch (mode) {
    case kUp:
    case kDown:
    case kFlow:
    case kConvergeUp:
    case kConvergeDown:
    case kDivergeUp:
    case kDivergeDown: return l;
    case kUpDown:
    // For L = 4 this is 6, since the two end notes play once per round; the next pair of modes
    // repeats them and has 8.
    case kDownUp: return l <= 1 ? 0 : 2 * l - 2;
    case kUpThenDown:
    case kDownThenUp: return 2 * l;
    case kThumbUp:
    case kThumbDown:
    case kPinkyUp:
    case kPinkyDown: return l + std::max(l - 2, 0);
    default: return 0; // all, random and unknown modes keep the index at 0
    }
}

int32_t NoteSourceArpeggiatorComponentNode::patternIndexOf(int32_t mode, int32_t s,
                                                           int32_t length) noexcept VANTOR_NONBLOCKING
{
    const int32_t l = length;
    if (l <= 0)
        return -1;
    const bool odd = (s & 1) != 0;
    // For L = 4, s from 0 to 5 gives 0 1 2 3 2 1; upThenDown gives 0 1 2 3 3 2 1 0 for s from 0 to
    // 7.
    const int32_t upDown = s < l ? s : 2 * l - s - 2;
    const int32_t upThenDown = s < l ? s : 2 * l - s - 1;
    // Moves out from the middle on alternating sides: 0, 1, -1, 2, -2. With L = 5, kDivergeUp
    // starts at 2 and gives 2 3 1 4 0.
    const int32_t spread = (odd ? 1 : -1) * ((s + 1) / 2);
    switch (mode) {
    case kUp:
    case kFlow: return s;
    case kUpDown: return upDown;
    case kUpThenDown: return upThenDown;
    case kDown: return l - s - 1;
    case kDownUp: return l - 1 - upDown;
    case kDownThenUp: return l - 1 - upThenDown;
    case kRandom: return engine::randomInteger() % l;
    case kConvergeUp: return odd ? l - s - 1 : s;
    case kConvergeDown: return odd ? s : l - s - 1;
    case kDivergeUp: return (l - 1) / 2 + spread;
    case kDivergeDown: return l - 1 - (l - 1) / 2 - spread;
    // For L = 4 this gives 0 1 0 2 0 3, and kPinkyUp gives 0 3 1 3 2 3.
    case kThumbUp: return odd ? s / 2 + 1 : 0;
    case kThumbDown: return l - 1 - (odd ? s / 2 + 1 : 0);
    case kPinkyUp: return odd ? l - 1 : s / 2;
    case kPinkyDown: return odd ? 0 : l - 1 - s / 2;
    default: return -1;
    }
}

int32_t NoteSourceArpeggiatorComponentNode::foldKey(int32_t key) noexcept VANTOR_NONBLOCKING
{
    if (key <= 127)
        return key;
    // 120 is a multiple of 12, so the note keeps its place in the octave: 135 becomes 123, while
    // 130 comes out as 130 again and then drops to 118.
    key = 120 + key % 12;
    return key > 127 ? key - 12 : key;
}

int32_t NoteSourceArpeggiatorComponentNode::length() const noexcept VANTOR_NONBLOCKING
{
    // One extra octave with three held notes gives 6. The product is taken in 64 bits because a
    // large octave setting would overflow int32.
    const int64_t l = (static_cast<int64_t>(mOctaves) + 1) * mCount;
    return static_cast<int32_t>(std::clamp<int64_t>(l, -1, kMostLength));
}

void NoteSourceArpeggiatorComponentNode::sortHeld() noexcept VANTOR_NONBLOCKING
{
    // Insertion sort: stable, and the list is short and mostly sorted.
    for (int32_t i = 1; i < mCount; ++i) {
        const Held entry = mHeld[i];
        // Channels stay below 16, so the key decides first: key 60 on channel 5 is 7685, key 61 on
        // channel 0 is 7808.
        const int32_t order = entry.key * 128 + entry.channel;
        int32_t j = i;
        for (; j > 0 && mHeld[j - 1].key * 128 + mHeld[j - 1].channel > order; --j)
            mHeld[j] = mHeld[j - 1];
        mHeld[j] = entry;
    }
}

int32_t NoteSourceArpeggiatorComponentNode::find(int32_t channel, int32_t key) const noexcept VANTOR_NONBLOCKING
{
    for (int32_t i = 0; i < mCount; ++i)
        if (mHeld[i].channel == channel && mHeld[i].key == key)
            return i;
    return -1;
}

void NoteSourceArpeggiatorComponentNode::updateStepIndex(int32_t v) noexcept VANTOR_NONBLOCKING
{
    // Also called after a removal, when the index may lie past the shorter period: index 2 with
    // period 2 becomes 0. A period of 0 must not reach the modulo.
    const int32_t period = mCount > 0 ? periodOf(mMode, length()) : 0;
    mStepIndex = period > 0 ? v % period : 0;
}

void NoteSourceArpeggiatorComponentNode::play(int32_t k, int32_t time) noexcept VANTOR_NONBLOCKING
{
    if (k < 0 || mCount == 0)
        return;
    // With three held notes, k = 4 is entry 1, one octave up. An entry remembers one sounding key,
    // so a second note-on before stop would lose the first key's note-off.
    Held& entry = mHeld[k % mCount];
    if (entry.sounding)
        return;
    const int64_t shifted = entry.key + int64_t{12} * (k / mCount);
    const int32_t key = foldKey(static_cast<int32_t>(std::min<int64_t>(shifted, 1 << 30)));
    emit(time, entry.channel, key, engine::NoteEvent::NOTE_ON, entry.velocity);
    entry.sounding = true;
    entry.soundingKey = static_cast<uint8_t>(key);
}

void NoteSourceArpeggiatorComponentNode::stop(int32_t i, int32_t time) noexcept VANTOR_NONBLOCKING
{
    Held& entry = mHeld[i];
    if (!entry.sounding)
        return;
    // Uses the key that was sent, which differs from entry.key after an octave shift or a fold.
    emitNoteOff(time, entry.channel, entry.soundingKey);
    entry.sounding = false;
    entry.soundingKey = 0xff;
}

void NoteSourceArpeggiatorComponentNode::allOff(int32_t time) noexcept VANTOR_NONBLOCKING
{
    for (int32_t i = 0; i < mCount; ++i)
        stop(i, time);
}

void NoteSourceArpeggiatorComponentNode::reset() noexcept VANTOR_NONBLOCKING
{
    // Has to come before mCount is cleared, as allOff only reaches entries below it.
    allOff(0);
    mCount = 0;
    mFreeRunPosition = 0;
    mStepIndex = 0;
    mReleaseRequested = false;
}

void NoteSourceArpeggiatorComponentNode::applyPendingMode() noexcept VANTOR_NONBLOCKING
{
    allOff(0);
    if (mRequestedMode >= 0 && mRequestedMode < kModeCount) {
        mMode = mRequestedMode;
    } else if (!mBadModeReported) {
        mBadModeReported = true;
        (void)engine::reportWithNumber(
            mReports, "Note source arpeggiator: mode out of range, previous mode kept: ", mRequestedMode);
    }
    // Follows the mode change because sorts() reads mMode. Going to all or flow leaves the list in
    // its present order.
    if (sorts())
        sortHeld();
    mModeChangePending = false;
}

void NoteSourceArpeggiatorComponentNode::takePressure(engine::NoteEvent e, int32_t channel, int32_t key, float velocity,
                                                      bool wrapped) noexcept VANTOR_NONBLOCKING
{
    const int32_t i = find(channel, key);
    if (i >= 0) {
        Held& entry = mHeld[i];
        entry.velocity = velocity;
        if (entry.sounding) {
            // The key is the second byte of a wrapped message: held key 60 sounding as 72 changes
            // that byte from 0x3c to 0x48.
            const uint32_t sounding = entry.soundingKey & 0x7fu;
            if (wrapped)
                e.midiMessage = (e.midiMessage & ~uint64_t{0xff00}) | (uint64_t{sounding} << 8);
            else
                e.key = static_cast<int32_t>(sounding);
        }
    }
    out().push(e);
}

void NoteSourceArpeggiatorComponentNode::handleEvent(const engine::NoteEvent& e, int64_t a,
                                                     int64_t b) noexcept VANTOR_NONBLOCKING
{
    const bool validKey = e.key >= 0 && e.key <= 127;
    const int32_t channel = e.channel & 15;
    // A break leads to the push at the end, which passes the event on unchanged; a return skips
    // it.
    switch (e.eventType) {
    case engine::NoteEvent::NOTE_ON: {
        if (!validKey)
            break;
        if (mCount == 0 && mStepLength > 0) {
            // With a step of 0.25 beats, a = 1.1 and b = 5.1, the offset is 0.1 and the first step
            // falls at b = 5.25. A negative position leaves a negative remainder, so a step is
            // added: -0.1 becomes 0.15.
            int64_t offset = a % mStepLength;
            if (offset < 0)
                offset += mStepLength;
            mNextStepTime = engine::wrappingAdd(b, mStepLength - offset);
            mGateEndTime = engine::wrappingAdd(mNextStepTime, mGate);
        }
        // Looked up before the limit test, so a repeated note still updates its velocity when the
        // list is full.
        if (const int32_t i = find(channel, e.key); i >= 0) {
            mHeld[i].velocity = e.value;
            return;
        }
        if (mCount >= kMaxNotes)
            return;
        mHeld[mCount++] = Held{static_cast<uint8_t>(channel), static_cast<uint8_t>(e.key), false, 0xff, e.value};
        if (sorts())
            sortHeld();
        return;
    }
    case engine::NoteEvent::NOTE_OFF: {
        const int32_t i = validKey ? find(channel, e.key) : -1;
        if (i < 0)
            break;
        // Stopped while index i is still this note; the copy then closes the gap without changing
        // the order, which all and flow depend on.
        stop(i, e.time);
        std::copy(mHeld + i + 1, mHeld + mCount, mHeld + i);
        --mCount;
        updateStepIndex(mStepIndex);
        return;
    }
    case engine::NoteEvent::PRESSURE_EXPRESSION:
        if (mPressureAsVelocity && validKey) {
            takePressure(e, channel, e.key, e.value, false);
            return;
        }
        break;
    case engine::NoteEvent::WRAPPED_MIDI_EVENT: {
        const auto status = static_cast<uint32_t>(e.midiMessage & 0xff);
        if (mPressureAsVelocity && (status & 0xf0) == 0xa0) {
            const auto key = static_cast<int32_t>((e.midiMessage >> 8) & 0x7f);
            const auto pressure = static_cast<float>((e.midiMessage >> 16) & 0x7f) / 127.0f;
            takePressure(e, static_cast<int32_t>(status & 0x0f), key, pressure, true);
            return;
        }
        break;
    }
    default: break;
    }
    out().push(e);
}

void NoteSourceArpeggiatorComponentNode::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    out().clear();
    const engine::BlockTimeInfo* transport = mTransport != nullptr ? mTransport : time;
    // Cleared before the early returns, so that a record is not used for a later block.
    mTransport = nullptr;
    if (!mEnabled) {
        if (mReleasePending) {
            if (mCount > 0) {
                reset();
                copyInput();
            } else {
                showOwnOutport(false);
                mReleasePending = false;
            }
        }
        return;
    }
    showOwnOutport(true);
    if (transport == nullptr) {
        copyInput();
        return;
    }
    const bool playing = transport->playing != 0;
    // The free-run position also tells the previous state, as it moves only while stopped: above 0
    // when playing means the transport has just started, and 0 when stopped means it has just
    // stopped.
    if ((playing && mFreeRunPosition > 0) || (!playing && mFreeRunPosition == 0) || mReleaseRequested)
        reset();
    // Done before the events, so that notes of this block are entered in the new mode's order.
    if (mModeChangePending)
        applyPendingMode();

    const auto* in = inputNotes();
    const uint16_t events = in != nullptr ? in->getCount() : 0;
    uint16_t next = 0;
    const int32_t frames = transport->frames;
    int64_t a = mFreeRunPosition;
    int64_t b = a;
    for (int32_t j = 0; j < frames; ++j) {
        if (playing) {
            a = arpeggioPositionAt(*transport, j);
            b = arpeggioBeatCountAt(*transport, j);
        } else {
            a = b = mFreeRunPosition;
            mFreeRunPosition += transport->beatsPerSample;
        }
        if (mShuffle) {
            // Taken at the position but added to both, so that the distance between position and
            // count is unchanged.
            const int64_t shift = transport->applyGrooveShuffle(a) - a;
            a += shift;
            b += shift;
        }
        // Events of this frame (and any of earlier ones), in order; on the
        // last frame also those past the block.
        const bool last = j + 1 == frames;
        while (next < events) {
            const engine::NoteEvent& e = *in->eventAt(next);
            if (!last && (e.time >> 8) > j)
                break;
            handleEvent(e, a, b);
            ++next;
        }
        const int32_t t = j << 8;
        // At most one step is taken per frame. The gate is tested only when no step is due, so
        // with a gate length of 1 or more the notes last until the next step.
        if (mStepLength > 0 && b >= mNextStepTime) {
            if (mCount > 0) {
                allOff(t);
                updateStepIndex(mStepIndex + 1);
                if (mMode == kAll) {
                    for (int32_t i = 0; i < mCount; ++i)
                        play(i, t);
                } else {
                    play(patternIndexOf(mMode, mStepIndex, length()), t);
                }
            }
            // Both times build on the planned step time, not on b, so the delay to the next whole
            // frame does not add up.
            mGateEndTime = engine::wrappingAdd(mNextStepTime, mGate);
            mNextStepTime = engine::wrappingAdd(mNextStepTime, mStepLength);
        } else if (b >= mGateEndTime) {
            allOff(t);
        }
    }
    // Finds events left only when the block has no frames, as the last frame takes all that
    // remain.
    for (; next < events; ++next)
        handleEvent(*in->eventAt(next), a, b);
}

} // namespace zrv::core
