/*
 * Connects a plug-in's calls to the one instance it belongs to. Most calls take the spin lock
 * through Guard, test the instance link, and either pass the request on or give the detached
 * answer. createContextMenu instead pins the instance and works outside the lock, because building
 * the menu waits on other threads. The run-loop methods do not use the lock: they check for the
 * main thread, and each entry they record pairs a handler reference with a loop id, so that both
 * can be undone together. detach cuts the link first and then drops those entries.
 */
#include "pluginhost/vst3/Vst3Host.h"

#include "base/core/system/Report.h"
#include "base/core/text/String.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/vst3/Vst3Messages.h"
#include "pluginhost/vst3/Vst3PluginInstance.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>
#include <poll.h>

namespace pluginhost {

using namespace vst3;
using base::core::SmartPtr;
using base::core::String;

namespace {

enum EditKind : int32_t { EDIT_BEGIN = 0, EDIT_PERFORM = 1, EDIT_END = 2 };

// Null becomes an empty String, so the remote-control methods can pass on a missing name or text
// without a check of their own.
String textOf(const char8* text) { return text != nullptr ? String(text) : String(); }

// Both limits are themselves valid extents.
bool isValidExtent(int32_t extent)
{
    return extent >= PluginInstance::MINIMUM_WINDOW_EXTENT && extent <= PluginInstance::MAXIMUM_WINDOW_EXTENT;
}

} // namespace

// The lock is not recursive: a thread that already holds a Guard and calls another locking method
// of the same host spins forever.
Vst3Host::Guard::Guard(Vst3Host& host) : mLock(host.mLock)
{
    int32_t pauses = 1;
    int32_t expected = 0;
    while (!mLock.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
        // A failed exchange writes the value it saw into expected. Without this reset the next try
        // would compare against 1 and "succeed" while another thread holds the lock.
        expected = 0;
        for (int32_t i = 0; i < pauses; ++i)
            _mm_pause();
        pauses = std::min(pauses * 2, LOCK_BACK_OFF_LIMIT);
    }
}

// The release store pairs with the acquire in the constructor, so the next holder sees what was
// written under the lock, a cleared mInstance included.
Vst3Host::Guard::~Guard() { mLock.store(0, std::memory_order_release); }

Vst3Host::Vst3Host(PluginHost& host, Vst3PluginInstance& instance)
    : mPluginHost(&host), mInstance(&instance), mAttributes(new Vst3AttributeList())
{
}

Vst3Host::~Vst3Host()
{
    // Each entry holds a handler reference and a loop callback with a raw handler pointer; both
    // have to go before the list does.
    removeRegistrations();
    // Gives back the reference from construction. A plug-in that obtained the list through
    // queryInterface has its own, so the list can outlive the host.
    mAttributes->release();
}

void Vst3Host::detach()
{
    {
        // The inner scope ends the lock before the registrations go: releasing a handler can run
        // plug-in code, and a call from there into a locking method would spin on a lock this
        // thread still holds.
        const Guard guard(*this);
        mInstance = nullptr;
    }
    if (mPluginHost->isMainThread())
        removeRegistrations();
}

// The answer can be out of date as soon as the lock is dropped; code that goes on to use the
// instance needs pinInstance.
bool Vst3Host::isAttached()
{
    const Guard guard(*this);
    return mInstance != nullptr;
}

// ---- FUnknown

tresult Vst3Host::queryInterface(const TUID interfaceId, void** object)
{
    if (object == nullptr)
        return kInvalidArgument;
    void* face = nullptr;
    // Each interface is a separate base with its own address inside the object, so the cast has to
    // name the exact face before the pointer becomes void*. FUnknown takes the same route as
    // asUnknown, which gives the object one stable identity.
    if (IComponentHandler::iid == interfaceId)
        face = static_cast<IComponentHandler*>(this);
    else if (IComponentHandler2::iid == interfaceId)
        face = static_cast<IComponentHandler2*>(this);
    else if (IComponentHandler3::iid == interfaceId)
        face = static_cast<IComponentHandler3*>(this);
    else if (IHostApplication::iid == interfaceId || FUnknown::iid == interfaceId)
        face = static_cast<IHostApplication*>(this);
    else if (IRemoteControlsListener::iid == interfaceId)
        face = static_cast<IRemoteControlsListener*>(this);
    else if (ITransportControl::iid == interfaceId)
        face = static_cast<ITransportControl*>(this);
    else if (IPlugFrame::iid == interfaceId)
        face = static_cast<IPlugFrame*>(this);
    else if (linux_ui::IRunLoop::iid == interfaceId)
        face = static_cast<linux_ui::IRunLoop*>(this);
    else if (IAttributeList::iid == interfaceId) {
        // The list is a separate object with its own count, so the caller's reference is taken on
        // it and not on the host.
        mAttributes->addRef();
        *object = static_cast<IAttributeList*>(mAttributes);
        return kResultOk;
    }
    *object = face;
    // By now *object is null, so a caller that ignores the result does not keep a stale pointer.
    if (face == nullptr)
        return kNoInterface;
    addRef();
    return kResultOk;
}

uint32 Vst3Host::addRef() { return static_cast<uint32>(mRefCount.fetch_add(1, std::memory_order_relaxed) + 1); }

uint32 Vst3Host::release()
{
    // Acquire-release ordering makes the other threads' last writes visible to the thread that
    // deletes.
    const int32_t left = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    // Uses the local count only, since the object may already be deleted here.
    return static_cast<uint32>(std::max(left, 0));
}

// ---- IHostApplication

tresult Vst3Host::getName(String128 name)
{
    if (name == nullptr)
        return kInvalidArgument;
    const std::u16string text = String(NAME).toWideString();
    // A String128 holds 128 units, so 127 leaves room for the terminator. The 13 units of NAME put
    // the 0 at name[13].
    const size_t units = std::min<size_t>(text.size(), 127);
    std::copy_n(text.data(), units, name);
    name[units] = 0;
    return kResultOk;
}

tresult Vst3Host::createInstance(TUID classId, TUID interfaceId, void** object)
{
    if (object == nullptr)
        return kInvalidArgument;
    *object = nullptr;
    // Both ids have to name the same interface; a message class asked for as an attribute list
    // leaves *object null and answers kResultFalse.
    if (IMessage::iid == classId && IMessage::iid == interfaceId)
        *object = static_cast<IMessage*>(new Vst3Message());
    else if (IAttributeList::iid == classId && IAttributeList::iid == interfaceId)
        *object = static_cast<IAttributeList*>(new Vst3AttributeList());
    return *object != nullptr ? kResultOk : kResultFalse;
}

// ---- IComponentHandler

tresult Vst3Host::edit(ParamID id, const char* method, int32_t kind, double value)
{
    const Guard guard(*this);
    // The link is tested before the thread, so a late edit on a detached host gets kResultOk from
    // whichever thread it comes, with no report.
    if (mInstance == nullptr)
        return kResultOk;
    if (!mPluginHost->isMainThread()) {
        base::core::report(String("error: IComponentHandler::") + String(method) +
                           String("() must be called from the main thread!"));
        return kInternalError;
    }
    const int32_t index = mInstance->parameterIndexForId(id);
    if (index < 0) {
        base::core::report(String("Received invalid parameter ID: ") + String::valueOf(static_cast<int64_t>(id)));
        return kInvalidArgument;
    }
    // The instance takes the id as a signed number: 0x80000000 arrives as -2147483648. The lookup
    // above uses the unsigned form.
    const auto plainId = static_cast<int32_t>(id);
    // The value matters only in the last branch; beginEdit and endEdit pass 0.0 as a filler.
    if (kind == EDIT_BEGIN)
        mInstance->beginEditFromPlugin(index, plainId);
    else if (kind == EDIT_END)
        mInstance->endEditFromPlugin(index, plainId);
    else
        mInstance->parameterValueChangedFromPlugin(index, plainId, value);
    return kResultOk;
}

tresult Vst3Host::beginEdit(ParamID id) { return edit(id, "beginEdit", EDIT_BEGIN, 0.0); }

tresult Vst3Host::performEdit(ParamID id, ParamValue valueNormalized)
{
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too. This comes before the link test, so a detached host also answers kInvalidArgument.
    if (!(valueNormalized >= 0.0 && valueNormalized <= 1.0))
        return kInvalidArgument;
    return edit(id, "performEdit", EDIT_PERFORM, valueNormalized);
}

tresult Vst3Host::endEdit(ParamID id) { return edit(id, "endEdit", EDIT_END, 0.0); }

tresult Vst3Host::restartComponent(int32 flags)
{
    const Guard guard(*this);
    // Unlike an edit, a restart on a detached host is reported as not done.
    if (mInstance == nullptr)
        return kResultFalse;
    mInstance->restartFromPlugin(flags);
    return kResultOk;
}

// ---- IComponentHandler2

tresult Vst3Host::setDirty(TBool)
{
    const Guard guard(*this);
    if (mInstance != nullptr)
        mInstance->markModified();
    return kResultOk;
}

// ---- IComponentHandler3

IContextMenu* Vst3Host::createContextMenu(IPlugView*, const ParamID* paramId)
{
    // Not under the lock: making the menu waits for the main thread and the
    // engine.
    const SmartPtr<Vst3PluginInstance> instance = pinInstance();
    // The smart pointer holds the instance while the menu is built, even if detach runs in the
    // meantime.
    if (!instance)
        return nullptr;
    return instance->createParameterContextMenu(paramId != nullptr ? *paramId : kNoParamId);
}

SmartPtr<Vst3PluginInstance> Vst3Host::pinInstance()
{
    const Guard guard(*this);
    if (mInstance == nullptr)
        return {};
    // The registry's reference keeps the instance alive while it is looked up.
    const SmartPtr<PluginInstance> registered = mPluginHost->getPluginInstance(mInstance->getInstanceId());
    // The lookup goes by id, so the result is compared with the link: an id that is no longer
    // registered, or that finds another object, gives an empty pointer.
    if (registered.get() != mInstance)
        return {};
    return SmartPtr<Vst3PluginInstance>(mInstance);
}

// ---- IPlugFrame

tresult Vst3Host::resizeView(IPlugView* view, ViewRect* newSize)
{
    const Guard guard(*this);
    if (mInstance == nullptr)
        return kResultOk;
    if (view == nullptr || view != mInstance->getView() || newSize == nullptr)
        return kInvalidArgument;
    // Subtracting in 64 bits avoids overflow: right 2147483647 and left -1 give 2147483648.
    const int64_t width = int64_t{newSize->right} - newSize->left;
    const int64_t height = int64_t{newSize->bottom} - newSize->top;
    // Clamping before narrowing stops wrapped sizes from passing. Left 2147483647 and right
    // -2147482849 give -4294966496, which a bare cast would turn into 800; here it becomes -1.
    if (!isValidExtent(static_cast<int32_t>(std::clamp<int64_t>(width, -1, INT32_MAX))) ||
        !isValidExtent(static_cast<int32_t>(std::clamp<int64_t>(height, -1, INT32_MAX))))
        return kInvalidArgument;
    mInstance->resizeFromPlugin(static_cast<int32_t>(width), static_cast<int32_t>(height));
    // The view gets its size at the origin, whatever position the request had: {100, 50, 900, 650}
    // becomes {0, 0, 800, 600}.
    ViewRect rect{0, 0, static_cast<int32>(width), static_cast<int32>(height)};
    view->onSize(&rect);
    return kResultOk;
}

// ---- IRemoteControlsListener

void Vst3Host::beginRemoteControls()
{
    // Each call of the hand-over locks separately, so a detach can fall between two of them; the
    // remaining calls then do nothing.
    const Guard guard(*this);
    if (mInstance != nullptr)
        mInstance->beginRemoteControls();
}

// The name is dropped; the call just takes and frees the lock.
void Vst3Host::setRemoteControlsName(const char8*) { const Guard guard(*this); }

void Vst3Host::beginRemoteControlsPage(const char8* name)
{
    const Guard guard(*this);
    if (mInstance != nullptr)
        mInstance->addRemoteControlsPage(textOf(name));
}

void Vst3Host::addRemoteControlsPageText(const char8* text)
{
    const Guard guard(*this);
    if (mInstance != nullptr)
        mInstance->addRemoteControlsPageText(textOf(text));
}

void Vst3Host::addRemoteControl(int32 slot, int32 parameterId)
{
    const Guard guard(*this);
    if (mInstance != nullptr)
        mInstance->addRemoteControl(slot, parameterId);
}

void Vst3Host::setRemoteControlName(const char8* name)
{
    const Guard guard(*this);
    if (mInstance != nullptr)
        mInstance->nameRemoteControl(textOf(name));
}

void Vst3Host::reserved7() { const Guard guard(*this); }

void Vst3Host::reserved8() { const Guard guard(*this); }

void Vst3Host::endRemoteControls()
{
    const Guard guard(*this);
    if (mInstance != nullptr)
        mInstance->endRemoteControls();
}

void Vst3Host::setSelectedRemoteControlsPageIndex(int32 index)
{
    const Guard guard(*this);
    if (mInstance != nullptr)
        mInstance->selectRemoteControlsPageFromPlugin(index);
}

// ---- ITransportControl

void Vst3Host::requestPlay()
{
    const Guard guard(*this);
    if (mInstance != nullptr)
        mInstance->requestTransportPlay();
}

// ---- IRunLoop

tresult Vst3Host::registerEventHandler(linux_ui::IEventHandler* handler, linux_ui::FileDescriptor fd)
{
    if (handler == nullptr || fd < 0)
        return kInvalidArgument;
    if (!mPluginHost->isMainThread())
        return kResultFalse;
    // The loop's callback captures the raw pointer, so this reference keeps the handler alive
    // until unregister or removeRegistrations has taken the callback out.
    handler->addRef();
    const uint32_t id =
        mPluginHost->getLoop().addDescriptor(fd, POLLIN, [handler, fd](int32_t) { handler->onFDIsSet(fd); });
    mRegistrations.push_back({handler, id});
    return kResultOk;
}

tresult Vst3Host::unregisterEventHandler(linux_ui::IEventHandler* handler) { return unregister(handler); }

tresult Vst3Host::registerTimer(linux_ui::ITimerHandler* handler, linux_ui::TimerInterval milliseconds)
{
    if (handler == nullptr)
        return kInvalidArgument;
    if (!mPluginHost->isMainThread())
        return kResultFalse;
    // An interval of 0 becomes 1 ms, and one too long for 32 bits becomes INT32_MAX.
    const auto interval = static_cast<int32_t>(std::clamp<uint64_t>(milliseconds, 1, INT32_MAX));
    uint32_t id = 0;
    // The exception is turned into a result here so that it does not travel into the plug-in. The
    // handler's reference is taken after this block, so a failure leaves nothing to undo.
    try {
        id = mPluginHost->getLoop().addTimer(interval, [handler](int32_t) { handler->onTimer(); });
    } catch (const base::core::Exception&) {
        return kResultFalse;
    }
    handler->addRef();
    mRegistrations.push_back({handler, id});
    return kResultOk;
}

tresult Vst3Host::unregisterTimer(linux_ui::ITimerHandler* handler) { return unregister(handler); }

tresult Vst3Host::unregister(FUnknown* handler)
{
    if (handler == nullptr)
        return kInvalidArgument;
    if (!mPluginHost->isMainThread())
        return kResultFalse;
    bool found = false;
    // Goes on after a match: a handler registered for two descriptors has two entries and loses
    // both in one call.
    for (auto it = mRegistrations.begin(); it != mRegistrations.end();) {
        if (it->handler != handler) {
            ++it;
            continue;
        }
        // The loop entry goes before the reference, because release may destroy the handler that
        // the callback points to.
        mPluginHost->getLoop().remove(it->loopId);
        it->handler->release();
        it = mRegistrations.erase(it);
        found = true;
    }
    return found ? kResultOk : kResultFalse;
}

void Vst3Host::removeRegistrations()
{
    for (const Registration& registration : mRegistrations) {
        mPluginHost->getLoop().remove(registration.loopId);
        registration.handler->release();
    }
    // Emptying the list makes a second call harmless, as when the destructor follows detach.
    mRegistrations.clear();
}

} // namespace pluginhost
