// The node of a value atom: the value as the audio thread sees it.
//
// A value reaches the node from the user (message 2, typed), from
// automation (the automation run writes the typed node's applied value and
// pending events), from modulation mappings (child container 0), from
// hardware controls (setNormalizedValue, stepValue) and from the graph (the
// typed value inports). The node hands value changes to automation
// recording (the enclosing track's recorder), and publishes the value into
// the record of its embedded shared-memory helper.
//
// The node never calls its model object: it reports through postToModel
// (ValueAtomMessages.h). Construction and initialize run on the model
// thread while the node is built; everything else on the audio thread.
#pragma once

#include "engine/nodes/analysis/AnalysisNodes.h"
#include "engine/nodes/values/AutomationRecorder.h"
#include "engine/nodes/values/ValueAtomMessages.h"

#include "engine/dsp/AudioBuffer.h"
#include "engine/graph/AtomNode.h"

#include "base/core/system/Realtime.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace zrv::core {

class ValueAtom;

// The automation-lane chain of a value as the value node sees it (built by
// createAutomationChain, owned by the automation lane's node).
class ValueAutomationChain {
public:
    virtual ~ValueAutomationChain() = default;
    // Copies the delay into the chain and every lane.
    virtual void setTimeAlignmentDelay(int32_t delay) noexcept VANTOR_NONBLOCKING = 0;
    // Whether the lane's interpolator plays.
    virtual bool isLanePlaying(uint32_t lane) const noexcept VANTOR_NONBLOCKING = 0;
    // Whether any lane plays.
    virtual bool isAnyLanePlaying() const noexcept VANTOR_NONBLOCKING = 0;
};

// What a modulation mapping's node offers the value node it modulates.
// Audio thread.
class ModulationInput {
public:
    virtual ~ModulationInput() = default;
    // Whether the mapping modulates per voice.
    virtual bool isPolyphonicModulation() const noexcept VANTOR_NONBLOCKING = 0;
    virtual float getModulationAmount() const noexcept VANTOR_NONBLOCKING = 0;
    // The source's mono signal for the block (delayed when the mapping has a
    // delay line), or null without a source.
    virtual const engine::AudioBuffer* getSourceSignal(engine::BlockTimeInfo& time) noexcept VANTOR_NONBLOCKING = 0;
    // The source's signal of one voice, or null.
    virtual const engine::AudioBuffer* getVoiceSignal(uint32_t voice) noexcept VANTOR_NONBLOCKING = 0;
};

class ValueAtomNode : public AtomNode {
public:
    static constexpr uint32_t kModulationContainer = 0;
    // Modulation mappings per value; more are refused.
    static constexpr uint32_t kMaximumModulations = 32;
    // The most frames a modulation sum covers (the largest engine block).
    static constexpr int32_t kModulationFrames = 1024;
    using ModulationBuffer = engine::LocalAudioBuffer<kModulationFrames>;

    // Reads the atom's flags and delay, builds the embedded helper's node
    // and looks up the recorder (model thread).
    explicit ValueAtomNode(ValueAtom& atom);
    ~ValueAtomNode() override;

    // The component node's settings, then the modulation mappings' nodes
    // into container 0 and the publication state. Model thread.
    void attachSettingsNode() override;
    // The messages of the value-atom protocol; others go to the atom node.
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;
    // The atom node's activation of the voices, then automation pending.
    void activate() noexcept VANTOR_NONBLOCKING override;
    // Container 0 only: the mapping nodes (not owned).
    void addChild(uint32_t containerIndex, engine::EngineNode* child,
                  uint32_t position) noexcept VANTOR_NONBLOCKING override;
    void removeChild(uint32_t containerIndex, engine::EngineNode* child,
                     uint32_t position) noexcept VANTOR_NONBLOCKING override;
    void clearChildren(uint32_t containerIndex) noexcept VANTOR_NONBLOCKING override;
    // The mapping nodes forget this node as their parent.
    void onDispose() noexcept VANTOR_NONBLOCKING override;

    // --- the value-atom operations -------------------------------------------
    virtual void attachAutomationChain(ValueAutomationChain* chain) noexcept VANTOR_NONBLOCKING = 0;
    virtual void detachAutomationChain() noexcept VANTOR_NONBLOCKING = 0;
    // The chain the value follows (null: none).
    virtual ValueAutomationChain* getAutomationChain() const noexcept VANTOR_NONBLOCKING = 0;
    virtual void resetReportedAutomationValue() noexcept VANTOR_NONBLOCKING = 0;
    // A new chain of the value's type, or null where the kind has none yet.
    // Model thread.
    virtual ValueAutomationChain* createAutomationChain();
    // After a publication change. Default nothing.
    virtual void sharedMemoryChanged(void* unused) noexcept VANTOR_NONBLOCKING;
    // The value mapped to [0, 1].
    virtual double getNormalizedValue() const noexcept VANTOR_NONBLOCKING = 0;
    // The value from [0, 1] for a hardware-control mapping (its model
    // object, or null).
    virtual void setNormalizedValue(double x, engine::NodeOwner* mapping) noexcept VANTOR_NONBLOCKING = 0;
    virtual bool isStepped() const noexcept VANTOR_NONBLOCKING;
    // A broken contract unless the kind is stepped.
    virtual void stepValue(int32_t delta, double low, double high,
                           engine::NodeOwner* mapping) noexcept VANTOR_NONBLOCKING;
    // Told when the polyphonic-modulation state changes.
    virtual void modulationModeChanged(bool polyphonic) noexcept VANTOR_NONBLOCKING;

    // Sets the flag and reports it (when automation is allowed); records the
    // override's end with a recorder.
    void setManualOverride(bool on) noexcept VANTOR_NONBLOCKING;
    void setPlayingClipAutomation(bool on) noexcept VANTOR_NONBLOCKING;
    void recordEndOfTouch() noexcept VANTOR_NONBLOCKING;
    void updateModulatedFlags() noexcept VANTOR_NONBLOCKING;
    // Set and cleared by the track recorder and the automation run.
    void setTouchRecording(bool on) noexcept VANTOR_NONBLOCKING { mFlags.touchRecording = on; }

    bool isManualOverride() const noexcept VANTOR_NONBLOCKING { return mFlags.manualOverride; }
    bool hasTrackAutomation() const noexcept VANTOR_NONBLOCKING { return mFlags.hasTrackAutomation; }
    bool isTouchRecording() const noexcept VANTOR_NONBLOCKING { return mFlags.touchRecording; }
    bool hasModulation() const noexcept VANTOR_NONBLOCKING { return mFlags.hasModulation; }
    bool hasPolyphonicModulation() const noexcept VANTOR_NONBLOCKING { return mFlags.hasPolyphonicModulation; }
    bool isAutomationPending() const noexcept VANTOR_NONBLOCKING { return mFlags.automationPending; }
    bool isPlayingClipAutomation() const noexcept VANTOR_NONBLOCKING { return mFlags.playingClipAutomation; }
    bool isAutomationAllowed() const noexcept VANTOR_NONBLOCKING { return mFlags.automationAllowed; }
    int32_t getTimeAlignmentDelay() const noexcept VANTOR_NONBLOCKING { return mTimeAlignmentDelay; }
    AutomationRecorder* getRecorder() const noexcept VANTOR_NONBLOCKING { return mRecorder; }
    // Model thread, while the node is built or before it joins the graph.
    void setRecorder(AutomationRecorder* recorder) noexcept { mRecorder = recorder; }
    uint32_t getModulationCount() const noexcept VANTOR_NONBLOCKING { return mModulationCount; }
    engine::EngineNode* getModulation(uint32_t index) const noexcept VANTOR_NONBLOCKING
    {
        return index < mModulationCount ? mModulations[index] : nullptr;
    }
    ModulationInput* getModulationInput(uint32_t index) const noexcept VANTOR_NONBLOCKING
    {
        return index < mModulationCount ? mInputs[index] : nullptr;
    }
    // sum := the sum of amount x signal over the mappings that are not (or,
    // with polyphonic, that are) polyphonic, for the block or the voice;
    // constant zero when none has a signal. frames at most
    // kModulationFrames. Answers whether any mapping added a signal.
    bool sumModulation(engine::BlockTimeInfo& time, engine::AudioBuffer& sum,
                       int32_t frames) noexcept VANTOR_NONBLOCKING;
    bool sumVoiceModulation(uint32_t voice, engine::AudioBuffer& sum, int32_t frames) noexcept VANTOR_NONBLOCKING;
    EngineSharedMemoryHelperNode* getHelperNode() const noexcept VANTOR_NONBLOCKING { return mHelper.get(); }
    // Whether the user interface wants the value.
    bool isPublishing() const noexcept VANTOR_NONBLOCKING { return mPublishing; }
    // The record's data area when it holds the published value, else null.
    std::byte* publishedAddress() const noexcept VANTOR_NONBLOCKING
    {
        return mHelper.dataFor(records::PublishedValue::bytes);
    }

protected:
    // Clears the disabled flag and refreshes, telling the parent.
    void wake() noexcept VANTOR_NONBLOCKING;
    // Appends an entry when a recorder is known.
    void record(double value, double previous, RecordedValueKind kind) noexcept VANTOR_NONBLOCKING;
    void clearAutomationPending() noexcept VANTOR_NONBLOCKING { mFlags.automationPending = false; }
    // The typed delay handling (message 17): stores it; the kinds copy it
    // into their chain.
    virtual void timeAlignmentDelayChanged(int32_t delay) noexcept VANTOR_NONBLOCKING;

private:
    struct Flags {
        bool manualOverride : 1;
        bool hasTrackAutomation : 1;
        bool touchRecording : 1;
        bool hasModulation : 1;
        bool hasPolyphonicModulation : 1;
        bool automationPending : 1;
        bool playingClipAutomation : 1;
        bool automationAllowed : 1;
    };
    static_assert(sizeof(Flags) == 1, "the eight flags are one byte");

    void publicationChanged() noexcept VANTOR_NONBLOCKING;

    Flags mFlags{};
    int32_t mTimeAlignmentDelay = 0;
    AutomationRecorder* mRecorder = nullptr;
    std::array<engine::EngineNode*, kMaximumModulations> mModulations{};
    std::array<ModulationInput*, kMaximumModulations> mInputs{}; // the mappings' side, null for other nodes
    uint32_t mModulationCount = 0;
    EmbeddedHelperNode mHelper;
    bool mPublishing = false;
    ValueAtom& mAtom; // model thread only (attachSettingsNode)
};

} // namespace zrv::core
