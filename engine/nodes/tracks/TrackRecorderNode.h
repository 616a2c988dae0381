// The audio-thread half of a track's recorder. Once per block the track's
// node hands it the block time; it decides, sample-accurately, when an
// arrangement take starts and stops, records the track's input audio into
// numbered WAV files through two alternating writers, turns the input's note
// events into recorded notes, captures the automation the track's value
// atoms report, and reports every fact to the recorder's model object
// (TrackRecorderMessages.h).
//
// Segment loop: each pass takes the next event of the block (input change,
// arm change, end of block, record stop, record start, loop wrap, position
// jump, the track sequencer's next clip command, the clip sequencer's next
// loop pass, in that order; on equal frames the later wins, but a start at
// the frame of a stop wins only while not recording, and the one that loses
// is consumed), records the frames up to it and handles it. Arm and input
// changes act at frame 0 of the block after they arrive.
//
// Launcher side: a launcher clip playing on the track (clip commands Start
// and Stop) is recorded onto the arrangement while the transport records
// (28, 29; its end reported as 35), its notes overdubbed while the block
// overdubs playing launcher clips (30, 31; an instrument clip only) and its
// automation written while the block writes clip launcher automation (32,
// 33, 25, 27); RecordStart and RecordStop of a slot record an audio or
// notes take into that slot (12, 13 or 10, 11), an audio slot take sharing
// the file of a running arrangement audio take.
//
// Bounded: the note ring (1024), the held notes (256 per mode) and the
// automation values (4096) never grow; a full one drops the new entry and
// counts it, and an unread note is never overwritten. An audio take records
// the first two channels of a wider input; without an audio input there is
// no audio take, and without a file name provider node it is refused and
// reported as error_writing_audio_file (the notes take goes on).
//
// Threads: construction and destruction on the model thread; everything
// else on the audio thread (messages 46 and 47 between blocks). The track's
// value atoms call addRecordedAutomationValue from inside the track node's
// block, which is one step of the document's parallel plan (a track node
// keeps no step list), so one thread at a time; processBlock runs after the
// plan (the track group's recording pass).
#pragma once

#include "engine/nodes/values/AutomationRecorder.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EngineObjectNode.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"

#include "base/core/system/Realtime.h"

#include <array>
#include <cstdint>
#include <memory>

namespace zrv::core {

class EngineRecordedFileNameProviderNode;
class NoteClipEventNode;
class TrackRecorderSampleBackgroundWriter;
class WriterThread;

// The track's selected inputs as the recorder sees them.
struct RecorderInput {
    engine::AudioOutport* audio = nullptr;
    engine::EventOutport* notes = nullptr;
    int32_t latency = 0; // frames of the audio input
};

class alignas(64) TrackRecorderNode final : public EngineObjectNode, public AutomationRecorder {
public:
    static constexpr int32_t kNoteRingSize = 1024;
    static constexpr int32_t kHeldNoteCapacity = 256;
    static constexpr int32_t kAutomationValueCapacity = 4096;

    // recorder: the model object; provider: the file name provider's node
    // or null; writerThread: null for the process's. Model thread.
    TrackRecorderNode(engine::NodeOwner* recorder, EngineRecordedFileNameProviderNode* provider,
                      WriterThread* writerThread = nullptr);
    ~TrackRecorderNode() override;

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    void addRecordedAutomationValue(const RecordedAutomationValue& entry) noexcept VANTOR_NONBLOCKING override;

    // The track's arm setting (bits 4 and 5) and its new inputs (bit 6),
    // applied at the next block's frame 0.
    void requestArmed(bool armed) noexcept VANTOR_NONBLOCKING;
    void requestInput(const RecorderInput& input) noexcept VANTOR_NONBLOCKING;

    // The track sequencer's clip commands (type 21) and the clip
    // sequencer's loop passes (type 22), read during processBlock; either
    // may be null. Model thread, before the node joins the graph.
    void setClipEventInputs(const engine::EventOutport* commands, const engine::EventOutport* loopPasses) noexcept
    {
        mCommands = commands;
        mLoopPasses = loopPasses;
    }

    // A launcher clip leaving the track (its node goes): when it is the one
    // playing, what records it ends where the last block ended and the
    // clip is forgotten.
    void clipRemoved(const engine::EngineNode* clip) noexcept VANTOR_NONBLOCKING;

    void processBlock(const engine::BlockTimeInfo& info) noexcept VANTOR_NONBLOCKING;

    // True while a take runs, false otherwise (one event per change).
    engine::EventOutport& recordingOutport() noexcept VANTOR_NONBLOCKING { return mRecordingOutport; }

    // Whether the track's lane notes pass (the control of its lane note
    // mute): not while a notes take records the input in their place,
    // unless the block overdubs when recording. The track node updates it
    // at the start of its block (one event per change, at frame 0).
    engine::EventOutport& laneNotesPassOutport() noexcept VANTOR_NONBLOCKING { return mLaneNotesPass; }
    void updateLaneNotesPass(const engine::BlockTimeInfo& info) noexcept VANTOR_NONBLOCKING;

    // What the bounded stores dropped, and the audio takes refused.
    int64_t droppedRingNotes() const noexcept VANTOR_NONBLOCKING { return mDroppedRingNotes; }
    int64_t droppedHeldNotes() const noexcept VANTOR_NONBLOCKING { return mDroppedHeldNotes; }
    int64_t droppedAutomationValues() const noexcept VANTOR_NONBLOCKING { return mDroppedAutomationValues; }
    int64_t refusedAudioTakes() const noexcept VANTOR_NONBLOCKING { return mRefusedAudioTakes; }
    // Notes started and not yet ended, of a mode (0 arrangement, 1 launcher).
    int32_t heldNoteCount(int32_t mode) const noexcept VANTOR_NONBLOCKING
    {
        return mode == 1 ? mLauncherHeldCount : mHeldCount;
    }
    bool isRecording() const noexcept VANTOR_NONBLOCKING { return (mFlags & kRecording) != 0; }
    int32_t arrangementTake() const noexcept VANTOR_NONBLOCKING { return mArrangementTake; }
    int32_t slotTake() const noexcept VANTOR_NONBLOCKING { return mSlotTake; }
    bool isOverdubbing() const noexcept VANTOR_NONBLOCKING { return mOverdub != 0; }
    TrackRecorderSampleBackgroundWriter& writer(int32_t index) noexcept VANTOR_NONBLOCKING
    {
        return *mWriters[static_cast<size_t>(index & 1)];
    }

    // Flag bits.
    static constexpr uint8_t kRecording = 1 << 0;
    static constexpr uint8_t kPlaysArrangement = 1 << 1;
    static constexpr uint8_t kLauncherClipOnArrangement = 1 << 2;
    static constexpr uint8_t kArmed = 1 << 3;
    static constexpr uint8_t kArmRequested = 1 << 4;
    static constexpr uint8_t kArmChangePending = 1 << 5;
    static constexpr uint8_t kInputChangePending = 1 << 6;
    static constexpr uint8_t kTrackAutomationOpen = 1 << 7;
    static constexpr uint8_t kClipAutomationOpen = 1 << 0; // launcher flags
    static constexpr uint8_t kAudioFileOpen = 1 << 1;

    static constexpr int32_t kTakeNone = 0;
    static constexpr int32_t kTakeAudio = 1;
    static constexpr int32_t kTakeNotes = 2;

private:
    struct HeldNote {
        int64_t length;
        int64_t start;
        int32_t noteId;
    };

    // Events.
    void handleRecordStart(const engine::BlockTimeInfo& info, int32_t frame) noexcept VANTOR_NONBLOCKING;
    void handleRecordStop(const engine::BlockTimeInfo& info, int32_t frame) noexcept VANTOR_NONBLOCKING;
    void handleLoopWrap(const engine::BlockTimeInfo& info, int32_t frame) noexcept VANTOR_NONBLOCKING;
    void handleJump(const engine::BlockTimeInfo& info) noexcept VANTOR_NONBLOCKING;
    void handleArmChange(int64_t beat) noexcept VANTOR_NONBLOCKING;
    void handleInputChange(int64_t beat) noexcept VANTOR_NONBLOCKING;
    void handleClipCommand(const engine::ClipEvent& e) noexcept VANTOR_NONBLOCKING;
    void handleLoopPass(const engine::ClipEvent& e) noexcept VANTOR_NONBLOCKING;

    // Launcher side.
    bool overdubCondition(const engine::BlockTimeInfo& info) const noexcept VANTOR_NONBLOCKING;
    void launcherChecks(const engine::BlockTimeInfo& info) noexcept VANTOR_NONBLOCKING;
    void startLauncherClipOnArrangement(int64_t beat, int64_t fade, int64_t playedBefore) noexcept VANTOR_NONBLOCKING;
    void stopLauncherClipOnArrangement(int64_t beat, int64_t fade) noexcept VANTOR_NONBLOCKING;
    void stopOverdub(int64_t beat) noexcept VANTOR_NONBLOCKING;
    void stopClipAutomationWrite(int64_t beat) noexcept VANTOR_NONBLOCKING;
    void startSlotTake(int64_t beat, engine::EngineNode* slot) noexcept VANTOR_NONBLOCKING;
    void endSlotTake(int64_t beat) noexcept VANTOR_NONBLOCKING;
    void updateRecordingOutport() noexcept VANTOR_NONBLOCKING;

    bool takeAllowed() const noexcept VANTOR_NONBLOCKING;
    void startArrangementTake(int64_t beat) noexcept VANTOR_NONBLOCKING;
    void endArrangementTake(int64_t beat) noexcept VANTOR_NONBLOCKING;
    bool startAudioTake(int64_t beat) noexcept VANTOR_NONBLOCKING;
    bool openFile(int64_t beat) noexcept VANTOR_NONBLOCKING;
    void closeFile() noexcept VANTOR_NONBLOCKING;
    // 8 (arrangement) or 13 (slot): the clip of noteId ends at endBeat.
    void postAudioClipStop(int32_t kind, int32_t noteId, int64_t endBeat) noexcept VANTOR_NONBLOCKING;
    void postAudioClipStart(int64_t startBeat) noexcept VANTOR_NONBLOCKING;
    void endHeldNotes(int32_t mode, int64_t beat) noexcept VANTOR_NONBLOCKING;
    // The notes of a mode: the arrangement's or the launcher's list.
    HeldNote* heldNotes(int32_t mode) noexcept VANTOR_NONBLOCKING;
    int32_t& heldCount(int32_t mode) noexcept VANTOR_NONBLOCKING;

    // Per segment [a, b).
    void captureAutomation(const engine::BlockTimeInfo& info) noexcept VANTOR_NONBLOCKING;
    // The value before recording (unless the atom is marked), then the
    // change's points at beat.
    void postValueChange(int32_t startKind, int32_t pointKind, const RecordedAutomationValue& e, int64_t beat,
                         bool marked) noexcept VANTOR_NONBLOCKING;
    void beatWork(const engine::BlockTimeInfo& info, int32_t a, int32_t b, bool overdub) noexcept VANTOR_NONBLOCKING;
    void captureAudio(int32_t a, int32_t b) noexcept VANTOR_NONBLOCKING;
    void captureNotes(const engine::BlockTimeInfo& info, int32_t a, int32_t b,
                      bool overdub) noexcept VANTOR_NONBLOCKING;
    void copyInputNotes() noexcept VANTOR_NONBLOCKING;
    void endOfBlockReports(const engine::BlockTimeInfo& info) noexcept VANTOR_NONBLOCKING;
    void ringUpkeep(const engine::BlockTimeInfo& info) noexcept VANTOR_NONBLOCKING;
    void clearMarks() noexcept VANTOR_NONBLOCKING;

    int64_t segmentBeats(const engine::BlockTimeInfo& info, int32_t a, int32_t b) const noexcept VANTOR_NONBLOCKING;
    double writerSeconds() const noexcept VANTOR_NONBLOCKING;
    TrackRecorderSampleBackgroundWriter& current() noexcept VANTOR_NONBLOCKING
    {
        return *mWriters[static_cast<size_t>(mCurrentWriter)];
    }
    void post(int32_t kind, engine::ArgumentsPtr arguments) noexcept VANTOR_NONBLOCKING;
    void postBeat(int32_t kind, int64_t beat) noexcept VANTOR_NONBLOCKING;
    // {mode, beat, note id, float value} and {atom, beat, double value}.
    void postNoteValue(int32_t kind, int32_t mode, int64_t beat, int32_t noteId,
                       float value) noexcept VANTOR_NONBLOCKING;
    void postAtomValue(int32_t kind, engine::NodeOwner* atom, int64_t beat, double value) noexcept VANTOR_NONBLOCKING;

    uint8_t mFlags = 0;
    uint8_t mLauncherFlags = 0;
    int32_t mArrangementTake = kTakeNone;
    int32_t mSlotTake = kTakeNone;
    int32_t mOverdub = 0; // 2 while overdubbing a playing launcher clip
    engine::EventOutport mRecordingOutport;
    bool mRecordingSignalled = false;
    engine::EventOutport mLaneNotesPass;
    bool mLaneNotesPassing = true;
    int64_t mArrangementLength = 0;
    int64_t mFileLength = 0;
    int64_t mFileStart = 0;
    int64_t mPreviousArrangementLength = 0;
    int64_t mSlotTakeLength = 0;
    int64_t mOverdubLength = 0;
    int64_t mPreviousOverdubLength = 0;
    int64_t mLauncherClipPosition = 0;
    int64_t mLauncherClipOffset = 0;
    int64_t mBlockEndBeat = 0;                  // where the last block ended
    NoteClipEventNode* mLauncherClip = nullptr; // playing on the track
    engine::EngineNode* mSlot = nullptr;        // the slot of the slot take
    const engine::EventOutport* mCommands = nullptr;
    const engine::EventOutport* mLoopPasses = nullptr;
    int64_t mLastPosition = 0;
    RecorderInput mInput;
    RecorderInput mPendingInput;
    int64_t mTakeStart = 0;
    int64_t mTakeExtent = 0;
    int32_t mTakeCounter = 0;
    int32_t mArrangementAudioNoteId = 0;
    int32_t mSlotAudioNoteId = 0;
    double mSampleRate = 48000.0;

    std::array<engine::NoteEvent, kNoteRingSize> mRing{};
    uint32_t mRingRead = 0;
    uint32_t mRingWrite = 0;
    std::array<HeldNote, kHeldNoteCapacity> mHeld{}; // arrangement mode
    int32_t mHeldCount = 0;
    std::array<HeldNote, kHeldNoteCapacity> mLauncherHeld{};
    int32_t mLauncherHeldCount = 0;
    std::array<RecordedAutomationValue, kAutomationValueCapacity> mAutomation{};
    int32_t mAutomationCount = 0;
    // The atoms this track automation write has marked (39 sent); their
    // marks go when the write ends.
    std::array<engine::NodeOwner*, kAutomationValueCapacity> mMarked{};
    int32_t mMarkedCount = 0;

    std::unique_ptr<TrackRecorderSampleBackgroundWriter> mWriters[2];
    int32_t mCurrentWriter = 0;
    int64_t mClosedFileLength[2] = {0, 0}; // of each writer's last file
    EngineRecordedFileNameProviderNode* mProvider;

    int64_t mDroppedRingNotes = 0;
    int64_t mDroppedHeldNotes = 0;
    int64_t mDroppedAutomationValues = 0;
    int64_t mRefusedAudioTakes = 0;
};

} // namespace zrv::core
