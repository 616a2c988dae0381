// The processor of tresk_atom, one per voice: it binds the engine's port
// buffers to the arguments of the compiled code's process function and calls
// it once per block.
//
// The instance it runs comes from its node: at initialisation (model thread)
// or in node message 0 (audio thread), where takeComponent swaps it with the
// pack's entry, so that the instance it let go is released with the pack on
// the model thread. Without an instance, or with one whose compiled ports do
// not fit the processor's ports, it has no callback and does not run.
//
// Per block: disconnected audio inputs read one static zero block (sized on
// the model thread for the largest installed Descriptor, ensureZeroBlock),
// flagged constant; audio outputs the code flags constant are stored as one
// frame repeated over 8 slots; the status sets (0) or clears (1) the node's
// activity flag. A block whose rate or frame count differs from the
// Descriptor's (the engine changed under an installed instance) is silence,
// reported once. A failed assertion in compiled code writes "TreskAtom: , "
// and the message and ends the process.
//
// Processor messages 1 and 2 (recording an execution test case) are
// accepted and ignored: see the tresk README.
//
// Threads: construction, takeComponent at initialisation and
// ensureZeroBlock on the model thread; everything else on the audio thread.
#pragma once

#include "tresk/lang/ComponentInterface.h"

#include "engine/graph/DynamicPortsProcessor.h"

#include "base/core/object/Object.h"
#include "base/core/system/Realtime.h"
#include "base/core/system/Report.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {
class AudioInport;
class AudioOutport;
class EventInport;
class EventOutport;
struct BlockTimeInfo;
} // namespace engine

namespace zrv::common_atoms {

class TreskAtomNode;

class alignas(64) TreskAtomProcessor final : public engine::DynamicPortsProcessor {
public:
    static constexpr int32_t kComponentMessage = 0;
    static constexpr int32_t kStartRecordingMessage = 1;
    static constexpr int32_t kStopRecordingMessage = 2;
    // The compiled port counts the processor binds (the JIT refuses more).
    static constexpr size_t kMaximumInputs = 64;
    static constexpr size_t kMaximumOutputs = 32;

    explicit TreskAtomProcessor(const engine::ProcessorDescription& description);
    // Releases the instance.
    ~TreskAtomProcessor() override;

    // The node whose activity flag the status drives; set by the node.
    void setNode(TreskAtomNode* node) noexcept VANTOR_NONBLOCKING { mNode = node; }
    // Swaps instance in: the processor takes it with the reference it holds
    // (null: none) and instance gets the one the processor held, with its
    // reference: nothing is counted or freed here. With an instance: binds
    // the ports, runs the compiled initValueOutports over the event outputs,
    // then refreshes the callback and tells the parent.
    void takeComponent(tresk::lang::ComponentInterface*& instance) noexcept VANTOR_NONBLOCKING;
    tresk::lang::ComponentInterface* getComponent() const noexcept VANTOR_NONBLOCKING { return mComponent; }
    // Whether the instance's compiled ports fit the processor's ports.
    bool isBound() const noexcept VANTOR_NONBLOCKING { return mBound; }

    // Instances arrive through the node, which calls takeComponent, so that
    // the one let go can go back with its pack; every message sent to the
    // processor itself is ignored.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    void activate() noexcept VANTOR_NONBLOCKING override;
    void deactivate() noexcept VANTOR_NONBLOCKING override;
    // Compiled code reads an unconnected port as constant zero.
    bool canRunWithoutInport(uint32_t index) const noexcept VANTOR_NONBLOCKING override;
    // process while bound, else none.
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    // The grow function of event-output views: the view's buffer grows to
    // twice the view's capacity from the event reserve (never the heap: it
    // runs inside compiled process), and the view takes its new capacity and
    // data; a buffer that cannot grow leaves the view as it was.
    static void growEventOutput(tresk::lang::EventBufferView* view) noexcept VANTOR_NONBLOCKING;

    // Makes the static zero block hold at least the descriptor's largest
    // audio input (channels x block size floats) and at least 8 floats.
    // Earlier blocks stay allocated: an audio thread may still read one.
    // Model thread; std::bad_alloc when memory runs out.
    static void ensureZeroBlock(const tresk::lang::ComponentInterface::Descriptor& descriptor);
    // The current zero block and its length in floats.
    static const float* zeroBlock() noexcept VANTOR_NONBLOCKING;
    static size_t zeroBlockFloats() noexcept VANTOR_NONBLOCKING;

private:
    // Resolves the Descriptor's engine port indices to the processor's ports
    // of the right kind; false when one is out of range or of another kind.
    bool bindPorts() noexcept VANTOR_NONBLOCKING;
    void silenceOutputs() noexcept VANTOR_NONBLOCKING;

    TreskAtomNode* mNode = nullptr;
    // Counted: released by the destructor (model thread).
    tresk::lang::ComponentInterface* mComponent = nullptr;
    base::core::ReportRing& mReports;
    // Per inport / outport: what kind of port it is (PortKind), set at
    // construction.
    std::vector<uint8_t> mInportKinds;
    std::vector<uint8_t> mOutportKinds;
    bool mBound = false;
    bool mMismatchReported = false;
    size_t mAudioInputCount = 0;
    size_t mAudioOutputCount = 0;
    size_t mEventInputCount = 0;
    size_t mEventOutputCount = 0;
    engine::AudioInport* mAudioInputs[kMaximumInputs] = {};
    engine::AudioOutport* mAudioOutputs[kMaximumOutputs] = {};
    engine::EventInport* mEventInputs[kMaximumInputs] = {};
    engine::EventOutport* mEventOutputs[kMaximumOutputs] = {};
};

} // namespace zrv::common_atoms
