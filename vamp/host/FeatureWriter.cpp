/*
 * Turns the features a plug-in returns into text lines and writes them to a stream. writeFeatures
 * picks one output's list and works out the fallback time once for the whole list; featureLine
 * then builds each line, with formatTime and formatNumber supplying the pieces. Nothing is kept
 * between calls.
 */
#include "vamp/host/FeatureWriter.h"

#include "base/core/text/String.h"

#include <cstdlib>

namespace vamp::host {

std::string formatNumber(double value)
{
    char text[64];
    // %g keeps six significant digits: 44100 stays exact, while 1234567 becomes 1.23457e+06.
    base::core::formatIntoBuffer(text, sizeof text, "%g", value);
    std::string s(text);
    if (s.find_first_of(".e") == std::string::npos && s.find("inf") == std::string::npos &&
        s.find("nan") == std::string::npos)
        s += ".0";
    return s;
}

std::string formatTime(const Vamp::RealTime& time)
{
    // RealTime keeps both fields negative for negative times.
    const bool negative = time.sec < 0 || time.nsec < 0;
    // Widened before the absolute value is taken, since the most negative int has no positive
    // counterpart. The sign is printed separately because -0.25 s has sec 0, which cannot carry
    // it.
    const long long sec = std::llabs(static_cast<long long>(time.sec));
    const long long nsec = std::llabs(static_cast<long long>(time.nsec));
    char text[48];
    base::core::formatIntoBuffer(text, sizeof text, "%c%lld.%09lld", negative ? '-' : ' ', sec, nsec);
    return text;
}

std::string featureLine(const Vamp::Plugin::Feature& feature, const Vamp::RealTime& defaultTime)
{
    std::string line = formatTime(feature.hasTimestamp ? feature.timestamp : defaultTime);
    // Two appends: GCC 12 at -O3 sees a false overlap in "," + std::string&&
    // (-Wrestrict, GCC bug 105329).
    if (feature.hasDuration) {
        line += ',';
        line += formatTime(feature.duration);
    }
    for (size_t i = 0; i < feature.values.size(); ++i) {
        line += i == 0 ? ':' : ' ';
        line += formatNumber(static_cast<double>(feature.values[i]));
    }
    line += ' ';
    line += feature.label;
    line += '\n';
    return line;
}

void writeFeatures(base::core::OutputStream& stream, long defaultFrame, unsigned int rate, int outputIndex,
                   const Vamp::Plugin::FeatureSet& features)
{
    const auto list = features.find(outputIndex);
    // An output with nothing to report may have no entry at all, so this is an ordinary case.
    if (list == features.end())
        return;
    const Vamp::RealTime defaultTime = Vamp::RealTime::frame2RealTime(defaultFrame, rate);
    for (const auto& feature : list->second) {
        const std::string line = featureLine(feature, defaultTime);
        stream.write(line.data(), line.size());
    }
}

} // namespace vamp::host
