// The node of an atom: one processor per voice, made from a processor
// description on the model thread and swapped in between blocks.
//
// The model side (zrv::core::Atom, through AtomProcessorFactory) builds a
// description and the processors and sends them in two messages:
// - kVoiceCountMessage (0x10000000), a VoiceCountArguments pack: the new
//   voice count, and an empty vector with room for the processors that a
//   smaller count retires;
// - kProcessorSetMessage (0x10000001), a ProcessorSetArguments pack: the new
//   description and processors.
// The node moves what it retires (the processors past the first, the old
// description and processors) into the pack, and the node manager destroys
// the pack on the model thread with the applied transaction: nothing is
// deleted on the audio thread. Every other message goes to every processor.
//
// Readiness: the node runs once its first processor's required inports are
// connected (at once without inports); until then its callback is empty.
// The callback is the first processor's own when one voice runs plainly;
// otherwise one of four node functions, all voices or the voices the
// enclosing module marks active (AtomModule), at the block's time record or
// its oversampled copy.
//
// Threads: the messages, the port edits and the per-block functions run on
// the audio thread (the port edits also on the model thread while the node
// is built); initialize on the model thread.
#pragma once

#include "base/core/system/Realtime.h"
#include "engine/graph/Arguments.h"
#include "engine/graph/ComponentNode.h"
#include "engine/graph/ProcessorDescription.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {
class Outport;
struct BlockTimeInfo;

using ProcessorVector = std::vector<std::unique_ptr<Processor>>;

// The model side of an atom, as its node sees it. Model thread.
class AtomProcessorFactory {
public:
    virtual ~AtomProcessorFactory() = default;
    // A new description of the atom's processors.
    virtual std::unique_ptr<ProcessorDescription> describeProcessor() = 0;
    // One processor per voice, from a temporary description.
    virtual std::unique_ptr<ProcessorVector> createProcessors() = 0;
    // Whether the atom runs processors at all.
    virtual bool wantsProcessor() const = 0;
};

// kVoiceCountMessage's pack: slot 0 the count (int32), and room for the
// processors the node retires. Destroyed on the model thread.
class VoiceCountArguments final : public Arguments {
public:
    // room: the processors the node may hold now.
    VoiceCountArguments(int32_t voices, size_t room);
    std::unique_ptr<ProcessorVector> retired;
};

// kProcessorSetMessage's pack: the new set on the way in, the old one on the
// way back. Destroyed on the model thread.
class ProcessorSetArguments final : public Arguments {
public:
    ProcessorSetArguments(std::unique_ptr<ProcessorDescription> description,
                          std::unique_ptr<ProcessorVector> processors) noexcept;
    std::unique_ptr<ProcessorDescription> description;
    std::unique_ptr<ProcessorVector> processors;
};

} // namespace engine

namespace zrv::core {

class VoiceStateTable;

// The enclosing module of atom nodes (the generic module's root node):
// per-voice active flags, the step list that installing processors
// invalidates, and for the note-handling atoms the voice table and the
// request to keep processing. Audio thread.
class AtomModule {
public:
    virtual ~AtomModule() = default;
    // Whether voice is active in the module (false past its voices).
    virtual bool isVoiceActive(int32_t voice) const noexcept VANTOR_NONBLOCKING = 0;
    // The node got new processors: drop its steps and rebuild the list.
    virtual void atomProcessorsInstalled(engine::EngineNode* node) noexcept VANTOR_NONBLOCKING = 0;
    // The module's voice table (engine/nodes/devices), which the voice
    // allocator marks and the voice combiner ends; null (the default) for a
    // module without one.
    virtual VoiceStateTable* getVoiceStateTable() noexcept VANTOR_NONBLOCKING;
    // A node inside asks the module to keep processing although no voice
    // may play (a true-mono voice allocator); once asked it stays so.
    // Default nothing.
    virtual void requestContinuousProcessing() noexcept VANTOR_NONBLOCKING;
    // Whether the module plays one voice at a time whose stacked voices stay
    // on (true, the default), so that only a released voice fades out.
    virtual bool isTrueMono() const noexcept VANTOR_NONBLOCKING;
};

class AbstractAtomNode : public ComponentNode {
public:
    static constexpr int32_t kProcessorSetMessage = 0x10000001;

    explicit AbstractAtomNode(engine::NodeOwner* component) noexcept : ComponentNode(component) {}
    ~AbstractAtomNode() override;

    // Answers true: the node of an atom.
    virtual bool isAtomNode() const noexcept VANTOR_NONBLOCKING;
    // The message to every processor, in voice order.
    virtual void forwardMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING;
    // For each processor installed, before its callback is refreshed.
    // Default nothing.
    virtual void processorInstalled(engine::Processor* processor) noexcept VANTOR_NONBLOCKING;
    // After a voice count change; default nothing.
    virtual void polyphonyChanged(bool polyphonic) noexcept VANTOR_NONBLOCKING;
    // Whether the enclosing module may run the node's voices on the parallel
    // executor (its step-list rebuild asks); default true.
    virtual bool allowsParallelVoices() const noexcept VANTOR_NONBLOCKING;

    // Swaps the node's processors with incoming (which then holds the old
    // ones, for the caller to delete off the audio thread), sets them up and
    // tells the parent and the module.
    void installProcessors(engine::ProcessorVector& incoming) noexcept VANTOR_NONBLOCKING;
    // The enclosing module (the parent, when it is one), or null; looked up
    // when the parent changes.
    AtomModule* findModuleNode() const noexcept VANTOR_NONBLOCKING { return mModule; }
    void setParent(engine::Processable* parent) noexcept VANTOR_NONBLOCKING override;

    uint32_t getProcessorCount() const noexcept VANTOR_NONBLOCKING { return static_cast<uint32_t>(mProcessors.size()); }
    engine::Processor* getProcessor(uint32_t voice) const noexcept VANTOR_NONBLOCKING
    {
        return voice < mProcessors.size() ? mProcessors[voice].get() : nullptr;
    }
    const engine::ProcessorDescription* getDescription() const noexcept VANTOR_NONBLOCKING
    {
        return mDescription.get();
    }
    bool isReady() const noexcept VANTOR_NONBLOCKING { return mReady; }
    // Whether the callback runs every voice (else those the module marks).
    bool runsAllVoices() const noexcept VANTOR_NONBLOCKING { return mAllVoices; }

protected:
    // Takes the description (handing the old one back in it).
    void swapDescription(std::unique_ptr<engine::ProcessorDescription>& description) noexcept VANTOR_NONBLOCKING;
    // Processors past the first go into retired (as far as its room goes;
    // null retired: deleted here, model thread only).
    void retireProcessorsPastFirst(engine::ProcessorVector* retired) noexcept VANTOR_NONBLOCKING;

    engine::ProcessorVector mProcessors;
    std::unique_ptr<engine::ProcessorDescription> mDescription;
    bool mReady = false;
    bool mPolyphonicInput = false;
    bool mPolyphonicOutput = false;
    bool mNoDirect = false; // set by nodes that must always run through the node
    bool mAllVoices = true;

private:
    AtomModule* mModule = nullptr;
};

// Aligned to 64 bytes, as graph objects are: new gives aligned storage.
class alignas(64) AtomNode : public AbstractAtomNode {
public:
    // atom: the model side (not owned); may be null for a node without one
    // (tests), which then installs nothing in initialize.
    AtomNode(engine::NodeOwner* component, engine::AtomProcessorFactory* atom) noexcept
        : AbstractAtomNode(component), mAtom(atom)
    {
    }

    // The voice count, then the first description and, when the atom wants
    // them, the first processors. Model thread, while the node is built.
    void initialize() override;

    // kVoiceCountMessage, kProcessorSetMessage; others go to the processors.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    // Stores the count and the polyphony flags; below 2 the processors past
    // the first are deleted (model thread only: on the audio thread the
    // message retires them into its pack).
    void setVoiceCount(int32_t voices) noexcept VANTOR_NONBLOCKING override;

    // --- ports ---------------------------------------------------------------
    engine::Outport* getOutport(uint32_t index) noexcept VANTOR_NONBLOCKING override;
    engine::Outport* getVoiceOutport(uint32_t outport, uint32_t voice) noexcept VANTOR_NONBLOCKING override;
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    // Connects (or, with null, disconnects) the voice's inport, then checks
    // readiness against that processor and refreshes its callback.
    void connectVoiceInport(uint32_t inport, uint32_t voice,
                            engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeInportCount() const noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeOutportCount() const noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeOutportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override;
    bool hasPolyphonicInput() const noexcept VANTOR_NONBLOCKING override;
    bool hasPolyphonicOutput() const noexcept VANTOR_NONBLOCKING override;

    // --- activation --------------------------------------------------------
    void activate() noexcept VANTOR_NONBLOCKING override;
    void deactivate() noexcept VANTOR_NONBLOCKING override;
    // Only with more than one voice and a valid index.
    void activateVoice(int32_t voice) noexcept VANTOR_NONBLOCKING override;
    void deactivateVoice(int32_t voice) noexcept VANTOR_NONBLOCKING override;

    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

private:
    // The voices the per-block functions run: the processors, at most the
    // voice count (processors a plain count message could not retire wait
    // unused for the next set).
    uint32_t runningVoices() const noexcept VANTOR_NONBLOCKING;
    void voiceCountChanged(int32_t voices, engine::ProcessorVector* retired) noexcept VANTOR_NONBLOCKING;
    engine::BlockTimeInfo* oversampledTime(engine::BlockTimeInfo* time) const noexcept VANTOR_NONBLOCKING;

    void runAllVoices(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    void runAllVoicesOversampled(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    void runActiveVoices(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    void runActiveVoicesOversampled(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    engine::AtomProcessorFactory* mAtom;
};

} // namespace zrv::core
