/*
 * Keeps one selected source and two delay lines in agreement, and turns the source's notes into
 * the selector's own note output block by block. The model at construction and in
 * resolveReferences, and the pointer message later, end in select, which caches the kind of the
 * source; the accessors and processBlock rely on those flags. Changes to the delay or its switch
 * end in applyDelayInForce. Held keys are not ended where the change happens: a pending flag is
 * raised, and a later step writes the note-offs ahead of new events.
 */
#include "engine/nodes/routing/SourceSelectorNode.h"

#include "engine/model/core/routing/SourceSelector.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/processors/PdcDelayProcessors.h"
#include "engine/processors/ProcessorSupport.h"

#include "zorva_core/SourceIoBus.h"

#include "base/core/system/Report.h"
#include "base/core/text/String.h"

#include <algorithm>
#include <string>
#include <utility>

namespace zrv::core {

namespace {

// The port types serve as inputs and outputs alike: {1} makes a processor with one audio port each
// way, {12} one with a note port each way. The caller owns the result.
template <typename P>
std::unique_ptr<P> makeDelay(std::initializer_list<uint32_t> ports)
{
    auto& creator = engine::ProcessorCreatorSingleton<P>::instance();
    const engine::ProcessorDescription description = engine::describeProcessor(&creator, ports, ports);
    return std::unique_ptr<P>(static_cast<P*>(creator.create(description, engine::VoiceInfo{})));
}

} // namespace

// handleMessage clamps on its own, because building the report text here allocates. For example,
// -5 is reported and becomes 0, and 3000000 becomes 2097152.
int32_t compensationDelayOf(int32_t delay)
{
    const int32_t held = std::clamp(delay, 0, kMaxCompensationDelay);
    if (held != delay)
        base::core::report(base::core::String("source_selector: compensation delay " + std::to_string(delay) +
                                              " held to " + std::to_string(held) + " samples"));
    return held;
}

// ---- CompensationDelayArguments

CompensationDelayArguments::CompensationDelayArguments(int32_t delay)
{
    const int32_t held = compensationDelayOf(delay);
    audio = engine::FixedDelayProcessor::makeDelayArguments(held, 2);
    notes = engine::NotePdcDelayProcessor::makeDelayArguments(held);
    addInt(held);
}

CompensationDelayArguments::~CompensationDelayArguments() = default;

static_assert(sizeof(CompensationDelayArguments) <= engine::Arguments::kBlockSize, "one pool block");

// ---- SourceSelectorNode

SourceSelectorNode::SourceSelectorNode(SourceSelector& selector)
    : IoBusSelectorNode(&selector),
      mSelector(selector),
      mAudioDelay(makeDelay<engine::FixedDelayProcessor>({1})),
      mNoteDelay(makeDelay<NoteDelay>({12})),
      mNotes(12, kNoteCapacity),
      mCompensationDelay(compensationDelayOf(selector.getCompensationDelay())),
      mShouldCompensateDelay(selector.getShouldCompensateDelay())
{
    mAudioDelay->setParent(this);
    mNoteDelay->setParent(this);
    // Stores for the stored delay, so that message 2 alone can apply it.
    mAudioDelay->prepareDelay(mCompensationDelay);
    mNoteDelay->prepareDelay(mCompensationDelay);
    // With a stored delay of 480 and the switch off, the lines now have room for 480 samples but
    // run at 0.
    applyDelayInForce();
    SourceIoBus* source = selector.getEngineSource();
    select(source != nullptr ? source->provideNode() : nullptr, false);
}

SourceSelectorNode::~SourceSelectorNode() = default;

void SourceSelectorNode::resolveReferences()
{
    IoBusSelectorNode::resolveReferences();
    SourceIoBus* source = mSelector.getEngineSource();
    select(source != nullptr ? source->provideNode() : nullptr, true);
}

void SourceSelectorNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    switch (id) {
    case source_selector_messages::kEngineSourceMessage:
        // A message without arguments deselects, like a null pointer. The cast checks nothing, so
        // the sender must store the pointer as an EngineNode*.
        select(arguments != nullptr && arguments->getCount() > 0
                   ? static_cast<engine::EngineNode*>(arguments->getPointer(0))
                   : nullptr,
               true);
        break;
    case source_selector_messages::kCompensationDelayMessage:
        if (arguments == nullptr || arguments->getCount() == 0)
            return;
        mCompensationDelay = std::clamp(arguments->getInt(0), 0, kMaxCompensationDelay);
        if (auto* pack = dynamic_cast<CompensationDelayArguments*>(arguments)) {
            // The stores travel in; the delays take them (and the delay in
            // force below), leaving their old ones in the pack.
            if (pack->audio)
                mAudioDelay->handleMessage(engine::FixedDelayProcessor::kDelayMessage, pack->audio.get());
            if (pack->notes)
                mNoteDelay->handleMessage(NoteDelay::kDelayMessage, pack->notes.get());
        }
        // Comes after the stores are handed over, so the delay is set on lines that already have
        // room for it.
        applyDelayInForce();
        break;
    case source_selector_messages::kShouldCompensateDelayMessage:
        if (arguments == nullptr || arguments->getCount() == 0)
            return;
        mShouldCompensateDelay = arguments->getBool(0);
        applyDelayInForce();
        break;
    default: break;
    }
}

// Both lines get the delay whatever kind of source is selected, so a later change from audio to
// notes finds the note line already set. A stored 480 gives 480 on both, or 0 on both while the
// switch is off.
void SourceSelectorNode::applyDelayInForce() noexcept VANTOR_NONBLOCKING
{
    const int32_t delay = std::max(delayInForce(), 0);
    mAudioDelay->setDelay(delay);
    mNoteDelay->setDelay(delay);
}

engine::Outport* SourceSelectorNode::getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? &mNotes : nullptr;
}

uint32_t SourceSelectorNode::getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    return index == 0 ? 12u : engine::kNoPortType;
}

AudioSourceNode* SourceSelectorNode::audioSource() const noexcept VANTOR_NONBLOCKING
{
    // The unchecked downcast holds because select sets mSource and this flag from the same
    // pointer.
    return mSourceIsAudio ? static_cast<AudioSourceNode*>(mSource) : nullptr;
}

NoteSourceNode* SourceSelectorNode::noteSource() const noexcept VANTOR_NONBLOCKING
{
    return mSourceIsNote ? static_cast<NoteSourceNode*>(mSource) : nullptr;
}

engine::Outport* SourceSelectorNode::delayedAudio() const noexcept VANTOR_NONBLOCKING
{
    return mAudioDelay->getOutport(0);
}

engine::Outport* SourceSelectorNode::noteInput() const noexcept VANTOR_NONBLOCKING
{
    NoteSourceNode* source = noteSource();
    if (source == nullptr)
        return nullptr;
    // processBlock leaves the note line idle at delay 0, so its output must not be read then.
    return isDelaying() ? mNoteDelay->getOutport(0) : source->getOutport(0);
}

engine::EventBuffer<engine::NoteEvent>& SourceSelectorNode::noteOutput() noexcept VANTOR_NONBLOCKING
{
    return static_cast<engine::EventBuffer<engine::NoteEvent>&>(*mNotes.buffer());
}

const engine::EventBuffer<engine::NoteEvent>& SourceSelectorNode::notes() const noexcept VANTOR_NONBLOCKING
{
    return static_cast<const engine::EventBuffer<engine::NoteEvent>&>(*mNotes.buffer());
}

void SourceSelectorNode::select(engine::EngineNode* source, bool tellTrack) noexcept VANTOR_NONBLOCKING
{
    const bool wasAudio = mSourceIsAudio;
    const bool wasNote = mSourceIsNote;
    mSource = source;
    mSourceBus = dynamic_cast<SourceIoBusNode*>(source);
    mSourceIsAudio = dynamic_cast<AudioSourceNode*>(source) != nullptr;
    mSourceIsNote = dynamic_cast<NoteSourceNode*>(source) != nullptr;
    // The fields above are already new, so a track that asks for audioSource() while rewiring gets
    // the new source. The old source is not compared: selecting the same node again also releases
    // held notes.
    if (mTrack != nullptr && tellTrack) {
        mTrack->rewireInputs();
        mTrack->releaseHeldInputNotes();
        // The keys let through so far end at the start of the next step.
        mReleasePending = true;
    }
    if (mSourceIsAudio)
        mAudioDelay->connectInport(0, static_cast<AudioSourceNode*>(source)->getAudioOutport());
    if (mSourceIsNote)
        mNoteDelay->connectInport(0, static_cast<NoteSourceNode*>(source)->getOutport(0));
    // Only a change of kind alters which lines have work. Going from one audio source to another
    // reconnects the inport and skips the refresh; going from audio to notes passes through both
    // blocks.
    if (mSourceIsAudio != wasAudio) {
        mAudioDelay->setInputActive(mSourceIsAudio);
        mAudioDelay->refreshProcessCallback();
        refreshAndNotifyParent();
    }
    if (mSourceIsNote != wasNote) {
        mNoteDelay->setInputActive(mSourceIsNote);
        mNoteDelay->refreshProcessCallback();
        refreshAndNotifyParent();
    }
}

void SourceSelectorNode::processBlock(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // A source that is no SourceIoBusNode has a null mSourceBus and carries on below. On this
    // return a pending release stays pending.
    if (mSourceBus != nullptr && mTrack != nullptr && !mSourceBus->isExternalInput(time))
        return;
    if (isDelaying()) {
        // The producer may have pointed the source elsewhere since the
        // selection: the delay follows.
        if (AudioSourceNode* audio = audioSource()) {
            mAudioDelay->connectInport(0, audio->getAudioOutport());
            engine::ProcessCallback::invoke(mAudioDelay->processCallback(), time);
        }
        if (NoteSourceNode* notes = noteSource()) {
            mNoteDelay->connectInport(0, notes->getOutport(0));
            engine::ProcessCallback::invoke(mNoteDelay->processCallback(), time);
        }
    }
    engine::EventBuffer<engine::NoteEvent>& out = noteOutput();
    out.clear();
    if (mTrack == nullptr)
        return;
    // Taken into a variable first: inside the condition below, a pending release would
    // short-circuit the call and leave the track's flag set for a second release.
    const bool settingsChanged = mTrack->takeNoteSettingsChanged();
    if (std::exchange(mReleasePending, false) || settingsChanged)
        releaseHeldNotes(mMapping.held, out);
    // Read after the release, so note-offs for old keys precede new events, and a selection
    // without notes still ends the held keys.
    const engine::EventBuffer<engine::NoteEvent>* in = noteBufferOf(noteInput());
    if (in == nullptr)
        return;
    const engine::ChannelNoteMappingSettings& settings = mTrack->noteSettings();
    for (uint16_t i = 0; i < in->getCount(); ++i)
        engine::mapChannelMidiToNoteEvents(mMapping, settings, out, *in->eventAt(i));
}

void SourceSelectorNode::releaseNotesOfInactiveSource() noexcept VANTOR_NONBLOCKING
{
    // The note-offs are written by processBlock; this only raises the flag, and not when no key is
    // held.
    const NoteSourceNode* source = noteSource();
    if (source != nullptr && !source->isActive() && mMapping.held.any())
        mReleasePending = true;
}

} // namespace zrv::core
