/*
 * Builds and hands out the ports of two processors that have one port per type and voice on one
 * side and one port per type on the other: the reducer has the voices on its inports, the expander
 * on its outports. The constructors create the ports from the description's type lists, and the
 * processors own them. Voice ports lie in one flat vector grouped by type, so the constructor
 * loops and the voice lookups must use the same order. Messages are ignored.
 */
#include "engine/processors/PolyphonicProcessors.h"

#include "engine/processors/ProcessorSupport.h"

#include "base/core/object/Assert.h"
#include "base/core/text/String.h"

#include <stdexcept>

namespace engine {

namespace {

uint16_t typeCount(const PortTypeList& types)
{
    // Guards the narrowing below: 65536 codes would become 0. It runs in the initialiser lists, so
    // a list that is too long throws before a port is made.
    if (types.size() > UINT16_MAX)
        throw std::invalid_argument("A polyphonic processor has at most 65535 port codes");
    return static_cast<uint16_t>(types.size());
}

} // namespace

// ---- PolyphonicReducerProcessor

PolyphonicReducerProcessor::PolyphonicReducerProcessor(const ProcessorDescription& description, uint16_t voiceCount)
    : mInportTypeCount(typeCount(description.inportTypes)), mVoiceCount(voiceCount)
{
    const uint32_t frames = workFrames(description);
    // Widened first, because two uint16_t values multiply as int, and 65535 * 65535 does not fit
    // there.
    mInports.reserve(size_t{mInportTypeCount} * mVoiceCount);
    for (uint16_t type = 0; type < mInportTypeCount; ++type)
        for (uint16_t voice = 0; voice < mVoiceCount; ++voice)
            mInports.push_back(createInportForType(description.inportTypes[type]));
    mOutports.reserve(description.outportTypes.size());
    for (uint64_t i = 0; i < description.outportTypes.size(); ++i)
        mOutports.push_back(createOutportForType(description.outportTypes[i], frames));
}

PolyphonicReducerProcessor::~PolyphonicReducerProcessor() = default;

void PolyphonicReducerProcessor::handleMessage(int32_t, Arguments*) noexcept VANTOR_NONBLOCKING {}

Outport* PolyphonicReducerProcessor::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index < mOutports.size() ? mOutports[index].get() : nullptr;
}

Inport* PolyphonicReducerProcessor::getInport(uint32_t) noexcept VANTOR_NONBLOCKING
{
    // An index without a voice does not name an inport here; callers use getVoiceInport.
    BASE_ILLEGAL_STATE(base::core::String("can only use polyphonic outports on this processor"));
}

Inport* PolyphonicReducerProcessor::getVoiceInport(uint32_t type, uint32_t voice) noexcept VANTOR_NONBLOCKING
{
    if (type >= mInportTypeCount || voice >= mVoiceCount)
        return nullptr;
    // Type first, then voice: with 4 voices, type 2 and voice 1 are at 2 * 4 + 1 = 9. Both indexes
    // are tested above, since a voice of 4 would otherwise land on the next type's first port.
    return mInports[size_t{type} * mVoiceCount + voice].get();
}

// ---- PolyphonicExpanderProcessor

PolyphonicExpanderProcessor::PolyphonicExpanderProcessor(const ProcessorDescription& description, uint16_t voiceCount)
    : mOutportTypeCount(typeCount(description.outportTypes)), mVoiceCount(voiceCount)
{
    const uint32_t frames = workFrames(description);
    mInports.reserve(description.inportTypes.size());
    for (uint64_t i = 0; i < description.inportTypes.size(); ++i)
        mInports.push_back(createInportForType(description.inportTypes[i]));
    mOutports.reserve(size_t{mOutportTypeCount} * mVoiceCount);
    // Type must stay the outer loop, as getVoiceOutport computes its index from that order.
    for (uint16_t type = 0; type < mOutportTypeCount; ++type)
        for (uint16_t voice = 0; voice < mVoiceCount; ++voice)
            mOutports.push_back(createOutportForType(description.outportTypes[type], frames));
}

PolyphonicExpanderProcessor::~PolyphonicExpanderProcessor() = default;

void PolyphonicExpanderProcessor::handleMessage(int32_t, Arguments*) noexcept VANTOR_NONBLOCKING {}

Outport* PolyphonicExpanderProcessor::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    // A plain index is a type and gives that type's port for voice 0, or null when the type is out
    // of range or there are no voices.
    return getVoiceOutport(index, 0);
}

Inport* PolyphonicExpanderProcessor::getInport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index < mInports.size() ? mInports[index].get() : nullptr;
}

Outport* PolyphonicExpanderProcessor::getVoiceOutport(uint32_t type, uint32_t voice) noexcept VANTOR_NONBLOCKING
{
    if (type >= mOutportTypeCount || voice >= mVoiceCount)
        return nullptr;
    return mOutports[size_t{type} * mVoiceCount + voice].get();
}

} // namespace engine
