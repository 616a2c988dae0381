// libFuzzer target of the compact binary decoder. The first input byte
// chooses the class and the read options (CompactFuzzRoots.h), the rest is
// the data. Bad data must raise an exception of the base library's family;
// anything else that escapes, a crash, a leak or a sanitizer report is a
// finding. Data that reads must write and read back to the same bytes.
#include "CompactFuzzRoots.h"

#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/ClassDefinition.h"

#include "base/core/object/Exception.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using base::core::SmartPtr;
using ostrel::compact_samples::Graph;
using ostrel::core::ModelObject;

namespace {

std::vector<uint8_t> encode(ModelObject* object, ostrel::core::WriteOptions* options)
{
    std::vector<uint8_t> bytes;
    object->writeToBytes(bytes, options);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const auto& roots = ostrel::fuzz::compactRoots();
    const ostrel::fuzz::CompactRoot& root = roots[data[0] % roots.size()];
    const std::vector<uint8_t> bytes(data + 1, data + size);

    SmartPtr<ModelObject> out;
    try {
        root.cls->readObjectFromBytes(out, bytes, root.readOptions);
    } catch (const base::core::Exception&) {
        if (out)
            std::abort();
        return 0;
    }
    const Graph<ModelObject> graph(out);
    const std::vector<uint8_t> once = encode(graph.get(), root.writeOptions);
    SmartPtr<ModelObject> again;
    root.cls->readObjectFromBytes(again, once, root.readOptions);
    const Graph<ModelObject> againGraph(again);
    if (encode(againGraph.get(), root.writeOptions) != once)
        std::abort();
    return 0;
}
