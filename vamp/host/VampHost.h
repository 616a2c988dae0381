// VantorVampHost: runs one Vamp plug-in over one WAV file as a configuration
// file says and writes the features of one output to a text file.
//
// Files of 80 kHz and above are decimated without filtering: the plug-in
// runs at R = (integer file rate) / D and sees every D-th frame, D = the
// integer part of rate x 0.000025, or 1 below 2 (96 kHz: D = 2, R = 48000). Blocks of
// block_size decimated frames follow each other without overlap (the step
// size only reaches the plug-in's initialise); the last one is padded with
// zeros. A file with more channels than a mono plug-in accepts is mixed to
// its mean.
//
// Every message goes to the console (standard output), one line each; the
// exit code is 0 after a complete run and 1 after any reported failure. The
// result file is created only once the plug-in is initialised.
// Single-threaded.
#pragma once

#include "base/core/io/OutputStream.h"
#include "base/core/text/String.h"

namespace vamp::host {

// The decimation factor D for a file's sample rate.
int32_t decimationFactor(float sampleRate) noexcept;

// The run: configuration, WAV file, plug-in, block loop, result file.
// Answers the exit code.
int runVampAnalysis(const base::core::String& configPath, const base::core::String& audioPath,
                    const base::core::String& outputPath, base::core::OutputStream& console);
int runVampAnalysis(const base::core::String& configPath, const base::core::String& audioPath,
                    const base::core::String& outputPath);

// The program: process tag, crash reports, processor features, then the run
// for exactly three arguments, else the usage text (exit code 1).
int vampHostMain(int argc, char** argv);

} // namespace vamp::host
