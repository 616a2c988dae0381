// The host a VST 3 plug-in sees: one object per Vst3PluginInstance with
// eight faces (host application, component handlers 1-3, plug frame with its
// run loop, the maker's remote-controls and transport interfaces), handed to
// the plug-in by initialize, setComponentHandler and setFrame.
//
// The plug-in may keep references to the host after its instance is gone:
// the host holds only a link to the instance, cleared (detach) when the
// instance's last reference goes. Every method that reads the link takes the
// host's spin lock for its whole run (the instance detaches under it), so no
// call reaches an instance being destroyed; with the link cleared each
// method answers what it answers for a detached host.
//
// Threads: plug-ins call from any thread. Parameter edits are accepted only
// on the PluginHost's main thread (kInternalError and an error-stream line
// otherwise); resizing, the modified mark, the remote-control hand-over and
// the play request move to the main thread as tasks. The run loop's handlers
// and timers are registered with the PluginHost's loop and called on its
// main thread; registering is main-thread only. The instance's steps run
// under the lock, so they must never call back into the host.
#pragma once

#include "base/core/object/Object.h"
#include "pluginhost/vst3/abi/Vst3Controller.h"
#include "pluginhost/vst3/abi/Vst3Extensions.h"
#include "pluginhost/vst3/abi/Vst3View.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace pluginhost {

class PluginHost;
class Vst3AttributeList;
class Vst3PluginInstance;

class Vst3Host final : public vst3::IHostApplication,
                       public vst3::IComponentHandler,
                       public vst3::IComponentHandler2,
                       public vst3::IComponentHandler3,
                       public vst3::IPlugFrame,
                       public vst3::IRemoteControlsListener,
                       public vst3::ITransportControl,
                       public vst3::linux_ui::IRunLoop {
public:
    static constexpr int32_t LOCK_BACK_OFF_LIMIT = 16;
    static constexpr const char* NAME = "Vantor Studio";

    // Main thread. One reference, the instance's.
    Vst3Host(PluginHost& host, Vst3PluginInstance& instance);
    Vst3Host(const Vst3Host&) = delete;
    Vst3Host& operator=(const Vst3Host&) = delete;

    // Clears the instance link under the lock; from then on no call reaches
    // it. Main thread: also removes the run loop's registrations.
    void detach();
    bool isAttached();
    // Any thread: the attached instance while the PluginHost still holds it
    // (registered under its id), else null. For objects the plug-in may keep
    // past the instance (context menus and their targets).
    base::core::SmartPtr<Vst3PluginInstance> pinInstance();

    // The faces, for handing to the plug-in.
    vst3::FUnknown* asUnknown() { return static_cast<vst3::IHostApplication*>(this); }
    vst3::IComponentHandler* asComponentHandler() { return this; }
    vst3::IPlugFrame* asPlugFrame() { return this; }

    // ---- FUnknown (every face)
    vst3::tresult queryInterface(const vst3::TUID interfaceId, void** object) override;
    vst3::uint32 addRef() override;
    vst3::uint32 release() override;

    // ---- IHostApplication
    vst3::tresult getName(vst3::String128 name) override;
    // IMessage: a new Vst3Message; IAttributeList: a new list; each with one
    // reference for the caller.
    vst3::tresult createInstance(vst3::TUID classId, vst3::TUID interfaceId, void** object) override;

    // ---- IComponentHandler
    vst3::tresult beginEdit(vst3::ParamID id) override;
    vst3::tresult performEdit(vst3::ParamID id, vst3::ParamValue valueNormalized) override;
    vst3::tresult endEdit(vst3::ParamID id) override;
    vst3::tresult restartComponent(vst3::int32 flags) override;

    // ---- IComponentHandler2
    vst3::tresult setDirty(vst3::TBool state) override;
    vst3::tresult requestOpenEditor(vst3::FIDString) override { return vst3::kResultFalse; }
    vst3::tresult startGroupEdit() override { return vst3::kResultOk; }
    vst3::tresult finishGroupEdit() override { return vst3::kResultOk; }

    // ---- IComponentHandler3: the parameter's menu from the engine
    // (Vst3ParameterContextMenu); null once detached.
    vst3::IContextMenu* createContextMenu(vst3::IPlugView* view, const vst3::ParamID* paramId) override;

    // ---- IPlugFrame
    vst3::tresult resizeView(vst3::IPlugView* view, vst3::ViewRect* newSize) override;

    // ---- IRemoteControlsListener
    void beginRemoteControls() override;
    void setRemoteControlsName(const vst3::char8* name) override;
    void beginRemoteControlsPage(const vst3::char8* name) override;
    void addRemoteControlsPageText(const vst3::char8* text) override;
    void addRemoteControl(vst3::int32 slot, vst3::int32 parameterId) override;
    void setRemoteControlName(const vst3::char8* name) override;
    void reserved7() override;
    void reserved8() override;
    void endRemoteControls() override;
    void setSelectedRemoteControlsPageIndex(vst3::int32 index) override;

    // ---- ITransportControl
    void requestPlay() override;

    // ---- IRunLoop (main thread; kResultFalse from other threads)
    vst3::tresult registerEventHandler(vst3::linux_ui::IEventHandler* handler,
                                       vst3::linux_ui::FileDescriptor fd) override;
    vst3::tresult unregisterEventHandler(vst3::linux_ui::IEventHandler* handler) override;
    vst3::tresult registerTimer(vst3::linux_ui::ITimerHandler* handler,
                                vst3::linux_ui::TimerInterval milliseconds) override;
    vst3::tresult unregisterTimer(vst3::linux_ui::ITimerHandler* handler) override;
    int32_t getRunLoopRegistrationCount() const { return static_cast<int32_t>(mRegistrations.size()); }

private:
    // The spin lock: compare-and-swap 0 -> 1, pausing 1, 2, 4 ... up to
    // LOCK_BACK_OFF_LIMIT times between tries.
    class Guard {
    public:
        explicit Guard(Vst3Host& host);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        std::atomic<int32_t>& mLock;
    };

    struct Registration {
        vst3::FUnknown* handler; // one reference
        uint32_t loopId;
    };

    ~Vst3Host();
    vst3::tresult edit(vst3::ParamID id, const char* method, int32_t kind, double value);
    vst3::tresult unregister(vst3::FUnknown* handler);
    void removeRegistrations();

    std::atomic<int32_t> mRefCount{1};
    std::atomic<int32_t> mLock{0};
    PluginHost* mPluginHost;
    Vst3PluginInstance* mInstance;
    // What queryInterface answers for IAttributeList (messages have lists of
    // their own).
    Vst3AttributeList* mAttributes;
    std::vector<Registration> mRegistrations;
};

} // namespace pluginhost
