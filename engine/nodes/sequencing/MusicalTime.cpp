/*
 * Keeps the process-wide launch grid in one atomic and does the musical-time arithmetic that is
 * not inline in the header. The grid test and the Link quantum both read the default through
 * defaultLaunchQuantization, so a change shows in their next call. The conversions turn awkward
 * input, such as NaN, overflow or an unusable signature word, into values a caller can compute
 * with.
 */
#include "engine/nodes/sequencing/MusicalTime.h"

#include "base/core/system/Report.h"
#include "base/core/text/String.h"

#include <atomic>
#include <cmath>

namespace zrv::core {

namespace {

std::atomic<int32_t> gDefaultLaunchQuantization{kLaunchQuantizationBar};
std::atomic<bool> gDefaultOfDefaultLogged{false};

} // namespace

void setDefaultLaunchQuantization(int32_t quantization)
{
    if (quantization == kLaunchQuantizationDefault) {
        if (!gDefaultOfDefaultLogged.exchange(true, std::memory_order_relaxed))
            base::core::report(base::core::String(
                "The document's launch quantization is 'default', which names no grid: 'bar' is used"));
        quantization = kLaunchQuantizationBar;
    }
    // Relaxed order is enough because the number stands alone: no other data is published with it.
    gDefaultLaunchQuantization.store(quantization, std::memory_order_relaxed);
}

int32_t defaultLaunchQuantization() noexcept VANTOR_NONBLOCKING
{
    return gDefaultLaunchQuantization.load(std::memory_order_relaxed);
}

bool isOnLaunchGrid(const engine::BarBeatPosition& position, int32_t q) noexcept VANTOR_NONBLOCKING
{
    // Resolved before the switch, which has no case for the default value and would accept every
    // position.
    if (q == kLaunchQuantizationDefault)
        q = defaultLaunchQuantization();
    const auto bar = static_cast<uint32_t>(position.bar);
    const bool onBar = position.beat == 0 && position.subBeat == 0;
    switch (q) {
    case kLaunchQuantizationBars8: return (bar & 7u) == 0 && onBar;
    case kLaunchQuantizationBars4: return (bar & 3u) == 0 && onBar;
    case kLaunchQuantizationBars2: return (bar & 1u) == 0 && onBar;
    case kLaunchQuantizationBar: return onBar;
    // Beats count from 0 within the bar, so a 3/4 bar passes at beats 0 and 2, and the next bar
    // again one beat later.
    case kLaunchQuantizationHalf: return (position.beat & 1) == 0 && position.subBeat == 0;
    case kLaunchQuantizationQuarter: return position.subBeat == 0;
    case kLaunchQuantizationEighth: return (position.subBeat & 1) == 0;
    default: return true;
    }
}

double linkQuantumFromTimeSignature(int32_t numerator, int32_t denominator) noexcept VANTOR_NONBLOCKING
{
    // Starting from 4.0 keeps the division in floating point: 6/8 gives 24.0 / 8 = 3.0 quarter
    // notes, and 7/8 gives 3.5.
    const double bar = 4.0 * numerator / (denominator != 0 ? denominator : 4);
    switch (defaultLaunchQuantization()) {
    case kLaunchQuantizationDefault:
    case kLaunchQuantizationBar: return bar;
    case kLaunchQuantizationBars8: return 8.0 * bar;
    case kLaunchQuantizationBars4: return 4.0 * bar;
    case kLaunchQuantizationBars2: return 2.0 * bar;
    case kLaunchQuantizationHalf: return 2.0;
    default: return 1.0;
    }
}

double linkQuantumFromTimeSignature(const engine::TimeSignatureEntry& entry) noexcept VANTOR_NONBLOCKING
{
    const engine::TimeSignature signature{entry.word};
    return linkQuantumFromTimeSignature(signature.numerator(), signature.denominator());
}

int64_t beatTimeFromBeats(double beats, int64_t whenNaN) noexcept VANTOR_NONBLOCKING
{
    if (std::isnan(beats))
        return whenNaN;
    // Out of range is INT64_MIN from either side; -2^31 beats itself is
    // INT64_MIN in range.
    const int64_t time = truncatedBeatTime(beats);
    // 3e9 beats come back as the mark and, being positive, become INT64_MAX; -3e9 beats stay at
    // INT64_MIN.
    return time == kOutOfRangeBeatTime && beats > 0.0 ? INT64_MAX : time;
}

engine::TimeSignatureEntry usableTimeSignature(const engine::TimeSignatureEntry& entry) noexcept VANTOR_NONBLOCKING
{
    if (engine::TimeSignature{entry.word}.isUsable())
        return entry;
    return engine::TimeSignatureEntry::defaultEntry();
}

} // namespace zrv::core
