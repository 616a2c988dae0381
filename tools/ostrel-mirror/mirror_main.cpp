// ostrel-mirror: logs in to a document server on this machine, mirrors the
// served document and writes it as JSON.
//   ostrel-mirror --port N [--out FILE]
// Standard output gets the text and a line feed; the file the text alone.
// Exits 0 after writing, 1 when the login fails or the link ends first, 2 on
// bad usage or when the server cannot be reached (a handshake unanswered for
// 10 seconds included); each failure is one line on the error stream.
#include "tools/ostrel-mirror/MirrorModel.h"

#include "ostrel/client/Client.h"

#include "ostrel/core/io/WriteOptions.h"
#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/json_io/JSONSerializationFormat.h"

#include "base/core/ipc/Socket.h"
#include "base/core/object/Exception.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;

// Captures the document once it is complete, or the reason it is not.
class MirrorClient final : public ostrel::client::Client {
public:
    using Client::Client;

    void onLoggedIn() override
    {
        std::vector<uint8_t> json;
        std::string error;
        try {
            getRootObject()->writeToBytes(json, &ostrel::json_io::JSONSerializationFormat::getInstance(),
                                          ostrel::core::WriteOptions::ALL_PROPERTIES);
        } catch (const base::core::Exception& e) {
            error = e.getMessage().toStdString();
        }
        finish(Outcome::Mirrored, std::move(json), std::move(error));
    }
    void onLoginFailed(const base::core::Exception& e) override
    {
        Client::onLoginFailed(e); // "Login failed: " and the reason
        finish(Outcome::Refused, {}, {});
    }
    void onConnectionBroken(const String& message) override
    {
        Client::onConnectionBroken(message);
        finish(Outcome::Broken, {}, message.toStdString());
    }

    enum class Outcome { Waiting, Mirrored, Refused, Broken };
    Outcome wait(std::vector<uint8_t>& json, std::string& error)
    {
        std::unique_lock<std::mutex> guard(mMutex);
        mChanged.wait(guard, [this] { return mOutcome != Outcome::Waiting; });
        json = mJson;
        error = mError;
        return mOutcome;
    }

private:
    void finish(Outcome outcome, std::vector<uint8_t> json, std::string error)
    {
        {
            const std::lock_guard<std::mutex> guard(mMutex);
            if (mOutcome != Outcome::Waiting)
                return;
            mOutcome = outcome;
            mJson = std::move(json);
            mError = std::move(error);
        }
        mChanged.notify_all();
    }

    std::mutex mMutex;
    std::condition_variable mChanged;
    Outcome mOutcome = Outcome::Waiting;
    std::vector<uint8_t> mJson;
    std::string mError;
};

int usage()
{
    std::fprintf(stderr, "usage: ostrel-mirror --port N [--out FILE]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    long port = -1;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            char* end = nullptr;
            port = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || port <= 0 || port > 65535)
                return usage();
        } else if (arg == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else {
            return usage();
        }
    }
    if (port < 0)
        return usage();

    SmartPtr<MirrorClient> client;
    try {
        const SmartPtr<base::core::Socket> socket = base::core::Socket::connectLocal(static_cast<int32_t>(port));
        socket->requestService("ostrel", "document");
        client.reset(new MirrorClient(ostrel::client::RemoteServerConnection::create(socket.get()).get(),
                                      "ostrel-mirror", "", ostrel::mirror::mirroredModel()));
    } catch (const base::core::Exception& e) {
        std::cerr << "Cannot reach the server on port " << port << ": " << e.getMessage().toStdString() << std::endl;
        return 2;
    }
    client->start();
    std::vector<uint8_t> json;
    std::string error;
    const MirrorClient::Outcome outcome = client->wait(json, error);
    client->close();
    client->join();
    // The client has said why on its own line.
    if (outcome == MirrorClient::Outcome::Refused || outcome == MirrorClient::Outcome::Broken)
        return 1;
    if (!error.empty()) {
        std::cerr << "Mirroring failed: " << error << std::endl;
        return 1;
    }
    if (out.empty()) {
        json.push_back('\n');
        std::fwrite(json.data(), 1, json.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // The file holds the writer's text exactly, as a document file does.
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(json.data()), static_cast<std::streamsize>(json.size()));
    file.close();
    if (!file) {
        std::cerr << "Cannot write " << out << std::endl;
        return 1;
    }
    return 0;
}
