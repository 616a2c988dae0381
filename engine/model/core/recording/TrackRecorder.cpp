/*
 * Turns reports from the recorder's node into recording operations, with a buffer holding the
 * facts that arrive in between. receiveNodeMessage filters the kind, obtains the buffer and counts
 * nested activities; handle then checks the number of values and dispatches. Most starts and stops
 * flush the buffer before calling their operation, while notes, points and lengths are stored in
 * it. The outermost activity opens the undo bracket, and its end closes the bracket and detaches
 * the buffer. Separately, addChangedObject lists objects on their way out, and the cases that
 * write automation points consult that list.
 */
#include "engine/model/core/recording/TrackRecorder.h"

#include "engine/model/core/ValueAtom.h"
#include "engine/model/core/events/NoteClipEvent.h"
#include "engine/model/core/recording/EngineRecordedFileNameProvider.h"
#include "engine/model/core/track/MatrixSlot.h"
#include "engine/nodes/tracks/TrackRecorderMessages.h"
#include "engine/nodes/tracks/TrackRecorderNode.h"
#include "zorva_core/RecordingMode.h"
#include "zorva_core/ZorvaCoreModule.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/EngineNode.h"
#include "engine/graph/FixedPoint.h"

#include "ostrel/client/Client.h"
#include "ostrel/core/seams/ChangeRecorder.h"

#include "base/core/system/Report.h"
#include "base/core/text/String.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <string>

namespace zrv::core {

namespace msg = track_recorder_messages;
using base::core::String;

namespace {

// Times travel as fixed-point integers in which kOneBeat is one beat, so a raw value of one and a
// half times kOneBeat gives 1.5.
double beatsAt(const engine::Arguments& a, int32_t i)
{
    return static_cast<double>(a.getInt64(i)) / static_cast<double>(engine::kOneBeat);
}

engine::NodeOwner* ownerAt(const engine::Arguments& a, int32_t i)
{
    return static_cast<engine::NodeOwner*>(a.getPointer(i));
}

// The pointer must be a NodeOwner, since it is cast back without a check. A null pointer, or a
// model object of another type than T, gives null, which callers have to expect.
template <typename T>
T* objectAt(const engine::Arguments& a, int32_t i)
{
    engine::NodeOwner* owner = ownerAt(a, i);
    return owner != nullptr ? dynamic_cast<T*>(owner->getModelObject()) : nullptr;
}

// An unknown mode code gives null, which the note cases hand straight to modeBuffer.
RecordingMode* modeAt(const engine::Arguments& a, int32_t i)
{
    switch (a.getInt(i)) {
    case msg::kArrangementMode: return RecordingMode::arrangement();
    case msg::kLauncherMode: return RecordingMode::launcher();
    default: return nullptr;
    }
}

// Opening (+1) and closing (-1) kinds; 41 closes through the buffer.
int32_t nestingStep(int32_t kind)
{
    switch (kind) {
    case msg::kStartRecording:
    case msg::kStartInstrumentSlot:
    case msg::kStartAudioSlot:
    case msg::kStartOverdub:
    case msg::kStartClipAutomationWrite:
    case msg::kBeginTrackAutomationWrite: return 1;
    case msg::kStopRecording:
    case msg::kStopInstrumentSlot:
    case msg::kStopAudioSlot:
    case msg::kStopOverdub:
    case msg::kStopClipAutomationWrite: return -1;
    default: return 0;
    }
}

// Guards the set below, because isAlive may be called from other threads while recorders are made
// and destroyed.
std::mutex gAliveLock;
std::set<const TrackRecorder*>& alive()
{
    // Built on first use, so a recorder constructed during static initialisation still finds a
    // ready set.
    static std::set<const TrackRecorder*> recorders;
    return recorders;
}

bool isHandled(int32_t kind)
{
    // The range 0 to 45 also keeps the kSlots lookup in handle within its 46 entries; a new kind
    // needs both places extended. The three excluded numbers have a 0 entry there.
    return kind == msg::kAudioTakeRefused || (kind >= 0 && kind <= 45 && kind != 18 && kind != 19 && kind != 37);
}

} // namespace

TrackRecorder::TrackRecorder() : mDeleteListener(*this)
{
    const std::lock_guard<std::mutex> guard(gAliveLock);
    alive().insert(this);
}

// Leaves the alive set first, so isAlive already answers false while the rest is torn down. The
// inner block releases the lock before the listener and the buffer are dealt with.
TrackRecorder::~TrackRecorder()
{
    {
        const std::lock_guard<std::mutex> guard(gAliveLock);
        alive().erase(this);
    }
    removeListener();
    detachBuffer();
}

bool TrackRecorder::isAlive(const TrackRecorder* recorder)
{
    const std::lock_guard<std::mutex> guard(gAliveLock);
    return recorder != nullptr && alive().count(recorder) != 0;
}

// The destructor repeats both steps; the second time they find null pointers and do nothing.
bool TrackRecorder::onLastReferenceReleased()
{
    detachBuffer();
    removeListener();
    return TrackRecorderBase::onLastReferenceReleased();
}

void TrackRecorder::removeListener()
{
    // The manager holds the address of a member of this recorder, so it has to be told before the
    // recorder goes away.
    if (mListeningManager != nullptr)
        mListeningManager->removeRemovalObserver(&mDeleteListener);
    mListeningManager = nullptr;
}

bool TrackRecorder::TrackRecorderDeleteEngineObjectListener::objectRemoved(ostrel::core::ModelObject* object)
{
    std::erase(mRecorder.mObjectsBeingDeleted, object);
    // While objects remain listed, the observation continues. On the last one the manager pointer
    // is cleared, so that the next addChangedObject registers the listener again.
    if (!mRecorder.mObjectsBeingDeleted.empty())
        return true;
    mRecorder.mListeningManager = nullptr;
    return false;
}

void TrackRecorder::addChangedObject(ostrel::core::ModelObject* object)
{
    ZorvaCoreModule* module = ZorvaCoreModule::instance();
    if (object == nullptr || !object->isInstanceOf(module->getEngineObjectClass()) ||
        object->isInstanceOf(module->getTemporalEventClass()))
        return;
    // Done before the node test below, so automation under an object without a node is dropped
    // too, although that object is not listed.
    if (mBuffer)
        mBuffer->dropAutomationsUnder(object);
    // Only an object with a node hears of its removal from the node manager:
    // one without would stay in the set for good.
    auto* owner = dynamic_cast<engine::NodeOwner*>(object);
    if (owner == nullptr || owner->getNode() == nullptr)
        return;
    // An object reported twice is listed once.
    if (std::find(mObjectsBeingDeleted.begin(), mObjectsBeingDeleted.end(), object) != mObjectsBeingDeleted.end())
        return;
    if (mListeningManager == nullptr) {
        mListeningManager = engine::NodeManager::forModelThread();
        if (mListeningManager != nullptr)
            mListeningManager->addRemovalObserver(&mDeleteListener);
    }
    mObjectsBeingDeleted.push_back(object);
}

// Descendants count as well: with a container listed, an atom nested inside it also answers true.
bool TrackRecorder::isBeingDeleted(const ostrel::core::ModelObject* object) const
{
    for (const ostrel::core::ModelObject* deleted : mObjectsBeingDeleted)
        if (isAtOrBelow(object, deleted))
            return true;
    return false;
}

void TrackRecorder::setRecordedFileNameProvider(EngineRecordedFileNameProvider* target)
{
    TrackRecorderBase::setRecordedFileNameProvider(target);
    // Without a node nothing needs sending, because createNode reads the stored provider when the
    // node is made.
    if (getNode() == nullptr)
        return;
    engine::EngineNode* providerNode = target != nullptr ? target->provideNode() : nullptr;
    sendMessageToNode(msg::kFileNameProvider, engine::Arguments::makeObject(providerNode));
}

void TrackRecorder::simulateErrorOnRecordingAudio(int32_t when)
{
    sendMessageToNode(msg::kErrorSimulation, engine::Arguments::makeInt(when));
}

// Makes the buffer on the first report that needs one and reuses it until detachBuffer. The kind
// serves only the log text.
TrackRecorderBuffer* TrackRecorder::buffer(int32_t kind)
{
    if (mBuffer)
        return mBuffer.get();
    if (ostrel::core::findChangeRecorder(this) == nullptr) {
        if (!mDropLogged)
            base::core::report(String(
                ("TrackRecorder: recording report " + std::to_string(kind) + " dropped: no client serves the recorder")
                    .c_str()));
        mDropLogged = true;
        return nullptr;
    }
    // Ends the run of dropped reports: ten drops in a row log one line, and a drop after this
    // point logs again.
    mDropLogged = false;
    mBuffer = base::core::SmartPtr<TrackRecorderBuffer>(
        new TrackRecorderBuffer(*this, ostrel::client::Client::getClientForObject(this)));
    return mBuffer.get();
}

// Detaches explicitly before letting go of the reference, since receiveNodeMessage may still hold
// the buffer and keep it alive past this call.
void TrackRecorder::detachBuffer()
{
    if (!mBuffer)
        return;
    mBuffer->detach();
    mBuffer = nullptr;
}

engine::EngineNodePtr TrackRecorder::createNode()
{
    EngineRecordedFileNameProvider* provider = getRecordedFileNameProvider();
    auto* providerNode =
        provider != nullptr ? dynamic_cast<EngineRecordedFileNameProviderNode*>(provider->provideNode()) : nullptr;
    return std::make_unique<TrackRecorderNode>(this, providerNode);
}

// Order matters here: the opening step is counted before handle runs and the closing step after
// it, so the operation itself falls inside the undo bracket.
void TrackRecorder::receiveNodeMessage(int32_t kind, engine::Arguments* arguments)
{
    if (!isHandled(kind))
        return;
    if (kind == msg::kAudioTakeRefused) {
        // Not a recording fact: it leaves at once, buffer or not.
        errorWritingAudioFile(String(""), String("No file name provider for recording"));
        return;
    }
    // A missing pack is treated as an empty one, so handle refuses the kinds that need values
    // while kStopAudioFile, which needs none, still works.
    static const engine::Arguments kNone;
    const engine::Arguments& a = arguments != nullptr ? *arguments : kNone;
    TrackRecorderBuffer* b = buffer(kind);
    if (b == nullptr)
        return;
    // handle may detach the buffer, as at the end of a track automation write, yet b is read again
    // below; this reference keeps it alive until the method returns.
    const base::core::SmartPtr<TrackRecorderBuffer> held(b);
    const int32_t step = nestingStep(kind);
    // Only the change from 0 to 1 opens the undo bracket: an overdub started inside a running
    // recording goes from 1 to 2 and opens nothing.
    if (step > 0 && b->recordingNesting++ == 0)
        startUndoableRecording();
    // A refused report is logged and goes no further. The closing step lies outside the try, so a
    // stop that is refused still closes its level.
    try {
        handle(*b, kind, a);
    } catch (const base::core::Exception& e) {
        base::core::report(String(("TrackRecorder: recording report " + std::to_string(kind) + " refused: ").c_str()) +
                           e.getMessage());
    }
    // With two levels open, the first stop goes from 2 to 1 and changes nothing else; the second
    // reaches 0, ends the undo bracket and drops the buffer. The other branch takes a stop that
    // arrives with no level open: the buffer goes, but no bracket is closed because none was
    // opened.
    if (step < 0 && b->recordingNesting > 0 && --b->recordingNesting == 0) {
        stopUndoableRecording();
        detachBuffer();
    } else if (step < 0 && b->recordingNesting == 0) {
        detachBuffer();
    }
}

void TrackRecorder::handle(TrackRecorderBuffer& b, int32_t kind, const engine::Arguments& a)
{
    // The pack must hold what the kind reads.
    static constexpr int8_t kSlots[46] = {1, 1, 1, 1, 5, 0, 5, 2, 4, 1, 2, 1, 6, 4, 1, 6, 4, 3, 0, 0, 4, 4, 4,
                                          4, 4, 3, 2, 2, 4, 2, 2, 1, 2, 1, 1, 1, 2, 0, 1, 2, 2, 1, 1, 3, 2, 2};
    // Checked before any value is read or state changed, so a short pack has no partial effect
    // inside handle. The exception is caught in receiveNodeMessage.
    if (a.getCount() < kSlots[kind])
        throw IllegalStateException(String("Too few values in recording report"));
    switch (kind) {
    case msg::kStartRecording:
        b.flush();
        startRecording(beatsAt(a, 0));
        break;
    case msg::kStopRecording:
        b.flush();
        stopRecording(beatsAt(a, 0));
        break;
    case msg::kStartInstrumentClip:
        b.flush();
        b.arrangementClip = base::core::SmartPtr<ClipBeingRecorded>(new InstrumentClipBeingRecorded());
        b.extendEnd = 0.0;
        startRecordingInstrumentClip(beatsAt(a, 0));
        break;
    case msg::kStopInstrumentClip:
        b.flush();
        b.arrangementClip = nullptr;
        // Brings the clip to its exact stop position before the stop, which carries no time of its
        // own.
        extendRecordingClip(beatsAt(a, 0));
        stopRecordingInstrumentClip();
        b.extendEnd = 0.0;
        break;
    case msg::kStartAudioFile: {
        b.flush();
        // This pointer is an engine node rather than a NodeOwner, so objectAt does not fit. The
        // path goes from node to owner to model object, and a gap anywhere gives a null provider.
        auto* node = static_cast<engine::EngineNode*>(a.getPointer(1));
        engine::NodeOwner* owner = node != nullptr ? node->getNodeOwner() : nullptr;
        auto* provider =
            owner != nullptr ? dynamic_cast<EngineRecordedFileNameProvider*>(owner->getModelObject()) : nullptr;
        startRecordingAudioFile(a.getInt(0), provider, a.getInt(2), a.getInt(3), a.getInt(4));
        b.resetWarpMarkers();
        break;
    }
    case msg::kStopAudioFile:
        b.flush();
        stopRecordingAudioFile();
        break;
    case msg::kStartAudioClip:
        b.flush();
        b.arrangementClip = base::core::SmartPtr<ClipBeingRecorded>(new AudioClipBeingRecorded(a.getInt(0)));
        b.extendEnd = 0.0;
        startRecordingAudioClip(a.getInt(0), beatsAt(a, 1), a.getInt(2), beatsAt(a, 3), a.getDouble(4));
        break;
    case msg::kWarpMarker: b.addWarpMarker(beatsAt(a, 0), a.getDouble(1)); break;
    case msg::kStopAudioClip:
        b.flush();
        b.arrangementClip = nullptr;
        b.extendEnd = 0.0;
        stopRecordingAudioClip(a.getInt(0), beatsAt(a, 1), beatsAt(a, 2), a.getDouble(3));
        break;
    case msg::kExtendClip:
        // Only the latest end is kept: reports of 4.0 and then 4.25 beats leave 4.25 pending.
        // kSlotDuration works the same way.
        b.extendPending = true;
        b.extendEnd = beatsAt(a, 0);
        break;
    case msg::kStartInstrumentSlot:
        b.flush();
        b.duration = 0.0;
        startRecordingInstrumentSlot(beatsAt(a, 0), objectAt<MatrixSlot>(a, 1));
        break;
    case msg::kStopInstrumentSlot:
        b.flush();
        stopRecordingInstrumentSlot(beatsAt(a, 0));
        b.launcher().dropClipAutomations();
        b.duration = 0.0;
        break;
    case msg::kStartAudioSlot:
        b.flush();
        startRecordingAudioSlot(a.getInt(0), beatsAt(a, 1), objectAt<MatrixSlot>(a, 2), a.getInt(3), beatsAt(a, 4),
                                a.getDouble(5));
        b.duration = 0.0;
        b.slotClip = base::core::SmartPtr<ClipBeingRecorded>(new AudioClipBeingRecorded(a.getInt(0)));
        break;
    case msg::kStopAudioSlot:
        b.flush();
        stopRecordingAudioSlot(a.getInt(0), beatsAt(a, 1), beatsAt(a, 2), a.getDouble(3));
        b.launcher().dropClipAutomations();
        b.slotClip = nullptr;
        b.duration = 0.0;
        break;
    case msg::kSlotDuration:
        b.durationPending = true;
        b.duration = beatsAt(a, 0);
        break;
    case msg::kNoteStart:
        b.modeBuffer(modeAt(a, 0)).startNote(beatsAt(a, 1), a.getInt(2), a.getInt(3), a.getInt(4), a.getFloat(5));
        break;
    case msg::kNoteEnd: b.modeBuffer(modeAt(a, 0)).endNote(beatsAt(a, 1), a.getInt(2), a.getFloat(3)); break;
    case msg::kNoteLength: {
        InstrumentNoteBeingRecorded& note = b.modeBuffer(modeAt(a, 0)).findNote(a.getInt(1));
        // A length report that comes after the note's end changes nothing.
        if (!note.ended) {
            note.length = beatsAt(a, 2);
            note.lengthPending = true;
        }
        break;
    }
    case msg::kNoteTranspose:
    case msg::kNoteGain:
    case msg::kNotePan:
    case msg::kNoteTimbre:
    case msg::kNotePressure: {
        InstrumentNoteBeingRecorded& note = b.modeBuffer(modeAt(a, 0)).findNote(a.getInt(2));
        // Indexed by distance from kNoteTranspose, so the five kinds must stay consecutive and in
        // this order; kNotePressure picks index 4.
        std::vector<BeatValue>* const vectors[] = {&note.transpose, &note.gain, &note.pan, &note.timbre,
                                                   &note.pressure};
        addBeatValuePoint(*vectors[kind - msg::kNoteTranspose], beatsAt(a, 1), static_cast<double>(a.getFloat(3)));
        break;
    }
    case msg::kClipAutomationPoint: {
        auto* atom = objectAt<ValueAtom>(a, 0);
        // An atom that is unknown or on its way out is skipped silently rather than refused with
        // an error.
        if (atom != nullptr && !isBeingDeleted(atom))
            b.launcher().addClipAutomationPoint(atom, beatsAt(a, 1), a.getDouble(2));
        break;
    }
    case msg::kClipAutomationFromMidi: writeLauncherClipAutomationFromMidi(beatsAt(a, 0), a.getInt(1)); break;
    case msg::kEndClipAutomation: {
        auto* atom = objectAt<ValueAtom>(a, 0);
        if (atom != nullptr && !isBeingDeleted(atom))
            b.launcher().endClipAutomation(*this, atom, beatsAt(a, 1));
        break;
    }
    case msg::kStartLauncherClipOnArrangement:
        b.flush();
        b.launcherClipOnArrangement =
            base::core::SmartPtr<LauncherClipBeingRecordedOnArrangement>(new LauncherClipBeingRecordedOnArrangement());
        startRecordingLauncherClipOnArrangement(beatsAt(a, 0), beatsAt(a, 1), objectAt<NoteClipEvent>(a, 2),
                                                beatsAt(a, 3));
        break;
    case msg::kStopLauncherClipOnArrangement:
        b.flush();
        stopRecordingLauncherClipOnArrangement(beatsAt(a, 0), beatsAt(a, 1));
        b.launcherClipOnArrangement = nullptr;
        break;
    case msg::kStartOverdub:
        b.flush();
        startLauncherClipOverdubbing(beatsAt(a, 0), objectAt<NoteClipEvent>(a, 1));
        break;
    case msg::kStopOverdub:
        // The clip automations are dropped ahead of the flush here, whereas the slot stops drop
        // them after their operation.
        b.launcher().dropClipAutomations();
        b.flush();
        stopLauncherClipOverdubbing(beatsAt(a, 0));
        break;
    case msg::kStartClipAutomationWrite:
        b.flush();
        startLauncherClipAutomationWrite(beatsAt(a, 0), objectAt<NoteClipEvent>(a, 1));
        break;
    case msg::kStopClipAutomationWrite:
        b.launcher().dropClipAutomations();
        b.flush();
        stopLauncherClipAutomationWrite(beatsAt(a, 0));
        break;
    case msg::kExtendClipAutomations: b.launcher().extendClipAutomations(beatsAt(a, 0)); break;
    case msg::kLauncherClipEnd:
        // An end time counts only between the start and stop of such a clip; clearing endTimeSent
        // marks the new value as not yet sent.
        if (b.launcherClipOnArrangement) {
            b.launcherClipOnArrangement->endTime = beatsAt(a, 0);
            b.launcherClipOnArrangement->endTimeSent = false;
        }
        break;
    case msg::kClearRange: b.clearRange(beatsAt(a, 0), beatsAt(a, 1)); break;
    case msg::kBeginTrackAutomationWrite:
        b.flush();
        beginTrackAutomationWrite(beatsAt(a, 0));
        break;
    case msg::kStartTrackAutomationForParam: {
        auto* atom = objectAt<ValueAtom>(a, 0);
        // Tested before the flush, so a skipped atom leaves the buffer as it was.
        if (atom != nullptr && !isBeingDeleted(atom)) {
            b.flush();
            startRecordingTrackAutomationForParam(atom, a.getDouble(1));
        }
        break;
    }
    case msg::kStartClipAutomationForParam: {
        auto* atom = objectAt<ValueAtom>(a, 0);
        if (atom != nullptr && !isBeingDeleted(atom)) {
            b.flush();
            startRecordingClipAutomationForParam(atom, a.getDouble(1));
        }
        break;
    }
    case msg::kEndTrackAutomationWrite:
        // This kind has no nesting step, so receiveNodeMessage does not close the level for it.
        // The check rejects an end without an open activity, and the buffer's answer decides
        // whether it is detached.
        if (b.recordingNesting <= 0)
            throw IllegalStateException(String("Track automation write ended while none is open"));
        if (b.endAllTrackAutomations(beatsAt(a, 0)))
            detachBuffer();
        break;
    case msg::kExtendTrackAutomationWrite:
        b.extendTrackAutomations(beatsAt(a, 0));
        extendTrackAutomationWrite(beatsAt(a, 0));
        break;
    case msg::kTrackAutomationPoint: {
        auto* atom = objectAt<ValueAtom>(a, 0);
        if (atom != nullptr && !isBeingDeleted(atom))
            b.addTrackAutomationPoint(atom, beatsAt(a, 1), a.getDouble(2));
        break;
    }
    case msg::kTrackAutomationFromMidi: writeTrackAutomationFromMidi(beatsAt(a, 0), a.getInt(1)); break;
    case msg::kEndTrackAutomation: {
        auto* atom = objectAt<ValueAtom>(a, 0);
        // No deletion test here, unlike for the points: the end is passed on even for an atom
        // under a listed object.
        if (atom != nullptr)
            b.endTrackAutomation(atom, beatsAt(a, 1));
        break;
    }
    default: break;
    }
}

} // namespace zrv::core
