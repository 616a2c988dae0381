// The engine class of component: an engine object with ports and settings,
// the base of every component that has a node (atoms, probes, devices,
// tracks). Model thread.
#pragma once

#include "zorva_core/ComponentBase.h"

#include <cstdint>

namespace zrv::core {

class Component : public ComponentBase {
public:
    // The number of voices the component runs: 1 unless its settings make it
    // polyphonic inside a module with a voice count of its own (those model
    // classes come later; until then always 1).
    virtual int32_t getPolyphony() const;
    // Called when the enclosing module's voice count may have changed.
    // Default: nothing.
    virtual void polyphonyChanged();
};

} // namespace zrv::core
