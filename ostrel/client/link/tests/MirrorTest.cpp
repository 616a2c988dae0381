// ostrel-mirror against a test-local peer: the mirrored document as JSON,
// on standard output or in a file, and a refused login.

#include "LinkPeer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace linktests;

struct MirrorRun {
    int exitCode = -1;
    std::string output; // standard output and error together
};

MirrorRun runMirror(const std::string& arguments)
{
    MirrorRun run;
    const std::string command = std::string("'") + OSTREL_MIRROR_PATH + "' " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(Mirror, WritesTheServedDocumentOrReportsTheRefusal)
{
    const std::string file =
        (std::filesystem::temp_directory_path() / ("ostrel-mirror-" + std::to_string(getpid()) + ".json")).string();
    struct Case {
        const char* name;
        std::string refusal;
        bool toFile;
        int exitCode;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"to standard output", "", false, 0, "Song"},
        {"to a file", "", true, 0, "Song"},
        {"refused", "no such document", false, 1, "Login failed: no such document"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoginPeer peer;
        peer.refusal = c.refusal;
        std::string arguments = "--port " + std::to_string(peer.server.port());
        if (c.toFile)
            arguments += " --out '" + file + "'";
        const MirrorRun run = runMirror(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        std::string text = run.output;
        if (c.toFile) {
            EXPECT_EQ(run.output, "");
            std::ifstream in(file);
            std::stringstream content;
            content << in.rdbuf();
            text = content.str();
            std::filesystem::remove(file);
        }
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
        if (c.exitCode == 0) {
            EXPECT_NE(text.find("42"), std::string::npos) << text;
        }
    }
}

TEST(Mirror, RefusesBadUsage)
{
    for (const char* arguments : {"", "--port", "--port 0", "--port x", "--bogus"}) {
        SCOPED_TRACE(arguments);
        const MirrorRun run = runMirror(arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.output.find("usage: ostrel-mirror"), std::string::npos);
    }
}

} // namespace
