/*
 * Chooses, builds and runs the processors that adapt one outport to one inport. create checks the
 * port codes and shifts before it constructs anything, and the constructor then wires inport 0 of
 * each processor to the outport before it. The destination reads from getOutport(0), while the
 * module runs the callback from getProcessCallback once per block. Later, rebindSource swaps only
 * what the first processor reads. Each connectInport on a processor is followed by
 * refreshProcessCallback, and new wiring code has to keep that pair together.
 */
#include "engine/processors/OutportConverter.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/processors/ChannelConverterProcessor.h"
#include "engine/processors/EventResamplerProcessor.h"
#include "engine/processors/ProcessorSupport.h"
#include "engine/processors/ResamplingProcessors.h"

#include "base/core/system/Report.h"
#include "base/core/text/String.h"

#include <algorithm>
#include <string>

namespace engine {

namespace {

bool isAudioCode(uint32_t code) noexcept { return code <= 7; }
bool isWideAudioCode(uint32_t code) noexcept { return code >= 4 && code <= 7; }
// No code counts as both audio and event. Code 29 without the custom flag is neither, so it is
// refused on either side unless the inport takes any source.
bool isEventCode(uint32_t code) noexcept { return (code >= 8 && code <= 28) || (code & kCustomEventPortFlag) != 0; }

// Process uses shift - 1 as an index into the oversampled copies, so this bound keeps that index
// at 3 or below.
int32_t heldShift(int32_t shift) noexcept { return std::clamp(shift, 0, 4); }

void refuse(const std::string& why, uint32_t outportCode, uint32_t inportCode)
{
    base::core::report(base::core::String(
        (why + " (outport code " + std::to_string(outportCode) + ", inport code " + std::to_string(inportCode) + ")")
            .c_str()));
}

// Returning the common base lets the constructor pick between two different creator types with a
// conditional expression.
template <typename X>
ProcessorCreatorSingletonBase& creatorOf() noexcept
{
    return ProcessorCreatorSingleton<X>::instance();
}

} // namespace

// ---- choice

OutportConversion OutportConverter::conversionFor(uint32_t outportCode, uint32_t inportCode) noexcept VANTOR_NONBLOCKING
{
    // Tested first because this code is neither audio nor event and would otherwise end as
    // Refused. It accepts every outport code.
    if (inportCode == kNoConverterPortType)
        return OutportConversion::None;
    if (isAudioCode(outportCode) && isAudioCode(inportCode))
        return OutportConversion::Audio;
    if (isEventCode(outportCode) && isEventCode(inportCode))
        return OutportConversion::Event;
    return OutportConversion::Refused;
}

std::unique_ptr<OutportConverter> OutportConverter::create(Outport* source, int32_t outportShift, int32_t inportShift,
                                                           uint32_t outportCode, uint32_t inportCode,
                                                           const VoiceInfo& voice, bool polyphase)
{
    const int32_t a = heldShift(outportShift);
    const int32_t b = heldShift(inportShift);
    switch (conversionFor(outportCode, inportCode)) {
    case OutportConversion::None: return nullptr;
    case OutportConversion::Audio:
        // Down-sampling runs before the channel conversion, in the outport's format, and
        // up-sampling after it, in the inport's, so only that side's width matters. Code 4 at
        // shift 1 into code 0 at shift 2 is accepted, since it is converted first; from shift 2
        // into shift 1 it is refused.
        if ((a > b && isWideAudioCode(outportCode)) || (a < b && isWideAudioCode(inportCode))) {
            refuse("cant resample double-precision audio", outportCode, inportCode);
            return nullptr;
        }
        return std::make_unique<AudioOutportConverter>(source, a, b, outportCode, inportCode, voice, polyphase);
    // The outport code is not passed on: the resampler is described with the inport's code on both
    // sides.
    case OutportConversion::Event: return std::make_unique<EventOutportConverter>(source, a, b, inportCode, voice);
    case OutportConversion::Refused: break;
    }
    refuse("cant make a audio<->event connection", outportCode, inportCode);
    return nullptr;
}

OutportConverter::~OutportConverter() = default;

void OutportConverter::rebindSource(Outport* source) noexcept VANTOR_NONBLOCKING
{
    // Set even when there is no reader: an audio converter with an empty chain offers mSource
    // itself as its outport, so getOutport(0) changes with this call.
    mSource = source;
    if (Processor* reader = sourceReader()) {
        reader->connectInport(0, source);
        reader->refreshProcessCallback();
    }
}

// ---- audio

AudioOutportConverter::AudioOutportConverter(Outport* source, int32_t outportShift, int32_t inportShift,
                                             uint32_t outportCode, uint32_t inportCode, const VoiceInfo& voice,
                                             bool polyphase)
    : OutportConverter(source)
{
    int32_t a = heldShift(outportShift);
    const int32_t b = heldShift(inportShift);
    ProcessorCreatorSingletonBase& down =
        polyphase ? creatorOf<PolyphaseDownsamplingProcessor>() : creatorOf<DownsamplingProcessor>();
    ProcessorCreatorSingletonBase& up =
        polyphase ? creatorOf<PolyphaseUpsamplingProcessor>() : creatorOf<UpsamplingProcessor>();
    // At most one of the two loops runs, and the channel converter always sits at the lower of the
    // two rates. From shift 3 to 1 with different codes the chain runs at shifts 3, 2, 1; from 0
    // to 2 it runs at 0, 1, 2.
    for (; a > b; --a)
        append(down, a, outportCode, outportCode, voice);
    if (outportCode != inportCode)
        append(creatorOf<ChannelConverterProcessor>(), a, outportCode, inportCode, voice);
    while (a < b)
        append(up, ++a, inportCode, inportCode, voice);
}

AudioOutportConverter::~AudioOutportConverter() = default;

void AudioOutportConverter::append(ProcessorCreatorSingletonBase& creator, int32_t shift, uint32_t inCode,
                                   uint32_t outCode, const VoiceInfo& voice)
{
    const ProcessorDescription description = describeProcessor(&creator, {inCode}, {outCode}, shift);
    std::unique_ptr<Processor> processor(creator.create(description, voice));
    // getOutport(0) is still the previous processor's outport here, or the source for the first
    // one. Adding the new processor to the chain before this line would connect it to itself.
    processor->connectInport(0, getOutport(0));
    processor->refreshProcessCallback();
    // Reserving first means the last push_back can't throw, so mProcessors and mShifts keep equal
    // lengths even when memory runs out. Until it is in the chain, the processor is owned by the
    // local pointer.
    mShifts.reserve(mShifts.size() + 1);
    mProcessors.push_back(std::move(processor));
    mShifts.push_back(shift);
}

Processor* AudioOutportConverter::sourceReader() noexcept VANTOR_NONBLOCKING
{
    return mProcessors.empty() ? nullptr : mProcessors.front().get();
}

Outport* AudioOutportConverter::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    if (index != 0)
        return nullptr;
    // The chain is empty when both the codes and the held shifts are equal; the source then passes
    // straight through.
    return mProcessors.empty() ? mSource : mProcessors.back()->getOutport(0);
}

ProcessCallback AudioOutportConverter::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    if (mProcessors.empty())
        return {};
    // A lone processor at a higher shift still needs process, which finds its time record: a
    // single channel converter at shift 2 runs with oversampledCopies[1].
    if (mProcessors.size() == 1 && mShifts[0] == 0)
        return mProcessors[0]->processCallback();
    return ProcessCallback::make<&AudioOutportConverter::process>(this);
}

void AudioOutportConverter::process(BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const size_t count = mProcessors.size();
    // Chain order matters, as each processor reads what the one before it wrote in this block. The
    // callback is fetched anew each time, so one refreshed by rebindSource takes effect in the
    // next block.
    for (size_t i = 0; i < count; ++i) {
        const int32_t shift = mShifts[i];
        BlockTimeInfo* record = shift == 0 ? time : time->oversampledCopies[shift - 1];
        if (record != nullptr)
            ProcessCallback::invoke(mProcessors[i]->processCallback(), record);
    }
}

// ---- events

EventOutportConverter::EventOutportConverter(Outport* source, int32_t outportShift, int32_t inportShift,
                                             uint32_t inportCode, const VoiceInfo& voice)
    : OutportConverter(source)
{
    ProcessorCreatorSingletonBase& creator = creatorOf<EventResamplerProcessor>();
    const ProcessorDescription description =
        describeProcessor(&creator, {inportCode}, {inportCode}, heldShift(outportShift));
    // The cast holds because this creator makes exactly that type.
    mResampler.reset(static_cast<EventResamplerProcessor*>(creator.create(description, voice)));
    // Ranges from -4 to 4: outport shift 1 into inport shift 3 gives 2, and the reverse gives -2.
    // Equal shifts give 0 and still get a resampler, so unlike the audio chain this converter
    // never hands out the source itself.
    mResampler->setShiftDifference(heldShift(inportShift) - heldShift(outportShift));
    mResampler->connectInport(0, source);
    mResampler->refreshProcessCallback();
}

// Defined here because the header only forward-declares EventResamplerProcessor, and unique_ptr
// needs the complete type to delete it.
EventOutportConverter::~EventOutportConverter() = default;

Processor* EventOutportConverter::sourceReader() noexcept VANTOR_NONBLOCKING { return mResampler.get(); }

Outport* EventOutportConverter::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? mResampler->getOutport(0) : nullptr;
}

ProcessCallback EventOutportConverter::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return mResampler->processCallback();
}

} // namespace engine
