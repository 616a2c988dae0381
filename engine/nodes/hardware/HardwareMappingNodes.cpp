// The hardware-controller mapping nodes and the audio-thread dispatch of
// the events. The take-over and relative arithmetic is in double precision
// on the parameters' normalised values, read back after every set: a
// parameter that rounds (a float value, a stepped range) is followed by
// what it holds, not by what it was asked to hold.

#include "engine/nodes/hardware/HardwareMappingNodes.h"

#include "engine/model/core/ValueAtom.h"
#include "engine/model/core/hardware/AbsoluteHardwareControlMappings.h"
#include "engine/model/core/hardware/AbsoluteHardwareControlParameterMapping.h"
#include "engine/model/core/hardware/HardwareControlParameterMapping.h"
#include "engine/model/core/hardware/HardwareControllerMappings.h"
#include "engine/model/core/hardware/RelativeHardwareControlMappings.h"
#include "engine/model/core/hardware/RelativeHardwareControlParameterMapping.h"

#include "engine/nodes/values/ValueAtomMessages.h"
#include "engine/nodes/values/ValueAtomNode.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/IllegalState.h"

#include "base/core/object/Assert.h"
#include "base/core/system/Clock.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace zrv::core {

namespace {

// One mode for the whole process, read by every absolute mapping on each control movement. Relaxed
// order is enough because no other data is published along with it.
std::atomic<int32_t> gTakeOverMode{take_over::kCatch};

// No value for the double: "none" in the last values.
constexpr double kNone = -1.0;

// On false, out is left as it was, so a handler given no argument keeps the setting it already
// had.
bool doubleArgument(const engine::Arguments* arguments, double& out) noexcept VANTOR_NONBLOCKING
{
    if (arguments == nullptr || arguments->getCount() < 1)
        return false;
    out = arguments->getDouble(0);
    return true;
}

// n as an int32, saturated (n is whole and not NaN).
int32_t saturatedSteps(double n) noexcept VANTOR_NONBLOCKING
{
    // The limits are tested before the cast because converting a double outside the int32 range is
    // undefined behaviour. For example, 3e9 steps become INT32_MAX.
    if (n >= 2147483647.0)
        return INT32_MAX;
    if (n <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(n);
}

} // namespace

void setControllerTakeOverMode(int32_t mode) noexcept { gTakeOverMode.store(mode, std::memory_order_relaxed); }

int32_t controllerTakeOverMode() noexcept VANTOR_NONBLOCKING { return gTakeOverMode.load(std::memory_order_relaxed); }

uint64_t hardwareControllerEventTime() noexcept { return base::core::currentTimeNanos(true); }

// ---- the events ----------------------------------------------------------------

void HardwareControllerEvent::apply(HardwareControllerMappingsNode* const* mappings,
                                    uint32_t count) const noexcept VANTOR_NONBLOCKING
{
    // Tested before the lookup, so an unknown kind is fatal even when no mapping matches the
    // controller.
    if (kind < BEGIN_TOUCH || kind > RELATIVE_ADJUSTMENT)
        engine::illegalState("Unknown hardware controller event type");
    HardwareControllerMappingsNode* controller = nullptr;
    // The search stops at the first match, so a second mapping with the same controller id gets
    // nothing. Null entries are stepped over.
    for (uint32_t i = 0; i < count && controller == nullptr; ++i)
        if (mappings[i] != nullptr && mappings[i]->getHardwareControllerId() == controllerId)
            controller = mappings[i];
    if (controller == nullptr || controlIndex < 0 ||
        static_cast<uint32_t>(controlIndex) >= controller->getControlCount())
        return;
    HardwareControlMappingsNode* control = controller->getControl(static_cast<uint32_t>(controlIndex));
    if (control == nullptr)
        return;
    switch (kind) {
    case BEGIN_TOUCH:
        // A second begin without an end between them is ignored, so the parameters hear one begin
        // of touch per press. The end has no such test: each one runs release.
        if (!control->isPressed()) {
            control->setPressed(true);
            control->touch();
        }
        return;
    case END_TOUCH:
        control->setPressed(false);
        control->release();
        return;
    // Values and amounts do not depend on the pressed state: a control that reports movement but
    // no touch still drives its parameters.
    case ABSOLUTE_VALUE: control->applyValue(value); return;
    case RELATIVE_ADJUSTMENT: control->applyAmount(value); return;
    default: return; // presses and releases from MIDI are the model's
    }
}

// ---- parameter mappings --------------------------------------------------------

HardwareControlParameterMappingNode::HardwareControlParameterMappingNode(
    HardwareControlParameterMapping& mapping) noexcept
    : EngineObjectNode(&mapping), mMapping(mapping)
{
}

// The range is copied from the model here. Later edits arrive as messages, so the audio thread
// works from the node's own copies.
void HardwareControlParameterMappingNode::initialize()
{
    EngineObjectNode::initialize();
    mMinValue = mMapping.getMinNormalizedValue();
    mMaxValue = mMapping.getMaxNormalizedValue();
    takeParameterNode();
}

// Looks the parameter up again, since its node may not have been there at initialize. Until one is
// found mParameter is null and the mapping does nothing.
void HardwareControlParameterMappingNode::resolveReferences()
{
    EngineObjectNode::resolveReferences();
    takeParameterNode();
}

void HardwareControlParameterMappingNode::takeParameterNode()
{
    ValueAtom* atom = mMapping.getParameter();
    // Both a missing atom and an atom without a node end as null. The dynamic_cast also gives null
    // for a node of another type.
    mParameter = atom == nullptr ? nullptr : dynamic_cast<ValueAtomNode*>(atom->getNode());
}

void HardwareControlParameterMappingNode::handleMessage(int32_t id,
                                                        engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    double value = 0.0;
    switch (id) {
    case kMinValueMessage:
        if (doubleArgument(arguments, value))
            mMinValue = value;
        return;
    case kMaxValueMessage:
        if (doubleArgument(arguments, value))
            mMaxValue = value;
        return;
    // Unlike the range messages, this one without an argument is not ignored: it disconnects the
    // mapping from its parameter. The cast is unchecked, so the sender must pass a ValueAtomNode.
    case kParameterNodeMessage:
        mParameter = arguments != nullptr && arguments->getCount() > 0
                         ? static_cast<ValueAtomNode*>(arguments->getPointer(0))
                         : nullptr;
        return;
    default: EngineObjectNode::handleMessage(id, arguments); return;
    }
}

// The empty bodies here and in applyRelativeAmount let a control call either one on whatever
// mapping it holds. A mapping that does not override the call ignores it.
void HardwareControlParameterMappingNode::applyAbsoluteValue(double, bool,
                                                             engine::NodeOwner*) noexcept VANTOR_NONBLOCKING
{
}

void HardwareControlParameterMappingNode::applyRelativeAmount(double, double,
                                                              engine::NodeOwner*) noexcept VANTOR_NONBLOCKING
{
}

void HardwareControlParameterMappingNode::touch() noexcept VANTOR_NONBLOCKING
{
    if (mParameter != nullptr)
        mParameter->postToModel(value_messages::kBeginTouch, nullptr);
}

void HardwareControlParameterMappingNode::release() noexcept VANTOR_NONBLOCKING
{
    if (mParameter == nullptr)
        return;
    mParameter->recordEndOfTouch();
    mParameter->postToModel(value_messages::kEndTouch, nullptr);
}

AbsoluteHardwareControlParameterMappingNode::AbsoluteHardwareControlParameterMappingNode(
    AbsoluteHardwareControlParameterMapping& mapping) noexcept
    : HardwareControlParameterMappingNode(mapping)
{
}

// Decides whether the control at x may drive the parameter. Once caught, the parameter follows
// each x until something else moves it. Until then the take-over mode decides, from the distance
// between x and the parameter's value c and from the control's previous position b.
void AbsoluteHardwareControlParameterMappingNode::applyAbsoluteValue(
    double x, bool force, engine::NodeOwner* origin) noexcept VANTOR_NONBLOCKING
{
    ValueAtomNode* parameter = getParameterNode();
    // A NaN must leave before any state changes: stored as the last control value, it would make
    // every ordered comparison at the next movement false.
    if (parameter == nullptr || std::isnan(x))
        return;
    const bool wasCaught = mHasBeenCaught;
    const double c = parameter->getNormalizedValue();
    const double b = mLastControlValue;
    // Exact comparison works because mLastSetValue was read back from the parameter, not taken
    // from the request. If 0.52 was asked for and 0.5 is held, 0.5 was remembered, so the rounding
    // does not pass for a move from elsewhere.
    if (mLastSetValue != kNone && mLastSetValue != c)
        mHasBeenCaught = false; // moved from elsewhere
    const int32_t mode = controllerTakeOverMode();
    if (mHasBeenCaught || force || mode == take_over::kImmediate) {
        takeOver(x, origin);
    } else {
        // Within 0.05 counts as meeting the parameter: with c at 0.50, an x of 0.54 takes over and
        // an x of 0.56 does not.
        const bool distant = std::fabs(x - c) > 0.05;
        switch (mode) {
        case take_over::kCatch: {
            // Catches a fast movement that jumps over the parameter. With b = 0.2, c = 0.5 and x =
            // 0.7 the control is still 0.2 away, but it passed c, so it takes over. The first
            // movement has no b and can only catch by distance.
            const bool crossed = b != kNone && (x > b ? (b <= c && c <= x) : (x <= c && c <= b));
            if (!distant || crossed)
                takeOver(x, origin);
            break;
        }
        case take_over::kValueScaling:
            if (!distant) {
                takeOver(x, origin);
            } else if (b != kNone) {
                // g is the end of the range the control is moving towards. The parameter moves
                // towards the same end without being caught. With b = 0.2, x = 0.4 and c = 0.8, g
                // is 1 and the new value is 0.8 + (-0.2 * 0.2 / -0.6), about 0.867.
                const double g = x > b ? 1.0 : 0.0;
                // The divisor shrinks to zero as the control reaches its end, so within 0.01 of it
                // the parameter is left alone.
                if (std::fabs(x - g) > 0.01)
                    parameter->setNormalizedValue(std::clamp(c + (c - g) * (x - b) / (x - g), 0.0, 1.0), origin);
            }
            break;
        // Reached only by a mapping that is neither caught nor forced, since those take over above
        // without looking at the mode. Immediate mode never gets here either.
        default: engine::illegalState("Unknown take over mode");
        }
    }
    // Stored even when the parameter was not moved, because the next crossing is judged from this
    // position.
    mLastControlValue = x;
    // Compared with the state on entry, so the model hears only a net change. A mapping that lost
    // the parameter and took it over again within this call posts nothing.
    if (mHasBeenCaught != wasCaught)
        postToModel(kCaughtReport, engine::Arguments::makeBool(mHasBeenCaught));
}

// Maps x into the mapping's range and marks the parameter caught. A minimum above the maximum
// inverts the control: with minimum 1 and maximum 0, an x of 0.25 sets 0.75.
void AbsoluteHardwareControlParameterMappingNode::takeOver(double x,
                                                           engine::NodeOwner* origin) noexcept VANTOR_NONBLOCKING
{
    ValueAtomNode* parameter = getParameterNode();
    double v = x;
    if (getMinValue() != 0.0 || getMaxValue() != 1.0)
        v = std::clamp(getMinValue() + (getMaxValue() - getMinValue()) * x, 0.0, 1.0);
    parameter->setNormalizedValue(v, origin);
    mHasBeenCaught = true;
    // Read back after the set, since applyAbsoluteValue compares it exactly with the parameter's
    // value at the next movement.
    mLastSetValue = parameter->getNormalizedValue();
}

RelativeHardwareControlParameterMappingNode::RelativeHardwareControlParameterMappingNode(
    RelativeHardwareControlParameterMapping& mapping) noexcept
    : HardwareControlParameterMappingNode(mapping), mRelative(mapping)
{
}

void RelativeHardwareControlParameterMappingNode::initialize()
{
    HardwareControlParameterMappingNode::initialize();
    mSensitivity = mRelative.getSensitivity();
}

// Takes its own id first and leaves the range and parameter messages to the base class.
void RelativeHardwareControlParameterMappingNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept
    VANTOR_NONBLOCKING
{
    double value = 0.0;
    if (id == kSensitivityMessage) {
        if (doubleArgument(arguments, value))
            mSensitivity = value;
        return;
    }
    HardwareControlParameterMappingNode::handleMessage(id, arguments);
}

// Adds a signed amount to the parameter. What the parameter could not take up, a part of a step or
// a rounding loss, stays in mResidue and joins the next amount, so slow turns are not lost.
void RelativeHardwareControlParameterMappingNode::applyRelativeAmount(
    double a, double stepSize, engine::NodeOwner* origin) noexcept VANTOR_NONBLOCKING
{
    ValueAtomNode* parameter = getParameterNode();
    if (parameter == nullptr)
        return;
    // The range may be inverted, but std::clamp needs its low bound first. The inversion is kept
    // as a change of sign in e instead.
    const double lo = std::min(getMinValue(), getMaxValue());
    const double hi = std::max(getMinValue(), getMaxValue());
    double e = getMinValue() > getMaxValue() ? -a : a;
    // On a change of direction the leftover is dropped, so the turn back does not first have to
    // cancel it.
    if ((e > 0.0 && mResidue < 0.0) || (e < 0.0 && mResidue > 0.0))
        mResidue = 0.0;
    // The residue is added after the scaling because it was already scaled when it was stored.
    e = e * mSensitivity + mResidue;
    // Returns before mResidue is written, so a NaN or an infinity cannot spoil later turns.
    if (!std::isfinite(e))
        return;
    if (parameter->isStepped()) {
        // The step size is a divisor below; zero or a non-finite one leaves both the parameter and
        // the residue alone.
        if (stepSize == 0.0 || !std::isfinite(stepSize))
            return;
        // Whole steps, rounded towards zero. With a step size of 0.1, an e of 0.25 gives 2 steps
        // and leaves 0.05; another 0.05 then makes the third. The 0.0001 lets a sum that falls
        // just short of a step through binary rounding still count as one.
        const double n = e > 0.0 ? std::floor((e + 0.0001) / stepSize) : std::ceil((e - 0.0001) / stepSize);
        if (n != 0.0)
            parameter->stepValue(saturatedSteps(n), lo, hi, origin);
        const double residue = e - n * stepSize;
        // The tolerance can count a step slightly early, which leaves a residue of the opposite
        // sign: 0.09999 counts as 0.1 and leaves -0.00001. Such a remainder is cleared, not
        // carried.
        mResidue = (residue > 0.0 && e > 0.0) || (residue < 0.0 && e < 0.0) ? residue : 0.0;
        return;
    }
    const double v = std::clamp(parameter->getNormalizedValue() + e, lo, hi);
    parameter->setNormalizedValue(v, origin);
    // Measured from the clamped value, so turning on past the end of the range stores nothing up.
    // What remains is rounding: asked for 0.513 and holding 0.51, the parameter leaves 0.003 for
    // the next turn.
    mResidue = v - parameter->getNormalizedValue();
}

// ---- controls -------------------------------------------------------------------

void HardwareControlMappingsNode::touch() noexcept VANTOR_NONBLOCKING {}

void HardwareControlMappingsNode::release() noexcept VANTOR_NONBLOCKING {}

// The event dispatch calls these methods on a control without knowing its type, so one that takes
// no values or amounts ignores them here.
void HardwareControlMappingsNode::applyValue(double) noexcept VANTOR_NONBLOCKING {}

void HardwareControlMappingsNode::applyAmount(double) noexcept VANTOR_NONBLOCKING {}

HardwareControlParameterMappingNode*
ContinuousHardwareControlNode::getMapping(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    // The cast is unchecked: only parameter mapping nodes may be put in this container.
    return static_cast<HardwareControlParameterMappingNode*>(mMappings.at(index));
}

void ContinuousHardwareControlNode::touch() noexcept VANTOR_NONBLOCKING
{
    // Remembered beyond the loop, so that mappings added or removed during the touch can be
    // brought into line.
    mTouched = true;
    for (engine::EngineNode* mapping : mMappings)
        static_cast<HardwareControlParameterMappingNode*>(mapping)->touch();
}

void ContinuousHardwareControlNode::release() noexcept VANTOR_NONBLOCKING
{
    mTouched = false;
    for (engine::EngineNode* mapping : mMappings)
        static_cast<HardwareControlParameterMappingNode*>(mapping)->release();
}

void ContinuousHardwareControlNode::addChild(uint32_t containerIndex, engine::EngineNode* child,
                                             uint32_t position) noexcept VANTOR_NONBLOCKING
{
    if (containerIndex != kParameterMappingContainer) {
        notImplemented("a continuous control's child edit outside its parameter mappings");
        return;
    }
    mMappings.insertChild(child, position);
    // A mapping added while the control is held gets the begin of touch the others already had,
    // which pairs with the end it will get on release.
    if (mTouched)
        static_cast<HardwareControlParameterMappingNode*>(child)->touch();
}

void ContinuousHardwareControlNode::removeChild(uint32_t containerIndex, engine::EngineNode* child,
                                                uint32_t position) noexcept VANTOR_NONBLOCKING
{
    if (containerIndex != kParameterMappingContainer) {
        notImplemented("a continuous control's child edit outside its parameter mappings");
        return;
    }
    // Released before it leaves, because the control's own release will no longer reach it and its
    // parameter would stay touched. The index test skips a child that is not in the container.
    if (mTouched && mMappings.indexOf(child) < mMappings.size())
        static_cast<HardwareControlParameterMappingNode*>(child)->release();
    mMappings.removeChild(child, position);
}

void ContinuousHardwareControlNode::clearChildren(uint32_t containerIndex) noexcept VANTOR_NONBLOCKING
{
    if (containerIndex != kParameterMappingContainer) {
        notImplemented("a continuous control's child edit outside its parameter mappings");
        return;
    }
    // As in removeChild, the ends of touch go out while the mappings can still be reached.
    // mTouched stays set, so mappings added later in the same touch start out touched.
    if (mTouched)
        for (engine::EngineNode* mapping : mMappings)
            static_cast<HardwareControlParameterMappingNode*>(mapping)->release();
    mMappings.clear();
}

NodeChildContainerBase* ContinuousHardwareControlNode::getChildContainer(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    return index == kParameterMappingContainer ? &mMappings : nullptr;
}

AbsoluteHardwareControlMappingsNode::AbsoluteHardwareControlMappingsNode(
    AbsoluteHardwareControlMappings& mappings) noexcept
    : ContinuousHardwareControlNode(&mappings), mAbsolute(mappings)
{
}

void AbsoluteHardwareControlMappingsNode::initialize()
{
    ContinuousHardwareControlNode::initialize();
    mTakeOverImmediately = mAbsolute.getShouldTakeOverImmediately();
    addChildrenFromRelationship(kParameterMappingContainer, mAbsolute.parameterMappingsRelationship());
}

void AbsoluteHardwareControlMappingsNode::applyValue(double x) noexcept VANTOR_NONBLOCKING
{
    const uint32_t count = getMappingCount();
    // Each mapping gets the same x and keeps its own caught state, so one movement can drive some
    // parameters while others still wait to be caught.
    for (uint32_t i = 0; i < count; ++i)
        getMapping(i)->applyAbsoluteValue(x, mTakeOverImmediately, getModel());
}

RelativeHardwareControlMappingsNode::RelativeHardwareControlMappingsNode(
    RelativeHardwareControlMappings& mappings) noexcept
    : ContinuousHardwareControlNode(&mappings), mRelative(mappings)
{
}

void RelativeHardwareControlMappingsNode::initialize()
{
    ContinuousHardwareControlNode::initialize();
    mSensitivity = mRelative.getSensitivity();
    mStepSize = mRelative.getStepSize();
    addChildrenFromRelationship(kParameterMappingContainer, mRelative.parameterMappingsRelationship());
}

void RelativeHardwareControlMappingsNode::handleMessage(int32_t id,
                                                        engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    double value = 0.0;
    switch (id) {
    case kSensitivityMessage:
        if (doubleArgument(arguments, value))
            mSensitivity = value;
        return;
    case kStepSizeMessage:
        if (doubleArgument(arguments, value))
            mStepSize = value;
        return;
    default: ContinuousHardwareControlNode::handleMessage(id, arguments); return;
    }
}

void RelativeHardwareControlMappingsNode::applyAmount(double value) noexcept VANTOR_NONBLOCKING
{
    // Without this, a zero amount would still push the leftover residue of each mapping into its
    // parameter.
    if (value == 0.0)
        return;
    // The control's sensitivity and each mapping's own multiply: an amount of 0.1 at 0.5 here and
    // 2.0 in the mapping moves the parameter by 0.1. The step size belongs to the control and is
    // the same for all its mappings.
    const double amount = value * mSensitivity;
    const uint32_t count = getMappingCount();
    for (uint32_t i = 0; i < count; ++i)
        getMapping(i)->applyRelativeAmount(amount, mStepSize, getModel());
}

// ---- the controller ---------------------------------------------------------------

HardwareControllerMappingsNode::HardwareControllerMappingsNode(HardwareControllerMappings& mappings) noexcept
    : EngineObjectNode(&mappings), mMappings(mappings)
{
}

void HardwareControllerMappingsNode::initialize()
{
    EngineObjectNode::initialize();
    // Kept in the node because the event dispatch compares it for each event on the audio thread.
    mControllerId = mMappings.getHardwareControllerId();
    addChildrenFromRelationship(hardware_controller_mappings_messages::kControlContainer,
                                mMappings.hardwareControlsRelationship());
}

void HardwareControllerMappingsNode::addChild(uint32_t containerIndex, engine::EngineNode* child,
                                              uint32_t position) noexcept VANTOR_NONBLOCKING
{
    // Stricter than the continuous controls: an edit for another container ends the process here.
    if (containerIndex != hardware_controller_mappings_messages::kControlContainer)
        engine::illegalState("Unknown child type");
    // An event names its control by index in this container, so the order of the children must
    // stay that of the controller's controls.
    mControls.insertChild(child, position);
}

void HardwareControllerMappingsNode::removeChild(uint32_t containerIndex, engine::EngineNode* child,
                                                 uint32_t position) noexcept VANTOR_NONBLOCKING
{
    if (containerIndex != hardware_controller_mappings_messages::kControlContainer)
        engine::illegalState("Unknown child type");
    mControls.removeChild(child, position);
}

void HardwareControllerMappingsNode::clearChildren(uint32_t containerIndex) noexcept VANTOR_NONBLOCKING
{
    if (containerIndex != hardware_controller_mappings_messages::kControlContainer)
        engine::illegalState("Unknown child type");
    mControls.clear();
}

NodeChildContainerBase* HardwareControllerMappingsNode::getChildContainer(uint32_t index) noexcept VANTOR_NONBLOCKING
{
    // Asking for an unknown container answers null, while editing one is fatal.
    return index == hardware_controller_mappings_messages::kControlContainer ? &mControls : nullptr;
}

HardwareControlMappingsNode*
HardwareControllerMappingsNode::getControl(uint32_t index) const noexcept VANTOR_NONBLOCKING
{
    // The event dispatch checks the index against getControlCount first and still tests the result
    // for null.
    return static_cast<HardwareControlMappingsNode*>(mControls.at(index));
}

} // namespace zrv::core
