// VST 3 presets: our ".vstpreset" reader against whole, cut and damaged
// files, saving and loading through the fixtures' states, a failed save
// that keeps the old file, the "Waves" quirk, the maker's container and file
// loading, the raw-state fallback, the file stream's texts, and ZamComp
// (skipped when absent) saved, changed and loaded back.
#include "pluginhost/vst3/tests/Vst3InstanceTestSupport.h"

#include "base/core/object/Exception.h"
#include "pluginhost/vst3/Vst3Messages.h"
#include "pluginhost/vst3/Vst3PresetFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace pluginhost;
using namespace pluginhost::vst3;
using base::core::IOException;
using base::core::SmartPtr;
using base::core::String;
using vst3_fixture::InstanceProbe;

namespace fs = std::filesystem;

// The tests write preset files into a directory of their own, load them back and compare what the
// plug-in received with what was saved. For the fixtures the probe holds the component and
// controller states, so a test can change them between saving and loading and see what is
// restored. Vst3PresetFile parses the same bytes independently, which gives access to the class id
// and the single chunks. Failures are compared by their text through messageOf().
constexpr const char* ZAM_VST3 = "/usr/lib/vst3/ZamComp.vst3";

// Reads through the stream buffer, which skips no white space. A file that cannot be opened gives
// an empty vector, not an error.
std::vector<uint8_t> fileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces an existing file. The stream closes when the function returns, so the next line of a
// test can already read the bytes.
void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Catches the common base class, so plug-in and file errors both come back as text. A call that
// succeeds gives a text that no expected message equals; exceptions from outside that hierarchy
// pass through.
std::string messageOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const base::core::Exception& e) {
        return e.getMessage().toStdString();
    }
    return "no exception";
}

// The stream is reference counted and starts with the one reference that new gives, so it is
// released and not deleted. The parsed chunks are offsets and sizes into the caller's bytes, which
// must be kept for as long as chunk contents are wanted.
bool parses(const std::vector<uint8_t>& bytes, Vst3PresetFile& file)
{
    auto* stream = new Vst3MemoryStream(bytes);
    const bool ok = file.read(*stream);
    stream->release();
    return ok;
}

// Adds the working directory to the instance host. Its name contains the process id, so test
// processes running at the same time do not remove each other's files.
class Vst3PresetTest : public vst3_test::Vst3InstanceHost {
protected:
    Vst3PresetTest() : directory(fs::temp_directory_path() / ("vantor-vst3-preset-" + std::to_string(::getpid())))
    {
        fs::create_directories(directory);
    }
    // Removes whatever the test left, also after a failed check.
    ~Vst3PresetTest() override { fs::remove_all(directory); }

    String pathOf(const char* name) const { return String((directory / name).string()); }

    // A file our writer made from the states of a fixture with a controller
    // of its own.
    std::vector<uint8_t> savedFixturePreset()
    {
        InstanceProbe& probe = freshProbe("FixtureCategory");
        // Two bytes of controller state, so that the file gets a controller chunk of a known size
        // beside the component's.
        probe.controllerStateSize = 2;
        probe.controllerState[0] = 5;
        probe.controllerState[1] = 6;
        auto instance = open("FixtureCategory", 40);
        // The file stays in the directory. A test that counts the files there has to do so before
        // calling this function.
        instance->savePreset(pathOf("fixture.vstpreset"));
        return fileBytes(directory / "fixture.vstpreset");
    }

    fs::path directory;
};

// Starts from a file that is known to parse and then spoils one thing at a time, so each refusal
// has a single cause.
TEST_F(Vst3PresetTest, TheReaderTakesWholeFilesAndRefusesCutOrDamagedOnes)
{
    const std::vector<uint8_t> whole = savedFixturePreset();
    Vst3PresetFile file;
    ASSERT_TRUE(parses(whole, file));
    String id;
    open("FixtureCategory", 41)->getId(id);
    EXPECT_EQ(file.getClassId().toStdString(), id.toStdString());
    ASSERT_EQ(file.getChunks().size(), 2u);
    const Vst3PresetFile::Chunk* component = file.find("Comp");
    const Vst3PresetFile::Chunk* controller = file.find("Cont");
    ASSERT_NE(component, nullptr);
    ASSERT_NE(controller, nullptr);
    // The component's chunk follows the header directly; its 5 bytes are the state a fresh probe
    // starts with.
    EXPECT_EQ(component->offset, Vst3PresetFile::HEADER_SIZE);
    EXPECT_EQ(component->size, 5);
    EXPECT_EQ(controller->size, 2);
    EXPECT_EQ(file.find("Info"), nullptr);
    EXPECT_EQ(std::string(whole.begin(), whole.begin() + 4), "VST3");

    struct Damage {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> apply;
    };
    // The chunk list ends the file: a 4-byte tag, a 4-byte count and two entries. Subtracting 8
    // and both entries from the size gives the position of the tag.
    const size_t listAt = whole.size() - 8 - 2 * Vst3PresetFile::LIST_ENTRY_SIZE;
    // Numbers are stored low byte first, so the last byte of a field is its highest. Byte 47 ends
    // the header's list offset, and listAt + 7 ends the entry count. In the first entry the size
    // begins 12 bytes in: 0xFF there turns 5 into 255, more than the file holds, and 0x80 in byte
    // 19 sets the sign. A cut to 47 bytes is one short of the header; a cut to listAt + 4 leaves
    // the tag without its count.
    const std::vector<Damage> damages = {
        {"empty", [](auto& b) { b.clear(); }},
        {"header cut", [](auto& b) { b.resize(47); }},
        {"list cut", [listAt](auto& b) { b.resize(listAt + 4); }},
        {"last entry cut", [](auto& b) { b.pop_back(); }},
        {"magic", [](auto& b) { b[0] = 'X'; }},
        {"class id digit", [](auto& b) { b[20] = 'g'; }},
        {"list offset past the end", [](auto& b) { b[47] = 0x7F; }},
        {"list tag", [listAt](auto& b) { b[listAt] = 'l'; }},
        {"entry count", [listAt](auto& b) { b[listAt + 7] = 0x40; }},
        {"chunk past the end", [listAt](auto& b) { b[listAt + 8 + 12] = 0xFF; }},
        {"negative chunk size", [listAt](auto& b) { b[listAt + 8 + 19] = 0x80; }},
    };
    for (const Damage& damage : damages) {
        // A fresh copy for each case, so that damages do not add up.
        std::vector<uint8_t> bytes = whole;
        damage.apply(bytes);
        Vst3PresetFile damaged;
        EXPECT_FALSE(parses(bytes, damaged)) << damage.name;
        // A refused file must not leave the chunks behind that were read before the error.
        EXPECT_TRUE(damaged.getChunks().empty()) << damage.name;
    }
}

TEST_F(Vst3PresetTest, APresetSavedAndLoadedGivesThePluginItsStatesBack)
{
    InstanceProbe& probe = freshProbe("FixtureInstrument");
    const unsigned char component[3] = {9, 8, 7};
    std::memcpy(probe.componentState, component, 3);
    probe.componentStateSize = 3;
    probe.controllerState[0] = 42;
    probe.controllerStateSize = 1;
    auto instance = open("FixtureInstrument");
    const String path = pathOf("saved.vstpreset");
    instance->savePreset(path);
    // The state is changed after saving. Without this the comparisons below would hold even if
    // loading did nothing.
    probe.componentState[0] = 0;
    probe.componentStateSize = 1;
    probe.controllerStateSize = 0;
    // Taken as a base because opening the instance may already have set a state; the load itself
    // must add exactly one call.
    const int32_t componentStates = probe.setComponentStateCalls;
    // Cleared so that a set flag afterwards can come from the load alone.
    instance->mParameterValuesChanged = false;
    instance->loadPreset(path);
    EXPECT_EQ(probe.componentStateSize, 3);
    EXPECT_EQ(std::memcmp(probe.componentState, component, 3), 0);
    EXPECT_EQ(probe.controllerStateSize, 1);
    EXPECT_EQ(probe.controllerState[0], 42);
    EXPECT_EQ(probe.setComponentStateCalls, componentStates + 1);
    EXPECT_TRUE(instance->mParameterValuesChanged);
    // Only the one file is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1);

    // A preset of another class is refused.
    const std::vector<uint8_t> other = savedFixturePreset();
    // This file is whole and readable but was saved by FixtureCategory, so the class id is what
    // the refusal rests on.
    writeBytes(directory / "other.vstpreset", other);
    EXPECT_EQ(messageOf([&] { instance->loadPreset(pathOf("other.vstpreset")); }),
              "Error loading VST3 preset: " + pathOf("other.vstpreset").toStdString());
}

TEST_F(Vst3PresetTest, AFailedSaveLeavesTheFileThatWasThere)
{
    InstanceProbe& probe = freshProbe("FixtureCombined");
    auto instance = open("FixtureCombined");
    // Three bytes that are no preset: any write to the file, even a partial one, would be noticed.
    writeBytes(directory / "kept.vstpreset", {'o', 'l', 'd'});
    probe.componentStateSize = -1; // the component's getState fails
    EXPECT_EQ(messageOf([&] { instance->savePreset(pathOf("kept.vstpreset")); }),
              "Error saving VST3 preset: " + pathOf("kept.vstpreset").toStdString());
    EXPECT_EQ(fileBytes(directory / "kept.vstpreset"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    // The failed attempt must not leave a second, half-written file beside the old one.
    EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1);
    const String missing = String((directory / "no-such-folder" / "x.vstpreset").string());
    // A target that cannot be opened has its own message. On Linux, errno 2 says that the file or
    // folder does not exist.
    EXPECT_EQ(messageOf([&] { instance->savePreset(missing); }),
              "Could not open " + missing.toStdString() + " for writing: errno = 2");
}

// A load that fails for the vendor "Waves" (exactly) is logged and taken
// as done; for any other spelling it fails.
TEST_F(Vst3PresetTest, AFailedLoadIsForgivenForTheVendorWavesOnly)
{
    InstanceProbe& probe = freshProbe("FixtureCombined");
    auto instance = open("FixtureCombined");
    std::vector<uint8_t> cut = savedFixturePreset();
    // Thirty bytes end inside the 48-byte header, so the file opens but cannot be parsed.
    cut.resize(30);
    writeBytes(directory / "cut.vstpreset", cut);
    const String path = pathOf("cut.vstpreset");
    // Changed on the probe of an instance that is already open: the vendor has to be looked up
    // when the load fails, not remembered from creation.
    std::strcpy(probe.vendor, "Waves");
    testing::internal::CaptureStderr();
    // Expected to return normally; an exception would leave the test here.
    instance->loadPreset(path);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "Could not load preset for Waves plug-in - ignoring as they incorrectly report this: " +
                  path.toStdString()),
              std::string::npos);
    std::strcpy(probe.vendor, "waves");
    EXPECT_EQ(messageOf([&] { instance->loadPreset(path); }), "Error loading VST3 preset: " + path.toStdString());
    // A file that does not open is reported as such and not as a preset error.
    EXPECT_EQ(messageOf([&] { instance->loadPreset(pathOf("absent.vstpreset")); }),
              "Could not open " + pathOf("absent.vstpreset").toStdString() + " for reading: errno = 2");
}

TEST_F(Vst3PresetTest, OtherPathsGoToTheMakersLoadingOrTheControllersState)
{
    InstanceProbe& probe = freshProbe("FixtureInstrument");
    auto plain = open("FixtureInstrument", 1);
    const char* unsupported = "Cannot load a preset from within a container file as the "
                              "IPresetContainerFileLoading interface is not supported";
    // A line break in the path separates a container file from the entry inside it. This instance
    // offers no interface for containers, and the text is refused without a fallback to the raw
    // state.
    EXPECT_EQ(messageOf([&] { plain->loadPreset(String("bank.bin\nEntry 1")); }), unsupported);
    // The raw state: the whole file to the controller.
    writeBytes(directory / "raw.bin", {3, 1, 4});
    plain->loadPreset(pathOf("raw.bin"));
    // All three bytes arrive; the last one, 4, shows that the end of the file is not lost.
    EXPECT_EQ(probe.controllerStateSize, 3);
    EXPECT_EQ(probe.controllerState[2], 4);
    // With the fallback there is nothing left to try, so a refusal by the controller becomes an
    // exception.
    probe.controllerSetStateResult = kResultFalse;
    EXPECT_EQ(messageOf([&] { plain->loadPreset(pathOf("raw.bin")); }),
              "Error setting state from contents of preset file");

    // Set before the second instance is opened, which then finds both loading interfaces; the
    // first was opened without them.
    probe.presetFileLoading = true;
    probe.presetContainerLoading = true;
    auto maker = open("FixtureInstrument", 2);
    struct Case {
        const char* path;
        const char* file;  // what the plug-in got
        const char* entry; // empty for a plain file
    };
    // The path is split only when there is text on both sides of the line break. With nothing
    // before or after it, the whole text goes to the plain file loading, line break included.
    for (const Case& c : std::vector<Case>{{"bank.bin\nEntry 1", "bank.bin", "Entry 1"},
                                           {"bank.bin\n", "bank.bin\n", ""},
                                           {"\nbank.bin", "\nbank.bin", ""},
                                           {"single.fxp", "single.fxp", ""}}) {
        // The same path is loaded twice: result 1 means success, and with 0 the plug-in's own
        // error text becomes the message of the exception.
        probe.presetResult = 1;
        maker->loadPreset(String(c.path));
        EXPECT_EQ(String(probe.presetPath).toStdString(), c.file) << c.path;
        EXPECT_EQ(String(probe.presetEntry).toStdString(), c.entry) << c.path;
        probe.presetResult = 0;
        std::u16string error = u"Broken preset";
        std::copy(error.begin(), error.end(), probe.presetError);
        EXPECT_EQ(messageOf([&] { maker->loadPreset(String(c.path)); }), "Broken preset") << c.path;
    }
}

TEST_F(Vst3PresetTest, TheFileStreamCountsWhatItMovesAndNamesItsFailures)
{
    writeBytes(directory / "four.bin", {1, 2, 3, 4});
    FileStreamWithCloseMethod* stream = openFileStreamForReading(pathOf("four.bin"));
    uint8_t buffer[8] = {};
    int32 read = 0;
    EXPECT_EQ(stream->read(buffer, 3, &read), kResultOk);
    EXPECT_EQ(read, 3);
    // Three bytes were asked for and one was left. A short read is reported as kResultFalse, yet
    // the count is still right and the byte was delivered, so callers must look at both.
    EXPECT_EQ(stream->read(buffer, 3, &read), kResultFalse);
    EXPECT_EQ(read, 1);
    int64 position = 0;
    EXPECT_EQ(stream->seek(1, IBStream::kIBSeekSet, &position), kResultOk);
    EXPECT_EQ(position, 1);
    // A missing result pointer is refused; the position is unchanged, as the next call shows.
    EXPECT_EQ(stream->tell(nullptr), kInvalidArgument);
    EXPECT_EQ(stream->tell(&position), kResultOk);
    EXPECT_EQ(position, 1);
    stream->close();
    // A closed stream stays a valid object for as long as a reference is held: its calls fail
    // instead of touching the file.
    EXPECT_EQ(stream->read(buffer, 1, &read), kResultFalse);
    EXPECT_EQ(stream->tell(&position), kResultFalse);
    stream->close(); // a second close does nothing
    stream->release();

    FileStreamWithCloseMethod* written = openFileStreamForWriting(pathOf("out.bin"));
    uint8_t bytes[2] = {7, 8};
    int32 count = 0;
    EXPECT_EQ(written->write(bytes, 2, &count), kResultOk);
    EXPECT_EQ(count, 2);
    written->release(); // the last release closes the file
    EXPECT_EQ(fileBytes(directory / "out.bin"), (std::vector<uint8_t>{7, 8}));
}

// ZamComp's own state through our file: saved, the processor moved away by
// parameter changes, loaded back: the controller reads the saved values and
// the processor's state is the saved one again.
TEST_F(Vst3PresetTest, AZamCompPresetSavesLoadsAndReadsBackEqualValues)
{
    if (!fs::exists(ZAM_VST3))
        GTEST_SKIP() << "zam-plugins (VST 3) is not installed";
    // Created by hand because the path is that of an installed bundle and not of a fixture.
    auto created = host.createPluginInstance(1, PluginApi::VST3, String(ZAM_VST3), {});
    SmartPtr<Vst3PluginInstance> instance(dynamic_cast<Vst3PluginInstance*>(created.get()));
    instance->setHandler(handler);
    instance->rebuildParameterList();
    instance->refreshIOState();
    const auto& parameters = instance->getParameters();
    // The changes below use positions 1 and 2 of the list, so at least three parameters must
    // exist. This has to stop the test, not just record a failure.
    ASSERT_GE(parameters.size(), 3u);
    // The engine's changes: parameters 1 and 2 of the list to the value.
    const auto change = [&](float value) {
        PluginAudioContext& context = contextOf(*instance);
        // An ASSERT inside a lambda leaves only the lambda, and the test goes on after it.
        ASSERT_TRUE(context.beginProcessing(0));
        // change() runs twice on one instance; the second time the processor is already started
        // and must not be started again.
        if (instance->getProcessingState() != PluginInstance::STATE_PROCESSING)
            context.startProcessing();
        *context.mInputEventCount = 0;
        *context.mParameterChangeCount = 2;
        // The loop fills both announced entries: i = 0 and 1 take list positions 1 and 2, and each
        // change carries the controller's index, which can differ from the position.
        for (uint16_t i = 0; i < 2; ++i)
            context.mParameterChanges[i] =
                PluginParameterChange{value, static_cast<uint16_t>(parameters[i + 1u]->mIndex), 0};
        context.process(BLOCK_SIZE, true, true);
        context.endProcessing();
    };
    // Saves under the given name and cuts the component chunk out of the file, so that states are
    // compared without header and list.
    const auto componentState = [&](const char* name) {
        instance->savePreset(pathOf(name));
        Vst3PresetFile file;
        std::vector<uint8_t> bytes = fileBytes(directory / name);
        EXPECT_TRUE(parses(bytes, file)) << name;
        const Vst3PresetFile::Chunk* chunk = file.find("Comp");
        EXPECT_NE(chunk, nullptr) << name;
        // Returned by hand because an ASSERT cannot be used in a lambda that gives back a value;
        // going on would dereference null.
        if (chunk == nullptr)
            return std::vector<uint8_t>();
        return std::vector<uint8_t>(bytes.begin() + chunk->offset, bytes.begin() + chunk->offset + chunk->size);
    };
    change(0.25f);
    const std::vector<uint8_t> saved = componentState("a.vstpreset");
    Vst3PresetFile file;
    ASSERT_TRUE(parses(fileBytes(directory / "a.vstpreset"), file));
    String id;
    instance->getId(id);
    EXPECT_EQ(file.getClassId().toStdString(), id.toStdString());

    change(0.75f);
    // Shows that the parameter changes really reached the processor's state. Otherwise the
    // equality after loading would prove nothing.
    EXPECT_NE(componentState("b.vstpreset"), saved);
    instance->loadPreset(pathOf("a.vstpreset"));
    // The controller's side of the load. The small tolerance allows for rounding on the way
    // through float and the plug-in's own range.
    for (size_t i = 1; i <= 2; ++i)
        EXPECT_NEAR(instance->getParameterValue(parameters[i]->mIndex, parameters[i]->mId), 0.25, 1e-6) << i;
    // The processor's side: the state saved after loading must equal the first one byte for byte.
    EXPECT_EQ(componentState("c.vstpreset"), saved);

    std::vector<uint8_t> cut = fileBytes(directory / "a.vstpreset");
    // Half of the file loses the chunk list at its end, so the load must fail as a whole.
    cut.resize(cut.size() / 2);
    writeBytes(directory / "cut.vstpreset", cut);
    EXPECT_EQ(messageOf([&] { instance->loadPreset(pathOf("cut.vstpreset")); }),
              "Error loading VST3 preset: " + pathOf("cut.vstpreset").toStdString());
    // Terminated, the plug-in lets the host go.
    instance->destroyPlugin();
}

} // namespace
