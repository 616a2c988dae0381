// Decides, event by event, whether a track hears its live input.
//
// Inport 0 (type 22) takes the clip sequencer's commands; outport 0 (type
// 25) carries the decision as boolean events, the last one carried into the
// next block. With automatic monitoring the decision is
//     armed and (no clip player playing, or no live audio input, or recording)
// and is written again whenever a clip player starts or stops, the
// transport starts or stops, or the owner asks for a recompute (arm,
// auto_monitor or the input changed). A manual `monitor` value is written
// as it comes, without a report; an automatic change is reported to the
// track's model object (report 11, one Bool), which records `monitor`.
//
// Threads: construction and initialise on the model thread; the setters and
// the block on the audio thread.
#pragma once

#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/ProcessCallback.h"
#include "engine/nodes/tracks/TrackMessages.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace engine {
struct BlockTimeInfo;
struct ProcessorDescription;
} // namespace engine

namespace zrv::core {

class EngineObjectNode;

class alignas(64) AutoMonitorProcessor final : public engine::DynamicPortsProcessor {
public:
    // Ports from the description ([22] -> [25]); every flag clear and an
    // initial event {0, false} on outport 0.
    explicit AutoMonitorProcessor(const engine::ProcessorDescription& description);

    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING override {}
    bool canRunWithoutInport(uint32_t) const noexcept VANTOR_NONBLOCKING override { return true; }

    // Who receives the reports (the track node); null reports nothing.
    void setTrack(EngineObjectNode* track) noexcept { mTrack = track; }
    // The model's monitor, auto_monitor and arm when the graph is built;
    // with automatic monitoring the output starts at monitor (the value in
    // force). Model thread.
    void initialise(bool monitor, bool automatic, bool armed) noexcept;

    // --- the track node's messages (audio thread) --------------------------
    void setManualMonitor(bool monitor) noexcept VANTOR_NONBLOCKING;
    void setAutomatic(bool automatic) noexcept VANTOR_NONBLOCKING;
    // With automatic monitoring, a recompute follows.
    void setArmed(bool armed) noexcept VANTOR_NONBLOCKING;
    void setHasAudioInput(bool hasAudioInput) noexcept VANTOR_NONBLOCKING { mHasAudioInput = hasAudioInput; }
    void requestRecompute() noexcept VANTOR_NONBLOCKING { mRecompute = true; }

    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    // --- state, for the owner and tests ------------------------------------
    bool automaticDecision() const noexcept VANTOR_NONBLOCKING;
    bool currentOutput() const noexcept VANTOR_NONBLOCKING { return mCurrentOutput; }
    bool isAutomatic() const noexcept VANTOR_NONBLOCKING { return mAutomatic; }
    bool isArmed() const noexcept VANTOR_NONBLOCKING { return mArmed; }
    uint32_t playingSet() const noexcept VANTOR_NONBLOCKING { return mPlaying; }
    // Clip commands of a player other than 0 and 1, skipped.
    uint64_t strayPlayerCount() const noexcept VANTOR_NONBLOCKING { return mStrayPlayers; }

private:
    void write(int32_t time, bool value, bool report) noexcept VANTOR_NONBLOCKING;

    bool mManualChanged = false;
    bool mManualMonitor = false;
    bool mRecompute = false;
    bool mCurrentOutput = false;
    bool mAutomatic = false;
    bool mHasAudioInput = false;
    bool mArmed = false;
    uint32_t mPlaying = 0;
    bool mRecording = false;
    EngineObjectNode* mTrack = nullptr;
    uint64_t mStrayPlayers = 0;
};

} // namespace zrv::core
