// The test's side of vantor-link-probe (LinkProbe.cpp): starts it with
// pipes on its standard input and output, asks one line and reads one
// answer with a time-out; the probe is ended when the object goes.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>

namespace testing_link {

struct ProbeReport {
    int peers = -1;
    double tempo = 0.0;
    double beat = 0.0;
    double phase = 0.0;
    bool playing = false;
};

class ProbePeer {
public:
    // Throws std::runtime_error when the probe cannot be started or does not
    // say "ready" within 5 s.
    explicit ProbePeer(const std::string& path);
    ~ProbePeer();
    ProbePeer(const ProbePeer&) = delete;
    ProbePeer& operator=(const ProbePeer&) = delete;

    // The answer line, or empty after the time-out.
    std::string ask(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(2));
    std::optional<ProbeReport> report();

private:
    std::string readLine(std::chrono::milliseconds timeout);

    pid_t mPid = -1;
    int mIn = -1;  // the probe's stdin
    int mOut = -1; // the probe's stdout
    std::string mBuffered;
};

// The probe's path in the build tree.
std::string probePath();

} // namespace testing_link
