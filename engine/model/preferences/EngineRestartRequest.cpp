/*
 * Keeps one process-wide poster function in an atomic, so that a request on one thread can read it
 * while another installs or clears it.
 */
#include "engine/model/preferences/EngineRestartRequest.h"

#include <atomic>

namespace zrv::preferences {

namespace {

std::atomic<EngineRestartPoster> gPoster{nullptr};

} // namespace

void setEngineRestartPoster(EngineRestartPoster poster) { gPoster.store(poster, std::memory_order_release); }

void requestEngineRestart()
{
    if (EngineRestartPoster poster = gPoster.load(std::memory_order_acquire))
        poster();
}

} // namespace zrv::preferences
