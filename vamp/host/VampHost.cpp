/*
 * Runs one analysis from start to end in a single pass. The steps in run feed each other: the WAV
 * header gives the rate and channel count the plug-in is loaded and checked with, the
 * configuration then sets its parameters and picks its output, and after initialise the block loop
 * sends samples in and writes features out as they come. Failures leave run as exceptions, and the
 * runVampAnalysis overload taking a console turns the expected ones into a message and exit code
 * 1. vampHostMain prepares the process and the three paths beforehand.
 */
#include "vamp/host/VampHost.h"

#include "vamp/host/FeatureWriter.h"
#include "vamp/host/VampHostConfiguration.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Assert.h"
#include "base/core/object/Exception.h"
#include "base/core/system/CrashReport.h"
#include "engine/samples/SampleData.h"
#include "engine/samples/WaveSampleFile.h"
#include "platform/signal/CpuFeatures.h"

#include <vamp-hostsdk/PluginInputDomainAdapter.h>
#include <vamp-hostsdk/PluginLoader.h>
#include <vamp-hostsdk/PluginWrapper.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace vamp::host {

namespace {

using base::core::IOException;
using base::core::OutputStream;
using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;
using Vamp::RealTime;
using Vamp::HostExt::PluginLoader;

// A reported failure: its message is written as one line, the exit code is 1.
struct RunFailure {
    String message;
};

String text(const std::string& utf8) { return String(utf8); }

// block_size and step_size: decimal integers of at least 1.
int32_t sizeSetting(const VampHostConfiguration& config, const char* key)
{
    const String value = config.getConfigurationSetting(String(key), true);
    int32_t n = 0;
    try {
        n = value.parseInt();
    } catch (const base::core::NumberFormatException&) {
        throw RunFailure{
            String(StringBuilder() << "Setting '" << key << "' is not a whole number: '" << value << "'.")};
    }
    // The block loop relies on this: with a block size of 0 it would never advance. A negative
    // size would also turn into a huge one when cast to size_t for initialise.
    if (n < 1)
        throw RunFailure{String(StringBuilder() << "Setting '" << key << "' must be at least 1: " << n << ".")};
    return n;
}

bool equalsIgnoringAsciiCase(const std::string& a, const std::string& b)
{
    // Folds only A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters are
    // compared unchanged.
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // The sizes are compared first because std::equal is given no end for b and would read past it
    // if b were shorter.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

// Closes the WAV file on every way out of the run.
class OpenWaveFile {
public:
    engine::WaveSampleFile file;
    ~OpenWaveFile()
    {
        // An exception leaving a destructor would end the program, so a failing close is swallowed
        // here. After a complete run the file is already closed and isOpen skips it.
        try {
            if (file.isOpen())
                file.close();
        } catch (const base::core::Exception&) { // nothing was written: nothing to lose
        }
    }
};

int run(const String& configPath, const String& audioPath, const String& outputPath, OutputStream& console)
{
    VampHostConfiguration config;
    if (!config.readConfigurationFile(configPath, console)) {
        console.writeLine("Error parsing configuration file.");
        return 1;
    }
    console.writeLine();

    const String library = config.getConfigurationSetting("library", true);
    console.writeLine(String("Library: ") + library);
    const String identifier = config.getConfigurationSetting("plugin", true);
    console.writeLine(String("Plug-in: ") + identifier);
    const int32_t blockSize = sizeSetting(config, "block_size");
    console.writeLine(StringBuilder() << "Block size: " << blockSize);
    const int32_t stepSize = sizeSetting(config, "step_size");
    console.writeLine(StringBuilder() << "Step size: " << stepSize);

    OpenWaveFile wav;
    try {
        wav.file.open(audioPath, 0, engine::SampleFile::OPEN_READ); // reads the header
    } catch (const base::core::EOSException&) {                     // a header cut short
        throw RunFailure{String("Could not read wav File header.")};
    }
    const float fileRate = wav.file.getSampleRateAsFloat();
    const uint32_t fileChannels = wav.file.getChannelCount();
    console.writeLine(String("Sample-rate: ") + text(formatNumber(static_cast<double>(fileRate))));
    console.writeLine(StringBuilder() << "Channels (file): " << static_cast<int64_t>(fileChannels));

    const int32_t decimation = decimationFactor(fileRate);
    // Integer division: 88200 Hz has factor 2 and gives 44100, 192000 Hz has factor 4 and gives
    // 48000. A file rate of 0 gives 0 and is refused before the plug-in is loaded.
    const auto rate = static_cast<unsigned int>(wav.file.getSampleRate() / static_cast<uint32_t>(decimation));
    if (rate == 0)
        throw RunFailure{String("Unsupported sample rate: ") + text(formatNumber(static_cast<double>(fileRate)))};

    PluginLoader* loader = PluginLoader::getInstance();
    const PluginLoader::PluginKey key = loader->composePluginKey(library.toStdString(), identifier.toStdString());
    // ADAPT_ALL_SAFE lets the loader wrap the plug-in, so that one working in the frequency domain
    // can still be fed the time samples of the loop below. The pointer belongs to the caller,
    // hence the unique_ptr.
    std::unique_ptr<Vamp::Plugin> plugin(
        loader->loadPlugin(key, static_cast<float>(rate), PluginLoader::ADAPT_ALL_SAFE));
    if (!plugin)
        throw RunFailure{String("Failed to load plug-in ") + library + String(":") + identifier};

    const size_t minChannels = plugin->getMinChannelCount();
    const size_t maxChannels = plugin->getMaxChannelCount();
    // Either all file channels fit or the choice falls to one; nothing in between is tried. Six
    // channels against a range of 1 to 2 give 1, not 2. Against a minimum of 3, a stereo file also
    // falls to 1 and is then refused by the check below.
    const size_t channels = fileChannels >= minChannels && fileChannels <= maxChannels ? fileChannels : 1;
    if (channels < minChannels || channels > maxChannels)
        throw RunFailure{String(StringBuilder() << "Failed to negotiate a channel-count between input data ("
                                                << static_cast<int64_t>(fileChannels)
                                                << " channels) and plug-in (min:" << static_cast<int64_t>(minChannels)
                                                << ", max:" << static_cast<int64_t>(maxChannels) << ")")};
    console.writeLine(StringBuilder() << "Channels (plugin): " << static_cast<int64_t>(channels));

    console.writeLine();
    console.writeLine("Parameters:");
    for (const auto& parameter : plugin->getParameterDescriptors()) {
        // Looked up as optional: a missing key and an empty value both answer the empty text, and
        // both leave the plug-in's default in place.
        const String value = config.getConfigurationSetting(text(parameter.identifier), false);
        if (value.isEmpty()) {
            console.writeLine(text(parameter.identifier + " not set, using default."));
            continue;
        }
        // atof's rules in the C locale, which this program never leaves.
        const auto number = static_cast<float>(std::strtod(value.toStdString().c_str(), nullptr));
        plugin->setParameter(parameter.identifier, number);
        console.writeLine(text(parameter.identifier + " : " + formatNumber(static_cast<double>(number))));
    }

    const String outputSetting = config.getConfigurationSetting("output", true);
    // Fetched after the parameters are set, because a plug-in's outputs may depend on them.
    const Vamp::Plugin::OutputList outputs = plugin->getOutputDescriptors();
    const std::string wanted = outputSetting.toStdString();
    int outputIndex = -1;
    // Stops at the first match. The position found is also the key under which process and
    // getRemainingFeatures file this output's features.
    for (size_t i = 0; i < outputs.size() && outputIndex < 0; ++i)
        if (equalsIgnoringAsciiCase(outputs[i].identifier, wanted))
            outputIndex = static_cast<int>(i);
    if (outputIndex < 0)
        throw RunFailure{String("Output '") + outputSetting + String("' not found.")};
    console.writeLine(String("Output: ") + text(outputs[static_cast<size_t>(outputIndex)].name) + String(" (") +
                      outputSetting + String(")"));

    if (!plugin->initialise(channels, static_cast<size_t>(stepSize), static_cast<size_t>(blockSize)))
        throw RunFailure{String("Failed to initialize plug-in.")};

    const SmartPtr<OutputStream> result = base::core::FileOutputStream::create(outputPath);
    console.writeLine();
    console.writeLine("Processing...");

    // Frequency-domain adaptation can place a block's result later than the block's first sample,
    // typically by half a block. The adapter knows this shift only after initialise has given it
    // the block size. For a plug-in that is not wrapped, or has no such adapter, the shift stays
    // zero.
    RealTime adjustment = RealTime::zeroTime;
    if (auto* wrapper = dynamic_cast<Vamp::HostExt::PluginWrapper*>(plugin.get()))
        if (auto* adapter = wrapper->getWrapper<Vamp::HostExt::PluginInputDomainAdapter>())
            adjustment = adapter->getTimestampAdjustment();

    const int64_t block = blockSize;
    // Room for one block at the file's own rate: a block of 1024 with factor 2 needs 2048 frames.
    // block is 64-bit, so the product is not cut to 32 bits.
    const SmartPtr<engine::SampleData> input(new engine::SampleData(decimation * block, fileChannels));
    std::vector<std::vector<float>> buffers(channels, std::vector<float>(static_cast<size_t>(block) + 2));
    // buffers is not resized from here on, so these pointers stay valid for every process call.
    std::vector<float*> pointers;
    for (auto& b : buffers)
        pointers.push_back(b.data());

    // Rounds down, which leaves out an incomplete last group: 100001 file frames with factor 2
    // give 50000. It also keeps the last read below within the file's frame count.
    const int64_t frames = wav.file.getFrameCount() / decimation;
    const float mix = 1.0f / static_cast<float>(fileChannels);
    // p and n count decimated frames. With a block of 1024 and 2500 frames, n is 1024, 1024 and
    // then 452. A file without frames skips the loop and still reaches the remaining features.
    for (int64_t p = 0; p < frames;) {
        const int64_t n = std::min(block, frames - p);
        // The second position is the last frame wanted, hence the -1: with factor 2, p = 1024 and
        // n = 1024 this asks for frames 2048 to 4095.
        wav.file.read(p * decimation, (p + n) * decimation - 1, *input);
        // Unequal counts mean that channels fell back to 1 above, so the other branch fills only
        // buffers[0].
        if (channels == fileChannels) {
            for (size_t c = 0; c < channels; ++c) {
                const float* from = input->getChannel(static_cast<uint32_t>(c));
                for (int64_t i = 0; i < n; ++i)
                    buffers[c][static_cast<size_t>(i)] = from[i * decimation];
            }
        } else {
            for (int64_t i = 0; i < n; ++i) {
                float sum = 0.0f;
                for (uint32_t c = 0; c < fileChannels; ++c)
                    sum += input->getChannel(c)[i * decimation];
                buffers[0][static_cast<size_t>(i)] = mix * sum;
            }
        }
        // Needed for a short last block, whose tail would otherwise still hold samples of the
        // block before: with n = 452 and a block of 1024, entries 452 to 1023 are cleared. For a
        // full block the range is empty.
        for (auto& b : buffers)
            std::fill(b.begin() + n, b.begin() + block, 0.0f);

        // The plug-in gets the unshifted block time; the adjustment is added only to the default
        // time of the written features.
        const RealTime t = RealTime::frame2RealTime(p, rate);
        const Vamp::Plugin::FeatureSet features = plugin->process(pointers.data(), t);
        writeFeatures(*result, RealTime::realTime2Frame(t + adjustment, rate), rate, outputIndex, features);
        p += n;
    }

    console.writeLine("Done.");
    // Must follow the last process call, as plug-ins may hold results back until all input has
    // been seen. Features without their own time get the end of the input, not the start of the
    // last block.
    writeFeatures(*result, RealTime::realTime2Frame(RealTime::frame2RealTime(frames, rate) + adjustment, rate), rate,
                  outputIndex, plugin->getRemainingFeatures());

    // Closed explicitly so that an exception from either close reaches runVampAnalysis and changes
    // the exit code, instead of being swallowed in a destructor.
    wav.file.close();
    result->close();
    return 0;
}

} // namespace

int32_t decimationFactor(float sampleRate) noexcept
{
    // The factor is 1/40000: 44100 gives about 1.1 and so 1, 192000 gives about 4.8 and so 4.
    const float scaled = sampleRate * 0.000025f;
    // Also for NaN; rates of WAV files stay far below the int32 range here.
    if (!(scaled >= 2.0f))
        return 1;
    // Casting a float outside the int32 range is undefined, so 2^31 and above, infinity included,
    // answer INT32_MAX.
    return scaled < 2147483648.0f ? static_cast<int32_t>(scaled) : INT32_MAX;
}

int runVampAnalysis(const String& configPath, const String& audioPath, const String& outputPath, OutputStream& console)
{
    // When a handler runs, unwinding has already released the plug-in and closed the WAV file.
    // Other exception types pass on to the caller.
    try {
        return run(configPath, audioPath, outputPath, console);
    } catch (const RunFailure& failure) {
        console.writeLine(failure.message);
    } catch (const IOException& e) {
        console.writeLine(e.getMessage());
    } catch (const std::bad_alloc&) {
        console.writeLine("Out of memory.");
    }
    return 1;
}

int runVampAnalysis(const String& configPath, const String& audioPath, const String& outputPath)
{
    OutputStream& console = base::core::getOutputStream();
    const int code = runVampAnalysis(configPath, audioPath, outputPath, console);
    // The overload that is given a console leaves flushing to its caller.
    console.flush();
    return code;
}

int vampHostMain(int argc, char** argv)
{
    base::core::setProcessTag("VANTOR_VAMP_HOST");
    base::core::installUnhandledExceptionFilter(base::core::crashReportFilter);
    platform::signal::initialiseSignalLibrary();

    OutputStream& console = base::core::getOutputStream();
    // argc counts the program name too, so 4 means three paths.
    if (argc != 4) {
        for (const char* line : {"Vantor VAMP plug-in host", "------------------------", "", "  ****  ", " ****** ",
                                 " **  ** ", "", "usage:", "vantor-vamphost <config-file> <audio-file> <output-file>"})
            console.writeLine(line);
        console.flush();
        return 1;
    }
    String paths[3];
    // The conversion happens before runVampAnalysis and outside its handlers, so a path that
    // cannot be decoded is reported and flushed here.
    try {
        for (int i = 0; i < 3; ++i)
            paths[i] = String(argv[i + 1]);
    } catch (const IOException& e) {
        console.writeLine(e.getMessage());
        console.flush();
        return 1;
    }
    return runVampAnalysis(paths[0], paths[1], paths[2]);
}

} // namespace vamp::host
