// The VST 2 plug-ins of Debian's packages lsp-plugins-vst, dpf-plugins-vst,
// dragonfly-reverb-vst and zam-plugins, found through dpkg -L: every one
// scans to metadata that reads back, audio and notes go through some of
// them in process, a latency change raises a restart request, and texts and
// programs are read and set. A missing package skips its tests with a
// message.

#include "Vst2TestSupport.h"

#include "base/core/io/Streams.h"
#include "pluginhost/core/PluginException.h"
#include "pluginhost/core/PluginNotifications.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

using base::core::SmartPtr;
using base::core::String;
using namespace pluginhost;
using pluginhost::vst2::Vst2PluginInstance;
using vst2_test::Vst2Host;

// Only the scan test walks this list. The other tests name their package and file themselves, so a
// package added here is scanned but gets no audio or program test.
constexpr const char* PACKAGES[] = {"lsp-plugins-vst", "dpf-plugins-vst", "dragonfly-reverb-vst", "zam-plugins"};

// The package's VST 2 libraries (under a vst or lxvst folder), empty when
// it is not installed.
std::vector<std::string> librariesOf(const std::string& package)
{
    std::vector<std::string> paths;
    // dpkg's complaint about an unknown package goes to /dev/null. No line then arrives on the
    // pipe, and the list stays empty.
    const std::string command = "dpkg -L " + package + " 2>/dev/null";
    // The deleter runs pclose on every way out of the function. unique_ptr does not call it for a
    // null pointer, so a failed popen needs no cleanup.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return paths;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
        std::string path(line);
        // fgets leaves the line end in the buffer, and with it the ".so" comparison at the end of
        // the path would never match.
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r'))
            path.pop_back();
        // The closing slash is part of the match, so a path under /lib/vst3/ is not taken for a
        // VST 2 library.
        const bool vst2Folder =
            path.find("/lib/vst/") != std::string::npos || path.find("/lib/lxvst/") != std::string::npos;
        // The length is tested first because size() - 3 is unsigned and would wrap around for a
        // shorter path.
        if (vst2Folder && path.size() > 3 && path.compare(path.size() - 3, 3, ".so") == 0)
            paths.push_back(path);
    }
    return paths;
}

// Gives the first path that ends in fileName, or an empty string when either the package or the
// file is missing. Callers pass the name with its leading slash, so "/Kars-vst.so" cannot match a
// longer file name with the same ending. Each call runs dpkg again.
std::string find(const std::string& package, const std::string& fileName)
{
    for (const std::string& path : librariesOf(package))
        if (path.size() >= fileName.size() &&
            path.compare(path.size() - fileName.size(), fileName.size(), fileName) == 0)
            return path;
    return {};
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in; inside a
// helper it would end only the helper, and the test body would run on. The caller's semicolon
// closes the statement.
#define REQUIRE_PACKAGE(package)                                                                                       \
    if (librariesOf(package).empty())                                                                                  \
    GTEST_SKIP() << "The Debian package " << (package) << " is not installed (scripts/deps.sh installs it)"

#define REQUIRE_PATH(path, package)                                                                                    \
    if ((path).empty())                                                                                                \
    GTEST_SKIP() << "The Debian package " << (package) << " is not installed or lacks this plug-in"

// lsp's stubs open the shared lsp library and close it again; its static
// initialisers' allocations would then be reported as leaked from a library
// that is gone. Held open here, the library keeps them reachable.
void holdLspLibraryOpen()
{
    // The handles are dropped on purpose and never closed, so the loader's reference count cannot
    // fall back to zero when a stub closes its own. A later fixture opening the same path only
    // raises that count. Without the package the loop does nothing.
    for (const std::string& path : librariesOf("lsp-plugins-vst"))
        if (path.find("/lsp-plugins-vst2-") != std::string::npos)
            dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// Google Test builds a fixture for each test before its body runs, so the shared library is
// already open when the first stub is loaded.
class Vst2Debian : public Vst2Host {
protected:
    Vst2Debian() { holdLspLibraryOpen(); }
};

// The size check guards the subtraction, which is unsigned. A text shorter than the ending gives
// false, an equal one true.
bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_F(Vst2Debian, EveryPlugInOfThePackagesScansToMetadataThatReadsBack)
{
    // Counts the plug-ins whose metadata was read back. A missing package is only printed, so the
    // others are still scanned; the test as a whole skips when the count stays 0.
    int scanned = 0;
    for (const char* package : PACKAGES) {
        const std::vector<std::string> paths = librariesOf(package);
        if (paths.empty()) {
            std::printf("Skipped: the Debian package %s is not installed\n", package);
            continue;
        }
        for (const std::string& path : paths) {
            SCOPED_TRACE(path);
            // lsp's stubs share one library that is no plug-in itself.
            if (endsWith(path, "/lsp-plugins-vst2-1.2.5.so")) {
                // load has to throw here. If it returns, the next line records a failure, and the
                // handler checks both the kind and the exact message.
                try {
                    load(path.c_str());
                    ADD_FAILURE();
                } catch (const PluginException& e) {
                    EXPECT_EQ(e.getErrorKind(), PluginException::KIND_NOT_A_PLUGIN);
                    EXPECT_EQ(e.getMessage(), "Not a plug-in file");
                }
                continue;
            }
            Plugin& plugin = load(path.c_str());
            std::vector<String> ids;
            EXPECT_FALSE(plugin.listPluginIds(ids));
            // Fatal, because ids[0] is read below. A fatal assertion leaves the whole test, so the
            // plug-ins after this one are not scanned either.
            ASSERT_EQ(ids.size(), 1u);
            const SmartPtr<PluginMetadata> metadata = plugin.createMetadata(String());
            // The metadata is written to memory and read back field by field. The reads below must
            // keep the order of write(): vendor, name, id, version, category, the type count and
            // types, the two channel counts and a flag. A field moved on one side shifts
            // everything after it.
            base::core::VectorOutputStream out;
            metadata->write(out);
            const std::vector<uint8_t> bytes = out.bytes();
            base::core::VectorInputStream in(bytes);
            EXPECT_EQ(in.readString(), metadata->getVendor());
            EXPECT_EQ(in.readString(), metadata->getName());
            const String id = in.readString();
            EXPECT_EQ(in.readString(), metadata->getVersion());
            EXPECT_EQ(in.readString(), metadata->getCategory());
            const int32_t types = in.readInt32();
            // Both bounds are fatal because the count drives the loop that indexes getTypes(); a
            // count misread from a shifted stream would run past its end.
            ASSERT_GE(types, 1);
            ASSERT_LE(types, 4);
            for (int32_t t = 0; t < types; ++t)
                EXPECT_EQ(in.readInt32(), metadata->getTypes()[static_cast<size_t>(t)]);
            // An unchecked cast: it relies on load giving VST 2 plug-ins, whose metadata is of
            // this type.
            const auto& vst2 = static_cast<const Vst2PluginMetadata&>(*metadata);
            EXPECT_EQ(in.readInt32(), vst2.getInputCount());
            EXPECT_EQ(in.readInt32(), vst2.getOutputCount());
            in.readBool();
            EXPECT_FALSE(metadata->getName().isEmpty());
            // The listing's id is decimal, the metadata's hexadecimal.
            char hex[16];
            // For example the listed id 1094861636 becomes "41424344". The cast to unsigned makes
            // a negative id print as its 32-bit pattern, -1 as "ffffffff", which with its
            // terminator fits the buffer easily.
            std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(ids[0].parseInt()));
            EXPECT_EQ(id, hex);
            // Decimal and hexadecimal texts are the same only for 0 to 9, so this holds for any
            // larger id and catches a listing that has switched to hexadecimal.
            EXPECT_NE(id, ids[0]);
            ++scanned;
        }
    }
    if (scanned == 0)
        GTEST_SKIP() << "None of the Debian VST 2 packages is installed (scripts/deps.sh installs them)";
}

TEST_F(Vst2Debian, InstrumentsReportTheInstrumentTypeAndEffectsTheEffectType)
{
    // Both instrument cases come from this package, so without it the whole test skips. The cases
    // from other packages are skipped one at a time in the loop.
    REQUIRE_PACKAGE("dpf-plugins-vst");
    struct Case {
        const char* package;
        const char* file;
        std::vector<int32_t> types;
    };
    const Case cases[] = {
        {"dpf-plugins-vst", "/Kars-vst.so", {PLUGIN_TYPE_INSTRUMENT}},
        {"dpf-plugins-vst", "/Nekobi-vst.so", {PLUGIN_TYPE_INSTRUMENT}},
        {"dpf-plugins-vst", "/MVerb-vst.so", {PLUGIN_TYPE_EFFECT}},
        {"dragonfly-reverb-vst", "/DragonflyRoomReverb-vst.so", {PLUGIN_TYPE_EFFECT}},
        {"zam-plugins", "/ZamComp-vst.so", {PLUGIN_TYPE_EFFECT}},
        {"lsp-plugins-vst", "/comp-delay-mono.so", {PLUGIN_TYPE_EFFECT}},
    };
    for (const Case& c : cases) {
        const std::string path = find(c.package, c.file);
        if (path.empty()) {
            std::printf("Skipped %s: the Debian package %s is not installed\n", c.file, c.package);
            continue;
        }
        // Compares the whole lists, so an additional type fails as much as a wrong one.
        EXPECT_EQ(load(path.c_str()).createMetadata(String())->getTypes(), c.types) << c.file;
    }
}

// Peak of the outputs over the blocks after the first few, and whether every
// sample was finite.
struct Played {
    float peak = 0.0f;
    bool finite = true;
};

class Vst2DebianAudio : public Vst2Host {
protected:
    Vst2DebianAudio() { holdLspLibraryOpen(); }

    // Runs the given number of blocks through the instance, filling inputs, events and transport
    // before each processBlock and reading the outputs after it. The note-on goes out in the first
    // block only, and no note-off follows.
    Played play(PluginInstance& instance, int32_t blocks, bool sine, bool noteOn)
    {
        PluginAudioContext& context = bound(instance);
        Played played;
        // Carries on from block to block, so the sine has no phase jump at a block boundary. At
        // 48000 Hz a 1000 Hz period is 48 samples. Each call of play starts again from 0.
        int64_t frame = 0;
        for (int32_t b = 0; b < blocks; ++b) {
            for (float* input : context.mInputs)
                for (int32_t i = 0; i < BLOCK_SIZE; ++i)
                    input[i] = sine ? 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 *
                                                                         static_cast<double>(frame + i) / 48000.0))
                                    : 0.0f;
            frame += BLOCK_SIZE;
            // The count decides what the plug-in is given: the event slot is filled for every
            // block, but the count is 1 only in block 0 and only with noteOn. The bytes are a MIDI
            // note-on for channel 1, key 60, velocity 110.
            if (context.mInputEventCount != nullptr) {
                *context.mInputEventCount = noteOn && b == 0 ? 1 : 0;
                context.mInputEvents[0] = PluginEvent{PLUGIN_EVENT_MIDI, 0, 0.0, {0x90, 60, 110}, 3};
            }
            PluginTimeInfo transport{};
            transport.sampleRate = 48000.0;
            transport.tempo = 120.0;
            transport.timeSignatureNumerator = 4;
            transport.timeSignatureDenominator = 4;
            transport.flags = 0x1;
            transport.samplePosition = frame;
            *context.mTimeInfo = transport;
            processBlock(instance);
            for (float* output : context.mOutputs)
                for (int32_t i = 0; i < BLOCK_SIZE; ++i) {
                    // Tracked apart from the peak, because std::max keeps its first argument when
                    // the second is NaN; a NaN sample would leave the peak unchanged.
                    played.finite = played.finite && std::isfinite(output[i]);
                    // Blocks 0 and 1 do not count towards the peak, so a run of two blocks or
                    // fewer reports 0 whatever came out. The finite check covers them all the
                    // same.
                    if (b >= 2)
                        played.peak = std::max(played.peak, std::fabs(output[i]));
                }
        }
        return played;
    }
};

TEST_F(Vst2DebianAudio, ASineThroughEffectsComesOutFiniteAndAudible)
{
    struct Case {
        const char* package;
        const char* file;
    };
    const Case cases[] = {
        {"dragonfly-reverb-vst", "/DragonflyRoomReverb-vst.so"},
        {"dragonfly-reverb-vst", "/DragonflyPlateReverb-vst.so"},
        {"zam-plugins", "/ZamComp-vst.so"},
        {"zam-plugins", "/ZamEQ2-vst.so"},
    };
    int played = 0;
    // Counts up with each plug-in opened, so no two in this test are opened under the same number.
    int32_t id = 1;
    for (const Case& c : cases) {
        const std::string path = find(c.package, c.file);
        if (path.empty()) {
            std::printf("Skipped %s: the Debian package %s is not installed\n", c.file, c.package);
            continue;
        }
        auto instance = open(path.c_str(), "", id++);
        const Played out = play(*instance, 40, true, false);
        EXPECT_TRUE(out.finite) << c.file;
        // The input peaks at 0.5, so the output has to reach only a five-hundredth of it. This
        // tells sound from silence and does not judge the level.
        EXPECT_GT(out.peak, 1e-3f) << c.file;
        ++played;
    }
    if (played == 0)
        GTEST_SKIP() << "dragonfly-reverb-vst and zam-plugins are not installed (scripts/deps.sh installs them)";
}

TEST_F(Vst2DebianAudio, ANoteIntoKarsGivesAudio)
{
    const std::string path = find("dpf-plugins-vst", "/Kars-vst.so");
    REQUIRE_PATH(path, "dpf-plugins-vst");
    auto instance = open(path.c_str());
    EXPECT_TRUE(instance->hasNoteInput());
    // The silent run comes first and must give exactly 0. The sound of the second run can then
    // only stem from its note.
    const Played silent = play(*instance, 8, false, false);
    EXPECT_EQ(silent.peak, 0.0f);
    const Played out = play(*instance, 20, false, true);
    EXPECT_TRUE(out.finite);
    EXPECT_GT(out.peak, 1e-3f);
}

TEST_F(Vst2DebianAudio, ALatencyChangeInProcessRaisesARestartRequest)
{
    // lsp's limiter reports its look-ahead from its first process call on.
    const std::string path = find("lsp-plugins-vst", "/limiter-mono.so");
    REQUIRE_PATH(path, "lsp-plugins-vst");
    auto instance = open(path.c_str());
    instance->onInstanceReady();
    // Checked before any block is processed; the value must change during play for the request
    // below to have a cause.
    EXPECT_EQ(instance->getLatency(), 0);
    play(*instance, 4, true, false);
    EXPECT_GT(instance->getLatency(), 0);
    // The request is looked for only after this call, first as the instance's own state, then as a
    // queued notification. The queue may hold other types too, so the loop looks through all of
    // it.
    instance->idle();
    EXPECT_TRUE(instance->isRestartRequested());
    bool requested = false;
    for (const auto& notification : instance->getQueuedNotifications())
        requested = requested || notification->getType() == RequestRestartProcessingNotification::TYPE;
    EXPECT_TRUE(requested);
}

TEST_F(Vst2Debian, TextsAreReadAndProgramsSet)
{
    const std::string path = find("zam-plugins", "/ZamComp-vst.so");
    REQUIRE_PATH(path, "zam-plugins");
    auto instance = open(path.c_str());
    const auto& parameters = instance->getParameters();
    // Fatal, since parameters[0] is used further down.
    ASSERT_FALSE(parameters.empty());
    for (const auto& parameter : parameters) {
        EXPECT_FALSE(parameter->mName.isEmpty());
        String display;
        instance->getParameterDisplay(display, *parameter);
        EXPECT_FALSE(display.isEmpty()) << parameter->mName.toStdString();
    }
    String text;
    instance->getName(text);
    EXPECT_EQ(text, "ZamComp");
    instance->getVendor(text);
    EXPECT_FALSE(text.isEmpty());
    ASSERT_GE(instance->getProgramCount(), 1);
    instance->setCurrentProgram(0);
    EXPECT_EQ(instance->getCurrentProgram(), 0);
    instance->getProgramName(text, 0);
    EXPECT_FALSE(text.isEmpty());

    // A parameter set through a block reads back and shows its new text.
    PluginAudioContext& context = bound(*instance);
    String before;
    instance->getParameterDisplay(before, *parameters[0]);
    *context.mParameterChangeCount = 1;
    // The change reaches the plug-in with the next processBlock. The count goes back to 0
    // afterwards, so that a later block would not apply it again.
    context.mParameterChanges[0] = PluginParameterChange{0.8f, static_cast<uint16_t>(parameters[0]->mIndex), 0};
    processBlock(*instance);
    *context.mParameterChangeCount = 0;
    EXPECT_NEAR(instance->getParameterValue(parameters[0]->mIndex, parameters[0]->mId), 0.8, 1e-3);
    String after;
    instance->getParameterDisplay(after, *parameters[0]);
    // Holds as long as the plug-in's starting value for this parameter shows another text than 0.8
    // does.
    EXPECT_NE(after, before);
}

TEST_F(Vst2Debian, AnLspChunkBankSavesAndLoadsBackItsValues)
{
    const std::string path = find("lsp-plugins-vst", "/comp-delay-mono.so");
    REQUIRE_PATH(path, "lsp-plugins-vst");
    auto instance = open(path.c_str());
    pluginhost::vst2::abi::Effect* effect = instance->getEffect();
    // Fatal, because an effect without this flag is saved as plain parameter values, and the test
    // would no longer exercise the chunk form.
    ASSERT_NE(effect->flags & pluginhost::vst2::abi::EFFECT_PROGRAM_CHUNKS, 0) << "lsp saves its state as a chunk";
    ASSERT_GE(effect->numParams, 3);
    const float values[3] = {0.25f, 0.5f, 0.75f};
    for (int i = 0; i < 3; ++i)
        effect->setParameter(effect, i, values[i]);
    // A writable array and not a pointer to a literal, because mkdtemp overwrites the X's in
    // place.
    char folder[] = "/tmp/vantor-lsp-bank-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string bank = std::string(folder) + "/comp-delay.fxb";
    instance->savePreset(String(bank.c_str()));
    // The values as the plug-in keeps them once loaded (it steps its
    // switches and lists), then again after they were changed.
    instance->loadPreset(String(bank.c_str()));
    std::vector<float> saved;
    for (int i = 0; i < effect->numParams; ++i)
        saved.push_back(effect->getParameter(effect, i));
    // Ties the reference values to what was set above, so that a load yielding only defaults does
    // not pass unnoticed. Only this one is compared with its set value, as the others may have
    // been stepped.
    EXPECT_NEAR(saved[1], 0.5f, 1e-4);
    // Sets 0.75, 0.5 and 0.25, so the first and third are given values other than those saved and
    // the second load has to bring them back.
    for (int i = 0; i < 3; ++i)
        effect->setParameter(effect, i, 1.0f - values[i]);
    instance->loadPreset(String(bank.c_str()));
    // Goes through all parameters and not just the three set, so a load that disturbs another one
    // fails too.
    for (int i = 0; i < effect->numParams; ++i)
        EXPECT_NEAR(effect->getParameter(effect, i), saved[static_cast<size_t>(i)], 1e-4) << i;
    // The file goes first, because rmdir removes only an empty folder.
    std::remove(bank.c_str());
    ::rmdir(folder);
}

} // namespace
