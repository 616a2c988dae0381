#include "engine/model/core/recording/TrackRecorder.h"

#include "engine/model/core/track/PendingOperations.h"

#include <atomic>

namespace zrv::core {

void TrackRecorder::simulateErrorOnRecordingAudio(int32_t)
{
    static std::atomic<bool> seen{false};
    PendingOperations::called(seen, "track_recorder.simulate_error_on_recording_audio");
}

} // namespace zrv::core
