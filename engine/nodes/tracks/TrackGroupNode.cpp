/*
 * Holds the nodes of a track group's main, effect and master tracks in three containers and passes
 * calls on to them. buildChildren fills the containers once from the model, after which the
 * insert, remove and clear methods edit them. The document, the settings and the active state
 * travel down the tree, with nested groups handing them on to their own members. The active state
 * below a group is its own flag combined with that of its parents. The group makes no sound of its
 * own: its outport is the master track's.
 */
#include "engine/nodes/tracks/TrackGroupNode.h"

#include "engine/model/core/track/Track.h"
#include "engine/model/core/track/TrackGroup.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/EngineNode.h"
#include "engine/graph/IllegalState.h"

#include "base/core/object/Assert.h"
#include "base/core/text/String.h"

namespace zrv::core {

TrackGroupNode::TrackGroupNode(TrackGroup& group) : TrackOrTrackGroupNode(group), mGroup(group) {}

TrackGroupNode::~TrackGroupNode() = default;

void TrackGroupNode::initialize()
{
    updateVoiceCount();
    // The room is only ever raised here: a capacity already at or above kStepRoom is left as it
    // is.
    if (getSteps().capacity() < kStepRoom)
        reserveSteps(kStepRoom);
}

TrackOrTrackGroupNode* TrackGroupNode::member(engine::EngineNode* child) noexcept VANTOR_NONBLOCKING
{
    // Unchecked cast: it relies on insertIntoContainer, which tests a child's type with
    // dynamic_cast before storing it.
    return static_cast<TrackOrTrackGroupNode*>(child);
}

TrackOrTrackGroupNode* TrackGroupNode::getMasterTrackNode() const noexcept VANTOR_NONBLOCKING
{
    // buildChildren puts the master at position 0. Null means the group has no master track or the
    // master has no node, so callers have to test the result.
    return mMasterTrack.isEmpty() ? nullptr : member(mMasterTrack.at(0));
}

void TrackGroupNode::attachChildrenToDocument(ZorvaDocumentNode* root)
{
    for (engine::EngineNode* child : mMainTracks)
        member(child)->attachToDocument(root);
    for (engine::EngineNode* child : mEffectTracks)
        member(child)->attachToDocument(root);
    if (TrackOrTrackGroupNode* master = getMasterTrackNode())
        master->attachToDocument(root);
}

void TrackGroupNode::attachToDocument(ZorvaDocumentNode* root)
{
    // The first root that is not null stays; a repeated call does not walk the members again.
    if (mDocumentNode != nullptr || root == nullptr)
        return;
    mDocumentNode = root;
    attachChildrenToDocument(root);
}

void TrackGroupNode::buildChildren(bool attachSettings)
{
    // Once: a master track without a node leaves container 2 empty, which
    // must not fill the lists' containers a second time.
    if (!mChildrenBuilt) {
        // The flag is separate from mInitialized because a nested group is built with
        // attachSettings false, before its settings are attached.
        mChildrenBuilt = true;
        if (Track* master = mGroup.getMasterTrack()) {
            if (engine::EngineNode* node = master->provideNode())
                addChild(track_group_messages::kMasterContainer, node, 0);
        }
        addChildrenFromRelationship(track_group_messages::kMainContainer, mGroup.ownedMainTracksRelationship());
        addChildrenFromRelationship(track_group_messages::kEffectContainer, mGroup.ownedEffectTracksRelationship());
        // Covers a document that arrived before the children existed. In the other order
        // mDocumentNode is still null here, and attachToDocument reaches the children later.
        if (mDocumentNode != nullptr)
            attachChildrenToDocument(mDocumentNode);
        // Searching the main tracks is enough, as insertIntoContainer refuses groups elsewhere.
        // The nested call passes false because attachSettingsNode below walks down into nested
        // groups itself.
        for (engine::EngineNode* child : mMainTracks)
            if (auto* nested = dynamic_cast<TrackGroupNode*>(child))
                nested->buildChildren(false);
    }
    // Outside the guard, so a group first built with false can still have its settings attached by
    // a later call with true.
    if (attachSettings)
        attachSettingsNode();
}

void TrackGroupNode::attachSettingsNode()
{
    ComponentNode::attachSettingsNode();
    if (TrackOrTrackGroupNode* master = getMasterTrackNode())
        master->attachSettingsNode();
    for (engine::EngineNode* child : mMainTracks)
        child->attachSettingsNode();
    for (engine::EngineNode* child : mEffectTracks)
        child->attachSettingsNode();
    // Set last: from here on insertIntoContainer hands the active state to a new child at once.
    // Children added earlier get theirs from the next setParentsActive.
    mInitialized = true;
}

engine::Outport* TrackGroupNode::getOutport(uint32_t) noexcept VANTOR_NONBLOCKING
{
    // Whatever the index, the caller gets the master's outport 0, or null when there is no master
    // node.
    TrackOrTrackGroupNode* master = getMasterTrackNode();
    return master != nullptr ? master->getOutport(0) : nullptr;
}

void TrackGroupNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id != track_group_messages::kActiveMessage) {
        ComponentNode::handleMessage(id, arguments);
        return;
    }
    if (arguments == nullptr || arguments->getCount() < 1)
        return;
    const bool active = arguments->getBool(0);
    // An unchanged value stops here and spares the walk through the whole subtree.
    if (active == isChannelActive())
        return;
    setChannelActive(active);
    // The parents' state is unchanged and passed in again; the call is made to work out the
    // members' state from the new channel flag.
    setParentsActive(areParentsActive());
}

void TrackGroupNode::setParentsActive(bool parentsActive) noexcept VANTOR_NONBLOCKING
{
    storeParentsActive(parentsActive);
    // Members see one combined value. An active group under inactive parents passes down false but
    // keeps its own flag true, so when the parents become active the members get true again
    // without a message to this group.
    const bool below = isChannelActive() && parentsActive;
    if (TrackOrTrackGroupNode* master = getMasterTrackNode())
        master->setParentsActive(below);
    for (engine::EngineNode* child : mMainTracks)
        member(child)->setParentsActive(below);
    for (engine::EngineNode* child : mEffectTracks)
        member(child)->setParentsActive(below);
}

bool TrackGroupNode::flattenIntoParent() const noexcept VANTOR_NONBLOCKING
{
    // Both flags must hold: a group switched off inside an active parent gives false, and so does
    // an active group inside an inactive one.
    return isChannelActive() && areParentsActive();
}

NodeChildContainerBase* TrackGroupNode::getChildContainer(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    switch (index) {
    case track_group_messages::kMainContainer: return &mMainTracks;
    case track_group_messages::kEffectContainer: return &mEffectTracks;
    case track_group_messages::kMasterContainer: return &mMasterTrack;
    default: return nullptr;
    }
}

void TrackGroupNode::insertIntoContainer(uint32_t containerIndex, engine::EngineNode* child,
                                         uint32_t position) noexcept VANTOR_NONBLOCKING
{
    NodeChildContainerBase* container = getChildContainer(containerIndex);
    // Tested before the null child, so a wrong container index is reported even when there is
    // nothing to insert.
    if (container == nullptr)
        engine::illegalState("Unknown track type");
    if (child == nullptr)
        return;
    // Groups may nest among the main tracks alone. A TrackGroupNode sent to container 1 or 2 is an
    // illegal state, as is any node that is neither a track nor a group.
    auto* node = dynamic_cast<TrackOrTrackGroupNode*>(child);
    if (node == nullptr ||
        (containerIndex != track_group_messages::kMainContainer && dynamic_cast<TrackGroupNode*>(child) != nullptr))
        engine::illegalState("Unknown track type");
    // The document reaches a new child on the model thread: buildChildren,
    // or the group's insert before it queues the edit.
    child->refreshProcessCallback();
    container->insertChild(child, position);
    // Once the settings are attached, the new child gets the same combined state as its siblings.
    // For a nested group this call goes on down to its members.
    if (mInitialized)
        node->setParentsActive(isChannelActive() && areParentsActive());
}

void TrackGroupNode::removeFromContainer(uint32_t containerIndex, engine::EngineNode* child,
                                         uint32_t position) noexcept VANTOR_NONBLOCKING
{
    // The master container takes no edits after buildChildren has filled it. The check also
    // ensures that getChildContainer below returns a container and not null.
    if (containerIndex != track_group_messages::kMainContainer &&
        containerIndex != track_group_messages::kEffectContainer)
        engine::illegalState("verboten");
    getChildContainer(containerIndex)->removeChild(child, position);
}

void TrackGroupNode::clearContainer(uint32_t containerIndex) noexcept VANTOR_NONBLOCKING
{
    // The same limit as in removeFromContainer: clearing main or effect tracks leaves the master
    // in place.
    if (containerIndex != track_group_messages::kMainContainer &&
        containerIndex != track_group_messages::kEffectContainer)
        engine::illegalState("verboten");
    getChildContainer(containerIndex)->clear();
}

void TrackGroupNode::clearAllBuffers() noexcept VANTOR_NONBLOCKING
{
    for (engine::EngineNode* child : mMainTracks)
        child->clearAllBuffers();
    for (engine::EngineNode* child : mEffectTracks)
        child->clearAllBuffers();
    if (TrackOrTrackGroupNode* master = getMasterTrackNode())
        master->clearAllBuffers();
}

// Reaches the members whatever the active state, since neither flag is tested here. The master
// comes last, after the tracks of both lists, and a nested group repeats the same order for its
// own members.
void TrackGroupNode::processRecording(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    for (engine::EngineNode* child : mMainTracks)
        member(child)->processRecording(time);
    for (engine::EngineNode* child : mEffectTracks)
        member(child)->processRecording(time);
    if (TrackOrTrackGroupNode* master = getMasterTrackNode())
        master->processRecording(time);
}

} // namespace zrv::core
