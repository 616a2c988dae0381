// The classes and read options that the object readers' fuzz targets read
// with (the first byte of a fuzz input chooses one of them), and the round
// trip both check.
#pragma once

#include "testing/ostrel_model/CompactSamples.h"

#include "ostrel/core/io/ReadOptions.h"
#include "ostrel/core/io/WriteOptions.h"
#include "ostrel/core/objects/ModelObject.h"

#include "base/core/object/Exception.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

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

// The first byte chooses the root, the rest is read by
// read(root, bytes, out). Bad data must raise an exception of the base
// library's family and leave no object; anything else that escapes, a
// crash, a leak or a sanitizer report is a finding. Data that reads is
// written by write(root, object) and must read back to an object that
// writes the same bytes.
template <typename Read, typename Write>
int readAndRoundTrip(const uint8_t* data, size_t size, Read read, Write write)
{
    using compact_samples::Graph;
    if (size == 0)
        return 0;
    const CompactRoot& root = compactRoots()[data[0] % compactRoots().size()];
    const std::vector<uint8_t> bytes(data + 1, data + size);
    base::core::SmartPtr<core::ModelObject> out;
    try {
        read(root, bytes, out);
    } catch (const base::core::Exception&) {
        if (out)
            std::abort();
        return 0;
    }
    const Graph<core::ModelObject> graph(out);
    const std::vector<uint8_t> once = write(root, graph.get());
    base::core::SmartPtr<core::ModelObject> again;
    read(root, once, again);
    const Graph<core::ModelObject> againGraph(again);
    if (write(root, againGraph.get()) != once)
        std::abort();
    return 0;
}

} // namespace ostrel::fuzz
