// The engine class of rendering_task: a bounce of the song between two beats
// into one output per sub-task. addWarpMarker sends the marker to the user
// interface and hands it to every sub-task; the first file sub-task that
// closes adds the render's final marker, once (claimFinalMarker);
// finished_rendering marks the task finished. Model thread.
#pragma once

#include "zorva_core/RenderingTaskBase.h"

#include "base/core/text/String.h"

namespace zrv::core {

class RenderingTask : public RenderingTaskBase {
public:
    // Sends add_warp_marker, then gives the marker to every sub-task in order.
    void addWarpMarker(double beatsSinceStart, double secondsSinceStart) override;
    // Sends finished_rendering, then marks the task finished.
    void finishedRendering(bool wasSuccessful, const base::core::String& reason) override;

    // True the first time only: the caller adds the final marker.
    bool claimFinalMarker() noexcept;
    bool isFinalMarkerAdded() const noexcept { return mFinalMarkerAdded; }
    bool isFinished() const noexcept { return mFinished; }

private:
    bool mFinalMarkerAdded = false;
    bool mFinished = false;
};

} // namespace zrv::core
