// The part a track's node and a track group's node share: whether the
// channel is switched on, whether every group above it is, and whether it is
// the document's master track.
//
// The constructor reads all three from the model (model thread); later
// changes come on the audio thread: a group's activation travels down with
// setParentsActive, a channel's own with its node message.
#pragma once

#include "base/core/system/Realtime.h"
#include "engine/graph/ComponentNodeWithChildren.h"

namespace engine {
struct BlockTimeInfo;
} // namespace engine

namespace zrv::core {

class TrackOrTrackGroup;
class ZorvaDocumentNode;

class TrackOrTrackGroupNode : public ComponentNodeWithChildren {
public:
    // active from the model; parentsActive false when any enclosing group is
    // switched off; isMasterTrack for the master track of the document's
    // top-level group, which must then be a direct member of it.
    explicit TrackOrTrackGroupNode(TrackOrTrackGroup& model);

    // The root node, once: the node and its subtree learn their document.
    // Model thread, while the root is built or the node inserted.
    virtual void attachToDocument(ZorvaDocumentNode* root) = 0;
    // Fills the child containers from the model (groups); default nothing.
    // Model thread, before the node is reachable from the audio thread.
    virtual void buildChildren(bool attachSettings);
    // The recording step the root runs for the whole graph after a block's
    // outputs.
    virtual void processRecording(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING = 0;
    // Whether every enclosing group is switched on; default stores it.
    virtual void setParentsActive(bool parentsActive) noexcept VANTOR_NONBLOCKING;

    bool isChannelActive() const noexcept VANTOR_NONBLOCKING { return mActive; }
    bool areParentsActive() const noexcept VANTOR_NONBLOCKING { return mParentsActive; }
    bool isMasterTrack() const noexcept VANTOR_NONBLOCKING { return mIsMasterTrack; }

protected:
    void setChannelActive(bool active) noexcept VANTOR_NONBLOCKING { mActive = active; }
    void storeParentsActive(bool parentsActive) noexcept VANTOR_NONBLOCKING { mParentsActive = parentsActive; }

private:
    bool mActive;
    bool mParentsActive = true;
    bool mIsMasterTrack = false;
};

} // namespace zrv::core
