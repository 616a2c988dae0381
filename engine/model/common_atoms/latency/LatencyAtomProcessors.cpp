/*
 * Holds compensation delays to their range, packs one delay store per processor into a single
 * message, and lets each processor draw its own pack from it. A compensator gets its first delay
 * from the atom in its description; later ones arrive as message 0, where delayPackFor swaps the
 * shared message for the next untaken pack before the library's handler runs. The cursor inside
 * the message is shared state, so a node's processors have to handle the same message one after
 * another. The fixed delay stands apart: its length is settled in its constructor and messages do
 * not alter it.
 */
#include "engine/model/common_atoms/latency/LatencyAtomProcessors.h"

#include "engine/model/common_atoms/latency/BoolDelayCompensationAtom.h"
#include "engine/model/common_atoms/latency/DelayCompensationAtom.h"
#include "engine/model/common_atoms/latency/FixedDelayAtom.h"
#include "engine/model/common_atoms/latency/IntDelayCompensationAtom.h"
#include "engine/model/common_atoms/latency/NoteDelayCompensationAtom.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/BlockTimeInfo.h"

#include <algorithm>

namespace zrv::common_atoms {

namespace {

// The atom's compensation_delay, held; 0 for a description without one.
int32_t atomDelay(const engine::ProcessorDescription& description)
{
    // A null atom fails every cast below, as does an atom of another class, and the delay stays 0.
    int32_t delay = 0;
    if (const auto* a = dynamic_cast<const DelayCompensationAtom*>(description.atom))
        delay = a->getCompensationDelay();
    else if (const auto* n = dynamic_cast<const NoteDelayCompensationAtom*>(description.atom))
        delay = n->getCompensationDelay();
    else if (const auto* b = dynamic_cast<const BoolDelayCompensationAtom*>(description.atom))
        delay = b->getCompensationDelay();
    else if (const auto* i = dynamic_cast<const IntDelayCompensationAtom*>(description.atom))
        delay = i->getCompensationDelay();
    return heldCompensationDelay(delay);
}

constexpr int32_t kMinimumFixedLength = 1;
constexpr int32_t kMaximumFixedLength = 10000;

} // namespace

int32_t heldCompensationDelay(int32_t delay) noexcept VANTOR_NONBLOCKING
{
    return std::clamp(delay, 0, kMaxCompensationDelay);
}

// ---- VoiceDelayArguments

VoiceDelayArguments::VoiceDelayArguments(int32_t delay)
    : mPacks(std::make_unique<std::vector<std::unique_ptr<engine::DelayArguments>>>())
{
    // Slot 0 keeps the delay readable in the message itself, which is what a processor is handed
    // once the packs have run out.
    addInt(delay);
}

VoiceDelayArguments::~VoiceDelayArguments() = default;

engine::DelayArguments* VoiceDelayArguments::take() noexcept VANTOR_NONBLOCKING
{
    // The message keeps ownership; the caller only borrows the pack. With two packs, three calls
    // give pack 0, pack 1 and null, and the cursor stays at 2.
    return mNext < mPacks->size() ? (*mPacks)[mNext++].get() : nullptr;
}

engine::Arguments* delayPackFor(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    // The id is tested first so that another message cannot use up a pack. Null arguments fail the
    // cast and pass through unchanged.
    if (id == engine::FixedDelayProcessor::kDelayMessage)
        if (auto* packs = dynamic_cast<VoiceDelayArguments*>(arguments))
            if (engine::DelayArguments* own = packs->take())
                return own;
    return arguments;
}

std::unique_ptr<VoiceDelayArguments> makeAudioDelayMessage(int32_t delay, uint32_t channels, int32_t count)
{
    // Held once, before both uses, so slot 0 and every store are made for the same delay: 2000000
    // becomes 1048576 in each.
    delay = heldCompensationDelay(delay);
    auto message = std::make_unique<VoiceDelayArguments>(delay);
    // A count of 0 or less still yields one pack.
    for (int32_t i = 0; i < std::max(count, 1); ++i)
        message->add(engine::FixedDelayProcessor::makeDelayArguments(delay, channels));
    return message;
}

template <typename T>
std::unique_ptr<VoiceDelayArguments> makeEventDelayMessage(int32_t delay, int32_t count)
{
    // Same scheme as the audio message, but a pack here depends on the event type T and not on a
    // channel count.
    delay = heldCompensationDelay(delay);
    auto message = std::make_unique<VoiceDelayArguments>(delay);
    for (int32_t i = 0; i < std::max(count, 1); ++i)
        message->add(engine::GenericPdcDelayProcessor<T, engine::EventOutport>::makeDelayArguments(delay));
    return message;
}

// The template's body is visible only in this file, so each event type posted from elsewhere needs
// its instantiation here to link.
template std::unique_ptr<VoiceDelayArguments> makeEventDelayMessage<engine::NoteEvent>(int32_t, int32_t);
template std::unique_ptr<VoiceDelayArguments> makeEventDelayMessage<engine::BoolEvent>(int32_t, int32_t);
template std::unique_ptr<VoiceDelayArguments> makeEventDelayMessage<engine::IntEvent>(int32_t, int32_t);

// ---- DelayCompensationProcessor

DelayCompensationProcessor::DelayCompensationProcessor(const engine::ProcessorDescription& description)
    : FixedDelayProcessor(description)
{
    setInputActive(true); // runs every block, delay or not
    // The atom's present delay is in force from the start, without waiting for a message 0.
    prepareDelay(atomDelay(description));
}

void DelayCompensationProcessor::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    FixedDelayProcessor::handleMessage(id, delayPackFor(id, arguments));
}

// ---- EventDelayCompensationProcessor

template <typename T, uint32_t Code>
EventDelayCompensationProcessor<T, Code>::EventDelayCompensationProcessor(
    const engine::ProcessorDescription& description)
    : Base(description)
{
    // The base depends on T, so its members are found only through this->.
    this->setInputActive(true);
    this->prepareDelay(atomDelay(description));
}

template <typename T, uint32_t Code>
void EventDelayCompensationProcessor<T, Code>::handleMessage(int32_t id,
                                                             engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    Base::handleMessage(id, delayPackFor(id, arguments));
}

// These match the extern template declarations in the header, type and port code alike; those
// suppress implicit instantiation elsewhere, so dropping a line here breaks the link.
template class EventDelayCompensationProcessor<engine::NoteEvent, 12>;
template class EventDelayCompensationProcessor<engine::BoolEvent, 25>;
template class EventDelayCompensationProcessor<engine::IntEvent, 13>;

// ---- FixedDelayAtomProcessor

int32_t FixedDelayAtomProcessor::rateFactor(int32_t rate) noexcept VANTOR_NONBLOCKING
{
    // 44100 and 48000 give 1, 88200 and 96000 give 2, 176400 and above give 4; the factor does not
    // grow past that.
    if (rate < 64000)
        return 1;
    return rate < 128000 ? 2 : 4;
}

// Members are initialised in the order the header declares them: mDelay has to stay declared
// before mLine, which is sized from it.
FixedDelayAtomProcessor::FixedDelayAtomProcessor(const engine::ProcessorDescription& description)
    : mOutport(engine::workFrames(description), engine::outportChannels(description, 0)),
      mDelay([&description] {
          // Used as it stands when the atom is not a FixedDelayAtom. Otherwise the atom's length
          // is clamped before scaling: 0 becomes 1, and 100 at 96000 Hz gives a delay of 200
          // samples. The longest possible is 4 x 10000 = 40000.
          int32_t length = 32;
          if (const auto* atom = dynamic_cast<const FixedDelayAtom*>(description.atom))
              length = std::clamp(atom->getLengthInSamplesAt44khz(), kMinimumFixedLength, kMaximumFixedLength);
          const int32_t rate = engine::processorSampleRate(description);
          return rateFactor(rate) * length;
      }()),
      mLine(mDelay, engine::outportChannels(description, 0)),
      mSilence(engine::silentOutport(engine::outportChannels(description, 0)))
{
    mLine.setDelay(static_cast<uint32_t>(mDelay));
}

// Every activation starts the count again from the full delay, not just the first.
void FixedDelayAtomProcessor::activate() noexcept VANTOR_NONBLOCKING { mLine._settleCount = mDelay; }

void FixedDelayAtomProcessor::handleMessage(int32_t, engine::Arguments*) noexcept VANTOR_NONBLOCKING {}

engine::ProcessCallback FixedDelayAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&FixedDelayAtomProcessor::process>(this);
}

void FixedDelayAtomProcessor::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    engine::AudioBuffer* out = mOutport.buffer();
    if (out == nullptr)
        return;
    // mSilence was looked up with the outport's channel count, so when it stands in for the input
    // the check below passes and the line keeps running.
    const engine::AudioBuffer& in = engine::audioOrSilence(mInport, *mSilence);
    // A mono input on a stereo outport, for example, gives zeros for the block, and the line is
    // neither fed nor advanced.
    if (in.channels != out->channels) {
        engine::setConstantZero(*out);
        return;
    }
    mLine.process(in, *out, time->frames);
}

} // namespace zrv::common_atoms
