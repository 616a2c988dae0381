/*
 * Supplies an empty addWarpMarker, so a sub-task that keeps no markers needs no override.
 */
#include "engine/model/core/rendering/RenderingSubTask.h"

namespace zrv::core {

void RenderingSubTask::addWarpMarker(double, double) {}

} // namespace zrv::core
