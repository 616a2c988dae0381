// The split of a playback path into its file path and the number after its
// last question mark: file names that hold question marks stay whole, and a
// number that names no place in a file is refused.

#include "engine/model/core/media/PlaybackPath.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using zrv::core::splitPlaybackPath;

struct Case {
    std::string text;
    std::optional<std::pair<std::string, int64_t>> split; // none: refused
};

TEST(PlaybackPath, SplitsAtTheLastQuestionMarkOnlyBeforeANumber)
{
    const std::vector<Case> cases = {
        {"a/b.wav?4096", {{"a/b.wav", 4096}}},
        {"x?y?12", {{"x?y", 12}}},
        {"/samples/kick.wav", {{"/samples/kick.wav", 0}}},
        {"", {{"", 0}}},
        {"?7", {{"", 7}}},
        {"a.wav?0", {{"a.wav", 0}}},
        {"a.wav?-0", {{"a.wav", 0}}},
        {"a.wav?007", {{"a.wav", 7}}},
        {"a.wav?9223372036854775807", {{"a.wav", 9223372036854775807}}},
        // Not a number after the last question mark: a file name.
        {"take?1.wav", {{"take?1.wav", 0}}},
        {"a.wav?", {{"a.wav?", 0}}},
        {"a.wav?+3", {{"a.wav?+3", 0}}},
        {"a.wav? 7", {{"a.wav? 7", 0}}},
        {"a.wav?7 ", {{"a.wav?7 ", 0}}},
        {"a.wav?-", {{"a.wav?-", 0}}},
        {"a.wav?--5", {{"a.wav?--5", 0}}},
        {"a.wav?0x10", {{"a.wav?0x10", 0}}},
        {"a.wav?99999999999999999999x", {{"a.wav?99999999999999999999x", 0}}},
        {"12?a", {{"12?a", 0}}},
        {"a.wav?\xd9\xa3", {{"a.wav?\xd9\xa3", 0}}}, // ARABIC-INDIC DIGIT THREE is not a digit here
        // A number that names no place in a file.
        {"a.wav?-5", std::nullopt},
        {"a.wav?-9223372036854775808", std::nullopt},
        {"a.wav?9223372036854775808", std::nullopt},
        {"a.wav?99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto split = splitPlaybackPath(base::core::String(c.text));
        ASSERT_EQ(split.has_value(), c.split.has_value());
        if (!split)
            continue;
        EXPECT_EQ(split->path.toStdString(), c.split->first);
        EXPECT_EQ(split->offset, c.split->second);
    }
}

// Paths are code points: a question mark after non-ASCII text splits at
// the right place.
TEST(PlaybackPath, KeepsTheCodePointsOfThePath)
{
    const auto split = splitPlaybackPath(base::core::String("/Klänge/Größe?Ω?64"));
    ASSERT_TRUE(split.has_value());
    EXPECT_EQ(split->path.toStdString(), "/Klänge/Größe?Ω");
    EXPECT_EQ(split->path.length(), 15);
    EXPECT_EQ(split->offset, 64);
}

} // namespace
