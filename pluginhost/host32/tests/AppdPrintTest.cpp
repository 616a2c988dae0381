// appd-list and appd-scan of VantorPluginHost64 over the fixture
// preset-discovery libraries and a generated preset folder (a container
// that sets metadata before its first preset, a bank, a plain file with two
// presets, a type without parse function, a parse that raises, a symlink
// loop), against golden output. The walk follows the directory listing
// order, so the expected text is put together in the order readdir gives.
#include "testing/process/ChildProgram.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Proves the two printing actions by building the whole expected output in the test and comparing
// it with what a real child process wrote. A table ties each preset script to the text and error
// lists it must give; the scripts are written to a temporary folder, a walk of that folder settles
// their order, and the pieces are joined in that order. The folder's path reaches the fixture
// library through an environment variable, so the folder must be filled before the host starts.
// Failed records are gathered on the way, because their number sets both the closing lines and the
// exit code.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        // mkdtemp overwrites the six X in place, so this must be a writable array and not a
        // pointer to a literal.
        char path[] = "/tmp/vantor-appd-test-XXXXXX";
        mPath = ::mkdtemp(path);
    }
    // remove_all deletes a symlink itself and does not follow it, so the loop made by the scan
    // test is harmless here.
    ~TemporaryFolder() { fs::remove_all(mPath); }
    const std::string& path() const { return mPath; }

private:
    std::string mPath;
};

struct HostRun {
    int code;
    std::string out;
    std::string err;
};

HostRun runHost(const std::string& action, const std::string& library, const std::string& presets)
{
    // The texts are read into strings before this folder and its log files go away at return.
    TemporaryFolder logs;
    standin::ChildProgram child({VANTOR_PLUGIN_HOST_64, action, library},
                                standin::environmentWith({{"APPD_FIXTURE_PRESETS", presets}}), logs.path() + "/out",
                                logs.path() + "/err");
    const int code = child.wait(std::chrono::seconds(60));
    // EXPECT and not ASSERT: the fatal form needs a function that returns void.
    EXPECT_FALSE(child.timedOut());
    const std::string err = standin::readText(logs.path() + "/err");
    // Sanitizer reports are looked for in the text, since the exit code of a scan is already taken
    // by the number of failed records.
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    return {code, standin::readText(logs.path() + "/out"), err};
}

void writeFile(const std::string& path, const std::string& text)
{
    // Makes the missing parents, so a key such as "factory/sub/c.fxpreset" needs no preparation.
    // An existing folder is no error.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The head that both actions print before anything else. The id "1000" stands twice in the first
// set, so repeated ids must be kept, and the second set has no default device type, which later
// decides an error of the bank file. An empty name is still printed as "", and a type or location
// without links is still listed.
std::string declarations(const std::string& library, const std::string& root)
{
    return "Successfully loaded APPD library " + library +
           "\n\n\nPlug-in id sets:\n\n"
           "   vendor: \"Fixture Vendor\" name: \"Fixture Synth\" default device type: Instrument\n"
           "      VST 2: \"1000\"\n"
           "      VST 3: \"ABCDEF\"\n"
           "      VST 2: \"1000\"\n"
           "   vendor: \"Fixture Vendor\" name: \"Fixture Effect\"\n"
           "      unknown: \"odd\"\n"
           "\n\nFile types:\n\n"
           "   id: \"fixture-preset\" name: \"Fixture preset\" extensions: [\"fxpreset\"]\n"
           "   id: \"fixture-bank\" name: \"\" extensions: [\"fxbank\"]\n"
           "   id: \"fixture-none\" name: \"No parser\" extensions: [\"fxnone\" (no parse function)]\n"
           "   id: \"fixture-unlinked\" name: \"Unlinked\" extensions: [\"fxunlinked\"]\n"
           "\n\nPreset locations:\n\n"
           "   path: \"" +
           root +
           "/factory\"\n"
           "      File type: fixture-preset\n"
           "      File type: fixture-bank\n"
           "      File type: fixture-none\n"
           "   path: \"" +
           root +
           "/user\" (user-presets)\n"
           "      File type: fixture-preset\n"
           "   path: \"/unlinked-location\"\n";
}

// A preset file: its script, what the scan prints for it and the error lists
// of its failed records.
struct PresetFile {
    std::string script;
    // Starts after the "Found preset file" line, which the test adds itself because it holds the
    // temporary path.
    std::string printed;
    // One inner list for each failed record, so a single file can add several: c.fxpreset adds
    // two.
    std::vector<std::vector<std::string>> failures;
    int successes;
};

const char* const BEGIN_RULE =
    "begin_contained_preset should only be called if the file has been marked as a container file using set_file_flags";
const char* const MUST_BEGIN = "Must call begin_contained_preset before setting any preset metadata for a preset";

// Keys are paths relative to the preset root. In a.fxpreset, "type 1" overrides the set's default
// Instrument and the empty tag is dropped. In c.fxpreset, the tag set before the first begin
// breaks a rule but is still printed with preset "one". The location's plug-in set serves only the
// first preset there, so "two" also lacks a set. In b.fxbank, the set given at bank level holds
// for both presets, but it has no default device type, so p2 fails on that too.
std::map<std::string, PresetFile> presetFiles()
{
    return {
        {"factory/a.fxpreset",
         {"type 1\ntag warm\ntag \ncreator me\ndescription hello\n",
          "      Plug-in: Fixture Vendor / Fixture Synth\n      Device Type: Audio Effect\n      Creators: \"me\"\n"
          "      Tags: \"warm\"\n      Description: \"hello\"\n",
          {},
          1}},
        {"factory/sub/c.fxpreset",
         {"container\ntag early\nbegin one 1\ntag x\nbegin two 2\ntype 3\n",
          "    Begin Preset: path=\"one\" loadId=\"1\"\n      Plug-in: Fixture Vendor / Fixture Synth\n"
          "      Device Type: Instrument\n      Tags: \"early\", \"x\"\n    Begin Preset: path=\"two\" loadId=\"2\"\n"
          "      Device Type: Note Detector\n",
          {{MUST_BEGIN}, {MUST_BEGIN, "No plug-in id set defined"}},
          0}},
        {"factory/b.fxbank",
         {"bank\nset B\nbegin p1 1\ntype 2\nbegin p2 2\n",
          "      Bank for Plug-in: Fixture Vendor / Fixture Effect\n    Begin Preset: path=\"p1\" loadId=\"1\"\n"
          "      Plug-in: Fixture Vendor / Fixture Effect\n      Device Type: Note Effect\n"
          "    Begin Preset: path=\"p2\" loadId=\"2\"\n      Plug-in: Fixture Vendor / Fixture Effect\n",
          {{BEGIN_RULE}, {BEGIN_RULE, "device type was not specified"}},
          0}},
        {"factory/n.fxnone",
         {"tag never\n",
          "      Plug-in: Fixture Vendor / Fixture Synth\n      Device Type: Instrument\n",
          {{"Preset file type has no parse function"}},
          0}},
        {"user/r.fxpreset",
         {"tag one\nbegin x <bad>\n",
          "      Plug-in: Fixture Vendor / Fixture Synth\n      Device Type: Instrument\n      Tags: \"one\"\n",
          {{"Invalid UTF-8 string for argument presetLoadId: Invalid UTF8 encoding"}},
          0}},
        {"user/u.fxpreset",
         {"begin a 1\nbegin b 2\ntype 1\n",
          "    Begin Preset: path=\"a\" loadId=\"1\"\n      Plug-in: Fixture Vendor / Fixture Synth\n"
          "      Device Type: Instrument\n    Begin Preset: path=\"b\" loadId=\"2\"\n      Device Type: Audio Effect\n",
          {{BEGIN_RULE}, {BEGIN_RULE, "No plug-in id set defined"}},
          0}},
    };
}

// The files of a location in the order the walk meets them.
void walk(const std::string& path, std::set<std::pair<dev_t, ino_t>>& visited, std::vector<std::string>& files)
{
    // stat follows links, so a link to a folder is identified as the folder it points to.
    struct stat st {};
    // A location that does not exist adds no files, which leaves only its heading in the expected
    // text.
    if (::stat(path.c_str(), &st) != 0)
        return;
    if (S_ISREG(st.st_mode)) {
        files.push_back(path);
        return;
    }
    // Device and inode identify the folder under whatever path it is met. The link
    // factory/sub/loop yields the same pair as factory, the insert fails and the recursion ends.
    if (!S_ISDIR(st.st_mode) || !visited.insert({st.st_dev, st.st_ino}).second)
        return;
    DIR* dir = ::opendir(path.c_str());
    std::vector<std::string> entries;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Following ".." would lead from factory up to the root and on into the user folder.
        if (name != "." && name != "..")
            entries.push_back(path + "/" + name);
    }
    ::closedir(dir);
    // Recursing at the entry's own place puts a subfolder's files between its neighbours. The
    // listing was copied and closed first, so no handle stays open during the descent.
    for (const std::string& entry : entries)
        walk(entry, visited, files);
}

TEST(AppdPrint, ListAndScanMatchGoldenOutput)
{
    TemporaryFolder presets;
    const std::string root = presets.path();
    const std::map<std::string, PresetFile> files = presetFiles();
    for (const auto& [name, file] : files)
        writeFile(root + "/" + name, file.script);
    // This file and the next have no table entry: one has no extension, the other a type that no
    // location links. A host that reported either would break the full comparison.
    writeFile(root + "/factory/noext", "tag ignored\n");
    writeFile(root + "/factory/x.fxunlinked", "tag ignored\n");
    // The target is relative to the folder holding the link, so ".." from factory/sub means
    // factory.
    fs::create_directory_symlink("..", root + "/factory/sub/loop");

    const HostRun list = runHost("appd-list", APPD_FIXTURE_FULL, root);
    EXPECT_EQ(list.code, 0);
    EXPECT_EQ(list.out, declarations(APPD_FIXTURE_FULL, root) + "PluginHost: exiting with code 0\n");

    std::string expected = declarations(APPD_FIXTURE_FULL, root);
    // A list of pairs and not a map, because one path can have several records and their order is
    // printed.
    std::vector<std::pair<std::string, std::vector<std::string>>> failed;
    int successes = 0;
    for (const std::string& location : {root + "/factory", root + "/user", std::string("/unlinked-location")}) {
        expected += "\n\nScanning preset location \"" + location + "\"...\n";
        // No folder here can be reached from two locations, so a new set for each gives the same
        // files as one set for the run.
        std::set<std::pair<dev_t, ino_t>> visited;
        std::vector<std::string> met;
        walk(location, visited, met);
        for (const std::string& path : met) {
            // Cuts the root and its slash: with root "/tmp/t", "/tmp/t/user/r.fxpreset" becomes
            // "user/r.fxpreset". The location outside the root yields no files, so it never gets
            // here.
            const auto file = files.find(path.substr(root.size() + 1));
            if (file == files.end())
                continue;
            expected += "\n   Found preset file \"" + path + "\"\n" + file->second.printed;
            for (const auto& errors : file->second.failures)
                failed.emplace_back(path, errors);
            successes += file->second.successes;
        }
    }
    // The number counts records, not files: 2 for c, 2 for b, 1 for n, 1 for r and 2 for u make 8
    // from five files.
    expected += "\n" + std::to_string(failed.size()) + " preset files had errors:\n";
    for (const auto& [path, errors] : failed) {
        expected += "\n" + path + "\n";
        for (const std::string& error : errors)
            expected += "   " + error + "\n";
    }
    expected += "\n" + std::to_string(successes) + " preset files succussfully parsed\n";
    expected += std::to_string(failed.size()) + " preset files had errors\n";
    expected += "PluginHost: exiting with code " + std::to_string(failed.size()) + "\n";

    const HostRun scan = runHost("appd-scan", APPD_FIXTURE_FULL, root);
    EXPECT_EQ(scan.code, static_cast<int>(failed.size()));
    EXPECT_EQ(scan.out, expected);
    // The missing location shows on the error stream alone and does not raise the exit code.
    EXPECT_NE(scan.err.find("/unlinked-location is not a file or directory"), std::string::npos) << scan.err;
    EXPECT_NE(scan.err.find(root + "/factory/sub/c.fxpreset: " + MUST_BEGIN), std::string::npos) << scan.err;
}

TEST(AppdPrint, LibrariesWithoutDeclarationsOrFailingRegistration)
{
    TemporaryFolder presets;
    const HostRun empty = runHost("appd-scan", APPD_FIXTURE_EMPTY, presets.path());
    EXPECT_EQ(empty.code, 0);
    // With nothing declared, neither the section headings nor the closing counts are printed.
    EXPECT_EQ(empty.out, std::string("Successfully loaded APPD library ") + APPD_FIXTURE_EMPTY +
                             "\nPluginHost: exiting with code 0\n");
    const HostRun failing = runHost("appd-list", APPD_FIXTURE_FAILING, presets.path());
    EXPECT_EQ(failing.code, 1);
    EXPECT_NE(failing.err.find(std::string("Error loading APPD library ") + APPD_FIXTURE_FAILING +
                               ": Preset file type id cannot be empty"),
              std::string::npos)
        << failing.err;
    // The success line may appear only once registration has gone through, not merely after the
    // library file was opened.
    EXPECT_EQ(failing.out.find("Successfully"), std::string::npos);
}

} // namespace
