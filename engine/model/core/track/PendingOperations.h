// The operations of the document and the tracks whose engine behaviour comes
// with the document's and the tracks' nodes: until then each handler notes,
// once per process and only while debug lines are on, that it was called,
// and does nothing else. Model thread.
#pragma once

#include <atomic>

namespace zrv::core {

class PendingOperations {
public:
    // Whether the debug lines are written (to the report path). Off unless
    // turned on.
    static void setDebugLines(bool on);
    static bool debugLines();

    // Writes "<operation> is not carried out yet" the first time seen is
    // passed while debug lines are on.
    static void called(std::atomic<bool>& seen, const char* operation);
};

} // namespace zrv::core
