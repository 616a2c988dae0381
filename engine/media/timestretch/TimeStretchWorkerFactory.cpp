/*
 * Maps a warp mode to a newly allocated stretch worker. The mode picks the class, and within some
 * modes the sample rates or channel count pick a variant. Each worker gets just the settings its
 * constructor takes, so an argument that matters to one mode is ignored by others. The choice is
 * made once, so a change to any of these inputs needs a new worker.
 */
#include "engine/media/timestretch/TimeStretchWorkerFactory.h"

#include "engine/media/timestretch/ElastiqueStretch.h"
#include "engine/media/timestretch/SubbandStretch.h"
#include "engine/media/timestretch/Tarsola.h"
#include "engine/media/timestretch/TimeDomainStretchWorkers.h"

#include "engine/media/timestretch/StretchMath.h"

namespace zrv::core {

using stretch_detail::wholeFramesOf;

TimeStretchWorker* createTimeStretchWorker(int32_t warpMode, int32_t channelCount, int32_t sourceSampleRate,
                                           int32_t engineSampleRate, float endFrames, float fadeFrames,
                                           int32_t preserveTransients, bool warpOptionFlag, int32_t grainOption,
                                           int32_t elastiqueSetting)
{
    const int32_t c = channelCount, src = sourceSampleRate, eng = engineSampleRate;
    switch (warpMode) {
    case kWarpRaw: {
        // The second argument is the fallback for an end that has no 64-bit whole frame: the
        // largest value, meaning no end.
        const int64_t end = wholeFramesOf(static_cast<double>(endFrames), kNoSliceBoundary);
        const int64_t fade = wholeFramesOf(static_cast<double>(fadeFrames));
        // Only the two rates decide here, not the pitch: 48000 to 48000 takes the neutral worker,
        // 44100 to 48000 the other.
        if (src == eng)
            return new NeutralRawTimeStrechWorker(c, src, eng, end, fade);
        return new RawTimeStrechWorker(c, src, eng, end, fade);
    }
    case kWarpStretch: return new TARSOLA(c, src, eng, false, preserveTransients, warpOptionFlag, grainOption);
    case kWarpRepitch: return new InterpolatingTimeStrechWorker(c, src, eng, true);
    // Differs from plain stretch only in the fourth argument.
    case kWarpStretchSubbands: return new TARSOLA(c, src, eng, true, preserveTransients, warpOptionFlag, grainOption);
    case kWarpStretchSubbands24:
        // The channel count is a template argument, so it must be chosen by a branch; a count
        // other than 2 takes the one-channel form.
        if (c == 2)
            return new MK2TimeStretchWorker<24, 2>(c, src, eng, preserveTransients, warpOptionFlag, grainOption);
        return new MK2TimeStretchWorker<24, 1>(c, src, eng, preserveTransients, warpOptionFlag, grainOption);
    case kWarpSlice: return new Slice2TimeStrechWorker(c, src, eng, grainOption);
    case kWarpCyclic:
    // Both modes build the same worker with the same arguments.
    case kWarpStretchNext: return new OLATimeStretchWorker(c, src, eng, grainOption);
    case kWarpStretchComplex: return new ComplexTimeStretchWorker(c, src, eng, grainOption);
    case kWarpElastiquePro:
        // The four kit modes share one class and differ only in the kit mode; they take
        // elastiqueSetting and ignore grainOption.
        return new ElastiqueTimeStretchEngine(platform::elastique::kKitModePro, c, src, eng, elastiqueSetting);
    case kWarpElastique:
        return new ElastiqueTimeStretchEngine(platform::elastique::kKitModeStandard, c, src, eng, elastiqueSetting);
    case kWarpElastiqueEco:
        return new ElastiqueTimeStretchEngine(platform::elastique::kKitModeEco, c, src, eng, elastiqueSetting);
    case kWarpElastiqueSolo:
        return new ElastiqueTimeStretchEngine(platform::elastique::kKitModeSolo, c, src, eng, elastiqueSetting);
    // Mode 9 lands here, in the gap between the listed values, so callers must test for null.
    default: return nullptr;
    }
}

} // namespace zrv::core
