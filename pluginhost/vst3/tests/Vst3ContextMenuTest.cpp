// VST 3 parameter context menus against the combined fixture, with a test
// handler playing the engine: it answers each menu request from a thread of
// its own (as the engine's request reader does), or never. The items built
// from the engine's description, the names cut to 127 units, popup with the
// editor window's position, the choice and the closing -1, menus made on
// another thread, the time-out and the two debug actions.
#include "pluginhost/vst3/tests/Vst3InstanceTestSupport.h"

#include "pluginhost/core/ContextMenuInfo.h"
#include "pluginhost/core/PluginNotifications.h"
#include "pluginhost/vst3/Vst3Host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace pluginhost;
using namespace pluginhost::vst3;
using base::core::makeRef;
using base::core::SmartPtr;
using base::core::String;
using vst3_fixture::InstanceProbe;

// Drives the host's context menu path from the plug-in's request to the notifications that the
// engine receives. Asking for a menu sends a creation notification and blocks until MenuEngine's
// answer arrives from another thread or the time-out passes. Choices, popups and the closing -1
// are queued instead, so the tests flush the instance before they read the recorded lines. A test
// sets the engine's menu before it asks for one, and releases each menu it gets, since the release
// is what produces the -1.
constexpr ParamID kGainId = 100;

// The engine's side: records every notification's trace; answers a menu
// request with `menu` (none: never answers) from a thread of its own.
class MenuEngine final : public PluginHostProxyHandler {
public:
    explicit MenuEngine(PluginHost& host) : mHost(host) {}
    // The answer threads use mHost, and destroying a std::thread that is still joinable ends the
    // process, so they are joined before the members go.
    ~MenuEngine() override { joinAnswers(); }

    void sendReply(PluginHostRequest&, SmartPtr<PluginHostReply>) override {}
    void sendVoidReply(PluginHostRequest&) override {}
    void sendErrorMessage(PluginHostRequest&, const String&) override {}
    void sendNotifications(SmartPtr<PluginNotifications> batch) override
    {
        for (const auto& notification : batch->mNotifications) {
            {
                // The lock covers the trace alone and is dropped before an answer thread starts,
                // so a test may read the lines while an answer is under way.
                const std::lock_guard<std::mutex> lock(mLock);
                mLines.push_back(notification->toString().toStdString());
            }
            // With no menu set, the request is recorded but no thread starts, which is how the
            // time-out test gets an engine that stays silent.
            if (notification->getType() == CreateParameterContextMenuNotification::TYPE && menu) {
                const int32_t instanceId = batch->mInstanceId;
                // The thread holds its own reference and its own copy of the instance id, so it
                // depends neither on the batch nor on a later change of `menu`.
                SmartPtr<ContextMenuInfo> answer = menu;
                mAnswers.emplace_back([this, instanceId, answer] {
                    makeRef<CreatedContextMenuRequest>(instanceId, answer)->asyncExec(mHost);
                });
            }
        }
    }
    void shutdown() override {}
    SmartPtr<PluginAudioContext> createAudioContext(PluginInstance& instance, PluginIOState& state) override
    {
        return makeRef<LocalPluginAudioContext>(instance, mHost.getBlockSize(), state);
    }
    PluginHost& getHost() const override { return mHost; }

    std::vector<std::string> lines()
    {
        // The copy is made under the lock, so the caller can walk the result while further
        // notifications come in.
        const std::lock_guard<std::mutex> lock(mLock);
        return mLines;
    }
    void clearLines()
    {
        const std::lock_guard<std::mutex> lock(mLock);
        mLines.clear();
    }
    void joinAnswers()
    {
        for (std::thread& answer : mAnswers)
            answer.join();
        // Joined threads are removed, so that a second call does not join them again, which would
        // throw.
        mAnswers.clear();
    }

    SmartPtr<ContextMenuInfo> menu;

private:
    PluginHost& mHost;
    std::mutex mLock;
    std::vector<std::string> mLines;
    std::vector<std::thread> mAnswers;
};

// Makes one item of each kind. The ids 5 and 6 are what the engine gets back in the invoke
// notifications; the title and the separator have none and get no target.
SmartPtr<ContextMenuInfo> engineMenu(const String& actionText = String("Learn"))
{
    std::vector<SmartPtr<ContextMenuItemInfo>> items;
    items.push_back(makeRef<TitleContextMenuItemInfo>(String("Gain")));
    items.push_back(makeRef<ActionContextMenuItemInfo>(actionText, false, 5));
    items.push_back(makeRef<ToggleContextMenuItemInfo>(String("Lock"), true, 6, true));
    items.push_back(makeRef<SeparatorContextMenuItemInfo>());
    return makeRef<ContextMenuInfo>(std::move(items));
}

class Vst3ContextMenuTest : public vst3_test::Vst3InstanceHost {
protected:
    // The host belongs to the base class, so it exists before the engine takes its reference and
    // outlives the fixture's own `engine` member.
    Vst3ContextMenuTest() : engine(makeRef<MenuEngine>(host)) {}

    // Sets the handler before readiness is announced, so that whatever readiness sends reaches the
    // engine and can be flushed and cleared. The parameter list is read here too, so a test that
    // scripts the probe's parameters does so before calling this.
    SmartPtr<Vst3PluginInstance> make()
    {
        auto created = host.createPluginInstance(1, PluginApi::VST3, vst3_test::fixturePath("FixtureCombined"), {});
        SmartPtr<Vst3PluginInstance> instance(dynamic_cast<Vst3PluginInstance*>(created.get()));
        instance->setHandler(engine);
        instance->onInstanceReady();
        instance->rebuildParameterList();
        // What readiness sent (the remote controls) is not the menus' business.
        instance->flushNotifications();
        engine->clearLines();
        return instance;
    }

    // The menu the plug-in asks its host for.
    static IContextMenu* menuOf(Vst3PluginInstance& instance, ParamID id)
    {
        // The id is passed by address and lives only for this call. The caller owns the menu that
        // comes back and releases it.
        return instance.getVst3Host().createContextMenu(nullptr, &id);
    }

    static std::string nameOf(const IContextMenu::Item& item) { return String(item.name).toStdString(); }

    SmartPtr<MenuEngine> engine;
};

TEST_F(Vst3ContextMenuTest, TheEnginesItemsBecomeMenuItemsWithTargets)
{
    freshProbe("FixtureCombined");
    // Longer than an item's name can hold: of the 200 units 127 are kept, and the last of the 128
    // places stays zero as the terminator.
    engine->menu = engineMenu(String(std::string(200, 'x')));
    auto instance = make();
    IContextMenu* menu = menuOf(*instance, kGainId);
    ASSERT_NE(menu, nullptr);
    // Seen without a flush: the request has to leave at once, because the call that made the menu
    // was waiting for its answer. The trace shows 0 for the parameter whose id is 100.
    EXPECT_EQ(engine->lines(), std::vector<std::string>{"CreateParameterContextMenuNotification(0)"});
    ASSERT_EQ(menu->getItemCount(), 4);
    struct Expected {
        std::string name;
        int32 flags;
        bool targeted;
    };
    // The action was made with false and arrives with flag 0x2; the toggle was made with true and
    // arrives with 0x4. The title and the separator both arrive with 0x1, and the separator's name
    // is empty.
    const std::vector<Expected> expected = {
        {"Gain", 0x1, false}, {std::string(127, 'x'), 0x2, true}, {"Lock", 0x4, true}, {"", 0x1, false}};
    IContextMenuTarget* toggle = nullptr;
    for (int32 i = 0; i < 4; ++i) {
        IContextMenu::Item item{};
        IContextMenuTarget* target = nullptr;
        ASSERT_EQ(menu->getItem(i, item, &target), kResultOk);
        EXPECT_EQ(nameOf(item), expected[static_cast<size_t>(i)].name) << i;
        EXPECT_EQ(item.name[127], 0);
        EXPECT_EQ(item.flags, expected[static_cast<size_t>(i)].flags) << i;
        EXPECT_EQ(item.tag, 0);
        EXPECT_EQ(target != nullptr, expected[static_cast<size_t>(i)].targeted) << i;
        // Kept for the choice below, which is made while the menu is still held.
        if (i == 2)
            toggle = target;
    }
    // Four items make 0 to 3 valid, so 4 and -1 are the nearest indices outside either end.
    IContextMenu::Item outside{};
    IContextMenuTarget* none = nullptr;
    EXPECT_EQ(menu->getItem(4, outside, &none), kInvalidArgument);
    EXPECT_EQ(menu->getItem(-1, outside, &none), kInvalidArgument);
    EXPECT_EQ(menu->removeItem(outside, nullptr), kNotImplemented);

    // An item of the plug-in's own is kept, never sent.
    IContextMenu::Item own{};
    own.tag = 77;
    EXPECT_EQ(menu->addItem(own, nullptr), kResultOk);
    EXPECT_EQ(menu->getItemCount(), 5);

    ASSERT_NE(toggle, nullptr);
    // The 123 appears nowhere in the trace: the target itself knows its item's id, 6, and does not
    // take it from the argument.
    EXPECT_EQ(toggle->executeMenuItem(123), kResultOk);
    // A result of 0 shows that the test held the last reference. This release queues the -1, which
    // therefore follows the choice.
    EXPECT_EQ(menu->release(), 0u);
    instance->flushNotifications();
    EXPECT_EQ(engine->lines(), (std::vector<std::string>{"CreateParameterContextMenuNotification(0)",
                                                         "InvokeParameterMenuItemActionNotification(0,6)",
                                                         "InvokeParameterMenuItemActionNotification(0,-1)"}));
}

TEST_F(Vst3ContextMenuTest, AParameterOutsideTheListGetsAnEmptyMenuAndSendsNothing)
{
    InstanceProbe& probe = freshProbe("FixtureCombined");
    // Index 0 becomes id 1, which can be automated, and index 1 becomes id 2, which is read-only.
    probe.parameterInfo = [](int32 index, ParameterInfo& info) -> tresult {
        info = ParameterInfo{};
        info.id = static_cast<ParamID>(index + 1);
        info.flags = index == 0 ? ParameterInfo::kCanAutomate : ParameterInfo::kIsReadOnly;
        return kResultOk;
    };
    probe.parameterCount = 2;
    engine->menu = engineMenu();
    auto instance = make();
    // Id 2 exists but is read-only, and id 99 does not exist. Both give a menu object rather than
    // null, so the plug-in can still call popup() and release() on it.
    for (const ParamID id : {ParamID{2}, ParamID{99}}) {
        IContextMenu* menu = menuOf(*instance, id);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->getItemCount(), 0);
        menu->popup(1, 1);
        menu->release();
    }
    instance->flushNotifications();
    EXPECT_TRUE(engine->lines().empty());
}

TEST_F(Vst3ContextMenuTest, PopupAddsTheEditorWindowsPosition)
{
    freshProbe("FixtureCombined");
    standin_plugin::ScriptedWindowFactory windows;
    engine->menu = engineMenu();
    auto instance = make();
    instance->openEditor(0, false, String("Editor"), true, 100, 200, false, 0, 0, 1.0, 0, 0, 1920, 1080);
    ASSERT_NE(windows.last, nullptr);
    // The plug-in's coordinates count from the editor window, so 10, 20 in a window at 100, 200 is
    // reported as 110, 220.
    windows.last->x = 100;
    windows.last->y = 200;
    IContextMenu* menu = menuOf(*instance, kGainId);
    EXPECT_EQ(menu->popup(10, 20), kResultOk);
    menu->release();
    instance->flushNotifications();
    const std::vector<std::string> lines = engine->lines();
    // Searches for the line instead of comparing the whole list, so that other notifications of
    // the open editor do not matter.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ShowParameterContextMenuNotification(0, 110, 220)"), lines.end());
    instance->closeEditor();
}

// The plug-in asks from a thread of its own: the menu is made on the main
// thread, which meanwhile waits for the engine's answer from a third thread.
TEST_F(Vst3ContextMenuTest, AMenuAskedForOnAnotherThreadIsMadeOnTheMainThread)
{
    freshProbe("FixtureCombined");
    engine->menu = engineMenu();
    auto instance = make();
    // `made` is stored before `done`, so once the loop sees `done` the pointer is there to read.
    std::atomic<IContextMenu*> made{nullptr};
    std::atomic<bool> done{false};
    std::thread editor([&] {
        made = menuOf(*instance, kGainId);
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        // The other thread's request is carried out in here. Without this call it would wait for a
        // main thread that never gets to it.
        host.dispatchPendingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    editor.join();
    ASSERT_NE(made.load(), nullptr);
    EXPECT_EQ(made.load()->getItemCount(), 4);
    // A choice from the editor's thread reaches the engine through the main thread.
    std::thread chooser([&] {
        IContextMenu::Item item{};
        IContextMenuTarget* target = nullptr;
        // Index 1 is the action with id 5, which the trace below must show.
        made.load()->getItem(1, item, &target);
        target->executeMenuItem(0);
        made.load()->release();
    });
    // Nothing dispatches messages during this join, so choosing and releasing have to return
    // without waiting for the main thread, unlike making a menu.
    chooser.join();
    // First the posted calls run on the main thread, then the flush sends the notifications they
    // queued; the other way round they would stay behind.
    host.dispatchPendingMessages();
    instance->flushNotifications();
    const std::vector<std::string> lines = engine->lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "InvokeParameterMenuItemActionNotification(0,5)");
    EXPECT_EQ(lines[2], "InvokeParameterMenuItemActionNotification(0,-1)");
}

TEST_F(Vst3ContextMenuTest, AnEngineThatNeverAnswersGivesAnEmptyMenuAfterTheTimeOut)
{
    freshProbe("FixtureCombined");
    // The engine's menu stays unset, so the creation notification gets no answer.
    auto instance = make();
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    IContextMenu* menu = menuOf(*instance, kGainId);
    const auto waited = std::chrono::steady_clock::now() - start;
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->getItemCount(), 0);
    // The lower bound shows that the call really waited; an empty menu alone could also come from
    // an early return.
    EXPECT_GE(waited, std::chrono::milliseconds(PluginHost::CONTEXT_MENU_TIMEOUT_MILLIS));
    EXPECT_NE(errors.find("No context menu came from the engine for parameter 100"), std::string::npos) << errors;
    menu->release();
}

TEST_F(Vst3ContextMenuTest, TheDebugActionsShowAndChooseTheFirstParametersMenu)
{
    InstanceProbe& probe = freshProbe("FixtureCombined");
    std::vector<SmartPtr<ContextMenuItemInfo>> items;
    items.push_back(makeRef<ActionContextMenuItemInfo>(String("Learn"), true, 9));
    engine->menu = makeRef<ContextMenuInfo>(std::move(items));
    auto instance = make();
    instance->invokeDebugAction(String("show-first-param-context-menu"));
    // Each action makes a menu of its own and releases it, so the trace holds two creations and
    // two closing -1 lines. Only the second action chooses the item with id 9.
    instance->invokeDebugAction(String("invoke-first-item-in-first-param-context-menu"));
    instance->flushNotifications();
    EXPECT_EQ(engine->lines(), (std::vector<std::string>{"CreateParameterContextMenuNotification(0)",
                                                         "ShowParameterContextMenuNotification(0, 0, 0)",
                                                         "InvokeParameterMenuItemActionNotification(0,-1)",
                                                         "CreateParameterContextMenuNotification(0)",
                                                         "InvokeParameterMenuItemActionNotification(0,9)",
                                                         "InvokeParameterMenuItemActionNotification(0,-1)"}));

    // Without items, and without parameters, nothing is read outside the lists.
    engine->menu = makeRef<ContextMenuInfo>();
    // A menu without items is still an answer: the pointer is set, so MenuEngine replies and the
    // action does not run into the time-out.
    instance->invokeDebugAction(String("invoke-first-item-in-first-param-context-menu"));
    instance->flushNotifications();
    probe.parameterInfo = [](int32, ParameterInfo&) -> tresult { return kResultFalse; };
    probe.parameterCount = 0;
    instance->rebuildParameterList();
    ASSERT_TRUE(instance->getParameters().empty());
    // Counted after the list has been emptied: from here on not even a creation request may go
    // out, since there is no first parameter to ask about.
    const size_t before = engine->lines().size();
    instance->invokeDebugAction(String("show-first-param-context-menu"));
    instance->invokeDebugAction(String("invoke-first-item-in-first-param-context-menu"));
    instance->flushNotifications();
    EXPECT_EQ(engine->lines().size(), before);
}

} // namespace
