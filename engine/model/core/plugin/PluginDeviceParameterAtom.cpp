#include "engine/model/core/plugin/PluginDeviceParameterAtom.h"

#include "engine/model/core/plugin/PluginDeviceContents.h"
#include "engine/nodes/values/PluginDeviceParameterAtomMessages.h"
#include "engine/nodes/values/PluginDeviceParameterAtomNode.h"

#include "engine/graph/Arguments.h"
#include "engine/graph/ProcessorDescription.h"
#include "engine/model/core/track/ZorvaDocument.h"
#include "pluginhost/core/ContextMenuInfo.h"
#include "pluginhost/core/PluginHostProxy.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "base/core/system/Report.h"
#include "base/core/text/TextEncoding.h"

#include <cmath>
#include <string>

namespace zrv::core {

namespace messages = plugin_parameter_messages;
using base::core::SmartPtr;
using base::core::String;

namespace {

bool isAssigningPluginPreset(const ostrel::core::ModelObject* object)
{
    for (const ostrel::core::ModelObject* o = object; o != nullptr; o = o->getParent())
        if (const auto* document = dynamic_cast<const ZorvaDocument*>(o))
            return document->getIsAssigningPluginPreset();
    return false;
}

} // namespace

PluginDeviceContents* PluginDeviceParameterAtom::getPluginDeviceContents() const
{
    return dynamic_cast<PluginDeviceContents*>(getParent());
}

engine::EngineNodePtr PluginDeviceParameterAtom::createNode()
{
    return std::make_unique<PluginDeviceParameterAtomNode>(*this, sendsPluginValuesBack());
}

engine::ProcessorCreatorSingletonBase* PluginDeviceParameterAtom::getProcessorCreator() const
{
    return &engine::ProcessorCreatorSingleton<PluginDeviceParameterAtomProcessor>::instance();
}

void PluginDeviceParameterAtom::applyPluginParamIndex(int32_t value)
{
    setPluginParamIndexRaw(value);
    sendMessageToNode(messages::kParameterIndexMessage, engine::Arguments::makeInt(value));
}

void PluginDeviceParameterAtom::applyIsObsolete(bool value)
{
    setIsObsoleteRaw(value);
    sendMessageToNode(messages::kObsoleteMessage, engine::Arguments::makeBool(value));
}

void PluginDeviceParameterAtom::applyGuiValue(double value)
{
    // Stored only when ordered different: a NaN never replaces a value.
    if (std::isnan(value))
        return;
    PluginDeviceParameterAtomBase::applyGuiValue(value);
    const bool fromPlugin = (mUpdatingFromPlugin && !mPluginIsEditing) || isAssigningPluginPreset(this);
    const bool pluginHasIt = fromPlugin || mUpdatingFromPlugin;
    engine::ArgumentsPtr arguments = engine::Arguments::makeDouble(value);
    arguments->addBool(fromPlugin);
    arguments->addBool(pluginHasIt);
    sendMessageToNode(messages::kValueMessage, std::move(arguments));
}

void PluginDeviceParameterAtom::updateValueFromPluginChange(double value)
{
    mUpdatingFromPlugin = true;
    applyGuiValue(value);
    mUpdatingFromPlugin = false;
    updateValueFromPlugin(value);
}

void PluginDeviceParameterAtom::setPluginIsEditing(bool editing)
{
    mPluginIsEditing = editing;
    sendMessageToNode(messages::kPluginEditingMessage, engine::Arguments::makeBool(editing));
}

void PluginDeviceParameterAtom::receiveNodeMessage(int32_t kind, engine::Arguments* arguments)
{
    if (isValueReport(kind) && isReadableValueReport(arguments)) {
        const double value = arguments->getDouble(0);
        if (kind == value_messages::kAutomationValue) {
            if (!getIsObsolete())
                setValueFromAutomationPlayback(value);
        } else {
            setDocumentValueFromEngine(value, reportedMapping(arguments, 1));
            setGuiValueRaw(value);
        }
        return;
    }
    PluginDeviceParameterAtomBase::receiveNodeMessage(kind, arguments);
}

void PluginDeviceParameterAtom::askEngineToComputeTextFromNormalizedValue(int32_t requestId, double normalizeValue)
{
    PluginDeviceContents* contents = getPluginDeviceContents();
    if (contents == nullptr || !contents->isPluginLoaded())
        return;
    contents->getHostProxy()->computeParameterTextFromNormalizedValue(
        contents->getPluginInstanceId(), getPluginParamIndex(), normalizeValue,
        contents->replyHandler(requestId, &PluginDeviceContents::onParameterTextComputed,
                               &PluginDeviceContents::onComputeParameterTextFailed));
}

void PluginDeviceParameterAtom::askEngineToComputeNormalizedValueFromText(int32_t requestId, const String& value)
{
    PluginDeviceContents* contents = getPluginDeviceContents();
    if (contents == nullptr || !contents->isPluginLoaded())
        return;
    contents->getHostProxy()->computeParameterNormalizedValueFromText(
        contents->getPluginInstanceId(), getPluginParamIndex(), value,
        contents->replyHandler(requestId, &PluginDeviceContents::onParameterValueComputed,
                               &PluginDeviceContents::onComputeParameterValueFailed));
}

void PluginDeviceParameterAtom::createdContextMenu(const std::vector<int8_t>& menuInfoData)
{
    const std::vector<uint8_t> bytes(menuInfoData.begin(), menuInfoData.end());
    SmartPtr<pluginhost::ContextMenuInfo> menu;
    try {
        base::core::VectorInputStream in(bytes, &base::core::TextEncoding::utf8());
        menu = base::core::makeRef<pluginhost::ContextMenuInfo>(in);
    } catch (const base::core::IOException& e) {
        base::core::report(String("Could not read context menu info from application: ") + e.getMessage());
        menu = base::core::makeRef<pluginhost::ContextMenuInfo>();
    }
    PluginDeviceContents* contents = getPluginDeviceContents();
    if (contents != nullptr && contents->isPluginLoaded())
        contents->getHostProxy()->createdContextMenu(contents->getPluginInstanceId(), menu);
}

} // namespace zrv::core
