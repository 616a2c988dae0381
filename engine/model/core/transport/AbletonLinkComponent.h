// The engine class of ableton_link_component. Every applied
// use_star_stop_sync, changed or not, is posted to the node as message 7
// (without a node nothing is posted). The Link session, the node and the
// tempo request come with the Link synchronisation; until then
// request_set_tempo only notes its call (PendingOperations). The engine
// writes num_peers back through setNumPeers. Model thread.
#pragma once

#include "zorva_core/AbletonLinkComponentBase.h"

#include <cstdint>

namespace zrv::core {

class AbletonLinkComponent : public AbletonLinkComponentBase {
public:
    static constexpr int32_t kUseStartStopSyncMessage = 7; // one Bool

    void applyUseStarStopSync(bool value) override;
    void requestSetTempo(double tempo) override;
};

} // namespace zrv::core
