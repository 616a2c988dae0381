/*
 * Steps that change the Link session go to the shared holder first and then to the node as a
 * message, while the node's reports come back through receiveNodeMessage. Tempo requests skip the
 * holder and go to the node alone. A session being switched off makes a round trip: its pointer
 * goes out with kDisable and comes back with kSessionReleased, which hands it to the holder for
 * release.
 */
#include "engine/model/core/transport/AbletonLinkComponent.h"

#include "engine/model/core/transport/Transport.h"
#include "engine/nodes/sequencing/AbletonLinkComponentMessages.h"
#include "engine/nodes/sequencing/AbletonLinkComponentNode.h"

#include "platform/link/LinkSession.h"

#include "zorva_core/AbletonLinkTempoValueAtom.h"

#include "ostrel/core/seams/ChangeRecorder.h"

#include <utility>

namespace zrv::core {

namespace m = link_messages;

AbletonLinkComponent::AbletonLinkComponent() : mSessionHolder(std::make_shared<platform::link::SessionHolder>()) {}

AbletonLinkComponent::~AbletonLinkComponent() = default;

void AbletonLinkComponent::setSessionHolder(std::shared_ptr<platform::link::SessionHolder> holder)
{
    // A null holder is ignored, so the member stays non-null and the other methods can use it
    // unchecked.
    if (holder != nullptr)
        mSessionHolder = std::move(holder);
}

engine::EngineNodePtr AbletonLinkComponent::createNode()
{
    return std::make_unique<AbletonLinkComponentNode>(this, mSessionHolder, getUseStarStopSync(), getTempo());
}

void AbletonLinkComponent::applyUseStarStopSync(bool value)
{
    AbletonLinkComponentBase::applyUseStarStopSync(value);
    mSessionHolder->setStartStopSync(value);
    sendMessageToNode(m::kStartStopSync, m::flagPack(value));
}

void AbletonLinkComponent::requestSetTempo(double tempo) { sendMessageToNode(m::kSetTempo, m::tempoPack(tempo)); }

void AbletonLinkComponent::enableSession(double tempo)
{
    // Tested before the holder is touched, so without a node the session is not enabled either.
    if (getNode() == nullptr)
        return;
    mSessionHolder->enable(tempo, getUseStarStopSync());
    sendMessageToNode(m::kEnable, m::tempoPack(tempo));
}

void AbletonLinkComponent::switchOff()
{
    setNumPeers(0);
    platform::link::LinkSession* retired = mSessionHolder->switchOff();
    // The node's answer to message 4 says when the session may go; without
    // a node it stays, switched off, until the holder goes.
    if (getNode() != nullptr)
        sendMessageToNode(m::kDisable, m::sessionPack(retired));
}

void AbletonLinkComponent::receiveNodeMessage(int32_t kind, engine::Arguments* arguments)
{
    // Handled ahead of the document check below, because a component that has left its document
    // must still release the retired session.
    if (kind == m::kSessionReleased) {
        mSessionHolder->releaseRetired(m::readPointer(arguments));
        return;
    }
    // Reports travel late: a component that has left its document has no
    // client to tell.
    if (ostrel::core::findChangeRecorder(this) == nullptr)
        return;
    switch (kind) {
    case m::kNumPeers: {
        int32_t peers = 0;
        // A pack that cannot be read leaves the recorded count as it was.
        if (m::readInt(arguments, peers))
            setNumPeers(peers);
        return;
    }
    case m::kStart:
        // Under a parent that is not a Transport the cast gives null and the report is dropped.
        if (auto* transport = dynamic_cast<Transport*>(getParent()))
            transport->requestTransportStart();
        return;
    case m::kStop:
        if (auto* transport = dynamic_cast<Transport*>(getParent()))
            transport->requestTransportStop();
        return;
    default: return;
    }
}

} // namespace zrv::core
