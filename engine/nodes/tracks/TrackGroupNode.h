// The node of a track group: three owned child containers,
//   0  main tracks and nested groups (in list order),
//   1  effect tracks,
//   2  the master track (zero or one node; filled only by buildChildren),
// run as one step list in that order, a nested group's steps in its place.
// A switched-off group, or one below a switched-off group, adds no steps to
// its parent's list, so none of its tracks runs; its children hear of it
// through setParentsActive (active and parents active), the master track
// first, then container 0, then container 1.
//
// The whole-graph calls of the root node (clearAllBuffers, the recording
// step) go to container 0, container 1, then the master track. A group
// whose master track has no node skips the master in all of them and has
// no outport; a member whose track makes no node is left out of its
// container.
//
// The node manager edits containers 0 and 1 only: removing or clearing
// through any other container ends the process ("Illegal state: verboten"),
// and inserting into one past 2, or a child that is no track or group node
// (or a group into container 1 or 2), with "Illegal state: Unknown track
// type".
//
// Threads: construction, initialize, attachToDocument, buildChildren,
// attachSettingsNode and destruction on the model thread, before the node
// (or, for attachToDocument, a new child) is reachable from the audio
// thread; the rest on the audio thread (or on the model thread while no
// audio thread runs the graph).
#pragma once

#include "engine/nodes/tracks/TrackGroupMessages.h"
#include "engine/nodes/tracks/TrackOrTrackGroupNode.h"

#include "engine/graph/NodeChildContainer.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace engine {
class Arguments;
class EngineNode;
class Outport;
} // namespace engine

namespace zrv::core {

class TrackGroup;

class TrackGroupNode : public TrackOrTrackGroupNode {
public:
    // The step room a group reserves for its subtree.
    static constexpr uint32_t kStepRoom = 1024;

    explicit TrackGroupNode(TrackGroup& group);
    // The containers delete their nodes: the master first, then the effect
    // tracks, then the main tracks.
    ~TrackGroupNode() override;

    // updateVoiceCount, then room for kStepRoom steps when the list has
    // less. The settings come with attachSettingsNode. Model thread.
    void initialize() override;

    // The document's root node, the first time only; then on every child
    // (container 0, container 1, the master).
    void attachToDocument(ZorvaDocumentNode* root) override;
    ZorvaDocumentNode* getDocumentNode() const noexcept VANTOR_NONBLOCKING { return mDocumentNode; }
    // Once per node: the master track's node into container 2, the nodes of
    // the two lists into containers 0 and 1 (made where missing), each
    // attached to the document when it is known, and every nested group
    // built in turn (without settings); then, with attachSettings, the
    // settings of the whole subtree (attachSettingsNode).
    void buildChildren(bool attachSettings) override;
    // The component's settings node, then the master's, container 0's and
    // container 1's settings; from then on a new child takes the group's
    // activation when it is inserted.
    void attachSettingsNode() override;
    bool isInitialized() const noexcept VANTOR_NONBLOCKING { return mInitialized; }

    // Outport 0 of the master track's node, whatever the index; null without
    // one.
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    // kActiveMessage: a changed value is stored and passed down
    // (setParentsActive with the group's own parents' state). Otherwise
    // the component node's messages.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    void setParentsActive(bool parentsActive) noexcept VANTOR_NONBLOCKING override;

    bool usesStepList() const noexcept VANTOR_NONBLOCKING override { return true; }
    // Active and parents active.
    bool flattenIntoParent() const noexcept VANTOR_NONBLOCKING override;
    NodeChildContainerBase* getChildContainer(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    void insertIntoContainer(uint32_t containerIndex, engine::EngineNode* child,
                             uint32_t position) noexcept VANTOR_NONBLOCKING override;
    void removeFromContainer(uint32_t containerIndex, engine::EngineNode* child,
                             uint32_t position) noexcept VANTOR_NONBLOCKING override;
    void clearContainer(uint32_t containerIndex) noexcept VANTOR_NONBLOCKING override;

    void clearAllBuffers() noexcept VANTOR_NONBLOCKING override;
    void processRecording(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING override;

    // The master track's node, or null.
    TrackOrTrackGroupNode* getMasterTrackNode() const noexcept VANTOR_NONBLOCKING;
    const NodeChildContainerBase& mainTracks() const noexcept VANTOR_NONBLOCKING { return mMainTracks; }
    const NodeChildContainerBase& effectTracks() const noexcept VANTOR_NONBLOCKING { return mEffectTracks; }

private:
    // Every child node's as a track or group node (insertIntoContainer
    // admits no other).
    static TrackOrTrackGroupNode* member(engine::EngineNode* child) noexcept VANTOR_NONBLOCKING;
    // attachToDocument (root) on container 0's, container 1's and the
    // master's nodes.
    void attachChildrenToDocument(ZorvaDocumentNode* root);

    TrackGroup& mGroup;
    ZorvaDocumentNode* mDocumentNode = nullptr;
    // Declared in this order so that the master goes first.
    OwnedNodeChildContainerBase mMainTracks;
    OwnedNodeChildContainerBase mEffectTracks;
    OwnedNodeChildContainerBase mMasterTrack;
    bool mInitialized = false;
    bool mChildrenBuilt = false;
};

} // namespace zrv::core
