// Counts the operator new calls of a test binary while a scope is open. Link
// AllocationCounter.cpp into the binary: it replaces the global operator new
// and delete.
#pragma once

namespace engine::testing {

// Counts allocations from construction until destruction (one at a time).
class NoAllocations {
public:
    NoAllocations();
    ~NoAllocations();
    NoAllocations(const NoAllocations&) = delete;
    NoAllocations& operator=(const NoAllocations&) = delete;

    int count() const;
};

} // namespace engine::testing
