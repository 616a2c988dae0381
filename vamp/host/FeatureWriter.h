// The text of the analysis host's result file: one line per feature of the
// selected output, in the order the plug-in returned them.
//
//   line  = time [ "," duration ] [ ":" value { " " value } ] " " label "\n"
//   time  = sign seconds "." nanoseconds   (sign " " or "-", 9 digits)
//   value = "%g", with ".0" appended to plain integers ("1" -> "1.0")
//
// Labels are written as the plug-in's bytes (UTF-8).
#pragma once

#include "base/core/io/OutputStream.h"

#include <vamp-hostsdk/Plugin.h>

#include <string>

namespace vamp::host {

// "%g" of value, with ".0" appended when the text holds no '.', 'e', "inf"
// or "nan" (1 -> "1.0", 1e-05 stays, inf stays).
std::string formatNumber(double value);

// " 1.500000000" for 1.5 s, "-0.250000000" for -0.25 s.
std::string formatTime(const Vamp::RealTime& time);

// One feature's line, the line feed included. Features without a time stamp
// get `defaultTime`.
std::string featureLine(const Vamp::Plugin::Feature& feature, const Vamp::RealTime& defaultTime);

// Writes the features of output `outputIndex` (none when the set holds no
// list for it); features without a time stamp get the time of defaultFrame
// at `rate`.
void writeFeatures(base::core::OutputStream& stream, long defaultFrame, unsigned int rate, int outputIndex,
                   const Vamp::Plugin::FeatureSet& features);

} // namespace vamp::host
