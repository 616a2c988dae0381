/*
 * Turns an order and a choice of design into ready-to-run section coefficients, and clears the
 * state the users' recurrence leaves behind. Sections past the order keep their old contents, so a
 * user must stop at order.
 */
#include "engine/dsp/PolyphaseHalfbandFilter.h"

#include <stdexcept>

namespace engine {

namespace {

struct Design {
    float a[4];
    float b[4];
};

// Indexed by order - 1.
constexpr Design kSteep[4] = {
    {{0.23647103f}, {0.71454215f}},
    {{0.12073212f, 0.66320205f}, {0.39036217f, 0.89078683f}},
    {{0.12714142f, 0.65282458f, 0.91769427f}, {0.40056789f, 0.82041639f, 0.97631145f}},
    {{0.07711508f, 0.48207062f, 0.79682046f, 0.94125146f}, {0.26596853f, 0.66510415f, 0.88410151f, 0.98200542f}},
};

// At order 1 the two designs are identical; steep makes a difference from order 2 up.
constexpr Design kGentle[4] = {
    {{0.23647103f}, {0.71454215f}},
    {{0.079866424f, 0.54535365f}, {0.28382933f, 0.83441192f}},
    {{0.060297392f, 0.41259071f, 0.77271563f}, {0.21597144f, 0.60435861f, 0.92388612f}},
    {{0.035832789f, 0.27204013f, 0.57205719f, 0.82712477f}, {0.13409014f, 0.42432487f, 0.70629215f, 0.94150311f}},
};

constexpr FloatVector4 kZero{{0.0f, 0.0f, 0.0f, 0.0f}};

} // namespace

void PolyphaseHalfbandFilter::setOrder(int32_t newOrder, bool steep)
{
    if (newOrder < 0 || newOrder > kMaxDesignOrder)
        throw std::out_of_range("PolyphaseHalfbandFilter: order must be 0 to 4");
    inputState = kZero;
    order = static_cast<uint32_t>(newOrder);
    if (newOrder == 0)
        return;
    // Order 0 has returned by now, so the index stays in 0 ... 3. Steep order 2 reads row 1 and
    // gives section 0 the lanes (0.12073212, 0.12073212, 0.39036217, 0.39036217).
    const Design& design = (steep ? kSteep : kGentle)[newOrder - 1];
    for (int32_t i = 0; i < newOrder; ++i) {
        Section& s = sections[i];
        const float a = design.a[i];
        const float b = design.b[i];
        s.coefficients = FloatVector4{{a, a, b, b}};
        s.outputState = kZero;
        s.inputState = kZero;
    }
}

} // namespace engine
