// The file dialog, through a replaceable provider.
//
// The default provider runs "zenity --file-selection" with an argument
// vector (never a shell) and waits for it in nested rounds of the display's
// loop, so that windows keep repainting; what zenity prints is the result.
// Places have no zenity counterpart and are not shown. Tests put a scripted
// provider in its place. Event thread only.
#pragma once

#include "ui/win32-window-kit/NativeWindow.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui::win32_window_kit {

class NativeDisplay;

struct FileDialogRequest {
    // The window the dialog belongs to, or 0.
    XId owner = 0;
    std::optional<std::string> title;
    bool save = false;
    bool pickFolders = false;
    bool multiSelect = false;
    std::optional<std::string> folder;
    std::optional<std::string> fileName;
    // Without the leading '.'; added to a saved name that has no extension.
    std::optional<std::string> defaultExtension;
    // (display name, patterns separated by ';').
    std::vector<std::pair<std::string, std::string>> filters;
    std::vector<std::string> places;
};

// The chosen paths; nothing for a cancel or any failure.
using FileDialogResult = std::optional<std::vector<std::string>>;

class FileDialogProvider {
public:
    virtual ~FileDialogProvider() = default;
    // May run nested rounds of the display's loop while it waits.
    virtual FileDialogResult choose(NativeDisplay& display, const FileDialogRequest& request) = 0;
};

// The provider in use (the zenity one unless replaced).
FileDialogProvider& fileDialogProvider();
// Replaces the provider; null puts the zenity one back.
void setFileDialogProvider(std::unique_ptr<FileDialogProvider> provider);

// ---- pure

// Pairs of (display name, pattern) from a flat array; an odd last element is ignored.
std::vector<std::pair<std::string, std::string>> filterPairs(const std::vector<std::string>& flat);
// The zenity argument vector of a request, the program first.
std::vector<std::string> zenityArguments(const FileDialogRequest& request);
// What zenity's exit code and output mean for the request.
FileDialogResult zenityResult(int exitCode, std::string_view output, const FileDialogRequest& request);

} // namespace ui::win32_window_kit
