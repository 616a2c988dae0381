// The classes and read options that the compact decoder's fuzz target reads
// with; the first byte of a fuzz input chooses one of them.
#pragma once

#include "testing/ostrel_model/CompactSamples.h"

#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/io/WriteOptions.h"

#include <array>

namespace ostrel::fuzz {

struct CompactRoot {
    core::ClassDefinition* cls;
    core::WriteOptions* writeOptions;
    core::ReadOptions* readOptions;
};

inline const std::array<CompactRoot, 6>& compactRoots()
{
    using core::ReadOptions;
    using core::WriteOptions;
    using test_schema::module;
    static const std::array<CompactRoot, 6> roots{{
        {module()->getProjectClass(), WriteOptions::DEFAULT, ReadOptions::DEFAULT},
        {module()->getProjectClass(), WriteOptions::ALL_PROPERTIES, ReadOptions::ALL_PROPERTIES},
        {module()->getTrackClass(), WriteOptions::DEFAULT, ReadOptions::DEFAULT},
        {module()->getBusClass(), WriteOptions::DEFAULT, ReadOptions::DEFAULT},
        {node_schema::CompactTestModule::instance()->getNodeClass(), WriteOptions::DEFAULT, ReadOptions::DEFAULT},
        {node_schema::CompactTestModule::instance()->getNodeClass(), WriteOptions::ALL_PROPERTIES,
         ReadOptions::ALL_PROPERTIES},
    }};
    return roots;
}

} // namespace ostrel::fuzz
