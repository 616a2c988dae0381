// The checks that the plug-in control protocol's requests pass before their
// arguments reach a plug-in host: paths, sandbox group names, debug actions
// and parent windows all come from the user interface, which is outside
// input. The plug-in device contents refuse what fails with the request's
// failure report or a log line; plug-in hosting applies the same checks
// before it names a file, a process, a socket or a shared-memory object
// (which it passes as argument-vector elements, never through a shell).
//
// Pure functions of their arguments: any thread.
#pragma once

#include "base/core/text/String.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zrv::core {

class PluginRequestChecks {
public:
    // The most bytes a path may take in UTF-8 (the system's limit, its
    // terminating NUL included).
    static constexpr size_t kMaxPathBytes = 4095;
    // The longest sandbox group token.
    static constexpr size_t kMaxGroupTokenLength = 32;
    // The longest sandbox group name taken at all, in code points.
    static constexpr int32_t kMaxGroupNameLength = 256;
    // X11 resource ids use the low 29 bits.
    static constexpr int64_t kMaxX11WindowId = 0x1FFFFFFF;

    // Empty when the path may name a file: absolute, without NUL, at most
    // kMaxPathBytes in UTF-8. Otherwise why not, naming what (for example
    // "preset_path"): "preset_path is not an absolute path".
    static std::string checkAbsolutePath(const base::core::String& path, const char* what);

    // The token that names the sandbox group's host process, socket and
    // shared memory: only [A-Za-z0-9_-], at most kMaxGroupTokenLength long.
    // A name that is such a token already is its own token ("" is the
    // default group); another name is reduced: each run of other characters
    // becomes one "_", the result is cut short and ends in "-" and eight hex
    // digits of the name's hash, so that distinct names stay apart. None for
    // a name that looks like a path or carries control characters (NUL, "/",
    // "\", "..", below U+0020) or is longer than kMaxGroupNameLength.
    static std::optional<std::string> sandboxGroupToken(const base::core::String& name);

    // Whether the debug action is one of those the plug-in host lists.
    static bool isListedDebugAction(const base::core::String& name, std::span<const base::core::String> listed);

    // Whether the handle can be an X11 window id: above 0, within 29 bits.
    static bool isX11WindowId(int64_t handle);
};

} // namespace zrv::core
