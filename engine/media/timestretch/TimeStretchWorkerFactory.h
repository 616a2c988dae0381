// The worker for a clip's warp_mode (zorva_core.warp_mode): raw 0, stretch
// 1, repitch 2, stretch_subbands 3, stretch_subbands_24 4, slice 5, cyclic
// 6, stretch_complex 7, stretch_next 8, elastique_pro 10, elastique 11,
// elastique_eco 12, elastique_solo 13.
//
// Called on a deadline-pool thread by the stretch engine's configure job;
// construction allocates (and for the kit modes may create a kit instance).
#pragma once

#include "engine/media/timestretch/TimeStretch.h"

#include <cstdint>

namespace zrv::core {

enum WarpMode : int32_t {
    kWarpRaw = 0,
    kWarpStretch = 1,
    kWarpRepitch = 2,
    kWarpStretchSubbands = 3,
    kWarpStretchSubbands24 = 4,
    kWarpSlice = 5,
    kWarpCyclic = 6,
    kWarpStretchComplex = 7,
    kWarpStretchNext = 8,
    kWarpElastiquePro = 10,
    kWarpElastique = 11,
    kWarpElastiqueEco = 12,
    kWarpElastiqueSolo = 13,
};

// A new worker owned by the caller, or null for a mode not listed (9,
// negative, above 13). channelCount and sourceSampleRate are the sample's
// (the rate truncated), engineSampleRate the engine's. endFrames (the
// clip's end minus its start in source frames) and fadeFrames (its end
// fade) are used by the raw workers only, truncated to whole frames (a
// value beyond the 64-bit range or not a number counts as no end, no
// fade). preserveTransients: preserve_transients_mode; warpOptionFlag: for
// TARSOLA (the MK2 worker keeps it); grainOption: warp_grain_size, or
// warp_tail_mode for slice; elastiqueSetting: the kit's integer setting.
// Throws what a worker's constructor throws (std::bad_alloc;
// std::invalid_argument from TARSOLA for a source rate that is not
// positive).
TimeStretchWorker* createTimeStretchWorker(int32_t warpMode, int32_t channelCount, int32_t sourceSampleRate,
                                           int32_t engineSampleRate, float endFrames, float fadeFrames,
                                           int32_t preserveTransients, bool warpOptionFlag, int32_t grainOption,
                                           int32_t elastiqueSetting);

} // namespace zrv::core
