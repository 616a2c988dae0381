// VST 2 program and bank files against the preset fixture: the bytes of a
// program file (golden file), both forms in both directions, the other byte
// order, the id pair, the reader's refusals (with the begin and end opcodes
// balanced), the vendor hand-over, the ".h2p" hand-over, the choice of
// program or bank on save, and a save that fails half way.

#include "Vst2TestSupport.h"

#include "base/core/object/Exception.h"
#include "pluginhost/vst2/Vst2PresetFile.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

using base::core::String;
using pluginhost::vst2::Vst2PluginInstance;
using vst2_test::Vst2Host;
namespace magic = pluginhost::vst2::preset_magic;
// Added to the fixture's flags, this makes the instance save and load its state as one block of
// bytes; without it, the files hold the parameters one by one.
constexpr int32_t CHUNKS = pluginhost::vst2::abi::EFFECT_PROGRAM_CHUNKS;

// A file that cannot be opened yields an empty vector and no error. Two missing files would
// compare as equal, which is why callers check a size as well.
std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream closes when the function returns, so the file is complete before a test loads it.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Builds files field by field, in either byte order; magics as characters.
struct Bytes {
    // Applies to i32 and f32 from the moment it is set. The four-character marks keep their order
    // in both forms.
    bool little = false;
    std::vector<uint8_t> out;
    // Takes exactly four characters and leaves out the terminating zero. Like the other builders,
    // it returns the object so that calls can be chained in file order.
    Bytes& magic(const char* four)
    {
        out.insert(out.end(), four, four + 4);
        return *this;
    }
    Bytes& i32(int32_t v)
    {
        // Shifting an unsigned value keeps negative numbers well defined. 92 becomes 00 00 00 5c,
        // or 5c 00 00 00 when little is set.
        const auto u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(little ? u >> (8 * i) : u >> (24 - 8 * i)));
        return *this;
    }
    Bytes& f32(float f)
    {
        uint32_t u;
        // Copies the bit pattern instead of converting the number: 0.25f becomes 0x3E800000, not
        // 0.
        std::memcpy(&u, &f, 4);
        return i32(static_cast<int32_t>(u));
    }
    Bytes& zeros(size_t n)
    {
        out.insert(out.end(), n, 0);
        return *this;
    }
};

// Gives every test its own temporary folder and shares pointers into the loaded fixture library,
// through which the tests set up the plug-in and see what reached it.
class Vst2Presets : public Vst2Host {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the six X, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/vantor-vst2-presets-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        mFolder = pattern;
    }
    void TearDown() override
    {
        // The write failure set by failPresetWritesAfter outlasts the test that asked for it; -1
        // switches it off so that later saves work.
        pluginhost::vst2::failPresetWritesAfter(-1);
        EXPECT_EQ(std::system(("rm -rf " + mFolder).c_str()), 0);
    }
    std::string path(const std::string& name) const { return mFolder + "/" + name; }

    // The fixture with flags added (0x20: program chunks) and an id.
    base::core::SmartPtr<Vst2PluginInstance> fixture(int32_t flags = 0, int32_t uniqueId = 0)
    {
        // Flags and id must be in the probe before open creates the effect. A second call in the
        // same test clears the same probe, so counters and chunk data of the first instance are
        // gone after it.
        vst2_fixture::Probe& probe = freshProbe(VST2_FIXTURE_PRESETS);
        probe.flags = flags;
        probe.uniqueId = uniqueId;
        mProbe = &probe;
        mParameters = reinterpret_cast<float* (*)()>(
            dlsym(load(VST2_FIXTURE_PRESETS).getModuleHandle(), "vantorFixturePresetParameters"))();
        // Counts up before use, so the instances of one test get the ids 1, 2 and so on.
        return open(VST2_FIXTURE_PRESETS, "", ++mIds);
    }
    // Turns the outcome into text so that a test can compare it in one line. Exceptions other than
    // IOException pass through and fail the test.
    std::string loadFailure(Vst2PluginInstance& instance, const std::string& file)
    {
        try {
            instance.loadPreset(String(file.c_str()));
        } catch (const base::core::IOException& e) {
            return e.getMessage().toStdString();
        }
        return "(loaded)";
    }

    std::string mFolder;
    vst2_fixture::Probe* mProbe = nullptr;
    float* mParameters = nullptr;
    int32_t mIds = 0;
};

TEST_F(Vst2Presets, AProgramOfTenParametersIsTheGoldenFileAndLoadsBack)
{
    auto instance = fixture();
    for (int i = 0; i < 10; ++i)
        mParameters[i] = 0.1f * static_cast<float>(i);
    instance->savePreset(String(path("ten.fxp").c_str()));
    const std::vector<uint8_t> saved = fileBytes(path("ten.fxp"));
    // A header of 56 bytes and ten parameters of 4 bytes each: 56 + 40 = 96.
    ASSERT_EQ(saved.size(), 96u);
    EXPECT_EQ(saved, fileBytes(VANTOR_TEST_DATA_DIR "/ten-parameters.fxp"));
    // The lowest byte of the big-endian size field in bytes 4 to 7: 92, which is the 96 bytes less
    // the opening mark.
    EXPECT_EQ(saved[7], 92);

    // Clears the values first, so the check below can only be met by what the file brings back.
    for (int i = 0; i < 10; ++i)
        mParameters[i] = 0.0f;
    instance->loadPreset(String(path("ten.fxp").c_str()));
    for (int i = 0; i < 10; ++i)
        EXPECT_FLOAT_EQ(mParameters[i], 0.1f * static_cast<float>(i)) << i;
    EXPECT_EQ(mProbe->beginSetProgramCalls, 1);
    EXPECT_EQ(mProbe->endSetProgramCalls, 1);
}

TEST_F(Vst2Presets, ChunkProgramsAndBanksAndParameterBanksRoundTrip)
{
    auto chunks = fixture(CHUNKS);
    // The multiples of 7 run through all 256 byte values before they repeat, so data moved by a
    // few bytes would not compare as equal.
    mProbe->chunkSize = 3000;
    for (int i = 0; i < 3000; ++i)
        mProbe->chunk[i] = static_cast<uint8_t>(i * 7);
    for (const char* name : {"chunk.fxb", "chunk.fxp"}) {
        chunks->savePreset(String(path(name).c_str()));
        // Without this reset the second round would still see the 3000 of the first, even if the
        // load did nothing.
        mProbe->setChunkSize = 0;
        chunks->loadPreset(String(path(name).c_str()));
        EXPECT_EQ(mProbe->setChunkSize, 3000) << name;
        // The index tells the plug-in what the chunk covers: 0 for the whole bank, 1 for a single
        // program.
        EXPECT_EQ(mProbe->setChunkIndex, std::string(name) == "chunk.fxb" ? 0 : 1) << name;
        EXPECT_EQ(std::memcmp(mProbe->setChunk, mProbe->chunk, 3000), 0) << name;
    }
    // Two files were loaded, but only the bank announces itself with this call.
    EXPECT_EQ(mProbe->beginLoadBankCalls, 1);
    // The bank header takes 156 bytes and the chunk's length field 4 more, which makes 160 before
    // the data.
    EXPECT_EQ(fileBytes(path("chunk.fxb")).size(), 160u + 3000u);

    auto parameters = fixture();
    for (int i = 0; i < 10; ++i)
        mParameters[i] = 0.05f * static_cast<float>(i);
    parameters->savePreset(String(path("bank.fxb").c_str()));
    // Three programs, each a complete 96-byte program record with its own header: 156 + 288 = 444.
    EXPECT_EQ(fileBytes(path("bank.fxb")).size(), 156u + 3u * 96u);
    for (int i = 0; i < 10; ++i)
        mParameters[i] = 1.0f;
    parameters->loadPreset(String(path("bank.fxb").c_str()));
    EXPECT_FLOAT_EQ(mParameters[9], 0.45f);
    EXPECT_STREQ(mProbe->programName, "Program 2");
}

TEST_F(Vst2Presets, ALittleEndianProgramAndTheIdPairLoad)
{
    // The instance has the id PRSU while the file below names UHPW. The reader accepts this pair,
    // although it refuses other differing ids, as the "id.fxp" case shows.
    auto instance = fixture(0, magic::PRSU);
    Bytes le;
    le.little = true;
    le.magic("CcnK").i32(92).magic("FxCk").i32(1).i32(magic::UHPW).i32(1).i32(10).zeros(28);
    for (int i = 0; i < 10; ++i)
        le.f32(0.25f);
    writeBytes(path("le.fxp"), le.out);
    EXPECT_EQ(loadFailure(*instance, path("le.fxp")), "(loaded)");
    EXPECT_FLOAT_EQ(mParameters[3], 0.25f);
}

TEST_F(Vst2Presets, TheReaderRefusesBadFilesWithTheirTextsAndEndsWhatItBegan)
{
    auto instance = fixture(CHUNKS);
    // The files carry the instance's real id, so that they get past the id check and fail at the
    // point each case is about.
    const int32_t id = instance->getEffect()->uniqueId;
    // The stated size and the number of bytes that follow are separate arguments, so that they can
    // contradict each other: 9 stated against 8 present.
    const auto chunkProgram = [&](int32_t size, size_t bytes) {
        Bytes b;
        b.magic("CcnK").i32(0).magic("FPCh").i32(1).i32(id).i32(1).i32(10).zeros(28).i32(size).zeros(bytes);
        return b.out;
    };
    const auto chunkBank = [&](int32_t size) {
        Bytes b;
        b.magic("CcnK").i32(0).magic("FBCh").i32(2).i32(id).i32(1).i32(3).i32(0).zeros(124).i32(size).zeros(8);
        return b.out;
    };
    // The text in the table gives these four characters as one big-endian number: 0x52494646 is
    // 1380533830.
    Bytes wrongMagic;
    wrongMagic.magic("RIFF").zeros(60);
    // Carries the mark of a parameter program, while the instance was opened with the chunk flag.
    Bytes wrongKind;
    wrongKind.magic("CcnK").i32(0).magic("FxCk").i32(1).i32(id).zeros(40);
    Bytes wrongId;
    wrongId.magic("CcnK").i32(0).magic("FPCh").i32(1).i32(id + 1).i32(1).i32(10).zeros(40);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string want;
    };
    // 0x7FFFFFFF is the largest size the field can state; added to a file position in 32 bits it
    // would overflow, and it must be refused all the same. The ten bytes of "short.fxp" end in the
    // middle of the second mark.
    const Case cases[] = {
        {"negative.fxb", chunkBank(-1), "Data size is negative"},
        {"past.fxp", chunkProgram(9, 8), "Data size exceeds file size"},
        {"huge.fxp", chunkProgram(0x7FFFFFFF, 8), "Data size exceeds file size"},
        {"riff.fxp", wrongMagic.out, "Invalid format id: 1380533830"},
        {"kind.fxp", wrongKind.out, "Error loading vst2 bank/preset: " + path("kind.fxp")},
        {"id.fxp", wrongId.out, "Incorrect device id in program"},
        {"short.fxp", std::vector<uint8_t>(wrongKind.out.begin(), wrongKind.out.begin() + 10),
         "Unexpected end of the preset file"},
    };
    for (const Case& c : cases) {
        writeBytes(path(c.name), c.bytes);
        EXPECT_EQ(loadFailure(*instance, path(c.name)), c.want) << c.name;
        // The counters run on over all cases, so one refusal that leaves a begin without its end
        // also fails the cases after it.
        EXPECT_EQ(mProbe->beginSetProgramCalls, mProbe->endSetProgramCalls) << c.name;
    }
    // No refused file got as far as handing data to the plug-in.
    EXPECT_EQ(mProbe->setChunkSize, 0);
    EXPECT_EQ(loadFailure(*instance, path("absent.fxp")).empty(), false);
    // This file is never written, so the answer must come from the ending of the name alone.
    EXPECT_EQ(loadFailure(*instance, path("notes.txt")), "Preset file type not understood");
}

TEST_F(Vst2Presets, TheVendorHandOverCarriesFileOrContainerAndEntry)
{
    auto instance = fixture();
    // A container reference is the file's path, a line break and the entry inside it. Nothing is
    // written at that path: the host passes both parts on as text.
    const std::string container = path("sounds.pack") + "\nLead/Saw";
    EXPECT_EQ(loadFailure(*instance, container), "Preset container file loading not supported");

    // The plug-in must first say that it can take containers; the answer 1 then counts as loaded.
    mProbe->containerCanDo = 1;
    mProbe->handOverAnswer = 1;
    EXPECT_EQ(loadFailure(*instance, container), "(loaded)");
    EXPECT_EQ(mProbe->handOverIndex, 0x56545302);
    EXPECT_EQ(std::string(mProbe->handOverPath), path("sounds.pack"));
    EXPECT_EQ(std::string(mProbe->handOverEntry), "Lead/Saw");

    mProbe->presetFileCanDo = 1;
    // An answer of 0 is a refusal, and the plug-in's own error text becomes the message of the
    // exception. Containers are still switched on here, so it is the path that decides which form
    // is used.
    mProbe->handOverAnswer = 0;
    std::snprintf(mProbe->handOverError, sizeof mProbe->handOverError, "%s", "No such sound");
    // A line break at the end is no container reference.
    EXPECT_EQ(loadFailure(*instance, path("one.preset") + "\n"), "No such sound");
    // The last digit tells the two forms apart: 1 for a plain file, 2 for a container entry. The
    // line break stays part of the path.
    EXPECT_EQ(mProbe->handOverIndex, 0x56545301);
    EXPECT_EQ(std::string(mProbe->handOverPath), path("one.preset") + "\n");
}

TEST_F(Vst2Presets, AnH2pTextReachesThePlugInWithItsGScaleLineBlanked)
{
    auto instance = fixture();
    const std::string text = "#cm=Zebra\nGScale=1 2 3\nVCF1=4\n";
    writeBytes(path("patch.h2p"), std::vector<uint8_t>(text.begin(), text.end()));
    EXPECT_EQ(loadFailure(*instance, path("patch.h2p")), "(loaded)");
    EXPECT_EQ(mProbe->setChunkIndex, 1);
    // The line is overwritten with as many spaces as it had characters, 12 for "GScale=1 2 3", so
    // the length of the text does not change.
    ASSERT_EQ(mProbe->setChunkSize, static_cast<int32_t>(text.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mProbe->setChunk), text.size()), "#cm=Zebra\n            \nVCF1=4\n");
    // A zero follows the text without being counted in the size, so the data also reads as a C
    // string.
    EXPECT_EQ(mProbe->setChunk[text.size()], 0);

    // A last line without its line break is blanked to the end.
    const std::string end = "#cm=Zebra\nGScale=9";
    std::vector<uint8_t> last(end.begin(), end.end());
    // The blanking has to stop before this closing zero: 8 characters become 8 spaces and the
    // terminator stays.
    last.push_back(0);
    Vst2PluginInstance::blankGScale(last);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(last.data())), "#cm=Zebra\n        ");
}

TEST_F(Vst2Presets, AnUpperCaseFxpIsABankAndAFailedSaveLeavesTheOldFile)
{
    auto instance = fixture();
    instance->savePreset(String(path("SOUND.FXP").c_str()));
    const std::vector<uint8_t> bank = fileBytes(path("SOUND.FXP"));
    ASSERT_GE(bank.size(), 12u);
    // Bytes 8 to 11 hold the mark of the kind. The ending is compared with its case, so "FXP" does
    // not count as the program ending and a bank is written.
    EXPECT_EQ(std::string(bank.begin() + 8, bank.begin() + 12), "FxBk");

    pluginhost::vst2::failPresetWritesAfter(10);
    try {
        instance->savePreset(String(path("SOUND.FXP").c_str()));
        ADD_FAILURE() << "the save did not fail";
    } catch (const base::core::IOException& e) {
        // rfind with position 0 tests whether the message starts with this text; the cause after
        // it is left open.
        EXPECT_EQ(e.getMessage().toStdString().rfind("Error saving vst2 preset \"" + path("SOUND.FXP") + "\": ", 0), 0u)
            << e.getMessage().toStdString();
    }
    EXPECT_EQ(fileBytes(path("SOUND.FXP")), bank);
    // Exactly one entry in the folder: the old file is still there and the broken save left
    // nothing beside it.
    EXPECT_EQ(std::system(("test $(ls " + mFolder + " | wc -l) -eq 1").c_str()), 0) << "a temporary file was left";
}

} // namespace
