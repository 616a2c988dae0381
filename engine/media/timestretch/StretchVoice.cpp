/*
 * Builds, clears, copies and runs a filter that turns two stereo frames into one through a chain
 * of first-order allpass sections. The caller owns the filter, whose section states carry over
 * from one run to the next.
 */
#include "engine/media/timestretch/StretchVoice.h"

namespace zrv::core {

namespace {

constexpr int32_t kVoiceFilterOrder = 4;

} // namespace

engine::PolyphaseHalfbandFilter makeVoiceFilter() noexcept
{
    engine::PolyphaseHalfbandFilter filter;
    filter.setOrder(kVoiceFilterOrder, false); // a valid order: cannot throw
    return filter;
}

void clearVoiceFilter(engine::PolyphaseHalfbandFilter& filter) noexcept VANTOR_NONBLOCKING
{
    // Only the history is zeroed; the coefficients stay, so the filter can run again at once.
    for (uint32_t i = 0; i < filter.order; ++i) {
        filter.sections[i].inputState = {};
        filter.sections[i].outputState = {};
    }
    filter.inputState = {};
}

void copyVoiceFilterState(engine::PolyphaseHalfbandFilter& to,
                          const engine::PolyphaseHalfbandFilter& from) noexcept VANTOR_NONBLOCKING
{
    for (uint32_t i = 0; i < to.order && i < from.order; ++i) {
        to.sections[i].inputState = from.sections[i].inputState;
        to.sections[i].outputState = from.sections[i].outputState;
    }
    to.inputState = from.inputState;
}

StereoFrame runVoiceFilter(engine::PolyphaseHalfbandFilter& filter, float l0, float r0, float l1,
                           float r1) noexcept VANTOR_NONBLOCKING
{
    // Left uses lanes 0 and 2, right uses 1 and 3, each with its own coefficient and history.
    float lanes[4] = {l0, r0, l1, r1};
    for (uint32_t i = 0; i < filter.order; ++i) {
        engine::PolyphaseHalfbandFilter::Section& s = filter.sections[i];
        for (int32_t k = 0; k < 4; ++k) {
            const float x = lanes[k];
            // Must come before the two stores below, as it needs the previous input and output.
            const float y = (x - s.outputState.lanes[k]) * s.coefficients.lanes[k] + s.inputState.lanes[k];
            s.inputState.lanes[k] = x;
            s.outputState.lanes[k] = y;
            lanes[k] = y;
        }
    }
    return {(lanes[0] + lanes[2]) * 0.5f, (lanes[1] + lanes[3]) * 0.5f};
}

} // namespace zrv::core
