/*
 * Sends one merged note stream to nested chains by key and sums the audio of those that are
 * playing. In each block process runs the note sources, then distributeNotes, then the pads, since
 * each stage reads what the one before it wrote. Two flags on each chain carry the state between
 * blocks: dedicatedWritten marks a note buffer to be emptied in the next block, and running marks
 * a pad to be invoked. give sets both and activates the pad; process clears running once the pad
 * has nothing left to do.
 */
#include "engine/nodes/devices/DrumPadsNode.h"

#include "engine/nodes/devices/ChainContainerSupport.h"
#include "engine/nodes/devices/DeviceNodeSupport.h"
#include "engine/nodes/tracks/PreviewNotePlayerNode.h"

#include "engine/model/core/devices/DrumPads.h"

#include "engine/model/core/track/PreviewNotePlayer.h"
#include "zorva_core/NoteObserverAtom.h"

#include "engine/graph/EventBuffer.h"

#include <utility>

namespace zrv::core {

namespace {

constexpr uint32_t kNoteCode = 12;

// Guards the indexing of mSeen, whose two words hold 128 bits: key 128 would address mSeen[2],
// past the end.
bool isKey(int32_t key) noexcept VANTOR_NONBLOCKING { return key >= 0 && key < kNoteKeyCount; }

// The cast is unchecked, so chains() must hold nothing but NestedDeviceChainNode objects.
NestedDeviceChainNode& padAt(engine::EngineNode* child) noexcept VANTOR_NONBLOCKING
{
    return *static_cast<NestedDeviceChainNode*>(child);
}

} // namespace

DrumPadsNode::ChokeTableArguments::ChokeTableArguments(std::unique_ptr<ChokeTable> chokes) : table(std::move(chokes))
{
    // A null table counts as 0 pairs; handleMessage leaves the current table in place for such a
    // pack.
    addInt(table != nullptr ? static_cast<int32_t>(table->size()) : 0);
}

DrumPadsNode::ChokeTableArguments::~ChokeTableArguments() = default;

DrumPadsNode::DrumPadsNode(DrumPads& pads)
    : MultiNestedDeviceChainContainerNode(pads),
      mModel(pads),
      mMerge(makeOwnedProcessor<engine::NoteMergeProcessor<engine::NoteEvent>>({kNoteCode, kNoteCode}, {kNoteCode}))
{
}

DrumPadsNode::~DrumPadsNode()
{
    // The body runs before the members are destroyed, so mMerge outlives the two nodes wired to
    // it.
    engine::EngineNode::deleteEmbedded(mPreview);
    engine::EngineNode::deleteEmbedded(mObserver);
}

void DrumPadsNode::initialize()
{
    // The new node is stored before the old one is released, and on a first call the old one is
    // null. embed gives null when the model offers no such node, hence the tests below.
    releaseEmbedded(std::exchange(mPreview, embed<PreviewNotePlayerNode>(mModel.getPreviewNotePlayer(), *this, this)));
    releaseEmbedded(std::exchange(mObserver, embed<engine::EngineNode>(mModel.getNoteObserver(), *this, this)));
    mChokes = std::make_unique<ChokeTable>(mModel.chokeTable());
    MultiNestedDeviceChainContainerNode::initialize();
    mMerge->setParent(this);
    mMerge->connectInport(0, noteInput());
    mMerge->connectInport(1, mPreview != nullptr ? mPreview->getOutport(0) : nullptr);
    if (mObserver != nullptr) {
        mObserver->connectInport(0, mMerge->getOutport(0));
        mObserver->refreshProcessCallback();
    }
    // Callbacks are refreshed only after all connections are in place, this node's own last.
    if (mPreview != nullptr)
        mPreview->refreshProcessCallback();
    mMerge->refreshProcessCallback();
    refreshProcessCallback();
}

void DrumPadsNode::attachSettingsNode()
{
    MultiNestedDeviceChainContainerNode::attachSettingsNode();
    if (mPreview != nullptr)
        mPreview->attachSettingsNode();
    if (mObserver != nullptr)
        mObserver->attachSettingsNode();
}

void DrumPadsNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    if (id == drum_pads_messages::kChokeTableMessage) {
        // A pack of another class or without a table changes nothing. The swap exchanges pointers
        // only, so no table is freed on the audio thread.
        if (auto* pack = dynamic_cast<ChokeTableArguments*>(arguments); pack != nullptr && pack->table != nullptr)
            std::swap(mChokes, pack->table); // the old table goes back in the pack
        return;
    }
    if (id == kVoiceCountMessage)
        MultiNestedDeviceChainContainerNode::handleMessage(id, arguments);
}

engine::Outport* DrumPadsNode::noteInputForChildren() const noexcept VANTOR_NONBLOCKING
{
    // mMerge exists from construction on, so this can be asked before initialize has run.
    return mMerge->getOutport(0);
}

void DrumPadsNode::connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING
{
    MultiNestedDeviceChainContainerNode::connectInport(index, source);
    // The merge holds its own connection to the note input, so a new or null source has to be
    // passed on to it as well.
    if (index == 1) {
        mMerge->connectInport(0, source);
        mMerge->refreshProcessCallback();
    }
}

void DrumPadsNode::chainAdded(NestedDeviceChainNode& chain, uint32_t) noexcept VANTOR_NONBLOCKING
{
    // A chain that arrives active keeps being invoked; an inactive one waits for its first event
    // in give.
    chain.running = chain.isActive();
}

void DrumPadsNode::activate() noexcept VANTOR_NONBLOCKING
{
    MultiNestedDeviceChainContainerNode::activate();
    if (mObserver != nullptr)
        mObserver->activate();
    if (mPreview != nullptr)
        mPreview->activate();
    mMerge->activate();
    // Idle pads stay inactive here. deactivate leaves running set, so the pads that were playing
    // are the ones started again.
    for (engine::EngineNode* child : chains())
        if (NestedDeviceChainNode& pad = padAt(child); pad.running)
            pad.activate();
}

void DrumPadsNode::deactivate() noexcept VANTOR_NONBLOCKING
{
    if (mObserver != nullptr)
        mObserver->deactivate();
    if (mPreview != nullptr)
        mPreview->deactivate();
    mMerge->deactivate();
    for (engine::EngineNode* child : chains())
        if (NestedDeviceChainNode& pad = padAt(child); pad.isActive())
            pad.deactivate();
    MultiNestedDeviceChainContainerNode::deactivate();
}

void DrumPadsNode::childCallbackChanged(engine::Processable* child) noexcept VANTOR_NONBLOCKING
{
    // Of the children, only the preview player also wakes the enclosing module, and only when it
    // wants a callback: it can bring notes while the note input is quiet.
    refreshAndNotifyParent();
    if (child != nullptr && child == mPreview && containers::wantsCallback(mPreview))
        wakeEnclosingModule();
}

void DrumPadsNode::embeddedNodeDisposed(engine::EngineNode& node) noexcept VANTOR_NONBLOCKING
{
    if (&node == mPreview) {
        mPreview = nullptr;
        // The merge must not keep reading an outport of the disposed node; it goes on with the
        // note input alone.
        mMerge->connectInport(1, nullptr);
        mMerge->refreshProcessCallback();
    } else if (&node == mObserver) {
        mObserver = nullptr;
    }
}

engine::ProcessCallback DrumPadsNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&DrumPadsNode::process>(this);
}

uint32_t DrumPadsNode::playingPadCount() const noexcept VANTOR_NONBLOCKING
{
    uint32_t count = 0;
    for (engine::EngineNode* child : chains())
        count += padAt(child).running ? 1u : 0u;
    return count;
}

void DrumPadsNode::markSeen(int32_t key) noexcept VANTOR_NONBLOCKING
{
    // Key 70 sets bit 6 of mSeen[1], as 70 >> 6 is 1 and 70 & 63 is 6.
    if (isKey(key))
        mSeen[key >> 6] |= uint64_t{1} << (key & 63);
}

bool DrumPadsNode::wasSeen(int32_t key) const noexcept VANTOR_NONBLOCKING
{
    return isKey(key) && ((mSeen[key >> 6] >> (key & 63)) & 1u) != 0;
}

NestedDeviceChainNode* DrumPadsNode::padOf(int32_t key, int32_t channel) const noexcept VANTOR_NONBLOCKING
{
    for (engine::EngineNode* child : chains()) {
        NestedDeviceChainNode& pad = padAt(child);
        if (pad.playNote() != key)
            continue;
        // A negative channel skips the filter test. With a filter of 3, an event on channel 5
        // passes this pad by and may still match a later pad of the same key.
        if (channel < 0 || pad.filterNoteChannel() == -1 || pad.filterNoteChannel() == channel)
            return &pad;
    }
    return nullptr;
}

// A pad without a dedicated input counts the event as one drop. The pad is activated at once
// because process invokes the running pads later in the same block.
void DrumPadsNode::give(NestedDeviceChainNode& pad, const engine::NoteEvent& event) noexcept VANTOR_NONBLOCKING
{
    engine::EventOutport* dedicated = pad.dedicatedNotes();
    mDropped += dedicated != nullptr ? containers::pushDedicated(*dedicated, event) : 1;
    pad.dedicatedWritten = true;
    pad.running = true;
    if (!pad.isActive())
        pad.activate();
}

void DrumPadsNode::distributeNotes() noexcept VANTOR_NONBLOCKING
{
    // a.
    for (engine::EngineNode* child : chains()) {
        NestedDeviceChainNode& pad = padAt(child);
        // Without this, the events of the last block would play again. The flag spares the buffers
        // that were not written.
        if (pad.dedicatedWritten && pad.dedicatedNotes() != nullptr)
            pad.dedicatedNotes()->buffer()->clear();
        pad.dedicatedWritten = false;
    }
    mSeen[0] = mSeen[1] = 0;
    // b, c.
    if (const auto* merged = containers::notesOf(mMerge->getOutport(0))) {
        for (uint16_t i = 0; i < merged->getCount(); ++i) {
            const engine::NoteEvent& event = *merged->eventAt(i);
            if (event.eventType == engine::NoteEvent::WRAPPED_MIDI_EVENT)
                continue;
            if (!isKey(event.key)) {
                ++mIgnoredKeys;
                continue;
            }
            // Marked before the lookup, so a key counts as seen even when no pad's channel filter
            // lets the event through.
            markSeen(event.key);
            if (NestedDeviceChainNode* pad = padOf(event.key, event.channel)) {
                // The merged buffer is also read by the observer, so the channel is changed on a
                // copy; the choke below still uses the original channel.
                engine::NoteEvent copy = event;
                if (pad->overrideNoteChannel() != -1)
                    copy.channel = pad->overrideNoteChannel();
                give(*pad, copy);
            }
            if (event.eventType != engine::NoteEvent::NOTE_ON || mChokes == nullptr)
                continue;
            for (const ChokePair& pair : *mChokes) {
                // Relies on the table being sorted by source. For key 40, a pair from 36 is
                // skipped, those from 40 are applied, and one from 41 ends the search.
                if (pair.source > event.key)
                    break;
                if (pair.source != event.key)
                    continue;
                // The channel -1 lets a choke reach the pad whatever its filter is.
                if (NestedDeviceChainNode* choked = padOf(pair.destination, -1)) {
                    give(*choked, engine::NoteEvent(event.time, event.channel, pair.destination,
                                                    engine::NoteEvent::CHOKE, 0.0f, 0));
                    markSeen(pair.destination);
                }
            }
        }
    }
    // d.
    for (engine::EngineNode* child : chains())
        if (NestedDeviceChainNode& pad = padAt(child); pad.running)
            pad.setActive(false, wasSeen(pad.playNote()));
}

void DrumPadsNode::process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    // 1.
    int32_t frames = 0;
    // The output starts silent, so pads can simply be added to it; it may be null, which is tested
    // before adding.
    engine::AudioBuffer* out = containers::silenced(output(), time, frames);
    // The player runs before the merge and the merge before the observer, so that preview notes
    // are heard and observed in the same block.
    if (mPreview != nullptr)
        (void)containers::invoke(*mPreview, time);
    (void)containers::invoke(*mMerge, time);
    if (mObserver != nullptr)
        (void)containers::invoke(*mObserver, time);
    // 2.
    distributeNotes();
    // 3.
    bool anyRan = false;
    for (engine::EngineNode* child : chains()) {
        NestedDeviceChainNode& pad = padAt(child);
        if (!pad.running)
            continue;
        // A pad that has no callback or did not run goes idle until give wakes it. Its written
        // note buffer is still emptied in the next block, as that loop visits idle pads too.
        if (containers::invoke(pad, time) && pad.ran()) {
            anyRan = true;
            const auto* sound = static_cast<const engine::AudioBuffer*>(pad.getOutport(0)->resolveBuffer());
            if (out != nullptr && sound != nullptr)
                engine::AudioBuffer::add(*out, *sound, frames);
        } else {
            pad.running = false;
            pad.deactivate();
        }
    }
    // 4.
    setRunning(anyRan);
}

} // namespace zrv::core
