/*
 * Turns an atom's value into at most one queued parameter change per block. Messages and
 * setNormalizedValue() feed values through applyValue(), and the value that takes effect lands in
 * mBase. The block callback adds any modulation to mBase, finishBlock() clamps the result and
 * decides whether it may go, and sendValue() compares it with the last one sent. The held value
 * and the last sent value are shared between message handling and the block, and they keep a value
 * from the plug-in from going back as an ordinary change.
 */
#include "engine/nodes/values/PluginDeviceParameterAtomNode.h"

#include "engine/model/core/plugin/PluginDeviceParameterAtom.h"

#include <algorithm>
#include <cmath>

namespace zrv::core {

namespace messages = plugin_parameter_messages;

PluginDeviceParameterAtomNode::PluginDeviceParameterAtomNode(PluginDeviceParameterAtom& atom,
                                                             bool sendsPluginValuesBack)
    : ValueAtomNodeImpl<float>(atom),
      mIsObsolete(atom.getIsObsolete()),
      mLastSentValue(atom.getGuiValue()),
      mRecordSwitch(atom.getAllowAutomation()),
      mParameterIndex(atom.getPluginParamIndex()),
      mSendsPluginValuesBack(sendsPluginValuesBack)
{
    // The sentinel lies far outside 0..1, so no real parameter value equals it. mLastSentValue
    // instead starts at the atom's value, so a first block that yields that same value queues
    // nothing.
    mValue = kSentinel;
    mAppliedValue = kSentinel;
    mLastReported = kSentinel;
    applyValue(static_cast<float>(atom.getGuiValue()), kOriginInternal);
}

void PluginDeviceParameterAtomNode::handleMessage(int32_t id, engine::Arguments* arguments) noexcept VANTOR_NONBLOCKING
{
    const int32_t count = arguments != nullptr ? arguments->getCount() : 0;
    switch (id) {
    case messages::kValueMessage:
        if (count >= 3 && arguments->getType(0) == engine::Arguments::DOUBLE) {
            const double value = arguments->getDouble(0);
            const bool fromPlugin = arguments->getBool(1);
            // The held value is stored as a double but compared as a float in sendValue(), the
            // same narrowing applyValue() gets here.
            if (arguments->getBool(2))
                mPluginHeldValue = value;
            applyValue(static_cast<float>(value), fromPlugin ? kOriginGraph : kOriginUser);
            return;
        }
        break;
    case messages::kRecordSwitchMessage:
        if (count >= 1)
            mRecordSwitch = arguments->getBool(0);
        // Id 21 is also kAllowAutomation, so the base class must see it too and update its
        // automationAllowed flag.
        break; // the value atom's own handling follows
    case messages::kObsoleteMessage:
        // 25 is also the value atoms' forgotten mapping, a pointer.
        if (count >= 1 && arguments->getType(0) == engine::Arguments::BOOL) {
            mIsObsolete = arguments->getBool(0);
            // An idle node runs no block, so a value kept back while the parameter was obsolete
            // needs this wake to be sent.
            wake();
            return;
        }
        break;
    case messages::kParameterIndexMessage:
        if (count >= 1)
            mParameterIndex = arguments->getInt(0);
        return;
    case messages::kPluginEditingMessage:
        if (count >= 1) {
            mPluginIsEditing = arguments->getBool(0);
            // During the edit other values were kept back. The wake runs a block that compares the
            // current result with the last one sent.
            if (!mPluginIsEditing)
                wake();
        }
        return;
    default: break;
    }
    ValueAtomNodeImpl<float>::handleMessage(id, arguments);
}

double PluginDeviceParameterAtomNode::getNormalizedValue() const noexcept VANTOR_NONBLOCKING
{
    return static_cast<double>(mValue);
}

void PluginDeviceParameterAtomNode::setNormalizedValue(double x, engine::NodeOwner* mapping) noexcept VANTOR_NONBLOCKING
{
    // Compared as float, so a double that rounds to the current value causes neither a change nor
    // a report.
    if (std::isnan(x) || static_cast<float>(x) == mValue)
        return;
    applyValue(static_cast<float>(x), kOriginUser);
    engine::ArgumentsPtr report = engine::Arguments::makeDouble(x);
    if (report)
        report->addObject(mapping);
    postToModel(value_messages::kEngineValue, std::move(report));
}

engine::ProcessCallback PluginDeviceParameterAtomNode::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    // updateModulatedFlags() sets the modulation flag before it wakes the node, so a callback
    // fetched afterwards matches the mappings.
    if (hasModulation())
        return engine::ProcessCallback::make<&PluginDeviceParameterAtomNode::processModulated>(this);
    return engine::ProcessCallback::make<&PluginDeviceParameterAtomNode::process>(this);
}

void PluginDeviceParameterAtomNode::process(engine::BlockTimeInfo*) noexcept VANTOR_NONBLOCKING
{
    finishBlock(static_cast<double>(mBase));
    clearAutomationPending();
    clearPendingAutomationEvents();
}

void PluginDeviceParameterAtomNode::processModulated(engine::BlockTimeInfo* time) noexcept VANTOR_NONBLOCKING
{
    const int32_t frames = std::min(time != nullptr ? time->frames : 0, kModulationFrames);
    double modulation = 0.0;
    // Only the first sample of the sum counts, giving one value per block. With base 0.9 and a
    // first sample of 0.2, finishBlock() gets 1.1 and clamps it to 1.
    if (time != nullptr && frames > 0 && sumModulation(*time, mSum.buffer(), frames))
        modulation = static_cast<double>(mSum.buffer().samples()[0]);
    finishBlock(static_cast<double>(mBase) + modulation);
    clearAutomationPending();
    clearPendingAutomationEvents();
}

void PluginDeviceParameterAtomNode::finishBlock(double v) noexcept VANTOR_NONBLOCKING
{
    if (!mIsObsolete) {
        // NaN is tested first because std::clamp would hand it through unchanged.
        const double clamped = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
        if (!mPluginIsEditing)
            sendValue(static_cast<float>(clamped));
        else if (mPluginHeldValue != kNoHeldValue)
            sendValue(static_cast<float>(mPluginHeldValue));
    }
    // With modulation the node stays enabled, since the signal can move while the base value
    // stands still.
    if (!hasModulation() && !isDisabled()) {
        setDisabled(true);
        refreshAndNotifyParent();
    }
}

void PluginDeviceParameterAtomNode::sendValue(float v) noexcept VANTOR_NONBLOCKING
{
    // Compared as the float the plug-in gets.
    if (mDeviceNode == nullptr || v == static_cast<float>(mLastSentValue))
        return;
    // If the plug-in reports 0.3 and nothing modulates it, v matches the held value and takes the
    // else branch. With 0.2 of modulation v is 0.5, which the plug-in does not have, so it is
    // queued as an ordinary change.
    if (mPluginHeldValue == kNoHeldValue || v != static_cast<float>(mPluginHeldValue)) {
        mDeviceNode->queueParameterChange(mParameterIndex, v, false);
    } else {
        if (mSendsPluginValuesBack)
            mDeviceNode->queueParameterChange(mParameterIndex, v, true);
        mPluginHeldValue = kNoHeldValue;
    }
    // Stored even when nothing was queued. Otherwise the next block would find no held value and
    // queue the plug-in's own value as an ordinary change.
    mLastSentValue = static_cast<double>(v);
}

engine::ProcessCallback PluginDeviceParameterAtomProcessor::getProcessCallback() noexcept VANTOR_NONBLOCKING
{
    return engine::ProcessCallback::make<&PluginDeviceParameterAtomProcessor::process>(this);
}

} // namespace zrv::core
