// The engine class of generic_module: a component holding a graph of
// components (atoms and nested modules) and the proxy ports through which
// signals enter and leave the graph.
//
// A wake-up request from the user interface may name any module of a graph:
// each module passes it to the nearest enclosing generic module, so that it
// climbs to the root generic module of the graph, which wakes its node.
// Model thread.
#pragma once

#include "zorva_core/GenericModuleBase.h"

#include <cstdint>

namespace zrv::core {

class GenericModule : public GenericModuleBase {
public:
    // The FFT order of a module that neither it nor any module above it sets:
    // 1024 points.
    static constexpr int32_t kDefaultFftOrder = 10;

    // Passes the request to the nearest enclosing generic module; nothing
    // when there is none.
    void doWakeUp() override;

    // The module's FFT order (the base-2 logarithm of the FFT size): its own
    // fft_order unless that is "parent", then its parent's while the parent
    // is a generic module, and so on; kDefaultFftOrder when none sets one.
    int32_t findFftOrder() const;
};

} // namespace zrv::core
