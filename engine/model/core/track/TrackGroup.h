// The engine class of track_group: it makes the group's node
// (TrackGroupNode) and keeps the node's child containers 0 (main tracks and
// nested groups) and 1 (effect tracks) in step with its two owning lists.
//
// An inserted item's node is made when missing, gets its settings node, its
// document node when the group's node knows it, and builds its own
// children (a nested group its whole subtree), all here on the model
// thread; then it joins the container through the node manager, at the
// item's place among the members that have nodes (a track that makes none
// is left out of the container). A removed item's node leaves the
// container, and a cleared list clears it, before the list changes. The
// edits reach the node only while the group has a node and an engine
// exists; otherwise only the list changes (the node takes its children
// from the lists when it is built).
//
// active becomes node message 0 (one Bool), sent even when the value did
// not change. Model thread.
#pragma once

#include "engine/nodes/tracks/TrackGroupMessages.h"
#include "zorva_core/TrackGroupBase.h"

#include <cstdint>

namespace ostrel::core {
class OneToManyRelationship;
} // namespace ostrel::core

namespace zrv::core {

class TrackGroup : public TrackGroupBase {
public:
    engine::EngineNodePtr createNode() override;

    void applyActive(bool value) override;

    void insertOwnedMainTrack(::zrv::core::TrackOrTrackGroup* item, uint64_t index) override;
    void removeOwnedMainTrack(::zrv::core::TrackOrTrackGroup* item, uint64_t index, bool deleted) override;
    void removeAllOwnedMainTracks() override;
    void insertOwnedEffectTrack(::zrv::core::Track* item, uint64_t index) override;
    void removeOwnedEffectTrack(::zrv::core::Track* item, uint64_t index, bool deleted) override;
    void removeAllOwnedEffectTracks() override;

    // The lists the node fills its containers from.
    const ostrel::core::OneToManyRelationship& ownedMainTracksRelationship() const { return mOwnedMainTracks; }
    const ostrel::core::OneToManyRelationship& ownedEffectTracksRelationship() const { return mOwnedEffectTracks; }

private:
    // Before an inserted item's node joins the container: made, attached
    // and built as the file comment says. Nothing while the edits do not
    // reach the node.
    void prepareItemNode(::zrv::core::TrackOrTrackGroup* item);
};

} // namespace zrv::core
