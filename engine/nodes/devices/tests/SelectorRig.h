// What the selector and drum-pad tests share: the selectors, the layer and
// the drum pads made from their model objects on the node bench, an index
// atom whose items are 0 .. n-1, devices whose contents ring out for a few
// blocks after their input goes quiet, and the events written straight into
// an idle index node's outport (an index change at a chosen sample).
#pragma once

#include "engine/nodes/devices/tests/NestedChainRig.h"

#include "engine/nodes/devices/ChainSelectorNodes.h"
#include "engine/nodes/devices/DrumPadsNode.h"
#include "engine/nodes/values/IntegerValueAtomNodes.h"

#include "engine/model/core/IndexedValueType.h"
#include "engine/model/core/devices/DrumPads.h"
#include "engine/model/core/devices/EffectSelector.h"
#include "engine/model/core/devices/InstrumentSelector.h"
#include "engine/model/core/devices/NoteEffectLayer.h"
#include "engine/model/core/devices/NoteEffectSelector.h"

#include "zorva_core/ChainSelectorIndexedValueAtom.h"
#include "zorva_core/DrumChoke.h"
#include "zorva_core/IndexedValueItem.h"

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace device_chain_test {

// Contents that pass audio and notes through and keep running for `tail`
// blocks after both inputs went quiet, then have no callback.
class TailContents final : public zrv::core::ComponentNode {
public:
    explicit TailContents(int32_t tail)
        : ComponentNode(nullptr),
          mTail(tail),
          mOut(static_cast<uint32_t>(std::max(engine::currentEngineBlockSize(), 4096)), 2),
          mNotes(12, 64)
    {
    }
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override
    {
        return index == 0 ? static_cast<engine::Outport*>(&mOut) : index == 1 ? &mNotes : nullptr;
    }
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override
    {
        if (index == 0)
            (void)mIn.connect(source);
        else if (index == 1)
            (void)mNoteIn.connect(source);
    }
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override
    {
        // The callback exists while either input is active or tail blocks remain. A new object has
        // neither, so it starts without one.
        if (!audioActive && !notesActive && mLeft <= 0)
            return {};
        return engine::ProcessCallback::make<&TailContents::process>(this);
    }
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
    {
        ++runs;
        const engine::AudioBuffer& in = engine::audioOrSilence(mIn, *engine::silentOutport(2));
        engine::AudioBuffer& out = *mOut.buffer();
        // Writes interleaved stereo: i / 2 is the frame and i % 2 the channel, while in.mode is
        // the input's step from frame to frame. With a stereo input of mode 2, i = 5 reads 2 * 2 +
        // 1 = 5; with one channel and mode 1 it reads 2 * 1 + 0 = 2, so both output channels get
        // the same sample.
        for (int32_t i = 0; i < time->frames * 2; ++i)
            out.samples()[i] = in.samples()[(i / 2) * in.mode + (i % 2) % static_cast<int32_t>(in.channels)];
        out.mode = 2;
        auto& notes = *static_cast<engine::EventBuffer<NoteEvent>*>(mNotes.buffer());
        // The outport keeps its buffer between blocks, so without this the previous block's notes
        // would be sent again.
        notes.clear();
        for (uint16_t i = 0; i < mNoteIn.getEventCount(); ++i) {
            const auto& event = *static_cast<const NoteEvent*>(mNoteIn.eventAt(i));
            // The log grows over all blocks until a test empties it, and takes the note whether or
            // not the push below finds room.
            heard.push(noteOf(event));
            (void)notes.push(event);
        }
        // Counts down only in blocks where both inputs are quiet. With a tail of 3, mLeft goes 3,
        // 2, 1, 0 over three blocks; at 0 the refresh lets the parent see that the callback is
        // gone.
        if (!audioActive && !notesActive && --mLeft <= 0)
            refreshAndNotifyParent();
    }
    // Index 0 is the audio input; every other index counts as the note input.
    void setInputActive(int32_t index, bool active) noexcept VANTOR_NONBLOCKING override
    {
        (index == 0 ? audioActive : notesActive) = active;
        // The tail is reloaded whenever a call leaves both inputs quiet, so telling a quiet input
        // again that it is quiet restarts the count.
        if (!audioActive && !notesActive)
            mLeft = mTail;
        // Needed in both directions: the first active input brings the callback back, and a tail
        // of 0 ends it at once.
        refreshAndNotifyParent();
    }

    // Counts the blocks actually processed, which lets a test tell a skipped block from a silent
    // one.
    int32_t runs = 0;
    bool audioActive = false;
    bool notesActive = false;
    NoteLog heard;

private:
    int32_t mTail;
    int32_t mLeft = 0;
    engine::AudioInport mIn;
    engine::EventInport mNoteIn;
    engine::AudioOutport mOut;
    engine::EventOutport mNotes;
};

// A device of tail contents (owned by its node once handed over).
struct TailDevice {
    TailDevice(atom_bench::NodeBench& bench, int32_t tail)
        : model(bench.object<zrv::core::NativeDevice>(core()->getNativeDeviceClass())),
          enabled(bench.object<zrv::core::DeviceEnabledValueAtom>(core()->getDeviceEnabledValueAtomClass())),
          contents(new TailContents(tail))
    {
        // The model's state is written before giveContents asks for the node.
        enabled->setValueRaw(true);
        model->setEnabledRaw(enabled.get());
        model->setEffectiveActiveRaw(true);
        model->setHasAudioOutputRaw(true);
        model->setHasNoteOutputRaw(true);
    }
    void giveContents()
    {
        // The model's node must be a DeviceNode, as the result of the cast is used directly. The
        // contents travel as a pointer in the message, so the node works with the very object that
        // `contents` points to, and tests can read its counters there.
        auto* node = dynamic_cast<DeviceNode*>(model->provideNode());
        engine::ArgumentsPtr pack = engine::Arguments::makeObject(contents);
        node->handleMessage(DeviceNode::kContentsMessage, pack.get());
    }

    base::core::SmartPtr<zrv::core::NativeDevice> model;
    base::core::SmartPtr<zrv::core::DeviceEnabledValueAtom> enabled;
    TailContents* contents;
};

inline void addTo(Nested& nested, TailDevice& device)
{
    // Inserting at the current count appends, so devices stand in the chain in the order of the
    // calls.
    nested.chain->insertPlaybackDevice(device.model.get(), nested.chain->getPlaybackDeviceCount());
    device.giveContents();
}

// The selector's index atom over items 0 .. items-1.
struct IndexAtom {
    IndexAtom(atom_bench::NodeBench& bench, int32_t items, int32_t value)
        : atom(bench.object<zrv::core::ChainSelectorIndexedValueAtom>(core()->getChainSelectorIndexedValueAtomClass())),
          type(bench.object<zrv::core::IndexedValueType>(core()->getIndexedValueTypeClass()))
    {
        // Ids equal positions: with items = 3 the type holds ids 0, 1 and 2 in that order.
        for (int32_t id = 0; id < items; ++id) {
            made.push_back(bench.object<zrv::core::IndexedValueItem>(core()->getIndexedValueItemClass()));
            made.back()->setIdRaw(id);
            type->insertItem(made.back().get(), type->getItemCount());
        }
        // The type is complete and set before the value, so the atom has its items by the time it
        // gets one of their ids.
        atom->setValueTypeRaw(type.get());
        atom->setValueRaw(value);
    }

    base::core::SmartPtr<zrv::core::ChainSelectorIndexedValueAtom> atom;
    base::core::SmartPtr<zrv::core::IndexedValueType> type;
    std::vector<base::core::SmartPtr<zrv::core::IndexedValueItem>> made;
};

// A selector or layer of model class M whose node is an N.
template <typename M, typename N>
struct Container {
    Container(atom_bench::NodeBench& bench, ostrel::core::ClassDefinition* cls, IndexAtom* index = nullptr)
        : model(bench.object<M>(cls))
    {
        // A model class without this setter compiles the block away, and an index passed for it is
        // ignored. A selector given no index keeps its atom unset.
        if constexpr (requires { model->setIndexedValueAtomRaw(nullptr); }) {
            if (index != nullptr)
                model->setIndexedValueAtomRaw(index->atom.get());
        }
        // Attached after the index atom is set, so that the node is built from a model that
        // already has it. Chains come later, through add.
        node = dynamic_cast<N*>(&bench.attach(*model));
    }
    // The chains belong to the tests' Nested objects, so they are taken out while the model is
    // still alive.
    ~Container() { model->removeAllNestedDeviceChains(); }
    void add(Nested& nested) { model->insertNestedDeviceChain(nested.model.get(), model->getNestedDeviceChainCount()); }

    base::core::SmartPtr<M> model;
    N* node = nullptr;
};

using EffectSelector = Container<zrv::core::EffectSelector, zrv::core::EffectSelectorNode>;
using InstrumentSelector = Container<zrv::core::InstrumentSelector, zrv::core::InstrumentSelectorNode>;
using NoteEffectSelector = Container<zrv::core::NoteEffectSelector, zrv::core::NoteEffectSelectorNode>;
using NoteEffectLayer = Container<zrv::core::NoteEffectLayer, zrv::core::NoteEffectLayerNode>;

// The time is a sample position within the block, the id that of an item in the index atom's type.
struct IndexEvent {
    int32_t time;
    int32_t id;
};

// Writes the events into the index node's outport, as its run would; the
// node must be idle (no callback), so that the selector's block leaves them.
inline void setIndexEvents(zrv::core::ChainSelectorNode& selector, std::initializer_list<IndexEvent> events)
{
    // A failed ASSERT returns from this helper alone; the calling test goes on with its next
    // statement.
    zrv::core::AbstractIntegerValueAtomNode* index = selector.indexNode();
    ASSERT_NE(index, nullptr);
    ASSERT_TRUE(index->processCallback().isEmpty()) << "the index node still runs";
    engine::EventBufferBase& buffer = *index->outport().buffer();
    // Drops what an earlier call left, so an empty list means a block without index changes.
    buffer.setCount(0);
    for (const IndexEvent& e : events)
        (void)index->outport().pushIntEvent(e.time, e.id);
}

inline void pushMidi(engine::EventOutport& port, int32_t time, uint32_t message)
{
    // The low four bits of the message give the channel: a status byte of 0x93 yields channel 3.
    // The whole message is stored as well, in midiMessage.
    NoteEvent event(time, static_cast<int32_t>(message & 0x0F), 0, NoteEvent::WRAPPED_MIDI_EVENT, 0.0f, 0);
    event.midiMessage = message;
    (void)static_cast<engine::EventBuffer<NoteEvent>*>(port.buffer())->push(event);
}

// A drum pads device; pads are nested chains with dedicated inputs.
struct Pads {
    explicit Pads(atom_bench::NodeBench& bench) : model(bench.object<zrv::core::DrumPads>(core()->getDrumPadsClass()))
    {
    }
    ~Pads()
    {
        // Chokes and pads are both taken out while the model still exists, since other objects
        // hold references to them.
        model->removeAllChokes();
        model->removeAllNestedDeviceChains();
    }
    zrv::core::DrumPadsNode& attach(atom_bench::NodeBench& bench)
    {
        // Apart from the constructor, so that a test can add pads and chokes before the node is
        // made or after it.
        node = dynamic_cast<zrv::core::DrumPadsNode*>(&bench.attach(*model));
        return *node;
    }
    void add(Nested& pad, int32_t key)
    {
        // The key is set before the insertion, so a node that is already attached meets the pad
        // with its final key.
        pad.model->setPlayNoteRaw(key);
        model->insertNestedDeviceChain(pad.model.get(), model->getNestedDeviceChainCount());
    }
    void choke(atom_bench::NodeBench& bench, int32_t source, int32_t destination)
    {
        // Source and destination are keys as given to add, not pad positions. The vector keeps
        // each choke referenced for as long as the rig lives.
        chokes.push_back(bench.object<zrv::core::DrumChoke>(core()->getDrumChokeClass()));
        chokes.back()->setSrcKeyRaw(source);
        chokes.back()->setDstKeyRaw(destination);
        model->insertChoke(chokes.back().get(), model->getChokeCount());
    }

    // The chokes go before their container.
    base::core::SmartPtr<zrv::core::DrumPads> model;
    // Members are destroyed in reverse order, so this vector has to stay declared after the model.
    std::vector<base::core::SmartPtr<zrv::core::DrumChoke>> chokes;
    zrv::core::DrumPadsNode* node = nullptr;
};

} // namespace device_chain_test
