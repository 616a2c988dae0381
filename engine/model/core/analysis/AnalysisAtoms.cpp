/*
 * Connects the analysis objects of the model with their engine nodes. An AnalysisAtom gets its
 * node from one shared factory that looks at the object's dynamic type, while
 * ScopeObserverComponent makes its own. Once a node exists, the apply overrides keep it current:
 * each lets its base class take the value first and then posts a message carrying a plain bool,
 * integer or double. The spectrum settings can be unset or inherited, so two lookups turn them
 * into plain integers.
 */
#include "engine/model/core/analysis/AnalysisAtom.h"
#include "engine/model/core/analysis/OscilloscopeAtom.h"
#include "engine/model/core/analysis/ScopeObserverComponent.h"
#include "engine/model/core/analysis/SpectrumAnalyserComponent.h"

#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"
#include "engine/model/core/analysis/LightweightOscilloscopeAtom.h"
#include "engine/model/core/analysis/VuMeterAtom.h"
#include "engine/model/core/devices/GenericModule.h"

#include "engine/nodes/analysis/MeterNodes.h"
#include "engine/nodes/analysis/ObserverNodes.h"
#include "engine/nodes/analysis/OscilloscopeNodes.h"
#include "engine/nodes/analysis/SpectrumNodes.h"

#include "engine/graph/Arguments.h"

#include "zorva_core/BooleanObserverAtom.h"
#include "zorva_core/CyclicBufferAnalysisComponent.h"
#include "zorva_core/FftOrder.h"
#include "zorva_core/IntObserverAtom.h"
#include "zorva_core/NoteLedAtom.h"
#include "zorva_core/NoteObserverAtom.h"
#include "zorva_core/SpectrumReadoutComponent.h"
#include "zorva_core/TriggerLedAtom.h"
#include "zorva_core/ValueLedAtom.h"
#include "zorva_core/WindowFunction.h"

#include <algorithm>

namespace zrv::core {

// ---- AnalysisAtom

void AnalysisAtom::applyAbsoluteDelayRelativeToInput(int32_t value)
{
    AnalysisAtomBase::applyAbsoluteDelayRelativeToInput(value);
    sendMessageToNode(AnalysisAtomNode::kAnalysisDelayMessage, engine::Arguments::makeInt(value));
}

// Names the analysis helper as the settings owner, so the helper's node serves as the atom's
// settings node.
engine::NodeOwner* AnalysisAtom::getSettingsOwner() const { return getEngineAnalysisHelper(); }

// Tries the known classes in turn and the first match wins. A dynamic_cast also accepts
// subclasses, so a new class derived from a listed one must be tested above it, or it would get
// its base's node. A class with neither a branch here nor its own override ends up with a null
// node.
engine::EngineNodePtr AnalysisAtom::createNode()
{
    // Derived classes before their bases.
    if (auto* a = dynamic_cast<VuMeterAtom*>(this))
        return std::make_unique<VuMeterNode>(*a);
    if (auto* a = dynamic_cast<ValueLedAtom*>(this))
        return std::make_unique<ValueLedAtomNode>(*a);
    if (auto* a = dynamic_cast<BooleanObserverAtom*>(this))
        return std::make_unique<BooleanObserverAtomNode>(*a);
    if (auto* a = dynamic_cast<IntObserverAtom*>(this))
        return std::make_unique<IntObserverAtomNode>(*a);
    if (auto* a = dynamic_cast<NoteObserverAtom*>(this))
        return std::make_unique<NoteObserverAtomNode>(*a);
    if (auto* a = dynamic_cast<NoteLedAtom*>(this))
        return std::make_unique<NoteLedAtomNode>(*a);
    if (auto* a = dynamic_cast<TriggerLedAtom*>(this))
        return std::make_unique<TriggerLedAtomNode>(*a);
    if (auto* a = dynamic_cast<SpectrumAnalyserComponent*>(this))
        return std::make_unique<SpectrumAnalyserComponentNode>(*a);
    if (auto* a = dynamic_cast<SpectrumReadoutComponent*>(this))
        return std::make_unique<SpectrumReadoutComponentNode>(*a);
    if (auto* a = dynamic_cast<CyclicBufferAnalysisComponent*>(this))
        return std::make_unique<CyclicBufferAnalysisComponentNode>(*a);
    if (auto* a = dynamic_cast<OscilloscopeAtom*>(this))
        return std::make_unique<OscilloscopeNode>(*a);
    if (auto* a = dynamic_cast<LightweightOscilloscopeAtom*>(this))
        return std::make_unique<LightweightOscilloscopeNode>(*a);
    return nullptr;
}

// ---- OscilloscopeAtom

void OscilloscopeAtom::applyIsFrozen(bool value)
{
    OscilloscopeAtomBase::applyIsFrozen(value);
    sendMessageToNode(oscilloscope_messages::kFrozenMessage, engine::Arguments::makeBool(value));
}

// ---- SpectrumAnalyserComponent

void SpectrumAnalyserComponent::applyWindowFunction(WindowFunction* value)
{
    SpectrumAnalyserComponentBase::applyWindowFunction(value);
    // Posts windowValue() and not the pointer, so the node receives an integer and a null window
    // arrives as 0. It reads the stored setting, which is why the base call has to come first.
    sendMessageToNode(spectrum_analyser_messages::kWindowMessage, engine::Arguments::makeInt(windowValue()));
}

void SpectrumAnalyserComponent::applyOverlap(double value)
{
    SpectrumAnalyserComponentBase::applyOverlap(value);
    sendMessageToNode(spectrum_analyser_messages::kOverlapMessage, engine::Arguments::makeDouble(value));
}

// Resolves the order in three steps: the component's own setting, then the nearest enclosing
// GenericModule, then the default.
int32_t SpectrumAnalyserComponent::findFftOrder() const
{
    const FftOrder* order = getFftOrder();
    int32_t value = GenericModule::kDefaultFftOrder;
    // The "parent" choice is recognised by comparing with the one FftOrder::parent() object; its
    // value id is never used as an order. An unset order is treated the same way.
    if (order != nullptr && order != FftOrder::parent())
        value = order->getValueId();
    else
        for (const ostrel::core::ModelObject* up = getParent(); up != nullptr; up = up->getParent())
            if (const auto* module = dynamic_cast<const GenericModule*>(up)) {
                value = module->findFftOrder();
                // Stops at the innermost module; modules further out are reached only if that
                // module's own findFftOrder() looks there.
                break;
            }
    // The limits apply whichever step supplied the value: with bounds of 6 and 16, an inherited 18
    // becomes 16 and a 4 becomes 6.
    return std::clamp(value, kMinimumSpectrumOrder, kMaximumSpectrumOrder);
}

int32_t SpectrumAnalyserComponent::windowValue() const
{
    const WindowFunction* window = getWindowFunction();
    return window != nullptr ? window->getValueId() : 0;
}

// ---- ScopeObserverComponent

engine::EngineNodePtr ScopeObserverComponent::createNode()
{
    return std::make_unique<ScopeObserverComponentNode>(*this);
}

} // namespace zrv::core
