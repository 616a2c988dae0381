// The engine class of ableton_link_component: it owns the Link session
// (through the holder it shares with its node, platform/link/LinkSession.h)
// and makes the node that the transport follows while it synchronises to
// Link (engine/nodes/sequencing/AbletonLinkComponentNode.h).
//
// The session's steps that are not real-time safe run here, each followed
// by its node message (AbletonLinkComponentMessages.h): enableSession (the
// transport's request) creates or enables the session, then message 3;
// switchOff records num_peers 0, switches the session off, then message 4,
// and the session is destroyed when the node answers that it let go;
// every applied use_star_stop_sync, changed or not, switches the session's
// start/stop synchronisation, then message 7. request_set_tempo is
// message 0. Reports: 2 records num_peers, 5 and 6 are the owning
// transport's start and stop requests. Without a node nothing is posted.
// Model thread.
#pragma once

#include "zorva_core/AbletonLinkComponentBase.h"

#include <cstdint>
#include <memory>

namespace platform::link {
class SessionHolder;
}

namespace zrv::core {

class AbletonLinkComponent : public AbletonLinkComponentBase {
public:
    AbletonLinkComponent();
    ~AbletonLinkComponent() override;

    engine::EngineNodePtr createNode() override;
    void receiveNodeMessage(int32_t kind, engine::Arguments* arguments) override;

    void applyUseStarStopSync(bool value) override;
    void requestSetTempo(double tempo) override;

    // The transport's switch to Link: nothing without a node.
    void enableSession(double tempo);
    // The transport's switch away from Link.
    void switchOff();

    platform::link::SessionHolder& sessionHolder() const { return *mSessionHolder; }
    // Tests put a session of their own in place of Link's before a node is
    // made.
    void setSessionHolder(std::shared_ptr<platform::link::SessionHolder> holder);

private:
    std::shared_ptr<platform::link::SessionHolder> mSessionHolder;
};

} // namespace zrv::core
