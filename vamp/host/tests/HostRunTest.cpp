// Whole runs of the analysis host inside the test process, with the probe
// plug-ins (which report every frame they were given) and the onset finder.
#include "vamp/host/VampHost.h"

#include "HostTestSupport.h"

#include "base/core/io/Streams.h"

#include "gtest/gtest.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace vamp::host::testing;
using base::core::String;

// The code starts at -1, which differs from both exit codes tested here, 0 and 1. resultExists
// keeps a missing result file apart from an empty one.
struct RunResult {
    int code = -1;
    std::string console;
    bool resultExists = false;
    std::string result;
};

// GoogleTest makes a new fixture for each test, so every test has its own folder and no file
// passes from one test to another. Within a test, names are shared: a later wav or run call
// overwrites what an earlier one left.
class HostRun : public ::testing::Test {
protected:
    std::string wav(const std::string& name, const std::vector<float>& interleaved, uint32_t channels, uint32_t rate,
                    bool asFloat = false)
    {
        const std::string path = mFolder.file(name);
        writeWav(path, interleaved, channels, rate, asFloat);
        return path;
    }

    // Leaves run.cfg in the folder afterwards; the test of an uncreatable result uses it again for
    // a second run.
    RunResult run(const std::string& config, const std::string& audio, bool keepResult = false)
    {
        writeFile(mFolder.file("run.cfg"), config);
        return runWithConfigFile(mFolder.file("run.cfg"), audio, keepResult);
    }

    // Removes the result of an earlier run first unless told to keep it.
    RunResult runWithConfigFile(const std::string& configPath, const std::string& audio, bool keepResult = false)
    {
        // Without this a failing run could seem to have written the result of the run before it.
        // Removing a file that isn't there is no error.
        if (!keepResult)
            std::filesystem::remove(resultPath());
        base::core::StringOutputStream console;
        RunResult r;
        r.code = vamp::host::runVampAnalysis(String(configPath), String(audio), String(resultPath()), console);
        r.console = console.toString().toStdString();
        // Looked up after the run whatever its code was, so that a kept old file is read back too.
        r.resultExists = fileExists(resultPath());
        if (r.resultExists)
            r.result = readFile(resultPath());
        return r;
    }

    std::string resultPath() const { return mFolder.file("result.txt"); }
    std::string path(const std::string& name) const { return mFolder.file(name); }

    // The extra text goes in unchanged after the last setting, so it must consist of whole lines
    // with their line feeds. As a later line wins over an earlier one with the same key, it can
    // also replace a setting.
    static std::string probeConfig(const char* plugin, int block, int step, const char* output,
                                   const std::string& extra = "")
    {
        return std::string("library=vantor-probe-plugins\nplugin=") + plugin + "\nblock_size=" + std::to_string(block) +
               "\nstep_size=" + std::to_string(step) + "\noutput=" + output + "\n" + extra;
    }

    // Trailing line feeds don't count: "a\nb\n" gives "b". The search for the line's start begins
    // at its last character, and a text with no earlier line feed is returned from position 0.
    static std::string lastLine(const std::string& text)
    {
        const size_t end = text.find_last_not_of('\n');
        // Reached for an empty text or one made of line feeds alone.
        if (end == std::string::npos)
            return "";
        const size_t start = text.find_last_of('\n', end);
        return text.substr(start == std::string::npos ? 0 : start + 1,
                           end - (start == std::string::npos ? 0 : start + 1) + 1);
    }

private:
    TempDir mFolder;
};

// Gives neighbouring frames and channels different values, so a shifted, repeated or swapped
// sample shows up. Frame 0 starts at -10000 / 32768, each frame adds 7 steps and each channel
// 1000, wrapping after 20000. All values are multiples of 2^-15, which 16-bit files hold exactly.
std::vector<float> ramp(size_t frames, uint32_t channels)
{
    std::vector<float> x(frames * channels);
    for (size_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels; ++c)
            x[i * channels + c] =
                static_cast<float>(static_cast<int32_t>((i * 7 + c * 1000) % 20000) - 10000) / 32768.0f;
    return x;
}

// Each entry gets a line feed, so an empty string stands for a blank line.
std::string transcript(const std::vector<std::string>& lines)
{
    std::string s;
    for (const auto& l : lines)
        s += l + "\n";
    return s;
}

// --- the whole transcript -----------------------------------------------------------

TEST_F(HostRun, OnsetFinderOverAClickTrack)
{
    // Sample positions at 44100 Hz: 0.3, 0.8, 1.1, 1.75 and 2.4 s. The first three lie in the
    // first block of 65536 frames, the other two in the second, and the track ends 1228 frames
    // into a third.
    const std::vector<size_t> starts = {13230, 35280, 48510, 77175, 105840};
    const std::string audio = wav("clicks.wav", clickTrack(132300, starts, 0.5f, 441), 1, 44100);
    // NoiseFloor is left out on purpose of the transcript below, which expects one parameter that
    // is set and one that falls back to its default.
    const RunResult r = run("library=onset-finder\nplugin=OnsetFinder\nblock_size=65536\nstep_size=65536\n"
                            "output=transients\nRaiseThreshold=12\n",
                            audio);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.console, transcript({"Reading configuration file...", "Done.", "", "Library: onset-finder",
                                     "Plug-in: OnsetFinder", "Block size: 65536", "Step size: 65536",
                                     "Sample-rate: 44100.0", "Channels (file): 1", "Channels (plugin): 1", "",
                                     "Parameters:", "RaiseThreshold : 12.0", "NoiseFloor not set, using default.",
                                     "Output: Transients (transients)", "", "Processing...", "Done."}));
    ASSERT_TRUE(r.resultExists);
    // The text must match the stored reference exactly. The F-measure below checks the same times
    // against the generated clicks, so a reference that was itself wrong would not pass.
    EXPECT_EQ(r.result, readFile(VANTOR_TEST_DATA_DIR "/onset_clicks.ref"));
    std::vector<double> found, known;
    for (const auto& f : parseFeatures(r.result))
        found.push_back(f.time);
    for (size_t s : starts)
        known.push_back(static_cast<double>(s) / 44100.0);
    EXPECT_DOUBLE_EQ(fMeasure(found, known, 0.05), 1.0);
}

// --- what the plug-in is given ---------------------------------------------------

// 1000 frames at block 512: blocks of 512 and 488 frames, the second padded
// with 24 zeros; block features at the block times, the remaining ones at the
// end of the data.
TEST_F(HostRun, BlocksFollowEachOtherAndTheLastIsPadded)
{
    const auto x = ramp(1000, 1);
    const RunResult frames = run(probeConfig("probe1", 512, 512, "frames"), wav("ramp.wav", x, 1, 44100));
    ASSERT_EQ(frames.code, 0) << frames.console;
    const auto f = parseFeatures(frames.result);
    // The probe reports a feature per frame it was given, padding included: two blocks of 512.
    ASSERT_EQ(f.size(), 1024u);
    for (size_t i = 0; i < f.size(); ++i) {
        ASSERT_NEAR(f[i].time, static_cast<double>(i) / 44100.0, 1e-9) << i;
        ASSERT_EQ(f[i].values.size(), 1u);
        ASSERT_NEAR(f[i].values[0], i < 1000 ? static_cast<double>(x[i]) : 0.0, 1e-6) << i; // six digits written
    }

    // A step of 3 doesn't make the blocks overlap. The second still starts 512 / 44100 =
    // 0.011609977 s in, and the remaining feature stands at 1000 / 44100 = 0.022675737 s, the end
    // of the real data and not of the padding.
    const RunResult blocks = run(probeConfig("probe1", 512, 3, "blocks"), path("ramp.wav"));
    ASSERT_EQ(blocks.code, 0) << blocks.console;
    EXPECT_EQ(blocks.result, " 0.000000000, 0.011609977:0.0 block 0 of 3\n"
                             " 0.011609977, 0.011609977:1.0 block 1 of 3\n"
                             " 0.022675737 end\n");
}

TEST_F(HostRun, AMonoPlugInGetsTheMeanOfTheChannels)
{
    const auto x = ramp(300, 3);
    const RunResult r = run(probeConfig("probe1", 256, 256, "frames"), wav("three.wav", x, 3, 44100));
    ASSERT_EQ(r.code, 0) << r.console;
    EXPECT_NE(r.console.find("Channels (file): 3\nChannels (plugin): 1\n"), std::string::npos);
    const auto f = parseFeatures(r.result);
    // 300 frames fill two blocks of 256; the loop below compares the real frames and leaves out
    // the 212 of padding.
    ASSERT_EQ(f.size(), 512u);
    for (size_t i = 0; i < 300; ++i) {
        const float mean = (1.0f / 3.0f) * (x[3 * i] + x[3 * i + 1] + x[3 * i + 2]);
        ASSERT_NEAR(f[i].values[0], static_cast<double>(mean), 1e-6) << i;
    }
}

// 96 kHz: the plug-in runs at 48 kHz and sees every second frame, channel by
// channel; time stamps count decimated frames.
TEST_F(HostRun, HighRatesAreDecimatedWithoutFiltering)
{
    const auto x = ramp(2001, 2);
    // Three channels of settings meet here: a float file, a stereo plug-in and a rate that is
    // halved. The console still names the file's own rate of 96000, while the time stamps below
    // follow 48000.
    const RunResult r = run(probeConfig("probe2", 400, 400, "frames"), wav("hi.wav", x, 2, 96000, true));
    ASSERT_EQ(r.code, 0) << r.console;
    EXPECT_NE(r.console.find("Sample-rate: 96000.0\nChannels (file): 2\nChannels (plugin): 2\n"), std::string::npos);
    const auto f = parseFeatures(r.result);
    ASSERT_EQ(f.size(), 1200u); // 1000 decimated frames (the odd last frame is dropped), 3 blocks
    for (size_t i = 0; i < 1000; ++i) {
        ASSERT_NEAR(f[i].time, static_cast<double>(i) / 48000.0, 1e-9);
        ASSERT_EQ(f[i].values.size(), 2u);
        // Decimated frame i is file frame 2i, and with two interleaved channels that frame starts
        // at 4i. Frame 3, for example, is read from x[12] and x[13].
        ASSERT_NEAR(f[i].values[0], static_cast<double>(x[4 * i]), 1e-6) << i;
        ASSERT_NEAR(f[i].values[1], static_cast<double>(x[4 * i + 1]), 1e-6) << i;
    }
}

TEST(HostDecimation, FactorAndRateFollowTheFileRate)
{
    // The rows fit the rate divided by 44100, rounded to the nearest whole number and at least 1:
    // 96000 gives 2.18 and so 2, 384000 gives 8.7 and so 9, while 8000 and 0 are raised to 1.
    const struct {
        float rate;
        int32_t factor;
    } cases[] = {{8000.0f, 1},   {44100.0f, 1},  {48000.0f, 1},  {88200.0f, 2}, {96000.0f, 2},
                 {176400.0f, 4}, {192000.0f, 4}, {384000.0f, 9}, {0.0f, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(vamp::host::decimationFactor(c.rate), c.factor) << c.rate;
}

TEST_F(HostRun, ParametersAreSetFromTheConfiguration)
{
    const std::string audio = wav("short.wav", ramp(100, 1), 1, 44100);
    // Text that is no number sets the parameter to 0.0 and the run goes on, unlike block_size and
    // step_size, where such text ends the run.
    const RunResult set = run(probeConfig("probe1", 64, 64, "blocks", "refuse=abc\n"), audio);
    EXPECT_EQ(set.code, 0) << set.console;
    EXPECT_NE(set.console.find("\nParameters:\nrefuse : 0.0\nOutput: Blocks (blocks)\n"), std::string::npos);

    // With the value 1 the probe refuses to initialise. That happens before the result file is
    // created, so none may exist.
    const RunResult refused = run(probeConfig("probe1", 64, 64, "blocks", "refuse=1\n"), audio);
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.console.find("refuse : 1.0\n"), std::string::npos);
    EXPECT_EQ(lastLine(refused.console), "Failed to initialize plug-in.");
    EXPECT_FALSE(refused.resultExists);

    // An empty value counts as not set for a parameter, though the getter treats it as present.
    // The output is found regardless of case, and the console repeats the spelling of the
    // configuration.
    const RunResult unset = run(probeConfig("probe1", 64, 64, "BLOCKS", "refuse=\n"), audio);
    EXPECT_EQ(unset.code, 0) << unset.console;
    EXPECT_NE(unset.console.find("refuse not set, using default.\nOutput: Blocks (BLOCKS)\n"), std::string::npos);
}

// --- failures: one message, exit code 1, no result file ----------------------------------

TEST_F(HostRun, FailuresAreReportedOnOneLine)
{
    const std::string mono = wav("mono.wav", ramp(100, 1), 1, 44100);
    writeFile(path("text.wav"), "this is not a wave file, it only has the name of one");
    // The length is given because the literal contains zero bytes, at which a plain conversion
    // would stop. The 16 bytes end right after the "fmt " tag, before the chunk's size.
    writeFile(path("cut.wav"), std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16));
    // A complete header apart from its rate of 0, so it gets past the header check and fails at
    // the rate.
    writeWav(path("norate.wav"), ramp(100, 1), 1, 0, false);
    // Has no block or step size, so that each row can add its own. The last row adds a second
    // output line, which replaces "transients".
    const std::string onset = "library=onset-finder\nplugin=OnsetFinder\noutput=transients\n";
    const struct {
        std::string config;
        std::string audio;
        std::string message;
    } cases[] = {
        {"plugin=OnsetFinder\nblock_size=512\nstep_size=512\noutput=transients\n", mono,
         "Mandatory setting 'library' missing."},
        {onset + "block_size = 512\nstep_size=512\n", mono, "Mandatory setting 'block_size' missing."},
        {onset + "block_size=0\nstep_size=512\n", mono, "Setting 'block_size' must be at least 1: 0."},
        {onset + "block_size=-5\nstep_size=512\n", mono, "Setting 'block_size' must be at least 1: -5."},
        {onset + "block_size=512\nstep_size=0\n", mono, "Setting 'step_size' must be at least 1: 0."},
        {onset + "block_size=512\nstep_size=abc\n", mono, "Setting 'step_size' is not a whole number: 'abc'."},
        {onset + "block_size=512\nstep_size=512\n", path("missing.wav"), "Could not open File: " + path("missing.wav")},
        {onset + "block_size=512\nstep_size=512\n", path("text.wav"), "Could not read wav File header."},
        {onset + "block_size=512\nstep_size=512\n", path("cut.wav"), "Could not read wav File header."},
        {onset + "block_size=512\nstep_size=512\n", path("norate.wav"),
         "Unsupported sample rate in wav File header: 0"},
        {"library=vantor-probe-plugins\nplugin=nothing\nblock_size=512\nstep_size=512\noutput=x\n", mono,
         "Failed to load plug-in vantor-probe-plugins:nothing"},
        {"library=no-such-library\nplugin=OnsetFinder\nblock_size=512\nstep_size=512\noutput=x\n", mono,
         "Failed to load plug-in no-such-library:OnsetFinder"},
        {probeConfig("probe2", 64, 64, "frames"), mono,
         "Failed to negotiate a channel-count between input data (1 channels) and plug-in (min:2, max:2)"},
        {onset + "block_size=512\nstep_size=512\noutput=onsets\n", mono, "Output 'onsets' not found."},
    };
    // The message must be the last line, since the console also holds the progress printed before
    // the failure.
    for (const auto& c : cases) {
        const RunResult r = run(c.config, c.audio);
        EXPECT_EQ(r.code, 1) << c.message;
        EXPECT_EQ(lastLine(r.console), c.message) << r.console;
        EXPECT_FALSE(r.resultExists) << c.message;
    }

    // Kept out of the table because run would write a configuration file first.
    const RunResult noConfig = runWithConfigFile(path("missing.cfg"), mono);
    EXPECT_EQ(noConfig.code, 1);
    EXPECT_EQ(noConfig.console, "Reading configuration file...\nError parsing configuration file.\n");
}

// A failure before the result file is created leaves an existing one alone.
TEST_F(HostRun, AnOldResultSurvivesAnEarlyFailure)
{
    // The file must be written before the run, and the run told to keep it, or the fixture would
    // delete it. The configuration names no plug-in, which makes the run fail early.
    writeFile(resultPath(), "old result\n");
    const RunResult r = run("library=onset-finder\n", wav("mono.wav", ramp(100, 1), 1, 44100), true);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.result, "old result\n");
}

TEST_F(HostRun, AResultThatCannotBeCreatedIsReported)
{
    // A good run first, which proves that the configuration and the audio file work; the second
    // run differs in its result path alone.
    const RunResult r = run(probeConfig("probe1", 64, 64, "blocks"), wav("mono.wav", ramp(100, 1), 1, 44100));
    ASSERT_EQ(r.code, 0);
    base::core::StringOutputStream console;
    const std::string config = path("run.cfg");
    // The folder "no-folder" is never made, so the file can't be created inside it.
    const int code = vamp::host::runVampAnalysis(String(config), String(path("mono.wav")),
                                                 String(path("no-folder/result.txt")), console);
    EXPECT_EQ(code, 1);
    // rfind with position 0 tests for a prefix without searching further. The rest of the message
    // is left open.
    EXPECT_EQ(lastLine(console.toString().toStdString()).rfind("Could not open file \"", 0), 0u)
        << console.toString().toStdString();
}

} // namespace
