// libFuzzer target of the JSON object reader: the round trip of
// CompactFuzzRoots.h over JSON text, written and read again by the JSON
// writer and reader.
#include "CompactFuzzRoots.h"

#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/json_io/JSONSerializationFormat.h"

#include <cstdint>
#include <vector>

using ostrel::core::ModelObject;
using ostrel::fuzz::CompactRoot;
using ostrel::json_io::JSONSerializationFormat;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return ostrel::fuzz::readAndRoundTrip(
        data, size,
        [](const CompactRoot& root, const std::vector<uint8_t>& text, base::core::SmartPtr<ModelObject>& out) {
            root.cls->readObjectFromBytes(out, text, &JSONSerializationFormat::getInstance(), root.readOptions);
        },
        [](const CompactRoot& root, ModelObject* object) {
            std::vector<uint8_t> text;
            object->writeToBytes(text, &JSONSerializationFormat::getInstance(), root.writeOptions);
            return text;
        });
}
