// A virtual X server for one test: Xvfb on a display number it picks itself
// (-displayfd), so that tests running side by side never meet, and never the
// display of the machine. The server ends with the object, and with the test
// process if that dies first.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace standin::xvfb {

class XvfbServer {
public:
    // Starts Xvfb with these arguments after its display choice; throws
    // std::runtime_error when it is not ready within ten seconds.
    explicit XvfbServer(const std::vector<std::string>& arguments = {"-screen", "0", "1920x1080x24", "-dpi", "144"});
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N", for DISPLAY.
    const std::string& display() const { return mDisplay; }
    pid_t processId() const { return mProcess; }
    // Ends the server (SIGTERM, then SIGKILL after two seconds) and reaps it.
    void stop();

private:
    pid_t mProcess = -1;
    std::string mDisplay;
};

} // namespace standin::xvfb
