/*
 * Reads activation and master status from the model once, when the node is built, by climbing from
 * group to enclosing group until one is switched off or none is left. Afterwards setParentsActive
 * overwrites the stored parent state without looking at the model again.
 */
#include "engine/nodes/tracks/TrackOrTrackGroupNode.h"

#include "engine/model/core/track/TrackGroup.h"

#include "engine/model/core/track/Track.h"
#include "engine/model/core/track/ZorvaDocument.h"
#include "zorva_core/TrackOrTrackGroup.h"
#include "zorva_core/ZorvaCoreModule.h"

namespace zrv::core {

namespace {

// Null at the top level, which ends the constructor's climb; the search has to begin above the
// object itself, or that loop would stay on one group.
TrackGroup* enclosingGroup(const ostrel::core::ModelObject& object)
{
    return dynamic_cast<TrackGroup*>(object.findAncestorOfClass(ZorvaCoreModule::instance()->getTrackGroupClass()));
}

} // namespace

TrackOrTrackGroupNode::TrackOrTrackGroupNode(TrackOrTrackGroup& model)
    : ComponentNodeWithChildren(&model), mActive(model.getActive())
{
    TrackGroup* first = enclosingGroup(model);
    for (TrackGroup* group = first; group != nullptr; group = enclosingGroup(*group)) {
        if (!group->getActive()) {
            mParentsActive = false;
            break;
        }
    }
    // Only a direct member of an active top-level group can be the master.
    if (first == nullptr || !first->getActive() || enclosingGroup(*first) != nullptr)
        return;
    auto* document =
        dynamic_cast<ZorvaDocument*>(model.findAncestorOfClass(ZorvaCoreModule::instance()->getZorvaDocumentClass()));
    // Both sides are compared as ModelObject pointers, so this tests identity, not equal content.
    mIsMasterTrack = document != nullptr && document->getTrackGroup() != nullptr &&
                     static_cast<ostrel::core::ModelObject*>(document->getTrackGroup()->getMasterTrack()) == &model;
}

void TrackOrTrackGroupNode::buildChildren(bool /*attachSettings*/) {}

void TrackOrTrackGroupNode::setParentsActive(bool parentsActive) noexcept VANTOR_NONBLOCKING
{
    mParentsActive = parentsActive;
}

} // namespace zrv::core
