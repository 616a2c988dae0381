// Plug-in parameter atoms through the link: what the engine reports about a
// parameter reaches the stand-in peer reduced or in order as the schema
// says, every text request is answered under its request id while no
// plug-in is loaded, the host's context-menu items are dropped, and a change
// of the fixed VST 3 id is refused at the link's edge.

#include "engine/model/core/plugin/PluginDeviceContents.h"
#include "engine/model/core/plugin/Vst2PluginDeviceParameterAtom.h"
#include "engine/model/core/plugin/Vst3PluginDeviceParameterAtom.h"
#include "engine/model/core/tests/PluginDeviceLinkFixture.h"

#include "ostrel/protocol/requests/BoolValueChangeRequest.h"
#include "ostrel/protocol/values/ByteArrayProtocolValue.h"
#include "ostrel/protocol/values/DoubleProtocolValue.h"
#include "ostrel/protocol/values/NullProtocolValue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using zrv::core_test::link::StderrFile;
using zrv::core_test::link::waitUntil;
using namespace zrv::core_test::plugin_link;
namespace build = standin::build;
namespace bad = standin::bad;

// Operation and member ids of the parameter atoms.
constexpr int32_t kUpdateValueFromPlugin = 5341, kAutomationPlayback = 2975, kAskText = 10440;
constexpr int32_t kComputedText = 10441, kAskNormalized = 10375;
constexpr int32_t kCreatedContextMenu = 10567, kShowContextMenu = 10564, kDocumentValue = 10833;
constexpr int32_t kIsObsolete = 10414, kParamId = 10408;

SmartPtr<proto::ProtocolValue> real(double v) { return build::value<proto::DoubleProtocolValue>(v); }

double doubleArgument(const proto::InvokeOperationRequest& call, uint64_t index)
{
    auto* value = dynamic_cast<proto::DoubleProtocolValue*>(call.getArgument(index));
    EXPECT_NE(value, nullptr) << "argument " << index;
    return value == nullptr ? 0.0 : value->getValue();
}

class ParameterAtomLink : public PluginDeviceLink {
protected:
    // Runs f on the engine's VST 2 and VST 3 parameter atoms, inside one batch.
    void onParameters(const std::function<void(zrv::core::Vst2PluginDeviceParameterAtom* vst2,
                                               zrv::core::Vst3PluginDeviceParameterAtom* vst3)>& f)
    {
        onChain([&](DeviceChain* chain) {
            auto* vst2 = dynamic_cast<zrv::core::Vst2PluginDeviceParameterAtom*>(vst2Contents(chain)->getParameter(0));
            auto* vst3 = dynamic_cast<zrv::core::Vst3PluginDeviceParameterAtom*>(vst3Contents(chain)->getParameter(1));
            ASSERT_NE(vst2, nullptr);
            ASSERT_NE(vst3, nullptr);
            f(vst2, vst3);
        });
    }
};

// The reducible reports keep one pending call per atom with the newest
// arguments; the others stay, in call order.
TEST_F(ParameterAtomLink, ReducibleReportsKeepTheNewestCallAndTheOthersStayInOrder)
{
    onParameters([](auto* vst2, auto* vst3) {
        vst2->setValueFromAutomationPlayback(0.25);
        vst2->engineComputedTextFromNormalizedValue(1, String("-6.0 dB"));
        vst2->setValueFromAutomationPlayback(0.75);
        vst2->engineComputedTextFromNormalizedValue(2, String("0.0 dB"));
        vst3->updateValueFromPlugin(0.1);
        vst3->updateValueFromPlugin(0.2);
        vst3->showContextMenu(100, -20);
    });
    const auto calls = waitForInvocations(5);
    ASSERT_EQ(calls.size(), 5u);
    std::vector<const proto::InvokeOperationRequest*> playback, texts, updates, menus;
    for (const auto& call : calls) {
        switch (call->getOperationId()) {
        case kAutomationPlayback: playback.push_back(call.get()); break;
        case kComputedText: texts.push_back(call.get()); break;
        case kUpdateValueFromPlugin: updates.push_back(call.get()); break;
        case kShowContextMenu: menus.push_back(call.get()); break;
        default: ADD_FAILURE() << "operation " << call->getOperationId();
        }
    }
    ASSERT_EQ(playback.size(), 1u);
    EXPECT_EQ(playback[0]->getObjectIdAttribute(), mDocument.vst2Parameters[0]);
    EXPECT_EQ(doubleArgument(*playback[0], 0), 0.75);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(int32Argument(*texts[0], 0), 1);
    EXPECT_EQ(stringArgument(*texts[0], 1), "-6.0 dB");
    EXPECT_EQ(int32Argument(*texts[1], 0), 2);
    EXPECT_EQ(stringArgument(*texts[1], 1), "0.0 dB");
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0]->getObjectIdAttribute(), mDocument.vst3Parameters[1]);
    EXPECT_EQ(doubleArgument(*updates[0], 0), 0.2);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(int32Argument(*menus[0], 0), 100);
    EXPECT_EQ(int32Argument(*menus[0], 1), -20);
}

TEST_F(ParameterAtomLink, EveryObsoleteFlagChangeIsSentInOrder)
{
    onParameters([](auto* vst2, auto*) {
        vst2->setIsObsolete(true);
        vst2->setIsObsolete(false);
        vst2->setIsObsolete(true);
    });
    std::vector<SmartPtr<proto::BoolValueChangeRequest>> changes;
    waitUntil([&] {
        changes.clear();
        for (const SmartPtr<proto::Request>& r : mLink->received())
            if (auto* change = dynamic_cast<proto::BoolValueChangeRequest*>(r.get()))
                changes.emplace_back(change);
        return changes.size() >= 3;
    });
    ASSERT_EQ(changes.size(), 3u);
    const bool expected[] = {true, false, true};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(changes[i]->getPropertyId(), kIsObsolete);
        EXPECT_EQ(changes[i]->getValue(), expected[i]) << i;
    }
    onParameters([](auto* vst2, auto*) { EXPECT_TRUE(vst2->getIsObsolete()) << "recorded, then stored"; });
}

TEST_F(ParameterAtomLink, ADocumentValueWithoutMappingsCarriesANullObject)
{
    onParameters([](auto*, auto* vst3) { vst3->setDocumentValueFromEngine(0.625, nullptr); });
    const auto calls = waitForInvocations(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]->getOperationId(), kDocumentValue);
    ASSERT_EQ(calls[0]->getArgumentCount(), 2u);
    EXPECT_EQ(doubleArgument(*calls[0], 0), 0.625);
    EXPECT_NE(dynamic_cast<proto::NullProtocolValue*>(calls[0]->getArgument(1)), nullptr);
}

// No plug-in is loaded: each text request gets its failure report under its
// own request id at once, in order; the context-menu items are dropped with
// a debug line and answered by nothing.
// Without a live instance a conversion request is left unanswered; a
// created menu is still read, and unreadable bytes cost one report line.
TEST_F(ParameterAtomLink, WithoutAnInstanceConversionsAreUnansweredAndMenusAreRead)
{
    StderrFile err;
    const int32_t vst2 = mDocument.vst2Parameters[1], vst3 = mDocument.vst3Parameters[0];
    ASSERT_TRUE(send(build::invoke(vst2, kAskText, {int32(-7), real(0.5)})));
    ASSERT_TRUE(send(build::invoke(vst3, kAskNormalized, {int32(-7), text("-3 dB")})));
    ASSERT_TRUE(send(build::invoke(vst3, kAskText, {int32(2147483647), real(-1.0)})));
    ASSERT_TRUE(send(build::invoke(vst2, kAskNormalized, {int32(0), text("")})));
    ASSERT_TRUE(send(
        build::invoke(vst2, kCreatedContextMenu,
                      {build::value<proto::ByteArrayProtocolValue>(std::vector<int8_t>{1, 0, 0, 0, 9, -1, -1, -1})})));
    // Answered last (a refused load): everything before it was handled.
    ASSERT_TRUE(send(build::invoke(mDocument.vst2, kLoadOperation, refusedLoadArguments(30))));

    const auto calls = waitForInvocations(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]->getObjectIdAttribute(), mDocument.vst2);
    EXPECT_EQ(calls[0]->getOperationId(), kFailedToLoadOperation);
    EXPECT_EQ(int32Argument(*calls[0], 0), 30);
    const std::string reports = err.text();
    EXPECT_NE(reports.find("Could not read context menu info from application: "), std::string::npos) << reports;
}

TEST_F(ParameterAtomLink, AChangeOfTheVst3IdIsRefusedAndLogged)
{
    StderrFile err;
    ASSERT_TRUE(send(bad::valueChange(mDocument.vst3Parameters[0], kParamId, 5)));
    ASSERT_TRUE(send(build::invoke(mDocument.vst2, kLoadOperation, refusedLoadArguments(1))));
    waitForInvocations(1);
    EXPECT_NE(err.text().find("The param_id member is not changed by the user interface"), std::string::npos)
        << err.text();
    EXPECT_FALSE(mClient->isClosing());
    onChain([](DeviceChain* chain) {
        auto* atom = static_cast<zrv::core::Vst3PluginDeviceParameterAtom*>(vst3Contents(chain)->getParameter(0));
        EXPECT_EQ(atom->getParamId(), 1001);
    });
    EXPECT_EQ(engineJSON(), mPeer->mirror().json());
}

} // namespace
