#include "pluginhost/core/PluginHost.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "base/core/text/String.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace pluginhost {

namespace {

void logActionFailure(const base::core::String& what)
{
    base::core::getOutputStream().println(base::core::String("Plug-in host action failed: ") + what);
}

} // namespace

PluginHost::PluginHost() : mWakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (mWakeFd < 0)
        throw base::core::IOException(base::core::String("Could not create the plug-in host's wake-up descriptor: ") +
                                      base::core::String(std::strerror(errno)));
}

PluginHost::~PluginHost()
{
    if (mWakeFd >= 0)
        ::close(mWakeFd);
}

void PluginHost::wake()
{
    const uint64_t one = 1;
    // A full counter (never reached) still leaves the descriptor readable.
    [[maybe_unused]] const ssize_t written = ::write(mWakeFd, &one, sizeof(one));
}

void PluginHost::quit()
{
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        mQueue.emplace_back();
    }
    wake();
}

void PluginHost::asyncExec(std::function<void()> action)
{
    if (!action)
        return;
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        mQueue.push_back(std::move(action));
    }
    wake();
}

bool PluginHost::runQueued()
{
    for (;;) {
        std::function<void()> action;
        {
            const std::lock_guard<std::mutex> lock(mMutex);
            if (mQueue.empty())
                return true;
            action = std::move(mQueue.front());
            mQueue.pop_front();
        }
        if (!action)
            return false;
        try {
            action();
        } catch (const base::core::Exception& e) {
            logActionFailure(e.getMessage());
        } catch (const std::exception& e) {
            logActionFailure(base::core::String(e.what()));
        } catch (...) {
            logActionFailure(base::core::String("unknown exception"));
        }
    }
}

void PluginHost::run()
{
    for (;;) {
        if (!runQueued())
            return;
        pollfd wakeUp{mWakeFd, POLLIN, 0};
        const int ready = ::poll(&wakeUp, 1, -1);
        if (ready < 0 && errno != EINTR)
            throw base::core::IOException(base::core::String("The plug-in host's loop failed: ") +
                                          base::core::String(std::strerror(errno)));
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(mWakeFd, &count, sizeof(count));
    }
}

} // namespace pluginhost
