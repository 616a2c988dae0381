// The engine class of transport. Its node, the start and stop handshake and
// the synchronisation sources come with the transport node; until then it
// makes no node, its changes are only stored and each incoming operation
// only notes its call (PendingOperations). The engine's reports reach the
// user interface through the generated recording setters and senders.
// Model thread.
#pragma once

#include "zorva_core/TransportBase.h"

namespace zrv::core {

class Transport : public TransportBase {
public:
    void requestTransportStart() override;
    void transportReadyToStart() override;
    void requestTransportStop() override;
    void requestSynchronizeToHost() override;
    void requestSynchronizeToMidiClockBeat() override;
    void requestSynchronizeToAbletonLink() override;
};

} // namespace zrv::core
