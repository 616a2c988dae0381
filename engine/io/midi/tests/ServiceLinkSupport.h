// A control-surface service link in the test process: a loopback socket
// whose far end the test holds, a MidiProvider running on the near end,
// and the engine's messages as the service reads them.
#pragma once

#include "MidiTestSupport.h"

#include "engine/io/midi/MidiProvider.h"

#include "base/core/ipc/Socket.h"
#include "testing/peer/ControlSurface.h"

#include <arpa/inet.h>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace miditest {

// Both ends of a loopback connection in one process. A test sends service bytes with send(); the
// provider acts on them, and a reader thread parses what the engine answers into a list. That list
// and the two flags are shared with the test thread and guarded by the mutex.
class ServiceLink {
public:
    ServiceLink()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0, so the system picks a free one; getsockname then tells which, for the
        // connect below.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no loopback listener");
        // Connecting before accepting works on one thread because the listener's backlog completes
        // the connection.
        mSocket = base::core::Socket::connectLocal(ntohs(address.sin_port));
        mFd = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        // Started once the descriptor is set and before the provider runs, so the engine's first
        // messages are collected too.
        mReader = std::thread([this] { readEngine(); });
        mProvider.reset(new MidiSystem::MidiProvider(mSocket.get()));
        mProvider->start();
    }
    ~ServiceLink()
    {
        // The order matters: the provider goes first, the shutdown then wakes a reader blocked in
        // recv, and the descriptor is closed only after the join, so the thread cannot read from a
        // reused number.
        stop();
        ::shutdown(mFd, SHUT_RDWR);
        mReader.join();
        ::close(mFd);
    }
    ServiceLink(const ServiceLink&) = delete;
    ServiceLink& operator=(const ServiceLink&) = delete;

    // Deletes the provider (its ordered stop); the far end stays.
    void stop()
    {
        // Before the socket, because the provider was given a plain pointer to it. Calling stop()
        // again, as the destructor does, changes nothing.
        mProvider = nullptr;
        mSocket = nullptr;
    }

    void send(const std::vector<uint8_t>& bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            // May take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
            // into an error here instead of a SIGPIPE that would end the process.
            const ssize_t n = ::send(mFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                throw std::runtime_error("the link is closed");
            sent += static_cast<size_t>(n);
        }
    }

    // One engine block's releases.
    static void pass() { MidiSystem::releaseServiceSemaphores(); }

    std::vector<standin::surface::EngineMessage> messages() const
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        // A copy made under the lock, so the caller can read it while the reader thread appends.
        return mMessages;
    }
    // Passes until the engine has sent at least n messages.
    bool waitForMessages(size_t n)
    {
        // No engine runs here, so each poll does the releases of one block itself.
        return eventually([&] {
            pass();
            return messages().size() >= n;
        });
    }
    // Whether the engine's end closed the link.
    bool closedByEngine() const
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        return mClosed;
    }
    bool streamBroken() const
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        return mBroken;
    }

private:
    void readEngine()
    {
        standin::surface::EngineMessageReader reader;
        uint8_t buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(mFd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR)
                continue;
            // Taken after recv returns, so a blocked read does not hold up the test's queries.
            const std::lock_guard<std::mutex> lock(mMutex);
            // Zero is an orderly close and a negative value a failed link; both count as closed,
            // as does the shutdown in the destructor.
            if (n <= 0) {
                mClosed = true;
                return;
            }
            for (auto& m : reader.feed(buffer, static_cast<size_t>(n)))
                mMessages.push_back(std::move(m));
            mBroken = reader.broken();
        }
    }

    base::core::SmartPtr<base::core::Socket> mSocket;
    base::core::SmartPtr<MidiSystem::MidiProvider> mProvider;
    int mFd = -1;
    std::thread mReader;
    mutable std::mutex mMutex;
    std::vector<standin::surface::EngineMessage> mMessages;
    bool mClosed = false;
    bool mBroken = false;
};

} // namespace miditest
