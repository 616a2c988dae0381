// The render option's text: the path between the id and the two beats may
// hold commas; anything else that is not ID,PATH,START,END is refused.
#include "testing/peer/TestRender.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row pairs a text with the verdict and fields it must give. The first mismatch in a verdict
// ends the whole test, while wrong fields are collected; c.text names the row either way.
TEST(TestRenderOption, ReadsTheIdThePathAndTheBeats)
{
    struct Case {
        const char* text;
        bool parsed;
        int32_t project;
        const char* path;
        double start;
        double end;
    };
    // In "-3,/tmp/a,b.wav,0.5,2.25" the first comma ends the id and the last two set off the
    // beats, which leaves "/tmp/a,b.wav". An empty path still parses, but 99999999999 is refused
    // because it does not fit an int32_t.
    for (const Case& c : {
             Case{"1,/tmp/a.wav,0,8", true, 1, "/tmp/a.wav", 0.0, 8.0},
             Case{"-3,/tmp/a,b.wav,0.5,2.25", true, -3, "/tmp/a,b.wav", 0.5, 2.25},
             Case{"7,relative.wav,0,8", true, 7, "relative.wav", 0.0, 8.0},
             Case{"2,,0,8", true, 2, "", 0.0, 8.0},
             Case{"x,/tmp/a.wav,0,8", false, 0, "", 0.0, 0.0},
             Case{",/tmp/a.wav,0,8", false, 0, "", 0.0, 0.0},
             Case{"1,/tmp/a.wav,8", false, 0, "", 0.0, 0.0},
             Case{"1,/tmp/a.wav,0,eight", false, 0, "", 0.0, 0.0},
             Case{"1,/tmp/a.wav,nan,8", false, 0, "", 0.0, 0.0},
             Case{"1,/tmp/a.wav,0,inf", false, 0, "", 0.0, 0.0},
             Case{"99999999999,/tmp/a.wav,0,8", false, 0, "", 0.0, 0.0},
         }) {
        standin::TestRenderRequest request;
        ASSERT_EQ(standin::parseTestRender(c.text, request), c.parsed) << c.text;
        // Refused rows carry filler fields, so the request is not compared.
        if (!c.parsed)
            continue;
        EXPECT_EQ(request.project, c.project) << c.text;
        EXPECT_EQ(request.path, c.path) << c.text;
        EXPECT_EQ(request.start, c.start) << c.text;
        EXPECT_EQ(request.end, c.end) << c.text;
    }
}

} // namespace
