// The analysis host against outside references: the SDK's simple host
// (vamp-simple-host) running the same plug-ins, sox for files and
// conversions, the SDK's example percussion onset detector and aubioonset
// for onset quality; and the program itself as a child process.
#include "HostTestSupport.h"

#include "gtest/gtest.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace vamp::host::testing;

std::map<std::string, std::string> simpleHostEnvironment()
{
    auto env = uninstrumentedHostEnvironment();
    env["VAMP_PATH"] = VANTOR_VAMP_PATH;
    return env;
}

// A macro: GTEST_SKIP in a helper function would end the helper, not the test.
#ifdef VANTOR_SANITIZER_PRELOAD_UNKNOWN
#define SKIP_WITHOUT_PRELOAD()                                                                                         \
    GTEST_SKIP() << "the simple host cannot load plug-ins built with this compiler's sanitizers"
#else
#define SKIP_WITHOUT_PRELOAD() static_cast<void>(0)
#endif

class ReferenceHost : public ::testing::Test {
protected:
    // Our host as a child process; the features it wrote.
    std::string runOurs(const std::string& library, const std::string& plugin, const std::string& output, int block,
                        int step, const std::string& audio, const std::string& extra = "")
    {
        const std::string config = mFolder.file("ours.cfg");
        writeFile(config, "library=" + library + "\nplugin=" + plugin + "\nblock_size=" + std::to_string(block) +
                              "\nstep_size=" + std::to_string(step) + "\noutput=" + output + "\n" + extra);
        const std::string result = mFolder.file("ours.txt");
        const ProcessResult r =
            runProgram({VANTOR_HOST_PROGRAM, config, audio, result}, {{"VAMP_PATH", VANTOR_VAMP_PATH}});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.err, "");
        return readFile(result);
    }

    // The simple host with its own block and step sizes (the plug-in's
    // preferred ones); its standard output.
    std::string runSimpleHost(const std::string& pluginKey, const std::string& audio)
    {
        const ProcessResult r = runProgram({VANTOR_VAMP_SIMPLE_HOST, pluginKey, audio}, simpleHostEnvironment());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    }

    void sox(const std::vector<std::string>& arguments)
    {
        // Repeatable: the same seed for its noise on every run.
        std::vector<std::string> argv = {VANTOR_SOX, "-R"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const ProcessResult r = runProgram(argv);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    std::string path(const std::string& name) const { return mFolder.file(name); }

    TempDir mFolder;
};

void expectSameFeatures(const std::vector<ParsedFeature>& ours, const std::vector<ParsedFeature>& reference,
                        double tolerance)
{
    ASSERT_EQ(ours.size(), reference.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        ASSERT_NEAR(ours[i].time, reference[i].time, 1e-9) << i;
        ASSERT_EQ(ours[i].values.size(), reference[i].values.size()) << i;
        for (size_t v = 0; v < ours[i].values.size(); ++v)
            ASSERT_NEAR(ours[i].values[v], reference[i].values[v],
                        tolerance * std::fmax(1.0, std::fabs(reference[i].values[v])))
                << i << " value " << v;
        ASSERT_EQ(ours[i].label, reference[i].label) << i;
    }
}

// Two seconds and a bit of a tone with noise bursts, 44.1 kHz mono.
std::vector<float> testSignal()
{
    std::vector<float> x = clickTrack(90000, {10000, 40000, 70000}, 0.5f, 300);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += static_cast<float>(std::lrint(0.1 * std::sin(0.0627 * static_cast<double>(i)) * 32768.0)) / 32768.0f;
    return x;
}

// The simple host runs each plug-in at its preferred sizes: 1024 / 1024 for
// the time-domain ones here, so its blocks are ours; the frequency-domain
// ones get 1024 / 512, so our block k is its block 2k (these plug-ins keep
// no state between blocks), time stamps shifted by half a block in both. It
// also runs one more block of zeros past the end, whose features are left
// out here.
TEST_F(ReferenceHost, ExamplePlugInsGiveTheSimpleHostsFeatures)
{
    const std::string audio = path("signal.wav");
    writeWav(audio, testSignal(), 1, 44100, false);
    const struct {
        const char* plugin;
        const char* output;
        size_t stride;
        double tolerance;
    } cases[] = {{"amplitudefollower", "amplitude", 1, 1e-6},
                 {"zerocrossing", "counts", 1, 1e-6},
                 {"zerocrossing", "zerocrossings", 1, 1e-6},
                 {"powerspectrum", "powerspectrum", 2, 1e-5},
                 {"spectralcentroid", "logcentroid", 2, 1e-5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.plugin) + ":" + c.output);
        const auto ours = parseFeatures(runOurs("vamp-example-plugins", c.plugin, c.output, 1024, 1024, audio));
        const auto all =
            parseFeatures(runSimpleHost(std::string("vamp-example-plugins:") + c.plugin + ":" + c.output, audio));
        ASSERT_FALSE(ours.empty());
        std::vector<ParsedFeature> reference;
        for (size_t i = 0; i < all.size() && reference.size() < ours.size(); i += c.stride)
            reference.push_back(all[i]);
        expectSameFeatures(ours, reference, c.tolerance);
    }
}

// The onset finder at its preferred 65536 / 65536 in the simple host gives
// exactly the features our host writes, down to the text of every number.
TEST_F(ReferenceHost, TheSimpleHostRunningTheOnsetFinderAgrees)
{
    SKIP_WITHOUT_PRELOAD();
    const std::string audio = path("signal.wav");
    writeWav(audio, clickTrack(300000, {20000, 50000, 64000, 90000, 131072, 200000, 260000}, 0.4f, 400), 1, 44100,
             false);
    const auto ours = parseFeatures(runOurs("onset-finder", "OnsetFinder", "transients", 65536, 65536, audio));
    const auto reference = parseFeatures(runSimpleHost("onset-finder:OnsetFinder:transients", audio));
    ASSERT_EQ(ours.size(), 7u);
    expectSameFeatures(ours, reference, 0.0);
}

TEST_F(ReferenceHost, TheSimpleHostListsTheOnsetFindersDescriptor)
{
    SKIP_WITHOUT_PRELOAD();
    const ProcessResult r = runProgram({VANTOR_VAMP_SIMPLE_HOST, "--list-full"}, simpleHostEnvironment());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* expected : {"Library \"onset-finder\"",
                                 "Onset Finder",
                                 "Identifier:         onset-finder:OnsetFinder",
                                 "Plugin Version:     2",
                                 "Vamp API Version:   2",
                                 "Description:        \"Detect transients\"",
                                 "Input Domain:       Time Domain",
                                 "Default Step Size:  0",
                                 "Default Block Size: 65536",
                                 "Minimum Channels:   1",
                                 "Maximum Channels:   1",
                                 "Parameter 1: \"Attack Threshold\"",
                                 "Identifier:         RaiseThreshold",
                                 "Range:              0 -> 100",
                                 "Default:            12",
                                 "Parameter 2: \"Noise Floor\"",
                                 "Identifier:         NoiseFloor",
                                 "\"Level in decibels required for an onset to be considered as detected.\"",
                                 "Range:              -100 -> -20",
                                 "Default:            -60",
                                 "Output 1: \"Transients\"",
                                 "Identifier:         transients",
                                 "\"The locations of transients\"",
                                 "Sample Type:        Variable Sample Rate"})
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected;
}

// A 96 kHz stereo file through our host (mean of the channels, every second
// frame) equals the simple host on sox's mix of the same file, downsampled
// by dropping every second frame.
TEST_F(ReferenceHost, AHighRateStereoFileMatchesSoxsMixAndDownsample)
{
    SKIP_WITHOUT_PRELOAD();
    const std::string stereo = path("stereo96k.wav");
    sox({"-D", "-n", "-r", "96000", "-c", "2", "-b", "16", path("burst.wav"), "synth", "0.06", "pinknoise", "fade", "0",
         "0.06", "0.05"});
    sox({"-D", path("burst.wav"), stereo, "pad", "0.4", "0.54", "repeat", "5"});
    const std::string mono = path("mono48k.wav");
    // The output rate named, or sox would resample back to 96 kHz.
    sox({"-D", stereo, "-e", "floating-point", "-b", "32", "-r", "48000", mono, "remix", "1v0.5,2v0.5", "downsample",
         "2"});

    const auto ours = parseFeatures(runOurs("onset-finder", "OnsetFinder", "transients", 65536, 65536, stereo));
    const auto reference = parseFeatures(runSimpleHost("onset-finder:OnsetFinder:transients", mono));
    ASSERT_EQ(ours.size(), 6u);
    expectSameFeatures(ours, reference, 0.0);
}

// --- onset quality on bursts with known times ----------------------------------------

double onsetFMeasure(const std::string& text, const std::vector<double>& known)
{
    std::vector<double> found;
    for (const auto& f : parseFeatures(text))
        found.push_back(f.time);
    return fMeasure(found, known, 0.05);
}

TEST_F(ReferenceHost, OnsetsOfBurstsAreFound)
{
    // Our click generator: bursts of decaying noise over a quiet tone.
    std::vector<size_t> starts;
    std::vector<double> clickTimes;
    for (size_t i = 0; i < 24; ++i) {
        starts.push_back(20000 + i * 15000 + (i * 7919) % 6000);
        clickTimes.push_back(static_cast<double>(starts.back()) / 44100.0);
    }
    std::vector<float> x = clickTrack(420000, starts, 0.5f, 200);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += static_cast<float>(std::lrint(0.02 * std::sin(0.05 * static_cast<double>(i)) * 32768.0)) / 32768.0f;
    writeWav(path("clicks.wav"), x, 1, 44100, false);

    // sox's synthesis: pink-noise bursts with a short decay, one every 0.7 s
    // from 0.3 s on.
    sox({"-D", "-n", "-r", "44100", "-c", "1", "-b", "16", path("one.wav"), "synth", "0.08", "pinknoise", "fade", "0",
         "0.08", "0.07"});
    sox({"-D", path("one.wav"), path("sox.wav"), "pad", "0.3", "0.32", "repeat", "9"});
    std::vector<double> soxTimes;
    for (int i = 0; i < 10; ++i)
        soxTimes.push_back(0.3 + 0.7 * i);

    const struct {
        const char* file;
        const std::vector<double>* known;
    } signals[] = {{"clicks.wav", &clickTimes}, {"sox.wav", &soxTimes}};
    for (const auto& s : signals) {
        SCOPED_TRACE(s.file);
        const std::string audio = path(s.file);
        const double ours =
            onsetFMeasure(runOurs("onset-finder", "OnsetFinder", "transients", 65536, 65536, audio), *s.known);
        const double percussion =
            onsetFMeasure(runOurs("vamp-example-plugins", "percussiononsets", "onsets", 1024, 1024, audio), *s.known);
        RecordProperty(std::string(s.file) + " onset-finder", std::to_string(ours));
        RecordProperty(std::string(s.file) + " percussiononsets", std::to_string(percussion));
        EXPECT_GE(ours, 0.9);
        EXPECT_GE(ours, percussion);
#ifdef VANTOR_AUBIOONSET
        const ProcessResult aubio = runProgram({VANTOR_AUBIOONSET, "-i", audio});
        ASSERT_EQ(aubio.exitCode, 0) << aubio.err;
        std::string asFeatures;
        for (size_t at = 0, end; at < aubio.out.size(); at = end + 1) {
            end = aubio.out.find('\n', at);
            if (end == std::string::npos)
                end = aubio.out.size();
            asFeatures += aubio.out.substr(at, end - at) + ": \n";
        }
        const double aubioF = onsetFMeasure(asFeatures, *s.known);
        RecordProperty(std::string(s.file) + " aubioonset", std::to_string(aubioF));
        EXPECT_GE(ours, aubioF);
#endif
    }
}

// Resampled to 16 kHz, a burst can leave the smoothed detection value a top
// of two equal floats: it is still one onset. Twenty bursts half a second
// apart, in three placements that each lost one burst that way.
TEST_F(ReferenceHost, BurstsResampledTo16kHzAreAllFound)
{
    SKIP_WITHOUT_PRELOAD();
    for (const size_t placement : {5u, 6u, 9u}) {
        SCOPED_TRACE(placement);
        std::vector<size_t> starts;
        std::vector<double> known;
        for (size_t i = 0; i < 20; ++i) {
            starts.push_back(22050 + i * 22050 + ((i + 1) * (7919 + 104729 * placement)) % 8000);
            known.push_back(static_cast<double>(starts.back()) / 44100.0);
        }
        writeWav(path("clicks.wav"), clickTrack(22050 * 22, starts, 0.5f, 200 + 50 * (placement % 5)), 1, 44100, false);
        sox({path("clicks.wav"), "-r", "16000", path("clicks16.wav")});
        const std::string features = runSimpleHost("onset-finder:OnsetFinder:transients", path("clicks16.wav"));
        EXPECT_EQ(parseFeatures(features).size(), 20u) << features;
        EXPECT_DOUBLE_EQ(onsetFMeasure(features, known), 1.0) << features;
    }
}

// --- the program --------------------------------------------------------------------

TEST_F(ReferenceHost, TheProgramShowsItsUsageUnlessGivenThreeArguments)
{
    const std::string usage = "Vantor VAMP plug-in host\n------------------------\n\n  ****  \n ****** \n **  ** \n\n"
                              "usage:\nvantor-vamphost <config-file> <audio-file> <output-file>\n";
    for (const std::vector<std::string>& argv : {std::vector<std::string>{VANTOR_HOST_PROGRAM},
                                                 {VANTOR_HOST_PROGRAM, "a", "b"},
                                                 {VANTOR_HOST_PROGRAM, "a", "b", "c", "d"}}) {
        const ProcessResult r = runProgram(argv);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, usage);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(ReferenceHost, TheProgramReportsOnStandardOutputOnly)
{
    writeFile(path("bad.cfg"), "library=onset-finder\nplugin=OnsetFinder\nblock_size=0\n");
    const ProcessResult r = runProgram({VANTOR_HOST_PROGRAM, path("bad.cfg"), path("none.wav"), path("out.txt")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Reading configuration file...\nDone.\n\nLibrary: onset-finder\nPlug-in: OnsetFinder\n"
                     "Setting 'block_size' must be at least 1: 0.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fileExists(path("out.txt")));
}

} // namespace
