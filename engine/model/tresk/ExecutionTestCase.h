// The engine class of execution_test_case: a compiled program under test,
// owned with its cache entry and the records of its ports, block by block.
#pragma once

#include "tresk_test/ExecutionTestCaseBase.h"

#include "base/core/object/Object.h"

namespace tresk_test {

class ExecutionTestCase : public ExecutionTestCaseBase {
public:
    // The class's default constructor: a new empty test case (every field
    // zero, relationships bound). tresk_test must be registered ("Illegal
    // state: " otherwise).
    static base::core::SmartPtr<ExecutionTestCase> create();
};

} // namespace tresk_test
