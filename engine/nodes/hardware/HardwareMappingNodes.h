// The nodes of the hardware-controller mappings: what the document's
// hardware controls drive on the audio thread.
//
// - HardwareControllerMappingsNode: one per connected controller, its
//   controls' nodes in container 0 in control-index order.
// - HardwareControlMappingsNode: one control; pressed follows kinds 0 and
//   1 of the events (HardwareControllerEvent::apply); touch and release do
//   nothing here. Buttons add nothing.
// - ContinuousHardwareControlNode: a knob, fader or encoder; its parameter
//   mappings' nodes in container 0 (child edits of other containers are a
//   broken contract: "Not implemented"). touch and release reach every
//   mapping; a mapping added while touched is touched at once, one removed
//   while touched is released first.
// - The absolute control applies a position with take-over
//   (controllerTakeOverMode), the relative control an amount scaled by its
//   sensitivity, in steps of its step size for stepped parameters.
// - HardwareControlParameterMappingNode: one value atom's node within
//   [min, max] of its normalised range. touch posts message 28 to the value
//   atom, release records the end of the touch with the value's automation
//   recorder (when it has one) and posts 29.
//
// Nodes are built on the model thread (the parameter's node is taken then,
// and again by resolveReferences); everything else runs on the audio
// thread. The mapping holds its parameter weakly: one destroyed or deleted
// (with the device holding it, say) is let go of by message before its node
// is freed, and the mapping does nothing from then on. The parameter's value is set with the control's mappings object
// as the origin, so that the value atom knows which control moved it.
#pragma once

#include "engine/nodes/hardware/HardwareControllerEvent.h"
#include "engine/nodes/hardware/HardwareControllerMappingsMessages.h"

#include "engine/graph/EngineObjectNode.h"
#include "engine/graph/NodeChildContainer.h"

#include "base/core/system/Realtime.h"

#include <cstdint>

namespace zrv::core {

class AbsoluteHardwareControlMappings;
class AbsoluteHardwareControlParameterMapping;
class HardwareControllerMappings;
class HardwareControlParameterMapping;
class RelativeHardwareControlMappings;
class RelativeHardwareControlParameterMapping;
class ValueAtomNode;

// The controller take-over mode (the preference controller_take_over_mode):
// how an absolute control takes over a parameter it does not sit on.
namespace take_over {
inline constexpr int32_t kImmediate = 0;
inline constexpr int32_t kCatch = 1;
inline constexpr int32_t kValueScaling = 3;
} // namespace take_over

// The process-wide mode, catch until the preferences publish one. Set on the
// preferences' model thread, read on the audio thread.
void setControllerTakeOverMode(int32_t mode) noexcept;
int32_t controllerTakeOverMode() noexcept VANTOR_NONBLOCKING;

// ---- parameter mappings --------------------------------------------------------

class alignas(64) HardwareControlParameterMappingNode : public EngineObjectNode {
public:
    static constexpr int32_t kMinValueMessage = 0; // double
    static constexpr int32_t kMaxValueMessage = 1; // double
    // The parameter's value atom node (pointer), or null: its parameter was
    // destroyed or deleted. Message 2 is the relative mapping's.
    static constexpr int32_t kParameterNodeMessage = 3;

    explicit HardwareControlParameterMappingNode(HardwareControlParameterMapping& mapping) noexcept;

    // Takes the parameter's node and the range. Model thread.
    void initialize() override;
    // Takes the parameter's node again (it may have been made since).
    void resolveReferences() override;
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;

    // Message 28 to the parameter's value atom.
    void touch() noexcept VANTOR_NONBLOCKING;
    // The end-of-touch entry (with a recorder), then message 29.
    void release() noexcept VANTOR_NONBLOCKING;

    // A position of an absolute control, an amount of a relative one; each
    // kind of mapping takes its own and ignores the other.
    virtual void applyAbsoluteValue(double x, bool force, engine::NodeOwner* origin) noexcept VANTOR_NONBLOCKING;
    virtual void applyRelativeAmount(double a, double stepSize, engine::NodeOwner* origin) noexcept VANTOR_NONBLOCKING;

    ValueAtomNode* getParameterNode() const noexcept VANTOR_NONBLOCKING { return mParameter; }
    double getMinValue() const noexcept VANTOR_NONBLOCKING { return mMinValue; }
    double getMaxValue() const noexcept VANTOR_NONBLOCKING { return mMaxValue; }

private:
    void takeParameterNode();

    HardwareControlParameterMapping& mMapping; // model thread only
    ValueAtomNode* mParameter = nullptr;
    double mMinValue = 0.0;
    double mMaxValue = 1.0;
};

class alignas(64) AbsoluteHardwareControlParameterMappingNode final : public HardwareControlParameterMappingNode {
public:
    // The report of a change of hasBeenCaught: one bool.
    static constexpr int32_t kCaughtReport = 2;

    explicit AbsoluteHardwareControlParameterMappingNode(AbsoluteHardwareControlParameterMapping& mapping) noexcept;

    // The position x (0-1) of the control; force takes over whatever the
    // mode. origin: the control's mappings object.
    void applyAbsoluteValue(double x, bool force, engine::NodeOwner* origin) noexcept VANTOR_NONBLOCKING override;

    bool hasBeenCaught() const noexcept VANTOR_NONBLOCKING { return mHasBeenCaught; }
    // -1: none yet.
    double getLastControlValue() const noexcept VANTOR_NONBLOCKING { return mLastControlValue; }
    double getLastSetValue() const noexcept VANTOR_NONBLOCKING { return mLastSetValue; }

private:
    void takeOver(double x, engine::NodeOwner* origin) noexcept VANTOR_NONBLOCKING;

    bool mHasBeenCaught = false;
    double mLastControlValue = -1.0;
    double mLastSetValue = -1.0;
};

class alignas(64) RelativeHardwareControlParameterMappingNode final : public HardwareControlParameterMappingNode {
public:
    static constexpr int32_t kSensitivityMessage = 2; // double

    explicit RelativeHardwareControlParameterMappingNode(RelativeHardwareControlParameterMapping& mapping) noexcept;

    void initialize() override;
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;

    // An amount a (after the control's sensitivity) in steps of stepSize
    // for a stepped parameter; what the parameter did not take is kept as
    // the residue for the next amount of the same sign.
    void applyRelativeAmount(double a, double stepSize, engine::NodeOwner* origin) noexcept VANTOR_NONBLOCKING override;

    double getSensitivity() const noexcept VANTOR_NONBLOCKING { return mSensitivity; }
    double getResidue() const noexcept VANTOR_NONBLOCKING { return mResidue; }

private:
    RelativeHardwareControlParameterMapping& mRelative; // model thread only
    double mSensitivity = 0.0;
    double mResidue = 0.0;
};

// ---- controls -------------------------------------------------------------------

class alignas(64) HardwareControlMappingsNode : public EngineObjectNode {
public:
    using EngineObjectNode::EngineObjectNode;

    bool isPressed() const noexcept VANTOR_NONBLOCKING { return mPressed; }
    void setPressed(bool pressed) noexcept VANTOR_NONBLOCKING { mPressed = pressed; }

    // A press or the begin of a touch; nothing here.
    virtual void touch() noexcept VANTOR_NONBLOCKING;
    // A release or the end of a touch; nothing here.
    virtual void release() noexcept VANTOR_NONBLOCKING;
    // A position (kind 4) and an amount (kind 5); nothing here.
    virtual void applyValue(double x) noexcept VANTOR_NONBLOCKING;
    virtual void applyAmount(double value) noexcept VANTOR_NONBLOCKING;

private:
    bool mPressed = false;
};

class alignas(64) HardwareButtonMappingsNode final : public HardwareControlMappingsNode {
public:
    using HardwareControlMappingsNode::HardwareControlMappingsNode;
};

class alignas(64) ContinuousHardwareControlNode : public HardwareControlMappingsNode {
public:
    static constexpr uint32_t kParameterMappingContainer = 0;

    using HardwareControlMappingsNode::HardwareControlMappingsNode;

    void touch() noexcept VANTOR_NONBLOCKING override;
    void release() noexcept VANTOR_NONBLOCKING override;
    bool isTouched() const noexcept VANTOR_NONBLOCKING { return mTouched; }

    void addChild(uint32_t containerIndex, engine::EngineNode* child,
                  uint32_t position) noexcept VANTOR_NONBLOCKING override;
    void removeChild(uint32_t containerIndex, engine::EngineNode* child,
                     uint32_t position) noexcept VANTOR_NONBLOCKING override;
    void clearChildren(uint32_t containerIndex) noexcept VANTOR_NONBLOCKING override;
    NodeChildContainerBase* getChildContainer(uint32_t index) noexcept VANTOR_NONBLOCKING override;

    uint32_t getMappingCount() const noexcept VANTOR_NONBLOCKING { return mMappings.size(); }
    HardwareControlParameterMappingNode* getMapping(uint32_t index) const noexcept VANTOR_NONBLOCKING;

private:
    bool mTouched = false;
    OwnedNodeChildContainerBase mMappings;
};

class alignas(64) AbsoluteHardwareControlMappingsNode final : public ContinuousHardwareControlNode {
public:
    explicit AbsoluteHardwareControlMappingsNode(AbsoluteHardwareControlMappings& mappings) noexcept;

    // should_take_over_immediately as it was when the node was made, and the
    // parameter mappings. Model thread.
    void initialize() override;

    // A position: every mapping in order.
    void applyValue(double x) noexcept VANTOR_NONBLOCKING override;
    bool takesOverImmediately() const noexcept VANTOR_NONBLOCKING { return mTakeOverImmediately; }

private:
    AbsoluteHardwareControlMappings& mAbsolute; // model thread only
    bool mTakeOverImmediately = false;
};

class alignas(64) RelativeHardwareControlMappingsNode final : public ContinuousHardwareControlNode {
public:
    static constexpr int32_t kSensitivityMessage = 0; // double
    static constexpr int32_t kStepSizeMessage = 1;    // double

    explicit RelativeHardwareControlMappingsNode(RelativeHardwareControlMappings& mappings) noexcept;

    void initialize() override;
    void handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING override;

    // An adjustment: nothing for 0, else value times the sensitivity to
    // every mapping in order.
    void applyAmount(double value) noexcept VANTOR_NONBLOCKING override;
    double getSensitivity() const noexcept VANTOR_NONBLOCKING { return mSensitivity; }
    double getStepSize() const noexcept VANTOR_NONBLOCKING { return mStepSize; }

private:
    RelativeHardwareControlMappings& mRelative; // model thread only
    double mSensitivity = 0.0;
    double mStepSize = 0.0;
};

// ---- the controller ---------------------------------------------------------------

class alignas(64) HardwareControllerMappingsNode final : public EngineObjectNode {
public:
    explicit HardwareControllerMappingsNode(HardwareControllerMappings& mappings) noexcept;

    // hardware_controller_id, and the controls' nodes. Model thread.
    void initialize() override;

    // Container 0 only ("Illegal state: Unknown child type" otherwise).
    void addChild(uint32_t containerIndex, engine::EngineNode* child,
                  uint32_t position) noexcept VANTOR_NONBLOCKING override;
    void removeChild(uint32_t containerIndex, engine::EngineNode* child,
                     uint32_t position) noexcept VANTOR_NONBLOCKING override;
    void clearChildren(uint32_t containerIndex) noexcept VANTOR_NONBLOCKING override;
    NodeChildContainerBase* getChildContainer(uint32_t index) noexcept VANTOR_NONBLOCKING override;

    int32_t getHardwareControllerId() const noexcept VANTOR_NONBLOCKING { return mControllerId; }
    uint32_t getControlCount() const noexcept VANTOR_NONBLOCKING { return mControls.size(); }
    // The control at index (below the count).
    HardwareControlMappingsNode* getControl(uint32_t index) const noexcept VANTOR_NONBLOCKING;

private:
    HardwareControllerMappings& mMappings; // model thread only
    int32_t mControllerId = 0;
    OwnedNodeChildContainerBase mControls;
};

} // namespace zrv::core
