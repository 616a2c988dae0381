// The engine program's command line.
//
//   VantorAudioEngine [port [connection-id ["dpi-aware"]]]
//   VantorAudioEngine port --render project-id sample-rate block-size host32 host64
//
// Render mode needs at least eight entries in argv (the program and seven
// arguments) with argv[2] exactly "--render"; anything else is read as the
// normal form, whose arguments after the third are ignored. Numbers are read
// by String::parseInt (blanks around them skipped, each '-' flips the sign);
// anything else raises base::core::NumberFormatException. In render mode the
// numbers are read in the order project id, rate, block size.
#pragma once

#include "base/core/text/String.h"

#include <cstdint>

namespace zrv::core {

struct EngineArguments {
    static constexpr int32_t kDefaultPort = 1234;

    int32_t port = kDefaultPort;
    // The first connection attaches to this id; -1 asks for the
    // control-surface service by name.
    int32_t connectionId = -1;
    bool dpiAware = false;
    bool render = false;
    int32_t projectId = -1;
    int32_t sampleRate = -1;
    int32_t blockSize = -1;
    base::core::String pluginHost32;
    base::core::String pluginHost64;
};

// dpiAwareDefault is what the DPI helper supports; a third normal-mode
// argument other than "dpi-aware" turns the flag off.
EngineArguments parseEngineArguments(int argc, const char* const* argv, bool dpiAwareDefault);

} // namespace zrv::core
