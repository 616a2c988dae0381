// What the hardware-mapping tests share: value atoms on the node bench, the
// mapping model objects built in code with their nodes, a recording change
// recorder standing for the client, and a stand-in for the document root
// node (its event ring and its per-block drain over the controller
// mappings' nodes).
#pragma once

#include "engine/nodes/hardware/HardwareMappingNodes.h"
#include "engine/nodes/values/DecimalValueAtomNode.h"
#include "engine/nodes/values/IntegerValueAtomNodes.h"
#include "engine/nodes/values/tests/ValueTestRecorders.h"

#include "engine/model/core/DecimalValueAtom.h"
#include "engine/model/core/DecimalValueType.h"
#include "engine/model/core/IntegerValueAtom.h"
#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"
#include "engine/model/core/hardware/AbsoluteHardwareControlMappings.h"
#include "engine/model/core/hardware/AbsoluteHardwareControlParameterMapping.h"
#include "engine/model/core/hardware/HardwareButtonMappings.h"
#include "engine/model/core/hardware/HardwareControllerMappings.h"
#include "engine/model/core/hardware/RelativeHardwareControlMappings.h"
#include "engine/model/core/hardware/RelativeHardwareControlParameterMapping.h"
#include "engine/nodes/hardware/HardwareControllerEvent.h"

#include "testing/atoms/NodeBench.h"

#include "ostrel/core/registry/AttributeDefinition.h"
#include "ostrel/core/registry/OperationDefinition.h"
#include "ostrel/core/seams/ChangeRecorder.h"

#include "zorva_core/IntegerValueType.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace hwrig {

using base::core::SmartPtr;
using zrv::core::HardwareControllerEvent;

inline zrv::core::ZorvaCoreModule* core() { return atom_bench::coreModule(); }

// The client's seam: the Bool reports ("name true") and the invocations
// ("call name") of the objects it serves; installed while it lives.
class SentRecorder final : public value_tests::InstalledChangeRecorder {
public:
    // The object is not noted, so the same attribute reported by two objects gives two identical
    // entries.
    void recordBool(ostrel::core::ModelObject*, ostrel::core::AttributeDefinition* d, bool v) override
    {
        sent.push_back(d->getName().toStdString() + (v ? " true" : " false"));
    }
    // Only the operation's name is kept; the arguments and the flag are ignored.
    void recordInvocation(ostrel::core::ModelObject*, ostrel::core::OperationDefinition* operation,
                          const std::vector<base::core::SmartPtr<base::core::Object>>&, bool) override
    {
        sent.push_back("call " + operation->getName().toStdString());
    }

    // Holds both kinds of entry in the order they came in, so a test can check how reports and
    // calls follow one another.
    std::vector<std::string> sent;
};

using value_tests::Recorder;

// A decimal value atom over 0..1 (continuous), attached to the bench.
struct DecimalAtom {
    // The atom is fully set up through the raw setters before it is attached, because attaching
    // makes the node from it.
    DecimalAtom(atom_bench::NodeBench& bench, double value)
        : atom(bench.object<zrv::core::DecimalValueAtom>(core()->getDecimalValueAtomClass())),
          type(bench.object<zrv::core::DecimalValueType>(core()->getDecimalValueTypeClass())),
          helper(bench.object<zrv::core::EngineSharedMemoryHelper>(core()->getEngineSharedMemoryHelperClass()))
    {
        // With a range of 0 to 1, the plain value and the normalised value are the same number, so
        // tests can compare `value` directly with what they passed in.
        type->setMinRaw(0.0);
        type->setMaxRaw(1.0);
        atom->setValueTypeRaw(type.get());
        atom->setValueRaw(value);
        atom->setAllowAutomationRaw(true);
        atom->setEngineSharedMemoryHelperRaw(helper.get());
        // Casting a pointer gives null if the bench made a node of another class, where casting
        // the reference would throw.
        node = dynamic_cast<zrv::core::DecimalValueAtomNode*>(&bench.attach(*atom));
    }
    double value() const { return node->getNormalizedValue(); }

    SmartPtr<zrv::core::DecimalValueAtom> atom;
    SmartPtr<zrv::core::DecimalValueType> type;
    SmartPtr<zrv::core::EngineSharedMemoryHelper> helper;
    // Points at the node the bench made; this struct does not own it, so the bench has to outlive
    // the struct.
    zrv::core::DecimalValueAtomNode* node = nullptr;
};

// An integer value atom over lo..hi (stepped), attached to the bench.
struct IntegerAtom {
    // `value` is a whole number within lo..hi, not a normalised one.
    IntegerAtom(atom_bench::NodeBench& bench, int32_t lo, int32_t hi, int32_t value)
        : atom(bench.object<zrv::core::IntegerValueAtom>(core()->getIntegerValueAtomClass())),
          type(bench.object<zrv::core::IntegerValueType>(core()->getIntegerValueTypeClass())),
          helper(bench.object<zrv::core::EngineSharedMemoryHelper>(core()->getEngineSharedMemoryHelperClass()))
    {
        type->setMinRaw(lo);
        type->setMaxRaw(hi);
        atom->setValueTypeRaw(type.get());
        atom->setValueRaw(value);
        atom->setAllowAutomationRaw(true);
        atom->setEngineSharedMemoryHelperRaw(helper.get());
        // Cast to the abstract integer node, so the helper does not depend on which concrete
        // integer node the bench made.
        node = dynamic_cast<zrv::core::AbstractIntegerValueAtomNode*>(&bench.attach(*atom));
    }
    // Answers the integer itself, unlike DecimalAtom: for 4 in a range of 0 to 8 this is 4, not
    // 0.5.
    int32_t value() const { return node->getValue(); }

    SmartPtr<zrv::core::IntegerValueAtom> atom;
    SmartPtr<zrv::core::IntegerValueType> type;
    SmartPtr<zrv::core::EngineSharedMemoryHelper> helper;
    zrv::core::AbstractIntegerValueAtomNode* node = nullptr;
};

// Only builds the mapping. The caller inserts it into a control with insertParameterMapping, which
// the tests do before Controller::attach.
inline SmartPtr<zrv::core::AbsoluteHardwareControlParameterMapping>
absoluteMapping(atom_bench::NodeBench& bench, zrv::core::ValueAtom& parameter, double min = 0.0, double max = 1.0)
{
    auto mapping = bench.object<zrv::core::AbsoluteHardwareControlParameterMapping>(
        core()->getAbsoluteHardwareControlParameterMappingClass());
    mapping->setParameterRaw(&parameter);
    // The bounds are in normalised units whatever the parameter's own range is; the defaults cover
    // all of it.
    mapping->setMinNormalizedValueRaw(min);
    mapping->setMaxNormalizedValueRaw(max);
    return mapping;
}

// Like absoluteMapping, this leaves inserting to the caller. With the default sensitivity and full
// range, a turn of 0.01 moves a continuous parameter by 0.01.
inline SmartPtr<zrv::core::RelativeHardwareControlParameterMapping> relativeMapping(atom_bench::NodeBench& bench,
                                                                                    zrv::core::ValueAtom& parameter,
                                                                                    double min = 0.0, double max = 1.0,
                                                                                    double sensitivity = 1.0)
{
    auto mapping = bench.object<zrv::core::RelativeHardwareControlParameterMapping>(
        core()->getRelativeHardwareControlParameterMappingClass());
    mapping->setParameterRaw(&parameter);
    mapping->setMinNormalizedValueRaw(min);
    mapping->setMaxNormalizedValueRaw(max);
    mapping->setSensitivityRaw(sensitivity);
    return mapping;
}

// One controller with a button (index 0), an absolute control (1) and a
// relative control (2), its node made on the bench once attach is called.
struct Controller {
    Controller(atom_bench::NodeBench& bench_, int32_t id)
        : bench(bench_),
          mappings(bench.object<zrv::core::HardwareControllerMappings>(core()->getHardwareControllerMappingsClass())),
          button(bench.object<zrv::core::HardwareButtonMappings>(core()->getHardwareButtonMappingsClass())),
          absolute(bench.object<zrv::core::AbsoluteHardwareControlMappings>(
              core()->getAbsoluteHardwareControlMappingsClass())),
          relative(bench.object<zrv::core::RelativeHardwareControlMappings>(
              core()->getRelativeHardwareControlMappingsClass()))
    {
        // Events name their controller by this id, so a test passes the same number here and to
        // `event`.
        mappings->setHardwareControllerIdRaw(id);
        // Together with the mapping's own default of 1.0, this lets turns through unscaled.
        relative->setSensitivityRaw(1.0);
        // The insertion position is the controlIndex that events carry and the index the node
        // accessors below ask for, so the three must stay in this order.
        mappings->insertHardwareControl(button.get(), 0);
        mappings->insertHardwareControl(absolute.get(), 1);
        mappings->insertHardwareControl(relative.get(), 2);
    }
    // Insert parameter mappings and set step sizes first, then call this once and hand the result
    // to TestRoot::add.
    zrv::core::HardwareControllerMappingsNode& attach()
    {
        node = dynamic_cast<zrv::core::HardwareControllerMappingsNode*>(&bench.attach(*mappings));
        return *node;
    }
    // Call it only after attach, as `node` is null until then. The result is null if the control
    // at index 1 is of another kind.
    zrv::core::AbsoluteHardwareControlMappingsNode* absoluteNode() const
    {
        return dynamic_cast<zrv::core::AbsoluteHardwareControlMappingsNode*>(node->getControl(1));
    }
    // The same precondition holds here: `node` must have been set by attach.
    zrv::core::RelativeHardwareControlMappingsNode* relativeNode() const
    {
        return dynamic_cast<zrv::core::RelativeHardwareControlMappingsNode*>(node->getControl(2));
    }

    // Has to stay the first member. Members are initialised in the order they are declared, and
    // the initialisers below it build their objects through this reference.
    atom_bench::NodeBench& bench;
    SmartPtr<zrv::core::HardwareControllerMappings> mappings;
    SmartPtr<zrv::core::HardwareButtonMappings> button;
    SmartPtr<zrv::core::AbsoluteHardwareControlMappings> absolute;
    SmartPtr<zrv::core::RelativeHardwareControlMappings> relative;
    zrv::core::HardwareControllerMappingsNode* node = nullptr;
};

// Stands for the document root node: its event ring, and its step that
// applies at most 16 events per block over the controller mappings' nodes.
class TestRoot {
public:
    // There is room for four controllers and the index is not checked, so a test must not add a
    // fifth. The nodes are not owned.
    void add(zrv::core::HardwareControllerMappingsNode& controller) { mControllers[mCount++] = &controller; }
    zrv::core::HardwareControllerEventRing& ring() noexcept { return mRing; }

    // One block's drain; answers how many events were applied. Audio thread.
    uint32_t block() noexcept VANTOR_NONBLOCKING
    {
        // A fixed array on the stack, so that a block needs no memory from the heap.
        std::array<HardwareControllerEvent, HardwareControllerEvent::BLOCK_EVENTS> taken;
        // Takes what is there, up to the limit, and leaves the rest for later blocks: with 40
        // events waiting, four calls answer 16, 16, 8 and 0.
        const uint32_t n = mRing.takeUpTo(taken.data(), HardwareControllerEvent::BLOCK_EVENTS);
        // Events are applied in ring order, each with the whole list of controllers. The answer
        // counts the events taken, whether or not a controller in the list had the matching id.
        for (uint32_t i = 0; i < n; ++i)
            taken[i].apply(mControllers.data(), mCount);
        return n;
    }

private:
    // Lives inside the root, so anything that holds its address, such as a configuration's event
    // target, must let go before the root is destroyed.
    zrv::core::HardwareControllerEventRing mRing;
    // Only the first mCount entries are set; the others stay null and are not passed on.
    std::array<zrv::core::HardwareControllerMappingsNode*, 4> mControllers{};
    uint32_t mCount = 0;
};

// `time` is left at the event's own default. Touch events can omit the value, which is then 0.
inline HardwareControllerEvent event(int32_t kind, int32_t controller, int32_t index, double value = 0.0)
{
    HardwareControllerEvent e;
    e.kind = kind;
    e.controllerId = controller;
    e.controlIndex = index;
    e.value = value;
    return e;
}

} // namespace hwrig
