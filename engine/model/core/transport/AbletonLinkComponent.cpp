#include "engine/model/core/transport/AbletonLinkComponent.h"

#include "engine/model/core/track/PendingOperations.h"

#include <atomic>

namespace zrv::core {

void AbletonLinkComponent::applyUseStarStopSync(bool value)
{
    AbletonLinkComponentBase::applyUseStarStopSync(value);
    sendMessageToNode(kUseStartStopSyncMessage, engine::Arguments::makeBool(value));
}

void AbletonLinkComponent::requestSetTempo(double)
{
    static std::atomic<bool> seen{false};
    PendingOperations::called(seen, "ableton_link_component.request_set_tempo");
}

} // namespace zrv::core
