// The engine class of transport. It makes the transport node
// (engine/nodes/sequencing/TransportNode.h) from its attributes and the
// nodes of its tempo, time-signature, crossfade, groove, MIDI clock slave,
// Link and shared-memory helper objects, and from then on talks to it only
// through node messages.
//
// Every apply stores as TransportBase's does and then posts its message,
// changed or not (none without a node): playback start 0 (32.32 beats),
// playback start in seconds 1, stop after 2, loop start in seconds 3,
// is_playing 9 (only while forwarding it, see setForwardIsPlaying), record
// 12, overdub when recording 13, overdub launcher clips 14, punch in 15,
// punch out 16, automation write mode 18 (the value's number), pre-roll 19,
// write arranger automation 20, write launcher automation 21, queued
// position 22 (beats, then the stored quantized flag).
//
// Start and stop: request_transport_start asks the audio device; one that
// follows no host transport answers at once (transport_starting here), the
// JACK device starts the JACK transport. transport_ready_to_start is node
// message 8, request_transport_stop message 4. The synchronisation requests
// are messages 24 (host), 25 (MIDI clock) and 26 (Link); the first two
// switch the Link component off (num_peers 0, the session switched off,
// its node's message 4), the third switches it on (num_peers 0, the session
// enabled with the transport's tempo, its node's message 3;
// AbletonLinkComponent.h).
// A MIDI clock request without a MIDI clock slave component, and a Link
// request without a Link component, are logged and ignored.
//
// The node's reports: 0 (32.32 beats) setPlaybackStartTime, 5
// transport_starting, 6 transport_started, 7 transport_stopped, 10
// setRecord, 11 setWriteArrangerAutomation, 23
// engine_jumped_to_queued_position; others are ignored, and all are dropped
// once no client serves the transport (it left its document).
//
// Threads: the model thread, but for hostTransportModel's entries, which a
// device calls on its audio thread.
#pragma once

#include "engine/io/audio/IoDevice.h"

#include "zorva_core/TransportBase.h"

#include "base/core/system/Realtime.h"

#include <atomic>
#include <cstdint>

namespace zrv::core {

class TransportNode;

class Transport : public TransportBase {
public:
    enum SyncSource : int32_t { kSyncHost = 0, kSyncMidiClock = 1, kSyncLink = 2 };

    // A TransportNode at the engine's sample rate (48 kHz without an
    // engine); each related object's node is made first when it has none.
    // std::bad_alloc when memory runs out.
    engine::EngineNodePtr createNode() override;
    void nodeAttached(engine::EngineNode* node) override;
    // The host-transport entry lets go of the node before it is disposed.
    bool onLastReferenceReleased() override;
    void receiveNodeMessage(int32_t kind, engine::Arguments* arguments) override;

    // The user interface moves the playback start (message 0).
    void applyPlaybackStartTime(double value);
    void applyPlaybackStartTimeInSeconds(double value) override;
    void applyPlaybackStopAfterDuration(double value) override;
    void applyLoopStartTimeInSeconds(double value) override;
    void applyIsPlaying(bool value) override;
    void applyRecord(bool value) override;
    void applyPunchIn(bool value) override;
    void applyPunchOut(bool value) override;
    void applyWriteArrangerAutomation(bool value) override;
    void applyWriteClipLauncherAutomation(bool value) override;
    void applyAutomationWriteMode(AutomationWriteMode* value) override;
    void applyOverdubWhenRecording(bool value) override;
    void applyOverdubPlayingLauncherClips(bool value) override;
    void applyQueuedArrangerLaunchPosition(double value) override;
    void applyPreRollOnTransportStart(int32_t value) override;

    void requestTransportStart() override;
    void transportReadyToStart() override;
    void requestTransportStop() override;
    void requestSynchronizeToHost() override;
    void requestSynchronizeToMidiClockBeat() override;
    void requestSynchronizeToAbletonLink() override;

    // A preview transport that takes this transport over forwards the user
    // interface's is_playing to the node from then on; false at creation.
    void setForwardIsPlaying(bool forward) { mForwardIsPlaying = forward; }
    bool isForwardingIsPlaying() const { return mForwardIsPlaying; }
    // The source last requested (SyncSource); host at creation.
    int32_t getRequestedSyncSource() const { return mRequestedSyncSource; }

    // The transport as a device that follows a host transport holds it
    // (Engine::getHostTransportModel): its transportStarting posts report 5
    // through the node, its findTransportNode is the attached node (null
    // again once the transport's last reference went). Both on the audio
    // thread; valid while the transport lives.
    engine::HostTransportModel& hostTransportModel() noexcept { return mHostModel; }

private:
    class HostModel final : public engine::HostTransportModel {
    public:
        void transportStarting() noexcept VANTOR_NONBLOCKING override;
        engine::HostTransportNode* findTransportNode() noexcept VANTOR_NONBLOCKING override;

        std::atomic<TransportNode*> node{nullptr};
    };

    // num_peers 0, then the Link node's message 4; nothing without a Link
    // component.
    void switchLinkOff();

    bool mForwardIsPlaying = false;
    int32_t mRequestedSyncSource = kSyncHost;
    HostModel mHostModel;
};

} // namespace zrv::core
