/*
 * Collects what a recording produces between client requests and replays it to the recorder in one
 * batch per flush. Notes and clip automation are gathered per recording mode; track automation,
 * warp markers and the pending clip facts sit beside them in the outer buffer. Adding a fact
 * mostly just stores or merges it, while the pending and sent flags decide what the next flush
 * still has to say. Ending an automation flushes first and removes it afterwards, so its points
 * and finished notice are out before it is forgotten.
 */
#include "engine/model/core/recording/TrackRecorderBuffer.h"

#include "engine/model/core/ValueAtom.h"
#include "zorva_core/RecordingMode.h"
#include "zorva_core/TrackRecorderBase.h"

#include <algorithm>
#include <cmath>

namespace zrv::core {

using base::core::SmartPtr;
using base::core::String;

namespace {

// A plain == is false whenever NaN takes part, so the isnan tests make a NaN extend the last point
// instead of adding a new one.
bool sameValue(double a, double b) { return a == b || std::isnan(a) || std::isnan(b); }

// In seconds: 0.05 ms, which is 2.4 frames at 48 kHz.
constexpr double kWarpMarkerTolerance = 5e-5;

} // namespace

// With value 0.5 at beats 0, 1 and 2, the first two calls append and the third moves the second
// point, leaving (0, 0.5) and (2, 0.5). The first point of a batch is never moved, so the batch
// keeps its start.
void addBeatValuePoint(std::vector<BeatValue>& points, double beats, double value)
{
    if (points.size() < 2 || !sameValue(points.back().value, value))
        points.push_back({beats, value});
    else
        points.back().beats = beats;
}

bool isAtOrBelow(const ostrel::core::ModelObject* object, const ostrel::core::ModelObject* ancestor)
{
    // Walks up the parent chain. A null object, or a null ancestor, gives false because the loop
    // never compares a null.
    for (const ostrel::core::ModelObject* at = object; at != nullptr; at = at->getParent())
        if (at == ancestor)
            return true;
    return false;
}

// ---- notes ------------------------------------------------------------------

void InstrumentNoteBeingRecorded::flush(TrackRecorderBase& recorder, RecordingMode* mode)
{
    // The flag is set before the send, so the start goes out at most once even if the sender
    // throws. Changes and end refer to the note by id and therefore have to follow the start.
    if (!startSent) {
        startSent = true;
        sendStart(recorder, mode);
    }
    sendChanges(recorder, mode);
    if (ended && !endSent) {
        endSent = true;
        sendEnd(recorder, mode);
    }
}

void InstrumentNoteBeingRecorded::sendStart(TrackRecorderBase& recorder, RecordingMode* mode)
{
    recorder.startInstrumentNote(mode, startBeat, noteId, channel, key, velocity);
}

void InstrumentNoteBeingRecorded::sendChanges(TrackRecorderBase& recorder, RecordingMode* mode)
{
    if (lengthPending) {
        recorder.setNoteLength(mode, noteId, length);
        lengthPending = false;
    }
    for (const BeatValue& p : transpose)
        recorder.setNoteTranspose(mode, p.beats, noteId, p.value);
    for (const BeatValue& p : gain)
        recorder.setNoteGain(mode, p.beats, noteId, p.value);
    for (const BeatValue& p : pan)
        recorder.setNotePan(mode, p.beats, noteId, p.value);
    for (const BeatValue& p : timbre)
        recorder.setNoteTimbre(mode, p.beats, noteId, p.value);
    for (const BeatValue& p : pressure)
        recorder.setNotePressure(mode, p.beats, noteId, p.value);
    // Emptied only after every list has gone out; without this the next flush would send the same
    // points again.
    transpose.clear();
    gain.clear();
    pan.clear();
    timbre.clear();
    pressure.clear();
}

void InstrumentNoteBeingRecorded::sendEnd(TrackRecorderBase& recorder, RecordingMode* mode)
{
    recorder.endInstrumentNote(mode, endBeat, noteId, noteOffVelocity);
}

// ---- automation -------------------------------------------------------------

void AutomationBeingRecorded::addPoint(double beats, double value)
{
    addBeatValuePoint(unsent, beats, value);
    // The last point is remembered apart from unsent, because flush empties that vector while
    // extendTo still needs the value afterwards.
    hasLastPoint = true;
    lastBeat = beats;
    lastValue = value;
}

void AutomationBeingRecorded::extendTo(double beats)
{
    // After a flushed point (2, 0.7), extendTo(4) stores (4, 0.7); a second extendTo(4) does
    // nothing. The negated comparison also turns away a NaN beat.
    if (!hasLastPoint || !(lastBeat < beats))
        return;
    addBeatValuePoint(unsent, beats, lastValue);
    lastBeat = beats;
}

void AutomationBeingRecorded::flush(TrackRecorderBase& recorder)
{
    // Without new points no begin is sent, so an idle automation costs no message. The finished
    // notice comes after the points it closes.
    if (!unsent.empty()) {
        sendBegin(recorder);
        for (const BeatValue& p : unsent)
            sendPoint(recorder, p.beats, p.value);
        unsent.clear();
    }
    if (finished && !finishedSent) {
        sendFinished(recorder);
        finishedSent = true;
    }
}

void TrackAutomationBeingRecorded::sendBegin(TrackRecorderBase& recorder)
{
    recorder.beginTrackAutomationPointsForParam(valueAtom);
}
void TrackAutomationBeingRecorded::sendFinished(TrackRecorderBase& recorder)
{
    recorder.finishedWriteTrackAutomationForParam(valueAtom);
}
void TrackAutomationBeingRecorded::sendPoint(TrackRecorderBase& recorder, double beats, double value)
{
    recorder.writeTrackAutomationPoint(beats, value);
}

void ClipAutomationBeingRecorded::sendBegin(TrackRecorderBase& recorder)
{
    recorder.beginClipAutomationPointsForParam(valueAtom);
}
void ClipAutomationBeingRecorded::sendFinished(TrackRecorderBase& recorder)
{
    recorder.finishedWriteClipAutomationForParam(valueAtom);
}
void ClipAutomationBeingRecorded::sendPoint(TrackRecorderBase& recorder, double beats, double value)
{
    recorder.writeLauncherClipAutomationPoint(beats, value);
}

// ---- RecordingModeBuffer ----------------------------------------------------

InstrumentNoteBeingRecorded* RecordingModeBuffer::findLiveNote(int32_t noteId)
{
    // Ended notes are not searched, so an id can be reused as soon as its earlier note has ended.
    for (const auto& note : liveNotes)
        if (note->noteId == noteId)
            return note.get();
    return nullptr;
}

InstrumentNoteBeingRecorded& RecordingModeBuffer::findNote(int32_t noteId)
{
    if (InstrumentNoteBeingRecorded* note = findLiveNote(noteId))
        return *note;
    throw IllegalStateException(String("No note found with note id ") + String::valueOf(noteId));
}

void RecordingModeBuffer::startNote(double beats, int32_t noteId, int32_t channel, int32_t key, float velocity)
{
    SmartPtr<InstrumentNoteBeingRecorded> note(new InstrumentNoteBeingRecorded());
    note->noteId = noteId;
    note->startBeat = beats;
    note->endBeat = beats;
    note->channel = channel;
    note->key = key;
    note->velocity = velocity;
    // Appending keeps start order, which flush relies on when it sends the live notes.
    liveNotes.push_back(std::move(note));
}

void RecordingModeBuffer::endNote(double beats, int32_t noteId, float noteOffVelocity)
{
    const auto it =
        std::find_if(liveNotes.begin(), liveNotes.end(), [&](const auto& note) { return note->noteId == noteId; });
    if (it == liveNotes.end())
        return;
    (*it)->ended = true;
    (*it)->endBeat = beats;
    (*it)->noteOffVelocity = noteOffVelocity;
    // The move leaves a spent slot in liveNotes, so the erase must follow before anything searches
    // the list again.
    endedNotes.push_back(std::move(*it));
    liveNotes.erase(it);
}

void RecordingModeBuffer::addClipAutomationPoint(ValueAtom* atom, double beats, double value)
{
    // Automations are matched by atom pointer, so each atom has one entry per mode and its points
    // stay in one sequence.
    for (const auto& automation : clipAutomations)
        if (automation->valueAtom == atom) {
            automation->addPoint(beats, value);
            return;
        }
    SmartPtr<ClipAutomationBeingRecorded> automation(new ClipAutomationBeingRecorded(atom, mode));
    automation->addPoint(beats, value);
    clipAutomations.push_back(std::move(automation));
}

void RecordingModeBuffer::extendClipAutomations(double beats)
{
    for (const auto& automation : clipAutomations)
        automation->extendTo(beats);
}

void RecordingModeBuffer::endClipAutomation(TrackRecorderBase& recorder, ValueAtom* atom, double beats)
{
    const auto it = std::find_if(clipAutomations.begin(), clipAutomations.end(),
                                 [&](const auto& automation) { return automation->valueAtom == atom; });
    if (it == clipAutomations.end())
        return;
    // A counted copy, not a reference into the vector: it keeps the automation alive through flush
    // and gives std::erase a value that does not shift while elements are moved.
    const SmartPtr<ClipAutomationBeingRecorded> automation = *it;
    automation->extendTo(beats);
    automation->finished = true;
    flush(recorder);
    std::erase(clipAutomations, automation);
}

void RecordingModeBuffer::dropClipAutomations()
{
    for (const auto& automation : clipAutomations)
        automation->finished = true;
    clipAutomations.clear();
}

void RecordingModeBuffer::flush(TrackRecorderBase& recorder)
{
    // Ended notes go first so that a reused id stays unambiguous. If note 60 ends and starts again
    // within one batch, the old note's end leaves before the new note's start. The local vector
    // releases the ended notes on return.
    const auto ended = std::move(endedNotes);
    endedNotes.clear();
    for (const auto& note : ended)
        note->flush(recorder, mode);
    for (const auto& note : liveNotes)
        note->flush(recorder, mode);
    for (const auto& automation : clipAutomations)
        automation->flush(recorder);
}

// ---- TrackRecorderBuffer ----------------------------------------------------

TrackRecorderBuffer::TrackRecorderBuffer(TrackRecorderBase& recorder, ostrel::client::Client* client)
    : CustomBuffer(client),
      mRecorder(recorder),
      mArrangement(RecordingMode::arrangement()),
      mLauncher(RecordingMode::launcher())
{
    // clear() keeps the capacity, so later batches of up to ten markers need no allocation.
    mWarpMarkers.reserve(10);
}

TrackRecorderBuffer::~TrackRecorderBuffer() = default;

RecordingModeBuffer& TrackRecorderBuffer::modeBuffer(RecordingMode* mode)
{
    // Modes are compared by pointer, so only the two shared RecordingMode objects are accepted.
    if (mode == RecordingMode::arrangement())
        return mArrangement;
    if (mode == RecordingMode::launcher())
        return mLauncher;
    throw IllegalStateException(String("Unknown recording mode"));
}

TrackAutomationBeingRecorded* TrackRecorderBuffer::findTrackAutomation(const ValueAtom* atom)
{
    for (const auto& automation : mTrackAutomations)
        if (automation->valueAtom == atom)
            return automation.get();
    return nullptr;
}

void TrackRecorderBuffer::addTrackAutomationPoint(ValueAtom* atom, double beats, double value)
{
    TrackAutomationBeingRecorded* automation = findTrackAutomation(atom);
    if (automation == nullptr) {
        mTrackAutomations.emplace_back(new TrackAutomationBeingRecorded(atom));
        automation = mTrackAutomations.back().get();
    }
    automation->addPoint(beats, value);
}

void TrackRecorderBuffer::extendTrackAutomations(double beats)
{
    for (const auto& automation : mTrackAutomations)
        automation->extendTo(beats);
}

void TrackRecorderBuffer::endTrackAutomation(ValueAtom* atom, double beats)
{
    TrackAutomationBeingRecorded* found = findTrackAutomation(atom);
    if (found == nullptr)
        return;
    // Takes its own count on the object, which keeps it valid while flush runs and the list entry
    // is erased.
    const SmartPtr<TrackAutomationBeingRecorded> automation(found);
    automation->extendTo(beats);
    automation->finished = true;
    flush();
    std::erase(mTrackAutomations, automation);
}

bool TrackRecorderBuffer::endAllTrackAutomations(double beats)
{
    for (const auto& automation : mTrackAutomations) {
        automation->extendTo(beats);
        automation->finished = true;
    }
    // Points and finished notices must be out before the write as a whole is ended and the list is
    // dropped.
    flush();
    mRecorder.endTrackAutomationWrite(beats);
    mTrackAutomations.clear();
    // Each call pairs with one earlier raise of recordingNesting: from 2 it drops to 1 and answers
    // false, from 1 it reaches 0, stops the undoable recording and answers true.
    if (--recordingNesting == 0) {
        mRecorder.stopUndoableRecording();
        return true;
    }
    return false;
}

void TrackRecorderBuffer::addWarpMarker(double beats, double seconds)
{
    if (!mWarpMarkers.empty()) {
        const WarpMarker& last = mWarpMarkers.back();
        // Markers must rise strictly in both coordinates: after (1, 0.5), a marker (1, 0.7) is
        // ignored. This also keeps the divisor below above zero.
        if (!(beats > last.beats && seconds > last.seconds))
            return;
    }
    // Only a marker with a predecessor can be replaced, so the first entry, which after a flush is
    // the one already sent, always stays.
    if (mWarpMarkers.size() >= 2) {
        const WarpMarker& before = mWarpMarkers[mWarpMarkers.size() - 2];
        const WarpMarker& last = mWarpMarkers.back();
        const double step1 = last.beats - before.beats;
        const double step2 = beats - last.beats;
        if (step1 != 0.0 && step2 != 0.0) {
            // With (0, 0) and (1, 0.5) stored, a new (2, 1.0) puts the line at 0.5 s for beat 1,
            // so the middle marker is dropped. A new (2, 1.2) puts it at 0.6 s, 0.1 s off, and the
            // marker is kept.
            const double onLine =
                before.seconds + (seconds - before.seconds) * (last.beats - before.beats) / (beats - before.beats);
            if (std::fabs(last.seconds - onLine) <= kWarpMarkerTolerance)
                mWarpMarkers.pop_back();
        }
    }
    mWarpMarkers.push_back({beats, seconds});
}

void TrackRecorderBuffer::resetWarpMarkers()
{
    // Markers not yet flushed are discarded here.
    mWarpMarkers.clear();
    mWarpMarkers.push_back({0.0, 0.0});
    mFirstMarkerUnsent = true;
}

void TrackRecorderBuffer::clearRange(double start, double end)
{
    // With 0 to 4 pending, a range 4 to 8 only moves the end, giving 0 to 8. A range 12 to 16 then
    // sends 0 to 8 at once and becomes the pending one. The match is exact, without tolerance.
    if (clearRangePending && start != clearRangeEnd) {
        mRecorder.clearArrangementRange(clearRangeStart, clearRangeEnd);
        clearRangeStart = start;
    } else if (!clearRangePending) {
        clearRangePending = true;
        clearRangeStart = start;
    }
    clearRangeEnd = end;
}

void TrackRecorderBuffer::dropAutomationsUnder(const ostrel::core::ModelObject* object)
{
    const auto under = [object](const auto& automation) {
        // Reads the atom's parents, so the atoms must still exist when this is called. Entries
        // without an atom are kept.
        return automation->valueAtom != nullptr && isAtOrBelow(automation->valueAtom, object);
    };
    std::erase_if(mTrackAutomations, under);
    std::erase_if(mArrangement.clipAutomations, under);
    std::erase_if(mLauncher.clipAutomations, under);
}

void TrackRecorderBuffer::flush()
{
    if (!mWarpMarkers.empty()) {
        // Index 0 is normally the marker carried over from the last flush and is skipped. After A
        // and B are sent, B stays; adding C then sends C alone.
        for (size_t i = mFirstMarkerUnsent ? 0 : 1; i < mWarpMarkers.size(); ++i)
            mRecorder.insertAudioWarpMarker(mWarpMarkers[i].beats, mWarpMarkers[i].seconds);
        // Copied by value because clear() would invalidate a reference. The kept marker is what
        // addWarpMarker compares the next one with.
        const WarpMarker last = mWarpMarkers.back();
        mWarpMarkers.clear();
        mWarpMarkers.push_back(last);
    }
    mFirstMarkerUnsent = mWarpMarkers.empty();
    if (clearRangePending) {
        clearRangePending = false;
        mRecorder.clearArrangementRange(clearRangeStart, clearRangeEnd);
    }
    // endTimeSent starts out true, so whoever changes endTime must set it to false for the new
    // time to be sent.
    if (launcherClipOnArrangement && !launcherClipOnArrangement->endTimeSent) {
        launcherClipOnArrangement->endTimeSent = true;
        mRecorder.updateEndTimeOfLauncherClipBeingRecordedOnArrangement(launcherClipOnArrangement->endTime);
    }
    mArrangement.flush(mRecorder);
    mLauncher.flush(mRecorder);
    for (const auto& automation : mTrackAutomations)
        automation->flush(mRecorder);
    if (extendPending) {
        // Lowered before the call, so a flush entered again from the sender would not repeat the
        // extension.
        extendPending = false;
        mRecorder.extendRecordingClip(extendEnd);
    }
    if (durationPending) {
        durationPending = false;
        mRecorder.updateLauncherClipDuration(duration);
    }
}

} // namespace zrv::core
