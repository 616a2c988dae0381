/*
 * Records what clients send to a small line-based service. The handshake callback admits or
 * refuses a connection, and serve() then collects its lines until it ends. Finished sessions go
 * into a list shared under mMutex, which sessions() copies and waitForSessions() watches.
 */
#include "testing/instance/RunningInstance.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace standin {

namespace {

constexpr const char* kService = "simple-command";

} // namespace

RunningInstance::RunningInstance()
    : mServer(
          [](const HandshakeRequest& request) -> std::optional<std::string> {
              if (request.kind == 2 && request.first == kService && request.second == kService)
                  return std::nullopt;
              return std::string("no such service");
          },
          [this](Connection& connection, const HandshakeRequest&) { serve(connection); })
{
}

void RunningInstance::serve(Connection& connection)
{
    Lines lines;
    std::string line;
    try {
        for (;;) {
            char c = 0;
            // Reading byte by byte keeps a partial line in `line` when the connection ends and
            // readExact() throws.
            connection.readExact(&c, 1);
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line.push_back(c);
            }
        }
    } catch (const PeerClosed&) {
    } catch (const std::exception&) {
    }
    if (!line.empty())
        lines.push_back("(unterminated) " + line);
    // The lines are published in one step after the connection has ended, so readers never see a
    // half-recorded session. A connection that sent nothing still adds an empty one.
    std::lock_guard<std::mutex> guard(mMutex);
    mSessions.push_back(std::move(lines));
    mChanged.notify_all();
}

std::vector<RunningInstance::Lines> RunningInstance::sessions() const
{
    std::lock_guard<std::mutex> guard(mMutex);
    return mSessions;
}

bool RunningInstance::waitForSessions(size_t n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return mSessions.size() >= n; });
}

void RunningInstance::writePortFile(const std::string& folder) const
{
    const uint16_t p = port();
    // Port 5000 is 0x1388, so the bytes are 0, 0, 0x13, 0x88.
    writeServerPortFile(folder, {0, 0, static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)});
}

void writeServerPortFile(const std::string& folder, const std::vector<uint8_t>& bytes)
{
    std::filesystem::create_directories(folder);
    std::ofstream out(folder + "/server-port", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open also shows here, since writing to a stream in the failed state does nothing.
    if (!out)
        throw std::runtime_error("could not write " + folder + "/server-port");
}

} // namespace standin
