// Shared pieces of the analysis host's tests: WAV files written here (from
// the format's definition, not through the engine's writer), deterministic
// test signals, child processes with their output and result-file parsing;
// folders and small files from the base library's test support.
#pragma once

#include "base/core/tests/TestSupport.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vamp::host::testing {

// Interleaved frames; 16-bit PCM (samples clipped to [-1, 1) and rounded to
// x 32768) or 32-bit float.
void writeWav(const std::string& path, const std::vector<float>& interleaved, uint32_t channels, uint32_t rate,
              bool asFloat);

// Deterministic noise in [-1, 1), in exact steps of 2^-15.
std::vector<float> noise(size_t n, uint32_t seed);

// Silence with decaying noise bursts (amplitude `level`, halving every
// `halfLife` samples, 0.25 s long) at each start (in samples): every value
// a multiple of 2^-15, so 16-bit files hold it exactly.
std::vector<float> clickTrack(size_t frames, const std::vector<size_t>& starts, float level, size_t halfLife);

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a program (no shell) with extra environment variables.
ProcessResult runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});

// The environment for a program that is not built with our sanitizers but
// loads our plug-in libraries: the sanitizer runtimes preloaded.
std::map<std::string, std::string> uninstrumentedHostEnvironment();

// A feature as written by this host (" 1.5:0.3 0.4 label") or by the SDK's
// simple host (" 1.5: 0.3 0.4 label"); times in seconds.
struct ParsedFeature {
    double time = 0.0;
    bool hasDuration = false;
    double duration = 0.0;
    std::vector<double> values;
    std::string label;
};
// Lines that do not start with a time are skipped.
std::vector<ParsedFeature> parseFeatures(const std::string& text);

using testsupport::fileExists;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// Onsets found against known times: the F-measure with each found time
// matched to at most one known time within `tolerance` seconds.
double fMeasure(const std::vector<double>& found, const std::vector<double>& known, double tolerance);

} // namespace vamp::host::testing
