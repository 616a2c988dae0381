// The engine class of value_atom: the model of one automatable parameter.
//
// The typed atoms below it apply their values by posting node messages; what
// every value message also carries is the process-wide assigning-preset
// flag, set while the document assigns a preset (its engine class calls
// setAssigningPreset when is_assigning_preset is applied), so that the node
// can tell a preset's values from the user's.
//
// The modulation mappings are held weakly: a mapping destroyed, or removed
// from the model as deleted, while listed leaves the list by itself (the
// runtime's weak holder). Model thread, except where a comment says
// otherwise.
#pragma once

#include "zorva_core/ValueAtomBase.h"

namespace zrv::core {

class ValueAtom : public ValueAtomBase {
public:
    // The assigning-preset flag. Any thread.
    static bool isAssigningPreset() noexcept;
    static void setAssigningPreset(bool assigning) noexcept;

    // The handlers of the user interface's adjusting and restoring calls;
    // they reach the value atom's node once it has one. Nothing yet.
    void notifyEngineStartedAdjusting() override;
    void notifyEngineFinishedAdjusting() override;
    void askEngineToRestoreAutomationControl() override;

    // No processor creator until the typed atoms name theirs.
    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override;
};

} // namespace zrv::core
