/*
 * Runs zenity as a child process to let the user pick files, and turns its exit code and printed
 * text into a list of paths. A request goes through zenityArguments to become the argument vector,
 * choose spawns the child and collects its output from a pipe, and zenityResult judges what came
 * back. Those two helpers touch no process or display, so they can be called on their own. The
 * provider in use is held in one function-local static that callers reach by reference and may
 * replace.
 */
#include "ui/win32-window-kit/FileDialog.h"

#include "ui/win32-window-kit/NativeDisplay.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ui::win32_window_kit {

namespace {

// More output than any list of paths needs: the dialog is refused.
constexpr size_t kMaximumOutput = size_t{4} << 20;

class ZenityFileDialog final : public FileDialogProvider {
public:
    // Blocks its caller until the child has ended, yet keeps the display's loop turning through
    // pump. A failed pipe, a failed spawn, too much output or death by a signal all give nullopt,
    // the same as a cancel.
    FileDialogResult choose(NativeDisplay& display, const FileDialogRequest& request) override
    {
        int pipe[2] = {-1, -1};
        // Close-on-exec keeps both pipe ends out of the child; the dup2 action below makes a copy
        // on stdout without that flag, so only this copy survives the exec.
        if (::pipe2(pipe, O_CLOEXEC) != 0)
            return std::nullopt;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
        const std::vector<std::string> arguments = zenityArguments(request);
        std::vector<char*> argv;
        // The pointers borrow the strings' own storage, so the arguments vector must stay alive
        // and unchanged until the spawn returns.
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t child = -1;
        const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        // The parent's write end is closed by now; were it still open, read would never report end
        // of file and the loop below would not finish. posix_spawnp returns its error number
        // instead of setting errno.
        if (spawned != 0) {
            ::close(pipe[0]);
            std::fprintf(stderr, "win32-window-kit: could not start zenity for the file dialog\n");
            return std::nullopt;
        }
        ::fcntl(pipe[0], F_SETFL, O_NONBLOCK);
        std::string output;
        bool open = true;
        bool tooLong = false;
        // Reads until the pipe is drained and goes back to the display only on EAGAIN. The read
        // end is non-blocking, since a blocking read would stop repainting until zenity wrote
        // something.
        while (open) {
            char buffer[4096];
            const ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
            if (n > 0) {
                output.append(buffer, static_cast<size_t>(n));
                if (output.size() > kMaximumOutput) {
                    tooLong = true;
                    ::kill(child, SIGKILL);
                    break;
                }
            } else if (n == 0) {
                open = false;
            } else if (errno == EAGAIN) {
                // Windows go on repainting meanwhile.
                if (!display.pump(-1, pipe[0]))
                    break;
            } else if (errno != EINTR) {
                break;
            }
        }
        ::close(pipe[0]);
        int status = 0;
        // Reaps the child so that no zombie remains, and starts again when a signal interrupts the
        // wait.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
        if (tooLong || !WIFEXITED(status))
            return std::nullopt;
        return zenityResult(WEXITSTATUS(status), output, request);
    }
};

std::unique_ptr<FileDialogProvider>& provider()
{
    // Built on first use, so no provider exists before someone asks for one.
    static std::unique_ptr<FileDialogProvider> current = std::make_unique<ZenityFileDialog>();
    return current;
}

} // namespace

FileDialogProvider& fileDialogProvider() { return *provider(); }

void setFileDialogProvider(std::unique_ptr<FileDialogProvider> replacement)
{
    // The assignment destroys the previous provider, so a reference obtained earlier from
    // fileDialogProvider dangles afterwards, and a provider must not be replaced while its choose
    // is running.
    provider() = replacement ? std::move(replacement) : std::make_unique<ZenityFileDialog>();
}

std::vector<std::pair<std::string, std::string>> filterPairs(const std::vector<std::string>& flat)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    // Testing i + 1 rather than size() - 1 avoids unsigned wraparound on an empty list. Five
    // elements give two pairs.
    for (size_t i = 0; i + 1 < flat.size(); i += 2)
        pairs.emplace_back(flat[i], flat[i + 1]);
    return pairs;
}

std::vector<std::string> zenityArguments(const FileDialogRequest& request)
{
    // The "=" forms keep a value that begins with '-' a value.
    std::vector<std::string> arguments{"zenity", "--file-selection"};
    if (request.title)
        arguments.push_back("--title=" + *request.title);
    if (request.owner) {
        arguments.push_back("--modal");
        arguments.push_back("--attach=" + std::to_string(request.owner));
    }
    if (request.save) {
        arguments.push_back("--save");
        arguments.push_back("--confirm-overwrite");
    } else if (request.pickFolders) {
        arguments.push_back("--directory");
    } else if (request.multiSelect) {
        arguments.push_back("--multiple");
        arguments.push_back("--separator=\n");
    }
    // A folder alone ends in '/': zenity opens it with no name chosen.
    std::string start;
    // Folder "/home/a" with file name "b.png" gives "/home/a/b.png"; a folder already ending in
    // '/' gets no second one.
    if (request.folder && !request.folder->empty())
        start = *request.folder + (request.folder->back() == '/' ? "" : "/");
    if (request.fileName)
        start += *request.fileName;
    if (!start.empty())
        arguments.push_back("--filename=" + start);
    for (const auto& [name, pattern] : request.filters) {
        // zenity separates the name with '|' and the patterns with spaces.
        std::string patterns;
        size_t from = 0;
        // With "*.png; *.jpg" the first round takes "*.png" and moves to 6, the second trims "
        // *.jpg" and moves to 13, past the size of 12, giving "*.png *.jpg". Blank pieces are
        // skipped, and a filter with no pattern left is dropped.
        while (from <= pattern.size()) {
            const size_t semicolon = std::min(pattern.find(';', from), pattern.size());
            std::string one = pattern.substr(from, semicolon - from);
            const size_t first = one.find_first_not_of(' ');
            one = first == std::string::npos ? std::string() : one.substr(first, one.find_last_not_of(' ') - first + 1);
            if (!one.empty())
                patterns += (patterns.empty() ? "" : " ") + one;
            from = semicolon + 1;
        }
        std::string shown = name;
        for (char& c : shown) {
            if (c == '|')
                c = '/';
        }
        if (!patterns.empty())
            arguments.push_back("--file-filter=" + shown + " | " + patterns);
    }
    return arguments;
}

FileDialogResult zenityResult(int exitCode, std::string_view output, const FileDialogRequest& request)
{
    // 0: chosen; 1: cancelled; anything else: no dialog.
    if (exitCode != 0)
        return std::nullopt;
    if (!output.empty() && output.back() == '\n')
        output.remove_suffix(1);
    std::vector<std::string> paths;
    // Mirrors the branch order in zenityArguments: only then was a newline separator requested.
    // Otherwise the whole output is one path, and a newline inside it is kept.
    const bool several = request.multiSelect && !request.save && !request.pickFolders;
    while (!output.empty()) {
        const size_t end = several ? std::min(output.find('\n'), output.size()) : output.size();
        if (end > 0)
            paths.emplace_back(output.substr(0, end));
        // Clamped because the last path has no separator after it, and removing more than the size
        // is undefined.
        output.remove_prefix(std::min(end + 1, output.size()));
    }
    if (paths.empty())
        return std::nullopt;
    if (request.save && request.defaultExtension) {
        std::string extension = *request.defaultExtension;
        if (!extension.empty() && extension.front() == '.')
            extension.erase(0, 1);
        std::string& path = paths.front();
        // Only the last component is searched for a dot: "/a.b/report" with "txt" becomes
        // "/a.b/report.txt", while "report.md" stays as it is.
        const size_t slash = path.find_last_of('/');
        const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
        if (!extension.empty() && !name.empty() && name.find('.') == std::string_view::npos)
            path += "." + extension;
    }
    return paths;
}

} // namespace ui::win32_window_kit
