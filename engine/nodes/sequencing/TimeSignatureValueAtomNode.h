// The node of the transport's time-signature value atom: the entry in force
// (where a signature starts, its word, measure and ticks), emitted as
// time-signature events (code 28) on outport 0 whenever it changes, which
// the transport node turns into the per-sample entries of the block time
// information.
//
// The entry changes by the user (message 2), by the one-lane automation
// chain of kind 5 (TimeSignatureAutomationInterpolator below) and by a
// launcher clip that starts (applyLauncherClipTimeSignature). Two entries
// differ when their position, word or measure differ; ticks alone never
// make an output event. A word that is not usable (engine/graph/
// TimeSignature.h) arrives as the default entry: position 0, 4/4.
//
// Hardware controls cannot set a time signature: normalised setting and
// stepping are ignored (the value stays, the first attempt is logged).
//
// Model thread: construction and initialize. Audio thread: the rest.
#pragma once

#include "engine/nodes/sequencing/TransportSources.h"
#include "engine/nodes/values/AutomationLaneChains.h"
#include "engine/nodes/values/ValueAtomNodeImpl.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/EventBuffer.h"
#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"
#include "engine/graph/TimeSignature.h"

#include "base/core/system/Realtime.h"
#include "base/core/system/Report.h"

#include <cstdint>

namespace zrv::core {

class TimeSignatureValueAtom;

// The interpolator of the time-signature chain: the events of the lane go
// through the delay ring like the simple interpolators'; an event whose
// word is not usable is let out with the default entry (its time and
// active flag kept). Before any event its value is the default entry.
class TimeSignatureAutomationInterpolator final : public SimpleAutomationInterpolator<TimeSignatureAutomationEvent> {
public:
    TimeSignatureAutomationInterpolator() noexcept { mValue = mDefault; }

    void feed(const Events* input, int32_t frames) noexcept VANTOR_NONBLOCKING override;
    const engine::TimeSignatureEntry& getDefaultEntry() const noexcept VANTOR_NONBLOCKING { return mDefault; }

private:
    engine::TimeSignatureEntry mDefault{};
};

class TimeSignatureValueAtomNode final : public ValueAtomNodeImpl<engine::TimeSignatureEntry>,
                                         public TransportTimeSignatureSource {
public:
    using Entry = engine::TimeSignatureEntry;
    using Chain = TimeSignatureAutomationLaneSequencerChain<TimeSignatureValueAtomNode>;
    static constexpr uint32_t kOutportType = 28;
    static constexpr uint32_t kOutportCapacity = 64;
    // Message 2: int32 word, int64 start (32.32 beats), int32 measure,
    // int32 ticks, bool (unused), bool assigning preset.

    explicit TimeSignatureValueAtomNode(TimeSignatureValueAtom& atom);
    ~TimeSignatureValueAtomNode() override;

    // The atom's entry applied (origin 0) and put on the outport at time 0.
    void initialize() override;

    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    // A source only wakes the node.
    void connectInport(uint32_t index, engine::Outport* source) noexcept VANTOR_NONBLOCKING override;

    // The word read as a signed number over 2^31 - 1, held to [0, 1].
    double getNormalizedValue() const noexcept VANTOR_NONBLOCKING override;
    // Ignored: no normalised value names a time signature.
    void setNormalizedValue(double x, engine::NodeOwner* mapping) noexcept VANTOR_NONBLOCKING override;
    bool isStepped() const noexcept VANTOR_NONBLOCKING override { return true; }
    // Ignored likewise.
    void stepValue(int32_t delta, double low, double high,
                   engine::NodeOwner* mapping) noexcept VANTOR_NONBLOCKING override;
    // Position 0, no time signature (0xFFFFFFFF).
    void resetReportedAutomationValue() noexcept VANTOR_NONBLOCKING override;
    // A kind-5 chain with a TimeSignatureAutomationInterpolator.
    ValueAutomationChain* createAutomationChain() override;

    // A launcher clip starts at sampleTime (24.8) in this block: start holds
    // its start position, measure and tick offset, clipWord its content's
    // signature. From the next block the clip's signature is in force (from
    // the next measure when the clip starts inside a bar), unless it lies
    // on the bar grid in force already; with track automation the clip
    // takes over from it (manual override).
    void applyLauncherClipTimeSignature(int32_t sampleTime, const Entry& start,
                                        uint32_t clipWord) noexcept VANTOR_NONBLOCKING;

    engine::ProcessCallback getProcessCallback() noexcept VANTOR_NONBLOCKING override;
    // One block.
    void process(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING;

    // --- the transport's side
    Entry currentTimeSignature() const noexcept VANTOR_NONBLOCKING override { return mLastOutput; }
    const engine::EventBufferBase* timeSignatureEvents() const noexcept VANTOR_NONBLOCKING override
    {
        return mOutport.buffer();
    }
    // The block step, unless the node is idle.
    void processTimeSignature(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING override;

    const Entry& getLastOutput() const noexcept VANTOR_NONBLOCKING { return mLastOutput; }
    engine::DiscreteParameterOutport& outport() noexcept VANTOR_NONBLOCKING { return mOutport; }

    // The entry of a word, a start and its measure and ticks: the default
    // entry when the word is not usable.
    static Entry entryOf(uint32_t word, int64_t position, int32_t measure, int32_t ticks) noexcept VANTOR_NONBLOCKING;
    // Whether two entries differ in position, word or measure.
    static bool differs(const Entry& a, const Entry& b) noexcept VANTOR_NONBLOCKING;

protected:
    void valueTakesEffect(Entry value) noexcept VANTOR_NONBLOCKING override;

private:
    void pushOutput(int32_t time, const Entry& entry) noexcept VANTOR_NONBLOCKING;
    void publishWord(uint32_t word) noexcept VANTOR_NONBLOCKING;
    // Logs once per process that a hardware control tried to set the value.
    void refuseHardwareValue() noexcept VANTOR_NONBLOCKING;

    TimeSignatureValueAtom& mAtom;    // model thread only
    base::core::ReportRing& mReports; // taken while the node is built
    Entry mLastOutput{};
    engine::DiscreteParameterOutport mOutport;
    engine::EventBuffer<TimeSignatureAutomationEvent> mLauncherEvents;
};

} // namespace zrv::core
