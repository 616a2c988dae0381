/*
 * Reads the engine program's command line by position into one struct, where arguments not given
 * keep their defaults and numbers are not checked for range.
 */
#include "engine/runtime/EngineArguments.h"

#include <cstring>

namespace zrv::core {

using base::core::String;

EngineArguments parseEngineArguments(int argc, const char* const* argv, bool dpiAwareDefault)
{
    EngineArguments arguments;
    arguments.dpiAware = dpiAwareDefault;
    if (argc >= 2)
        arguments.port = String(argv[1]).parseInt();
    // With fewer than eight entries "--render" falls through to the connection id below, where
    // parseInt throws on it.
    if (argc >= 8 && std::strcmp(argv[2], "--render") == 0) {
        arguments.render = true;
        arguments.projectId = String(argv[3]).parseInt();
        arguments.sampleRate = String(argv[4]).parseInt();
        arguments.blockSize = String(argv[5]).parseInt();
        arguments.pluginHost32 = String(argv[6]);
        arguments.pluginHost64 = String(argv[7]);
        return arguments;
    }
    if (argc >= 3)
        arguments.connectionId = String(argv[2]).parseInt();
    if (argc >= 4)
        arguments.dpiAware = std::strcmp(argv[3], "dpi-aware") == 0;
    return arguments;
}

} // namespace zrv::core
