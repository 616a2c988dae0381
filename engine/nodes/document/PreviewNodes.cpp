// The preview nodes. Rules kept here:
// - nothing on the audio thread attaches a node to the document: that runs
//   on the model thread (see the header);
// - a deleted member takes the node pointers of its object's subtree with
//   it, so that no object keeps a node deleted here (unless the objects
//   went first: a disposed node's).
#include "engine/nodes/document/PreviewNodes.h"

#include "engine/nodes/NodeSubtree.h"
#include "engine/nodes/document/ZorvaDocumentNode.h"
#include "engine/nodes/sequencing/TransportNode.h"

#include "engine/model/core/PerUserEngineSettings.h"
#include "engine/model/core/sampling/DocumentState.h"
#include "engine/model/core/track/FilePreviewPlayer.h"
#include "engine/model/core/track/PreviewTrackGroup.h"
#include "engine/model/core/track/PreviewTransport.h"
#include "engine/model/core/transport/Transport.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/NodeManager.h"
#include "engine/graph/NodeOwner.h"

#include "ostrel/core/objects/ModelObject.h"

#include "engine/model/core/sampling/SharedOnsetTimelines.h"

#include <vector>

namespace zrv::core {

namespace {

// Deletes node, which owns the nodes of its object's subtree; each object of
// the subtree forgets its node. While the node manager deletes disposed
// nodes their objects are gone already (destroyed before their nodes) and
// are not touched. Null is nothing. Model thread.
void deleteWithSubtree(engine::EngineNode* node)
{
    if (engine::NodeManager::isDisposing())
        delete node;
    else
        deleteNodeWithSubtree(node);
}

// Reads the first argument as a flag. With null or empty arguments it returns false and leaves
// value alone, so the callers keep their present setting.
bool firstBool(engine::Arguments* arguments, bool& value) noexcept VANTOR_NONBLOCKING
{
    if (arguments == nullptr || arguments->getCount() < 1)
        return false;
    value = arguments->getBool(0);
    return true;
}

} // namespace

// ---- per-user settings

PerUserEngineSettingsNode::PerUserEngineSettingsNode(PerUserEngineSettings& settings) noexcept
    : ComponentNodeWithChildren(&settings), mSettings(settings)
{
}

PerUserEngineSettingsNode::~PerUserEngineSettingsNode()
{
    for (engine::EngineNode* player : mPlayers)
        deleteWithSubtree(player);
    // Emptied right after the deletions, so that the rest of the destruction finds no pointers to
    // deleted players.
    mPlayers.clear();
}

void PerUserEngineSettingsNode::initialize()
{
    updateVoiceCount();
    // Room for the steps is made here, on the model thread, because collecting them on the audio
    // thread must not allocate. A list that is already large enough is left as it is.
    if (getSteps().capacity() < kStepRoom)
        reserveSteps(kStepRoom);
    // The document's node is its root while the root is built and after.
    if (auto* document = dynamic_cast<engine::NodeOwner*>(mSettings.getParent()))
        if (auto* root = dynamic_cast<ZorvaDocumentNode*>(document->getNode()))
            setDocumentNode(root);
    addChildrenFromRelationship(per_user_engine_settings_messages::kPlayerContainer,
                                mSettings.filePreviewPlayersRelationship());
}

void PerUserEngineSettingsNode::attachSettingsNode()
{
    // Two passes: first every player builds its track group's children, then the groups are
    // attached to the document, so that the second pass meets groups that are already built.
    // Without a document node the second pass does nothing.
    for (engine::EngineNode* player : mPlayers)
        player->attachSettingsNode();
    attachToDocument(getDocumentNode());
}

void PerUserEngineSettingsNode::attachToDocument(ZorvaDocumentNode* root)
{
    if (root == nullptr)
        return;
    // The first root stays. A later call with another root does not replace it, and the players
    // are attached to the stored root, not to the argument.
    if (getDocumentNode() == nullptr)
        setDocumentNode(root);
    for (engine::EngineNode* player : mPlayers)
        if (auto* node = dynamic_cast<FilePreviewPlayerNode*>(player))
            attachPlayerToDocument(*node);
}

void PerUserEngineSettingsNode::attachPlayerToDocument(FilePreviewPlayerNode& player)
{
    // Without a document node the player is simply left unattached; a later attachToDocument on
    // the settings reaches it along with the others.
    if (ZorvaDocumentNode* root = getDocumentNode())
        player.attachToDocument(root);
}

void PerUserEngineSettingsNode::collectSteps(engine::BlockTimeInfo* time, StepList& list) noexcept VANTOR_NONBLOCKING
{
    // The cast is unchecked and relies on adoptsChildrenOf letting in players only. Steps are
    // added in the order of the players, and each player decides for itself whether its tracks run
    // on this time or on its own transport's.
    for (engine::EngineNode* player : mPlayers)
        static_cast<ComponentNodeWithChildren*>(player)->collectSteps(time, list);
}

NodeChildContainerBase* PerUserEngineSettingsNode::getChildContainer(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == per_user_engine_settings_messages::kPlayerContainer ? &mPlayers : nullptr;
}

// Only players run in the settings' steps (collectSteps takes every child as
// one); anything else is neither adopted nor inserted.
bool PerUserEngineSettingsNode::adoptsChildrenOf(uint32_t containerIndex, engine::EngineNode* child,
                                                 uint32_t) noexcept VANTOR_NONBLOCKING
{
    return containerIndex == per_user_engine_settings_messages::kPlayerContainer &&
           dynamic_cast<FilePreviewPlayerNode*>(child) != nullptr;
}

void PerUserEngineSettingsNode::insertIntoContainer(uint32_t containerIndex, engine::EngineNode* child,
                                                    uint32_t position) noexcept VANTOR_NONBLOCKING
{
    // Asks the same question as adoption, so the two cannot disagree. A refused node is not
    // deleted here and stays with whoever passed it.
    if (adoptsChildrenOf(containerIndex, child, position))
        mPlayers.insertChild(child, position);
}

void PerUserEngineSettingsNode::removeFromContainer(uint32_t containerIndex, engine::EngineNode* child,
                                                    uint32_t position) noexcept VANTOR_NONBLOCKING
{
    // No type check is needed on the way out, since nothing but players gets into the list.
    if (containerIndex == per_user_engine_settings_messages::kPlayerContainer)
        mPlayers.removeChild(child, position);
}

void PerUserEngineSettingsNode::clearChildren(uint32_t containerIndex) noexcept VANTOR_NONBLOCKING
{
    clearContainer(containerIndex);
}

void PerUserEngineSettingsNode::clearContainer(uint32_t) noexcept VANTOR_NONBLOCKING { notImplemented(); }

// ---- the preview's transport

PreviewTransportNode::PreviewTransportNode(PreviewTransport& transport) noexcept
    : ComponentNode(&transport),
      mPreviewTransport(transport),
      mUseDocumentTransport(transport.getUseDocumentTransport())
{
    // Gives every time record a defined content before the first processBlock fills it.
    mInputTime.clear();
    mOwnTime.clear();
    for (engine::BlockTimeInfo& copy : mOversampled)
        copy.clear();
}

PreviewTransportNode::~PreviewTransportNode()
{
    // A node another preview took since is that one's to delete.
    if (mTransport != nullptr && mTransport->getEmbedder() == this)
        deleteWithSubtree(mTransport);
}

void PreviewTransportNode::initialize()
{
    ComponentNode::initialize();
    Transport* transport = mPreviewTransport.getTransport();
    auto* node = dynamic_cast<TransportNode*>(transport != nullptr ? transport->provideNode() : nullptr);
    // A repeated call with an unchanged transport ends here; going on would delete the node that
    // is still in use.
    if (node == mTransport)
        return;
    // Unlike takeTransport, this runs on the model thread and may delete the old node. The
    // embedder test leaves alone a node that another preview has taken over.
    if (mTransport != nullptr && mTransport->getEmbedder() == this)
        deleteWithSubtree(mTransport);
    mTransport = node;
    if (mTransport != nullptr) {
        mTransport->setQuiet(true);
        // The embedder is the mark of ownership: the destructor and takeTransport compare it with
        // this before they touch the node.
        mTransport->setEmbedder(this);
    }
}

void PreviewTransportNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    // Messages 0 and 1 only; every other id (the voice count's too) is
    // ignored.
    if (id == kTransportMessage) {
        // A null pointer as argument is valid and makes this node let go of its transport, whereas
        // a message without arguments changes nothing.
        if (arguments != nullptr && arguments->getCount() > 0)
            takeTransport(static_cast<TransportNode*>(arguments->getPointer(0)));
        return;
    }
    if (id != kUseDocumentTransportMessage)
        return;
    bool value = false;
    if (firstBool(arguments, value))
        mUseDocumentTransport = value;
}

// Swaps the transport without deleting anything, as it runs on the audio thread. If preview A
// holds the node and B receives it, B first calls A's takeTransport with null, which clears A's
// pointer and the embedder; then B enters itself. The nested call goes no deeper, because a null
// node has no holder to look for.
void PreviewTransportNode::takeTransport(TransportNode* node) noexcept VANTOR_NONBLOCKING
{
    if (node == mTransport)
        return;
    // A node moved here from another preview: that one lets go of it first,
    // so that it neither steps nor deletes it any more.
    if (node != nullptr)
        if (auto* holder = dynamic_cast<PreviewTransportNode*>(node->getEmbedder());
            holder != nullptr && holder != this)
            holder->takeTransport(nullptr);
    // The old node stays its object's, which deletes it when it goes.
    if (mTransport != nullptr && mTransport->getEmbedder() == this)
        mTransport->setEmbedder(nullptr);
    mTransport = node;
    if (mTransport != nullptr) {
        mTransport->setQuiet(true);
        mTransport->setEmbedder(this);
    }
}

void PreviewTransportNode::processBlock(const engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING
{
    // The same condition as in trackTime, and the two must stay alike: otherwise the tracks could
    // be handed an mOwnTime that was not filled for this block.
    if (mUseDocumentTransport || mTransport == nullptr)
        return;
    const int32_t delay = time.latencyOffset;
    // The transport works from a copy, so the document's time record stays unchanged for the other
    // nodes of the block.
    mInputTime.copyFrom(time);
    // The order matters: the transport is advanced first, and only then is its state written to
    // mOwnTime.
    mTransport->processTransport(mInputTime, delay);
    mTransport->fillTimeInfo(mInputTime, mOwnTime, delay);
    // The copies derive from mOwnTime and so have to follow fillTimeInfo. Copy k is stored at
    // index k - 1, which takes four entries.
    for (int32_t k = 1; k <= 4; ++k)
        mOwnTime.makeOversampledCopy(mOversampled[k - 1], k);
    mTransport->writeSharedMemoryPosition(mOwnTime);
}

engine::BlockTimeInfo* PreviewTransportNode::trackTime(engine::BlockTimeInfo* documentTime) noexcept VANTOR_NONBLOCKING
{
    // The result points either to the caller's record or to a member that the next processBlock
    // overwrites, so it holds for the current block only.
    return mUseDocumentTransport || mTransport == nullptr ? documentTime : &mOwnTime;
}

void PreviewTransportNode::embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING
{
    // Forgetting the node keeps the destructor and a later initialize from deleting it a second
    // time.
    if (&node == mTransport)
        mTransport = nullptr;
}

// ---- the preview's group

PreviewTrackGroupNode::PreviewTrackGroupNode(PreviewTrackGroup& group) : TrackGroupNode(group) {}

// ---- the player

FilePreviewPlayerNode::FilePreviewPlayerNode(FilePreviewPlayer& player) noexcept
    : ComponentNodeWithChildren(&player), mPlayer(player), mIsShown(player.getIsShown())
{
}

FilePreviewPlayerNode::~FilePreviewPlayerNode()
{
    // Either pointer may be null here: the player may have had no such object, or
    // embeddedNodeDisposed has cleared it.
    deleteWithSubtree(mTransport);
    deleteWithSubtree(mTrackGroup);
}

void FilePreviewPlayerNode::initialize()
{
    updateVoiceCount();
    if (PreviewTrackGroup* group = mPlayer.getPreviewTrackGroup()) {
        // If the object's node is of another type the member stays null, and collectSteps then
        // adds nothing for this player.
        mTrackGroup = dynamic_cast<TrackGroupNode*>(group->provideNode());
        if (mTrackGroup != nullptr) {
            // The group sits in no child container, so its embedder, its parent and the notice of
            // attachment are all set by hand here. The transport below is treated the same way.
            mTrackGroup->setEmbedder(this);
            mTrackGroup->setParent(this);
            mTrackGroup->attachedToParent(this);
        }
    }
    // The transport is optional: without one the preview's tracks run on the document's time.
    if (PreviewTransport* transport = mPlayer.getPreviewTransport()) {
        mTransport = dynamic_cast<PreviewTransportNode*>(transport->provideNode());
        if (mTransport != nullptr) {
            mTransport->setEmbedder(this);
            mTransport->setParent(this);
            mTransport->attachedToParent(this);
        }
    }
}

void FilePreviewPlayerNode::attachSettingsNode()
{
    ComponentNode::attachSettingsNode();
    // The tracks are built at this point and not in initialize, so they come after the base class
    // has attached the settings.
    if (mTrackGroup != nullptr)
        mTrackGroup->buildChildren(true);
}

void FilePreviewPlayerNode::attachToDocument(ZorvaDocumentNode* root)
{
    // Only the group is given the root; the preview's transport is not told of it.
    if (mTrackGroup != nullptr)
        mTrackGroup->attachToDocument(root);
}

void FilePreviewPlayerNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id != kIsShownMessage) {
        ComponentNode::handleMessage(id, arguments);
        return;
    }
    bool value = false;
    // Takes effect at the next collectSteps. Until the first such message the value read from the
    // model at construction applies.
    if (firstBool(arguments, value))
        mIsShown = value;
}

void FilePreviewPlayerNode::collectSteps(engine::BlockTimeInfo* time, StepList& list) noexcept VANTOR_NONBLOCKING
{
    // Leaving this early also skips the transport's processBlock below, so the preview's own
    // position does not advance while the player is hidden or has no main tracks.
    if (!mIsShown || mTrackGroup == nullptr || mTrackGroup->mainTracks().isEmpty())
        return;
    engine::BlockTimeInfo* tracks = time;
    if (mTransport != nullptr) {
        // Must come before trackTime, whose record is filled by this call. With the document's
        // transport in use both calls fall through, and tracks stays equal to time.
        mTransport->processBlock(*time);
        tracks = mTransport->trackTime(time);
    }
    mTrackGroup->collectSteps(tracks, list);
}

bool FilePreviewPlayerNode::adoptsChildrenOf(uint32_t, engine::EngineNode*, uint32_t) noexcept VANTOR_NONBLOCKING
{
    // The group and the transport are embedded nodes held by pointer, not children, so every child
    // is refused and the container methods below have nothing to do.
    return false;
}

void FilePreviewPlayerNode::insertIntoContainer(uint32_t, engine::EngineNode*, uint32_t) noexcept VANTOR_NONBLOCKING {}

void FilePreviewPlayerNode::removeFromContainer(uint32_t, engine::EngineNode*, uint32_t) noexcept VANTOR_NONBLOCKING {}

void FilePreviewPlayerNode::clearContainer(uint32_t) noexcept VANTOR_NONBLOCKING {}

void FilePreviewPlayerNode::embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING
{
    // Clears whichever pointer matches, so that neither collectSteps nor the destructor uses the
    // node afterwards.
    if (&node == mTrackGroup)
        mTrackGroup = nullptr;
    else if (&node == mTransport)
        mTransport = nullptr;
}

// ---- the document state

DocumentStateNode::DocumentStateNode(DocumentState& state) noexcept : EngineObjectNode(&state), mState(state) {}

DocumentStateNode::~DocumentStateNode() { deleteWithSubtree(mOnsetTimelines); }

void DocumentStateNode::initialize()
{
    SharedOnsetTimelines* timelines = mState.getSharedOnsetTimelines();
    engine::EngineNode* node = timelines != nullptr ? timelines->provideNode() : nullptr;
    // Compared before the deletion, because a repeated call usually finds the same node, which
    // must survive.
    if (node == mOnsetTimelines)
        return;
    // On the first call this is null and nothing happens. There is no embedder test as for the
    // preview's transport: this node gives its timelines node to no other holder.
    deleteWithSubtree(mOnsetTimelines);
    mOnsetTimelines = node;
    if (mOnsetTimelines != nullptr)
        mOnsetTimelines->setEmbedder(this);
}

void DocumentStateNode::embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING
{
    // Any other node is ignored; after a match the destructor has nothing left to delete.
    if (&node == mOnsetTimelines)
        mOnsetTimelines = nullptr;
}

} // namespace zrv::core
