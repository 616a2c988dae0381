// The stretch kit against the rubberband program as an outside reference:
// a 440 Hz tone twice as long and 5 semitones up comes out at the pitch the
// program gives it (sox's rough frequency of the program's file), with the
// duration the program gives it.
#include "platform/elastique/StretchKit.h"

#include "StretchKitSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

using namespace platform::elastique;
using namespace kittest;

// "Name:   value" lines of sox's stat output.
std::map<std::string, double> readStat(const std::string& path)
{
    std::map<std::string, double> values;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        std::string compact;
        for (char c : name)
            if (c != ' ' || (!compact.empty() && compact.back() != ' '))
                compact += c;
        std::istringstream value(line.substr(colon + 1));
        double number = 0.0;
        if (value >> number)
            values[compact] = number;
    }
    return values;
}

TEST(StretchKitReference, PitchAndDurationAgreeWithTheRubberbandProgram)
{
    const double pitch = std::exp2(5.0 / 12.0);
    const std::vector<float> tone = sine(440.0, 2 * kRate);
    for (const auto& [mode, file] : {std::pair{kKitModeStandard, "r2"}, std::pair{kKitModePro, "r3"}}) {
        const std::map<std::string, double> stat = readStat(std::string(KIT_REFERENCE_DIR) + "/" + file + ".stat");
        ASSERT_TRUE(stat.count("Length (seconds)")) << file;
        ASSERT_TRUE(stat.count("Rough frequency")) << file;
        EXPECT_NEAR(stat.at("Length (seconds)"), 4.0, 0.01) << file;

        KitPtr kit = makeKit(mode, 1);
        Puller puller(*kit, {tone});
        puller.run(4 * kRate, 2.0f, static_cast<float>(pitch));
        const double ours = crossingFrequency(puller.output(), kRate / 2, 7 * kRate / 2);
        EXPECT_NEAR(ours, stat.at("Rough frequency"), 0.01 * 587.0) << file;
        EXPECT_NEAR(ours, 440.0 * pitch, 0.01 * 587.0) << file;
        // Four seconds of output stand for the two seconds of the tone.
        EXPECT_NEAR(kit->framesConsumed(), 2.0 * kRate, 1.0) << file;
    }
}

} // namespace
