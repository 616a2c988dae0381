#include "testing/peer/TestRender.h"

#include "testing/peer/EnginePeer.h"
#include "testing/peer/Requests.h"

#include "standin/zorva_core/ZorvaDocument.h"

#include "ostrel/protocol/values/DoubleProtocolValue.h"
#include "ostrel/protocol/values/StringProtocolValue.h"

#include "base/core/text/String.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace standin {

namespace {

constexpr int32_t kRenderForTest = 99;

bool parseDouble(const std::string& text, double& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && errno == 0 && std::isfinite(value);
}

std::string number(double value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

// The id of the project's document; 0 for a project without one.
int32_t documentId(DocumentPeer& project)
{
    return project.mirror().withRoot([](ostrel::core::ModelObject* root) {
        auto* document = dynamic_cast<::standin::zrv::core::ZorvaDocument*>(root);
        return document != nullptr ? document->getObjectId() : 0;
    });
}

} // namespace

bool parseTestRender(const std::string& text, TestRenderRequest& request)
{
    const size_t first = text.find(',');
    const size_t last = text.rfind(',');
    const size_t middle = last == std::string::npos || last == 0 ? std::string::npos : text.rfind(',', last - 1);
    if (first == std::string::npos || middle == std::string::npos || middle <= first)
        return false;
    char* end = nullptr;
    const long id = std::strtol(text.c_str(), &end, 10);
    if (end != text.c_str() + first || first == 0 || id < INT32_MIN || id > INT32_MAX)
        return false;
    request.project = static_cast<int32_t>(id);
    request.path = text.substr(first + 1, middle - first - 1);
    return parseDouble(text.substr(middle + 1, last - middle - 1), request.start) &&
           parseDouble(text.substr(last + 1), request.end);
}

TestRenders::TestRenders(EnginePeer& peer, std::vector<TestRenderRequest> requests,
                         std::function<void(const std::string&)> log)
    : mPeer(peer), mRequests(std::move(requests)), mLog(std::move(log))
{
}

void TestRenders::observe(const std::string& line)
{
    const std::lock_guard<std::mutex> guard(mMutex);
    for (const TestRenderRequest& request : mRequests) {
        const std::string prefix = "project " + std::to_string(request.project) + ": invoked ";
        if (line.rfind(prefix, 0) != 0)
            continue;
        Counts* counts = nullptr;
        for (auto& [project, entry] : mCounts)
            if (project == request.project)
                counts = &entry;
        if (counts == nullptr)
            counts = &mCounts.emplace_back(request.project, Counts()).second;
        const std::string invoked = line.substr(prefix.size());
        if (invoked == "engine_connected()")
            counts->connected = true;
        else if (invoked == "engine_finished_test_rendering()")
            ++counts->finished;
        return;
    }
}

TestRenders::Counts TestRenders::countsOf(int32_t project) const
{
    const std::lock_guard<std::mutex> guard(mMutex);
    for (const auto& [id, counts] : mCounts)
        if (id == project)
            return counts;
    return Counts();
}

bool TestRenders::done() const { return mNext >= mRequests.size(); }

bool TestRenders::sendRender(const TestRenderRequest& request)
{
    DocumentPeer* project = mPeer.project(request.project);
    const int32_t id = project != nullptr ? documentId(*project) : 0;
    const std::string prefix = "project " + std::to_string(request.project) + ": ";
    if (id == 0) {
        mLog(prefix + "no document to render");
        return false;
    }
    const auto render =
        build::invoke(id, kRenderForTest,
                      {build::value<ostrel::protocol::StringProtocolValue>(base::core::String(request.path.c_str())),
                       build::value<ostrel::protocol::DoubleProtocolValue>(request.start),
                       build::value<ostrel::protocol::DoubleProtocolValue>(request.end)});
    const bool sent = project->sendUnapplied(render.get());
    mLog(prefix + "invokes ask_engine_to_render_for_test(" + request.path + ", " + number(request.start) + ", " +
         number(request.end) + ")" + (sent ? "" : ": not sent"));
    return sent;
}

void TestRenders::step()
{
    if (done())
        return;
    const TestRenderRequest& request = mRequests[mNext];
    const Counts counts = countsOf(request.project);
    if (!counts.connected)
        return;
    if (!mRendering) {
        mFinishedAtRequest = counts.finished;
        // One that could not be sent is passed over.
        if (sendRender(request))
            mRendering = true;
        else
            ++mNext;
        return;
    }
    if (counts.finished <= mFinishedAtRequest)
        return;
    ++mNext;
    mRendering = false;
}

} // namespace standin
