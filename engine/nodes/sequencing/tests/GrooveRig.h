// A groove made from its model objects on the node bench: the groove, its
// six value atoms with their value types (the amounts and the phase over
// 0..1, the rates over the items 0, 1 and 2), and its node attached as the
// engine makes it. Declare it after the bench.
#pragma once

#include "engine/model/core/DecimalValueType.h"
#include "engine/model/core/IndexedValueType.h"
#include "engine/model/core/transport/Groove.h"
#include "engine/nodes/sequencing/GrooveNode.h"

#include "testing/atoms/NodeBench.h"

#include "zorva_core/GrooveAccentAmountValueAtom.h"
#include "zorva_core/GrooveAccentPhaseValueAtom.h"
#include "zorva_core/GrooveAccentRateValueAtom.h"
#include "zorva_core/GrooveEnabledValueAtom.h"
#include "zorva_core/GrooveShuffleRateValueAtom.h"
#include "zorva_core/GrooveShuffleValueAtom.h"
#include "zorva_core/IndexedValueItem.h"
#include "zorva_core/ZorvaCoreModule.h"

#include <cstdint>
#include <vector>

namespace groove_rig {

// Builds a complete groove model for tests in one constructor call and exposes the node that the
// engine attaches to it. The plain values passed in go into value atoms, which are then wired into
// the groove before the bench attaches it. Tests hand the resulting node to a transport rig as its
// groove source. The rig holds a smart pointer to each model object it makes, so it should live as
// long as the node is in use.
inline zrv::core::ZorvaCoreModule* core() { return zrv::core::ZorvaCoreModule::instance(); }

// Tests fill this by position, so field order matters: {true, 1, 0.5, 1, 0.5, 0.25} means enabled,
// shuffle rate item 1 at 0.5, accent rate item 1 at 0.5 with phase 0.25. Swapping two fields of
// the same type would still compile but change every such test.
struct GrooveValuesInModel {
    bool enabled = false;
    int32_t shuffleRate = 0; // item id (the index too)
    double shuffleAmount = 0.0;
    int32_t accentRate = 0;
    double accentAmount = 0.0;
    double accentPhase = 0.0;
};

class GrooveRig {
public:
    GrooveRig(atom_bench::NodeBench& bench, const GrooveValuesInModel& values)
        : groove(bench.object<zrv::core::Groove>(core()->getGrooveClass())),
          enabled(bench.object<zrv::core::GrooveEnabledValueAtom>(core()->getGrooveEnabledValueAtomClass())),
          shuffleRate(
              bench.object<zrv::core::GrooveShuffleRateValueAtom>(core()->getGrooveShuffleRateValueAtomClass())),
          shuffleAmount(bench.object<zrv::core::GrooveShuffleValueAtom>(core()->getGrooveShuffleValueAtomClass())),
          accentRate(bench.object<zrv::core::GrooveAccentRateValueAtom>(core()->getGrooveAccentRateValueAtomClass())),
          accentAmount(
              bench.object<zrv::core::GrooveAccentAmountValueAtom>(core()->getGrooveAccentAmountValueAtomClass())),
          accentPhase(
              bench.object<zrv::core::GrooveAccentPhaseValueAtom>(core()->getGrooveAccentPhaseValueAtomClass())),
          unitRange(bench.object<zrv::core::DecimalValueType>(core()->getDecimalValueTypeClass())),
          rates(bench.object<zrv::core::IndexedValueType>(core()->getIndexedValueTypeClass()))
    {
        unitRange->setMinRaw(0.0);
        unitRange->setMaxRaw(1.0);
        // Each item is inserted at the current count, so ids 0, 1 and 2 land at indexes 0, 1 and
        // 2, and a rate in the values can be read as either.
        for (int32_t id : {0, 1, 2}) {
            items.push_back(bench.object<zrv::core::IndexedValueItem>(core()->getIndexedValueItemClass()));
            items.back()->setIdRaw(id);
            rates->insertItem(items.back().get(), rates->getItemCount());
        }
        enabled->setValueRaw(values.enabled);
        // Both rate atoms share one list of items; the constructor does not check the values, so a
        // rate outside 0 to 2 would name no item.
        shuffleRate->setValueTypeRaw(rates.get());
        shuffleRate->setValueRaw(values.shuffleRate);
        accentRate->setValueTypeRaw(rates.get());
        accentRate->setValueRaw(values.accentRate);
        // The three atoms are of different classes, and a braced list in a range-for needs one
        // element type, hence the casts to their common base.
        for (auto* atom : {static_cast<zrv::core::DecimalValueAtom*>(shuffleAmount.get()),
                           static_cast<zrv::core::DecimalValueAtom*>(accentAmount.get()),
                           static_cast<zrv::core::DecimalValueAtom*>(accentPhase.get())})
            atom->setValueTypeRaw(unitRange.get());
        shuffleAmount->setValueRaw(values.shuffleAmount);
        accentAmount->setValueRaw(values.accentAmount);
        accentPhase->setValueRaw(values.accentPhase);
        groove->setEnabledRaw(enabled.get());
        groove->setShuffleRateRaw(shuffleRate.get());
        groove->setShuffleAmountRaw(shuffleAmount.get());
        groove->setAccentRateRaw(accentRate.get());
        groove->setAccentAmountRaw(accentAmount.get());
        groove->setAccentPhaseRaw(accentPhase.get());
        // Attached last, when the groove already has its atoms and their values. The cast gives
        // null if the attached node is of another type.
        node = dynamic_cast<zrv::core::GrooveNode*>(&bench.attach(*groove));
    }

    base::core::SmartPtr<zrv::core::Groove> groove;
    base::core::SmartPtr<zrv::core::GrooveEnabledValueAtom> enabled;
    base::core::SmartPtr<zrv::core::GrooveShuffleRateValueAtom> shuffleRate;
    base::core::SmartPtr<zrv::core::GrooveShuffleValueAtom> shuffleAmount;
    base::core::SmartPtr<zrv::core::GrooveAccentRateValueAtom> accentRate;
    base::core::SmartPtr<zrv::core::GrooveAccentAmountValueAtom> accentAmount;
    base::core::SmartPtr<zrv::core::GrooveAccentPhaseValueAtom> accentPhase;
    base::core::SmartPtr<zrv::core::DecimalValueType> unitRange;
    base::core::SmartPtr<zrv::core::IndexedValueType> rates;
    // Keeps a reference to each rate item beside the list that was given only raw pointers.
    std::vector<base::core::SmartPtr<zrv::core::IndexedValueItem>> items;
    zrv::core::GrooveNode* node = nullptr;
};

} // namespace groove_rig
