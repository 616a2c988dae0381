/*
 * Sends the transport as MIDI clock and timecode, and follows incoming MIDI clock as a tempo for
 * each sample. The clock master and timecode nodes write into a MidiSyncOutput, which lends its
 * outport to an embedded note source node; each block clears that buffer first, then fills it in
 * sample order. The clock slave runs the other way: readTransport handles Start, Continue, Stop
 * and song position for the block, then processSlave takes clocks sample by sample and steers its
 * own position towards them. Settings arrive through handleMessage between blocks, and offsets in
 * milliseconds are turned into samples again whenever the sample rate changes.
 */
#include "engine/nodes/sequencing/MidiSyncNodes.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/FixedPoint.h"
#include "engine/io/midi/MidiDevices.h"
#include "engine/io/midi/MidiInputParser.h"
#include "engine/nodes/routing/IoBusNodes.h"
#include "engine/nodes/routing/NoteInputSourceNodes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zrv::core {

namespace {

// Packed MIDI words carry the status in the lowest byte, so a one-byte message is just its status
// and data bytes are shifted in above it.
constexpr uint32_t kClock = 0xF8;
constexpr uint32_t kStart = 0xFA;
constexpr uint32_t kContinue = 0xFB;
constexpr uint32_t kStop = 0xFC;
constexpr uint32_t kQuarterFrame = 0xF1;
constexpr double kBeat = 4294967296.0; // 2^32

// Beat positions are 32.32 fixed point: 0x180000000 gives 1.5 quarter notes.
double beatsOf(int64_t fixed) noexcept VANTOR_NONBLOCKING { return static_cast<double>(fixed) / kBeat; }

// Truncates towards zero: 10 ms at 48000 Hz gives 480 samples, and a negative offset gives a
// negative count.
int32_t offsetSamplesOf(double rate, double milliseconds) noexcept VANTOR_NONBLOCKING
{
    const double samples = rate * milliseconds * 0.001;
    // NaN passes through std::clamp unchanged and has no integer value, so it is caught before the
    // cast; infinities are handled by the clamp.
    if (!(samples == samples))
        return 0;
    return static_cast<int32_t>(std::clamp(samples, -2147483648.0, 2147483647.0));
}

// The clamp keeps the cast inside the int64 range; NaN gives 0.
int64_t floorToInt(double x) noexcept VANTOR_NONBLOCKING
{
    const double f = std::floor(x);
    if (!(f == f))
        return 0;
    return static_cast<int64_t>(std::clamp(f, -9.0e18, 9.0e18));
}

// floor(x) mod m for m > 0, never negative.
int32_t floorMod(int64_t x, int32_t m) noexcept VANTOR_NONBLOCKING
{
    // The remainder takes the sign of x, so -1 with m = 24 gives -1 here and 23 after the
    // correction.
    const int64_t r = x % m;
    return static_cast<int32_t>(r < 0 ? r + m : r);
}

} // namespace

// ---- the output

MidiSyncOutput::MidiSyncOutput() : mOutport(12, kCapacity) {}

// The cast relies on the outport having been constructed for note events; every send and every
// per-block clear goes through here.
engine::EventBuffer<engine::NoteEvent>& MidiSyncOutput::events() noexcept VANTOR_NONBLOCKING
{
    return *static_cast<engine::EventBuffer<engine::NoteEvent>*>(mOutport.buffer());
}

// A null node or one of another type leaves mSource untouched, so callers must test source()
// afterwards.
void MidiSyncOutput::installOn(engine::EngineNode* sourceNode) noexcept VANTOR_NONBLOCKING
{
    auto* source = dynamic_cast<NoteSourceNode*>(sourceNode);
    if (source == nullptr)
        return;
    mSource = source;
    source->setOutput(&mOutport);
    source->refreshAndNotifyParent();
}

void MidiSyncOutput::uninstall() noexcept VANTOR_NONBLOCKING
{
    // The source is only cleared while it still shows this outport; an output that someone else
    // has set since stays in place.
    if (mSource != nullptr && mSource->getOutport(0) == &mOutport)
        mSource->setOutput(nullptr);
    mSource = nullptr;
}

// The event's time is the sample in 24.8 fixed point, hence the factor 256. System messages (0xF0
// and up) use the low nibble as part of the status, so they get channel 0 instead of a channel
// taken from it.
void MidiSyncOutput::sendShort(int32_t sample, uint32_t message) noexcept VANTOR_NONBLOCKING
{
    engine::NoteEvent event(sample * 256, (message & 0xF0) == 0xF0 ? 0 : static_cast<int32_t>(message & 0x0F), 0,
                            engine::NoteEvent::WRAPPED_MIDI_EVENT, 0.0f, 0);
    event.midiMessage = message;
    events().push(event);
}

// The length and the bytes are copied over the event's raw storage at fixed offsets, so the clamp
// to kMaxSysexBytes is what keeps the copy within the event; longer data is cut off.
void MidiSyncOutput::sendSysex(int32_t sample, const uint8_t* bytes, int32_t count) noexcept VANTOR_NONBLOCKING
{
    count = std::clamp(count, 0, engine::NoteEvent::kMaxSysexBytes);
    engine::NoteEvent event(sample * 256, 0, 0, engine::NoteEvent::SYSTEM_EXCLUSIVE, 0.0f, 0);
    auto* raw = reinterpret_cast<unsigned char*>(&event);
    std::memcpy(raw + engine::NoteEvent::kSysexLengthOffset, &count, sizeof count);
    std::memcpy(raw + engine::NoteEvent::kSysexDataOffset, bytes, static_cast<size_t>(count));
    events().push(event);
}

// Song position counts sixteenth notes in 14 bits, low seven bits first. Beat 40 gives 160, so the
// data bytes are 0x20 and 0x01 and the word is 0x0120F2. Negative positions, as in a pre-roll,
// become 0, and anything past 16383 stays at 16383.
uint32_t songPositionMessage(double beats) noexcept VANTOR_NONBLOCKING
{
    const double rounded = std::round(4.0 * beats); // halves away from zero
    const int32_t v = rounded == rounded ? static_cast<int32_t>(std::clamp(rounded, 0.0, 16383.0)) : 0;
    return 0xF2u | (static_cast<uint32_t>(v & 0x7F) << 8) | (static_cast<uint32_t>((v >> 7) & 0x7F) << 16);
}

// ---- the senders

MidiSyncSenderNode::MidiSyncSenderNode(engine::NodeOwner* component, engine::EngineNode* sourceNode)
    : ComponentNode(component)
{
    mOutput.installOn(sourceNode);
    // As embedder this node is told through embeddedNodeDisposed when the source goes first.
    if (mOutput.source() != nullptr)
        mOutput.source()->setEmbedder(this);
}

MidiSyncSenderNode::~MidiSyncSenderNode()
{
    // The pointer is fetched before uninstall, which sets it to null; the source must stop showing
    // the outport before that outport is destroyed with mOutput.
    NoteSourceNode* source = mOutput.source();
    mOutput.uninstall();
    engine::EngineNode::deleteEmbedded(source);
}

// Without this the destructor would uninstall from and delete a node that is already gone.
void MidiSyncSenderNode::embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING
{
    if (&node == mOutput.source())
        mOutput.forgetSource();
}

// ---- the clock master

MidiClockMasterComponentNode::MidiClockMasterComponentNode(engine::NodeOwner* component,
                                                           const MidiClockMasterSettings& settings,
                                                           engine::EngineNode* sourceNode)
    : MidiSyncSenderNode(component, sourceNode),
      mOffsetMilliseconds(settings.offsetMilliseconds),
      mSendSongPosition(settings.sendSongPosition),
      mSendStartStop(settings.sendStartStop)
{
}

// Keeps the milliseconds as well, because process has to convert them again when the rate changes.
void MidiClockMasterComponentNode::setOffset(double milliseconds) noexcept VANTOR_NONBLOCKING
{
    mOffsetMilliseconds = milliseconds;
    mOffsetSamples = offsetSamplesOf(mOffsetRate, milliseconds);
}

void MidiClockMasterComponentNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    // The voice count belongs to the base class and is sorted out first; messages without
    // arguments go there too, so the cases below can read theirs unchecked.
    if (id == kVoiceCountMessage || arguments == nullptr) {
        ComponentNode::handleMessage(id, arguments);
        return;
    }
    switch (id) {
    case midi_sync_messages::kMasterOffset: setOffset(arguments->getDouble(0)); break;
    case midi_sync_messages::kMasterSongPosition: mSendSongPosition = arguments->getBool(0); break;
    case midi_sync_messages::kMasterStartStop: mSendStartStop = arguments->getBool(0); break;
    default: ComponentNode::handleMessage(id, arguments); break;
    }
}

engine::ProcessCallback MidiClockMasterComponentNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&MidiClockMasterComponentNode::process>(this);
}

// Sets all three positions together, so the clock does not have to chase the target after a start
// or a jump.
void MidiClockMasterComponentNode::restartAt(double position) noexcept VANTOR_NONBLOCKING
{
    mClockPosition = mAccumulated = mTarget = position;
}

void MidiClockMasterComponentNode::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // Cleared before the early return, so a block without a valid rate does not repeat the
    // previous block's events.
    mOutput.events().clear();
    const double rate = time->sampleRate;
    if (!(rate > 0.0))
        return;
    if (rate != mOffsetRate) {
        mOffsetRate = rate;
        setOffset(mOffsetMilliseconds);
    }
    const int32_t n = time->frames;
    const int32_t latency = time->latencyOffset;
    // The pre-roll end is moved by the same latency as the history reads. INT32_MIN stands for no
    // end and becomes INT64_MIN, which no sample index is below or equal to; the sum is made in 64
    // bits so it cannot overflow.
    const int64_t preRollEnd =
        time->preRollEndOffset == INT32_MIN ? INT64_MIN : static_cast<int64_t>(time->preRollEndOffset) + latency;
    // Quarter notes per sample at one beat per minute; multiplied by a tempo it gives the advance
    // for one sample.
    const double k = (1.0 / rate) / 60.0;
    for (int32_t i = 0; i < n; ++i) {
        // Position, flags and tempo are looked up with the same latency so they describe the same
        // moment. Where a history has no entry, the current block's value is used.
        const int64_t* positionEntry = time->positionHistory.lookBack(n, i, latency);
        const uint8_t* flagEntry = time->flagHistory.lookBack(n, i, latency);
        const double* tempoEntry = time->tempoHistory.lookBack(n, i, latency);
        const double p = positionEntry != nullptr ? beatsOf(*positionEntry) : beatsOf(time->beatPositionAt(i));
        const bool playing =
            flagEntry != nullptr ? (*flagEntry & engine::kTransportPlayingFlag) != 0 : time->playing != 0;
        const bool inPreRoll = time->inPreRoll != 0 || i < preRollEnd;
        if (!playing) {
            // Only the first stopped sample sends Stop; mWasPlaying is updated at the end of each
            // sample.
            if (mWasPlaying) {
                if (mSendStartStop)
                    mOutput.sendShort(i, kStop);
                mStopPosition = beatsOf(time->beatPositionAt(i));
            }
        } else if (!inPreRoll && !mWasPlaying) {
            // Receivers take a song position only while stopped, as this file's own slave does, so
            // Stop goes out first and Continue after it.
            if (mSendSongPosition) {
                if (mSendStartStop)
                    mOutput.sendShort(i, kStop);
                mOutput.sendShort(i, songPositionMessage(p));
            }
            if (mSendStartStop)
                mOutput.sendShort(i, mSendSongPosition || std::fabs(mStopPosition - p) < 0.1 ? kContinue : kStart);
            mWasPlaying = true;
            restartAt(p);
        } else if (time->jumped != 0 && !inPreRoll && mSendSongPosition && i == time->jumpOffset) {
            // A jump during playback repeats the sequence Stop, song position, Continue on the
            // very sample of the jump. With song position off this branch is not taken.
            if (mSendStartStop)
                mOutput.sendShort(i, kStop);
            mOutput.sendShort(i, songPositionMessage(p));
            if (mSendStartStop)
                mOutput.sendShort(i, kContinue);
            restartAt(p);
        } else if (i == preRollEnd) {
            // Playback that began in the pre-roll has sent no Start so far; it goes out at the
            // pre-roll's end.
            if (mSendStartStop)
                mOutput.sendShort(i, kStart);
            restartAt(p);
        }
        // The clock.
        double tempo = tempoEntry != nullptr ? *tempoEntry : (time->tempo != nullptr ? time->tempo[i] : 0.0);
        if (!(tempo == tempo) || tempo < 0.0)
            tempo = 0.0;
        // This part runs while stopped as well, so clocks keep flowing between Stop and the next
        // start.
        const double c = k * tempo;
        mAccumulated += c;
        mTarget = mAccumulated + static_cast<double>(mOffsetSamples - time->hostFrames) * c;
        double d = mTarget - mClockPosition;
        // The step towards the target is held to between half and twice the tempo, and to 20 and
        // 300 beats per minute: at 120 the clock runs between 60 and 240. The lower bound is
        // applied last and wins, so a tempo of 0 still clocks at 20, and the position always moves
        // forward between restarts.
        d = std::min(d, std::min(2.0 * c, 300.0 * k));
        d = std::max(d, std::max(c / 2.0, 20.0 * k));
        mClockPosition += d;
        const double count = std::floor(24.0 * mClockPosition);
        // There are 24 clocks to a quarter note. A restart that moves the count by many steps, in
        // either direction, still sends a single clock.
        if (std::fabs(count - mLastClockCount) >= 1.0) {
            mLastClockCount = count;
            mOutput.sendShort(i, kClock);
        }
        mWasPlaying = playing;
    }
}

// ---- the clock slave

MidiClockSlaveComponentNode::MidiClockSlaveComponentNode(engine::NodeOwner* component,
                                                         const MidiClockSlaveSettings& settings,
                                                         engine::EngineNode* sourceNode, double sampleRate)
    : ComponentNode(component),
      mOffsetMilliseconds(settings.offsetMilliseconds),
      mSampleRate(sampleRate > 0.0 ? sampleRate : 48000.0),
      mSmoothness(settings.smoothness)
{
    mOffsetSamples = offsetSamplesOf(mSampleRate, mOffsetMilliseconds);
    // Both factors scale the catch-up speed in processSlave and depend on the rate: the fast one
    // is 1.5 at 44100 Hz and about 1.22 at 88200 Hz.
    mFastFactor = std::pow(1.5, 44100.0 / mSampleRate);
    mSlowFactor = std::pow(1.00000005, 44100.0 / mSampleRate);
    std::fill(std::begin(mTempo), std::end(mTempo), kInitialTempo);
    setSource(sourceNode);
}

// A node of another type counts as no source.
void MidiClockSlaveComponentNode::setSource(engine::EngineNode* node) noexcept VANTOR_NONBLOCKING
{
    mSourceNode = dynamic_cast<DirectMidiNoteSourceNode*>(node);
    mSourceChanged = true;
}

void MidiClockSlaveComponentNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id == kVoiceCountMessage) {
        ComponentNode::handleMessage(id, arguments);
        return;
    }
    switch (id) {
    case midi_sync_messages::kSlaveSource:
        // A message without arguments removes the source. Whether there is a callback depends on
        // the source, so the node is refreshed afterwards.
        setSource(arguments != nullptr ? static_cast<engine::EngineNode*>(arguments->getPointer(0)) : nullptr);
        refreshAndNotifyParent();
        break;
    case midi_sync_messages::kSlaveOffset:
        if (arguments != nullptr) {
            mOffsetMilliseconds = arguments->getDouble(0);
            mOffsetSamples = offsetSamplesOf(mSampleRate, mOffsetMilliseconds);
        }
        break;
    case midi_sync_messages::kSlaveSmoothness:
        if (arguments != nullptr)
            mSmoothness = arguments->getDouble(0);
        break;
    default: ComponentNode::handleMessage(id, arguments); break;
    }
}

// Null means there is nothing to read. isSlaveEnabled does not ask for an open input, so the slave
// may run with null rings and then carries on at its last tempo.
MidiSystem::MidiClockRings* MidiClockSlaveComponentNode::rings() const noexcept VANTOR_NONBLOCKING
{
    if (mRingsOverride != nullptr)
        return mRingsOverride;
    if (mSourceNode == nullptr || mSourceNode->isDisabled() || !mSourceNode->isInputOpen())
        return nullptr;
    // The device objects stay in their table for the life of the process.
    MidiSystem::MidiInput* input = MidiSystem::getMidiInputDevice(mSourceNode->deviceIndex());
    return input != nullptr ? &input->getParser().getClockRings() : nullptr;
}

bool MidiClockSlaveComponentNode::isSlaveEnabled() const noexcept VANTOR_NONBLOCKING
{
    if (mRingsOverride != nullptr)
        return true;
    return mSourceNode != nullptr && !mSourceNode->isDisabled() && mSourceNode->deviceIndex() >= 0 &&
           mSourceNode->deviceIndex() < MidiSystem::MAX_MIDI_DEVICES;
}

engine::ProcessCallback MidiClockSlaveComponentNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (!isSlaveEnabled())
        return {};
    return engine::ProcessCallback::make<&MidiClockSlaveComponentNode::processBlock>(this);
}

// Hands out each received position once; when there is none, quarterNotes is left as it was.
bool MidiClockSlaveComponentNode::takeSongPosition(double& quarterNotes) noexcept VANTOR_NONBLOCKING
{
    if (!mSongPositionReceived)
        return false;
    mSongPositionReceived = false;
    quarterNotes = mSongPosition;
    return true;
}

// Pretends a clock arrived one clock interval before time, at the current tempo: 2.5e9 / 120 is
// about 20.8 ms. The next clock then measures a plausible spacing instead of the length of the
// pause. mClockTempo must be positive here.
void MidiClockSlaveComponentNode::reseed(int64_t time) noexcept VANTOR_NONBLOCKING
{
    for (double& stage : mStages)
        stage = mClockTempo;
    mLastTickTime = time - static_cast<int64_t>(2.5e9 / mClockTempo);
    mHasTick = true;
}

void MidiClockSlaveComponentNode::readTransport(int64_t end, int64_t blockStart, int64_t hostTime, double rate,
                                                int32_t subOffset, int32_t& startSample) noexcept VANTOR_NONBLOCKING
{
    using MidiSystem::MidiClockEntry;
    MidiSystem::MidiClockRings* r = rings();
    if (r == nullptr)
        return;
    while (const MidiClockEntry* entry = r->transport.front()) {
        const auto t = static_cast<int64_t>(entry->time);
        // Entries stamped after this block stay in the ring for a later one.
        if (t >= end)
            break;
        switch (entry->kind) {
        case MidiClockEntry::START:
            mPlayState = 2;
            mTickCount = 0;
            // A gap above 250 ms, the clock spacing at 10 beats per minute, means the clock had
            // paused and its last stamp is useless for measuring.
            if (!mHasTick || engine::wrappingSubtract(t, mLastTickTime) > 250'000'000)
                reseed(t);
            mClockBeats = mSlaveTarget = mSlavePosition = 0.0;
            mContinuing = false;
            // A Start from before the block has taken full effect already, and startSample stays
            // -1. Otherwise it is the offset in the block: 5 ms after hostTime at 48000 Hz with
            // subOffset 100 gives 240 - 100 = 140.
            if (t >= blockStart)
                startSample = static_cast<int32_t>(static_cast<double>(t - hostTime) * rate * 1e-9 - subOffset);
            break;
        case MidiClockEntry::CONTINUE:
            // Unlike Start, Continue keeps the tick count and the beats.
            if (!mHasTick || engine::wrappingSubtract(t, mLastTickTime) > 250'000'000)
                reseed(t);
            mPlayState = 2;
            mContinuing = true;
            break;
        case MidiClockEntry::STOP: mPlayState = 0; break;
        case MidiClockEntry::SONG_POSITION:
            // Accepted only while stopped; the value counts sixteenths, so 8 becomes 2.0 quarter
            // notes.
            if (mPlayState == 0) {
                mSongPositionReceived = true;
                mSongPosition = static_cast<double>(entry->value) * 0.25;
            }
            break;
        default: break; // a kind the ring does not define: skipped
        }
        // The breaks above leave only the switch, so every handled entry is removed, unknown kinds
        // included. The entry must not be used after this.
        r->transport.popFront();
    }
}

void MidiClockSlaveComponentNode::takeClock(int64_t time) noexcept VANTOR_NONBLOCKING
{
    // Stamps are wall-clock nanoseconds since 1601, past INT64_MAX today:
    // only their wrapping differences count. The first clock only sets the
    // time the next one is measured from.
    const double dt = mHasTick ? static_cast<double>(engine::wrappingSubtract(time, mLastTickTime)) * 1e-9 : 0.0;
    if (!mHasTick) {
        mLastTickTime = time;
        mHasTick = true;
    }
    // Equal or reversed stamps, or a spacing above 1,000 quarter notes per
    // minute (2.5 / dt), leave the tempo alone; the clock still counts.
    if (dt > 0.0025) {
        // The smoothing time is about 20 ms at smoothness 0 and 16 times that at 1. With clocks
        // 20.8 ms apart, a new value then weighs about 0.51 or 0.06 in each stage.
        const double tau = std::exp2(4.0 * mSmoothness) * 0.019894367886486918;
        const double a = dt / (tau + dt);
        mStages[0] = a * 2.5 / dt + (1.0 - a) * mStages[0];
        // Four low-pass stages in a row, each fed by the value the stage before has just reached;
        // the last one is the tempo.
        for (int j = 1; j < 4; ++j)
            mStages[j] = (1.0 - a) * mStages[j] + a * mStages[j - 1];
        // The tempo is used as a divisor and a speed, so NaN, zero and negative results are
        // discarded.
        if (mStages[3] == mStages[3] && mStages[3] > 0.0)
            mClockTempo = mStages[3];
    }
    if (dt > 0.0)
        mLastTickTime = time;
    // Replaces the beats extrapolated since the last clock, so errors do not pile up. The count is
    // raised afterwards: the first clock after a Start is beat 0, the 25th is beat 1.
    mClockBeats = static_cast<double>(mTickCount) / 24.0;
    ++mTickCount;
}

void MidiClockSlaveComponentNode::processSlave(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING
{
    const double r = time.sampleRate > 0.0 ? time.sampleRate : mSampleRate;
    if (r != mSampleRate) {
        mSampleRate = r;
        mOffsetSamples = offsetSamplesOf(r, mOffsetMilliseconds);
        mFastFactor = std::pow(1.5, 44100.0 / r);
        mSlowFactor = std::pow(1.00000005, 44100.0 / r);
    }
    mSourceChanged = false;
    // Bounds the writes to mTempo below.
    const int32_t n = std::clamp(time.frames, 0, kMaxFrames);
    const int32_t s = time.hostOffset;
    const int64_t h = time.timeStamp;
    const auto rate = static_cast<int64_t>(r);
    // Multiplies before dividing to keep precision: 480 samples at 48000 Hz are 10,000,000 ns.
    const auto nanosAt = [&](int64_t samples) { return h + samples * 1'000'000'000 / rate; };
    int32_t startSample = -1;
    // Must come before the loop, since a Start reseeds the tempo filter that the block's clocks
    // then feed.
    readTransport(nanosAt(static_cast<int64_t>(s) + n), nanosAt(s), h, r, s, startSample);
    MidiSystem::MidiClockRings* ringsNow = rings();
    // Quarter notes per sample at 400 beats per minute.
    const double limit = 400.0 / 60.0 / r;
    for (int32_t i = 0; i < n; ++i) {
        if (i == startSample) {
            // Clocks earlier in this block have already advanced the count; counting starts afresh
            // at the Start's own sample.
            mTickCount = 0;
            mClockBeats = mSlaveTarget = 0.0;
        }
        if (ringsNow != nullptr) {
            // Takes every clock stamped before the end of sample i, so late ones from earlier
            // blocks are taken at sample 0.
            const int64_t end = nanosAt(static_cast<int64_t>(s) + i + 1);
            while (const MidiSystem::MidiClockEntry* entry = ringsNow->clock.front()) {
                const auto stamp = static_cast<int64_t>(entry->time);
                if (stamp >= end)
                    break;
                if (entry->kind == MidiSystem::MidiClockEntry::CLOCK)
                    takeClock(stamp);
                ringsNow->clock.popFront();
            }
        }
        const double beatsPerSample = mClockTempo / 60.0 / r;
        mSlaveTarget = static_cast<double>(mOffsetSamples) * beatsPerSample + mClockBeats;
        // Positive when the slave lags behind the clock, negative when it is ahead.
        const double d = mSlaveTarget - mSlavePosition;
        double step;
        // More than 700 samples behind, it hurries; slightly behind, it runs practically at the
        // clock's tempo; level or ahead, it slows down but keeps at least 20 beats per minute, so
        // it never stops or goes backwards. At 120 and 44100 Hz that means 180 when hurrying and
        // 80 when well ahead.
        if (d > 700.0 * beatsPerSample)
            step = std::min({mFastFactor * beatsPerSample, limit, d});
        else if (d > std::min(mSlowFactor * beatsPerSample, limit))
            step = std::min(mSlowFactor * beatsPerSample, limit);
        else
            step = std::max(
                {beatsPerSample / (d >= beatsPerSample / 700.0 ? mSlowFactor : mFastFactor), (1.0 / r) / 3.0, d});
        mSlavePosition += step;
        mClockBeats += beatsPerSample;
        // The step expressed as beats per minute, one value for each sample.
        mTempo[i] = step * 60.0 * r;
    }
}

// ---- the timecode

MidiTimecodeComponentNode::MidiTimecodeComponentNode(engine::NodeOwner* component, const MidiTimecodeRateSettings& rate,
                                                     engine::EngineNode* sourceNode)
    : MidiSyncSenderNode(component, sourceNode)
{
    setRate(rate);
}

void MidiTimecodeComponentNode::setRate(const MidiTimecodeRateSettings& rate) noexcept VANTOR_NONBLOCKING
{
    // Rates that are not positive, NaN included, fall back to 24; wholeFrames is a divisor in
    // floorMod and must not be 0.
    mFramesPerSecond = rate.framesPerSecond > 0.0 ? rate.framesPerSecond : 24.0;
    mWholeFrames = rate.wholeFrames > 0 ? rate.wholeFrames : 24;
    mRateCode = rate.rateValue;
}

void MidiTimecodeComponentNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id == midi_sync_messages::kTimecodeRate && arguments != nullptr) {
        setRate({arguments->getDouble(0), arguments->getInt(1), arguments->getInt(2)});
        return;
    }
    ComponentNode::handleMessage(id, arguments);
}

engine::ProcessCallback MidiTimecodeComponentNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&MidiTimecodeComponentNode::process>(this);
}

void MidiTimecodeComponentNode::sendFullFrame(int32_t sample, double seconds, int64_t frame) noexcept VANTOR_NONBLOCKING
{
    // Quarter frames begin again with piece 0, so the receiver gets a complete new set after the
    // full frame.
    mLastQuarterFrame = -1;
    mNextPiece = 0;
    // One frame behind, as at a start from frame 0: the quarter frames' own
    // steps (after pieces 3 and 7) then bring it to the frame they describe
    // instead of one past it, which would send a second full frame.
    mCurrentFrame = frame - 1;
    const int64_t whole = floorToInt(seconds);
    // The hour byte carries the rate in bits 5 and 6: 1 h 2 min 5 s at 25 frames per second gives
    // 0x21, 2, 5, 0. Hours wrap at 24.
    const uint8_t bytes[10] = {
        0xF0,
        0x7F,
        0x7F,
        0x01,
        0x01,
        static_cast<uint8_t>(floorMod(floorToInt(seconds / 3600.0), 24) | ((mRateCode & 3) * 32)),
        static_cast<uint8_t>(floorMod(floorToInt(seconds / 60.0), 60)),
        static_cast<uint8_t>(floorMod(whole, 60)),
        static_cast<uint8_t>(floorMod(frame, mWholeFrames)),
        0xF7};
    mOutput.sendSysex(sample, bytes, 10);
}

void MidiTimecodeComponentNode::sendQuarterFrame(int32_t sample, double seconds,
                                                 int64_t frame) noexcept VANTOR_NONBLOCKING
{
    const int32_t piece = mNextPiece;
    uint32_t data = 0;
    switch (piece) {
    case 0:
        // The time is captured once at piece 0. The eight pieces span two frames, and reading it
        // anew for each would mix digits of different times.
        mHours = static_cast<uint8_t>(floorMod(floorToInt(seconds / 3600.0), 24));
        mMinutes = static_cast<uint8_t>(floorMod(floorToInt(seconds / 60.0), 60));
        mSecondsField = static_cast<uint8_t>(floorMod(floorToInt(seconds), 60));
        mFrames = static_cast<uint8_t>(floorMod(frame, mWholeFrames));
        data = 0x00u | (mFrames & 0x0Fu);
        break;
    case 1: data = 0x10u | (mFrames >> 4); break;
    case 2: data = 0x20u | (mSecondsField & 0x0Fu); break;
    case 3:
        data = 0x30u | (mSecondsField >> 4);
        ++mCurrentFrame;
        break;
    case 4: data = 0x40u | (mMinutes & 0x0Fu); break;
    case 5: data = 0x50u | (mMinutes >> 4); break;
    case 6: data = 0x60u | (mHours & 0x0Fu); break;
    default:
        // Holds the top hour bit and the rate: hour 17 at 25 frames per second gives 0x70 | 1 | 2
        // = 0x73.
        data = 0x70u | (mHours >> 4) | (static_cast<uint32_t>(mRateCode & 3) * 2);
        ++mCurrentFrame;
        break;
    }
    mOutput.sendShort(sample, kQuarterFrame | (data << 8));
    mNextPiece = (piece + 1) & 7;
}

void MidiTimecodeComponentNode::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    mOutput.events().clear();
    if (time->playing == 0) {
        mWasPlaying = false;
        // While stopped, a full frame follows the playback start position. Sending one for frame
        // 250 sets mCurrentFrame to 249, so the next block finds 250 within the window and stays
        // silent.
        const int64_t f = floorToInt(time->playbackStartSeconds * mFramesPerSecond);
        if (f < mCurrentFrame || f > mCurrentFrame + 1)
            sendFullFrame(0, time->playbackStartSeconds, f);
        return;
    }
    if (!mWasPlaying) {
        mWasPlaying = true;
        // Starting at frame 0 falls inside the window and needs no full frame; a start further on
        // triggers one at the first sample.
        mCurrentFrame = mLastQuarterFrame = -1;
        mNextPiece = 0;
    }
    const double step = time->sampleRate > 0.0 ? 1.0 / time->sampleRate : 0.0;
    for (int32_t i = 0; i < time->frames; ++i) {
        const double seconds = time->transportSeconds + static_cast<double>(i) * step;
        const double x = seconds * mFramesPerSecond;
        const int64_t f = floorToInt(x);
        const int64_t q = floorToInt(4.0 * x);
        // The frame may equal mCurrentFrame or be one ahead; anything else is a jump and is
        // announced before the quarter frame on the same sample.
        if (f < mCurrentFrame || f > mCurrentFrame + 1)
            sendFullFrame(i, seconds, f);
        // Four per frame: at 25 frames per second and 48000 Hz, one every 480 samples.
        if (q != mLastQuarterFrame) {
            mLastQuarterFrame = q;
            sendQuarterFrame(i, seconds, f);
        }
    }
}

} // namespace zrv::core
