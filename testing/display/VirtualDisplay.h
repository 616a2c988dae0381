// A private X server (Xvfb) for one test: started on a free display number
// that the server picks itself (-displayfd), without TCP, and ended with the
// object. The constructor returns once the server accepts connections. The
// server does not reset when its last client leaves, so that a test may
// connect again at once, and it ends with the thread that started it even
// when the test is killed (the parent-death signal).
#pragma once

#include <string>
#include <sys/types.h>

namespace standin {

struct DisplayOptions {
    int width = 1280;
    int height = 1024;
    int depth = 24;
    // The screen's resolution as the server reports it (its size in millimetres).
    int dpi = 96;
};

class VirtualDisplay {
public:
    explicit VirtualDisplay(const DisplayOptions& options = {});
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":" + the display number, for DISPLAY.
    const std::string& name() const { return mName; }
    // The server's process, for a test that ends it early (the destructor still reaps it).
    pid_t processId() const { return mPid; }

private:
    pid_t mPid = -1;
    std::string mName;
};

} // namespace standin
