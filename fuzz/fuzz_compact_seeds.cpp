// Writes seed inputs for fuzz_compact_decoder into the folder given as the
// only argument: valid encodings of the sample graphs, each behind the byte
// that chooses its class and read options.
#include "CompactFuzzRoots.h"

#include "ostrel/core/objects/ModelObject.h"

#include <cstdio>
#include <string>
#include <vector>

using ostrel::compact_samples::Graph;
using ostrel::core::ModelObject;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const Graph<ModelObject> project(ostrel::compact_samples::makeSampleProject());
    const Graph<ModelObject> nodes(ostrel::compact_samples::makeSampleNodeTree());
    const Graph<ModelObject> track(ostrel::test_schema::newTrack(3));
    const struct {
        const char* name;
        uint8_t root;
        ModelObject* object;
    } seeds[] = {
        {"project-default", 0, project.get()},
        {"project-all", 1, project.get()},
        {"track-default", 2, track.get()},
        {"nodes-default", 4, nodes.get()},
        {"nodes-all", 5, nodes.get()},
    };
    const auto& roots = ostrel::fuzz::compactRoots();
    for (const auto& seed : seeds) {
        std::vector<uint8_t> bytes{seed.root};
        seed.object->writeToBytes(bytes, roots[seed.root].writeOptions);
        const std::string path = std::string(argv[1]) + "/" + seed.name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
            std::perror(path.c_str());
            return 1;
        }
        std::fclose(file);
    }
    return 0;
}
