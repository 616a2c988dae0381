/*
 * Rewrites the block's note events so that a note sounds on until a later event or condition ends
 * it. Messages only change settings or raise a flag; process does the pending releases first, then
 * passes note-ons and note-offs to handleNote, which picks latch, unlatch or releaseAll by mode.
 * Those three keep mNotes and mCount in step with the note-ons sent to out(), so each entry is
 * owed one note-off. initialize finds or makes the helper node that reportCount writes to.
 */
#include "engine/nodes/notes/NoteLatchComponentNode.h"

#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"
#include "engine/model/core/midi/NoteLatchComponent.h"
#include "engine/nodes/analysis/AnalysisNodes.h"
#include "engine/nodes/analysis/AnalysisRecords.h"

#include "zorva_core/NoteLatchMode.h"

namespace zrv::core {

namespace {

int32_t latchModeOf(const NoteLatchComponent& component) noexcept
{
    const NoteLatchMode* mode = component.getMode();
    return mode != nullptr ? mode->getValueId() : NoteLatchComponentNode::kChordMode;
}

// The key range matters because latch stores the key in a uint8_t; process passes on a note event
// outside it instead.
bool isLatchableNote(const engine::NoteEvent& e) noexcept
{
    return (e.eventType == engine::NoteEvent::NOTE_ON || e.eventType == engine::NoteEvent::NOTE_OFF) && e.key >= 0 &&
           e.key <= 127;
}

} // namespace

NoteLatchComponentNode::NoteLatchComponentNode(NoteLatchComponent& component)
    : NoteStageNode(&component),
      mComponent(component),
      mEnabled(component.getEnabled()),
      mMode(latchModeOf(component)),
      mVelocityThreshold(component.getVelocityThreshold()),
      mMono(component.getIsMono())
{
    updateProxy();
}

NoteLatchComponentNode::~NoteLatchComponentNode()
{
    // A helper that has since been given another node is left alone; otherwise it would keep
    // pointing at the node destroyed here.
    if (mOwnedHelper != nullptr && mHelperObject->getNode() == mHelper) {
        mHelperObject->setNode(nullptr);
        mHelperObject->setNodeHeldByOwner(false);
    }
}

void NoteLatchComponentNode::initialize()
{
    NoteStageNode::initialize();
    EngineSharedMemoryHelper* helper = mComponent.getEngineAnalysisHelper();
    if (helper == nullptr || mHelper != nullptr)
        return;
    if (helper->getNode() != nullptr) {
        // A node of another type casts to null, and then no count is reported.
        mHelper = dynamic_cast<EngineSharedMemoryHelperNode*>(helper->getNode());
        return;
    }
    mHelperObject.reset(helper);
    mOwnedHelper = std::make_unique<EmbeddedHelperNode>(helper, *this);
    mHelper = mOwnedHelper->get();
    mHelper->setForwardMessageId(EngineAnalysisHelperNode::kNoForward);
}

void NoteLatchComponentNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    const bool hasValue = arguments != nullptr && arguments->getCount() > 0;
    switch (id) {
    case NoteLatchComponent::kEnabledMessage:
        if (hasValue) {
            mEnabled = arguments->getBool(0);
            // Disabling with notes still latched keeps the own outport shown, since process has
            // yet to send their note-offs.
            updateProxy();
        }
        return;
    case NoteLatchComponent::kModeMessage:
        if (hasValue)
            mMode = arguments->getInt(0);
        return;
    case NoteLatchComponent::kMonoMessage:
        if (hasValue)
            mMono = arguments->getBool(0);
        return;
    case NoteLatchComponent::kVelocityThresholdMessage:
        if (hasValue)
            mVelocityThreshold = arguments->getInt(0);
        return;
    // Only a flag: process clears out() when it starts, so note-offs pushed here would be lost.
    case NoteLatchComponent::kReleaseNotesMessage: mReleaseRequested = true; return;
    default: NoteStageNode::handleMessage(id, arguments);
    }
}

engine::ProcessCallback NoteLatchComponentNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&NoteLatchComponentNode::process>(this);
}

int32_t NoteLatchComponentNode::find(int32_t channel, int32_t key) const noexcept VANTOR_NONBLOCKING
{
    for (int32_t i = 0; i < mCount; ++i)
        if (mNotes[i].channel == channel && mNotes[i].key == key)
            return i;
    return -1;
}

void NoteLatchComponentNode::latch(const engine::NoteEvent& e) noexcept VANTOR_NONBLOCKING
{
    // A note already latched gets its note-off before the new note-on. That also frees its slot,
    // so a repeated note still fits when all 32 are taken.
    if (mMono)
        releaseAll(e.time);
    else
        unlatch(e);
    // Returns before the push, so no note sounds without an entry to release it.
    if (mCount >= kMaxNotes)
        return;
    const int32_t channel = e.channel & 15;
    if (find(channel, e.key) < 0)
        mNotes[mCount++] = Entry{static_cast<uint8_t>(channel), static_cast<uint8_t>(e.key)};
    out().push(e);
}

void NoteLatchComponentNode::unlatch(const engine::NoteEvent& e) noexcept VANTOR_NONBLOCKING
{
    const int32_t i = find(e.channel & 15, e.key);
    if (i < 0)
        return;
    // Copied first because the last entry fills the gap: removing index 0 of 3 moves entry 2 there
    // and leaves a count of 2.
    const Entry entry = mNotes[i];
    mNotes[i] = mNotes[--mCount];
    emitNoteOff(e.time, entry.channel, entry.key);
}

void NoteLatchComponentNode::releaseAll(int32_t time) noexcept VANTOR_NONBLOCKING
{
    for (int32_t i = 0; i < mCount; ++i)
        emitNoteOff(time, mNotes[i].channel, mNotes[i].key);
    mCount = 0;
    mChordActive = false;
    mReleaseRequested = false;
}

void NoteLatchComponentNode::handleNote(const engine::NoteEvent& e) noexcept VANTOR_NONBLOCKING
{
    const bool on = e.eventType == engine::NoteEvent::NOTE_ON;
    switch (mMode) {
    case kChordMode:
        if (!on) {
            if (mChordActive && !mMono && e.key == mRootKey && (e.channel & 15) == mRootChannel)
                mChordActive = false;
            return;
        }
        if (mChordActive && !mMono) {
            latch(e);
            return;
        }
        // releaseAll clears mChordActive, so the flag is set after it. In mono, latch calls
        // releaseAll again and the flag ends up false.
        releaseAll(e.time);
        mChordActive = true;
        mRootKey = static_cast<uint8_t>(e.key);
        mRootChannel = static_cast<uint8_t>(e.channel & 15);
        latch(e);
        return;
    case kToggleMode:
        if (on) {
            if (find(e.channel & 15, e.key) >= 0)
                unlatch(e);
            else
                latch(e);
        }
        return;
    case kVelocityMode:
        if (on) {
            // A value of 0.5 gives 63.5: it latches at a threshold of 63, but at 64 it releases
            // the note if latched.
            if (e.value * 127.0f >= static_cast<float>(mVelocityThreshold))
                latch(e);
            else
                unlatch(e);
        }
        return;
    default: return; // an unknown mode drops the note events
    }
}

void NoteLatchComponentNode::reportCount() noexcept VANTOR_NONBLOCKING
{
    if (mHelper == nullptr)
        return;
    if (std::byte* data = mHelper->dataFor(sizeof(int32_t)))
        records::storeInt(data, 0, mCount);
}

void NoteLatchComponentNode::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    out().clear();
    const uint8_t before = mCount;
    const bool playing = time != nullptr && time->playing != 0;
    if (!mEnabled) {
        // The first disabled block sends the note-offs together with a copy of the input.
        // Switching the outport at once would hide them, so that waits for the next block, when
        // mCount is 0.
        if (mCount > 0) {
            releaseAll(0);
            copyInput();
            reportCount();
        } else {
            showOwnOutport(false);
        }
        mWasPlaying = playing;
        return;
    }
    showOwnOutport(true);
    if ((mMono && mCount > 1) || (mWasPlaying && !playing) || mReleaseRequested)
        releaseAll(0);
    if (const auto* in = inputNotes())
        for (uint16_t i = 0; i < in->getCount(); ++i) {
            const engine::NoteEvent& e = *in->eventAt(i);
            if (isLatchableNote(e))
                handleNote(e);
            else
                out().push(e);
        }
    // Compares only the start and end of the block: releasing two notes and latching two others
    // reports nothing.
    if (mCount != before)
        reportCount();
    mWasPlaying = playing;
}

} // namespace zrv::core
