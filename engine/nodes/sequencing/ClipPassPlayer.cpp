/*
 * Plays the playback records of one clip at a time, as note events on a note port and as two
 * time-stretched streams with gains in a stereo buffer. beginBlock clears the notes, startAt takes
 * up a clip at a position, render walks the records over a range, and endBlock sends what is left
 * over. Times inside a block are in 1/256 sample, positions in 2^-32 beat. stopNow does not end
 * notes at once but parks them as pending note offs, and can keep streams running; a following
 * startAt cancels or claims those that go on, and endBlock finishes the rest.
 */
#include "engine/nodes/sequencing/ClipPassPlayer.h"

#include "engine/media/MediaItem.h"
#include "engine/media/timestretch/BackgroundProcessingTimeStretchEngine.h"
#include "engine/model/engine_configuration/EngineSettings.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zrv::core {

namespace {

constexpr double kBeatScale = 0x1p-32;

// Builds the value from the highest byte down, so unaligned records read the same on any host: the
// bytes 0x34, 0x12 give 0x1234. At most 8 bytes fit.
uint64_t readLittle(const uint8_t* p, int32_t bytes) noexcept VANTOR_NONBLOCKING
{
    uint64_t v = 0;
    for (int32_t i = bytes - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

float readFloat(const uint8_t* p) noexcept VANTOR_NONBLOCKING
{
    const auto bits = static_cast<uint32_t>(readLittle(p, 4));
    float f = 0.0f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// a - b, saturating: positions decoded from a peer's records can lie
// arbitrarily far apart.
int64_t difference(int64_t a, int64_t b) noexcept VANTOR_NONBLOCKING
{
    int64_t r = 0;
    // The subtraction can only overflow upward when b is negative and only downward otherwise, so
    // the sign of b picks the limit.
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? INT64_MAX : INT64_MIN;
    return r;
}

// Eases a linear ramp at both ends and clamps it first: 0.25 gives 2.5 x 0.0625 = 0.15625. Ramps
// that overshoot 0 or 1 therefore need no clamp of their own.
float smoothstep(float x) noexcept VANTOR_NONBLOCKING
{
    const float c = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
    return (3.0f - 2.0f * c) * c * c;
}

engine::NoteEvent emptyNote() noexcept VANTOR_NONBLOCKING
{
    engine::NoteEvent e{};
    e.eventType = engine::NoteEvent::EMPTY;
    e.marker = 1;
    return e;
}

// The range a chased expression of a note-event kind must lie in.
bool chaseable(int32_t kind, float v) noexcept VANTOR_NONBLOCKING
{
    // A value carried forward to the start position can leave its range; startAt then skips that
    // expression instead of clamping it. Kinds not listed are not chased.
    switch (kind) {
    case 2:
    case 12: return v >= -24.0f && v <= 24.0f;
    case 3: return v >= 0.0f && v <= 2.0f;
    case 6:
    case 10: return v >= 0.0f && v <= 1.0f;
    case 4:
    case 5: return v >= -1.0f && v <= 1.0f;
    default: return false;
    }
}

// Guards the indices into the per-channel, per-key tables. Both fields are unsigned bytes, so the
// upper bounds are enough.
bool validNote(const PlaybackRecord& r) noexcept VANTOR_NONBLOCKING
{
    return r.channel < ClipPassPlayer::kChannels && r.key < ClipPassPlayer::kKeys;
}

} // namespace

// ---- PlaybackRecord, AudioPlayerProcessor

PlaybackRecord PlaybackRecord::decode(const uint8_t* b) noexcept VANTOR_NONBLOCKING
{
    // Reads 22 bytes: the position at 0, four single bytes at 8 to 11, flags at 12, value at 14
    // and slope at 18. A record must be at least that long.
    PlaybackRecord r;
    r.position = static_cast<int64_t>(readLittle(b, 8));
    r.type = b[8];
    r.channel = b[9];
    r.key = b[10];
    r.expression = b[11];
    r.flags = static_cast<uint16_t>(readLittle(b + 12, 2));
    r.value = readFloat(b + 14);
    r.slope = readFloat(b + 18);
    return r;
}

constexpr int32_t kTypes[] = {2, 3, 4, 5, 6, 10, 12};

int32_t PlaybackRecord::noteEventTypeOf(uint8_t expression) noexcept VANTOR_NONBLOCKING
{
    // The record's small index becomes a note-event type, for example 1 becomes 3. An index of 7
    // or more gives EMPTY, which streamExpression and the table above do not treat as an
    // expression.
    return expression < 7 ? kTypes[expression] : engine::NoteEvent::EMPTY;
}

AudioPlayerProcessor::~AudioPlayerProcessor() = default;

// Unpacks the flags of a stream start. 0x1253 gives reverse and switch 1 on, switch 2 off, setting
// A 1, setting C 1, warp mode 2 and setting B 1; bit 3 is not read.
void AudioPlayerProcessor::storeSettings(uint16_t flags, engine::SampleMediaItem* media) noexcept VANTOR_NONBLOCKING
{
    mReverse = (flags & 1) != 0;
    mSwitch1 = (flags & 2) != 0;
    mSwitch2 = (flags & 4) != 0;
    mSettingA = flags >> 4 & 3;
    mSettingC = flags >> 6 & 3;
    mWarpMode = flags >> 8 & 15;
    mSettingB = flags >> 12 & 15;
    mMedia = media;
}

// Must read the same bits as storeSettings. restartStreams relies on it to decide whether a kept
// stream may run on, so a field missing here would let a stream continue with old settings.
bool AudioPlayerProcessor::sameSettings(uint16_t flags) const noexcept VANTOR_NONBLOCKING
{
    return mReverse == ((flags & 1) != 0) && mSwitch1 == ((flags & 2) != 0) && mSwitch2 == ((flags & 4) != 0) &&
           mSettingA == (flags >> 4 & 3) && mSettingC == (flags >> 6 & 3) && mWarpMode == (flags >> 8 & 15) &&
           mSettingB == (flags >> 12 & 15);
}

// ---- construction

base::core::SmartPtr<TimeStretchEngine> ClipPassPlayer::makeBackgroundEngine(float sampleRate)
{
    return base::core::SmartPtr<TimeStretchEngine>(new BackgroundProcessingTimeStretchEngine(sampleRate));
}

ClipPassPlayer::ClipPassPlayer(uint32_t frames, float sampleRate, const EngineFactory& factory)
    : mNoteOutport(kNoteType, kNoteCapacity), mAudioOutport(frames, 2), mFrames(frames)
{
    for (auto& stream : mStreams)
        stream = std::make_unique<AudioPlayerProcessor>(factory(sampleRate));
    // addPendingNoteOff takes a slot that is not EMPTY as occupied, so the table has to be filled
    // before the first stop.
    for (auto& channel : mPendingNoteOffs)
        for (auto& e : channel)
            e = emptyNote();
}

ClipPassPlayer::~ClipPassPlayer() = default;

std::unique_ptr<engine::DelayLine> ClipPassPlayer::makeDelayLine(int32_t n)
{
    // No delay is expressed by a null line, which applyGainSpan reads as applying the gain
    // directly.
    if (n <= 0)
        return nullptr;
    auto line = std::make_unique<engine::DelayLine>(n);
    line->setDelay(static_cast<uint32_t>(n));
    return line;
}

// Sets the engines' lookahead and the gain delay together, because the gains must reach the buffer
// as late as the audio they belong to. The swap hands the previous line back to the caller, so
// nothing is freed here.
void ClipPassPlayer::setDelayCompensation(int32_t n,
                                          std::unique_ptr<engine::DelayLine>& line) noexcept VANTOR_NONBLOCKING
{
    for (auto& stream : mStreams)
        stream->engine().setLookahead(static_cast<uint32_t>(std::max(n, 0)));
    mDelayCompensation = n;
    mGainDelay.swap(line);
}

// ---- queries

bool ClipPassPlayer::isHeld(int32_t c, int32_t k) const noexcept VANTOR_NONBLOCKING
{
    // Two 64-bit words hold the keys of a channel: key 70 is bit 6 of word 1.
    return (mHeldNotes[c][k >> 6] >> (k & 63) & 1) != 0;
}

void ClipPassPlayer::setHeld(int32_t c, int32_t k, bool held) noexcept VANTOR_NONBLOCKING
{
    const uint64_t bit = uint64_t{1} << (k & 63);
    if (held)
        mHeldNotes[c][k >> 6] |= bit;
    else
        mHeldNotes[c][k >> 6] &= ~bit;
}

bool ClipPassPlayer::playsAnything() const noexcept VANTOR_NONBLOCKING
{
    // Pending note offs count as playing although no key is held, since they have yet to reach the
    // note port.
    if (mHasPendingNoteOffs || mActiveStreams != 0)
        return true;
    for (const auto& channel : mHeldNotes)
        if ((channel[0] | channel[1]) != 0)
            return true;
    return false;
}

uint32_t ClipPassPlayer::eventCount() const noexcept VANTOR_NONBLOCKING
{
    return mEvents != nullptr ? mEvents->getCount() : 0;
}

PlaybackRecord ClipPassPlayer::record(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    // Needs mEvents to be set and an index below eventCount, which returns 0 without events so
    // that loops over it do not get here.
    return PlaybackRecord::decode(mEvents->getRecord(index));
}

uint32_t ClipPassPlayer::fadeCount() const noexcept VANTOR_NONBLOCKING
{
    return mFadeEvents != nullptr ? mFadeEvents->size() : 0;
}

PlaybackRecord ClipPassPlayer::fadeRecord(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    return PlaybackRecord::decode(reinterpret_cast<const uint8_t*>((*mFadeEvents)[index].bytes));
}

// Beats per sample at sample x. The arrays hold one entry per 2^arrayStep samples. The steps array
// wins; without it the tempo is used, and a transport that stands still gives 0, which freezes the
// ramps that depend on it. 120 bpm at 48000 Hz gives 2 / 48000, about 0.0000417.
double ClipPassPlayer::beatsPerSample(const engine::BlockTimeInfo& T, int32_t x) noexcept VANTOR_NONBLOCKING
{
    const int32_t i = std::clamp(x, 0, std::max(T.frames - 1, 0)) >> T.arrayStep;
    if (T.steps != nullptr)
        return static_cast<double>(T.steps[i]) * kBeatScale;
    if (T.playing == 0 || T.sampleRate <= 0.0)
        return 0.0;
    const double tempo = T.tempo != nullptr ? T.tempo[i] : (T.secondsPerBeat > 0.0 ? 60.0 / T.secondsPerBeat : 0.0);
    return tempo / 60.0 / T.sampleRate;
}

int32_t ClipPassPlayer::sampleAt(const engine::BlockTimeInfo& T, int64_t distance, int32_t from,
                                 int32_t to) noexcept VANTOR_NONBLOCKING
{
    // An event that is already due lands at the start of the range; later ones are clamped so that
    // they cannot leave it.
    if (distance <= 0)
        return from;
    return std::clamp(T.offsetOfBeat(distance, from, to), from, to);
}

void ClipPassPlayer::writeIndicator(float value) noexcept VANTOR_NONBLOCKING
{
    if (mShowsPosition && mContent != nullptr)
        mContent->setPlayPosition(value);
}

// ---- notes

void ClipPassPlayer::writeNote(int32_t t, int32_t type, int32_t c, int32_t k, float value,
                               int32_t ramp) noexcept VANTOR_NONBLOCKING
{
    engine::NoteEvent e{};
    e.time = t;
    e.eventType = type;
    e.channel = c;
    e.key = k;
    e.value = value;
    // The ramp length in samples travels in noteId. advanceRamp passes kRampSamples; the other
    // callers pass 0.
    e.noteId = ramp;
    e.marker = 1;
    (void)notes().push(e); // a full buffer counts the drop
}

void ClipPassPlayer::addPendingNoteOff(int32_t t, int32_t c, int32_t k) noexcept VANTOR_NONBLOCKING
{
    // A key has one slot. A second note off for it is counted as a fault and dropped, so the first
    // time stands.
    engine::NoteEvent& slot = mPendingNoteOffs[c][k];
    if (slot.eventType != engine::NoteEvent::EMPTY) {
        ++mFaults.droppedNoteOffs;
        return;
    }
    slot.time = t;
    slot.eventType = engine::NoteEvent::NOTE_OFF;
    slot.channel = c;
    slot.key = k;
    slot.value = 0.5f;
    mHasPendingNoteOffs = true;
}

void ClipPassPlayer::noteOn(const engine::BlockTimeInfo& T, int32_t t, int32_t c, int32_t k,
                            float velocity) noexcept VANTOR_NONBLOCKING
{
    // A pending note off for the key is cancelled rather than sent, since it would be written at
    // the end of the pass and could end the new note. A key still held gets its note off first, at
    // the same time, so that a note on is not stacked on a sounding one.
    engine::NoteEvent& pending = mPendingNoteOffs[c][k];
    if (pending.eventType != engine::NoteEvent::EMPTY)
        pending = emptyNote();
    else if (isHeld(c, k))
        writeNote(t, engine::NoteEvent::NOTE_OFF, c, k, 0.5f, 0);
    float accent = 0.0f;
    if (T.accent != nullptr && T.frames > 0)
        accent = T.accent[std::clamp(t >> 8, 0, T.frames - 1) >> T.arrayStep];
    const double contentAccent = mContent != nullptr ? mContent->getAccent() : 0.0;
    // The block's accent is scaled by the content's own and added to the velocity: 0.5 x 0.4 + 0.7
    // gives 0.9. The clamp keeps strong accents at 1.
    const auto value = static_cast<float>(
        std::clamp(static_cast<double>(accent) * contentAccent + static_cast<double>(velocity), 0.0, 1.0));
    writeNote(t, engine::NoteEvent::NOTE_ON, c, k, value, 0);
    setHeld(c, k, true);
}

void ClipPassPlayer::noteOff(int32_t t, int32_t c, int32_t k, float velocity) noexcept VANTOR_NONBLOCKING
{
    // Keys released earlier, or whose note on was not played, produce no stray note off.
    if (!isHeld(c, k))
        return;
    writeNote(t, engine::NoteEvent::NOTE_OFF, c, k, velocity, 0);
    setHeld(c, k, false);
}

// ---- expression ramps

void ClipPassPlayer::freeRamp(ExpressionRamp& e) noexcept VANTOR_NONBLOCKING
{
    // A negative channel marks a free entry; the loops over the ramps test for it.
    e.channel = -1;
    e.key = -1;
    e.kind = -1;
}

void ClipPassPlayer::updateExpressionCount() noexcept VANTOR_NONBLOCKING
{
    // Trims free entries at the end only. Gaps in the middle stay until startExpression fills
    // them, so entries do not move while a loop walks them.
    int32_t n = mExpressionCount;
    while (n > 0 && mExpressions[n - 1].channel < 0)
        --n;
    mExpressionCount = n;
}

void ClipPassPlayer::startExpression(const engine::BlockTimeInfo& T, int32_t t, int32_t c, int32_t k, int32_t kind,
                                     float value, float slope) noexcept VANTOR_NONBLOCKING
{
    ExpressionRamp* entry = nullptr;
    ExpressionRamp* firstFree = nullptr;
    // The search for the same key and kind runs through the whole table before a gap is used.
    // Taking the first gap right away could leave two ramps for one expression, both writing
    // values.
    for (int32_t i = 0; i < mExpressionCount; ++i) {
        ExpressionRamp& e = mExpressions[i];
        if (e.channel == c && e.key == k && e.kind == kind) {
            entry = &e;
            break;
        }
        if (e.channel < 0 && firstFree == nullptr)
            firstFree = &e;
    }
    if (entry == nullptr)
        entry = firstFree;
    if (entry == nullptr) {
        if (mExpressionCount >= kRamps) {
            ++mFaults.droppedRamps;
            return;
        }
        entry = &mExpressions[mExpressionCount++];
    }
    *entry = {c, k, kind, value, slope, 0, t};
    // The value is written at once, then advanceRamp writes the first segment. A slope of 0 frees
    // the entry straight away, so constant expressions take no lasting place; the trim afterwards
    // drops such an entry from the end.
    writeNote(t, kind, c, k, value, 0);
    advanceRamp(T, *entry, t);
    updateExpressionCount();
}

void ClipPassPlayer::advanceRamp(const engine::BlockTimeInfo& T, ExpressionRamp& e,
                                 int32_t t) noexcept VANTOR_NONBLOCKING
{
    if (e.slope == 0.0f) {
        freeRamp(e);
        return;
    }
    // Writes the value to be reached a segment later, while e.value stays the value at time t.
    // With a slope of 1 per beat, 120 bpm and 48000 Hz, a segment of 128 samples adds about
    // 0.0053.
    const auto next = static_cast<float>(static_cast<double>(e.value) +
                                         static_cast<double>(e.slope) * beatsPerSample(T, t >> 8) * kRampSamples);
    writeNote(t, e.kind, e.channel, e.key, next, kRampSamples);
    e.samplesLeft = kRampSamples;
    e.at = t;
    mNextRampDue = std::min(mNextRampDue, t + (kRampSamples << 8));
}

void ClipPassPlayer::advanceRamps(const engine::BlockTimeInfo& T, int32_t from, int32_t to) noexcept VANTOR_NONBLOCKING
{
    // A ramp's value stands for its sample `at`; it is brought forward only
    // where a segment ends (every 128 samples) and at the block's end, so a
    // range without a segment end costs one comparison.
    const int32_t blockEnd = T.frames << 8;
    while (mNextRampDue < to) {
        // A segment that ended before this range is handled at its start. Each pass renews the
        // ramps due by then and finds the earliest next end, so several segments can end within
        // one range.
        const int32_t due = std::max(mNextRampDue, from);
        int32_t next = INT32_MAX;
        for (int32_t i = 0; i < mExpressionCount; ++i) {
            ExpressionRamp& e = mExpressions[i];
            if (e.channel < 0 || e.slope == 0.0f)
                continue;
            const int32_t end = e.at + (e.samplesLeft << 8);
            if (end <= due) {
                bringForward(T, e, due);
                if (due < blockEnd)
                    advanceRamp(T, e, due);
            }
            if (e.channel >= 0 && e.slope != 0.0f)
                next = std::min(next, e.at + (e.samplesLeft << 8));
        }
        mNextRampDue = next;
    }
    if (to >= blockEnd) {
        // The next block counts from 0.
        int32_t next = INT32_MAX;
        for (int32_t i = 0; i < mExpressionCount; ++i) {
            ExpressionRamp& e = mExpressions[i];
            if (e.channel < 0 || e.slope == 0.0f)
                continue;
            // Carries the rest of a segment over: one that began at sample 448 of a 512-sample
            // block has 64 samples left and is due at sample 64 of the next. One that ends exactly
            // at the block's end has 0 left and is renewed at time 0.
            bringForward(T, e, blockEnd);
            e.at = 0;
            next = std::min(next, e.samplesLeft << 8);
        }
        mNextRampDue = next;
    }
    updateExpressionCount();
}

void ClipPassPlayer::bringForward(const engine::BlockTimeInfo& T, ExpressionRamp& e,
                                  int32_t t) noexcept VANTOR_NONBLOCKING
{
    if (t <= e.at)
        return;
    // Uses the beats that really passed instead of the estimate made in advanceRamp, so a tempo
    // change within the segment does not build up an error. Calls for the same or an earlier time
    // change nothing.
    const int64_t beats = T.beatsBetween(e.at, t);
    e.value = static_cast<float>(static_cast<double>(e.value) +
                                 static_cast<double>(e.slope) * static_cast<double>(beats) * kBeatScale);
    e.samplesLeft = std::max(e.samplesLeft - ((t - e.at) >> 8), 0);
    e.at = t;
}

// ---- streams

void ClipPassPlayer::streamStart(const engine::BlockTimeInfo& T, int32_t z, const PlaybackRecord& r,
                                 engine::SampleMediaItem* media, engine::EngineNode* warp) noexcept VANTOR_NONBLOCKING
{
    AudioPlayerProcessor& slot = *mStreams[z];
    // A kept stream that restartStreams did not claim still runs in this slot's engine and has to
    // be stopped before the engine gets a new sample.
    if (mKeptStreamMedia[z] != nullptr) {
        slot.engine().stop(T);
        mKeptStreamMedia[z] = nullptr;
        mActiveStreams &= ~(1u << z);
    }
    engine::SampleStream* sample = media != nullptr ? media->stream() : nullptr;
    if (sample == nullptr) {
        ++mFaults.missingMedia;
        return;
    }
    slot.storeSettings(r.flags, media);
    TimeStretchEngine& e = slot.engine();
    e.setWarpMode(slot.mWarpMode, slot.mSettingC);
    // In warp mode 0 the position is in seconds: the record's value gives the start, and the rate
    // is seconds per beat. In the other modes the stream waits at 0 with rate 0 until a position
    // record sets both.
    const bool raw = slot.mWarpMode == 0;
    e.setSample(sample, slot.mReverse, 0, 0, raw ? r.slope : 0.0f, 0.0f);
    slot.mPosition = raw ? static_cast<double>(r.value) : 0.0;
    slot.mRate = raw ? T.secondsPerBeat : 0.0;
    e.setStart(slot.mPosition, slot.mRate);
    e.setSliceOptions(dynamic_cast<const StretchOnsetSource*>(warp), slot.mSettingA, slot.mSettingB, slot.mSwitch1);
    // The engine is reused from stream to stream, so pitch, gain, volume and pan go back to
    // neutral; expressions that follow the start set them again.
    e.setPitch(0.0f, 0.0f);
    e.setFormantRelativeToPitch(slot.mSwitch2);
    e.setGain(1.0f, 0.0f);
    e.setVolume(1.0f, 0.0f);
    e.setPan(0.0f, 0.0f);
    mActiveStreams |= 1u << z;
}

void ClipPassPlayer::streamExpression(int32_t z, int32_t kind, float value, float slope) noexcept VANTOR_NONBLOCKING
{
    // An expression for a slot that does not play is dropped. Kinds 5 and 6 have no effect on a
    // stream.
    if (!isStreamActive(z))
        return;
    TimeStretchEngine& e = mStreams[z]->engine();
    switch (kind) {
    case 2: e.setPitch(value, slope); break;
    case 3: e.setGain(value, slope); break;
    case 4: e.setPan(value, slope); break;
    case 10: e.setVolume(value, slope); break;
    case 12: e.setFormant(value, slope); break;
    default: break;
    }
}

void ClipPassPlayer::stopStream(const engine::BlockTimeInfo& T, int32_t z) noexcept VANTOR_NONBLOCKING
{
    mStreams[z]->engine().stop(T);
    mStreams[z]->mMedia = nullptr;
    mActiveStreams &= ~(1u << z);
}

// ---- events

void ClipPassPlayer::handle(const engine::BlockTimeInfo& T, int32_t t, uint32_t index) noexcept VANTOR_NONBLOCKING
{
    const PlaybackRecord r = record(index);
    switch (r.type) {
    case PlaybackRecord::kNoteOn:
    case PlaybackRecord::kNoteOff:
    case PlaybackRecord::kExpression:
        if (!validNote(r)) {
            ++mFaults.badNoteRecords;
            return;
        }
        if (r.type == PlaybackRecord::kNoteOn) {
            noteOn(T, t, r.channel, r.key, r.value);
        } else if (r.type == PlaybackRecord::kNoteOff) {
            noteOff(t, r.channel, r.key, r.value);
        } else {
            const int32_t kind = PlaybackRecord::noteEventTypeOf(r.expression);
            // An expression can serve both uses: the note with this key if it is held, and for
            // keys 0 and 1 also the stream slot of that number, whatever the channel.
            if (isHeld(r.channel, r.key))
                startExpression(T, t, r.channel, r.key, kind, r.value, r.slope);
            if (r.key < 2)
                streamExpression(r.key, kind, r.value, r.slope);
        }
        return;
    case PlaybackRecord::kGainRamp:
        mClipGain = r.value;
        mClipGainSlope = r.slope;
        return;
    default: break;
    }
    // The stream types.
    if (r.key > 1) {
        ++mFaults.badStreamSlots;
        return;
    }
    const int32_t z = r.key;
    AudioPlayerProcessor& slot = *mStreams[z];
    switch (r.type) {
    case PlaybackRecord::kStreamStart:
        streamStart(T, z, r, mEvents->getMediaItem(index), mEvents->getOnsetTimelineNode(index));
        break;
    case PlaybackRecord::kStreamStop: stopStream(T, z); break;
    case PlaybackRecord::kStreamPosition:
        if (!isStreamActive(z))
            break;
        // A warped stream gets its position and its rate per beat straight from the record. In
        // mode 0 the slope is an offset in beats: value 2.0 and slope 0.5 at 0.5 seconds per beat
        // give position 2.25.
        if (slot.mWarpMode != 0) {
            slot.mPosition = static_cast<double>(r.value);
            slot.mRate = static_cast<double>(r.slope);
        } else {
            slot.mPosition = static_cast<double>(r.value) + static_cast<double>(r.slope) * T.secondsPerBeat;
            slot.mRate = T.secondsPerBeat;
        }
        slot.engine().setStart(slot.mPosition, slot.mRate);
        break;
    case PlaybackRecord::kStreamValue:
        if (isStreamActive(z))
            slot.engine().setElastiqueSetting(static_cast<int32_t>(std::lround(r.value)));
        break;
    default: break;
    }
}

// ---- startAt

void ClipPassPlayer::startAt(const engine::BlockTimeInfo& T, NoteClipEventNode* K, int32_t t, int64_t g, int64_t s,
                             int64_t f, bool A) noexcept VANTOR_NONBLOCKING
{
    auto* content = K != nullptr ? dynamic_cast<NoteClipContentTimelineNode*>(K->contentNode()) : nullptr;
    mClip = K;
    mContent = content;
    mIsInstrument = K != nullptr && K->playsInstrumentNotes();
    mIsAudio = K != nullptr && !mIsInstrument;
    mEvents = content != nullptr ? content->getPlaybackEvents() : nullptr;
    mFadeEvents = A && K != nullptr ? &K->fadeRecords() : nullptr;
    mFromArrangement = A;
    // A clip from the arrangement ends after its duration, counted from the clip's start or, if
    // the content has a start marker, from that marker. Without an arrangement there is no end.
    mEndPosition = A && K != nullptr ? K->start() + K->duration() : INT64_MAX;
    if (A && K != nullptr && content != nullptr)
        if (const auto* cues = content->getCueMarkerTimelineNode())
            if (const auto* marker = dynamic_cast<const EventNode*>(cues->getStartMarkerNode()))
                mEndPosition = marker->start() + K->duration();
    // Held keys are forgotten here without a note off. Keys that still sound must have been parked
    // by stopNow before, or they would hang.
    std::memset(mHeldNotes, 0, sizeof mHeldNotes);
    mClipGain = 1.0f;
    mClipGainSlope = 0.0f;
    // Outside the arrangement a new audio clip ends the kept streams first, so that its own start
    // afresh. When beginBlock restarts the same clip this is skipped, and the streams can go on.
    if (!A && mIsAudio && !mRestarting)
        endBlock(T);

    mPosition = s;
    mFadePosition = f;
    mEventIndex = -1;
    mFadeEventIndex = -1;
    // One pass over the records before s gathers what the chase and the
    // stream restart need: per key its note on and the span of its
    // expressions after it, per slot its start, last position and the span
    // of its values and expressions after the start.
    StreamChase streams[2];
    for (auto& channel : mChaseOn)
        std::fill(std::begin(channel), std::end(channel), -1);
    for (auto& channel : mChaseExpressions)
        std::fill(std::begin(channel), std::end(channel), ExpressionSpan{});
    const uint32_t n = eventCount();
    for (uint32_t i = 0; i < n; ++i) {
        const PlaybackRecord r = record(i);
        // Relies on records sorted by position. A record exactly at s is left for render, which
        // goes on from mEventIndex + 1.
        if (r.position >= s)
            break;
        mEventIndex = static_cast<int32_t>(i);
        const auto index = static_cast<int32_t>(i);
        switch (r.type) {
        case PlaybackRecord::kNoteOn:
            if (validNote(r))
                mChaseOn[r.channel][r.key] = index;
            break;
        case PlaybackRecord::kNoteOff:
            if (validNote(r))
                mChaseOn[r.channel][r.key] = -1;
            break;
        case PlaybackRecord::kExpression:
            if (validNote(r)) {
                const int32_t on = mChaseOn[r.channel][r.key];
                ExpressionSpan& span = mChaseExpressions[r.channel][r.key];
                if (on >= 0) {
                    // A span left from an earlier note begins before the current note on. With
                    // expressions at index 3 and 4, a note on at 7 and an expression at 9, the
                    // span restarts at 9.
                    if (span.first < on) // none yet after this note on
                        span.first = index;
                    span.last = index;
                }
            }
            if (r.key < 2 && streams[r.key].start >= 0)
                streams[r.key].extend(index);
            break;
        case PlaybackRecord::kStreamStart:
            // A new start discards the positions and settings found for the stream before it.
            if (r.key < 2)
                streams[r.key] = {index, -1, -1, -1};
            break;
        case PlaybackRecord::kStreamStop:
            if (r.key < 2)
                streams[r.key].start = -1;
            break;
        case PlaybackRecord::kStreamPosition:
            if (r.key < 2 && streams[r.key].start >= 0)
                streams[r.key].lastPosition = index;
            break;
        case PlaybackRecord::kStreamValue:
            if (r.key < 2 && streams[r.key].start >= 0)
                streams[r.key].extend(index);
            break;
        default: break;
        }
    }
    const uint32_t fades = fadeCount();
    for (uint32_t i = 0; i < fades; ++i) {
        const PlaybackRecord r = fadeRecord(i);
        if (r.position >= f)
            break;
        mFadeEventIndex = static_cast<int32_t>(i);
        if (r.type == PlaybackRecord::kGainRamp) {
            // The last ramp before f is carried forward to f: value 0 with slope 0.25, two beats
            // earlier, gives a gain of 0.5.
            mClipGain =
                static_cast<float>(static_cast<double>(r.value) + static_cast<double>(difference(f, r.position)) *
                                                                      kBeatScale * static_cast<double>(r.slope));
            mClipGainSlope = r.slope;
        }
    }

    // Chase the keys held at s. A held key's note off, if any, lies after
    // the records before s (one before would have released it): one pass
    // from there finds the note offs of all keys to chase.
    const bool chase = engine_configuration::settings::playPartialNotes.load(std::memory_order_relaxed) &&
                       (T.started != 0 || T.jumped != 0);
    if (chase) {
        int32_t unresolved = 0;
        for (int32_t c = 0; c < kChannels; ++c) {
            std::fill(std::begin(mChaseOff[c]), std::end(mChaseOff[c]), -1);
            // Keys with a pending note off are left out because the loop below continues them
            // without needing their end. The count lets the search stop as soon as the rest are
            // found.
            for (int32_t k = 0; k < kKeys; ++k)
                if (mChaseOn[c][k] >= 0 && mPendingNoteOffs[c][k].eventType == engine::NoteEvent::EMPTY)
                    ++unresolved;
        }
        for (auto i = static_cast<uint32_t>(mEventIndex + 1); i < n && unresolved > 0; ++i) {
            const PlaybackRecord r = record(i);
            if (r.type != PlaybackRecord::kNoteOff || !validNote(r))
                continue;
            int32_t& off = mChaseOff[r.channel][r.key];
            if (mChaseOn[r.channel][r.key] >= 0 && off < 0 &&
                mPendingNoteOffs[r.channel][r.key].eventType == engine::NoteEvent::EMPTY) {
                off = static_cast<int32_t>(i);
                --unresolved;
            }
        }
    }
    for (int32_t c = 0; c < kChannels; ++c) {
        for (int32_t k = 0; k < kKeys; ++k) {
            const int32_t on = mChaseOn[c][k];
            if (on < 0)
                continue;
            engine::NoteEvent& pending = mPendingNoteOffs[c][k];
            // The key sounded before the stop and the records also hold it at s, so the note goes
            // on: its note off is cancelled and no new note on is sent. This happens with or
            // without chasing.
            if (pending.eventType != engine::NoteEvent::EMPTY) {
                pending = emptyNote();
                setHeld(c, k, true);
                continue;
            }
            if (!chase)
                continue;
            const PlaybackRecord onRecord = record(static_cast<uint32_t>(on));
            const int32_t off = mChaseOff[c][k];
            // The note's full length decides, not what remains after s: notes shorter than
            // kHalfBeat are not started late. A note without a note off counts as endless and is
            // chased.
            const int64_t end = off >= 0 ? record(static_cast<uint32_t>(off)).position : INT64_MAX;
            if (end != INT64_MAX && difference(end, onRecord.position) < kHalfBeat)
                continue;
            noteOn(T, t, c, k, onRecord.value);
            const ExpressionSpan& span = mChaseExpressions[c][k];
            // A span that does not begin after the note on belongs to an earlier note on this key.
            if (span.first <= on)
                continue;
            for (auto i = static_cast<uint32_t>(span.first); i <= static_cast<uint32_t>(span.last); ++i) {
                const PlaybackRecord r = record(i);
                // The span is just a range of indices, and records of other keys and types can lie
                // between.
                if (r.type != PlaybackRecord::kExpression || r.channel != c || r.key != k)
                    continue;
                const int32_t kind = PlaybackRecord::noteEventTypeOf(r.expression);
                // Moves the expression on to s: value 0 with slope 2, half a beat earlier, gives
                // 1. The ramp then continues from there with the recorded slope.
                const auto v = static_cast<float>(static_cast<double>(r.value) +
                                                  static_cast<double>(r.slope) *
                                                      (static_cast<double>(difference(s, r.position)) * kBeatScale));
                if (chaseable(kind, v) && isHeld(c, k))
                    startExpression(T, t, c, k, kind, v, r.slope);
            }
        }
    }

    // Must run before endBlock, which stops the kept streams that are still unclaimed and sends
    // the note offs that were not cancelled above.
    restartStreams(T, t, s, streams);
    endBlock(T);
    // s belongs to beat position g, so the distance from g to the beat at time t is added to bring
    // the content position to t.
    mPosition += T.beatPositionAt(t >> 8) - g;
}

void ClipPassPlayer::restartStreams(const engine::BlockTimeInfo& T, int32_t, int64_t s,
                                    const StreamChase* streams) noexcept VANTOR_NONBLOCKING
{
    for (int32_t z = 0; z < 2; ++z) {
        const StreamChase& chased = streams[z];
        if (chased.start < 0)
            continue;
        const auto first = static_cast<uint32_t>(chased.start);
        const PlaybackRecord start = record(first);
        engine::SampleMediaItem* media = mEvents->getMediaItem(first);
        AudioPlayerProcessor& slot = *mStreams[z];
        const bool raw = (start.flags >> 8 & 15) == 0;
        const bool reverse = (start.flags & 1) != 0;
        // The position at s: from the slot's last position event, else from
        // its start.
        double position = raw ? static_cast<double>(start.value) +
                                    static_cast<double>(difference(s, start.position)) * kBeatScale * T.secondsPerBeat
                              : 0.0;
        double rate = raw ? T.secondsPerBeat : 0.0;
        // A position record after the start replaces the estimate. Warped, value 1.0 with slope
        // 0.5, three beats earlier, gives 2.5. In mode 0 the beats and the slope's offset become
        // seconds, counted backwards for a reversed stream.
        if (chased.lastPosition >= 0) {
            const PlaybackRecord r = record(static_cast<uint32_t>(chased.lastPosition));
            const double beats = static_cast<double>(difference(s, r.position)) * kBeatScale;
            if (raw) {
                const double moved = (beats + static_cast<double>(r.slope)) * T.secondsPerBeat;
                position = static_cast<double>(r.value) + (reverse ? -moved : moved);
                rate = T.secondsPerBeat;
            } else {
                position = static_cast<double>(r.value) + beats * static_cast<double>(r.slope);
                rate = static_cast<double>(r.slope);
            }
        }
        // A kept stream runs on without a restart if media and settings match and its tracked
        // position is within 0.001 of the wanted one. Clearing the kept entry is what protects it
        // from endBlock.
        const bool continues = mKeptStreamMedia[z] != nullptr && mKeptStreamMedia[z] == media &&
                               slot.sameSettings(start.flags) && std::fabs(slot.mPosition - position) <= 0.001;
        if (continues) {
            mKeptStreamMedia[z] = nullptr;
            mActiveStreams |= 1u << z;
        } else {
            streamStart(T, z, start, media, mEvents->getOnsetTimelineNode(first));
            // streamStart placed the stream at its start record; this moves it to the position at
            // s. If the media was missing, a slot that was idle stays inactive.
            if (isStreamActive(z)) {
                slot.mPosition = position;
                slot.mRate = rate;
                slot.engine().setStart(position, rate);
            }
        }
        if (!isStreamActive(z))
            continue;
        if (chased.firstSetting < 0)
            continue;
        // Replays the settings in record order, so that the latest of a kind holds. Records of the
        // other slot can lie in the same span.
        for (auto i = static_cast<uint32_t>(chased.firstSetting); i <= static_cast<uint32_t>(chased.lastSetting); ++i) {
            const PlaybackRecord r = record(i);
            if (r.key != z)
                continue;
            if (r.type == PlaybackRecord::kStreamValue)
                slot.engine().setElastiqueSetting(static_cast<int32_t>(std::lround(r.value)));
            else if (r.type == PlaybackRecord::kExpression)
                streamExpression(z, PlaybackRecord::noteEventTypeOf(r.expression), r.value, r.slope);
        }
    }
}

// ---- render

constexpr float kZero[8] = {};

void ClipPassPlayer::markSilent() noexcept VANTOR_NONBLOCKING { engine::AudioBuffer::setConstantFrame(audio(), kZero); }

void ClipPassPlayer::render(const engine::BlockTimeInfo& T, int32_t from, int32_t to) noexcept VANTOR_NONBLOCKING
{
    if (T.stopped != 0)
        markSilent();
    if (to <= from)
        return;
    if (mEvents == nullptr) {
        // With no clip and no stream, a full block is marked as constant zero instead of being
        // filled. A stream that is still active is rendered to its end.
        if (from == 0 && to >= T.frames << 8 && mActiveStreams == 0) {
            markSilent();
            return;
        }
        renderStreamsAndGains(T, from, to);
        return;
    }
    if (T.playing == 0) {
        renderStreamsAndGains(T, from, to);
        return;
    }
    if (from == 0)
        writeIndicator(static_cast<float>(static_cast<double>(mPosition) * kBeatScale));
    // The limit lies one sample before the end of the range. In a block of 512 samples an event at
    // sample 511.5 waits, and the next block plays it at its first sample, because a late position
    // is raised to mPosition below.
    const int64_t last = mPosition + T.beatsBetween(from, to - 256);
    const uint32_t n = eventCount();
    const bool shuffle = mContent != nullptr && mContent->getShuffle();
    int32_t at = from;
    while (static_cast<uint32_t>(mEventIndex + 1) < n) {
        const uint32_t index = static_cast<uint32_t>(mEventIndex + 1);
        int64_t next = record(index).position;
        // Groove moves the event before the comparison, so a shuffled event can fall into a later
        // range.
        if (shuffle)
            next = T.applyGrooveShuffle(next);
        if (next >= last)
            break;
        const int64_t target = std::max(next, mPosition);
        // Distances are measured from mPosition, which stands for the start of the range until the
        // loop ends. The maximum with the previous event's time keeps time from running backwards
        // when groove changes the spacing.
        const int32_t t = std::max(sampleAt(T, target - mPosition, from, to), at);
        // Renders up to the event before handling it, so that the event affects no earlier sample.
        renderStreamsAndGains(T, at, t);
        at = t;
        handle(T, t, index);
        mEventIndex = static_cast<int32_t>(index);
    }
    renderStreamsAndGains(T, at, to);
    mPosition += T.beatsBetween(from, to);
}

void ClipPassPlayer::renderStreamsAndGains(const engine::BlockTimeInfo& T, int32_t from,
                                           int32_t to) noexcept VANTOR_NONBLOCKING
{
    const int32_t a = from >> 8;
    const int32_t b = std::min(to >> 8, static_cast<int32_t>(mFrames));
    // Events less than a sample apart leave no samples to render, and the span is skipped. At the
    // end of the block the branch also runs for an empty span, so the buffer is still prepared.
    if (b > a || (to == T.frames << 8 && b >= a)) {
        engine::AudioBuffer& buffer = audio();
        float* samples = buffer.samples();
        // The first span of a block can find the buffer marked constant. The samples before it are
        // then cleared, since they hold nothing valid for this block.
        if (buffer.isConstant()) {
            std::fill(samples, samples + 2 * static_cast<size_t>(a), 0.0f);
            buffer.mode = 2;
        }
        std::fill(samples + 2 * static_cast<size_t>(a), samples + 2 * static_cast<size_t>(b), 0.0f);
        bool rendered = false;
        for (int32_t z = 0; z < 2; ++z) {
            if (!isStreamActive(z))
                continue;
            TimeStretchEngine& e = mStreams[z]->engine();
            if (b > a && e.process(T, samples, static_cast<uint32_t>(a), static_cast<uint32_t>(b), true)) {
                rendered = true;
                // Keeps the slot's position in step with the audio, at mRate per beat.
                // restartStreams compares it with the wanted position.
                mStreams[z]->mPosition +=
                    static_cast<double>(T.beatsBetween(from, to)) * kBeatScale * mStreams[z]->mRate;
            }
            if (!e.isBusy())
                mActiveStreams &= ~(1u << z);
        }
        mAudioPlayed = mAudioPlayed || rendered;
        // An audio clip runs its gains even when no stream sounded, so that its fades keep moving
        // through silence.
        if (mIsAudio || rendered)
            applyGains(T, from, to);
    }
    if (mIsInstrument)
        advanceRamps(T, from, to);
}

void ClipPassPlayer::applyGains(const engine::BlockTimeInfo& T, int32_t from, int32_t to) noexcept VANTOR_NONBLOCKING
{
    const uint32_t n = fadeCount();
    int32_t at = from;
    if (n > 0) {
        // The same walk as in render, with the fade records' own position and without groove. The
        // limit does not fall before the start of the range when the span is shorter than a
        // sample.
        const int64_t last = mFadePosition + T.beatsBetween(from, std::max(to - 256, from));
        while (static_cast<uint32_t>(mFadeEventIndex + 1) < n) {
            const auto index = static_cast<uint32_t>(mFadeEventIndex + 1);
            const PlaybackRecord r = fadeRecord(index);
            if (r.position >= last)
                break;
            const int32_t t = std::max(sampleAt(T, std::max(r.position, mFadePosition) - mFadePosition, from, to), at);
            // The samples before a ramp record still get the old gain; the new value and slope
            // count from t on.
            applyGainSpan(T, at >> 8, t >> 8);
            at = t;
            if (r.type == PlaybackRecord::kGainRamp) {
                mClipGain = r.value;
                mClipGainSlope = r.slope;
            }
            mFadeEventIndex = static_cast<int32_t>(index);
        }
    }
    applyGainSpan(T, at >> 8, std::min(to >> 8, static_cast<int32_t>(mFrames)));
    mFadePosition += T.beatsBetween(from, to);
}

void ClipPassPlayer::applyGainSpan(const engine::BlockTimeInfo& T, int32_t a, int32_t b) noexcept VANTOR_NONBLOCKING
{
    float* samples = audio().samples();
    for (int32_t x = a; x < b; ++x) {
        const auto beats = static_cast<float>(beatsPerSample(T, x));
        float gain = 1.0f;
        // The order sets the priority. A running margin fade is combined with the crossfade, while
        // the clip gain is neither applied nor advanced; next comes the crossfade times the clip
        // gain, then the clip gain alone, which is linear and not eased.
        if (mMarginGain != 1.0f || mMarginSlope != 0.0f) {
            gain = smoothstep(mMarginGain) * smoothstep(mCrossfadeGain);
            mMarginGain += mMarginSlope * beats;
            mCrossfadeGain += mCrossfadeSlope * beats;
            // A finished fade-in is set to exactly 1 with slope 0, because only those values let
            // the next sample pass on to the branches below.
            if (mMarginGain >= 1.0f && mMarginSlope > 0.0f) {
                mMarginGain = 1.0f;
                mMarginSlope = 0.0f;
            }
        } else if (mCrossfadeGain != 1.0f || mCrossfadeSlope != 0.0f) {
            gain = smoothstep(mCrossfadeGain) * mClipGain;
            mClipGain += mClipGainSlope * beats;
            mCrossfadeGain += mCrossfadeSlope * beats;
        } else if (mClipGainSlope != 0.0f || mClipGain != 1.0f) {
            gain = mClipGain;
            mClipGain += mClipGainSlope * beats;
        }
        // The delay line is stepped for each sample, even at gain 1; skipping samples would shift
        // later gains against the audio.
        const float used = mGainDelay != nullptr ? mGainDelay->step(gain) : gain;
        samples[2 * x] *= used;
        samples[2 * x + 1] *= used;
    }
}

// ---- block edges

void ClipPassPlayer::beginBlock(const engine::BlockTimeInfo& T) noexcept VANTOR_NONBLOCKING
{
    notes().clear();
    mAudioPlayed = false;
    if (mEvents == nullptr || mContent == nullptr)
        return;
    // Compares the addresses of the lists, so a replaced list is noticed and a change inside the
    // same list is not.
    const bool eventsChanged = mContent->getPlaybackEvents() != mEvents;
    const bool fadesChanged = mFromArrangement && mClip != nullptr && &mClip->fadeRecords() != mFadeEvents;
    if (!eventsChanged && !fadesChanged)
        return;
    // Stops and starts again at the same position with the new records. Keys held before and after
    // the change sound on, and matching streams continue. The flag keeps startAt from ending the
    // kept streams before they can be claimed.
    stopNow(T, 0, true);
    mRestarting = true;
    startAt(T, mClip, 0, T.beatPositionAt(0), mPosition, mFadePosition, mFromArrangement);
    mRestarting = false;
}

void ClipPassPlayer::stopNow(const engine::BlockTimeInfo& T, int32_t t, bool keep) noexcept VANTOR_NONBLOCKING
{
    mStopping = true;
    for (int32_t c = 0; c < kChannels; ++c) {
        for (int32_t w = 0; w < 2; ++w) {
            uint64_t bits = mHeldNotes[c][w];
            while (bits != 0) {
                const int32_t k = w * 64 + __builtin_ctzll(bits);
                // Clears the lowest set bit, so the loop runs once per held key: keys 3 and 5 take
                // two passes.
                bits &= bits - 1;
                addPendingNoteOff(t, c, k);
            }
            mHeldNotes[c][w] = 0;
        }
    }
    for (int32_t z = 0; z < 2; ++z) {
        if (!isStreamActive(z))
            continue;
        if (keep) {
            // The engine is not stopped here. Until startAt claims the stream or endBlock stops
            // it, the kept media is the record that it still runs.
            mKeptStreamMedia[z] = mStreams[z]->mMedia;
        } else {
            mStreams[z]->engine().stop(T);
            mStreams[z]->mMedia = nullptr;
        }
        mActiveStreams &= ~(1u << z);
    }
    for (int32_t i = 0; i < mExpressionCount; ++i) {
        ExpressionRamp& e = mExpressions[i];
        if (e.channel < 0)
            continue;
        // Writes the value reached at t without a ramp, so that a segment already sent does not
        // carry the expression on to its target.
        bringForward(T, e, t);
        writeNote(t, e.kind, e.channel, e.key, e.value, 0);
        freeRamp(e);
    }
    mExpressionCount = 0;
    mNextRampDue = INT32_MAX;
    mStopping = false;
}

void ClipPassPlayer::reset() noexcept VANTOR_NONBLOCKING
{
    // Clears the clip's references and flags, not the held keys, ramps or streams; release calls
    // stopNow first for those.
    mClip = nullptr;
    mContent = nullptr;
    mEvents = nullptr;
    mFadeEvents = nullptr;
    mIsAudio = false;
    mIsInstrument = false;
    mFromArrangement = false;
    mEndPosition = INT64_MAX;
}

void ClipPassPlayer::release(const engine::BlockTimeInfo& T, int32_t t, bool keep) noexcept VANTOR_NONBLOCKING
{
    // The indicator is written through mContent and so has to come before reset. Pending note offs
    // and kept streams outlast the release, which lets the next startAt take them over.
    stopNow(T, t, keep);
    writeIndicator(-1.0f);
    reset();
}

void ClipPassPlayer::endBlock(const engine::BlockTimeInfo& T) noexcept VANTOR_NONBLOCKING
{
    if (mHasPendingNoteOffs) {
        for (auto& channel : mPendingNoteOffs) {
            for (auto& e : channel) {
                if (e.eventType == engine::NoteEvent::EMPTY)
                    continue;
                (void)notes().push(e);
                e = emptyNote();
            }
        }
        // The note offs are added after notes that may have later times, so the port's events have
        // to be put in order again.
        notes().sortByTime();
    }
    // Kept streams nobody claimed end here. startAt also calls this method within a block; a
    // second call finds nothing left to do.
    for (int32_t z = 0; z < 2; ++z) {
        if (mKeptStreamMedia[z] == nullptr)
            continue;
        mStreams[z]->engine().stop(T);
        mStreams[z]->mMedia = nullptr;
        mKeptStreamMedia[z] = nullptr;
    }
    mHasPendingNoteOffs = false;
}

} // namespace zrv::core
