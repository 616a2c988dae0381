// The single phase-modulation oscillator and the sine resonator: their
// engine classes, and their processors through the atom bench (groups of
// four, modulation in cycles and its Bessel sidebands; strikes, pitch,
// decay and silence).
#include "engine/model/common_atoms/oscillators/PhasemodAndResonatorProcessors.h"
#include "engine/model/common_atoms/oscillators/PhasemodOscillatorAtom.h"
#include "engine/model/common_atoms/oscillators/PhasemodOscillatorBankAtom.h"
#include "engine/model/common_atoms/oscillators/SineResonatorAtom.h"

#include "testing/atoms/AtomBench.h"
#include "testing/atoms/AtomModel.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/EventBuffer.h"

#include "zorva_common_atoms/PhasemodOscillatorAtomClass.h"
#include "zorva_common_atoms/PhasemodOscillatorBankAtomClass.h"
#include "zorva_common_atoms/SineResonatorAtomClass.h"
#include "zorva_common_atoms/ZorvaCommonAtomsModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using namespace atom_bench;
namespace ca = zrv::common_atoms;
using base::core::SmartPtr;

// Checks the oscillator, the four-operator bank and the resonator by running whole 256-frame
// blocks and comparing samples with values worked out by hand. Each rig owns a bench, one
// processor and the ports feeding it; a test sets inputs, calls block() and reads the copied or
// referenced output. Phase, amplitude and feedback carry over from block to block, so the order of
// calls within a test matters, and a case that needs a fresh start builds its own rig. The atom
// tests use a recorder in place of a rig to see which messages are posted.
constexpr double kRate = 48000.0;

// ---- the single phase-modulation oscillator

struct PhasemodRig {
    // Declared first because the port references below are initialised from it, and so that it is
    // destroyed after the processor connected to it.
    AtomBench bench{256, kRate};
    std::unique_ptr<ca::PhasemodOscillatorAtomProcessor> osc;
    AudioOutport& frequency = bench.audio(1);
    AudioOutport& modulation = bench.audio(1);

    // The third audio input stays unconnected; the modulation port is connected but is given no
    // value until a test sets one.
    explicit PhasemodRig(float hertz, uint32_t outChannels = 1)
        : osc(DescriptionBuilder()
                  .in(0)
                  .in(0)
                  .in(0)
                  .out(audioCode(outChannels))
                  .make<ca::PhasemodOscillatorAtomProcessor>())
    {
        bench.connect(*osc, 0, frequency);
        bench.connect(*osc, 1, modulation);
        setConstant(frequency, {hertz});
    }
    // Every call runs one more block, so reading two channels with two calls compares successive
    // blocks, not the same one.
    std::vector<float> block(uint32_t ch = 0)
    {
        EXPECT_TRUE(bench.run(*osc));
        const AudioBuffer& out = *resolve(osc->getOutport(0));
        // The mode must equal the channel count in each block, even where all the samples are
        // equal, as at 0 Hz.
        EXPECT_EQ(out.mode, static_cast<int32_t>(out.channels));
        return channel(out, ch, 256);
    }
};

TEST(PhasemodOscillator, ZeroHertzWithoutModulationStaysAtZero)
{
    PhasemodRig rig(0.0f);
    for (int b = 0; b < 4; ++b)
        for (float v : rig.block())
            ASSERT_EQ(v, 0.0f);
    // Checked besides the samples: the accumulator itself must not drift at 0 Hz.
    EXPECT_EQ(rig.osc->phase(), 0);
}

TEST(PhasemodOscillator, ModulationIsInCyclesAndNonsenseGivesANumber)
{
    struct Case {
        float cycles;
        float value;
    };
    // The expected value is the sine of that many cycles, so whole cycles drop out: 1.25 and 8.25
    // both land on a quarter cycle and give 1.0, while 0.5 and 1.0 land on zero crossings.
    const Case cases[] = {{0.25f, 1.0f}, {-0.25f, -1.0f}, {0.5f, 0.0f}, {1.0f, 0.0f}, {1.25f, 1.0f}, {8.25f, 1.0f}};
    for (const Case& c : cases) {
        PhasemodRig rig(0.0f);
        setConstant(rig.modulation, {c.cycles});
        for (float v : rig.block())
            ASSERT_NEAR(v, c.value, 1e-6) << c.cycles;
    }
    for (float nonsense : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 3e30f}) {
        PhasemodRig rig(1000.0f);
        setConstant(rig.modulation, {nonsense});
        // The comparison is false for NaN, so this one check rejects both a NaN and a sample
        // beyond full scale.
        for (float v : rig.block())
            ASSERT_TRUE(std::fabs(v) <= 1.0f) << nonsense;
    }
}

TEST(PhasemodOscillator, TheFrequencyIsReadAtTheFirstFrameOfEachGroupOfFour)
{
    PhasemodRig rig(0.0f, 2);
    // A quarter of the rate at every fourth frame only: every frame steps.
    setFrames(rig.frequency, 256, [](int32_t j, uint32_t) { return j % 4 == 0 ? 12000.0f : 0.0f; });
    const std::vector<float> left = rig.block(0);
    // The 256 frames of the first block are 64 whole cycles, so the second block starts at phase 0
    // again and must equal the first exactly.
    const std::vector<float> right = rig.block(1);
    const float expected[] = {0.0f, 1.0f, 0.0f, -1.0f};
    for (size_t j = 0; j < 256; ++j)
        ASSERT_NEAR(left[j], expected[j % 4], 1e-6) << j;
    EXPECT_EQ(right, left) << "the second block, on the second channel, carries on alike";
}

TEST(PhasemodOscillator, SidebandsFollowTheBesselValues)
{
    // sin(2 pi fc t + beta sin(2 pi fm t)) = sum J_n(beta) sin(2 pi (fc + n fm) t).
    const double fc = 6000.0;
    const double fm = 750.0;
    const double beta = 1.5;
    PhasemodRig rig(static_cast<float>(fc));
    std::vector<float> out;
    // The integer division gives 187 blocks, or 47872 frames. That is 748 periods of 750 Hz, and
    // all the measured frequencies are multiples of 750 Hz, so each completes whole cycles and
    // does not leak into the others.
    for (int b = 0; b < 48000 / 256; ++b) {
        // The modulator's phase is computed from the absolute frame; restarting it in each block
        // could put a jump at the block edges and add false sidebands.
        const int32_t start = b * 256;
        setFrames(rig.modulation, 256, [&](int32_t j, uint32_t) {
            // The input is in cycles, so the index in radians is divided by 2 pi: 1.5 becomes a
            // peak of about 0.239 cycles.
            return static_cast<float>(beta / (2.0 * std::numbers::pi) *
                                      std::sin(2.0 * std::numbers::pi * fm * (start + j) / kRate));
        });
        const std::vector<float> block = rig.block();
        out.insert(out.end(), block.begin(), block.end());
    }
    const auto n = static_cast<double>(out.size());
    for (int k = -4; k <= 4; ++k) {
        double s = 0.0;
        double c = 0.0;
        // Runs from 3000 Hz at k = -4 to 9000 Hz at k = 4, all below half the rate.
        const double w = 2.0 * std::numbers::pi * (fc + k * fm) / kRate;
        for (size_t i = 0; i < out.size(); ++i) {
            s += static_cast<double>(out[i]) * std::sin(w * static_cast<double>(i));
            c += static_cast<double>(out[i]) * std::cos(w * static_cast<double>(i));
        }
        // Combining the sine and cosine sums makes the result independent of the component's
        // phase, and 2 / n scales it to a peak amplitude.
        const double amplitude = 2.0 / n * std::hypot(s, c);
        // The measured amplitude has no sign, and the values for -k and k differ at most in sign,
        // so the absolute order and value are compared. For beta 1.5 they are about 0.512, 0.558,
        // 0.232, 0.061 and 0.012 for orders 0 to 4.
        EXPECT_NEAR(amplitude, std::fabs(std::cyl_bessel_j(static_cast<double>(std::abs(k)), beta)), 0.005) << k;
    }
}

// ---- the bank

struct BankRig {
    AtomBench bench{256, kRate};
    std::unique_ptr<ca::PhasemodOscillatorBankAtomProcessor> bank;
    std::vector<AudioOutport*> inputs;

    // An atom given here supplies the starting matrix; with none the matrix starts at zero, as the
    // row test shows for the rows it leaves alone.
    explicit BankRig(zrv::core::Atom* atom = nullptr)
        : bank(DescriptionBuilder().in(0, 9).out(0, 4).atom(atom).make<ca::PhasemodOscillatorBankAtomProcessor>())
    {
        for (uint32_t i = 0; i < 9; ++i) {
            // Each input has its own port, so a test can drive one alone. The tests use input 0 as
            // the external modulation, input 2 as operator 0's level and input 3 as operator 1's
            // frequency.
            inputs.push_back(&bench.audio(1));
            bench.connect(*bank, i, *inputs.back());
        }
    }
    // The message is the row index followed by four floats. Rows 0 to 3 hold what each operator
    // sends, row 4 what the external input sends; the column is the operator that receives it.
    void row(int32_t r, std::array<float, 4> values)
    {
        ArgumentsPtr args = Arguments::makeInt(r);
        for (float v : values)
            args->addFloat(v);
        bank->handleMessage(ca::phasemod_oscillator_bank_messages::kRowMessage, args.get());
    }
    // Operator j's output of one block.
    std::array<std::vector<float>, 4> block()
    {
        EXPECT_TRUE(bench.run(*bank));
        std::array<std::vector<float>, 4> outs;
        for (uint32_t j = 0; j < 4; ++j)
            outs[j] = channel(*resolve(bank->getOutport(j)), 0, 256);
        return outs;
    }
};

TEST(PhasemodBank, RowMessagesReplaceRowsZeroToFourOnly)
{
    BankRig rig;
    rig.row(2, {1.0f, 2.0f, 3.0f, 4.0f});
    // Rows 5 and -1 lie just outside the five-row matrix and must be ignored. The nines would show
    // up if either were clamped or wrapped onto a valid row.
    rig.row(5, {9.0f, 9.0f, 9.0f, 9.0f});
    rig.row(-1, {9.0f, 9.0f, 9.0f, 9.0f});
    for (int32_t r = 0; r < 5; ++r)
        for (int32_t c = 0; c < 4; ++c)
            EXPECT_EQ(rig.bank->matrix(r, c), r == 2 ? static_cast<float>(c + 1) : 0.0f) << r << "," << c;
}

TEST(PhasemodBank, ExternalModulationAndFeedbackMoveThePhases)
{
    BankRig rig;
    for (const auto& out : rig.block())
        for (float v : out)
            ASSERT_EQ(v, 0.0f) << "0 Hz without modulation";

    // The external input through row 4: 1.0 is a quarter cycle for operator
    // 0, -1.0 for operator 3 through its column.
    setConstant(*rig.inputs[0], {1.0f});
    // One external value of 1.0 reaches operator 0 as a quarter cycle and operator 3 as minus a
    // quarter. Both outputs are at full scale although no level has been set, so the level does
    // not scale the outputs.
    rig.row(4, {1.0f, 0.0f, 0.0f, -1.0f});
    auto outs = rig.block();
    for (size_t i = 0; i < 256; ++i) {
        ASSERT_EQ(outs[0][i], 1.0f);
        ASSERT_EQ(outs[1][i], 0.0f);
        ASSERT_EQ(outs[3][i], -1.0f);
    }

    // Operator 0 at level 0.5 modulates operator 1 from the next frame on.
    rig.row(4, {1.0f, 0.0f, 0.0f, 0.0f});
    rig.row(0, {0.0f, 1.0f, 0.0f, 0.0f});
    setConstant(*rig.inputs[2], {0.5f});
    outs = rig.block();
    // Frame 0 still sees the feedback of level 0; from frame 1 on 1.0 x 0.5
    // is an eighth of a cycle, 0.75 on the parabola.
    EXPECT_EQ(outs[1][0], 0.0f);
    // A parabola gives 16 x 0.125 x (0.5 - 0.125) = 0.75 at an eighth of a cycle, where a sine
    // would give about 0.707. All these values are exact in binary, so equality can be asserted.
    for (size_t i = 1; i < 256; ++i)
        ASSERT_EQ(outs[1][i], 0.75f) << i;
}

TEST(PhasemodBank, OperatorFrequenciesStepInSinglePrecision)
{
    BankRig rig;
    setConstant(*rig.inputs[3], {12000.0f}); // operator 1 at a quarter of the rate
    const auto outs = rig.block();
    // The single oscillator above reads its phase first and so starts 0, 1, 0, -1; the bank is one
    // frame ahead of it.
    const float expected[] = {1.0f, 0.0f, -1.0f, 0.0f}; // stepped before it is read
    for (size_t i = 0; i < 256; ++i) {
        ASSERT_EQ(outs[1][i], expected[i % 4]) << i;
        ASSERT_EQ(outs[0][i], 0.0f);
    }
}

TEST(PhasemodBank, TheAtomCopiesAShortMatrixAndPostsFiveRowsEvenWhenUnchanged)
{
    AtomBench bench(32);
    SmartPtr<ca::PhasemodOscillatorBankAtom> atom =
        makeAtom<ca::PhasemodOscillatorBankAtom>(commonAtoms()->getPhasemodOscillatorBankAtomClass());
    EXPECT_TRUE(namesProcessor(commonAtoms()->getPhasemodOscillatorBankAtomClass(),
                               "zrv::common_atoms::PhasemodOscillatorBankAtomProcessor"));
    // Twelve values fill rows 0 to 2 of the twenty-entry matrix; the tests below expect zeros in
    // rows 3 and 4, not leftovers or reads past the end.
    std::vector<float> twelve(12);
    for (size_t i = 0; i < twelve.size(); ++i)
        twelve[i] = static_cast<float>(i + 1);
    atom->applyOperatorMatrix(twelve); // no node: stored only
    EXPECT_EQ(atom->getOperatorMatrix(), twelve);
    {
        // The rig sends no row message, so the matrix checked here can only have come from the
        // atom when the processor was built.
        BankRig rig(atom.get());
        for (int32_t r = 0; r < 5; ++r)
            for (int32_t c = 0; c < 4; ++c)
                EXPECT_EQ(rig.bank->matrix(r, c), r < 3 ? static_cast<float>(4 * r + c + 1) : 0.0f) << r << "," << c;
    }

    NodeRecorder recorder;
    recorder.standIn(*atom);
    // Setting the same matrix again must still post every row, so a caller may use it to bring a
    // processor up to date.
    atom->applyOperatorMatrix(twelve); // unchanged
    const std::vector<RecordedMessage> messages = recorder.takeMessages();
    ASSERT_EQ(messages.size(), 5u);
    for (int32_t r = 0; r < 5; ++r) {
        const RecordedMessage& m = messages[static_cast<size_t>(r)];
        EXPECT_EQ(m.id, ca::phasemod_oscillator_bank_messages::kRowMessage);
        ASSERT_EQ(m.types.size(), 5u);
        // Argument 0 is the row, so column c sits at argument c + 1; row 1 carries 5, 6, 7 and 8.
        EXPECT_EQ(m.intAt(0), r);
        for (size_t c = 0; c < 4; ++c)
            EXPECT_EQ(m.floatAt(c + 1), r < 3 ? static_cast<float>(4 * r + static_cast<int32_t>(c) + 1) : 0.0f);
    }
    // The recorder is declared after the atom and so is destroyed before it; the node is cleared
    // first so that the atom does not hold it past that point.
    atom->setNode(nullptr);
}

// ---- the sine resonator

struct ResonatorRig {
    AtomBench bench{256, kRate};
    std::unique_ptr<ca::SineResonatorAtomProcessor> res;
    EventOutport& strikes = bench.events(9);
    AudioOutport& frequency = bench.audio(1);
    AudioOutport& decay = bench.audio(1);

    // The tests read the decay time as the time to fall to one hundredth, so the factor per frame
    // is 0.01 to the power 1 / (seconds x rate).
    ResonatorRig(float hertz, float seconds)
        : res(DescriptionBuilder().in(9).in(0).in(0).out(0).make<ca::SineResonatorAtomProcessor>())
    {
        bench.connect(*res, 0, strikes);
        bench.connect(*res, 1, frequency);
        bench.connect(*res, 2, decay);
        setConstant(frequency, {hertz});
        setConstant(decay, {seconds});
    }
    void pitch(bool exponential)
    {
        const ArgumentsPtr args = Arguments::makeBool(exponential);
        res->handleMessage(ca::sine_resonator_messages::kExponentialPitchMessage, args.get());
    }
    // One block; the strikes are cleared after it.
    const AudioBuffer& block()
    {
        EXPECT_TRUE(bench.run(*res));
        // Without this the same strike would hit again in the next block.
        strikes.buffer()->clear();
        return *resolve(res->getOutport(0));
    }
    std::vector<float> samples() { return channel(block(), 0, 256); }
};

TEST(SineResonator, AStrikeSoundsFromTheNextFrameAtItsPeak)
{
    ResonatorRig rig(0.0f, 1.0f);
    EXPECT_TRUE(isSilentConstant(rig.block())) << "nothing rings";
    pushFloat(rig.strikes, at(0), 0.5f);
    std::vector<float> out = rig.samples();
    // About 0.999904 per frame. At 0 Hz the output is the bare envelope, so out[2] is the strike
    // after one step of decay.
    const double factor = std::pow(0.01, 1.0 / 48000.0);
    EXPECT_FLOAT_EQ(rig.res->decayFactor(), static_cast<float>(factor));
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.5f);
    EXPECT_FLOAT_EQ(out[2], static_cast<float>(0.5 * factor));

    // A strike at the last frame sounds from frame 0 of the next block.
    ResonatorRig late(0.0f, 1.0f);
    // Frame 255 is the last of the block, so the strike must survive the block boundary to be
    // heard at all.
    pushFloat(late.strikes, at(255), 0.25f);
    for (float v : late.samples())
        ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(late.samples()[0], 0.25f);

    // A negative strike rings inverted while strikes arrive; a block
    // without strikes silences it.
    ResonatorRig inverted(0.0f, 1.0f);
    pushFloat(inverted.strikes, at(0), -0.25f);
    EXPECT_EQ(inverted.samples()[1], -0.25f);
    EXPECT_TRUE(isSilentConstant(inverted.block()));
}

TEST(SineResonator, TwoStrikesInOneFrameStrikeOnConsecutiveFrames)
{
    ResonatorRig rig(0.0f, 1.0f);
    pushFloat(rig.strikes, at(10), 0.5f);
    // One time unit after the start of frame 10 is still frame 10. The second strike waits for
    // frame 11 and sounds at 12.
    pushFloat(rig.strikes, at(10) + 1, 0.75f);
    const std::vector<float> out = rig.samples();
    EXPECT_EQ(out[10], 0.0f);
    EXPECT_EQ(out[11], 0.5f);
    // Exactly 0.75: the later strike replaces the ringing amplitude and does not add to it.
    EXPECT_EQ(out[12], 0.75f);
}

TEST(SineResonator, TheEnvelopeFallsByOneHundredthPerDecayTime)
{
    ResonatorRig rig(0.0f, 0.1f); // frequency 0: the output is the amplitude
    pushFloat(rig.strikes, at(0), 1.0f);
    std::vector<float> out;
    // Forty blocks are 10240 frames, a little over two decay times of 4800 frames, so the envelope
    // is followed down to about 0.00005.
    for (int b = 0; b < 40; ++b) {
        const std::vector<float> block = rig.samples();
        out.insert(out.end(), block.begin(), block.end());
    }
    // The strike at frame 0 is first heard at frame 1, hence the exponent counts from j - 1: the
    // value is 1 at j = 1 and 0.01 at j = 4801.
    for (size_t j = 1; j < out.size(); ++j)
        ASSERT_NEAR(out[j], std::pow(0.01, static_cast<double>(j - 1) / 4800.0), 1e-4) << j;

    ResonatorRig once(0.0f, 0.0f);
    pushFloat(once.strikes, at(0), 1.0f);
    const std::vector<float> single = once.samples();
    EXPECT_EQ(single[1], 1.0f);
    for (size_t j = 2; j < single.size(); ++j)
        ASSERT_EQ(single[j], 0.0f) << "a decay time of 0 sounds one frame";
    EXPECT_TRUE(isSilentConstant(once.block()));
}

TEST(SineResonator, PitchInSemitonesOrHertz)
{
    struct Case {
        bool exponential;
        float input;
        double hertz;
    };
    // Semitone input follows MIDI keys: 69 is 440 Hz and twelve more doubles it to 880 Hz. With
    // the flag off, 1000 is taken as hertz.
    for (const Case c : {Case{false, 1000.0f, 1000.0}, Case{true, 69.0f, 440.0}, Case{true, 81.0f, 880.0}}) {
        ResonatorRig rig(c.input, 10.0f);
        rig.pitch(c.exponential);
        EXPECT_EQ(rig.res->exponentialPitch(), c.exponential);
        pushFloat(rig.strikes, at(0), 1.0f);
        rig.block();
        // The increment counts 2^32 steps to a cycle, so dividing by 2^32 and multiplying by the
        // rate gives hertz. One step is about 0.00001 Hz, well within the tolerance.
        EXPECT_NEAR(rig.res->increment() / 4294967296.0 * kRate, c.hertz, 1e-4) << c.input;
    }
}

TEST(SineResonator, ControlsAreReadEveryEighthFrameAndNaNKeepsTheLastValue)
{
    ResonatorRig rig(0.0f, 1.0f);
    pushFloat(rig.strikes, at(0), 1.0f);
    // A quarter of the rate from frame 4 on: read at frame 8, which steps.
    setFrames(rig.frequency, 256, [](int32_t j, uint32_t) { return j < 4 ? 0.0f : 12000.0f; });
    const std::vector<float> out = rig.samples();
    for (size_t j = 1; j < 8; ++j)
        EXPECT_GT(out[j], 0.9f) << j;
    EXPECT_NEAR(out[8], 0.0f, 1e-6) << "a quarter cycle past the peak";
    EXPECT_LT(out[9], -0.9f);
    // A quarter of the 2^32 steps of a cycle, which matches 12000 Hz at 48000.
    EXPECT_EQ(rig.res->increment(), 1 << 30);
    // Both controls turn to NaN for a whole block; the increment must stay exactly as it was and
    // the decay factor must stay close to 1.
    setConstant(rig.frequency, {std::numeric_limits<float>::quiet_NaN()});
    setConstant(rig.decay, {std::numeric_limits<float>::quiet_NaN()});
    rig.block();
    EXPECT_EQ(rig.res->increment(), 1 << 30);
    EXPECT_GT(rig.res->decayFactor(), 0.99f);
}

TEST(SineResonator, DeactivateSilencesAtOnce)
{
    ResonatorRig rig(1000.0f, 10.0f);
    pushFloat(rig.strikes, at(0), 1.0f);
    rig.block();
    // With a ten-second decay about 0.998 is left after one block, so the zeros checked below come
    // from deactivate() and not from the decay.
    EXPECT_GT(rig.res->amplitude(), 0.5f);
    rig.res->deactivate();
    EXPECT_EQ(rig.res->amplitude(), 0.0f);
    EXPECT_EQ(rig.res->phase(), 0);
    // The strike was cleared by the earlier block(), so nothing may ring again here.
    EXPECT_TRUE(isSilentConstant(rig.block()));
}

// ---- the engine classes

TEST(PhasemodAndResonatorAtoms, EachNamesItsProcessorAndTheResonatorPostsItsPitchFlag)
{
    EXPECT_TRUE(namesProcessor(commonAtoms()->getPhasemodOscillatorAtomClass(),
                               "zrv::common_atoms::PhasemodOscillatorAtomProcessor"));
    EXPECT_TRUE(
        namesProcessor(commonAtoms()->getSineResonatorAtomClass(), "zrv::common_atoms::SineResonatorAtomProcessor"));

    AtomBench bench(32);
    SmartPtr<ca::SineResonatorAtom> atom = makeAtom<ca::SineResonatorAtom>(commonAtoms()->getSineResonatorAtomClass());
    // The flag must reach the processor through its constructor, because no message can be posted
    // yet.
    atom->applyIsFreqExponentialPitch(true); // no node: stored only
    auto processor =
        DescriptionBuilder().in(9).in(0).in(0).out(0).atom(atom.get()).make<ca::SineResonatorAtomProcessor>();
    ASSERT_NE(processor, nullptr);
    EXPECT_TRUE(processor->exponentialPitch()) << "taken from the atom";

    NodeRecorder recorder;
    recorder.standIn(*atom);
    atom->applyIsFreqExponentialPitch(false);
    const std::vector<RecordedMessage> messages = recorder.takeMessages();
    // Exactly one message, holding a single bool; a processor built earlier learns of the change
    // this way.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, ca::sine_resonator_messages::kExponentialPitchMessage);
    EXPECT_EQ(messages[0].types, std::vector<int16_t>{Arguments::BOOL});
    EXPECT_FALSE(messages[0].boolAt(0));
    atom->setNode(nullptr);
}

} // namespace
