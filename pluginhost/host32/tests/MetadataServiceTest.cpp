// The metadata service of VantorPluginHost64 against the stand-in user
// interface (testing/handshake/MetadataPeer.h): every answer decoded by the
// peer's own reading of the bytes, over installed plug-ins and the fixture
// preset-discovery libraries; and appd-list / appd-scan over a generated
// preset folder.
#include "testing/handshake/MetadataPeer.h"
#include "testing/process/ChildProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

constexpr int32_t SERVICE_ID = 77;
const std::string ZAM_VST2 = "/usr/lib/vst/ZamComp-vst.so";
const std::string ZAM_VST3 = "/usr/lib/vst3/ZamComp.vst3";

class TemporaryFolder {
public:
    TemporaryFolder()
    {
        char path[] = "/tmp/vantor-metadata-test-XXXXXX";
        mPath = ::mkdtemp(path);
    }
    ~TemporaryFolder() { fs::remove_all(mPath); }
    const std::string& path() const { return mPath; }

private:
    std::string mPath;
};

void writeFile(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// One service process connected to the peer.
class Service {
public:
    explicit Service(const std::map<std::string, std::string>& environment = {})
        : mPeer(SERVICE_ID),
          mChild({VANTOR_PLUGIN_HOST_64, "metadata", std::to_string(mPeer.port()), std::to_string(SERVICE_ID), "4242"},
                 standin::environmentWith(environment), mLogs.path() + "/out", mLogs.path() + "/err")
    {
        mConnected = mPeer.waitForConnection(20000);
    }
    standin::MetadataPeer& peer() { return mPeer; }
    bool connected() const { return mConnected; }
    // Waits for the end of the process; its exit code.
    int finish()
    {
        const int code = mChild.wait(std::chrono::seconds(60));
        EXPECT_FALSE(mChild.timedOut());
        mOut = standin::readText(mLogs.path() + "/out");
        mErr = standin::readText(mLogs.path() + "/err");
        EXPECT_EQ(mErr.find("Sanitizer"), std::string::npos) << mErr;
        EXPECT_EQ(mErr.find("runtime error"), std::string::npos) << mErr;
        return code;
    }
    int quit()
    {
        mPeer.sendByte(4);
        return finish();
    }
    const std::string& out() const { return mOut; }
    const std::string& err() const { return mErr; }

private:
    TemporaryFolder mLogs;
    standin::MetadataPeer mPeer;
    standin::ChildProgram mChild;
    bool mConnected = false;
    std::string mOut;
    std::string mErr;
};

// The declarations of the full fixture for presets under root.
Lines fullDeclarations(const std::string& root)
{
    const std::string setA = "id-set Fixture Vendor|Fixture Synth|default 0|ids 0:1000,1:ABCDEF,0:1000";
    return {
        "types 4",
        "file-type fixture-preset|Fixture preset|[fxpreset]|parse 1|locations 2",
        "  location " + root + "/factory|user 0|set 1",
        "    " + setA,
        "  location " + root + "/user|user 1|set 1",
        "    ref 2",
        "file-type fixture-bank||[fxbank]|parse 1|locations 1",
        "  ref 1",
        "file-type fixture-none|No parser|[fxnone]|parse 0|locations 1",
        "  ref 1",
        "file-type fixture-unlinked|Unlinked|[fxunlinked]|parse 1|locations 0",
    };
}

Lines concat(Lines head, const Lines& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TEST(MetadataService, PluginMetadataOfInstalledLibraries)
{
    if (!fs::exists(ZAM_VST2) || !fs::exists(ZAM_VST3))
        GTEST_SKIP() << "zam-plugins is not installed";
    Service service;
    ASSERT_TRUE(service.connected());
    EXPECT_EQ(service.peer().connectionId(), 4242);
    auto& peer = service.peer();
    peer.sendMetadata(0, ZAM_VST2);
    const Lines vst2 = peer.readMetadataAnswer(0);
    ASSERT_EQ(vst2.size(), 5u) << ::testing::PrintToString(vst2);
    EXPECT_EQ(vst2[0], "status 0");
    EXPECT_EQ(vst2[1], "several 0");
    EXPECT_EQ(vst2[2].rfind("plugin Damien Zammit|ZamComp|", 0), 0u) << vst2[2];
    EXPECT_NE(vst2[2].find("|in 2|out 1|dpi 0"), std::string::npos) << vst2[2];
    EXPECT_EQ(vst2[3], "end");
    EXPECT_EQ(vst2[4], "appd 0");

    peer.sendMetadata(1, ZAM_VST3);
    const Lines vst3 = peer.readMetadataAnswer(1);
    ASSERT_EQ(vst3.size(), 5u) << ::testing::PrintToString(vst3);
    EXPECT_EQ(vst3[0], "status 0");
    EXPECT_EQ(vst3[2].rfind("plugin ", 0), 0u);
    EXPECT_EQ(vst3[2].find("|in "), std::string::npos) << "no VST 2 fields in a VST 3 record: " << vst3[2];
    EXPECT_EQ(vst3[4], "appd 0");

    // The dragonfly reverbs where installed: one VST 2 record each.
    for (const char* name : {"DragonflyHallReverb", "DragonflyRoomReverb", "DragonflyPlateReverb"}) {
        const std::string path = std::string("/usr/lib/lxvst/") + name + "-vst.so";
        if (!fs::exists(path))
            continue;
        SCOPED_TRACE(path);
        peer.sendMetadata(0, path);
        const Lines reverb = peer.readMetadataAnswer(0);
        ASSERT_EQ(reverb.size(), 5u) << ::testing::PrintToString(reverb);
        EXPECT_EQ(reverb[0], "status 0");
        EXPECT_NE(reverb[2].find("|in 2|out 2|dpi "), std::string::npos) << reverb[2];
        EXPECT_EQ(reverb[4], "appd 0");
    }

    // Not a plug-in: the failure answer, and nothing after it.
    peer.sendMetadata(0, "/nonexistent/library.so");
    const Lines missing = peer.readMetadataAnswer(0);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].rfind("error ", 0), 0u) << missing[0];

    EXPECT_EQ(service.quit(), 0);
    EXPECT_NE(service.out().find("plugin metadata for " + ZAM_VST2), std::string::npos) << service.out();
    EXPECT_NE(service.out().find("PluginHost: Finished processing metadata commands"), std::string::npos);
    EXPECT_NE(service.out().find("PluginHost: exiting with code 0"), std::string::npos);
}

TEST(MetadataService, ShellWithAFailingPluginAndItsOwnPresetDiscovery)
{
    TemporaryFolder presets;
    Service service({{"APPD_FIXTURE_PRESETS", presets.path()}});
    ASSERT_TRUE(service.connected());
    service.peer().sendMetadata(0, APPD_FIXTURE_SHELL_PLUGIN);
    const Lines answer = service.peer().readMetadataAnswer(0);
    ASSERT_GE(answer.size(), 6u) << ::testing::PrintToString(answer);
    EXPECT_EQ(answer[0], "status 0");
    EXPECT_EQ(answer[1], "several 1");
    EXPECT_EQ(answer[2].rfind("plugin ", 0), 0u) << answer[2];
    EXPECT_NE(answer[2].find("|Shell Part 1000|3e8|"), std::string::npos) << answer[2];
    EXPECT_EQ(answer[3].rfind("failed 2000: ", 0), 0u) << answer[3];
    EXPECT_EQ(answer[4], "end");
    EXPECT_EQ(Lines(answer.begin() + 5, answer.end()), concat({"appd 1"}, fullDeclarations(presets.path())));
    EXPECT_EQ(service.quit(), 0);
    EXPECT_NE(service.err().find("PluginHost: Error getting plugin metadata for 2000: "), std::string::npos);
    EXPECT_NE(service.out().find(std::string("Detected APPD support in ") + APPD_FIXTURE_SHELL_PLUGIN),
              std::string::npos);
}

TEST(MetadataService, CommandBytesThatEndTheService)
{
    {
        Service service;
        ASSERT_TRUE(service.connected());
        service.peer().sendMetadata(2, ZAM_VST2);
        EXPECT_EQ(service.finish(), 1);
        EXPECT_NE(service.err().find("Plugin host metadata command reader error: Unknown plugin API type: 2"),
                  std::string::npos)
            << service.err();
    }
    {
        Service service;
        ASSERT_TRUE(service.connected());
        service.peer().sendByte(0);
        EXPECT_EQ(service.finish(), 0);
        EXPECT_NE(service.err().find("PluginHost: Unrecognized command 0"), std::string::npos) << service.err();
        EXPECT_NE(service.out().find("PluginHost: Finished processing metadata commands"), std::string::npos);
    }
    {
        // The user interface goes away in the middle of a request.
        Service service;
        ASSERT_TRUE(service.connected());
        service.peer().sendByte(2);
        service.peer().connection().close();
        EXPECT_EQ(service.finish(), 1);
        EXPECT_NE(service.err().find("Plugin host metadata command reader error: "), std::string::npos);
    }
}

TEST(MetadataService, DeclarationsAreLoadedOncePerPathAndFailuresRetried)
{
    TemporaryFolder presets;
    Service service({{"APPD_FIXTURE_PRESETS", presets.path()}});
    ASSERT_TRUE(service.connected());
    auto& peer = service.peer();
    const Lines expected = concat({"status 0"}, fullDeclarations(presets.path()));
    peer.sendDeclarations(APPD_FIXTURE_FULL);
    EXPECT_EQ(peer.readDeclarationsAnswer(), expected);
    peer.sendDeclarations(APPD_FIXTURE_FULL);
    EXPECT_EQ(peer.readDeclarationsAnswer(), expected);

    const std::string later = presets.path() + "/later.so";
    peer.sendDeclarations(later);
    const Lines missing = peer.readDeclarationsAnswer();
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].rfind("error 0: Could not open APPD library " + later + ": ", 0), 0u) << missing[0];
    fs::copy_file(APPD_FIXTURE_EMPTY, later);
    peer.sendDeclarations(later);
    EXPECT_EQ(peer.readDeclarationsAnswer(), (Lines{"status 0", "types 0"}));

    peer.sendDeclarations(APPD_FIXTURE_FAILING);
    EXPECT_EQ(peer.readDeclarationsAnswer(), (Lines{std::string("error 0: Could not open APPD library ") +
                                                    APPD_FIXTURE_FAILING + ": Preset file type id cannot be empty"}));
    peer.sendDeclarations(APPD_FIXTURE_BAD_UTF8);
    const Lines badText = peer.readDeclarationsAnswer();
    ASSERT_EQ(badText.size(), 1u);
    EXPECT_NE(badText[0].find(": Invalid UTF-8 string for argument pluginVendor: "), std::string::npos) << badText[0];
    // A plug-in library without appd_init.
    peer.sendDeclarations(VST2_FIXTURE_MDA);
    const Lines noExport = peer.readDeclarationsAnswer();
    ASSERT_EQ(noExport.size(), 1u);
    EXPECT_NE(noExport[0].find(": Could not find symbol with name appd_init: "), std::string::npos) << noExport[0];

    EXPECT_EQ(service.quit(), 0);
    // The full fixture once, the later library once, the failing ones
    // again at every request.
    EXPECT_EQ(countOf(service.err(), "appd fixture: appd_init version 1"), 4u) << service.err();
    EXPECT_EQ(service.err().find("a call after the failure was served"), std::string::npos);
    EXPECT_NE(service.err().find("APPD: appdLinkFileTypeToLocation ignored"), std::string::npos);
}

struct ScanCase {
    const char* what;
    const char* script;
    const char* fileType;
    Lines records; // after "status 0"
};

TEST(MetadataService, PresetFileScans)
{
    TemporaryFolder presets;
    const ScanCase cases[] = {
        {"nothing reported", "", "fixture-preset", {"end"}},
        {"every record kind",
         "error oops\nbank\ncontainer\nbegin p1 id1\ntype 1\ntag warm\ncreator me\ndescription soft\nset B\n",
         "fixture-bank",
         {"error-record oops", "bank", "container", "begin p1|id1", "device-type 1", "tag warm", "creator me",
          "description soft", "id-set Fixture Vendor|Fixture Effect|default none|ids 7:odd", "end"}},
        {"invalid UTF-8 in a tag, a creator and a description",
         "tag <bad>\ncreator <bad>\ndescription <bad>\ntag ok\n",
         "fixture-preset",
         {"tag ok", "end"}},
        {"invalid UTF-8 in an error",
         "error <bad>\n",
         "fixture-preset",
         {"error-record Invalid UTF-8 string for argument error_message: Invalid UTF8 encoding", "end"}},
        {"invalid UTF-8 in a begin raises; later reports are ignored",
         "tag one\nbegin p <bad>\ntag two\n",
         "fixture-preset",
         {"tag one", "error-record Invalid UTF-8 string for argument presetLoadId: Invalid UTF8 encoding", "end"}},
        {"a foreign handle and a late host call are ignored",
         "set foreign\nlate\ntag kept\n",
         "fixture-preset",
         {"tag kept", "end"}},
        {"no parse function",
         "tag never\n",
         "fixture-none",
         {"error-record Preset file type has no parse function", "end"}},
    };
    Service service({{"APPD_FIXTURE_PRESETS", presets.path()}});
    ASSERT_TRUE(service.connected());
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = presets.path() + "/scan.txt";
        writeFile(file, c.script);
        service.peer().sendScan(file, APPD_FIXTURE_FULL, c.fileType);
        EXPECT_EQ(service.peer().readScanAnswer(), concat({"status 0"}, c.records));
    }
    service.peer().sendScan(presets.path() + "/scan.txt", APPD_FIXTURE_FULL, "Fixture-Preset");
    EXPECT_EQ(
        service.peer().readScanAnswer(),
        (Lines{std::string("error 0: No preset file type found with id Fixture-Preset in ") + APPD_FIXTURE_FULL}));
    service.peer().sendScan(presets.path() + "/scan.txt", "/nonexistent/appd.so", "fixture-preset");
    const Lines noLibrary = service.peer().readScanAnswer();
    ASSERT_EQ(noLibrary.size(), 1u);
    EXPECT_EQ(noLibrary[0].rfind("error 0: Could not open APPD library /nonexistent/appd.so: ", 0), 0u);
    EXPECT_EQ(service.quit(), 0);
    EXPECT_NE(service.err().find("scan.txt: Invalid argument tag: Invalid UTF8 encoding"), std::string::npos);
    EXPECT_NE(service.err().find("scan.txt: Invalid argument description: "), std::string::npos);
    EXPECT_NE(service.err().find("Invalid UTF-8 string for argument presetLoadId: "), std::string::npos);
    EXPECT_NE(service.err().find("APPD: set_plugin_id_set ignored"), std::string::npos);
    EXPECT_NE(service.err().find("APPD: appdCreatePresetLocation ignored: called outside appd_init"),
              std::string::npos);
}

// Requests sent without waiting for the answers: each answer arrives whole
// although commands 1 and 2 answer from different threads.
TEST(MetadataService, AnswersOfBothThreadsStayWhole)
{
    TemporaryFolder presets;
    Service service({{"APPD_FIXTURE_PRESETS", presets.path()}});
    ASSERT_TRUE(service.connected());
    auto& peer = service.peer();
    constexpr int ROUNDS = 20;
    for (int i = 0; i < ROUNDS; ++i) {
        peer.sendMetadata(0, APPD_FIXTURE_SHELL_PLUGIN);
        peer.sendDeclarations(APPD_FIXTURE_FULL);
    }
    // Answer 1 starts 0, several (1), item 2; answer 2 starts 0 and the
    // int32 file type count 4: the third byte tells them apart.
    int metadataAnswers = 0;
    int declarationAnswers = 0;
    standin::Connection& c = peer.connection();
    const Lines declarations = fullDeclarations(presets.path());
    for (int i = 0; i < 2 * ROUNDS; ++i) {
        ASSERT_EQ(c.readU8(), 0);
        const uint8_t second = c.readU8();
        const uint8_t third = c.readU8();
        if (third == 2) {
            ASSERT_EQ(second, 1);
            ++metadataAnswers;
            c.readWireString(); // vendor of the first record, then the rest of it
            for (int s = 0; s < 4; ++s)
                c.readWireString();
            const int32_t types = c.readI32BE();
            for (int32_t t = 0; t < types; ++t)
                c.readI32BE();
            c.readI32BE();
            c.readI32BE();
            c.readU8();
            ASSERT_EQ(c.readU8(), 4);
            EXPECT_EQ(c.readWireString(), "2000");
            c.readWireString();
            ASSERT_EQ(c.readU8(), 3);
            ASSERT_EQ(c.readU8(), 1);
            ASSERT_EQ(c.readI32BE(), 4);
        } else {
            ASSERT_EQ(second, 0);
            ASSERT_EQ(third, 0);
            ++declarationAnswers;
            ASSERT_EQ(c.readU8(), 0);
            ASSERT_EQ(c.readU8(), 4);
        }
        // The rest of the declarations block: its objects.
        EXPECT_EQ(concat({"types 4"}, peer.readDeclarationObjects(4)), declarations);
    }
    EXPECT_EQ(metadataAnswers, ROUNDS);
    EXPECT_EQ(declarationAnswers, ROUNDS);
    EXPECT_EQ(service.quit(), 0);
}

} // namespace
