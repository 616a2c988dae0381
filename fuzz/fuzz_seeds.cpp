// Writes the seed inputs of the fuzz targets into the folder given as the
// only argument, one subfolder per kind of input:
//   compact/      valid encodings of the sample graphs, each behind the byte
//                 that chooses its class and read options (fuzz_compact_decoder);
//   json/         the same graphs as JSON text behind the same byte
//                 (fuzz_json_reader);
//   json_text/    the JSON texts alone (fuzz_json_scanner);
//   string_wire/  Strings in the wire format: narrow, wide, surrogate pairs.
#include "CompactFuzzRoots.h"

#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/json_io/JSONSerializationFormat.h"

#include "base/core/io/Streams.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

using ostrel::compact_samples::Graph;
using ostrel::core::ModelObject;

namespace {

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const bool ok = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file)
        std::fclose(file);
    if (!ok)
        std::perror(path.c_str());
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    for (const char* sub : {"", "/compact", "/json", "/json_text", "/string_wire"})
        ::mkdir((folder + sub).c_str(), 0755);

    const Graph<ModelObject> project(ostrel::compact_samples::makeSampleProject());
    const Graph<ModelObject> nodes(ostrel::compact_samples::makeSampleNodeTree());
    const Graph<ModelObject> track(ostrel::test_schema::newTrack(3));
    const struct {
        const char* name;
        uint8_t root;
        ModelObject* object;
    } seeds[] = {
        {"project-default", 0, project.get()}, {"project-all", 1, project.get()}, {"track-default", 2, track.get()},
        {"nodes-default", 4, nodes.get()},     {"nodes-all", 5, nodes.get()},
    };
    const auto& roots = ostrel::fuzz::compactRoots();
    for (const auto& seed : seeds) {
        std::vector<uint8_t> compact{seed.root};
        seed.object->writeToBytes(compact, roots[seed.root].writeOptions);
        std::vector<uint8_t> json{seed.root};
        seed.object->writeToBytes(json, &ostrel::json_io::JSONSerializationFormat::getInstance(),
                                  roots[seed.root].writeOptions);
        if (!writeFile(folder + "/compact/" + seed.name, compact) || !writeFile(folder + "/json/" + seed.name, json) ||
            !writeFile(folder + "/json_text/" + seed.name, std::vector<uint8_t>(json.begin() + 1, json.end())))
            return 1;
    }

    const char32_t wide[] = {U'a', 0xE9, 0x1F600, 0xD800, U'z'};
    const base::core::String texts[] = {"", "plain", base::core::String(wide, 5),
                                        base::core::String(std::string(1500, 'x'))};
    for (size_t i = 0; i < std::size(texts); ++i) {
        std::vector<uint8_t> bytes;
        const base::core::SmartPtr<base::core::VectorOutputStream> out(new base::core::VectorOutputStream(bytes));
        out->writeString(texts[i]);
        out->writeString(texts[(i + 1) % std::size(texts)]);
        out->flush();
        if (!writeFile(folder + "/string_wire/seed-" + std::to_string(i), bytes))
            return 1;
    }
    return 0;
}
