/*
 * Stores what each connection sends as raw bytes and cuts them into records only when asked. Each
 * serve() call appends to its own buffer and signals after every change; readers copy under the
 * same mutex, and waitFor() parses again after each signal. Buffers outlive their connections, so
 * data stays readable after a close.
 */
#include "testing/peer/StreamedData.h"

#include <chrono>
#include <sys/socket.h>

#include <cerrno>

namespace standin {

namespace {

int32_t readBE(const std::vector<uint8_t>& b, size_t at)
{
    // Widening to unsigned first keeps the shift by 24 clear of the sign bit; FF FF FF FF reads as
    // -1. The caller guarantees four bytes from at.
    return static_cast<int32_t>((uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
                                uint32_t{b[at + 3]});
}

} // namespace

void StreamedDataSink::serve(Connection& connection)
{
    size_t index = 0;
    {
        const std::lock_guard<std::mutex> guard(mMutex);
        // An index is kept, not a reference, because another connection's emplace_back may move
        // the buffers.
        index = mBytes.size();
        mBytes.emplace_back();
        mFds.push_back(connection.fd());
    }
    mChanged.notify_all();
    connection.setReadTimeout(0);
    uint8_t buffer[8192];
    for (;;) {
        const ssize_t n = ::recv(connection.fd(), buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        {
            const std::lock_guard<std::mutex> guard(mMutex);
            mBytes[index].insert(mBytes[index].end(), buffer, buffer + n);
        }
        mChanged.notify_all();
    }
    {
        const std::lock_guard<std::mutex> guard(mMutex);
        // Once serve() returns the descriptor number may be reused, so breakNewest() must no
        // longer find it.
        mFds[index] = -1;
        ++mClosed;
    }
    mChanged.notify_all();
}

std::vector<uint8_t> StreamedDataSink::bytes(size_t connection) const
{
    const std::lock_guard<std::mutex> guard(mMutex);
    return connection < mBytes.size() ? mBytes[connection] : std::vector<uint8_t>();
}

size_t StreamedDataSink::connections() const
{
    const std::lock_guard<std::mutex> guard(mMutex);
    return mBytes.size();
}

size_t StreamedDataSink::closedConnections() const
{
    const std::lock_guard<std::mutex> guard(mMutex);
    return mClosed;
}

std::vector<StreamedDataRecord> StreamedDataSink::records() const
{
    const std::lock_guard<std::mutex> guard(mMutex);
    std::vector<StreamedDataRecord> out;
    for (const std::vector<uint8_t>& b : mBytes) {
        size_t at = 0;
        while (at + 8 <= b.size()) {
            StreamedDataRecord record;
            record.receiverId = readBE(b, at);
            record.length = readBE(b, at + 4);
            // A negative length has no samples, so such a record is just its 8-byte header.
            const size_t n = record.length > 0 ? static_cast<size_t>(record.length) : 0;
            // An incomplete tail ends this connection's records only. With 20 bytes and a first
            // length of 4, the next record starts at 12.
            if (at + 8 + n > b.size())
                break;
            record.samples.assign(b.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                  b.begin() + static_cast<std::ptrdiff_t>(at + 8 + n));
            out.push_back(std::move(record));
            at += 8 + n;
        }
    }
    return out;
}

bool StreamedDataSink::waitFor(const std::function<bool(const std::vector<StreamedDataRecord>&)>& condition,
                               int64_t timeoutMillis) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        lock.unlock();
        // Called unlocked because records() takes the same non-recursive mutex.
        const bool met = condition(records());
        lock.lock();
        if (met)
            return true;
        if (mChanged.wait_until(lock, deadline) == std::cv_status::timeout) {
            lock.unlock();
            return condition(records());
        }
    }
}

void StreamedDataSink::breakNewest()
{
    const std::lock_guard<std::mutex> guard(mMutex);
    // Only shuts the socket down; serve() then sees its recv end and does the bookkeeping.
    for (auto it = mFds.rbegin(); it != mFds.rend(); ++it)
        if (*it >= 0) {
            ::shutdown(*it, SHUT_RDWR);
            return;
        }
}

} // namespace standin
