// The engine class of transport. It makes the transport node
// (engine/nodes/sequencing/TransportNode.h) from its attributes and the
// nodes of its tempo, time-signature, crossfade, groove, MIDI clock slave,
// Link and shared-memory helper objects. Its applies, the start and stop
// handshake and the synchronisation requests come with the transport's
// messages; until then changes are only stored and each incoming operation
// only notes its call (PendingOperations). The engine's reports reach the
// user interface through the generated recording setters and senders.
// Model thread.
#pragma once

#include "zorva_core/TransportBase.h"

namespace zrv::core {

class Transport : public TransportBase {
public:
    // A TransportNode at the engine's sample rate (48 kHz without an
    // engine); each related object's node is made first when it has none.
    // std::bad_alloc when memory runs out.
    engine::EngineNode* createNode() override;
    void requestTransportStart() override;
    void transportReadyToStart() override;
    void requestTransportStop() override;
    void requestSynchronizeToHost() override;
    void requestSynchronizeToMidiClockBeat() override;
    void requestSynchronizeToAbletonLink() override;

    // The preview flag, set by the preview transport that holds this one
    // (its hook once its initial state has arrived).
    void markAsPreviewTransport() noexcept { mPreviewTransport = true; }
    bool isPreviewTransport() const noexcept { return mPreviewTransport; }

private:
    bool mPreviewTransport = false;
};

} // namespace zrv::core
