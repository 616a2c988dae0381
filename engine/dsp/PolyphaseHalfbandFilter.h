// Coefficients and state of a two-branch polyphase IIR half-band filter:
// each branch is a chain of first-order allpass sections at the low rate.
// The per-sample recurrence belongs to the users (the 2x resamplers and the
// time-stretch code); this record holds what they share.
//
// Every vector has 4 lanes: lanes 0 and 1 run branch A for the first and
// second channel, lanes 2 and 3 branch B (a mono user duplicates its sample
// into both channel lanes).
#pragma once

#include <cstdint>

namespace engine {

struct alignas(16) FloatVector4 {
    float lanes[4];
};

struct PolyphaseHalfbandFilter {
    static constexpr int32_t kMaxSections = 6;
    static constexpr int32_t kMaxDesignOrder = 4;

    struct Section {
        FloatVector4 outputState{};
        FloatVector4 coefficients{}; // (a, a, b, b): branch A's and branch B's coefficient
        FloatVector4 inputState{};
    };

    // The previous odd-phase input of the users' recurrence.
    FloatVector4 inputState{};
    Section sections[kMaxSections]{};
    uint32_t order = 0; // sections in use

    // Loads `order` sections (1 ... 4) of the steep (narrow transition) or
    // gentle (wider transition, more stopband attenuation) design and zeroes
    // their states and the input state; order 0 loads nothing and zeroes only
    // the input state. Calling it again resets the filter. Throws
    // std::out_of_range for other orders, leaving the filter as it was.
    // The owner's thread.
    void setOrder(int32_t newOrder, bool steep);
};

} // namespace engine
