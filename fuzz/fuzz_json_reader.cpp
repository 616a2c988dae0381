// libFuzzer target of the JSON object reader. The first input byte chooses
// the class and the read options (CompactFuzzRoots.h), the rest is the JSON
// text. Bad text must raise an exception of the base library's family;
// anything else that escapes, a crash, a leak or a sanitizer report is a
// finding. An object that reads writes as JSON text that reads back and
// writes again to the same text.
#include "CompactFuzzRoots.h"

#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/json_io/JSONSerializationFormat.h"

#include "base/core/object/Exception.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using base::core::SmartPtr;
using ostrel::compact_samples::Graph;
using ostrel::core::ModelObject;

namespace {

std::vector<uint8_t> written(ModelObject* object, ostrel::core::WriteOptions* options)
{
    std::vector<uint8_t> text;
    object->writeToBytes(text, &ostrel::json_io::JSONSerializationFormat::getInstance(), options);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const auto& roots = ostrel::fuzz::compactRoots();
    const ostrel::fuzz::CompactRoot& root = roots[data[0] % roots.size()];
    const std::vector<uint8_t> text(data + 1, data + size);
    auto* format = &ostrel::json_io::JSONSerializationFormat::getInstance();

    SmartPtr<ModelObject> out;
    try {
        root.cls->readObjectFromBytes(out, text, format, root.readOptions);
    } catch (const base::core::Exception&) {
        if (out)
            std::abort();
        return 0;
    }
    const Graph<ModelObject> graph(out);
    const std::vector<uint8_t> once = written(graph.get(), root.writeOptions);
    SmartPtr<ModelObject> again;
    root.cls->readObjectFromBytes(again, once, format, root.readOptions);
    const Graph<ModelObject> againGraph(again);
    if (written(againGraph.get(), root.writeOptions) != once)
        std::abort();
    return 0;
}
