/*
 * Two audio-thread nodes that reduce their input to a few numbers and store them in a shared
 * record for the user interface. VuMeterNode measures audio blocks, smooths them against the
 * previous state and writes on user interface ticks, while ValueLedAtomNode samples its inputs on
 * those ticks and writes only changes beyond a threshold. In both, runningCallback names the
 * process method and inputsReady tells whether the inputs call for running it. The record is
 * looked up at the moment of writing, so a node without one stores nothing.
 */
#include "engine/nodes/analysis/MeterNodes.h"

#include "engine/nodes/analysis/AnalysisRecords.h"

#include "engine/model/core/analysis/VuMeterAtom.h"

#include "zorva_core/ValueLedAtom.h"

#include <algorithm>
#include <cmath>

namespace zrv::core {

namespace {

uint32_t meterPortType(int32_t channels) noexcept VANTOR_NONBLOCKING { return channels == 2 ? 1u : 0u; }

// Counts other than 2, 4 and 8, such as 0 or 3, fall back to 1, both from the atom's setting and
// from a message.
int32_t meterChannels(int32_t channels) noexcept VANTOR_NONBLOCKING
{
    return channels == 2 || channels == 4 || channels == 8 ? channels : 1;
}

} // namespace

// ---- VuMeterNode

VuMeterNode::VuMeterNode(VuMeterAtom& atom)
    : SharedMemoryAnalysisAtomNode(atom), mChannelCount(meterChannels(atom.getChannelCountOfSetting()))
{
    mInports.add(meterPortType(mChannelCount));
}

void VuMeterNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id == vu_meter_messages::kResetPeakHoldMessage) {
        // The pending maximum goes along with the stored hold, or the next write would bring the
        // old peak back.
        mMaxPeakSinceWrite = 0.0f;
        if (std::byte* data = recordFor(records::VuMeter::bytes))
            records::storeFloat(data, records::VuMeter::peakHold, 0.0f);
    } else if (id == vu_meter_messages::kChannelCountMessage) {
        if (arguments == nullptr || arguments->getCount() < 1)
            return;
        mChannelCount = meterChannels(arguments->getInt(0));
        mInports.setType(0, meterPortType(mChannelCount));
    } else {
        SharedMemoryAnalysisAtomNode::handleMessage(id, arguments);
    }
}

void VuMeterNode::setInputActive(int32_t index, bool active) noexcept VANTOR_NONBLOCKING
{
    if (index != 0 || active == mInputActive)
        return;
    mInputActive = active;
    refreshAndNotifyParent();
}

bool VuMeterNode::inputsReady() const noexcept VANTOR_NONBLOCKING
{
    // With an inactive input the meter goes on until write has stored four zero levels, so that
    // the shown levels decay instead of freezing.
    return mInports.isConnected(0) && (mInputActive || !mSilent);
}

engine::ProcessCallback VuMeterNode::runningCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&VuMeterNode::process>(this);
}

void VuMeterNode::reset() noexcept VANTOR_NONBLOCKING { writeIdle(); }

// Leaves peakHold alone: the held maximum outlasts idling, until the reset message clears it.
void VuMeterNode::writeIdle() noexcept VANTOR_NONBLOCKING
{
    mMeanSquare[0] = mMeanSquare[1] = 0.0f;
    mPeak[0] = mPeak[1] = 0.0f;
    mClipHold = 0;
    if (std::byte* data = recordFor(records::VuMeter::bytes)) {
        records::storeFloat(data, records::VuMeter::peakLeft, 0.0f);
        records::storeFloat(data, records::VuMeter::peakRight, 0.0f);
        records::storeFloat(data, records::VuMeter::rmsLeft, 0.0f);
        records::storeFloat(data, records::VuMeter::rmsRight, 0.0f);
        records::storeByte(data, records::VuMeter::clip, 0);
    }
}

void VuMeterNode::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const engine::AudioBuffer* input = mInports.audio(0);
    const int32_t frames = time->frames;
    if (input == nullptr || frames <= 0)
        return;
    // The powers are recomputed only when the block length changes. Peaks fall by 2.5 decades, or
    // 50 dB, per second: 480 frames at 48000 Hz give a factor of about 0.944 per block.
    if (frames != mCachedFrames) {
        mCachedFrames = frames;
        mPeakDecay = std::pow(0.1f, 2.5f * static_cast<float>(frames) / static_cast<float>(time->sampleRate));
        // Squared because it weighs power: after the square root in write, the RMS level falls at
        // the same 50 dB per second as the peak. In the example it is about 0.891.
        mRmsWeight = mPeakDecay * mPeakDecay;
    }
    float meanSquare[2] = {};
    float peak[2] = {};
    const uint32_t channels = input->channels;
    const float* samples = input->samples();
    if (input->isConstant()) {
        bool allZero = true;
        for (uint32_t c = 0; c < channels; ++c)
            allZero = allZero && samples[c] == 0.0f;
        // With the smoothed state at zero too, nothing is left to decay, and the block ends before
        // the write.
        if (allZero && mMeanSquare[0] == 0.0f && mMeanSquare[1] == 0.0f && mPeak[0] == 0.0f && mPeak[1] == 0.0f)
            return;
        if (channels == 2) {
            for (uint32_t c = 0; c < 2; ++c) {
                meanSquare[c] = samples[c] * samples[c];
                peak[c] = std::fabs(samples[c]);
            }
        } else {
            for (uint32_t c = 0; c < channels; ++c) {
                meanSquare[0] = std::max(meanSquare[0], samples[c] * samples[c]);
                peak[0] = std::max(peak[0], std::fabs(samples[c]));
            }
            meanSquare[1] = meanSquare[0];
            peak[1] = peak[0];
        }
    } else if (channels == 2) {
        float sum[2] = {};
        for (int32_t j = 0; j < frames; ++j)
            for (uint32_t c = 0; c < 2; ++c) {
                const float x = samples[2 * j + static_cast<int32_t>(c)];
                sum[c] += x * x;
                peak[c] = std::max(peak[c], std::fabs(x));
            }
        for (uint32_t c = 0; c < 2; ++c)
            meanSquare[c] = sum[c] / static_cast<float>(frames);
    } else {
        const int32_t count = frames * static_cast<int32_t>(channels);
        float sum = 0.0f;
        for (int32_t k = 0; k < count; ++k) {
            sum += samples[k] * samples[k];
            peak[0] = std::max(peak[0], std::fabs(samples[k]));
        }
        meanSquare[0] = meanSquare[1] = sum / static_cast<float>(frames);
        peak[1] = peak[0];
    }
    mMaxPeakSinceWrite = std::max({mMaxPeakSinceWrite, peak[0], peak[1]});
    for (int c = 0; c < 2; ++c) {
        // The first block has no predecessor and is taken unsmoothed. Later a peak rises at once
        // and falls by mPeakDecay, while the mean square is averaged in both directions.
        if (mHasHistory) {
            peak[c] = std::max(peak[c], mPeak[c] * mPeakDecay);
            meanSquare[c] = meanSquare[c] * (1.0f - mRmsWeight) + mMeanSquare[c] * mRmsWeight;
        }
        mPeak[c] = peak[c];
        mMeanSquare[c] = meanSquare[c];
        // Tests the decayed peak, not the raw one: at about 0.944 per block, a single peak of 2.0
        // stays above 1.0 for 12 more blocks and renews the hold in each.
        if (peak[c] > 1.0f)
            mClipHold = kClipHoldWrites;
    }
    if (time->uiTick != 0 || !mHasHistory) {
        // Counted down before each write, whatever the peak: the write at or
        // after the last block above 1.0 and the three after it are lit.
        if (mClipHold > 0)
            --mClipHold;
        if (std::byte* data = recordFor(records::VuMeter::bytes))
            write(data);
        mMaxPeakSinceWrite = 0.0f;
    }
    mHasHistory = true;
}

void VuMeterNode::write(std::byte* data) noexcept VANTOR_NONBLOCKING
{
    const auto level = [](float x) noexcept VANTOR_NONBLOCKING { return x > kSilence ? x : 0.0f; };
    const float levels[4] = {level(mPeak[0]), level(mPeak[1]), level(std::sqrt(mMeanSquare[0])),
                             level(std::sqrt(mMeanSquare[1]))};
    records::storeFloat(data, records::VuMeter::peakLeft, levels[0]);
    records::storeFloat(data, records::VuMeter::peakRight, levels[1]);
    records::storeFloat(data, records::VuMeter::rmsLeft, levels[2]);
    records::storeFloat(data, records::VuMeter::rmsRight, levels[3]);
    records::storeByte(data, records::VuMeter::clip, mClipHold > 0 ? 1 : 0);
    // The held maximum lives in the record, not in the node, so it is read back and only raised: a
    // stored 0.8 survives a new peak of 0.5.
    const float hold = records::loadFloat(data, records::VuMeter::peakHold);
    records::storeFloat(data, records::VuMeter::peakHold, std::max(hold, mMaxPeakSinceWrite));
    const bool silent = levels[0] == 0.0f && levels[1] == 0.0f && levels[2] == 0.0f && levels[3] == 0.0f;
    // inputsReady depends on mSilent, so a change has to trigger a refresh; this is what lets the
    // meter stop after its last decay.
    if (silent != mSilent) {
        mSilent = silent;
        refreshAndNotifyParent();
    }
}

// ---- ValueLedAtomNode

ValueLedAtomNode::ValueLedAtomNode(ValueLedAtom& atom) : SharedMemoryAnalysisAtomNode(atom)
{
    // One inport per voice, made for the most voices here: a voice count that
    // grows on the audio thread finds them made.
    mInports.resize(kMaxVoices, 0);
}

void ValueLedAtomNode::setParent(engine::Processable* parent) noexcept VANTOR_NONBLOCKING
{
    // Null when the parent is no AtomModule; with two or more voices, process then adds up nothing
    // and x stays 0.
    mModule = dynamic_cast<AtomModule*>(parent);
    SharedMemoryAnalysisAtomNode::setParent(parent);
}

// Inport 0 spreads over one slot per voice; another inport gets an index just past the last slot.
size_t ValueLedAtomNode::voiceInportIndex(uint32_t inport, uint32_t voice) const noexcept VANTOR_NONBLOCKING
{
    return inport == 0 ? voice : mInports.size();
}

bool ValueLedAtomNode::inputsReady() const noexcept VANTOR_NONBLOCKING { return mInports.isConnected(0); }

engine::ProcessCallback ValueLedAtomNode::runningCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&ValueLedAtomNode::process>(this);
}

void ValueLedAtomNode::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    if (time->uiTick == 0)
        return;
    float x = 0.0f;
    const int32_t voices = std::min(getVoiceCount(), static_cast<int32_t>(mInports.size()));
    if (voices < 2) {
        if (const engine::AudioBuffer* input = mInports.audio(0))
            x = input->samples()[0];
    } else {
        // Adds the first sample of each active voice's block: 0.25 and 0.5 show as 0.75. A voice
        // that is inactive or has no buffer adds nothing.
        for (int32_t v = 0; v < voices; ++v)
            if (mModule != nullptr && mModule->isVoiceActive(v))
                if (const engine::AudioBuffer* input = mInports.audio(static_cast<size_t>(v)))
                    x += input->samples()[0];
    }
    // Compares with the last value written, not the last one seen, so a slow drift adds up until
    // it passes the threshold. The negated form also turns away a NaN.
    if (!(std::fabs(x - mLastWritten) > kThreshold))
        return;
    if (std::byte* data = recordFor(records::FloatValue::bytes)) {
        records::storeFloat(data, records::FloatValue::value, x);
        // Moves only together with a store, so a value that found no record is tried again at the
        // next tick.
        mLastWritten = x;
    }
}

void ValueLedAtomNode::writeIdle() noexcept VANTOR_NONBLOCKING
{
    // Set to the value stored below, so that the first tick after idling is compared with what the
    // record shows.
    mLastWritten = mIdleValue;
    if (std::byte* data = recordFor(records::FloatValue::bytes))
        records::storeFloat(data, records::FloatValue::value, mIdleValue);
}

} // namespace zrv::core
