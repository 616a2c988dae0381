// The peer's test renders: once a project's engine_connected has come, the
// peer invokes the document's ask_engine_to_render_for_test for each render
// in the order given, the next once engine_finished_test_rendering has come
// back for the one before. The engine renders from wherever the project's
// transport is until it passes the end beat.
//
// Threads: observe from the peer's connection threads (its log lines);
// step from the peer's main loop, which sends.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace standin {

class EnginePeer;

struct TestRenderRequest {
    int32_t project = 0;
    std::string path;
    double start = 0.0;
    double end = 0.0;
};

// "ID,PATH,START,END" (the path may hold commas); false when the text is
// not one.
bool parseTestRender(const std::string& text, TestRenderRequest& request);

class TestRenders {
public:
    TestRenders(EnginePeer& peer, std::vector<TestRenderRequest> requests, std::function<void(const std::string&)> log);

    // One of the peer's log lines.
    void observe(const std::string& line);
    // Sends what has become due.
    void step();
    bool done() const;

private:
    struct Counts {
        bool connected = false;
        int32_t finished = 0;
    };
    Counts countsOf(int32_t project) const;
    bool sendRender(const TestRenderRequest& request);

    EnginePeer& mPeer;
    const std::vector<TestRenderRequest> mRequests;
    std::function<void(const std::string&)> mLog;
    mutable std::mutex mMutex;
    std::vector<std::pair<int32_t, Counts>> mCounts; // by project, under the mutex
    size_t mNext = 0;
    bool mRendering = false;
    int32_t mFinishedAtRequest = 0;
};

} // namespace standin
