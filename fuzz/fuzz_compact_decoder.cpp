// libFuzzer target of the compact binary decoder: the round trip of
// CompactFuzzRoots.h over the compact encoding.
#include "CompactFuzzRoots.h"

#include "ostrel/core/registry/ClassDefinition.h"

#include <cstdint>
#include <vector>

using ostrel::core::ModelObject;
using ostrel::fuzz::CompactRoot;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return ostrel::fuzz::readAndRoundTrip(
        data, size,
        [](const CompactRoot& root, const std::vector<uint8_t>& bytes, base::core::SmartPtr<ModelObject>& out) {
            root.cls->readObjectFromBytes(out, bytes, root.readOptions);
        },
        [](const CompactRoot& root, ModelObject* object) {
            std::vector<uint8_t> bytes;
            object->writeToBytes(bytes, root.writeOptions);
            return bytes;
        });
}
