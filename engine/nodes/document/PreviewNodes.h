// The nodes of the file previews and of the document state.
//
//   root container 4 -> PerUserEngineSettingsNode     one user's settings
//     container 0 -> FilePreviewPlayerNode (owned)    one preview each
//       PreviewTrackGroupNode (owned)                 the preview's tracks
//       PreviewTransportNode (owned)                  its time
//         TransportNode (owned)                       its own transport
//
// Per block the root collects, after the track graph's steps, each settings
// node's: a player that is shown and has at least one main track first runs
// its transport's block step, so its own time is ready before any step of
// the block is executed (with the parallel executor too), then appends its
// group's steps, with its own time or, while use_document_transport is set,
// the document's. A hidden player, or one without tracks, adds nothing, and
// its transport stands still.
//
// The document: attaching a preview group to the root (TrackGroupNode::
// attachToDocument) is model-thread work, so it is done there: the settings
// node learns the root from its document's node when it is built, attaches
// its players' groups with attachSettingsNode, and a player inserted later
// is attached by the settings' list insert before its node is queued. The
// root also stores itself in the settings node when the node enters its
// container 4.
//
// Ownership: a container or member deletes what it owns, and the objects of
// the deleted nodes forget them (a group or transport node with the nodes
// of its object's whole subtree), unless the objects went first (a
// disposed node deleted by the node manager). A member node disposed on its own (the
// preview transport's transport replaced) is let go of on the audio thread
// first (NodeEmbedder); the replacing transport's node, made by the model,
// comes as the preview transport's message 1 and runs from that block on
// (without one the preview runs on the document's time).
//
// Threads: construction, initialize, attachSettingsNode, attachToDocument
// and destruction on the model thread, before the node is reachable from
// the audio thread (destruction: after); messages, child edits and
// collectSteps on the audio thread.
#pragma once

#include "engine/nodes/document/PerUserEngineSettingsMessages.h"
#include "engine/nodes/tracks/TrackGroupNode.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/ComponentNode.h"
#include "engine/graph/ComponentNodeWithChildren.h"
#include "engine/graph/EngineNode.h"
#include "engine/graph/EngineObjectNode.h"
#include "engine/graph/NodeChildContainer.h"

#include "base/core/system/Realtime.h"

#include <atomic>
#include <cstdint>

namespace engine {
class Arguments;
} // namespace engine

namespace zrv::core {

class DocumentState;
class FilePreviewPlayer;
class PerUserEngineSettings;
class PreviewTrackGroup;
class PreviewTransport;
class TransportNode;
class ZorvaDocumentNode;

class FilePreviewPlayerNode;

// One user's preview players, in list order (container 0).
class PerUserEngineSettingsNode final : public ComponentNodeWithChildren {
public:
    static constexpr uint32_t kStepRoom = 1024;

    explicit PerUserEngineSettingsNode(PerUserEngineSettings& settings) noexcept;
    // Deletes the players' nodes, their objects forgetting them.
    ~PerUserEngineSettingsNode() override;

    // updateVoiceCount, room for kStepRoom steps, the players' nodes into
    // container 0; the root, when the settings' document has one.
    void initialize() override;
    // Each player's settings, then each player's group attached to the
    // root when it is known (nothing of the settings' own component).
    void attachSettingsNode() override;
    // The root, when none is known yet, and each player's group attached to
    // it.
    void attachToDocument(ZorvaDocumentNode* root);
    // The player's group attached to the root, when it is known. Model
    // thread, before the player's node is queued for container 0.
    void attachPlayerToDocument(FilePreviewPlayerNode& player);
    ZorvaDocumentNode* getDocumentNode() const noexcept VANTOR_NONBLOCKING
    {
        return mDocumentNode.load(std::memory_order_acquire);
    }
    // The root's part when the node enters its container 4. Any thread.
    void setDocumentNode(ZorvaDocumentNode* root) noexcept VANTOR_NONBLOCKING
    {
        mDocumentNode.store(root, std::memory_order_release);
    }

    // Each player's steps, in order.
    void collectSteps(engine::BlockTimeInfo* time, StepList& list) noexcept VANTOR_NONBLOCKING override;
    bool usesStepList() const noexcept VANTOR_NONBLOCKING override { return true; }
    NodeChildContainerBase* getChildContainer(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    // Players in container 0 only; any other child or index is neither
    // adopted nor inserted.
    bool adoptsChildrenOf(uint32_t containerIndex, engine::EngineNode* child,
                          uint32_t position) noexcept VANTOR_NONBLOCKING override;
    void insertIntoContainer(uint32_t containerIndex, engine::EngineNode* child,
                             uint32_t position) noexcept VANTOR_NONBLOCKING override;
    void removeFromContainer(uint32_t containerIndex, engine::EngineNode* child,
                             uint32_t position) noexcept VANTOR_NONBLOCKING override;
    // Not supported: "Not implemented" while engine assertions are on, else
    // nothing (the players keep their parent).
    void clearChildren(uint32_t containerIndex) noexcept VANTOR_NONBLOCKING override;
    void clearContainer(uint32_t containerIndex) noexcept VANTOR_NONBLOCKING override;

    const NodeChildContainerBase& players() const noexcept VANTOR_NONBLOCKING { return mPlayers; }

private:
    PerUserEngineSettings& mSettings;
    NodeChildContainerBase mPlayers;
    std::atomic<ZorvaDocumentNode*> mDocumentNode{nullptr};
};

// A preview's time: its own transport's, or the document's.
class PreviewTransportNode final : public ComponentNode, public engine::NodeEmbedder {
public:
    enum Message : int32_t {
        kUseDocumentTransportMessage = 0, // one Bool
        kTransportMessage = 1,            // one pointer: a TransportNode, or null
    };

    // useDocumentTransport from the object; the times cleared.
    explicit PreviewTransportNode(PreviewTransport& transport) noexcept;
    // Deletes the transport's node with its related nodes, their objects
    // forgetting them, unless another preview has taken it since.
    ~PreviewTransportNode() override;

    // The component node's, then the node of the transport (made when
    // missing), marked as a preview transport's (TransportNode::setQuiet).
    void initialize() override;
    // 0: useDocumentTransport; 1: takeTransport; every other id ignored.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    // The node of a replaced transport (null: none), quiet, stepped from
    // this block on. Another preview that holds it lets go of it first. The
    // one held before is let go of: deleted with its object (a disposed
    // node is let go of already), not here.
    void takeTransport(TransportNode* node) noexcept VANTOR_NONBLOCKING;
    // None: it runs as its player's block step only.
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override { return {}; }

    // The block step, with the block's document time: unless the document's
    // transport is used, the transport's step, its time into the own time
    // (the processing delay carried in time), the four oversampled copies
    // and the shared-memory position. The document time is only read.
    void processBlock(const engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING;
    // The time the preview's tracks run on: documentTime while the
    // document's transport is used or no transport node is held, else the
    // own time.
    engine::BlockTimeInfo* trackTime(engine::BlockTimeInfo* documentTime) noexcept VANTOR_NONBLOCKING;

    bool usesDocumentTransport() const noexcept VANTOR_NONBLOCKING { return mUseDocumentTransport; }
    const engine::BlockTimeInfo& ownTime() const noexcept VANTOR_NONBLOCKING { return mOwnTime; }
    TransportNode* transportNode() const noexcept VANTOR_NONBLOCKING { return mTransport; }

private:
    void embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING override;

    PreviewTransport& mPreviewTransport;
    bool mUseDocumentTransport;
    // The transport's step writes into the record it is given: a copy of
    // the document time, so that the document's own stays as it was.
    engine::BlockTimeInfo mInputTime;
    engine::BlockTimeInfo mOwnTime;
    engine::BlockTimeInfo mOversampled[4];
    TransportNode* mTransport = nullptr;
};

// A track group of its own class: no behaviour of its own.
class PreviewTrackGroupNode final : public TrackGroupNode {
public:
    explicit PreviewTrackGroupNode(PreviewTrackGroup& group);
};

// One file preview: its group run on its transport's time while shown.
class FilePreviewPlayerNode final : public ComponentNodeWithChildren, private engine::NodeEmbedder {
public:
    enum Message : int32_t {
        kIsShownMessage = 0, // one Bool
    };

    // isShown from the object.
    explicit FilePreviewPlayerNode(FilePreviewPlayer& player) noexcept;
    // Deletes the group's and the transport's nodes, each with the nodes of
    // its object's subtree, their objects forgetting them.
    ~FilePreviewPlayerNode() override;

    // updateVoiceCount; the nodes of preview_track_group and
    // preview_transport (made when missing), adopted (setParent,
    // attachedToParent). The settings come with attachSettingsNode.
    void initialize() override;
    // The component node's, then the group's children built with their
    // settings (TrackGroupNode::buildChildren(true)).
    void attachSettingsNode() override;
    // The group attached to the root (its first root only).
    void attachToDocument(ZorvaDocumentNode* root);

    // 0: isShown; a voice count as every component node; others ignored.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    // See the file comment.
    void collectSteps(engine::BlockTimeInfo* time, StepList& list) noexcept VANTOR_NONBLOCKING override;
    bool usesStepList() const noexcept VANTOR_NONBLOCKING override { return true; }
    // No child containers: edits do nothing.
    bool adoptsChildrenOf(uint32_t containerIndex, engine::EngineNode* child,
                          uint32_t position) noexcept VANTOR_NONBLOCKING override;
    void insertIntoContainer(uint32_t containerIndex, engine::EngineNode* child,
                             uint32_t position) noexcept VANTOR_NONBLOCKING override;
    void removeFromContainer(uint32_t containerIndex, engine::EngineNode* child,
                             uint32_t position) noexcept VANTOR_NONBLOCKING override;
    void clearContainer(uint32_t containerIndex) noexcept VANTOR_NONBLOCKING override;

    bool isShown() const noexcept VANTOR_NONBLOCKING { return mIsShown; }
    TrackGroupNode* trackGroupNode() const noexcept VANTOR_NONBLOCKING { return mTrackGroup; }
    PreviewTransportNode* previewTransportNode() const noexcept VANTOR_NONBLOCKING { return mTransport; }

private:
    void embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING override;

    FilePreviewPlayer& mPlayer;
    TrackGroupNode* mTrackGroup = nullptr;
    PreviewTransportNode* mTransport = nullptr;
    bool mIsShown;
};

// The document state's node: it only holds the node of the state's shared
// onset timelines. No process callback.
class DocumentStateNode final : public EngineObjectNode, private engine::NodeEmbedder {
public:
    explicit DocumentStateNode(DocumentState& state) noexcept;
    // Deletes the timelines' node, their objects forgetting theirs.
    ~DocumentStateNode() override;

    // The node of shared_onset_timelines (made when missing); a different
    // one held before is deleted.
    void initialize() override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override { return {}; }

    engine::EngineNode* onsetTimelinesNode() const noexcept VANTOR_NONBLOCKING { return mOnsetTimelines; }

private:
    void embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING override;

    DocumentState& mState;
    engine::EngineNode* mOnsetTimelines = nullptr;
};

} // namespace zrv::core
