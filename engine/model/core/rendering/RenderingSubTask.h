// The hand-written layer of rendering_sub_task, between its data object and
// the audio sub-task's: an output of a rendering task. addWarpMarker hands a
// warp marker that the task places to the sub-task; it does nothing here,
// the audio sub-task adds it to the file it writes. Model thread.
#pragma once

#include "zorva_core/RenderingSubTaskBase.h"

namespace zrv::core {

class RenderingSubTask : public RenderingSubTaskBase {
public:
    // A warp marker of the rendered range: beats and seconds since its start.
    virtual void addWarpMarker(double beatsSinceStart, double secondsSinceStart);
};

} // namespace zrv::core
