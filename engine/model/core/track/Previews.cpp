/*
 * Makes the nodes of three preview model classes and passes their changes on as node messages. The
 * apply methods store a value through the base class before they post it. A preview's transport is
 * told to forward is_playing at two points, when it is set and again once reading has completed.
 */
#include "engine/model/core/track/FilePreviewPlayer.h"
#include "engine/model/core/track/PreviewTrackGroup.h"
#include "engine/model/core/track/PreviewTransport.h"

#include "engine/model/core/transport/Transport.h"
#include "engine/nodes/document/PreviewNodes.h"
#include "engine/nodes/sequencing/TransportNode.h"

#include "engine/graph/Arguments.h"

namespace zrv::core {

engine::EngineNodePtr FilePreviewPlayer::createNode() { return std::make_unique<FilePreviewPlayerNode>(*this); }

void FilePreviewPlayer::applyIsShown(bool value)
{
    FilePreviewPlayerBase::applyIsShown(value);
    sendMessageToNode(kIsShownMessage, engine::Arguments::makeBool(value));
}

engine::EngineNodePtr PreviewTransport::createNode() { return std::make_unique<PreviewTransportNode>(*this); }

void PreviewTransport::applyUseDocumentTransport(bool value)
{
    PreviewTransportBase::applyUseDocumentTransport(value);
    sendMessageToNode(kUseDocumentTransportMessage, engine::Arguments::makeBool(value));
}

void PreviewTransport::setTransport(Transport* target)
{
    // Setting the transport already held ends here, so its node is not posted a second time.
    if (target == getTransport())
        return;
    PreviewTransportBase::setTransport(target);
    if (target != nullptr)
        target->setForwardIsPlaying(true);
    // Returning here also keeps provideNode from making a transport node that no preview node
    // would receive.
    if (getNode() == nullptr)
        return;
    // A null target gives a null node, and the message still goes out with it.
    auto* node = dynamic_cast<TransportNode*>(target != nullptr ? target->provideNode() : nullptr);
    sendMessageToNode(kTransportMessage, engine::Arguments::makeObject(node));
}

void PreviewTransport::onReadComplete(ostrel::core::ReadOptions* options)
{
    PreviewTransportBase::onReadComplete(options);
    if (Transport* transport = getTransport())
        transport->setForwardIsPlaying(true);
}

engine::EngineNodePtr PreviewTrackGroup::createNode() { return std::make_unique<PreviewTrackGroupNode>(*this); }

} // namespace zrv::core
