// The frequency responses of the state-variable filter's plain kernels: the
// impulse response of a four-channel kernel, transformed with FFTW, against
// the transfer function of the recurrence it runs, from the state-space
// form of one frame evaluated in double precision:
// - with the coefficients the kernel prepared (the processor's reciprocal
//   estimate in a1): within 1e-4 of the peak magnitude;
// - with exact reciprocals against the ideal coefficients (tan, 1/Q, exact
//   a1 in double): within 0.05 dB wherever the response is above -60 dB.
#include "engine/model/common_atoms/filter/svf/SvfCoefficients.h"
#include "engine/model/common_atoms/filter/svf/SvfKernels.h"

#include "engine/dsp/AudioBuffer.h"

#include <fftw3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using engine::AudioBuffer;
using engine::AudioBufferPtr;
namespace svf = zrv::common_atoms::svf;
using svf::Family;
using svf::Mix;
using svf::Reciprocals;
using Complex = std::complex<double>;

constexpr double kRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;

// The mix and the steps appear a second time as template arguments of the kernel under test. Both
// must agree, or the model describes another filter than the one that runs.
struct Design {
    Mix mix;
    int32_t steps;
    double cutoff;
    double q;
    double gain;
};

std::string describe(const Design& d)
{
    return "mix " + std::to_string(static_cast<int>(d.mix)) + " n' " + std::to_string(d.steps) + " fc " +
           std::to_string(d.cutoff) + " Q " + std::to_string(d.q) + " G " + std::to_string(d.gain);
}

// Doubles, so prepared() just widens the floats the kernel used, while ideal() adds no float
// rounding of its own.
struct Coefficients {
    double g, k, a1, m;
};

// The recurrence of one frame, in double: state (xp, B, L), input x.
struct Frame {
    std::array<double, 3> state;
    double y;
};

// Computes one frame from the state s and the input x and returns the next state with the output.
// It is linear in s and x for fixed coefficients, which StateSpace relies on.
Frame frame(const Design& d, const Coefficients& c, const std::array<double, 3>& s, double x)
{
    // The shelves run with a damping of exactly 1.0, whatever the resonance says.
    const double kd = svf::familyOf(d.mix) == Family::shelf ? 1.0 : c.k;
    // The bell scales its input before the recurrence, so the output below can add b to x without
    // a further factor. The scaled value is also what the state keeps for the next frame.
    const double v = d.mix == Mix::bell ? c.m * x : x;
    double b = s[1], l = s[2];
    // The sum of this input and the previous one, as in the trapezoidal rule. A single 1.0
    // therefore enters twice, once in its own frame and once in the next.
    const double u = v + s[0];
    for (int32_t j = 0; j < d.steps; ++j) {
        // nl and nb both come from the old b and l, so neither is assigned before both are known.
        // With g = 1, k = 1 and a1 = 1/3, a zero state and u = 1 give w = 1 and b = l = 1/3; the
        // low-pass then gives 1/3 and the high-pass 1 - 1/3 - 1/3 = 1/3.
        const double w = u - 2.0 * l;
        const double nl = l + (c.a1 * c.g * w + 2.0 * c.a1 * b);
        const double nb = b + (c.a1 * w - (kd + c.g) * 2.0 * c.a1 * b);
        b = nb;
        l = nl;
    }
    double y = 0.0;
    // The outputs use the unscaled x and the b and l of the last step. For the shelves k is 1, so
    // high plus band is (x - b - l) + b, which leaves x - l.
    switch (d.mix) {
    case Mix::lowpass12: y = l; break;
    case Mix::highpass12: y = x - c.k * b - l; break;
    case Mix::bandpass: y = b; break;
    case Mix::notch: y = x - c.k * b; break;
    case Mix::allpass: y = x - 2.0 * c.k * b; break;
    case Mix::bell: y = x + b; break;
    case Mix::loshelf: y = x + (d.gain - 1.0) * (l + b); break;
    default: y = x + (d.gain - 1.0) * (x - l); break; // hishelf: high plus band
    }
    return {{v, b, l}, y};
}

// H(z) = dx + c (zI - A)^-1 b of the frame map s' = A s + b x, y = c s + dx x.
struct StateSpace {
    double a[3][3], b[3], c[3], dx;

    StateSpace(const Design& d, const Coefficients& co)
    {
        // Probes the frame map instead of deriving it by hand. An input of 1 on a zero state gives
        // b and dx; a 1 in state j with no input gives column j of A and c[j]. A change in frame()
        // thus reaches the model without further work.
        const Frame input = frame(d, co, {0.0, 0.0, 0.0}, 1.0);
        for (int i = 0; i < 3; ++i)
            b[i] = input.state[static_cast<size_t>(i)];
        dx = input.y;
        for (int j = 0; j < 3; ++j) {
            std::array<double, 3> e{};
            e[static_cast<size_t>(j)] = 1.0;
            const Frame f = frame(d, co, e, 0.0);
            for (int i = 0; i < 3; ++i)
                a[i][j] = f.state[static_cast<size_t>(i)];
            c[j] = f.y;
        }
    }

    // The response at omega radians per sample, from 0 to pi. It solves (zI - A) v = b by
    // Gauss-Jordan elimination on a 3 by 4 matrix, with b as the last column, and returns dx + c
    // v.
    Complex at(double omega) const
    {
        const Complex z = std::polar(1.0, omega);
        Complex m[3][4];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                m[i][j] = (i == j ? z : Complex(0.0)) - a[i][j];
            m[i][3] = b[i];
        }
        for (int col = 0; col < 3; ++col) {
            // Taking the largest entry of the column as pivot keeps the division below well
            // conditioned. If the row is already the best one, the swap exchanges it with itself.
            int pivot = col;
            for (int r = col + 1; r < 3; ++r)
                if (std::abs(m[r][col]) > std::abs(m[pivot][col]))
                    pivot = r;
            for (int j = 0; j < 4; ++j)
                std::swap(m[col][j], m[pivot][j]);
            // Clears the column above and below the pivot, so that each row ends with its diagonal
            // entry and its right-hand side, and v[i] is m[i][3] / m[i][i].
            for (int r = 0; r < 3; ++r) {
                if (r == col)
                    continue;
                const Complex f = m[r][col] / m[col][col];
                for (int j = col; j < 4; ++j)
                    m[r][j] -= f * m[col][j];
            }
        }
        Complex h = dx;
        for (int i = 0; i < 3; ++i)
            h += c[i] * (m[i][3] / m[i][i]);
        return h;
    }
};

// Eight frames serve impulse responses of up to 2^18 frames, because a constant block stands for
// the same value at every frame.
AudioBufferPtr constant(float value)
{
    AudioBufferPtr b = AudioBuffer::create(8, 1);
    const float frame[1] = {value};
    AudioBuffer::setConstantFrame(*b, frame);
    return b;
}

// Owns the blocks that get() points to, so it has to live as long as the svf::Controls are in use.
struct Controls {
    AudioBufferPtr cutoff, gain, resonance;

    explicit Controls(const Design& d)
        : cutoff(constant(static_cast<float>(d.cutoff))),
          gain(constant(static_cast<float>(d.gain))),
          resonance(constant(static_cast<float>(d.q)))
    {
    }
    svf::Controls get() const
    {
        return {cutoff.get(), gain.get(), resonance.get(), 1.0 / kRate, svf::kResonanceQ, 1.0f};
    }
};

template <Mix M, int32_t N, Reciprocals R>
Coefficients prepared(const svf::Controls& c)
{
    svf::CoefficientBlocks blocks;
    // Runs the kernel's own preparation over eight frames. The controls are constant, so the first
    // sample of each block stands for all of them.
    svf::prepareCoefficients<svf::familyOf(M), N, false, R>(c, 0, 8, blocks);
    auto v = [](const svf::Block& b) { return static_cast<double>(b.buffer().samples()[0]); };
    return {v(blocks.g), v(blocks.k), v(blocks.a1), v(blocks.m)};
}

// The design's coefficients in double, every division exact.
Coefficients ideal(const Design& d)
{
    const double limit = static_cast<double>(svf::cutoffLimit(d.steps));
    // With more steps the angle is divided: 1000 Hz gives pi / 48, about 0.0654, in one step and
    // half of it in two. The limit applies to the divided angle.
    const double g = std::tan(std::min(kPi * d.cutoff / kRate / d.steps, limit));
    double k = 1.0 / std::max(d.q, 0.1);
    // For the bell the gain widens or narrows the band. At Q 0.5 a boost of 12 dB (G about 3.98)
    // gives a k of about 1.002, and the equal cut about 3.99.
    if (d.mix == Mix::bell)
        k = 1.0 / (std::max(d.q, 0.1) * std::sqrt(d.gain));
    if (svf::familyOf(d.mix) == Family::shelf)
        k = 1.0;
    return {g, k, g / (1.0 + g * (g + k)), (d.gain - 1.0) * k};
}

// The kernel's response to a unit impulse on channel 0 over frames.
template <Mix M, int32_t N, Reciprocals R>
std::vector<double> impulseResponse(const svf::Controls& c, int32_t frames)
{
    AudioBufferPtr in = AudioBuffer::create(frames, 4);
    AudioBufferPtr out = AudioBuffer::create(frames, 4);
    // Sets all four channels to silence before the impulse goes into frame 0 of channel 0. With
    // the zero state below, the output is the impulse response and nothing else.
    std::memset(in->samples(), 0, static_cast<size_t>(frames) * 4 * sizeof(float));
    in->samples()[0] = 1.0f;
    in->mode = 4;
    alignas(32) float state[svf::kStateFloats] = {};
    // The fourth template argument leaves the limiter out; a transfer function describes the
    // kernel only while it is linear.
    svf::filterChannels<4, M, N, false, R>({in.get(), out.get(), c, state, frames});
    std::vector<double> h(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i)
        h[static_cast<size_t>(i)] = static_cast<double>(out->samples()[static_cast<size_t>(i) * 4]);
    return h;
}

// Frames until the double model's impulse response and state have decayed
// below 1e-10, as a power of two in 2^15 .. 2^18.
int32_t responseLength(const Design& d, const Coefficients& c)
{
    std::array<double, 3> s{};
    double x = 1.0;
    int32_t n = 0;
    for (; n < (1 << 18); ++n) {
        const Frame f = frame(d, c, s, x);
        s = f.state;
        x = 0.0;
        // The first 64 frames are run in any case. After them the loop ends once the state is so
        // small that cutting the response there hardly changes its spectrum.
        if (n > 64 && std::abs(s[1]) + std::abs(s[2]) + std::abs(s[0]) < 1e-10)
            break;
    }
    // Rounds up to a power of two: 40000 frames become 65536, and a response that reaches the
    // upper bound gets 262144. Even the shortest length puts the bins less than 1.5 Hz apart.
    int32_t frames = 1 << 15;
    while (frames < n && frames < (1 << 18))
        frames *= 2;
    return frames;
}

std::vector<Complex> spectrum(const std::vector<double>& h)
{
    const auto n = static_cast<int>(h.size());
    double* in = fftw_alloc_real(static_cast<size_t>(n));
    fftw_complex* out = fftw_alloc_complex(static_cast<size_t>(n / 2 + 1));
    const fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    // Filled after the plan is made, since planning may overwrite its arrays with flags other than
    // FFTW_ESTIMATE.
    std::copy(h.begin(), h.end(), in);
    fftw_execute(plan);
    // A real input of n samples has n / 2 + 1 distinct bins, so the last one is Nyquist. That is
    // why the callers map bin k to pi * k / (size - 1).
    std::vector<Complex> s(static_cast<size_t>(n / 2 + 1));
    for (size_t k = 0; k < s.size(); ++k)
        s[k] = Complex(out[k][0], out[k][1]);
    fftw_destroy_plan(plan);
    fftw_free(out);
    fftw_free(in);
    return s;
}

// About 1500 bins spread logarithmically from the first to Nyquist.
std::vector<size_t> bins(size_t count)
{
    std::vector<size_t> b;
    // Starts at bin 1 and leaves out DC. At the low end many steps fall on one bin, about 139 of
    // them on bin 1 alone; as f keeps growing, a look at the last entry is enough to drop the
    // repeats.
    for (double f = 1.0; f < static_cast<double>(count); f *= 1.005) {
        const auto k = static_cast<size_t>(f);
        if (b.empty() || b.back() != k)
            b.push_back(k);
    }
    return b;
}

template <Mix M, int32_t N>
void checkResponse(const Design& d)
{
    const Controls controls(d);
    const svf::Controls c = controls.get();

    // The recurrence with the prepared coefficients (estimated a1).
    {
        // The model gets the same estimated a1 as the kernel, so the error of the estimate cancels
        // and what remains is the float arithmetic of the recurrence.
        const Coefficients co = prepared<M, N, Reciprocals::estimated>(c);
        const StateSpace model(d, co);
        const std::vector<Complex> s =
            spectrum(impulseResponse<M, N, Reciprocals::estimated>(c, responseLength(d, co)));
        double peak = 0.0;
        std::vector<Complex> h;
        const std::vector<size_t> at = bins(s.size());
        for (size_t k : at) {
            h.push_back(model.at(kPi * static_cast<double>(k) / static_cast<double>(s.size() - 1)));
            peak = std::max(peak, std::abs(h.back()));
        }
        double worst = 0.0;
        // The difference of complex values, so a wrong phase counts as well as a wrong magnitude.
        // The bound is relative to the peak, which keeps it fair for resonant and quiet designs
        // alike.
        for (size_t i = 0; i < at.size(); ++i)
            worst = std::max(worst, std::abs(s[at[i]] - h[i]));
        EXPECT_LE(worst, 1e-4 * peak) << describe(d);
    }

    // Exact reciprocals against the ideal design.
    {
        const Coefficients co = ideal(d);
        const StateSpace model(d, co);
        const std::vector<Complex> s = spectrum(impulseResponse<M, N, Reciprocals::exact>(c, responseLength(d, co)));
        double worst = 0.0;
        for (size_t k : bins(s.size())) {
            const double expected =
                std::abs(model.at(kPi * static_cast<double>(k) / static_cast<double>(s.size() - 1)));
            // Below -60 dB the kernel's rounding is large against the response itself, and a ratio
            // in dB would say little about the design.
            if (expected < 1e-3)
                continue;
            // Magnitudes alone are compared here. The bound of 0.05 dB is a deviation of about 0.6
            // percent.
            worst = std::max(worst, std::abs(20.0 * std::log10(std::abs(s[k]) / expected)));
        }
        EXPECT_LE(worst, 0.05) << describe(d);
    }
}

template <Mix M>
void checkSteps(Design d)
{
    // The bell is checked with one step. if constexpr also keeps checkResponse from being
    // instantiated for a bell with more steps. In both branches d.steps is set to match N.
    if constexpr (M == Mix::bell) {
        d.steps = 1;
        checkResponse<M, 1>(d);
    } else {
        d.steps = 1;
        checkResponse<M, 1>(d);
        d.steps = 2;
        checkResponse<M, 2>(d);
        d.steps = 3;
        checkResponse<M, 3>(d);
        d.steps = 4;
        checkResponse<M, 4>(d);
    }
}

constexpr double kCutoffs[] = {50.0, 1000.0, 0.45 * kRate};
constexpr double kQs[] = {0.5, 0.7071, 4.0, 20.0};

template <Mix M>
void checkDesigns(bool withGain)
{
    // A factor of about 3.98; its reciprocal, about 0.25, is the equal cut. With gain there are 24
    // designs per mix, without it 12.
    const double twelveDb = std::pow(10.0, 12.0 / 20.0);
    for (double fc : kCutoffs)
        for (double q : kQs)
            for (double g : withGain ? std::vector<double>{twelveDb, 1.0 / twelveDb} : std::vector<double>{1.0})
                checkSteps<M>({M, 1, fc, q, g});
}

// The gain does not enter the output of these five mixes, so one value of it is enough.
TEST(SvfResponse, TwoPoleKernelsMatchTheirRecurrence)
{
    checkDesigns<Mix::lowpass12>(false);
    checkDesigns<Mix::highpass12>(false);
    checkDesigns<Mix::bandpass>(false);
    checkDesigns<Mix::notch>(false);
    checkDesigns<Mix::allpass>(false);
}

TEST(SvfResponse, BellAndShelvesMatchTheirRecurrence)
{
    checkDesigns<Mix::bell>(true);
    const double twelveDb = std::pow(10.0, 12.0 / 20.0);
    // The shelves skip the table of Q values, because their k is 1 whatever the resonance.
    for (double fc : kCutoffs) {
        for (double g : {twelveDb, 1.0 / twelveDb}) {
            checkSteps<Mix::loshelf>({Mix::loshelf, 1, fc, 1.0, g});
            checkSteps<Mix::hishelf>({Mix::hishelf, 1, fc, 1.0, g});
        }
    }
}

// The all-pass passes every frequency at unity gain; the 12 dB low-pass
// with Q 0.7071 is 3.01 dB down at its cutoff (bilinear prewarp at fc).
TEST(SvfResponse, AllpassIsFlatAndTheLowpassIsThreeDbDownAtItsCutoff)
{
    const Design lp{Mix::lowpass12, 1, 1000.0, 0.7071, 1.0};
    const Controls controls(lp);
    const std::vector<double> h = impulseResponse<Mix::lowpass12, 1, Reciprocals::exact>(controls.get(), 1 << 15);
    Complex sum = 0.0;
    const double omega = 2.0 * kPi * lp.cutoff / kRate;
    // Sums the transform at exactly 1000 Hz. In an FFT of 32768 frames that frequency falls
    // between two bins, at about 682.7. A two-pole low-pass has the magnitude Q at its cutoff, and
    // 0.7071 is -3.01 dB.
    for (size_t n = 0; n < h.size(); ++n)
        sum += h[n] * std::polar(1.0, -omega * static_cast<double>(n));
    EXPECT_NEAR(20.0 * std::log10(std::abs(sum)), -3.01, 0.01);

    const Design ap{Mix::allpass, 1, 2000.0, 4.0, 1.0};
    const Controls apControls(ap);
    const std::vector<Complex> s =
        spectrum(impulseResponse<Mix::allpass, 1, Reciprocals::exact>(apControls.get(), 1 << 15));
    // Flat means flat at the resonance too: a Q of 4 turns the phase quickly around 2000 Hz, but
    // the magnitude has to stay at 1.
    for (size_t k : bins(s.size()))
        ASSERT_NEAR(std::abs(s[k]), 1.0, 1e-4) << k;
}

} // namespace
