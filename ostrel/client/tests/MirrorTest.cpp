// ostrel-mirror against the stand-in peer serving the sample document: the
// mirrored document written as JSON equals the file the peer read, on
// standard output or in a file, and a refused login is reported.

#include "testing/peer/DocumentPeer.h"
#include "testing/peer/Documents.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct MirrorRun {
    // Stays -1 when the program could not be started or did not exit by itself.
    int exitCode = -1;
    std::string output; // standard output and error together
};

MirrorRun runMirror(const std::string& arguments)
{
    MirrorRun run;
    // The path is quoted as one word, but arguments is left for the shell to split, so callers
    // quote file names themselves.
    const std::string command = std::string("'") + OSTREL_MIRROR_PATH + "' " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    size_t n = 0;
    // Read to the end before pclose(), which closes the pipe and would cut off a child that is
    // still writing.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string readFile(const std::string& path)
{
    // A file that cannot be opened reads as empty, which the first assertion of the test below
    // catches for the sample.
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

const std::string kSamplePath = std::string(VANTOR_STANDIN_DATA_DIR) + "/standin_session.json";

TEST(Mirror, WritesTheServedDocumentOrReportsTheRefusal)
{
    const std::string sample = readFile(kSamplePath);
    ASSERT_FALSE(sample.empty());
    // The process id keeps test runs going on at the same time from sharing the file.
    const std::string file =
        (std::filesystem::temp_directory_path() / ("ostrel-mirror-" + std::to_string(getpid()) + ".json")).string();
    struct Case {
        const char* name;
        std::string refusal;
        bool toFile;
        int exitCode;
        std::string expected;
    };
    // Standard output gets one newline after the JSON, the file none. The comparison is by text,
    // so the sample must be stored exactly as the program writes it.
    const std::vector<Case> cases = {
        {"to standard output", "", false, 0, sample + "\n"},
        {"to a file", "", true, 0, sample},
        {"refused", "no such document", false, 1, "Login failed: no such document\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standin::DocumentPeerOptions options;
        options.refusal = c.refusal;
        // Each case gets its own peer, because the refusal is handed over when the peer is built.
        standin::DocumentPeer peer(standin::readJSONFile(kSamplePath, standin::documentModel()).get(),
                                   standin::documentModel(), options);
        std::string arguments = "--port " + std::to_string(peer.port());
        if (c.toFile)
            arguments += " --out '" + file + "'";
        const MirrorRun run = runMirror(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        if (c.toFile) {
            EXPECT_EQ(run.output, "");
            EXPECT_EQ(readFile(file), c.expected);
            std::filesystem::remove(file);
        } else {
            EXPECT_EQ(run.output, c.expected);
        }
        peer.stop();
    }
}

TEST(Mirror, RefusesBadUsage)
{
    // These must end with 2, apart from the 1 of a refused login. Port 0 counts as bad usage too.
    for (const char* arguments : {"", "--port", "--port 0", "--port x", "--bogus"}) {
        SCOPED_TRACE(arguments);
        const MirrorRun run = runMirror(arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.output.find("usage: ostrel-mirror"), std::string::npos);
    }
}

} // namespace
