// The vibrato delay-time modulation's processor through the atom bench: the
// triangle's slope, swing and period, the time range that limits it (from
// the atom and as its message), the glide back to zero and the controls
// that make no swing.
#include "engine/model/common_atoms/notes/VibratoDelaytimeModulationAtom.h"
#include "engine/model/common_atoms/notes/VibratoDelaytimeModulationAtomProcessor.h"

#include "testing/atoms/AtomBench.h"
#include "testing/atoms/AtomModel.h"

#include "engine/graph/Arguments.h"

#include "zorva_common_atoms/VibratoDelaytimeModulationAtomClass.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace atom_bench;
namespace ca = zrv::common_atoms;
using base::core::SmartPtr;

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 256;

struct VibratoRig {
    AtomBench bench{kBlock, kRate};
    std::unique_ptr<ca::VibratoDelaytimeModulationAtomProcessor> p;
    AudioOutport& rate = bench.audio(1);
    AudioOutport& depth = bench.audio(1);

    explicit VibratoRig(float hertz, float semitones, zrv::core::Atom* atom = nullptr)
    {
        p = DescriptionBuilder().in(0).in(0).out(0).atom(atom).make<ca::VibratoDelaytimeModulationAtomProcessor>();
        bench.connect(*p, 0, rate);
        bench.connect(*p, 1, depth);
        set(hertz, semitones);
    }
    void set(float hertz, float semitones)
    {
        setConstant(rate, {hertz});
        setConstant(depth, {semitones});
    }
    // The offsets of `blocks` blocks.
    std::vector<float> run(int blocks)
    {
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b) {
            bench.run(*p);
            const std::vector<float> block = channel(*resolve(p->getOutport(0)), 0, kBlock);
            out.insert(out.end(), block.begin(), block.end());
        }
        return out;
    }
};

double slopeOf(double semitones) { return std::pow(2.0, semitones / 24.0) - std::pow(2.0, -semitones / 24.0); }

// Samples between successive turns from rising to falling.
std::vector<size_t> peaks(const std::vector<float>& x)
{
    std::vector<size_t> at;
    for (size_t i = 1; i + 1 < x.size(); ++i)
        if (x[i] >= x[i - 1] && x[i] > x[i + 1])
            at.push_back(i);
    return at;
}

TEST(VibratoDelaytime, FiveHertzOneSemitoneSwingsByTheSlopeOverTwiceTheRate)
{
    VibratoRig rig(5.0f, 1.0f);
    const std::vector<float> x = rig.run(400); // 2.1 s
    const double d = slopeOf(1.0);
    EXPECT_NEAR(d, 0.05777, 1e-5);
    const double step = d / kRate;
    const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
    EXPECT_NEAR(*hi, 0.002889, step + 1e-6);
    EXPECT_NEAR(*lo, -0.002889, step + 1e-6);
    // The slope between turns is D seconds per second.
    EXPECT_NEAR(x[101] - x[100], step, 1e-8);
    const std::vector<size_t> turns = peaks(x);
    ASSERT_GE(turns.size(), 9u);
    // Each bound is passed by at most a step before the turn.
    for (size_t i = 2; i < turns.size(); ++i)
        EXPECT_NEAR(static_cast<double>(turns[i] - turns[i - 1]), kRate / 5.0, 6.0) << i;
}

TEST(VibratoDelaytime, ANarrowTimeRangeLimitsTheSwingAndRaisesItsRate)
{
    SmartPtr<ca::VibratoDelaytimeModulationAtom> atom =
        makeAtom<ca::VibratoDelaytimeModulationAtom>(commonAtoms()->getVibratoDelaytimeModulationAtomClass());
    atom->applyTimeRangeInSeconds(0.001);
    VibratoRig rig(5.0f, 1.0f, atom.get());
    EXPECT_EQ(rig.p->timeRange(), 0.001);
    std::vector<float> x = rig.run(100);
    const double step = slopeOf(1.0) / kRate;
    auto [lo, hi] = std::minmax_element(x.begin(), x.end());
    EXPECT_NEAR(*hi, 0.0005, step + 1e-7);
    EXPECT_NEAR(*lo, -0.0005, step + 1e-7);
    std::vector<size_t> turns = peaks(x);
    ASSERT_GE(turns.size(), 4u);
    const double period = 2.0 * 0.001 / slopeOf(1.0) * kRate; // samples
    EXPECT_NEAR(static_cast<double>(turns[3] - turns[2]), period, 6.0);
    EXPECT_LT(period, kRate / 5.0);

    // The message widens it again.
    rig.p->handleMessage(ca::VibratoDelaytimeModulationAtom::kForwardedTimeRangeInSeconds,
                         engine::Arguments::makeDouble(0.05).get());
    x = rig.run(400);
    std::tie(lo, hi) = std::minmax_element(x.begin() + 100 * kBlock, x.end());
    EXPECT_NEAR(*hi, 0.002889, step + 1e-6);
}

TEST(VibratoDelaytime, DepthZeroGlidesBackToZeroThenIsAConstantZero)
{
    VibratoRig rig(5.0f, 1.0f);
    (void)rig.run(20);
    const float start = rig.p->offset();
    ASSERT_NE(start, 0.0f);
    rig.set(5.0f, 0.0f);
    const std::vector<float> x = rig.run(1);
    const float step = static_cast<float>(1.0 / kRate) * 0.01f;
    EXPECT_NEAR(std::fabs(x[0]), std::fabs(start) - step, 1e-9);
    EXPECT_NEAR(std::fabs(x[0]) - std::fabs(x[kBlock - 1]), step * (kBlock - 1), 5e-8);
    // At most 0.002889 s at 0.01 s per second: about 0.29 s.
    int blocks = 0;
    while (rig.p->offset() != 0.0f && blocks < 200) {
        (void)rig.run(1);
        ++blocks;
    }
    EXPECT_NEAR(blocks, std::fabs(static_cast<double>(start)) / 0.01 * kRate / kBlock, 2.0);
    rig.bench.run(*rig.p);
    const AudioBuffer& out = *resolve(rig.p->getOutport(0));
    EXPECT_TRUE(out.isConstant());
    EXPECT_EQ(sampleAt(out, 0, 0), 0.0f);
}

// Signs do not matter; controls that give no finite swing, and a range not
// above zero, make none; the triangle recovers when they do again.
TEST(VibratoDelaytime, ControlsWithoutAFiniteSwingMakeNone)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    VibratoRig positive(5.0f, 1.0f);
    VibratoRig negative(-5.0f, -1.0f);
    EXPECT_EQ(positive.run(10), negative.run(10));

    VibratoRig rig(5.0f, 1.0f);
    for (const auto& [hertz, semitones] :
         {std::pair{5.0f, nan}, std::pair{nan, 1.0f}, std::pair{5.0f, inf}, std::pair{0.0f, 0.0f}}) {
        rig.set(hertz, semitones);
        for (float v : rig.run(2))
            ASSERT_TRUE(std::isfinite(v));
    }
    rig.p->handleMessage(ca::VibratoDelaytimeModulationAtom::kForwardedTimeRangeInSeconds,
                         engine::Arguments::makeDouble(-1.0).get());
    rig.set(5.0f, 1.0f);
    (void)rig.run(200);
    EXPECT_EQ(rig.p->offset(), 0.0f) << "no swing: glided home";
    rig.p->handleMessage(ca::VibratoDelaytimeModulationAtom::kForwardedTimeRangeInSeconds,
                         engine::Arguments::makeDouble(0.05).get());
    const std::vector<float> x = rig.run(400);
    EXPECT_NEAR(*std::max_element(x.begin(), x.end()), 0.002889, 2e-6);
}

// The triangle and the glide continue across blocks of any size: with
// steady controls the curve is the same sample for sample.
TEST(VibratoDelaytime, TheCurveIsTheSameInAnyBlockSize)
{
    for (const float semitones : {1.0f, 0.0f}) {
        SCOPED_TRACE(semitones);
        const RigMaker vibrato = [semitones](AtomBench& bench) {
            RunnerRig rig;
            rig.processor =
                DescriptionBuilder().in(0).in(0).out(0).makeWith<ca::VibratoDelaytimeModulationAtomProcessor>();
            // A narrow range turns often; without depth the glide starts from
            // an offset reached first.
            rig.processor->handleMessage(ca::VibratoDelaytimeModulationAtom::kForwardedTimeRangeInSeconds,
                                         engine::Arguments::makeDouble(0.0002).get());
            AudioOutport& rate = bench.audio(1);
            AudioOutport& depth = bench.audio(1);
            bench.connect(*rig.processor, 0, rate);
            bench.connect(*rig.processor, 1, depth);
            setConstant(rate, {7.0f});
            setConstant(depth, {12.0f});
            bench.run(*rig.processor, 100);
            setConstant(depth, {semitones});
            rig.feed = [](int64_t, int32_t) {};
            return rig;
        };
        EXPECT_TRUE(sameInAnyBlockSize(vibrato, 4096, {{1}, {7}, {64, 3}, randomBlockSizes(9, 4096, 256)}));
    }
}

} // namespace
