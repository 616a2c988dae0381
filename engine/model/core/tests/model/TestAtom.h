// A concrete atom for the tests: it names no processor creator, counts the
// changes that reach the atom's two settings hooks, makes a recording node and
// notes the messages its node posts. A named atom logs its destruction.
#pragma once

#include "engine/model/core/tests/model/TestNodes.h"

#include "zorva_core_test/TestAtomBase.h"

#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace zrv::core_test {

class TestAtom : public TestAtomBase {
public:
    ~TestAtom() override
    {
        if (!mName.empty())
            EventLog::instance().add("object " + mName + " destroyed");
    }

    engine::ProcessorCreatorSingletonBase* getProcessorCreator() const override { return nullptr; }
    engine::EngineNodePtr createNode() override { return std::make_unique<TestNode>(this, mName); }
    void receiveNodeMessage(int32_t kind, engine::Arguments* arguments) override
    {
        mReceived.push_back({kind, arguments && arguments->getCount() > 0 ? arguments->getInt(0) : -1});
    }

    void setName(std::string name) { mName = std::move(name); }
    void setPolyphonic(bool polyphonic) { mPolyphonic = polyphonic; }
    int settingsChanges() const { return mSettingsChanges.load(); }
    // Kind and first int32 argument (-1 for none) of each delivered message.
    const std::vector<std::pair<int32_t, int32_t>>& received() const { return mReceived; }
    TestNode* testNode() const { return static_cast<TestNode*>(getNode()); }

protected:
    void channelCountSettingChanged(::zrv::core::ChannelCount* value) override
    {
        ++mSettingsChanges;
        TestAtomBase::channelCountSettingChanged(value);
    }
    void oversamplingSettingChanged(::zrv::core::Oversampling* value) override
    {
        ++mSettingsChanges;
        TestAtomBase::oversamplingSettingChanged(value);
    }
    bool isEffectivelyPolyphonic() const override { return mPolyphonic; }

private:
    std::string mName;
    bool mPolyphonic = false;
    std::vector<std::pair<int32_t, int32_t>> mReceived;
    // Written on the model thread, read by the test's thread.
    std::atomic<int> mSettingsChanges{0};
};

} // namespace zrv::core_test
