// The value atoms that the value node tests build on the node bench: a
// decimal atom over lo..hi with its type, its published record and its
// node attached.
#pragma once

#include "engine/nodes/values/DecimalValueAtomNode.h"
#include "engine/nodes/values/ValueAtomMessages.h"

#include "engine/model/core/DecimalValueAtom.h"
#include "engine/model/core/DecimalValueType.h"
#include "engine/model/core/analysis/EngineSharedMemoryHelper.h"

#include "testing/atoms/NodeBench.h"

#include "zorva_core/ZorvaCoreModule.h"

#include <cstdint>

namespace value_tests {

// Wires three model objects and one published record together with raw setters and attaches the
// atom last, so its node is made on an atom that already has its type, value and helper. Tests
// reach each piece through the public members.
struct DecimalAtom {
    DecimalAtom(atom_bench::NodeBench& bench, double lo, double hi, double value)
        : atom(bench.object<zrv::core::DecimalValueAtom>(core()->getDecimalValueAtomClass())),
          type(bench.object<zrv::core::DecimalValueType>(core()->getDecimalValueTypeClass())),
          helper(bench.object<zrv::core::EngineSharedMemoryHelper>(core()->getEngineSharedMemoryHelperClass())),
          record(bench.area().allocate(zrv::core::records::PublishedValue::bytes))
    {
        type->setMinRaw(lo);
        type->setMaxRaw(hi);
        atom->setValueTypeRaw(type.get());
        // The constructor hands the value on as given and does not compare it with lo..hi: with lo
        // 0, hi 1 and value 2, setValueRaw gets 2.
        atom->setValueRaw(value);
        atom->setAllowAutomationRaw(true);
        helper->setShouldBeUpdatedByEngineRaw(true);
        // The id from allocate links helper and record; a test finds the same id in the record
        // member.
        helper->setSharedMemoryIdRaw(record);
        atom->setEngineSharedMemoryHelperRaw(helper.get());
        // The cast of a pointer gives null instead of throwing when the attached node is of
        // another type, so node is only usable if this atom's class led to a DecimalValueAtomNode.
        node = dynamic_cast<zrv::core::DecimalValueAtomNode*>(&bench.attach(*atom));
    }
    static zrv::core::ZorvaCoreModule* core() { return zrv::core::ZorvaCoreModule::instance(); }

    base::core::SmartPtr<zrv::core::DecimalValueAtom> atom;
    base::core::SmartPtr<zrv::core::DecimalValueType> type;
    base::core::SmartPtr<zrv::core::EngineSharedMemoryHelper> helper;
    int32_t record;
    zrv::core::DecimalValueAtomNode* node = nullptr;
};

} // namespace value_tests
