// The engine class of ostrel_test.bus.
#pragma once

#include "Recording.h"
#include "ostrel_test/BusBase.h"

namespace ostrel::test_schema {

class Bus final : public Recording<BusBase> {
public:
    core::OneToManyRelationship& inputs() { return mInputs; }
};

} // namespace ostrel::test_schema
