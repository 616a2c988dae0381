// Descendants are found by walking /proc: each process's parent is the fourth
// field of /proc/<pid>/stat, after the command name in parentheses (which may
// itself hold spaces and parentheses: the last ')' ends it).
#include "launcher/JobObject.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace launcher {

namespace {

std::atomic<bool> gJobCreated{false};
std::atomic<bool> gJobClosed{false};

struct ProcessEntry {
    pid_t parent = 0;
    bool zombie = false;
};

bool readEntry(pid_t pid, ProcessEntry& entry)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat))
        return false;
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 > stat.size())
        return false;
    const char state = stat[close + 2];
    entry.zombie = state == 'Z' || state == 'X';
    entry.parent = static_cast<pid_t>(std::atol(stat.c_str() + close + 4));
    return true;
}

// Reaps every child of this process that has ended.
void reapEndedChildren()
{
    for (;;) {
        const pid_t done = ::waitpid(-1, nullptr, WNOHANG);
        if (done > 0)
            continue;
        if (done < 0 && errno == EINTR)
            continue;
        return;
    }
}

// Signals every live descendant once; answers how many were signalled.
size_t signalDescendants(int signal, std::set<pid_t>& signalled)
{
    size_t count = 0;
    for (const pid_t pid : listDescendants(::getpid())) {
        if (signalled.insert(pid).second && ::kill(pid, signal) == 0)
            ++count;
    }
    return count;
}

bool waitForNoDescendants(std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        reapEndedChildren();
        if (listDescendants(::getpid()).empty())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void closeAtExit() { closeJobObject(); }

} // namespace

std::vector<pid_t> listDescendants(pid_t root)
{
    std::multimap<pid_t, pid_t> children;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* item = ::readdir(proc)) {
            char* end = nullptr;
            const long pid = std::strtol(item->d_name, &end, 10);
            ProcessEntry entry;
            if (pid <= 0 || *end != '\0' || !readEntry(static_cast<pid_t>(pid), entry) || entry.zombie)
                continue;
            children.emplace(entry.parent, static_cast<pid_t>(pid));
        }
        ::closedir(proc);
    }
    std::vector<pid_t> found;
    std::vector<pid_t> todo{root};
    while (!todo.empty()) {
        const pid_t parent = todo.back();
        todo.pop_back();
        const auto [first, last] = children.equal_range(parent);
        for (auto it = first; it != last; ++it) {
            found.push_back(it->second);
            todo.push_back(it->second);
        }
    }
    return found;
}

size_t terminateDescendants(std::chrono::milliseconds gracePeriod)
{
    std::set<pid_t> terminated;
    const auto deadline = std::chrono::steady_clock::now() + gracePeriod;
    // Descendants that appear while others end (a parent's last act, or an
    // orphan handed to us) are signalled on the next round.
    for (;;) {
        signalDescendants(SIGTERM, terminated);
        if (waitForNoDescendants(std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(50))))
            return 0;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
    }
    std::set<pid_t> killed;
    size_t count = 0;
    const auto killDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        count += signalDescendants(SIGKILL, killed);
    } while (!waitForNoDescendants(
                 std::min(killDeadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(50))) &&
             std::chrono::steady_clock::now() < killDeadline);
    return count;
}

bool createJobObject()
{
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0)
        return false;
    if (!gJobCreated.exchange(true))
        std::atexit(&closeAtExit);
    return true;
}

void closeJobObject(std::chrono::milliseconds gracePeriod)
{
    if (!gJobCreated.load() || gJobClosed.exchange(true))
        return;
    terminateDescendants(gracePeriod);
}

} // namespace launcher
