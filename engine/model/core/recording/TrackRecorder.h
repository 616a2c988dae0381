// The engine class of track_recorder. Its node, the capture of notes, audio
// and automation and the senders' order come with the track recorder's
// node; until then simulate_error_on_recording_audio only notes its call
// (PendingOperations). The engine's reports reach the user interface through
// the generated senders. Model thread.
#pragma once

#include "zorva_core/TrackRecorderBase.h"

#include <cstdint>

namespace zrv::core {

class TrackRecorder : public TrackRecorderBase {
public:
    void simulateErrorOnRecordingAudio(int32_t when) override;
};

} // namespace zrv::core
