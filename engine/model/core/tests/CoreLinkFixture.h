// The fixture of the core model's link tests: the stand-in peer serves a
// document of the core model and the test module from the peer side of the
// schema, and the engine's client mirrors it into the engine's model; the
// refusal lines the engine writes are read from a capture of standard error.
#pragma once

#include "engine/model/core/tests/model/TestModel.h"
#include "engine/model/tests/ModelTests.h"

#include "testing/model/CoreModel.h"
#include "testing/peer/DocumentPeer.h"
#include "testing/peer/Documents.h"

#include "standin/zorva_core_test/ZorvaCoreTestModule.h"

#include "ostrel/protocol/requests/Request.h"

#include "ostrel/core/registry/Model.h"
#include "ostrel/protocol/requests/Request.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

namespace zrv::core_test::link {

using base::core::SmartPtr;
using ostrel::core::Model;
using ostrel::core::ModelObject;

// The peer's model of the same modules.
inline Model* peerModel()
{
    static const SmartPtr<Model> model = [] {
        const SmartPtr<Model> m(new Model());
        standin::addCoreModules(m.get());
        ostrel::core::addNewModule<standin::zrv::core_test::ZorvaCoreTestModule>(m.get());
        return m;
    }();
    return model.get();
}

using modeltests::waitUntil;

// The whole text of a served document's file.
inline std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Standard error goes to a file of its own for the scope; text() reads what
// reached it so far, so a test can wait for lines without losing any.
class StderrFile {
public:
    StderrFile()
    {
        char path[] = "/tmp/core-link-stderr-XXXXXX";
        mFile = ::mkstemp(path);
        ::unlink(path);
        std::fflush(stderr);
        mSaved = ::dup(2);
        ::dup2(mFile, 2);
    }
    ~StderrFile()
    {
        std::fflush(stderr);
        ::dup2(mSaved, 2);
        ::close(mSaved);
        ::close(mFile);
    }
    StderrFile(const StderrFile&) = delete;
    StderrFile& operator=(const StderrFile&) = delete;

    std::string text() const
    {
        std::fflush(stderr);
        std::string text;
        char buffer[4096];
        for (off_t offset = 0;;) {
            const ssize_t n = ::pread(mFile, buffer, sizeof(buffer), offset);
            if (n <= 0)
                return text;
            text.append(buffer, static_cast<size_t>(n));
            offset += n;
        }
    }

private:
    int mFile = -1;
    int mSaved = -1;
};

class CoreLink : public ::testing::Test {
protected:
    // Serves the document read from its JSON text and logs the engine in.
    void serve(const std::string& json)
    {
        zrv::core_test::testModel();
        mLink = std::make_unique<modeltests::DocumentLink>(standin::readJSON(json, peerModel()).get(), peerModel(),
                                                           zrv::core_test::testModel());
        ASSERT_TRUE(mLink->loggedIn());
        mPeer = &mLink->peer();
        mClient = &mLink->client();
    }

    void TearDown() override { mLink.reset(); }

    void onEngine(const std::function<void(ModelObject*)>& f) { mLink->onEngine(f); }
    std::string engineJSON() { return mLink->engineJSON(); }

    template <typename T, typename Get>
    bool waitForEngine(Get get)
    {
        return mLink->waitForEngine([&](ModelObject* root) {
            auto* object = dynamic_cast<T*>(root);
            return object != nullptr && get(object);
        });
    }

    template <typename T, typename Get>
    bool waitForPeer(Get get)
    {
        return waitUntil([&] {
            return mPeer->mirror().withRoot([&](ModelObject* root) {
                auto* object = dynamic_cast<T*>(root);
                return object != nullptr && get(object);
            });
        });
    }

    // The requests of class T the peer received, once there are n, after a
    // while for any further.
    template <typename T>
    std::vector<SmartPtr<T>> received(size_t n)
    {
        std::vector<SmartPtr<T>> found;
        const auto collect = [&] {
            found.clear();
            for (const SmartPtr<ostrel::protocol::Request>& r : mLink->received())
                if (auto* typed = dynamic_cast<T*>(r.get()))
                    found.emplace_back(typed);
            return found.size() >= n;
        };
        waitUntil(collect);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        collect();
        return found;
    }

    std::unique_ptr<modeltests::DocumentLink> mLink;
    standin::DocumentPeer* mPeer = nullptr;
    modeltests::EngineClient* mClient = nullptr;
};

// A link test that reads the engine's root into a Mirror (a struct of the
// objects the test looks at, built from the root); the mirror is complete
// once its member Key is found.
template <typename Mirror, auto Key>
class MirrorLink : public CoreLink {
protected:
    void onMirror(const std::function<void(const Mirror&)>& f)
    {
        onEngine([&](ModelObject* root) {
            const Mirror mirror(root);
            ASSERT_NE(mirror.*Key, nullptr);
            f(mirror);
        });
    }

    bool waitForMirror(const std::function<bool(const Mirror&)>& done)
    {
        return mLink->waitForEngine([&](ModelObject* root) {
            const Mirror mirror(root);
            return mirror.*Key != nullptr && done(mirror);
        });
    }
};

} // namespace zrv::core_test::link
