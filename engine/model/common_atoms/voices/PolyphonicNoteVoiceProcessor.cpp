/*
 * Drives the note voice expander from the atom's settings and a per-block glide rate, and turns
 * its voice decisions into entries of the module's voice table. The constructor replays the
 * settings as messages; later changes come through handleMessage(). In a block, processBlock()
 * evaluates the glide, runs the inherited process() and publishes the busy count. The table is
 * reached through mNode, which is null until setNode() is called, so the hooks cope with a missing
 * node, module or table.
 */
#include "engine/model/common_atoms/voices/PolyphonicNoteVoiceProcessor.h"

#include "engine/model/common_atoms/voices/PolyphonicNoteVoiceAtom.h"
#include "engine/model/common_atoms/voices/PolyphonicNoteVoiceNode.h"

#include "engine/nodes/analysis/AnalysisRecords.h"
#include "engine/nodes/devices/VoiceStateTable.h"
#include "engine/nodes/values/DecimalValueAtomNode.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/Arguments.h"
#include "engine/graph/BlockTimeInfo.h"

#include <type_traits>

namespace zrv::common_atoms {

namespace {

// States written to the voice table, where 0 means off. The audio voice combiner tests for the
// released state as a literal 3, so the two have to change together.
constexpr uint8_t kPlaying = 1;
constexpr uint8_t kReleased = 3;

} // namespace

PolyphonicNoteVoiceProcessor::PolyphonicNoteVoiceProcessor(const engine::ProcessorDescription& description,
                                                           const engine::VoiceInfo& voice)
    : NoteVoiceExpanderProcessor(description, static_cast<uint16_t>(voice.voiceCount > 0 ? voice.voiceCount : 1))
{
    const auto* atom = dynamic_cast<const PolyphonicNoteVoiceAtom*>(description.atom);
    if (atom == nullptr)
        return;
    // The type a getter returns picks the packing: exactly bool is added as a bool, anything else
    // as an int. The call names the base class, so it skips the continuous-processing check, which
    // could do nothing here while mNode is null.
    const auto apply = [this](int32_t id, auto value) {
        engine::Arguments pack;
        if constexpr (std::is_same_v<decltype(value), bool>)
            pack.addBool(value);
        else
            pack.addInt(value);
        NoteVoiceExpanderProcessor::handleMessage(id, &pack);
    };
    apply(kVoiceStacking, atom->getVoiceStacking());
    apply(kRequestedVoices, atom->getUserRequestedVoices());
    apply(kSoftVoiceLimit, atom->getSoftVoiceLimit());
    apply(kMonoMode, atom->isAlternating());
    apply(kRetriggerMode, atom->retriggerModeId());
    apply(kVoicePriority, atom->voicePriorityId());
    apply(kLegatoGlide, atom->getLegatoGlide());
    apply(kStealSameKey, atom->getStealSameKey());
    apply(kStealFadeTime, atom->getStealFadeTime());
}

void PolyphonicNoteVoiceProcessor::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    // The base handles the message first, so that the check below reads the settings after the
    // change.
    NoteVoiceExpanderProcessor::handleMessage(id, arguments);
    if (id == kVoiceStacking || id == kRequestedVoices || id == kMonoMode)
        requestContinuousIfMono();
}

void PolyphonicNoteVoiceProcessor::requestContinuousIfMono() noexcept VANTOR_NONBLOCKING
{
    if (mNode != nullptr && wantsContinuousProcessing())
        mNode->requestContinuousProcessing();
}

engine::ProcessCallback PolyphonicNoteVoiceProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&PolyphonicNoteVoiceProcessor::processBlock>(this);
}

void PolyphonicNoteVoiceProcessor::processBlock(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    float glide = 0.0f;
    if (mNode != nullptr) {
        // The glide node runs here so that its buffer is filled before it is read. One sample is
        // taken, so the glide time is fixed for the whole block.
        if (zrv::core::DecimalValueAtomNode* node = mNode->glideNode()) {
            (void)engine::ProcessCallback::invoke(node->processCallback(), time);
            if (const engine::AudioBuffer* buffer = node->buffer())
                glide = buffer->samples()[0];
        }
    }
    if (!(glide > kMinimumGlideTime)) // NaN counts as the minimum
        glide = kMinimumGlideTime;
    mGlideTime = glide;
    // Exact comparison works because the floor assigns this same constant: a glide of 0, NaN or 1
    // ms ends up as off.
    setNoGlide(glide == kMinimumGlideTime);
    // The share of a glide covered per sample: 0.1 s at 48000 Hz gives 1 / 4800. The floor above
    // keeps the divisor from being zero.
    const auto rate = static_cast<float>(1.0 / (static_cast<double>(glide) * time->sampleRate));
    mBusy = process(time, rate);
    if (mNode != nullptr)
        if (std::byte* address = mNode->countAddress())
            zrv::core::records::storeInt(address, 0, mBusy);
}

// ---- the voice table

zrv::core::VoiceStateTable* PolyphonicNoteVoiceProcessor::table() const noexcept VANTOR_NONBLOCKING
{
    if (mNode == nullptr)
        return nullptr;
    zrv::core::AtomModule* module = mNode->findModuleNode();
    return module != nullptr ? module->getVoiceStateTable() : nullptr;
}

void PolyphonicNoteVoiceProcessor::startVoice(int32_t voice) noexcept VANTOR_NONBLOCKING
{
    if (zrv::core::VoiceStateTable* voices = table()) {
        voices->setState(voice, kPlaying);
        voices->setCounter(voice, 0);
    }
}

void PolyphonicNoteVoiceProcessor::stopVoice(int32_t time, int32_t voice) noexcept VANTOR_NONBLOCKING
{
    zrv::core::VoiceStateTable* voices = table();
    if (voices == nullptr)
        return;
    const uint8_t state = voices->getState(voice);
    // Releasing a voice the table already ended would start it again.
    if (state == kReleased || state == 0)
        return;
    voices->setState(voice, kReleased);
    // The shift drops the low 8 bits of the event time: 25600 gives offset 100 and counter -100.
    // The combiner adds each block's frames to the counter, so it reaches 0 at the release sample.
    voices->setCounter(voice, -(time >> 8));
}

bool PolyphonicNoteVoiceProcessor::isVoiceStopping(int32_t voice) const noexcept VANTOR_NONBLOCKING
{
    const zrv::core::VoiceStateTable* voices = table();
    return voices != nullptr && voices->isReleased(voice);
}

bool PolyphonicNoteVoiceProcessor::isVoiceAllocated(int32_t voice) const noexcept VANTOR_NONBLOCKING
{
    if (mNode == nullptr)
        return false;
    const zrv::core::VoiceStateTable* voices = table();
    return voices == nullptr || voices->getState(voice) != 0;
}

bool PolyphonicNoteVoiceProcessor::isVoicePlaying(int32_t voice) const noexcept VANTOR_NONBLOCKING
{
    const zrv::core::VoiceStateTable* voices = table();
    return voices != nullptr && voices->getState(voice) == kPlaying;
}

} // namespace zrv::common_atoms
