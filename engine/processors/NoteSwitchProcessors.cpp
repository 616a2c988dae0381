/*
 * Gates note streams by a boolean: one processor chooses between two note inports, the other
 * passes or mutes a single one. Both read the boolean once per block, clear the output, have the
 * held-note filter cut what it holds when the stream changes or stops, and then send the input
 * through that same filter. A new connection sets mFlushPending, which the next process call acts
 * on and clears.
 */
#include "engine/processors/NoteSwitchProcessors.h"

#include "engine/graph/Arguments.h"
#include "engine/processors/ProcessorSupport.h"

#include <stdexcept>

namespace engine {

namespace {

constexpr uint32_t kNoteCode = 12;
constexpr uint32_t kBoolCode = 25;

EventBuffer<NoteEvent>& noteBuffer(Outport& port) noexcept VANTOR_NONBLOCKING
{
    return *static_cast<EventBuffer<NoteEvent>*>(static_cast<EventOutport&>(port).buffer());
}

// Events go out through the filter and not straight to the buffer, because cutAll is given no
// input and depends on what the filter has seen.
void passAll(HeldNoteFilter& filter, const EventInport& input, EventBuffer<NoteEvent>& out) noexcept VANTOR_NONBLOCKING
{
    const uint16_t count = input.getEventCount();
    for (uint16_t i = 0; i < count; ++i)
        filter.pass(*static_cast<const NoteEvent*>(input.eventAt(i)), out);
}

} // namespace

// ---- NoteSwitchProcessor

NoteSwitchProcessor::NoteSwitchProcessor(const ProcessorDescription& description)
{
    // The order matters as well as the types: process casts the ports by these positions without
    // checking.
    if (!hasPortCodes(description.inportTypes, {kNoteCode, kNoteCode, kBoolCode}) ||
        !hasPortCodes(description.outportTypes, {kNoteCode}))
        throw std::invalid_argument("A note switch takes note inports 0 and 1, a boolean inport 2 and a note outport");
    setup(description);
}

void NoteSwitchProcessor::handleMessage(int32_t, Arguments*) noexcept VANTOR_NONBLOCKING {}

void NoteSwitchProcessor::inportConnected(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    DynamicPortsProcessor::inportConnected(index);
    // The selector on inport 2 needs no flush here; process watches its events itself.
    if (index <= 1)
        mFlushPending = true;
}

ProcessCallback NoteSwitchProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return ProcessCallback::make<&NoteSwitchProcessor::process>(this);
}

void NoteSwitchProcessor::process(BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    const auto& selector = static_cast<const EventInport&>(*mInports[2]);
    // Falls back to true, which selects inport 1. The choice holds for the whole block, wherever
    // in it the selector changed.
    const bool selection = lastBoolValue(selector, true);
    EventBuffer<NoteEvent>& out = noteBuffer(*mOutports[0]);
    out.clear();
    // New selector events cause a cut even when the selection stays the same. The cut has to come
    // after the clear, which would erase it, and before the new stream's events.
    if (selector.hasNewEvents() || mFlushPending)
        mFilter.cutAll(out);
    const auto& input = static_cast<const EventInport&>(*mInports[selection ? 1 : 0]);
    // An unconnected choice leaves just the cut in the output.
    if (input.isConnected())
        passAll(mFilter, input, out);
    mFlushPending = false;
}

// ---- NoteMuteProcessor

NoteMuteProcessor::NoteMuteProcessor() : mOutport(12, 32) {}

void NoteMuteProcessor::handleMessage(int32_t id, Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id == kInvertMessage && arguments != nullptr && arguments->getCount() > 0)
        mInvert = arguments->getBool(0);
}

void NoteMuteProcessor::inportConnected(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    if (index == 0)
        mFlushPending = true;
}

ProcessCallback NoteMuteProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return ProcessCallback::make<&NoteMuteProcessor::process>(this);
}

void NoteMuteProcessor::process(BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    EventBuffer<NoteEvent>& out = noteBuffer(mOutport);
    out.clear();
    bool pass = lastBoolValue(mControl, mDefaultValue);
    // Inversion applies to the default as well: with a default of true and no control value, an
    // inverted processor mutes.
    if (mInvert)
        pass = !pass;
    // A muted block cuts each time without needing a change to trigger it. With a flush pending
    // and pass true, the cut and the new input share one block, cut first.
    if (!pass || mFlushPending)
        mFilter.cutAll(out);
    if (pass && mNotes.isConnected())
        passAll(mFilter, mNotes, out);
    mFlushPending = false;
}

} // namespace engine
