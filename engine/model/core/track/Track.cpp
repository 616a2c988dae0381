#include "engine/model/core/track/Track.h"

#include "engine/model/core/track/PendingOperations.h"

#include <atomic>

namespace zrv::core {

void Track::aboutToRemoveLauncherClip(::zrv::core::NoteClipEvent*)
{
    static std::atomic<bool> seen{false};
    PendingOperations::called(seen, "track.about_to_remove_launcher_clip");
}

} // namespace zrv::core
