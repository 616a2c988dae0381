// The observer and LED nodes: values of observed ports, held notes and
// triggers, written as 32-bit words or bytes (AnalysisRecords.h).
#pragma once

#include "engine/nodes/analysis/AnalysisNodes.h"

#include "engine/graph/AtomNode.h"
#include "engine/graph/EventRecords.h"

#include "base/core/system/Realtime.h"

#include <array>
#include <cstdint>
#include <memory>

namespace zrv::core {

class BooleanObserverAtom;
class CyclicBufferAnalysisComponent;
class IntObserverAtom;
class NoteLedAtom;
class NoteObserverAtom;
class PolyphonicObserverAtom;
class TriggerLedAtom;

// boolean_observer_atom: byte 0 = the first event's value in blocks with
// events; 0 when idle.
class BooleanObserverAtomNode final : public SharedMemoryAnalysisAtomNode {
public:
    explicit BooleanObserverAtomNode(BooleanObserverAtom& atom);
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    engine::ProcessCallback runningCallback() noexcept VANTOR_NONBLOCKING override;
    void writeIdle() noexcept VANTOR_NONBLOCKING override;
};

// int_observer_atom: every block the discrete parameter's first value, or
// the block's last int event, or 0 in a block without one; 0 when idle.
class IntObserverAtomNode final : public SharedMemoryAnalysisAtomNode {
public:
    explicit IntObserverAtomNode(IntObserverAtom& atom);
    void connectVoiceInport(uint32_t inport, uint32_t voice,
                            engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    engine::ProcessCallback runningCallback() noexcept VANTOR_NONBLOCKING override;
    void writeIdle() noexcept VANTOR_NONBLOCKING override;

    bool mDiscreteParameter = false;
};

// note_observer_atom: note events delayed by the analysis delay through a
// ring of 4,096 (a full ring drops the new event and counts it), applied to
// the held and ended key sets, velocities and expressions of the record.
class NoteObserverAtomNode final : public SharedMemoryAnalysisAtomNode {
public:
    static constexpr uint32_t kRingSize = 4096;

    explicit NoteObserverAtomNode(NoteObserverAtom& atom);
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    uint64_t droppedEvents() const noexcept VANTOR_NONBLOCKING { return mDropped; }
    bool isHeld(int32_t key) const noexcept VANTOR_NONBLOCKING
    {
        return key >= 0 && key < 128 && (mHeld[static_cast<size_t>(key) >> 6] >> (key & 63) & 1u) != 0;
    }

private:
    engine::ProcessCallback runningCallback() noexcept VANTOR_NONBLOCKING override;
    void apply(const engine::NoteEvent& event, std::byte* data) noexcept VANTOR_NONBLOCKING;

    std::unique_ptr<engine::NoteEvent[]> mRing;
    uint32_t mRead = 0;
    uint32_t mWrite = 0;
    uint64_t mDropped = 0;
    uint64_t mHeld[2] = {};
    uint64_t mEnded[2] = {};
};

// note_led_atom: int32 1 while any key of any channel is held.
class NoteLedAtomNode final : public SharedMemoryAnalysisAtomNode {
public:
    explicit NoteLedAtomNode(NoteLedAtom& atom);
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    engine::ProcessCallback runningCallback() noexcept VANTOR_NONBLOCKING override;
    void writeIdle() noexcept VANTOR_NONBLOCKING override;

    std::array<uint64_t, 16 * 2> mHeld{}; // 16 channels x 128 keys
};

// trigger_led_atom: int32 1 for 0.1 s after the last trigger, written when
// the state changes.
class TriggerLedAtomNode final : public SharedMemoryAnalysisAtomNode {
public:
    explicit TriggerLedAtomNode(TriggerLedAtom& atom);
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

private:
    engine::ProcessCallback runningCallback() noexcept VANTOR_NONBLOCKING override;
    void writeIdle() noexcept VANTOR_NONBLOCKING override;

    float mHoldRemaining = 0.0f; // samples
};

// cyclic_buffer_analysis_component: writes nothing; the atom holds the
// buffer's size and type for the user interface.
class CyclicBufferAnalysisComponentNode final : public SharedMemoryAnalysisAtomNode {
public:
    explicit CyclicBufferAnalysisComponentNode(CyclicBufferAnalysisComponent& atom);

private:
    bool inputsReady() const noexcept VANTOR_NONBLOCKING override { return false; }
    engine::ProcessCallback runningCallback() noexcept VANTOR_NONBLOCKING override { return {}; }
};

// polyphonic_observer_atom: per active voice the first samples of up to
// three dimensions. An atom with a helper node of its own, whose
// shouldUpdate gates the callback.
class PolyphonicObserverAtomNode final : public AbstractAtomNode {
public:
    static constexpr int32_t kMaxVoices = 128;

    explicit PolyphonicObserverAtomNode(PolyphonicObserverAtom& atom);
    ~PolyphonicObserverAtomNode() override;

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    // Inport d of voice v is input v x 3 + d.
    void connectVoiceInport(uint32_t inport, uint32_t voice,
                            engine::Outport* source) noexcept VANTOR_NONBLOCKING override;
    uint32_t getNodeInportCount() const noexcept VANTOR_NONBLOCKING override { return 3; }
    uint32_t getNodeInportType(uint32_t index) const noexcept VANTOR_NONBLOCKING override
    {
        return index < 3 ? 0u : engine::kNoPortType;
    }
    void deactivate() noexcept VANTOR_NONBLOCKING override;
    void processCallbackChanged(const engine::ProcessCallback& callback) noexcept VANTOR_NONBLOCKING override;
    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;

    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;
    EngineSharedMemoryHelperNode* helperNode() const noexcept VANTOR_NONBLOCKING { return mHelper.get(); }

private:
    void writeIdle() noexcept VANTOR_NONBLOCKING;

    EmbeddedHelperNode mHelper;
    AnalysisInports mInports;
    int32_t mDimensions;
};

} // namespace zrv::core
