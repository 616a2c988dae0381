/*
 * Checks which parts of the filter setOrder writes, by filling the state and coefficients with
 * recognisable values first and reading them back after a load. A load replaces the coefficients
 * and zeroes the state of as many sections as the order names, and it also zeroes the filter's own
 * input state. Orders outside the tables must throw and leave the earlier setting in place.
 */
#include "engine/dsp/PolyphaseHalfbandFilter.h"

#include "gtest/gtest.h"

#include <stdexcept>
#include <vector>

namespace {

using engine::FloatVector4;
using engine::PolyphaseHalfbandFilter;

// Copies the four lanes into a vector so that gtest can compare them with == and print them on
// failure.
std::vector<float> lanes(const FloatVector4& v) { return {v.lanes[0], v.lanes[1], v.lanes[2], v.lanes[3]}; }

// The table values are all positive, so a coefficient of -1 can only mean that setOrder never
// wrote that section.
void dirty(PolyphaseHalfbandFilter& f)
{
    f.inputState = FloatVector4{{1, 2, 3, 4}};
    for (auto& s : f.sections) {
        s.outputState = FloatVector4{{5, 6, 7, 8}};
        s.inputState = FloatVector4{{9, 10, 11, 12}};
        s.coefficients = FloatVector4{{-1, -1, -1, -1}};
    }
}

TEST(PolyphaseHalfbandFilter, LoadsTheCoefficientTables)
{
    struct Row {
        int32_t order;
        bool steep;
        std::vector<float> a;
        std::vector<float> b;
    };
    // Order 1 has the same pair in both the steep and the non-steep table; the other orders
    // differ.
    const Row rows[] = {
        {4,
         true,
         {0.07711508f, 0.48207062f, 0.79682046f, 0.94125146f},
         {0.26596853f, 0.66510415f, 0.88410151f, 0.98200542f}},
        {3, true, {0.12714142f, 0.65282458f, 0.91769427f}, {0.40056789f, 0.82041639f, 0.97631145f}},
        {2, true, {0.12073212f, 0.66320205f}, {0.39036217f, 0.89078683f}},
        {1, true, {0.23647103f}, {0.71454215f}},
        {4,
         false,
         {0.035832789f, 0.27204013f, 0.57205719f, 0.82712477f},
         {0.13409014f, 0.42432487f, 0.70629215f, 0.94150311f}},
        {3, false, {0.060297392f, 0.41259071f, 0.77271563f}, {0.21597144f, 0.60435861f, 0.92388612f}},
        {2, false, {0.079866424f, 0.54535365f}, {0.28382933f, 0.83441192f}},
        {1, false, {0.23647103f}, {0.71454215f}},
    };
    for (const Row& r : rows) {
        PolyphaseHalfbandFilter f;
        dirty(f);
        f.setOrder(r.order, r.steep);
        EXPECT_EQ(f.order, static_cast<uint32_t>(r.order));
        EXPECT_EQ(lanes(f.inputState), std::vector<float>(4, 0.0f));
        for (int32_t i = 0; i < r.order; ++i) {
            const auto& s = f.sections[i];
            // Each a value fills lanes 0 and 1 and each b value lanes 2 and 3, so order 1 loads
            // {0.23647103, 0.23647103, 0.71454215, 0.71454215}.
            EXPECT_EQ(lanes(s.coefficients), (std::vector<float>{r.a[i], r.a[i], r.b[i], r.b[i]}))
                << r.order << " " << i;
            EXPECT_EQ(lanes(s.outputState), std::vector<float>(4, 0.0f));
            EXPECT_EQ(lanes(s.inputState), std::vector<float>(4, 0.0f));
        }
        // Sections past the order are not touched.
        for (int32_t i = r.order; i < PolyphaseHalfbandFilter::kMaxSections; ++i)
            EXPECT_EQ(lanes(f.sections[i].coefficients), std::vector<float>(4, -1.0f));
    }
}

TEST(PolyphaseHalfbandFilter, ReloadingClearsOnlyTheState)
{
    PolyphaseHalfbandFilter f;
    f.setOrder(4, true);
    const auto coefficients = lanes(f.sections[2].coefficients);
    f.sections[2].outputState = FloatVector4{{0.5f, 0.5f, 0.5f, 0.5f}};
    f.inputState = FloatVector4{{0.1f, 0.2f, 0.3f, 0.4f}};
    f.setOrder(4, true);
    EXPECT_EQ(lanes(f.sections[2].coefficients), coefficients);
    EXPECT_EQ(lanes(f.sections[2].outputState), std::vector<float>(4, 0.0f));
    EXPECT_EQ(lanes(f.inputState), std::vector<float>(4, 0.0f));
}

TEST(PolyphaseHalfbandFilter, OrderZeroClearsTheInputStateOnly)
{
    PolyphaseHalfbandFilter f;
    dirty(f);
    f.setOrder(0, false);
    EXPECT_EQ(f.order, 0u);
    EXPECT_EQ(lanes(f.inputState), std::vector<float>(4, 0.0f));
    // With order 0 no section is loaded, so section 0 keeps the 5, 6, 7, 8 that dirty() put there.
    EXPECT_EQ(lanes(f.sections[0].outputState), (std::vector<float>{5, 6, 7, 8}));
}

TEST(PolyphaseHalfbandFilter, RefusesOrdersWithoutATable)
{
    PolyphaseHalfbandFilter f;
    f.setOrder(2, true);
    EXPECT_THROW(f.setOrder(5, true), std::out_of_range);
    EXPECT_THROW(f.setOrder(-1, false), std::out_of_range);
    // The order must be checked before anything is stored: after both throws, order 2 and its
    // first steep coefficient are still in place.
    EXPECT_EQ(f.order, 2u);
    EXPECT_EQ(f.sections[0].coefficients.lanes[0], 0.12073212f);
}

} // namespace
