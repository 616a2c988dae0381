// The engine class of track_recorder: it receives its node's recording
// reports (engine/nodes/tracks/TrackRecorderMessages.h) and turns them into
// the recorder's operations for the user interface. Facts that arrive block
// by block (notes, automation points, warp markers, lengths) wait in a
// TrackRecorderBuffer that the client flushes before each request; every
// recording activity is bracketed by start_undoable_recording and
// stop_undoable_recording (the buffer's nesting). Automation of objects that
// the track reported as being deleted is ignored until the node manager has
// removed them. Two settings go to the node: the file name provider's node
// (46) and the error simulation mode (47).
//
// A report that arrives while no client serves the recorder (no buffer can
// be kept for it) is dropped; the first of a run is logged. Model thread.
#pragma once

#include "engine/graph/EngineNode.h"
#include "engine/graph/NodeManager.h"
#include "engine/model/core/recording/TrackRecorderBuffer.h"

#include "zorva_core/TrackRecorderBase.h"

#include "base/core/object/Object.h"

#include <cstdint>
#include <vector>

namespace zrv::core {

class TrackRecorder : public TrackRecorderBase {
public:
    TrackRecorder();
    ~TrackRecorder() override;

    // Detaches the buffer and the delete listener, then the component's own.
    bool onLastReferenceReleased() override;
    // A TrackRecorderNode with the provider's node (made first when there is
    // none).
    engine::EngineNodePtr createNode() override;
    void receiveNodeMessage(int32_t kind, engine::Arguments* arguments) override;
    // Stores it, then sends its node (46) while the recorder has one.
    void setRecordedFileNameProvider(EngineRecordedFileNameProvider* target) override;
    // 47 to the node: the error simulation mode of both writers.
    void simulateErrorOnRecordingAudio(int32_t when) override;

    // An engine object (not a temporal event) leaving the track with its
    // deletion: automation below it is dropped and ignored from now on.
    void addChangedObject(ostrel::core::ModelObject* object);
    bool isBeingDeleted(const ostrel::core::ModelObject* object) const;

    // Whether recorder is a track recorder not yet destroyed. Any thread.
    static bool isAlive(const TrackRecorder* recorder);

    // The buffer of the open recording activities, or null.
    TrackRecorderBuffer* getBuffer() const noexcept { return mBuffer.get(); }

private:
    class TrackRecorderDeleteEngineObjectListener final : public engine::RemovalObserver {
    public:
        explicit TrackRecorderDeleteEngineObjectListener(TrackRecorder& recorder) : mRecorder(recorder) {}
        // Erases the object; answers whether any is still awaited.
        bool objectRemoved(ostrel::core::ModelObject* object) override;

    private:
        TrackRecorder& mRecorder;
    };

    // The buffer, made and attached to the recorder's client first; null
    // while no client serves the recorder.
    TrackRecorderBuffer* buffer(int32_t kind);
    void detachBuffer();
    void handle(TrackRecorderBuffer& buffer, int32_t kind, const engine::Arguments& arguments);
    void removeListener();

    base::core::SmartPtr<TrackRecorderBuffer> mBuffer;
    std::vector<ostrel::core::ModelObject*> mObjectsBeingDeleted; // insertion order, unique
    TrackRecorderDeleteEngineObjectListener mDeleteListener;
    engine::NodeManager* mListeningManager = nullptr;
    bool mDropLogged = false;
};

} // namespace zrv::core
