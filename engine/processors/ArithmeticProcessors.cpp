/*
 * Adds two stereo signals, or scales a stereo signal by a mono one, a block at a time. Each
 * constructor checks the outport and fetches silent buffers of the widths its inports need. The
 * graph then takes a bound callback, and process hands the input buffers, or silence, to the
 * matching AudioBuffer routine.
 */
#include "engine/processors/ArithmeticProcessors.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/BlockTimeInfo.h"

#include <stdexcept>

namespace engine {

namespace {

// The size test comes first, so port 0 is not looked up in an empty list. Called from the
// initializer lists, it throws before the outport is built.
uint32_t stereoOutport(const ProcessorDescription& description)
{
    if (description.outportTypes.size() < 1 || outportChannels(description, 0) != 2)
        throw std::invalid_argument("Two-input arithmetic writes a stereo outport");
    return 2;
}

} // namespace

// ---- AdditionProcessor22

AdditionProcessor22::AdditionProcessor22(const ProcessorDescription& description)
    : mOutport(workFrames(description), stereoOutport(description)), mSilence(silentOutport(2))
{
}

void AdditionProcessor22::handleMessage(int32_t, Arguments*) noexcept VANTOR_NONBLOCKING {}

ProcessCallback AdditionProcessor22::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return ProcessCallback::make<&AdditionProcessor22::process>(this);
}

void AdditionProcessor22::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    AudioBuffer::setSumStereo(*mOutport.buffer(), audioOrSilence(mA, *mSilence), audioOrSilence(mB, *mSilence),
                              time->frames);
}

// ---- MultiplicationProcessor21

MultiplicationProcessor21::MultiplicationProcessor21(const ProcessorDescription& description)
    : mOutport(workFrames(description), stereoOutport(description)),
      mStereoSilence(silentOutport(2)),
      mMonoSilence(silentOutport(1))
{
}

void MultiplicationProcessor21::handleMessage(int32_t, Arguments*) noexcept VANTOR_NONBLOCKING {}

ProcessCallback MultiplicationProcessor21::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return ProcessCallback::make<&MultiplicationProcessor21::process>(this);
}

void MultiplicationProcessor21::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // The stereo operand goes first and the mono gain second, each with silence of its own width.
    // With the gain unconnected the product is silent, as 0.5 x 0 = 0.
    AudioBuffer::setStereoTimesMono(*mOutport.buffer(), audioOrSilence(mSignal, *mStereoSilence),
                                    audioOrSilence(mGain, *mMonoSilence), time->frames);
}

} // namespace engine
