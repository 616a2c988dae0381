#include "engine/model/core/ValueAtom.h"

#include <atomic>

namespace zrv::core {

namespace {

std::atomic<bool> assigningPreset{false};

} // namespace

bool ValueAtom::isAssigningPreset() noexcept { return assigningPreset.load(std::memory_order_relaxed); }

void ValueAtom::setAssigningPreset(bool assigning) noexcept
{
    assigningPreset.store(assigning, std::memory_order_relaxed);
}

void ValueAtom::notifyEngineStartedAdjusting() {}

void ValueAtom::notifyEngineFinishedAdjusting() {}

void ValueAtom::askEngineToRestoreAutomationControl() {}

engine::ProcessorCreatorSingletonBase* ValueAtom::getProcessorCreator() const { return nullptr; }

} // namespace zrv::core
