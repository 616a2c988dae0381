// What a track recorder learns while it records, kept until the client sends
// its next request: notes and their expression, track and clip automation
// points, warp markers, clip lengths and the cleared arrangement range. The
// client flushes every custom buffer just before it sends, so these facts
// leave in batches, in a fixed order, and always ahead of the next start or
// stop operation. Flat stretches keep only their ends; collinear warp
// markers merge.
//
// Flush order: 1 warp markers, 2 the cleared range, 3 the end of a launcher
// clip recorded onto the arrangement, 4 the arrangement then the launcher
// mode's notes and clip automation, 5 track automation, 6 the recording
// clip's extension, 7 the launcher clip's duration.
//
// Every fact leaves through one of the recorder's generated senders. Model
// thread only (the client flushes under its lock on the same thread).
#pragma once

#include "ostrel/client/Client.h"

#include "base/core/object/Exception.h"
#include "base/core/object/Object.h"

#include <cstdint>
#include <vector>

namespace ostrel::core {
class ModelObject;
} // namespace ostrel::core

namespace zrv::core {

class RecordingMode;
class TrackRecorderBase;
class ValueAtom;

// An internal error of the recorder's bookkeeping (an unknown mode, a note
// id the node never opened).
BASE_DECLARE_EXCEPTION(IllegalStateException, ::base::core::Exception);

struct BeatValue {
    double beats;
    double value;
};

// Appends (beats, value) unless the vector holds two points or more and the
// value equals its last one (NaN counts as equal): then the last point moves
// to the new beat.
void addBeatValuePoint(std::vector<BeatValue>& points, double beats, double value);

class NoteBeingRecorded {
public:
    int32_t noteId = 0; // channel * 256 + key
    double startBeat = 0.0;
    bool startSent = false;
    double endBeat = 0.0;
    bool ended = false;
    bool endSent = false;
    int32_t channel = 0;
    int32_t key = 0;
    float velocity = 0.0f;
    float noteOffVelocity = 0.0f;
    bool lengthPending = false;
    double length = 0.0;
    std::vector<BeatValue> transpose;
    std::vector<BeatValue> gain;
    std::vector<BeatValue> pan;
    std::vector<BeatValue> timbre;
    std::vector<BeatValue> pressure;
};

class InstrumentNoteBeingRecorded : public NoteBeingRecorded, public base::core::Object {
public:
    // Start unless sent, the changes, then the end once ended.
    virtual void flush(TrackRecorderBase& recorder, RecordingMode* mode);
    virtual void sendStart(TrackRecorderBase& recorder, RecordingMode* mode);
    // The pending length, then every expression point (transpose, gain, pan,
    // timbre, pressure); the vectors are emptied.
    virtual void sendChanges(TrackRecorderBase& recorder, RecordingMode* mode);
    virtual void sendEnd(TrackRecorderBase& recorder, RecordingMode* mode);
};

class AutomationBeingRecorded : public base::core::Object {
public:
    explicit AutomationBeingRecorded(ValueAtom* atom) : valueAtom(atom) {}

    void addPoint(double beats, double value);
    // Adds (beats, last value) when a last point lies before beats.
    void extendTo(double beats);
    // The unsent points after sendBegin (a new batch is introduced again),
    // then the finished notice once.
    void flush(TrackRecorderBase& recorder);

    virtual void sendBegin(TrackRecorderBase& recorder) = 0;
    virtual void sendFinished(TrackRecorderBase& recorder) = 0;
    virtual void sendPoint(TrackRecorderBase& recorder, double beats, double value) = 0;

    ValueAtom* valueAtom; // not counted
    std::vector<BeatValue> unsent;
    bool finishedSent = false;
    bool hasLastPoint = false;
    bool finished = false;
    double lastBeat = 0.0;
    double lastValue = 0.0;
};

class TrackAutomationBeingRecorded final : public AutomationBeingRecorded {
public:
    using AutomationBeingRecorded::AutomationBeingRecorded;
    void sendBegin(TrackRecorderBase& recorder) override;
    void sendFinished(TrackRecorderBase& recorder) override;
    void sendPoint(TrackRecorderBase& recorder, double beats, double value) override;
};

class ClipAutomationBeingRecorded final : public AutomationBeingRecorded {
public:
    ClipAutomationBeingRecorded(ValueAtom* atom, RecordingMode* recordingMode)
        : AutomationBeingRecorded(atom), mode(recordingMode)
    {
    }
    void sendBegin(TrackRecorderBase& recorder) override;
    void sendFinished(TrackRecorderBase& recorder) override;
    void sendPoint(TrackRecorderBase& recorder, double beats, double value) override;

    RecordingMode* mode;
};

// Markers: present while such a clip is being recorded.
class ClipBeingRecorded : public base::core::Object {};
class InstrumentClipBeingRecorded final : public ClipBeingRecorded {};
class AudioClipBeingRecorded final : public ClipBeingRecorded {
public:
    explicit AudioClipBeingRecorded(int32_t id) : noteId(id) {}
    int32_t noteId;
};
class LauncherClipBeingRecordedOnArrangement final : public base::core::Object {
public:
    bool endTimeSent = true;
    double endTime = 0.0;
};

// The notes and clip automation of one recording mode.
class RecordingModeBuffer final : public base::core::Object {
public:
    explicit RecordingModeBuffer(RecordingMode* recordingMode) : mode(recordingMode) {}

    // The live note of that id; none raises IllegalStateException "No note
    // found with note id".
    InstrumentNoteBeingRecorded& findNote(int32_t noteId);
    // The live note of that id, or null.
    InstrumentNoteBeingRecorded* findLiveNote(int32_t noteId);
    void startNote(double beats, int32_t noteId, int32_t channel, int32_t key, float velocity);
    // Ends the live note (none: nothing) and moves it to the ended notes.
    void endNote(double beats, int32_t noteId, float noteOffVelocity);

    void addClipAutomationPoint(ValueAtom* atom, double beats, double value);
    void extendClipAutomations(double beats);
    // Extend it, mark it finished, flush this mode buffer, remove it.
    void endClipAutomation(TrackRecorderBase& recorder, ValueAtom* atom, double beats);
    // Every clip automation dropped unsent (points and finished notice).
    void dropClipAutomations();
    // Ended notes (then released), live notes in start order, clip
    // automation.
    void flush(TrackRecorderBase& recorder);

    RecordingMode* const mode;
    std::vector<base::core::SmartPtr<InstrumentNoteBeingRecorded>> liveNotes; // start order
    std::vector<base::core::SmartPtr<InstrumentNoteBeingRecorded>> endedNotes;
    std::vector<base::core::SmartPtr<ClipAutomationBeingRecorded>> clipAutomations;
};

class TrackRecorderBuffer final : public ostrel::client::CustomBuffer {
public:
    struct WarpMarker {
        double beats;
        double seconds;
    };

    // Attached to the client (null: none; flush is then called by hand).
    TrackRecorderBuffer(TrackRecorderBase& recorder, ostrel::client::Client* client);
    ~TrackRecorderBuffer() override;

    // The arrangement or launcher mode buffer; another value raises
    // IllegalStateException "Unknown recording mode".
    RecordingModeBuffer& modeBuffer(RecordingMode* mode);
    RecordingModeBuffer& arrangement() noexcept { return mArrangement; }
    RecordingModeBuffer& launcher() noexcept { return mLauncher; }

    void addTrackAutomationPoint(ValueAtom* atom, double beats, double value);
    void extendTrackAutomations(double beats);
    void endTrackAutomation(ValueAtom* atom, double beats);
    // Extend all to beats, finish and flush them, end_track_automation_write,
    // drop them; lowers the nesting and, at 0, sends stop_undoable_recording
    // and answers true.
    bool endAllTrackAutomations(double beats);
    // Kept only when both coordinates exceed the last marker's; a last marker
    // within 5e-5 s of the line through its neighbours is replaced.
    void addWarpMarker(double beats, double seconds);
    // The recording of a new audio file: markers := (0, 0), first unsent.
    void resetWarpMarkers();
    // A pending range that the new one does not continue is sent now.
    void clearRange(double start, double end);
    // The track and clip automation whose atom lies under object (itself
    // included), dropped unsent.
    void dropAutomationsUnder(const ostrel::core::ModelObject* object);

    void flush() override;

    base::core::SmartPtr<ClipBeingRecorded> arrangementClip;
    base::core::SmartPtr<ClipBeingRecorded> slotClip;
    base::core::SmartPtr<LauncherClipBeingRecordedOnArrangement> launcherClipOnArrangement;
    int32_t recordingNesting = 0;
    bool clearRangePending = false;
    double clearRangeStart = 0.0;
    double clearRangeEnd = 0.0;
    bool extendPending = false;
    double extendEnd = 0.0;
    bool durationPending = false;
    double duration = 0.0;

    const std::vector<WarpMarker>& warpMarkers() const noexcept { return mWarpMarkers; }
    const std::vector<base::core::SmartPtr<TrackAutomationBeingRecorded>>& trackAutomations() const noexcept
    {
        return mTrackAutomations;
    }

private:
    TrackAutomationBeingRecorded* findTrackAutomation(const ValueAtom* atom);

    TrackRecorderBase& mRecorder;
    RecordingModeBuffer mArrangement;
    RecordingModeBuffer mLauncher;
    std::vector<base::core::SmartPtr<TrackAutomationBeingRecorded>> mTrackAutomations;
    std::vector<WarpMarker> mWarpMarkers;
    bool mFirstMarkerUnsent = true;
};

// Whether object is ancestor or ancestor's descendant (itself included).
bool isAtOrBelow(const ostrel::core::ModelObject* object, const ostrel::core::ModelObject* ancestor);

} // namespace zrv::core
