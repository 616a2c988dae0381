// The engine class of value_atom: the model of one automatable parameter.
//
// The typed atoms below it apply their values by posting node messages; what
// every value message also carries is the process-wide assigning-preset
// flag, set while the document assigns a preset (its engine class calls
// setAssigningPreset when is_assigning_preset is applied), so that the node
// can tell a preset's values from the user's.
//
// The node (engine/nodes/values/ValueAtomNode.h) hears of the automation
// settings, the adjusting and restoring calls and the enclosing track's
// recorder; the modulation mappings' nodes are its children in container 0.
// What the node reports comes back through receiveNodeMessage; a report
// for an object no client serves any more (it left its document) is
// dropped.
//
// The modulation mappings are held weakly: a mapping destroyed, or removed
// from the model as deleted, while listed leaves the list by itself (the
// runtime's weak holder). Model thread, except where a comment says
// otherwise.
#pragma once

#include "engine/nodes/values/ValueAtomMessages.h"

#include "zorva_core/ValueAtomBase.h"

#include <cstdint>

namespace zrv::core {

class AutomationRecorder;
class HardwareControlMappings;
class Track;

// The mapping model object a node report names (an object slot holding the
// mapping's NodeOwner), or null.
HardwareControlMappings* reportedMapping(const engine::Arguments* arguments, int32_t slot);

class ValueAtom : public ValueAtomBase {
public:
    ~ValueAtom() override;

    // The assigning-preset flag. Any thread.
    static bool isAssigningPreset() noexcept;
    static void setAssigningPreset(bool assigning) noexcept;

    // Messages 9, 17 and 21 for the node, after storing.
    void applyHasTrackAutomation(bool value) override;
    void applyAutomationPlaybackTimeAlignmentDelay(int32_t value) override;
    void applyAllowAutomation(bool value) override;

    // Messages 15, 16 and 12 for the node.
    void notifyEngineStartedAdjusting() override;
    void notifyEngineFinishedAdjusting() override;
    void askEngineToRestoreAutomationControl() override;

    // The edit, then the same edit of the node's container 0.
    void insertModulationMapping(::zrv::core::DeviceModulationMapping* item, uint64_t index) override;
    void removeModulationMapping(::zrv::core::DeviceModulationMapping* item, uint64_t index, bool deleted) override;
    void removeAllModulationMappings() override;
    // A mapping dropped from the list by the runtime (deleted with its
    // source, or disposed): the node lets go of the mapping's node before
    // it can be freed.
    void onWeakTargetForgotten(ostrel::core::Relationship* relationship, ostrel::core::ModelObject* target,
                               int64_t index) override;
    // The node's disposal is queued next (the atom goes with a subtree): the
    // node lets go of every mapping node first, so that mappings held
    // elsewhere keep no parent pointer to it. Called by
    // EngineObject::disposeNode.
    void detachModulationNodes();

    // A track above that has a node gives the node its recorder (message
    // 19); a preview session above marks the atom as previewed.
    void onAttached(ostrel::core::ModelObject* ancestor) override;
    void onDetached(ostrel::core::ModelObject* ancestor, bool deleted) override;
    bool isInPreviewSession() const noexcept { return mInPreviewSession; }
    // The mappings, for the node that adds their nodes.
    const ostrel::core::OneToManyRelationship& getModulationMappingsRelationship() const noexcept
    {
        return mModulationMappings;
    }

    // Reports 13, 14, 28 and 29 (the typed atoms handle 0 and 1 first);
    // nothing for an object no client serves.
    void receiveNodeMessage(int32_t kind, engine::Arguments* arguments) override;

    // The recorder for a new node: the nearest track's, or null. A track
    // without a node yet keeps the atom waiting and sends the recorder once
    // it has one (Track::automationRecorderAvailable). Null in a preview
    // session. Called by the node's constructor.
    AutomationRecorder* lookUpRecorder();
    // Sends the recorder to the node (message 19). Called by the track.
    void recorderAvailable(AutomationRecorder* recorder);
    // The track it waits on is being destroyed (before its children).
    void waitingTrackDestroyed() noexcept { mWaitingTrack = nullptr; }

    // None: each typed atom names its per-voice processor.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;

protected:
    // Whether a node report may still reach the document.
    bool isServed();
    // Reports 0 (automation playback) and 1 (the engine's value) carry the
    // typed value in slot 0 (and 1 the mapping's owner in slot 1).
    static bool isValueReport(int32_t kind) noexcept
    {
        return kind == value_messages::kAutomationValue || kind == value_messages::kEngineValue;
    }
    // A value report with its value, for an object a client serves.
    bool isReadableValueReport(const engine::Arguments* arguments);
    // Report 0: set_value_from_automation_playback; report 1:
    // set_document_value_from_engine, then the value stored unrecorded.
    template <typename Atom, typename T>
    static void applyValueReport(Atom& atom, int32_t kind, const engine::Arguments* arguments, T value)
    {
        if (kind == value_messages::kAutomationValue) {
            atom.setValueFromAutomationPlayback(value);
        } else {
            atom.setDocumentValueFromEngine(value, reportedMapping(arguments, 1));
            atom.setValueRaw(value);
        }
    }

private:
    Track* findTrack() const;
    void leaveWaitingTrack();

    bool mInPreviewSession = false;
    Track* mWaitingTrack = nullptr;
};

} // namespace zrv::core
