// The engine class of execution_test_event: one recorded block of one event
// port of a compiled atom.
#pragma once

#include "tresk_test/ExecutionTestEventBase.h"

#include "base/core/object/Object.h"

#include <cstdint>
#include <vector>

namespace tresk_test {

class ExecutionTestEvent : public ExecutionTestEventBase {
public:
    // A new record holding the values, stored without the setters (the data
    // copied), for the caller to insert into a test case. tresk_test must be
    // registered ("Illegal state: " otherwise).
    static base::core::SmartPtr<ExecutionTestEvent>
    create(int32_t evPortIndex, int32_t block, const std::vector<int8_t>& data, int32_t eventSize, int32_t eventsCount);
};

} // namespace tresk_test
