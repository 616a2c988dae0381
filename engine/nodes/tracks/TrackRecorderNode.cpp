/*
 * Turns notes, audio and automation values into recording reports for the model and sample data
 * for two background writers. processBlock cuts the block at events such as record start and stop,
 * loop wraps, jumps and clip commands; it captures the segment up to an event first and then lets
 * that event's handler open or close takes. An arrangement take and a slot take can run together
 * and share one audio file, so whichever ends last closes it. Positions and lengths advance per
 * segment in beatWork, and the handlers rely on them being up to date at the event's frame.
 */
#include "engine/nodes/tracks/TrackRecorderNode.h"

#include "engine/model/core/recording/EngineRecordedFileNameProvider.h"
#include "engine/model/core/recording/TrackRecorder.h"
#include "engine/model/core/recording/TrackRecorderSampleBackgroundWriter.h"
#include "engine/nodes/events/ClipEventNodes.h"
#include "engine/nodes/tracks/TrackRecorderMessages.h"
#include "engine/nodes/values/ValueAtomNode.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/FixedPoint.h"
#include "engine/io/audio/Engine.h"
#include "engine/samples/SampleCodec.h"

#include <algorithm>
#include <atomic>
#include <cstddef>

namespace zrv::core {

namespace msg = track_recorder_messages;

namespace {

constexpr uint32_t kBoolCode = 25;
constexpr uint32_t kRecordingOutportCapacity = 32;
// Velocity reported for notes that are still held when their take or overdub ends, since no
// note-off supplies one.
constexpr float kStopNoteOffVelocity = 0.5f;
// The longest a capture waits for the sample writer when the device does
// not run in real time (a stopped writer thread or a hanging disk).
constexpr int64_t kWriterWaitMillis = 10000;

// Shared by the recorder nodes of the whole process, so two tracks that open files at the same
// time still get different ids. The first id handed out is 1.
std::atomic<int32_t> gAudioFileIds{0};

// Converts fixed-point beats for the writer, which takes doubles: a position of one and a half
// times kOneBeat gives 1.5.
double toBeats(int64_t position) noexcept VANTOR_NONBLOCKING
{
    return static_cast<double>(position) / static_cast<double>(engine::kOneBeat);
}

engine::NodeOwner* ownerOf(const engine::EngineNode* node) noexcept VANTOR_NONBLOCKING
{
    return node != nullptr ? node->getNodeOwner() : nullptr;
}

ValueAtomNode* valueNodeOf(engine::NodeOwner* atom) noexcept VANTOR_NONBLOCKING
{
    // Entries come from ValueAtomNode::record, which names its own model.
    return atom != nullptr ? static_cast<ValueAtomNode*>(atom->getNode()) : nullptr;
}

// No current engine counts as real time, so captureAudio does not wait for the disk in that case.
bool deviceRunsInRealTime() noexcept VANTOR_NONBLOCKING
{
    const engine::Engine* engine = engine::Engine::current();
    return engine == nullptr || engine->isDeviceRealTime();
}

} // namespace

// Both outports get a first event here, so a reader finds a value before a take has run: not
// recording, and lane notes passing. Later blocks keep the last event and add to it on a change.
TrackRecorderNode::TrackRecorderNode(engine::NodeOwner* recorder, EngineRecordedFileNameProviderNode* provider,
                                     WriterThread* writerThread)
    : EngineObjectNode(recorder),
      mRecordingOutport(kBoolCode, kRecordingOutportCapacity),
      mLaneNotesPass(kBoolCode, kRecordingOutportCapacity),
      mProvider(provider)
{
    auto* model = recorder != nullptr ? dynamic_cast<TrackRecorder*>(recorder->getModelObject()) : nullptr;
    for (auto& writer : mWriters) {
        writer = std::make_unique<TrackRecorderSampleBackgroundWriter>(writerThread);
        if (model != nullptr)
            writer->setRecorder(model);
    }
    (void)mRecordingOutport.pushBoolEvent(0, false);
    (void)mLaneNotesPass.pushBoolEvent(0, true);
}

TrackRecorderNode::~TrackRecorderNode()
{
    // A file still open or owing its tail is finished as it stands; the
    // writers go only once the writer thread is done with their tasks.
    for (int32_t w = 0; w < 2; ++w) {
        TrackRecorderSampleBackgroundWriter& writer = *mWriters[static_cast<size_t>(w)];
        // openFile is called with no file open and sets the flag for the writer it switched to, so
        // an open file belongs to the current writer. The other writer can at most owe latency
        // frames.
        const bool open = w == mCurrentWriter && (mLauncherFlags & kAudioFileOpen) != 0;
        if (open || writer.getLatencyFramesOwed() > 0) {
            writer.setLatencyFramesOwed(0);
            (void)writer.flushAndFinish();
        }
    }
    // The two writers were constructed with the same writer thread argument, which is why one sync
    // through the first stands for both.
    mWriters[0]->thread().sync();
}

// A message without arguments is dropped before its kind is looked at, since both kinds read slot
// 0. A null provider inside the pack is valid: openFile then refuses audio takes until another
// provider arrives.
void TrackRecorderNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (arguments == nullptr || arguments->getCount() < 1)
        return;
    switch (id) {
    case msg::kFileNameProvider:
        mProvider = static_cast<EngineRecordedFileNameProviderNode*>(arguments->getPointer(0));
        break;
    case msg::kErrorSimulation:
        // Set on both writers because openFile alternates between them and either may get the next
        // file.
        for (auto& writer : mWriters)
            writer->setErrorSimulationMode(arguments->getInt(0));
        break;
    default: break;
    }
}

// Fills a fixed array, so nothing is allocated on the audio thread. When it is full the new value
// is dropped and counted, and the earlier ones stay. processBlock empties the array in its first
// pass, by recording the values while playing and by discarding them otherwise.
void TrackRecorderNode::addRecordedAutomationValue(const RecordedAutomationValue& entry) noexcept VANTOR_NONBLOCKING
{
    if (mAutomationCount >= kAutomationValueCapacity) {
        ++mDroppedAutomationValues;
        return;
    }
    mAutomation[static_cast<size_t>(mAutomationCount++)] = entry;
}

// Notes the wish and leaves kArmed alone; handleArmChange applies it inside processBlock, where
// the beat for opening or closing a take is known. Two requests before the next block collapse
// into the last one: arm followed by disarm leaves the track disarmed.
void TrackRecorderNode::requestArmed(bool armed) noexcept VANTOR_NONBLOCKING
{
    mFlags = static_cast<uint8_t>((mFlags & ~kArmRequested) | (armed ? kArmRequested : 0) | kArmChangePending);
}

// Takes keep running on mInput until handleInputChange swaps it at a known beat. A second request
// before that replaces the first.
void TrackRecorderNode::requestInput(const RecorderInput& input) noexcept VANTOR_NONBLOCKING
{
    mPendingInput = input;
    mFlags |= kInputChangePending;
}

// ---- posting ------------------------------------------------------------------

void TrackRecorderNode::post(int32_t kind, engine::ArgumentsPtr arguments) noexcept VANTOR_NONBLOCKING
{
    (void)postToModel(kind, std::move(arguments));
}

void TrackRecorderNode::postBeat(int32_t kind, int64_t beat) noexcept VANTOR_NONBLOCKING
{
    post(kind, engine::Arguments::makeInt64(beat));
}

// The slot order is the one listed for the note end and note expression kinds. If no pack could be
// made, the message still goes out, with a null pack.
void TrackRecorderNode::postNoteValue(int32_t kind, int32_t mode, int64_t beat, int32_t noteId,
                                      float value) noexcept VANTOR_NONBLOCKING
{
    engine::ArgumentsPtr p = engine::Arguments::makeInt(mode);
    if (p) {
        p->addInt64(beat);
        p->addInt(noteId);
        p->addFloat(value);
    }
    post(kind, std::move(p));
}

void TrackRecorderNode::postAtomValue(int32_t kind, engine::NodeOwner* atom, int64_t beat,
                                      double value) noexcept VANTOR_NONBLOCKING
{
    engine::ArgumentsPtr p = engine::Arguments::makeObject(atom);
    if (p) {
        p->addInt64(beat);
        p->addDouble(value);
    }
    post(kind, std::move(p));
}

// Time within the current file, counted in frames handed to its writer: 72000 frames at 48000 Hz
// give 1.5 seconds. At an event this matches mFileLength, because both have been advanced to the
// event's frame by then.
double TrackRecorderNode::writerSeconds() const noexcept VANTOR_NONBLOCKING
{
    return static_cast<double>(mWriters[static_cast<size_t>(mCurrentWriter)]->getFramesOffered()) / mSampleRate;
}

// Beats between two frames of the block, and 0 for an empty or reversed range. With a tempo curve
// or per-frame positions, and for the whole block, the block info does the sum and takes frames
// with 8 fraction bits, hence the shifts. Otherwise the rate is constant, so frames 64 to 192 give
// 128 times beatsPerSample.
int64_t TrackRecorderNode::segmentBeats(const engine::BlockTimeInfo& info, int32_t a,
                                        int32_t b) const noexcept VANTOR_NONBLOCKING
{
    if (b <= a)
        return 0;
    if (info.cumulativePositions != nullptr || info.tempo != nullptr || (a == 0 && b == info.frames))
        return info.beatsBetween(a << 8, b << 8);
    return info.beatsPerSample * (b - a);
}

// ---- takes --------------------------------------------------------------------

bool TrackRecorderNode::takeAllowed() const noexcept VANTOR_NONBLOCKING
{
    // Recording must be on and the track armed. A playing launcher clip also blocks the
    // arrangement take unless the arrangement itself is marked as playing. Handlers therefore
    // update these flags and mLauncherClip before they ask.
    return (mFlags & kRecording) != 0 && (mFlags & kArmed) != 0 &&
           ((mFlags & kPlaysArrangement) != 0 || mLauncherClip == nullptr);
}

void TrackRecorderNode::updateRecordingOutport() noexcept VANTOR_NONBLOCKING
{
    // The two takes share one signal, so an event goes out when the first take starts and when the
    // last one ends, but not when a second take joins or leaves a running one.
    const bool running = mArrangementTake != kTakeNone || mSlotTake != kTakeNone;
    if (running == mRecordingSignalled)
        return;
    mRecordingSignalled = running;
    (void)mRecordingOutport.pushBoolEvent(0, running);
}

void TrackRecorderNode::startArrangementTake(int64_t beat) noexcept VANTOR_NONBLOCKING
{
    // Set before the file is opened, because openFile copies mTakeStart into mFileStart.
    mTakeStart = beat;
    mTakeExtent = beat;
    // Audio has priority. If the file is refused, a track that also has a note input records notes
    // instead; without one no take starts and the recording signal is left as it was.
    if (mInput.audio != nullptr && startAudioTake(beat)) {
        mArrangementTake = kTakeAudio;
    } else if (mInput.notes != nullptr) {
        postBeat(msg::kStartInstrumentClip, beat);
        mArrangementTake = kTakeNotes;
    } else {
        return;
    }
    updateRecordingOutport();
    mArrangementLength = 0;
}

// Does nothing when no take runs, so callers need not check first.
void TrackRecorderNode::endArrangementTake(int64_t beat) noexcept VANTOR_NONBLOCKING
{
    if (mArrangementTake == kTakeNone)
        return;
    if (mArrangementTake == kTakeAudio) {
        postAudioClipStop(msg::kStopAudioClip, mArrangementAudioNoteId, beat);
        // An audio slot take may still write the file.
        if (mSlotTake != kTakeAudio)
            closeFile();
    } else {
        // Note beats count from the start of the take: one that began at beat 4 and ends at beat
        // 10 ends its held notes at 6. They must be ended before the clip is reported stopped.
        endHeldNotes(msg::kArrangementMode, beat - mTakeStart);
        postBeat(msg::kStopInstrumentClip, beat);
    }
    mArrangementTake = kTakeNone;
    updateRecordingOutport();
}

// A file already opened by a slot take is reused, so both takes write the same audio once and
// differ in where their clips begin within it.
bool TrackRecorderNode::startAudioTake(int64_t beat) noexcept VANTOR_NONBLOCKING
{
    if ((mLauncherFlags & kAudioFileOpen) == 0 && !openFile(beat))
        return false;
    postAudioClipStart(beat);
    return true;
}

void TrackRecorderNode::postAudioClipStart(int64_t startBeat) noexcept VANTOR_NONBLOCKING
{
    // The id pairs this clip with its later stop message. Arrangement and slot takes draw from the
    // same counter and so do not share an id.
    mArrangementAudioNoteId = mTakeCounter++;
    engine::ArgumentsPtr p = engine::Arguments::makeInt(mArrangementAudioNoteId);
    if (p) {
        p->addInt64(startBeat);
        p->addInt(current().getAudioFileId());
        // The clip may begin in the middle of the file. If a slot take opened it 8 beats ago, this
        // clip starts 8 beats in, at the matching time in seconds.
        p->addInt64(mFileLength);
        p->addDouble(writerSeconds());
    }
    post(msg::kStartAudioClip, std::move(p));
}

// Serves arrangement clips and slots, whose stop messages have the same slots. Call it before
// another file is opened, since openFile resets mFileLength and switches the writer that
// writerSeconds reads.
void TrackRecorderNode::postAudioClipStop(int32_t kind, int32_t noteId, int64_t endBeat) noexcept VANTOR_NONBLOCKING
{
    engine::ArgumentsPtr p = engine::Arguments::makeInt(noteId);
    if (p) {
        p->addInt64(endBeat);
        p->addInt64(mFileLength);
        p->addDouble(writerSeconds());
    }
    post(kind, std::move(p));
}

// Opens a file on the writer that was not used last. On a refusal it returns false, counts it, and
// leaves the writer index and the open flag as they were, so the caller can fall back to notes.
bool TrackRecorderNode::openFile(int64_t) noexcept VANTOR_NONBLOCKING
{
    if (mProvider == nullptr) {
        // Nothing names the file: refused, reported once per take.
        ++mRefusedAudioTakes;
        post(msg::kAudioTakeRefused, nullptr);
        return false;
    }
    const engine::AudioBuffer* input =
        static_cast<const engine::AudioBuffer*>(mInput.audio != nullptr ? mInput.audio->resolveBuffer() : nullptr);
    if (input == nullptr) {
        ++mRefusedAudioTakes;
        return false;
    }
    // A file gets at most two channels: a mono input gives one, a six-channel input gives two.
    const uint32_t channels = std::min<uint32_t>(input->channels, 2);
    const int32_t previous = mCurrentWriter;
    // Flips between 0 and 1, so the writer of the file closed before can go on taking its latency
    // tail while the other begins the new file.
    mCurrentWriter ^= 1;
    TrackRecorderSampleBackgroundWriter& writer = current();
    if (writer.getLatencyFramesOwed() > 0) {
        // Still owing its tail: the other writer keeps the new file.
        mCurrentWriter = previous;
        ++mRefusedAudioTakes;
        return false;
    }
    const int32_t number = mProvider->nextRecordingNumber();
    const int32_t fileId = gAudioFileIds.fetch_add(1, std::memory_order_relaxed) + 1;
    // A negative latency counts as none, which keeps the number of owed frames from going below
    // zero.
    const int32_t latency = std::max(0, mInput.latency);
    const engine::SampleFileFormat format{0, engine::SAMPLE_FORMAT_INT24, channels, static_cast<uint32_t>(mSampleRate)};
    if (!writer.postOpenNumbered(fileId, mProvider->getBaseName(), number, format, latency)) {
        mCurrentWriter = previous;
        ++mRefusedAudioTakes;
        return false;
    }
    writer.setEndBeat(-1.0);
    // Input arrives late by this many frames, so the file's last sound comes in after the take has
    // ended. With a latency of 256, captureAudio appends 256 more frames after closeFile before it
    // finishes the file.
    writer.setLatencyFramesOwed(latency);
    // Anchors the start of the file. beatWork skips ticks at or before beat 0 and so does not
    // repeat this marker.
    writer.postWarpMarker(0.0, 0.0);
    engine::ArgumentsPtr p = engine::Arguments::makeInt(fileId);
    if (p) {
        p->addObject(static_cast<engine::EngineNode*>(mProvider));
        p->addInt(number);
        p->addInt(static_cast<int32_t>(mSampleRate));
        p->addInt(static_cast<int32_t>(channels));
    }
    post(msg::kStartAudioFile, std::move(p));
    // From here on captureAudio appends to this writer and beatWork advances mFileLength, which is
    // why the length starts again at 0.
    mLauncherFlags |= kAudioFileOpen;
    mFileLength = 0;
    mFileStart = mTakeStart;
    return true;
}

void TrackRecorderNode::closeFile() noexcept VANTOR_NONBLOCKING
{
    if ((mLauncherFlags & kAudioFileOpen) == 0)
        return;
    post(msg::kStopAudioFile, nullptr);
    TrackRecorderSampleBackgroundWriter& writer = current();
    // Kept per writer, because mFileLength may already be counting the next file when captureAudio
    // finishes this one's tail and needs its end beat.
    mClosedFileLength[static_cast<size_t>(mCurrentWriter)] = mFileLength;
    // With nothing owed the file ends here. Otherwise clearing the open flag below turns this
    // writer into one of the tail writers that captureAudio serves.
    if (writer.getLatencyFramesOwed() <= 0) {
        writer.setEndBeat(toBeats(mFileLength));
        (void)writer.flushAndFinish();
    }
    mLauncherFlags &= static_cast<uint8_t>(~kAudioFileOpen);
}

// Two separate lists, one for the arrangement and one shared by slot takes and overdubs, so ending
// the notes of one side leaves the other's held notes alone. heldCount must be asked with the same
// mode.
TrackRecorderNode::HeldNote* TrackRecorderNode::heldNotes(int32_t mode) noexcept VANTOR_NONBLOCKING
{
    return mode == msg::kLauncherMode ? mLauncherHeld.data() : mHeld.data();
}

int32_t& TrackRecorderNode::heldCount(int32_t mode) noexcept VANTOR_NONBLOCKING
{
    return mode == msg::kLauncherMode ? mLauncherHeldCount : mHeldCount;
}

// The beat is measured from the origin of the given mode: the take start for the arrangement, the
// slot's or the playing clip's own position for the launcher.
void TrackRecorderNode::endHeldNotes(int32_t mode, int64_t beat) noexcept VANTOR_NONBLOCKING
{
    HeldNote* held = heldNotes(mode);
    int32_t& count = heldCount(mode);
    for (int32_t k = 0; k < count; ++k)
        postNoteValue(msg::kNoteEnd, mode, beat, held[k].noteId, kStopNoteOffVelocity);
    count = 0;
}

// ---- launcher side ------------------------------------------------------------

void TrackRecorderNode::startLauncherClipOnArrangement(int64_t beat, int64_t fade,
                                                       int64_t playedBefore) noexcept VANTOR_NONBLOCKING
{
    // The message names the playing clip, so handlers set mLauncherClip before they call this.
    if (mLauncherClip == nullptr)
        return;
    // A stretch that is still open is closed at the same beat, so the model sees a stop before the
    // next start.
    if ((mFlags & kLauncherClipOnArrangement) != 0)
        stopLauncherClipOnArrangement(beat, 0);
    engine::ArgumentsPtr p = engine::Arguments::makeInt64(beat);
    if (p) {
        p->addInt64(fade);
        p->addObject(ownerOf(mLauncherClip));
        p->addInt64(playedBefore);
    }
    post(msg::kStartLauncherClipOnArrangement, std::move(p));
    mFlags |= kLauncherClipOnArrangement;
}

// The flag makes a call without an open stretch harmless, so handlers can call this without
// asking.
void TrackRecorderNode::stopLauncherClipOnArrangement(int64_t beat, int64_t fade) noexcept VANTOR_NONBLOCKING
{
    if ((mFlags & kLauncherClipOnArrangement) == 0)
        return;
    engine::ArgumentsPtr p = engine::Arguments::makeInt64(beat);
    if (p)
        p->addInt64(fade);
    post(msg::kStopLauncherClipOnArrangement, std::move(p));
    mFlags &= static_cast<uint8_t>(~kLauncherClipOnArrangement);
}

void TrackRecorderNode::stopOverdub(int64_t beat) noexcept VANTOR_NONBLOCKING
{
    if (mOverdub == 0)
        return;
    // A slot take records the launcher notes itself.
    if (mSlotTake == kTakeNone)
        endHeldNotes(msg::kLauncherMode, mLauncherClipPosition);
    postBeat(msg::kStopOverdub, beat);
    mOverdub = 0;
}

void TrackRecorderNode::stopClipAutomationWrite(int64_t beat) noexcept VANTOR_NONBLOCKING
{
    if ((mLauncherFlags & kClipAutomationOpen) == 0)
        return;
    postBeat(msg::kStopClipAutomationWrite, beat);
    mLauncherFlags &= static_cast<uint8_t>(~kClipAutomationOpen);
    // The marks on value atoms serve track and clip automation alike. They stay while the track's
    // write is open, otherwise its next value would be reported as the start of a new write.
    if ((mFlags & kTrackAutomationOpen) == 0)
        clearMarks();
}

bool TrackRecorderNode::overdubCondition(const engine::BlockTimeInfo& info) const noexcept VANTOR_NONBLOCKING
{
    // Only an instrument clip takes recorded notes.
    return info.overdubPlayingLauncherClips != 0 && (mFlags & kArmed) != 0 && mLauncherClip != nullptr &&
           mLauncherClip->playsInstrumentNotes() && mInput.notes != nullptr;
}

// Runs after each captured segment, so an overdub or clip automation whose condition has ended,
// for instance because the track was disarmed, closes at the clip position reached by that
// segment.
void TrackRecorderNode::launcherChecks(const engine::BlockTimeInfo& info) noexcept VANTOR_NONBLOCKING
{
    if (mOverdub != 0 && !overdubCondition(info))
        stopOverdub(mLauncherClipPosition);
    if ((mLauncherFlags & kClipAutomationOpen) != 0 && info.writingClipLauncherAutomation == 0)
        stopClipAutomationWrite(mLauncherClipPosition);
}

void TrackRecorderNode::startSlotTake(int64_t beat, engine::EngineNode* slot) noexcept VANTOR_NONBLOCKING
{
    // A slot take that still runs is ended first, while mSlotTakeLength still holds its length.
    endSlotTake(beat);
    mSlot = slot;
    mSlotTakeLength = 0;
    // An open file is shared with the arrangement take. If none is open and openFile refuses, a
    // note input is used instead.
    if (mInput.audio != nullptr && ((mLauncherFlags & kAudioFileOpen) != 0 || openFile(beat))) {
        mSlotAudioNoteId = mTakeCounter++;
        engine::ArgumentsPtr p = engine::Arguments::makeInt(mSlotAudioNoteId);
        if (p) {
            p->addInt64(beat);
            p->addObject(ownerOf(slot));
            p->addInt(current().getAudioFileId());
            p->addInt64(mFileLength);
            p->addDouble(writerSeconds());
        }
        post(msg::kStartAudioSlot, std::move(p));
        mSlotTake = kTakeAudio;
    } else if (mInput.notes != nullptr) {
        engine::ArgumentsPtr p = engine::Arguments::makeInt64(beat);
        if (p)
            p->addObject(ownerOf(slot));
        post(msg::kStartInstrumentSlot, std::move(p));
        mSlotTake = kTakeNotes;
    } else {
        // Neither input can be recorded, so the slot is forgotten and no take is marked as
        // running.
        mSlot = nullptr;
        return;
    }
    updateRecordingOutport();
}

void TrackRecorderNode::endSlotTake(int64_t beat) noexcept VANTOR_NONBLOCKING
{
    if (mSlotTake == kTakeNone)
        return;
    if (mSlotTake == kTakeAudio) {
        postAudioClipStop(msg::kStopAudioSlot, mSlotAudioNoteId, beat);
        // The arrangement take may still be writing to the same file, and then closes it when it
        // ends.
        if (mArrangementTake != kTakeAudio)
            closeFile();
    } else {
        endHeldNotes(msg::kLauncherMode, mSlotTakeLength);
        postBeat(msg::kStopInstrumentSlot, beat);
    }
    mSlotTake = kTakeNone;
    mSlot = nullptr;
    // Values recorded into the slot marked their atoms. With the slot done and no other automation
    // write open, nothing else needs those marks.
    if ((mFlags & kTrackAutomationOpen) == 0 && (mLauncherFlags & kClipAutomationOpen) == 0)
        clearMarks();
    updateRecordingOutport();
}

// Applies one launcher command at its frame. Takes begin and end at the event's position, while
// clips written into the arrangement change at the later launch or stop point: position 8 with a
// lead-in of 0.25 and an early margin of 0.5 beats gives 8.75.
void TrackRecorderNode::handleClipCommand(const engine::ClipEvent& e) noexcept VANTOR_NONBLOCKING
{
    const int64_t beat = e.position;
    // The launch or stop point.
    const int64_t point = beat + e.leadIn + e.earlyMargin;
    switch (static_cast<engine::ClipEventKind>(e.kind)) {
    case engine::ClipEventKind::Start: {
        auto* clip = static_cast<NoteClipEventNode*>(static_cast<engine::EngineNode*>(e.target));
        // What the previous clip had open ends where the new one begins.
        stopClipAutomationWrite(mLauncherClipPosition);
        stopOverdub(mLauncherClipPosition);
        stopLauncherClipOnArrangement(point, 0);
        mLauncherClip = clip;
        mLauncherClipPosition = e.startPosition;
        // Distance between the arrangement and the clip: a clip that starts at its own beat 4 when
        // the arrangement is at beat 20 gets an offset of 16.
        mLauncherClipOffset = beat - e.startPosition;
        // The launched clip takes over from the arrangement take, and while recording it is
        // entered in the arrangement instead.
        endArrangementTake(beat);
        if ((mFlags & kRecording) != 0)
            startLauncherClipOnArrangement(point, e.earlyMargin, 0);
        break;
    }
    case engine::ClipEventKind::Stop:
        stopClipAutomationWrite(point);
        stopOverdub(point);
        stopLauncherClipOnArrangement(point, e.earlyMargin);
        // Forgotten first: without a playing clip the arrangement take may
        // start.
        mLauncherClip = nullptr;
        if (takeAllowed() && mArrangementTake == kTakeNone)
            startArrangementTake(beat);
        break;
    case engine::ClipEventKind::ArrangementStart:
        // Set before takeAllowed is asked, since the flag is one of its conditions.
        mFlags |= kPlaysArrangement;
        if (takeAllowed() && mArrangementTake == kTakeNone)
            startArrangementTake(beat);
        break;
    case engine::ClipEventKind::ArrangementStop:
        mFlags &= static_cast<uint8_t>(~kPlaysArrangement);
        // endOfBlockReports starts its cleared range here if recording goes on with neither a clip
        // nor the arrangement playing.
        mLastPosition = beat;
        break;
    case engine::ClipEventKind::RecordStart: startSlotTake(beat, static_cast<engine::EngineNode*>(e.target)); break;
    case engine::ClipEventKind::RecordStop: endSlotTake(beat); break;
    case engine::ClipEventKind::ContentChanged:
        // The stretch is closed and reopened at the same beat. The current clip position goes
        // along as the part already played, so the new stretch continues inside the clip instead
        // of starting at its beginning.
        if ((mFlags & kLauncherClipOnArrangement) != 0) {
            stopLauncherClipOnArrangement(beat, 0);
            startLauncherClipOnArrangement(beat, 0, mLauncherClipPosition);
        }
        break;
    default: break;
    }
}

// Drops the pointer to a clip that is going away, after closing what was open for it. This happens
// outside a block's event loop, so the arrangement beat used is the end of the last processed
// block.
void TrackRecorderNode::clipRemoved(const engine::EngineNode* clip) noexcept VANTOR_NONBLOCKING
{
    if (clip == nullptr || clip != static_cast<const engine::EngineNode*>(mLauncherClip))
        return;
    stopClipAutomationWrite(mLauncherClipPosition);
    stopOverdub(mLauncherClipPosition);
    stopLauncherClipOnArrangement(mBlockEndBeat, 0);
    mLauncherClip = nullptr;
}

// A pass of the time signature kind closes the clip's automation write. A later value that applies
// to the clip opens a new one in captureAutomation.
void TrackRecorderNode::handleLoopPass(const engine::ClipEvent& e) noexcept VANTOR_NONBLOCKING
{
    if (e.kind == static_cast<int32_t>(engine::ClipEventKind::LoopPassTimeSignature) && mLauncherClip != nullptr)
        stopClipAutomationWrite(mLauncherClipPosition);
}

// ---- events -------------------------------------------------------------------

void TrackRecorderNode::handleRecordStart(const engine::BlockTimeInfo& info, int32_t frame) noexcept VANTOR_NONBLOCKING
{
    const int64_t beat = info.beatPositionAt(frame);
    postBeat(msg::kStartRecording, beat);
    // Must be set before takeAllowed is asked below, or no take would start.
    mFlags |= kRecording;
    if (mLauncherClip != nullptr) {
        mLauncherClipOffset = beat - mLauncherClipPosition;
        // A clip that was already playing enters the arrangement at the record start, with its
        // position so far given as played before.
        startLauncherClipOnArrangement(beat, 0, mLauncherClipPosition);
    }
    if (takeAllowed() && mArrangementTake == kTakeNone)
        startArrangementTake(beat);
    // If nothing plays, the range that endOfBlockReports clears begins at the record start.
    mLastPosition = beat;
}

void TrackRecorderNode::handleRecordStop(const engine::BlockTimeInfo& info, int32_t frame) noexcept VANTOR_NONBLOCKING
{
    // Closes from the inside out: the take, then the launcher clip in the arrangement, then the
    // recording itself. The last two are skipped if recording was not on, so a stray stop sends no
    // unmatched message.
    const int64_t beat = info.beatPositionAt(frame);
    endArrangementTake(beat);
    if ((mFlags & kRecording) != 0) {
        stopLauncherClipOnArrangement(beat, 0);
        postBeat(msg::kStopRecording, beat);
        mFlags &= static_cast<uint8_t>(~kRecording);
    }
}

void TrackRecorderNode::handleLoopWrap(const engine::BlockTimeInfo& info, int32_t) noexcept VANTOR_NONBLOCKING
{
    // With no arrangement take, a launcher clip being written into the arrangement is cut at the
    // loop end and continued from the loop start at its current clip position.
    if (mArrangementTake == kTakeNone) {
        if ((mFlags & kLauncherClipOnArrangement) != 0) {
            stopLauncherClipOnArrangement(info.loopEnd, 0);
            startLauncherClipOnArrangement(info.loopStart, 0, mLauncherClipPosition);
        }
        return;
    }
    mTakeExtent = std::max(mTakeExtent, info.loopEnd);
    postBeat(msg::kExtendClip, mTakeExtent);
    if (mArrangementTake == kTakeAudio) {
        // The file runs on across the wrap while the clip is split. In a loop from beat 4 to 8
        // with a take begun at 4, the first clip stops at 8, four beats into the file, and the
        // next starts at 4 from that same place in the file.
        postAudioClipStop(msg::kStopAudioClip, mArrangementAudioNoteId, info.loopEnd);
        mTakeStart = info.loopStart;
        mTakeExtent = info.loopStart;
        postAudioClipStart(info.loopStart);
    } else {
        postBeat(msg::kStopInstrumentClip, info.loopEnd);
        postBeat(msg::kStartInstrumentClip, info.loopStart);
        // Later note beats and the extent count from the loop start, so both are moved back along
        // with the new clip.
        mTakeStart = info.loopStart;
        mTakeExtent = info.loopStart;
    }
}

// The take ends at the position the jump left from. Material after the jump does not join it,
// because its beats would not follow on.
void TrackRecorderNode::handleJump(const engine::BlockTimeInfo& info) noexcept VANTOR_NONBLOCKING
{
    if (mArrangementTake == kTakeNone)
        return;
    mTakeExtent = std::max(mTakeExtent, info.jumpFrom);
    postBeat(msg::kExtendClip, info.jumpFrom);
    endArrangementTake(info.jumpFrom);
}

void TrackRecorderNode::handleArmChange(int64_t beat) noexcept VANTOR_NONBLOCKING
{
    // Copies the requested state into kArmed and clears the pending flag in one step, so the event
    // loop does not pick the same change again.
    mFlags = static_cast<uint8_t>((mFlags & ~(kArmed | kArmChangePending)) | ((mFlags & kArmRequested) ? kArmed : 0));
    if (takeAllowed() && mArrangementTake == kTakeNone)
        startArrangementTake(beat);
    else if (!takeAllowed() && mArrangementTake != kTakeNone)
        endArrangementTake(beat);
    // Disarming ends a slot take too. Arming does not start one: that waits for a RecordStart
    // command.
    if ((mFlags & kArmed) == 0)
        endSlotTake(beat);
}

void TrackRecorderNode::handleInputChange(int64_t beat) noexcept VANTOR_NONBLOCKING
{
    // Both takes end while mInput is still the old source, then the input is swapped. An
    // arrangement take may restart on the new input at the same beat, but a slot take is not
    // resumed.
    endArrangementTake(beat);
    endSlotTake(beat);
    mInput = mPendingInput;
    mFlags &= static_cast<uint8_t>(~kInputChangePending);
    if ((mInput.audio != nullptr || mInput.notes != nullptr) && takeAllowed())
        startArrangementTake(beat);
}

// ---- per segment --------------------------------------------------------------

void TrackRecorderNode::copyInputNotes() noexcept VANTOR_NONBLOCKING
{
    // The track's selection as it is now, applied to the takes at frame 0.
    const engine::EventOutport* port = (mFlags & kInputChangePending) != 0 ? mPendingInput.notes : mInput.notes;
    if (port == nullptr)
        return;
    const auto* events = static_cast<const engine::EventBufferBase*>(port->resolveBuffer());
    if (events == nullptr)
        return;
    const uint16_t count = events->getCount();
    for (uint16_t k = 0; k < count; ++k) {
        // The two counters run on and are reduced modulo the ring size when indexing, so their
        // difference is the number of waiting notes: written 70 and read 64 means 6.
        if (mRingWrite - mRingRead >= static_cast<uint32_t>(kNoteRingSize)) {
            // The newest notes are lost when the ring is full. If it fills at event 7 of 10, the
            // remaining 3 are counted.
            mDroppedRingNotes += count - k;
            return;
        }
        mRing[mRingWrite % kNoteRingSize] = *static_cast<const engine::NoteEvent*>(events->at(k));
        ++mRingWrite;
    }
}

// Takes the waiting events before frame b out of the ring and reports them to a single target: an
// arrangement notes take first, then a slot take, then an overdub.
void TrackRecorderNode::captureNotes(const engine::BlockTimeInfo& info, int32_t a, int32_t b,
                                     bool overdub) noexcept VANTOR_NONBLOCKING
{
    const bool notesTake = mArrangementTake == kTakeNotes;
    const bool slotNotes = !notesTake && mSlotTake == kTakeNotes;
    const bool overdubNotes = !notesTake && !slotNotes && overdub;
    const bool midiAutomation = info.writingArrangerAutomation != 0 && mInput.notes != nullptr;
    // With no target the events stay in the ring until ringUpkeep drops them by age, so a note
    // played just before a take starts can still enter it.
    if (!notesTake && !slotNotes && !overdubNotes && !midiAutomation)
        return;
    const bool records = notesTake || slotNotes || overdubNotes;
    // Without a notes target this pass serves MIDI automation alone, and arrangement mode sends it
    // to the track.
    const int32_t mode = notesTake || !records ? msg::kArrangementMode : msg::kLauncherMode;
    HeldNote* const heldList = heldNotes(mode);
    int32_t& heldTotal = heldCount(mode);
    while (mRingRead != mRingWrite) {
        const engine::NoteEvent& e = mRing[mRingRead % kNoteRingSize];
        if (e.time >= b)
            break;
        ++mRingRead;
        // An event left over from an earlier block has a negative time and lands on the segment's
        // first frame: in a segment from 64 to 128, time -200 becomes 64. The upper bound is kept
        // from falling below a, as clamp requires, when the segment is empty.
        const int32_t at = std::clamp(e.time, a, b - 1 < a ? a : b - 1);
        // Arrangement: within the take; slot: within the slot's clip;
        // overdub: within the playing clip.
        const int64_t beat = notesTake      ? info.beatPositionAt(at) - mTakeStart
                             : slotNotes    ? mSlotTakeLength + segmentBeats(info, a, at)
                             : overdubNotes ? mLauncherClipPosition + segmentBeats(info, a, at)
                                            : info.beatPositionAt(at) - mTakeStart;
        // Channel and key form one id, so the same key on two channels stays apart: channel 2, key
        // 60 gives 572.
        const int32_t noteId = e.channel * 256 + (e.key & 127);
        // The overdub is opened by the first event that reaches it, not by the condition alone, so
        // a clip that merely plays while overdub is on produces no start message.
        if (overdubNotes && mOverdub == 0) {
            engine::ArgumentsPtr p = engine::Arguments::makeInt64(beat);
            if (p)
                p->addObject(ownerOf(mLauncherClip));
            post(msg::kStartOverdub, std::move(p));
            mOverdub = 2;
            mOverdubLength = 0;
        }
        if (e.eventType == engine::NoteEvent::WRAPPED_MIDI_EVENT && mode == msg::kLauncherMode) {
            engine::ArgumentsPtr p = engine::Arguments::makeInt64(beat);
            if (p)
                p->addInt(static_cast<int32_t>(e.midiMessage & 0xFFFFFFFFu));
            post(msg::kClipAutomationFromMidi, std::move(p));
            continue;
        }
        if (e.eventType == engine::NoteEvent::WRAPPED_MIDI_EVENT) {
            // MIDI controllers can arrive through a notes take while arranger writing is off. The
            // write must then be opened before its first point.
            if ((mFlags & kTrackAutomationOpen) == 0) {
                postBeat(msg::kBeginTrackAutomationWrite, info.beatPositionAt(at));
                mFlags |= kTrackAutomationOpen;
            }
            engine::ArgumentsPtr p = engine::Arguments::makeInt64(info.beatPositionAt(at));
            if (p)
                p->addInt(static_cast<int32_t>(e.midiMessage & 0xFFFFFFFFu));
            post(msg::kTrackAutomationFromMidi, std::move(p));
            continue;
        }
        // No take wants the notes in this pass. The event has been consumed after its MIDI check.
        if (!records)
            continue;
        int32_t held = -1;
        for (int32_t k = 0; k < heldTotal; ++k)
            if (heldList[k].noteId == noteId)
                held = k;
        switch (e.eventType) {
        case engine::NoteEvent::NOTE_ON: {
            // A second note-on for a held id is ignored, so an id occurs once in the list and the
            // search above finds the right entry.
            if (held >= 0)
                break;
            // A note that finds no room is not reported at all. Its note-off and expressions then
            // find nothing held and are skipped as well.
            if (heldTotal >= kHeldNoteCapacity) {
                ++mDroppedHeldNotes;
                break;
            }
            heldList[heldTotal++] = {0, beat, noteId};
            engine::ArgumentsPtr p = engine::Arguments::makeInt(mode);
            if (p) {
                p->addInt64(beat);
                p->addInt(noteId);
                p->addInt(e.channel);
                p->addInt(e.key & 127);
                p->addFloat(e.value);
            }
            post(msg::kNoteStart, std::move(p));
            break;
        }
        case engine::NoteEvent::NOTE_OFF: {
            // The note began before the take, or was dropped, so the model has no start to match
            // this end.
            if (held < 0)
                break;
            postNoteValue(msg::kNoteEnd, mode, beat, noteId, e.value);
            // The last entry fills the gap, since the order of held notes does not matter:
            // removing entry 0 of three moves entry 2 there and leaves two.
            heldList[held] = heldList[--heldTotal];
            break;
        }
        case engine::NoteEvent::TUNING_EXPRESSION:
        case engine::NoteEvent::VOLUME_EXPRESSION:
        case engine::NoteEvent::PAN_EXPRESSION:
        case engine::NoteEvent::TIMBRE_EXPRESSION:
        case engine::NoteEvent::PRESSURE_EXPRESSION: {
            if (held < 0)
                break;
            // The message kinds must run in the same order as the expression event types: tuning
            // has offset 0 and gives kind 20, pressure has offset 4 and gives 24.
            postNoteValue(msg::kNoteTranspose + (e.eventType - engine::NoteEvent::TUNING_EXPRESSION), mode, beat,
                          noteId, e.value);
            break;
        }
        default: break;
        }
    }
    const int64_t length = segmentBeats(info, a, b);
    for (int32_t k = 0; k < heldTotal; ++k) {
        HeldNote& note = heldList[k];
        note.length += length;
        engine::ArgumentsPtr p = engine::Arguments::makeInt(mode);
        if (p) {
            p->addInt(note.noteId);
            p->addInt64(note.length);
        }
        post(msg::kNoteLength, std::move(p));
    }
}

void TrackRecorderNode::beatWork(const engine::BlockTimeInfo& info, int32_t a, int32_t b,
                                 bool overdub) noexcept VANTOR_NONBLOCKING
{
    // Comes before the lengths advance at the end of this method, because slot and overdub notes
    // are placed by adding to the position at the segment's start.
    captureNotes(info, a, b, overdub);
    if ((mLauncherFlags & kAudioFileOpen) != 0) {
        TrackRecorderSampleBackgroundWriter& writer = current();
        for (int32_t k = 0; k < info.tickCount; ++k) {
            const engine::BeatTick& tick = info.beatTicks[k];
            // The tick's time carries 32 fraction bits, and the shift leaves the whole frame
            // within the block.
            const auto offset = static_cast<int32_t>(tick.sampleTime >> 32);
            // The range is half open, so a tick exactly on a cut belongs to the segment that
            // begins there and is not reported twice.
            if (offset < a || offset >= b)
                continue;
            const int64_t beats = mFileLength + segmentBeats(info, a, offset);
            // captureAudio has not yet run for this segment, so the frames offered so far are
            // those up to frame a. With 48000 offered and a tick 480 frames further on, the marker
            // lies at 1.01 seconds at 48000 Hz.
            const double seconds = static_cast<double>(writer.getFramesOffered() + offset - a) / mSampleRate;
            if (beats <= 0)
                continue;
            writer.postWarpMarker(toBeats(beats), seconds);
            engine::ArgumentsPtr p = engine::Arguments::makeInt64(beats);
            if (p)
                p->addDouble(seconds);
            post(msg::kWarpMarker, std::move(p));
        }
    }
    const int64_t length = segmentBeats(info, a, b);
    if (mArrangementTake != kTakeNone)
        mArrangementLength += length;
    // Advances while the file is open, whichever take uses it, so a clip that joins later finds
    // its place in the file.
    if ((mLauncherFlags & kAudioFileOpen) != 0)
        mFileLength += length;
    if (mSlotTake != kTakeNone)
        mSlotTakeLength += length;
    if (mOverdub != 0)
        mOverdubLength += length;
    if (mLauncherClip != nullptr)
        mLauncherClipPosition += length;
}

// Feeds the open file and, separately, a writer whose file is closed but still owes latency
// frames. Both can happen in one segment, since the two are different writers.
void TrackRecorderNode::captureAudio(int32_t a, int32_t b) noexcept VANTOR_NONBLOCKING
{
    if (b <= a)
        return;
    const engine::AudioBuffer* input =
        static_cast<const engine::AudioBuffer*>(mInput.audio != nullptr ? mInput.audio->resolveBuffer() : nullptr);
    if (input == nullptr)
        input = engine::AudioOutport::silentPort(2)->buffer();
    const bool open = (mLauncherFlags & kAudioFileOpen) != 0;
    TrackRecorderSampleBackgroundWriter* wrote = nullptr;
    if (open) {
        current().appendFrames(*input, a, b - a);
        wrote = &current();
    }
    for (int32_t w = 0; w < 2; ++w) {
        if (open && w == mCurrentWriter)
            continue;
        TrackRecorderSampleBackgroundWriter& writer = *mWriters[static_cast<size_t>(w)];
        const int32_t owed = writer.getLatencyFramesOwed();
        if (owed <= 0)
            continue;
        // The tail may span several segments: 256 owed frames and a segment of 100 leave 156 for
        // later ones. A longer segment gives no more than is owed.
        const int32_t n = std::min(owed, b - a);
        writer.appendFrames(*input, a, n);
        wrote = &writer;
        writer.setLatencyFramesOwed(owed - n);
        if (owed - n == 0) {
            // Uses the length saved by closeFile. The end beat has to be set before the writer is
            // told to finish.
            writer.setEndBeat(toBeats(mClosedFileLength[static_cast<size_t>(w)]));
            (void)writer.flushAndFinish();
        }
    }
    // Without a real-time device recording must not outrun the disk.
    if (wrote != nullptr && !deviceRunsInRealTime())
        (void)wrote->waitForWriter(kWriterWaitMillis);
}

void TrackRecorderNode::postValueChange(int32_t startKind, int32_t pointKind, const RecordedAutomationValue& e,
                                        int64_t beat, bool marked) noexcept VANTOR_NONBLOCKING
{
    // The first value of a write announces the parameter together with the value it had before.
    // Later ones find the atom marked and send points alone.
    if (!marked) {
        engine::ArgumentsPtr p = engine::Arguments::makeObject(e.atom);
        if (p)
            p->addDouble(e.previous);
        post(startKind, std::move(p));
    }
    // A jump keeps the old value's point.
    if (e.value - e.previous > 0.5 || e.previous - e.value > 0.5)
        postAtomValue(pointKind, e.atom, beat, e.previous);
    // A change from 0.1 to 0.9 sends both values at the same beat, which makes a step; from 0.4 to
    // 0.6 just the new value goes out.
    postAtomValue(pointKind, e.atom, beat, e.value);
}

void TrackRecorderNode::captureAutomation(const engine::BlockTimeInfo& info) noexcept VANTOR_NONBLOCKING
{
    // Runs once per block, before the first segment advances any position, so both the arrangement
    // beat and the clip beat used here are those of frame 0.
    const int64_t blockBeat = info.beatPositionAt(0);
    const bool writeArranger = info.writingArrangerAutomation != 0;
    const bool writeClip = info.writingClipLauncherAutomation != 0;
    const bool onArrangement = (mFlags & kLauncherClipOnArrangement) != 0;
    // The clip automation's target: the slot being recorded, else the
    // playing launcher clip.
    const bool clipTarget = mSlotTake != kTakeNone || mLauncherClip != nullptr;
    // A slot being recorded takes precedence over the playing clip, and its position is the length
    // recorded so far.
    const int64_t clipBeat = mSlotTake != kTakeNone ? mSlotTakeLength : mLauncherClipPosition;
    for (int32_t k = 0; k < mAutomationCount; ++k) {
        const RecordedAutomationValue& e = mAutomation[static_cast<size_t>(k)];
        ValueAtomNode* node = valueNodeOf(e.atom);
        if (node == nullptr)
            continue;
        const bool automatable = node->isAutomationAllowed();
        const bool clipApplies = writeClip && automatable && clipTarget;
        switch (e.kind) {
        case RecordedValueKind::change:
        case RecordedValueKind::changeWhilePlaying: {
            // Read once, before the flag is changed below, so when clip and track both record the
            // first value, each gets its own start message.
            const bool marked = node->isTouchRecording();
            // The track takes the value while arranger writing is on. With a launcher clip being
            // written into the arrangement, it also takes changes made during playback.
            const bool trackApplies =
                automatable && (writeArranger || (onArrangement && e.kind == RecordedValueKind::changeWhilePlaying));
            if (clipApplies) {
                // A slot take needs no separate write around its values; a playing clip does, and
                // it is opened by the first value that applies.
                if (mSlotTake == kTakeNone && (mLauncherFlags & kClipAutomationOpen) == 0) {
                    engine::ArgumentsPtr p = engine::Arguments::makeInt64(clipBeat);
                    if (p)
                        p->addObject(ownerOf(mLauncherClip));
                    post(msg::kStartClipAutomationWrite, std::move(p));
                    mLauncherFlags |= kClipAutomationOpen;
                }
                postValueChange(msg::kStartClipAutomationForParam, msg::kClipAutomationPoint, e, clipBeat, marked);
            }
            if (trackApplies)
                postValueChange(msg::kStartTrackAutomationForParam, msg::kTrackAutomationPoint, e, blockBeat, marked);
            if (clipApplies || trackApplies) {
                if (!marked && mMarkedCount < kAutomationValueCapacity)
                    mMarked[static_cast<size_t>(mMarkedCount++)] = e.atom;
                node->setTouchRecording(true);
            } else if (e.kind == RecordedValueKind::changeWhilePlaying && automatable && node->hasTrackAutomation() &&
                       !node->isManualOverride()) {
                // Nothing recorded this change, so an atom that has track automation is marked as
                // overridden by hand instead.
                node->setManualOverride(true);
            }
            break;
        }
        case RecordedValueKind::endOfTouch:
        case RecordedValueKind::overrideCleared:
            // In another write mode than 1, releasing a control neither ends the automation nor
            // clears the manual override; the mark stays and later values continue the same write.
            if (e.kind == RecordedValueKind::endOfTouch && info.automationWriteMode != 1)
                break;
            if (clipApplies || writeArranger || onArrangement) {
                engine::ArgumentsPtr p = engine::Arguments::makeObject(e.atom);
                if (p)
                    p->addInt64(blockBeat);
                post(msg::kEndTrackAutomation, std::move(p));
                if (writeClip && (mLauncherFlags & kClipAutomationOpen) != 0 && mLauncherClip != nullptr) {
                    engine::ArgumentsPtr q = engine::Arguments::makeObject(e.atom);
                    if (q)
                        q->addInt64(mLauncherClipPosition);
                    post(msg::kEndClipAutomation, std::move(q));
                }
                // The next change of this atom counts as a first one again and sends a new start
                // message.
                node->setTouchRecording(false);
            }
            if (e.kind == RecordedValueKind::endOfTouch)
                node->setManualOverride(false);
            break;
        }
    }
    // The entries are used up; left in place they would be recorded again in the next block.
    mAutomationCount = 0;
}

// Sends progress of whatever is open, on blocks with a UI tick, so the model can grow clips before
// they are finished. The final bounds come from the stop messages.
void TrackRecorderNode::endOfBlockReports(const engine::BlockTimeInfo& info) noexcept VANTOR_NONBLOCKING
{
    const int64_t first = info.beatPositionAt(0);
    if (mArrangementTake == kTakeNone && (mFlags & kRecording) != 0) {
        if (mLauncherClip != nullptr) {
            if (first > 0)
                postBeat(msg::kLauncherClipEnd, first);
        } else if (mSlotTake == kTakeNone && (mFlags & kPlaysArrangement) == 0 && mLastPosition < first) {
            // Recording runs but nothing plays on this track, so the range passed since the last
            // report is cleared. Last position 16 and block start 18 clear 16 to 18, and the next
            // report continues from 18.
            engine::ArgumentsPtr p = engine::Arguments::makeInt64(mLastPosition);
            if (p)
                p->addInt64(first);
            post(msg::kClearRange, std::move(p));
            mLastPosition = first;
        }
    } else if (mArrangementTake != kTakeNone && info.looped == 0) {
        const int64_t* seen = info.positionHistory.lookBack(info.frames, 0, info.latencyOffset);
        // Uses the earlier of the position looked up in the history and the block's first beat.
        // The max below keeps an extent already reported from shrinking.
        const int64_t reached = seen != nullptr ? std::min(*seen, first) : first;
        mTakeExtent = std::max(mTakeExtent, reached);
        postBeat(msg::kExtendClip, mTakeExtent);
        mPreviousArrangementLength = mArrangementLength;
    }
    if (mSlotTake != kTakeNone)
        postBeat(msg::kSlotDuration, mSlotTakeLength);
    if (mOverdub != 0)
        mPreviousOverdubLength = mOverdubLength;
    if ((mLauncherFlags & kClipAutomationOpen) != 0)
        postBeat(msg::kExtendClipAutomations, mLauncherClipPosition);
}

void TrackRecorderNode::ringUpkeep(const engine::BlockTimeInfo& info) noexcept VANTOR_NONBLOCKING
{
    // Times are relative to a block's first frame, so waiting notes are moved into the next
    // block's terms: time 100 in a block of 256 frames becomes -156.
    for (uint32_t k = mRingRead; k != mRingWrite; ++k)
        mRing[k % kNoteRingSize].time -= info.frames;
    // A tenth of a second, which is -4800 frames at 48000 Hz. Dropping from the front relies on
    // the events being in time order.
    const auto oldest = static_cast<int32_t>(-info.sampleRate / 10.0);
    while (mRingRead != mRingWrite && mRing[mRingRead % kNoteRingSize].time < oldest)
        ++mRingRead;
}

// ---- the block ----------------------------------------------------------------

void TrackRecorderNode::updateLaneNotesPass(const engine::BlockTimeInfo& info) noexcept VANTOR_NONBLOCKING
{
    mLaneNotesPass.keepLastEventOnly();
    // Notes are held back from the lane just while a notes take runs and overdubWhenRecording is
    // off.
    const bool pass = (mArrangementTake != kTakeNotes && mSlotTake != kTakeNotes) || info.overdubWhenRecording != 0;
    if (pass == mLaneNotesPassing)
        return;
    mLaneNotesPassing = pass;
    (void)mLaneNotesPass.pushBoolEvent(0, pass);
}

// Each turn of the loop finds the next event at or after the current frame, captures up to it,
// applies it, and goes on from there. With 256 frames and a record stop at 100, the first turn
// captures 0 to 100 and stops the take; the second captures 100 to 256 and reaches code 0, the
// block's end.
void TrackRecorderNode::processBlock(const engine::BlockTimeInfo& info) noexcept VANTOR_NONBLOCKING
{
    const int32_t frames = info.frames;
    if (info.sampleRate > 0.0)
        mSampleRate = info.sampleRate;
    mRecordingOutport.keepLastEventOnly();
    const int64_t firstBeat = info.beatPositionAt(0);

    // The arrangement's automation write.
    if (info.writingArrangerAutomation != 0 && (mFlags & kTrackAutomationOpen) == 0) {
        postBeat(msg::kBeginTrackAutomationWrite, firstBeat);
        mFlags |= kTrackAutomationOpen;
    } else if (info.writingArrangerAutomation == 0 && (mFlags & kTrackAutomationOpen) != 0 &&
               (mFlags & kLauncherClipOnArrangement) == 0 && mArrangementTake != kTakeNotes) {
        // Reached when neither a launcher clip in the arrangement nor a notes take can still add
        // to the track's automation.
        postBeat(msg::kEndTrackAutomationWrite, firstBeat);
        mFlags &= static_cast<uint8_t>(~kTrackAutomationOpen);
        clearMarks();
    }

    copyInputNotes();

    const bool playing = info.playing != 0;
    bool stopDone = info.recordStopOffset < 0;
    bool startDone = false;
    // Wrap and jump share jumpOffset. A block marked as looped takes the wrap, so the same offset
    // is not handled as a jump as well.
    bool loopDone = !(playing && info.looped != 0 && info.jumpOffset >= 0);
    bool jumpDone = !(playing && info.jumped != 0 && info.looped == 0 && info.jumpOffset >= 0);
    bool firstPass = true;
    int32_t frame = 0;
    // The clip commands of the block, less the two that only inform.
    const engine::EventBufferBase* commands = mCommands != nullptr ? mCommands->buffer() : nullptr;
    const engine::EventBufferBase* passes = mLoopPasses != nullptr ? mLoopPasses->buffer() : nullptr;
    const uint16_t commandCount = commands != nullptr ? commands->getCount() : 0;
    const uint16_t passCount = passes != nullptr ? passes->getCount() : 0;
    uint16_t nextCommand = 0;
    uint16_t nextPass = 0;
    const auto command = [&](uint16_t k) { return static_cast<const engine::ClipEvent*>(commands->at(k)); };
    const auto skipInformation = [&] {
        while (nextCommand < commandCount) {
            const int32_t kind = command(nextCommand)->kind;
            if (kind != static_cast<int32_t>(engine::ClipEventKind::ReturnedToArrangement) &&
                kind != static_cast<int32_t>(engine::ClipEventKind::Locate))
                break;
            ++nextCommand;
        }
    };
    skipInformation();
    for (;;) {
        int32_t code = -1;
        int32_t at = INT32_MAX;
        const auto consider = [&](int32_t c, int32_t f) {
            f = std::clamp(f, frame, frames);
            // On a tie the event considered later wins, so the order of the calls below sets
            // priority: a loop wrap at the same frame as a record stop is handled first. Offsets
            // behind the current frame are pulled up to it, so a late event is still applied.
            if (f <= at) {
                code = c;
                at = f;
            }
        };
        if ((mFlags & kInputChangePending) != 0)
            consider(8, 0);
        if ((mFlags & kArmChangePending) != 0)
            consider(7, 0);
        consider(0, frames);
        if (!stopDone)
            consider(2, info.recordStopOffset);
        if (!startDone) {
            // Without an explicit offset, a transport that records while this node does not starts
            // it at once, as for a node added during a recording.
            const int32_t start = info.recordStartOffset >= 0                           ? info.recordStartOffset
                                  : (info.recording != 0 && (mFlags & kRecording) == 0) ? 0
                                                                                        : -1;
            if (start >= 0) {
                const int32_t f = std::clamp(start, frame, frames);
                if (code == 2 && f == at) {
                    // Start and stop at one frame: the one that acts consumes
                    // the other.
                    if ((mFlags & kRecording) == 0) {
                        code = 1;
                        stopDone = true;
                    } else {
                        startDone = true;
                    }
                } else {
                    consider(1, start);
                }
            }
        }
        if (!loopDone)
            consider(3, info.jumpOffset);
        if (!jumpDone)
            consider(4, info.jumpOffset);
        if (nextCommand < commandCount)
            consider(5, command(nextCommand)->time >> 8);
        if (nextPass < passCount)
            consider(6, static_cast<const engine::ClipEvent*>(passes->at(nextPass))->time >> 8);

        if (firstPass) {
            if (playing)
                captureAutomation(info);
            else
                mAutomationCount = 0;
            firstPass = false;
        }
        const bool overdub = overdubCondition(info);
        if (playing)
            beatWork(info, frame, at, overdub);
        // Follows beatWork, whose warp markers count on this segment not having been offered yet.
        // It also runs while stopped, because a closed file may still owe its tail.
        captureAudio(frame, at);
        launcherChecks(info);

        const int64_t beat = info.beatPositionAt(at);
        switch (code) {
        case 8: handleInputChange(beat); break;
        case 7: handleArmChange(beat); break;
        case 2:
            stopDone = true;
            // No implied start after a stop in the same block.
            if (info.recordStartOffset < 0)
                startDone = true;
            handleRecordStop(info, at);
            break;
        case 1:
            startDone = true;
            handleRecordStart(info, at);
            break;
        case 3:
            loopDone = true;
            handleLoopWrap(info, at);
            break;
        case 4:
            jumpDone = true;
            handleJump(info);
            break;
        case 5:
            handleClipCommand(*command(nextCommand++));
            // Moves on to the next command that acts, so the loop does not cut a segment at one
            // that just informs.
            skipInformation();
            break;
        case 6: handleLoopPass(*static_cast<const engine::ClipEvent*>(passes->at(nextPass++))); break;
        default: break;
        }
        frame = at;
        if (code == 0)
            break;
    }

    if ((mFlags & kTrackAutomationOpen) != 0)
        for (int32_t k = 0; k < info.tickCount; ++k)
            postBeat(msg::kExtendTrackAutomationWrite, info.beatTicks[k].position);

    if (info.uiTick != 0)
        endOfBlockReports(info);

    if (info.looped != 0 && (mFlags & kTrackAutomationOpen) != 0) {
        // The write is split at the wrap like the clips. The flag stays set, because the write
        // continues from the loop start.
        postBeat(msg::kEndTrackAutomationWrite, info.loopEnd);
        postBeat(msg::kBeginTrackAutomationWrite, info.loopStart);
    }

    // Kept for clipRemoved, which has no block of its own to take a beat from.
    mBlockEndBeat = firstBeat + info.beatsAdvanced;
    // Comes last, since the segments above read the waiting notes by their time in this block.
    ringUpkeep(info);
}

// Takes the touch mark off the listed atoms, so the next value of each begins a new write with a
// start message. An atom whose node is gone is skipped.
void TrackRecorderNode::clearMarks() noexcept VANTOR_NONBLOCKING
{
    for (int32_t k = 0; k < mMarkedCount; ++k)
        if (ValueAtomNode* node = valueNodeOf(mMarked[static_cast<size_t>(k)]))
            node->setTouchRecording(false);
    mMarkedCount = 0;
}

} // namespace zrv::core
