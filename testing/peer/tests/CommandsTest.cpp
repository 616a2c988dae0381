// The live-edit commands on the end-to-end document, served by a peer
// without a port: each good line changes the mirror, each bad one is
// reported with its reason and changes nothing; over the link, what the
// peer sends makes a client's copy the same as its mirror, and a line not
// sent is an error; and the reader of a file or a FIFO.
#include "testing/peer/Commands.h"
#include "testing/peer/Documents.h"
#include "testing/peer/Mirror.h"
#include "testing/peer/tests/MiniClient.h"

#include "testing/model/EngineConfigurationModel.h"

#include "ostrel/protocol/requests/LoginSucceededResponse.h"

#include "base/core/threads/Semaphore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char* const kDocument = VANTOR_STANDIN_DATA_DIR "/e2e-audio-document.json";

class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = standin::readJSONFile(kDocument, standin::engineConfigurationModel());
        memory = std::make_unique<standin::ProjectMemory>(root.get());
        standin::DocumentPeerOptions options;
        options.listen = false;
        peer = std::make_unique<standin::DocumentPeer>(root.get(), standin::engineConfigurationModel(), options);
        commands = std::make_unique<standin::PeerCommands>(
            *peer, memory.get(), [this](const std::string& line) { printed.push_back(line); });
    }

    // The text of the last printed line after its time stamp.
    std::string last() const
    {
        if (printed.empty())
            return {};
        const std::string& line = printed.back();
        const size_t colon = line.find(" s: ");
        return line.rfind("at ", 0) == 0 && colon != std::string::npos ? line.substr(colon + 4) : "<" + line + ">";
    }

    std::string get(const std::string& what)
    {
        EXPECT_TRUE(commands->run("get " + what)) << last();
        const std::string text = last();
        const size_t equals = text.find(" = ");
        return equals == std::string::npos ? text : text.substr(equals + 3);
    }

    base::core::SmartPtr<ostrel::core::ModelObject> root;
    std::unique_ptr<standin::ProjectMemory> memory;
    std::unique_ptr<standin::DocumentPeer> peer;
    std::unique_ptr<standin::PeerCommands> commands;
    std::vector<std::string> printed;
};

TEST_F(CommandsTest, SetChangesAttributesOfEveryKindByIdNameOrPath)
{
    struct Case {
        const char* line;
        const char* get;
        const char* value;
    };
    const Case cases[] = {
        {"set Audio.mixer.mute value true", "42 value", "true"},
        {"set 42 210 false", "Audio.mixer.mute value", "false"},
        {"set 46 value 0.25", "46 value", "0.25"},
        {"set 34 hold_milliseconds 3.4e38", "34 hold_milliseconds", "3.39999995e+38"},
        {"set Return.mixer solo true", "60 solo", "true"},
        {"set 1 solo_as_cue true", "1 solo_as_cue", "true"},
        {"set 26 auto_monitor true", "Audio auto_monitor", "true"},
        {"set 26 displayed_title \"Audio 2\"", "26 displayed_title", "Audio 2"},
        {"set 17 shared_memory_id -7", "17 shared_memory_id", "-7"},
        {"set 29 engine_source null", "29 engine_source", "null"},
        {"set 29 engine_source @22", "29 engine_source", "@22"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(commands->run(c.line)) << c.line << ": " << last();
        EXPECT_EQ(last(), c.line) << "the line is echoed once sent";
        EXPECT_EQ(get(c.get), c.value) << c.line;
    }
    EXPECT_TRUE(peer->mirror().errors().empty());
}

TEST_F(CommandsTest, ListsTakeInsertionsRemovalsAndClearing)
{
    EXPECT_EQ(get("98 sources"), "[@75, @70]");
    EXPECT_TRUE(commands->run("remove 98 sources 1")) << last();
    EXPECT_EQ(get("Master.input_summation_point sources"), "[@75]");
    EXPECT_TRUE(commands->run("insert 98 sources 0 @70")) << last();
    EXPECT_EQ(get("98 sources"), "[@70, @75]");
    EXPECT_TRUE(commands->run("remove-all Audio.mixer sends")) << last();
    EXPECT_EQ(get("37 sends"), "[]");
    EXPECT_TRUE(commands->run("insert 78 prerequisite_tracks end @49")) << last();
    EXPECT_EQ(get("78 prerequisite_tracks"), "[@26, @49, @49]");
}

TEST_F(CommandsTest, ANewObjectArrivesWithRecordsForItsMetersAndMetersPrintsThem)
{
    EXPECT_TRUE(commands->run("meters"));
    EXPECT_EQ(last(), "meters: Audio none none, Return none none, Master none none")
        << "the records hold their fill until the engine writes";
    // The audio track copied under ids of its own, without sends or a source,
    // its meter's helper without a record (as scripts/e2e_edits.py makes it).
    std::ifstream file(VANTOR_TEST_DATA_DIR "/added-track.json");
    std::string track((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::replace(track.begin(), track.end(), '\n', ' ');
    ASSERT_TRUE(commands->run("insert 25 owned_main_tracks end " + track)) << last();
    EXPECT_EQ(last(), "insert 25 owned_main_tracks end @1026");
    const std::string handle = get("1044 shared_memory_id");
    EXPECT_NE(handle, "-1") << "the helper got a record before the track was sent";
    EXPECT_TRUE(commands->run("meters"));
    EXPECT_EQ(last(), "meters: Audio none none, Return none none, Master none none, Added none none");
    // As the engine writes the peaks: 0.5 and 1.0.
    std::byte* record = memory->area().data(std::stoi(handle));
    const float peaks[2] = {0.5f, 1.0f};
    std::memcpy(record, peaks, sizeof peaks);
    EXPECT_TRUE(commands->run("meters"));
    EXPECT_EQ(last(), "meters: Audio none none, Return none none, Master none none, Added -6.02 0.00");
    // A reset refills the record: unwritten until the engine writes again.
    const int32_t audio = memory->meters()[0].handle;
    std::memcpy(memory->area().data(audio), peaks, sizeof peaks);
    EXPECT_TRUE(commands->run("reset-meter Added")) << last();
    EXPECT_EQ(last(), "reset-meter Added");
    EXPECT_TRUE(commands->run("meters"));
    EXPECT_EQ(last(), "meters: Audio -6.02 0.00, Return none none, Master none none, Added none none");
    EXPECT_TRUE(commands->run("reset-meter Audio")) << last();
    EXPECT_TRUE(commands->run("meters"));
    EXPECT_EQ(last(), "meters: Audio none none, Return none none, Master none none, Added none none");
}

TEST_F(CommandsTest, ABadLineIsReportedAndChangesNothing)
{
    struct Case {
        const char* line;
        const char* why;
    };
    const Case cases[] = {
        {"frob 1", "unknown command frob"},
        {"set 99999 value true", "no object has the id 99999"},
        {"set Nobody.mixer mute true", "no object named Nobody"},
        {"set Audio.mixer.nothing value true", "has no member nothing"},
        {"set Audio.mixer.sends.x value true", "sends is not a one-to-one relationship"},
        {"set Audio.mixer.mute value maybe", "not true or false: maybe"},
        {"set 46 value 0.5x", "not a number: 0.5x"},
        {"set 34 hold_milliseconds 1e39", "not a float in range: 1e39"},
        {"set 34 hold_milliseconds -3.5e38", "not a float in range: -3.5e38"},
        {"set 17 shared_memory_id 4294967296", "not an integer in range"},
        {"set 37 sends true", "is a one-to-many relationship"},
        {"set 37 mute", "set takes 3 arguments"},
        {"set 29 engine_source @x", "not an object reference"},
        {"set 29 engine_source @99999", "the mirror refused it"},
        {"insert 98 sources 3 @70", "index 3 is out of range: sources holds 2"},
        {"insert 98 sources end {\"class\": [", ""},
        {"insert 26 mixer 0 @70", "mixer is not a one-to-many relationship"},
        {"remove 98 sources 2", "index 2 is out of range"},
        {"remove-all 98 sources now", "remove-all takes 2 arguments"},
        {"get 26", "get takes 2 arguments"},
        {"meters now", "meters takes 0 arguments"},
        {"reset-meter Nobody", "no meter named Nobody"},
        {"reset-meter", "reset-meter takes 1 arguments"},
    };
    const std::string before = peer->mirror().json();
    for (const Case& c : cases) {
        printed.clear();
        EXPECT_FALSE(commands->run(c.line)) << c.line;
        ASSERT_EQ(printed.size(), 1u) << c.line;
        EXPECT_EQ(last().rfind(std::string("error: ") + c.line + ": ", 0), 0u) << last();
        EXPECT_NE(last().find(c.why), std::string::npos) << c.line << ": " << last();
        EXPECT_EQ(peer->mirror().json(), before) << c.line;
    }
    EXPECT_TRUE(commands->run("# a comment"));
    EXPECT_TRUE(commands->run("   "));
    EXPECT_TRUE(commands->run("set 42 value true")) << "the commands run on: " << last();
}

TEST(CommandsSend, ALineNotSentToEveryClientIsAnError)
{
    auto root = standin::readJSONFile(kDocument, standin::engineConfigurationModel());
    standin::DocumentPeerOptions options;
    options.permitTimeoutMillis = 100;
    standin::DocumentPeer peer(root.get(), standin::engineConfigurationModel(), options);
    // A client whose response queue has no room: the peer waits for a
    // permit in vain.
    const std::string name = peer_test::clientQueueName();
    base::core::Semaphore permits;
    permits.createNamed(base::core::String(name), 0);
    peer_test::MiniClient client(peer.port());
    ASSERT_NE(dynamic_cast<ostrel::protocol::LoginSucceededResponse*>(client.login("", name).get()), nullptr);
    ASSERT_TRUE(peer.waitForLogins(1, 5000));
    std::vector<std::string> printed;
    standin::PeerCommands commands(peer, nullptr, [&](const std::string& line) { printed.push_back(line); });
    EXPECT_FALSE(commands.run("set 42 value true"));
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_NE(printed[0].find(" s: error: set 42 value true: not sent to every client"), std::string::npos)
        << printed[0];
    permits.release(1);
    EXPECT_TRUE(commands.run("set 42 value false")) << printed.back();
    EXPECT_EQ(printed.back().substr(printed.back().find(" s: ") + 4), "set 42 value false");
}

TEST(CommandsSend, WhatGoesOverTheLinkMakesASecondMirrorTheSame)
{
    ostrel::core::Model* model = standin::engineConfigurationModel();
    auto root = standin::readJSONFile(kDocument, model);
    standin::ProjectMemory memory(root.get());
    standin::DocumentPeer peer(root.get(), model, standin::DocumentPeerOptions{});
    // The client's copy: the served document, records included.
    const auto copy = standin::readJSON(peer.mirror().json(), model);
    standin::Mirror other(copy.get(), model);
    peer_test::MiniClient client(peer.port());
    ASSERT_NE(dynamic_cast<ostrel::protocol::LoginSucceededResponse*>(client.login().get()), nullptr);
    ASSERT_TRUE(peer.waitForLogins(1, 5000));
    std::vector<std::string> printed;
    standin::PeerCommands commands(peer, &memory, [&](const std::string& line) { printed.push_back(line); });
    std::ifstream file(VANTOR_TEST_DATA_DIR "/added-track.json");
    std::string track((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::replace(track.begin(), track.end(), '\n', ' ');
    // Each kind of request, the new track's JSON among them (encoded after
    // the peer's mirror applied it).
    const std::string lines[] = {
        "set Audio.mixer.mute value true",
        "set 46 value 0.25",
        "set 34 hold_milliseconds 250",
        "set 17 shared_memory_id -7",
        "set 26 displayed_title \"Audio 2\"",
        "set 29 engine_source null",
        "set 29 engine_source @22",
        "remove 98 sources 1",
        "insert 98 sources 0 @70",
        "insert 25 owned_main_tracks end " + track,
        "insert 25 tracks end @1026",
        "remove-all 37 sends",
    };
    for (const std::string& line : lines) {
        ASSERT_TRUE(commands.run(line)) << printed.back();
        const base::core::SmartPtr<ostrel::core::ModelObject> sent = client.read();
        ASSERT_NE(sent.get(), nullptr) << line.substr(0, 60);
        ASSERT_TRUE(other.apply(sent.get()))
            << line.substr(0, 60) << ": " << (other.errors().empty() ? "" : other.errors().back());
        EXPECT_EQ(other.json(), peer.mirror().json()) << line.substr(0, 60);
    }
}

TEST_F(CommandsTest, LinesAreStampedWithTheMonotonicClock)
{
    const double before = standin::PeerCommands::now();
    EXPECT_TRUE(commands->run("meters"));
    const double after = standin::PeerCommands::now();
    double stamp = 0.0;
    ASSERT_EQ(std::sscanf(printed.back().c_str(), "at %lf s: ", &stamp), 1) << printed.back();
    EXPECT_GE(stamp, before - 0.001);
    EXPECT_LE(stamp, after + 0.001);
}

// Lines as a reader hands them over, with a wait for a count.
class Lines {
public:
    void add(const std::string& line)
    {
        const std::lock_guard<std::mutex> guard(mMutex);
        mLines.push_back(line);
        mChanged.notify_all();
    }
    std::vector<std::string> waitFor(size_t n)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait_for(lock, std::chrono::seconds(10), [&] { return mLines.size() >= n; });
        return mLines;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::string> mLines;
};

std::string scratchPath(const std::string& leaf)
{
    return (std::filesystem::temp_directory_path() / ("vantor-commands-" + std::to_string(::getpid()) + "-" + leaf))
        .string();
}

TEST(CommandReader, AFileIsReadToItsEndLineByLine)
{
    const std::string path = scratchPath("file");
    std::ofstream(path) << "meters\nset 42 value true\nget 42 value";
    Lines lines;
    {
        standin::CommandReader reader(
            path, [&](const std::string& line) { lines.add(line); }, [](const std::string&) {});
        EXPECT_EQ(lines.waitFor(3), (std::vector<std::string>{"meters", "set 42 value true", "get 42 value"}));
    }
    std::filesystem::remove(path);
}

TEST(CommandReader, AFifoIsReadAcrossWritersUntilTheReaderEnds)
{
    const std::string path = scratchPath("fifo");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    Lines lines;
    {
        standin::CommandReader reader(
            path, [&](const std::string& line) { lines.add(line); }, [](const std::string&) {});
        for (const char* text : {"meters\nget 42", " value\n", "set 42 value true\n"}) {
            // A writer of its own each time: the reader waits for the next.
            const int fd = ::open(path.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            const std::string bytes = text;
            ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        EXPECT_EQ(lines.waitFor(3), (std::vector<std::string>{"meters", "get 42 value", "set 42 value true"}));
        EXPECT_FALSE(reader.finished());
    }
    std::filesystem::remove(path);
}

TEST(CommandReader, APathThatCannotBeOpenedOrIsNeitherAFileNorAFifoIsRefusedAtOnce)
{
    const auto none = [](const std::string&) {};
    EXPECT_THROW(standin::CommandReader(std::filesystem::temp_directory_path().string(), none, none),
                 std::runtime_error);
    try {
        standin::CommandReader reader(scratchPath("missing"), none, none);
        ADD_FAILURE() << "a missing path was opened";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(std::strerror(ENOENT)), std::string::npos) << e.what();
    }
}

TEST(CommandReader, ALineLongerThanTheLimitIsReportedAndDropped)
{
    const std::string path = scratchPath("long");
    // Past the limit within one read, and across reads (4096 bytes each)
    // before its newline comes; a last line without a newline.
    std::ofstream(path) << "meters\n"
                        << std::string(40, 'x') << "\nget 42 value\n"
                        << std::string(10000, 'y') << "\nset 42 value true\n"
                        << std::string(24, 'z');
    Lines lines;
    Lines errors;
    {
        standin::CommandReader reader(
            path, [&](const std::string& line) { lines.add(line); }, [&](const std::string& text) { errors.add(text); },
            24);
        EXPECT_EQ(lines.waitFor(4),
                  (std::vector<std::string>{"meters", "get 42 value", "set 42 value true", std::string(24, 'z')}));
        EXPECT_EQ(errors.waitFor(2), (std::vector<std::string>(2, "a line longer than 24 bytes is dropped")));
        for (int i = 0; i < 200 && !reader.finished(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(reader.finished());
    }
    EXPECT_EQ(lines.waitFor(4).size(), 4u);
    EXPECT_EQ(errors.waitFor(2).size(), 2u) << "each long line once";
    std::filesystem::remove(path);
}

} // namespace
