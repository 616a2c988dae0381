/*
 * Checks both directions of the exchange with zenity: a dialog request becomes an argument vector,
 * and an exit code with its output becomes a list of paths or nothing. Filter arrays are checked
 * on their own first. The functions are called on plain values, and tables name each case so that
 * a failure tells which one broke.
 */
#include "ui/win32-window-kit/FileDialog.h"

#include "gtest/gtest.h"

namespace {

using namespace ui::win32_window_kit;
using Strings = std::vector<std::string>;

TEST(FileDialog, FilterArraysArePairsAndAnOddLastElementIsIgnored)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Five elements give two pairs; the fifth has no partner and is dropped.
    EXPECT_EQ(filterPairs({"Audio", "*.wav", "All", "*.*", "odd"}), (Pairs{{"Audio", "*.wav"}, {"All", "*.*"}}));
    EXPECT_EQ(filterPairs({"odd"}), Pairs{});
    EXPECT_EQ(filterPairs({}), Pairs{});
}

TEST(FileDialog, ZenityArgumentVectors)
{
    FileDialogRequest open;
    FileDialogRequest several;
    several.multiSelect = true;
    // A title that looks like an option stays within the --title= argument.
    several.title = "--Pick";
    several.folder = "/home/me/";
    // The bar separates name and patterns in zenity's filter, so one in the name becomes a slash.
    // Patterns are split at semicolons and trimmed, and a filter left with none yields no
    // argument.
    several.filters = {{"Audio|MIDI", "*.wav;  *.mid ;"}, {"Nothing", " ; "}};
    FileDialogRequest save;
    save.save = true;
    // Multiple selection has no effect on saving: the expected arguments lack --multiple. The
    // owner 0x2a appears in decimal, as 42.
    save.multiSelect = true;
    save.owner = 0x2a;
    save.folder = "/tmp/a b";
    save.fileName = "mix";
    FileDialogRequest folders;
    folders.pickFolders = true;
    // Folder picking drops --multiple too.
    folders.multiSelect = true;
    folders.fileName = "name only";
    const struct {
        const char* what;
        const FileDialogRequest& request;
        Strings arguments;
    } cases[] = {
        {"plain", open, {"zenity", "--file-selection"}},
        {"several, titled, filtered",
         several,
         {"zenity", "--file-selection", "--title=--Pick", "--multiple", "--separator=\n", "--filename=/home/me/",
          "--file-filter=Audio/MIDI | *.wav *.mid"}},
        {"save with an owner",
         save,
         {"zenity", "--file-selection", "--modal", "--attach=42", "--save", "--confirm-overwrite",
          "--filename=/tmp/a b/mix"}},
        {"folders", folders, {"zenity", "--file-selection", "--directory", "--filename=name only"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zenityArguments(c.request), c.arguments) << c.what;
}

TEST(FileDialog, WhatZenityAnswers)
{
    FileDialogRequest one;
    FileDialogRequest several;
    several.multiSelect = true;
    FileDialogRequest save;
    save.save = true;
    // The extension is added only if the last path component has no dot, so /tmp/x.y/mix still
    // becomes /tmp/x.y/mix.wav.
    save.defaultExtension = ".wav";
    const struct {
        const char* what;
        const FileDialogRequest& request;
        int exitCode;
        const char* output;
        FileDialogResult result;
    } cases[] = {
        {"one path", one, 0, "/tmp/a b\n", Strings{"/tmp/a b"}},
        {"one path holding a line break", one, 0, "/tmp/a\nb\n", Strings{"/tmp/a\nb"}},
        {"several", several, 0, "/tmp/a\n/tmp/b\n", Strings{"/tmp/a", "/tmp/b"}},
        {"cancelled", one, 1, "", std::nullopt},
        {"no dialog", one, 5, "/tmp/a\n", std::nullopt},
        {"nothing chosen", one, 0, "\n", std::nullopt},
        {"saved without an extension", save, 0, "/tmp/mix\n", Strings{"/tmp/mix.wav"}},
        {"saved with one", save, 0, "/tmp/mix.aif\n", Strings{"/tmp/mix.aif"}},
        {"a dot in the folder only", save, 0, "/tmp/x.y/mix\n", Strings{"/tmp/x.y/mix.wav"}},
    };
    // Output is split at line breaks only for a multiple selection. A non-zero exit code gives
    // nothing even when a path was printed.
    for (const auto& c : cases)
        EXPECT_EQ(zenityResult(c.exitCode, c.output, c.request), c.result) << c.what;
}

} // namespace
