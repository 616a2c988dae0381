/*
 * Turns a processor's description into frame counts, rates and channel counts, and tests, fills or
 * searches the buffers that processors exchange. Block size and rate are read from the engine
 * current at the time of the call, not stored. Both are scaled by the same clamped shift, which
 * keeps a work buffer's frames in step with its sample rate.
 */
#include "engine/processors/ProcessorSupport.h"

#include <algorithm>

namespace engine {

ProcessorDescription describeProcessor(ProcessorCreatorSingletonBase* creator,
                                       std::initializer_list<uint32_t> inportTypes,
                                       std::initializer_list<uint32_t> outportTypes, int32_t oversamplingShift)
{
    ProcessorDescription description;
    description.oversamplingShift = oversamplingShift;
    // Sized before the loop, which assigns by index and does not grow the list.
    description.inportTypes = PortTypeList(inportTypes.size());
    uint64_t i = 0;
    for (uint32_t code : inportTypes)
        description.inportTypes[i++] = code;
    description.outportTypes = PortTypeList(outportTypes.size());
    i = 0;
    for (uint32_t code : outportTypes)
        description.outportTypes[i++] = code;
    description.creator = creator;
    return description;
}

bool hasPortCodes(const PortTypeList& list, std::initializer_list<uint32_t> codes) noexcept
{
    // Equal sizes keep the index below inside the list.
    if (list.size() != codes.size())
        return false;
    uint64_t i = 0;
    for (uint32_t code : codes)
        if (list[i++] != code)
            return false;
    return true;
}

uint32_t workFrames(const ProcessorDescription& description) noexcept VANTOR_NONBLOCKING
{
    const int32_t blockSize = currentEngineBlockSize();
    // Holds the factor to 1 to 16; 512 frames at shift 2 give 2048.
    const int32_t shift = std::clamp(description.oversamplingShift, 0, 4);
    return blockSize > 0 ? static_cast<uint32_t>(blockSize) << shift : 0;
}

int32_t processorSampleRate(const ProcessorDescription& description) noexcept VANTOR_NONBLOCKING
{
    // Rates beyond 2^26 Hz are no audio rates; holding them there keeps the
    // shift inside int32 (NaN counts as none).
    const double engineRate = currentEngineSampleRate();
    const double rate = engineRate > 0.0 ? std::min(engineRate, 67108864.0) : 0.0;
    const int32_t shift = std::clamp(description.oversamplingShift, 0, 4);
    // Truncates before shifting: 44100.7 Hz at shift 1 gives 88200, not 88201.
    return static_cast<int32_t>(rate) << shift;
}

uint32_t outportChannels(const ProcessorDescription& description, uint64_t index) noexcept VANTOR_NONBLOCKING
{
    const uint32_t channels =
        index < description.outportTypes.size() ? description.outportTypes.channelCountAt(index) : 0;
    // An index past the list ends here as 0 too, so callers can size a buffer without testing for
    // zero channels.
    return channels != 0 ? channels : 1;
}

AudioOutport* silentOutport(uint32_t channels) noexcept VANTOR_NONBLOCKING
{
    return AudioOutport::silentPort(channels == 2 || channels == 4 || channels == 8 ? channels : 1);
}

bool isSilentConstant(const AudioBuffer& buffer) noexcept VANTOR_NONBLOCKING
{
    // A varying block is rejected unread, even if all its samples are zero.
    if (buffer.mode != 0)
        return false;
    const float* lanes = buffer.samples();
    const uint32_t channels = std::min(buffer.channels, 8u);
    // The negated comparison makes a NaN lane count as not silent, while -0.0 passes.
    for (uint32_t c = 0; c < channels; ++c)
        if (!(lanes[c] == 0.0f))
            return false;
    return true;
}

void setConstantZero(AudioBuffer& buffer) noexcept VANTOR_NONBLOCKING { setConstantValue(buffer, 0.0f); }

void setConstantValue(AudioBuffer& buffer, float value) noexcept VANTOR_NONBLOCKING
{
    const float frame[8] = {value, value, value, value, value, value, value, value};
    AudioBuffer::setConstantFrame(buffer, frame);
}

int32_t indexOfEventAt(const EventInport& inport, int32_t time) noexcept VANTOR_NONBLOCKING
{
    const EventBufferBase* events = inport.buffer();
    if (events == nullptr)
        return -1;
    const uint16_t count = events->getCount();
    // Stopping at the first later event relies on ascending times: times 0, 10, 20 with time 15
    // give index 1.
    for (uint16_t i = 1; i < count; ++i)
        if (events->timeAt(i) > time)
            return i - 1;
    // No later event was found; an empty buffer gives 0 - 1 = -1.
    return static_cast<int32_t>(count) - 1;
}

} // namespace engine
