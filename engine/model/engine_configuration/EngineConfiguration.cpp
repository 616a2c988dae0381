// The current configuration is two things: the object, read and written on
// its model thread only, and its object manager, which any thread may need
// to post the restart action. The manager sits behind gCurrentLock and is
// counted, so a poster never meets a manager that is being destroyed; the
// reference goes when the manager closes (the client's join shuts it down)
// or the configuration goes, so it keeps the document no longer than the
// link. The action looks the configuration up again on the model thread.

#include "engine/model/engine_configuration/EngineConfiguration.h"

#include "engine/model/engine_configuration/AbsoluteHardwareControl.h"
#include "engine/model/engine_configuration/DirectMidiInputMappings.h"
#include "engine/model/engine_configuration/EngineConfigurationRequestBuffer.h"
#include "engine/model/engine_configuration/EngineSettings.h"
#include "engine/model/engine_configuration/HardwareController.h"
#include "engine/model/engine_configuration/RelativeHardwareControl.h"
#include "engine/model/engine_configuration/RestartEngineAction.h"

#include "engine/io/midi/MidiDevices.h"

#include "ostrel/client/Client.h"
#include "ostrel/core/manager/ObjectManager.h"

#include "zorva_engine_configuration/HardwareButton.h"

#include "base/core/object/Assert.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace zrv::engine_configuration {

using base::core::SmartPtr;
using base::core::String;

namespace {

std::atomic<EngineConfiguration::ProjectSwitch> gProjectSwitch{nullptr};
std::atomic<EngineConfiguration*> gCurrent{nullptr};

std::mutex gCurrentLock;
// Guarded by gCurrentLock: the manager of *gCurrent, one reference held by
// hand (no static destructor runs it down at exit).
ostrel::core::ObjectManager* gCurrentManager = nullptr;

// Takes a reference to the new manager and answers the old one, whose
// reference the caller drops outside the lock. Under gCurrentLock.
ostrel::core::ObjectManager* exchangeCurrentManager(ostrel::core::ObjectManager* manager)
{
    if (manager != nullptr)
        manager->incrementRefCount();
    return std::exchange(gCurrentManager, manager);
}

void release(ostrel::core::ObjectManager* manager)
{
    if (manager != nullptr)
        manager->decrementRefCount();
}

// Lets go of the current manager when it closes. Manager's thread.
class CurrentManagerListener final : public ostrel::core::ObjectManagerAdapter {
public:
    void onClose(ostrel::core::ObjectManager* manager) override
    {
        ostrel::core::ObjectManager* old = nullptr;
        {
            const std::lock_guard<std::mutex> guard(gCurrentLock);
            if (gCurrentManager == manager)
                old = exchangeCurrentManager(nullptr);
        }
        release(old);
    }
};

template <typename T, typename U>
void publish(std::atomic<T>& setting, U value)
{
    setting.store(static_cast<T>(value), std::memory_order_relaxed);
}

// Empty when the path may be started; else why not.
std::string refusal(const String& text, const std::string& path)
{
    if (text.isEmpty())
        return "no path given";
    if (std::find(text.begin(), text.end(), U'\0') != text.end() || path.find('\0') != std::string::npos)
        return "the path holds a NUL character";
    if (path.front() != '/')
        return "the path is not absolute";
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return "no such file";
    if (!S_ISREG(info.st_mode))
        return "not a regular file";
    if (::access(path.c_str(), X_OK) != 0)
        return "not executable";
    return {};
}

} // namespace

void EngineConfiguration::setProjectSwitch(ProjectSwitch projectSwitch)
{
    gProjectSwitch.store(projectSwitch, std::memory_order_release);
}

EngineConfiguration::EngineConfiguration() = default;

EngineConfiguration::~EngineConfiguration()
{
    // The inputs let go of the mappings while the report ring still exists.
    disconnectMappings();
    EngineConfiguration* self = this;
    if (!gCurrent.compare_exchange_strong(self, nullptr, std::memory_order_release))
        return;
    ostrel::core::ObjectManager* old = nullptr;
    {
        const std::lock_guard<std::mutex> guard(gCurrentLock);
        old = exchangeCurrentManager(nullptr);
    }
    release(old);
}

EngineConfiguration* EngineConfiguration::current() { return gCurrent.load(std::memory_order_acquire); }

void EngineConfiguration::becomeCurrent()
{
    ostrel::core::ObjectManager* manager = ostrel::core::ObjectManager::forObject(this);
    if (manager != nullptr)
        manager->addListener(new CurrentManagerListener());
    ostrel::core::ObjectManager* old = nullptr;
    {
        const std::lock_guard<std::mutex> guard(gCurrentLock);
        old = exchangeCurrentManager(manager);
        gCurrent.store(this, std::memory_order_release);
    }
    release(old);
    publishSettings();
    switchProject();
}

void EngineConfiguration::publishSettings() const
{
    publish(settings::recordingCorrectionOffset, getRecordingCorrectionOffset());
    publish(settings::alwaysPlayMetronomeDuringPreRoll, getAlwaysPlayMetronomeDuringPreRoll());
    publish(settings::shouldCheckDocumentInvariants, getShouldCheckDocumentInvariants());
    publish(settings::areEngineAssertionsEnabled, getAreEngineAssertionsEnabled());
    publish(settings::shouldTraceInPluginHost, getShouldTraceInPluginHost());
    publish(settings::shouldDebugPluginHost, getShouldDebugPluginHost());
    publish(settings::playPartialNotes, getPlayPartialNotes());
}

void EngineConfiguration::switchProject()
{
    if (ProjectSwitch projectSwitch = gProjectSwitch.load(std::memory_order_acquire))
        projectSwitch(*this, getActiveDocumentServiceId());
}

void EngineConfiguration::applyActiveDocumentServiceId(int32_t value)
{
    EngineConfigurationBase::applyActiveDocumentServiceId(value);
    std::cout << "Set active project to " << value << std::endl;
    switchProject();
}

void EngineConfiguration::applyRecordingCorrectionOffset(int32_t value)
{
    publish(settings::recordingCorrectionOffset, value);
    EngineConfigurationBase::applyRecordingCorrectionOffset(value);
}

void EngineConfiguration::applyAlwaysPlayMetronomeDuringPreRoll(bool value)
{
    publish(settings::alwaysPlayMetronomeDuringPreRoll, value);
    EngineConfigurationBase::applyAlwaysPlayMetronomeDuringPreRoll(value);
}

void EngineConfiguration::applyShouldCheckDocumentInvariants(bool value)
{
    publish(settings::shouldCheckDocumentInvariants, value);
    EngineConfigurationBase::applyShouldCheckDocumentInvariants(value);
}

void EngineConfiguration::applyAreEngineAssertionsEnabled(bool value)
{
    publish(settings::areEngineAssertionsEnabled, value);
    EngineConfigurationBase::applyAreEngineAssertionsEnabled(value);
}

void EngineConfiguration::applyShouldTraceInPluginHost(bool value)
{
    publish(settings::shouldTraceInPluginHost, value);
    EngineConfigurationBase::applyShouldTraceInPluginHost(value);
}

void EngineConfiguration::applyShouldDebugPluginHost(bool value)
{
    publish(settings::shouldDebugPluginHost, value);
    EngineConfigurationBase::applyShouldDebugPluginHost(value);
}

void EngineConfiguration::applyPlayPartialNotes(bool value)
{
    publish(settings::playPartialNotes, value);
    EngineConfigurationBase::applyPlayPartialNotes(value);
}

void EngineConfiguration::crashEngine()
{
    std::cerr << "Crashing the engine as the user interface asked" << std::endl;
    std::raise(SIGSEGV);
    // Only when the signal was ignored.
    std::abort();
}

void EngineConfiguration::connectedHardwareChanged() { MidiSystem::setConnectedHardwareChanged(); }

String EngineConfiguration::pluginHostProgram(PluginHostBits bits) const
{
    const bool wide = bits == PluginHostBits::Bits64;
    const String& path = wide ? getPluginHostExecutable64() : getPluginHostExecutable32();
    const std::string text = path.toStdString();
    const char* const kind = wide ? "64-bit" : "32-bit";
    const std::string reason = refusal(path, text);
    if (!reason.empty()) {
        std::cerr << "Refused the plug-in host program (" << kind << ") \"" << text << "\": " << reason << std::endl;
        return String();
    }
    std::cout << "Plug-in host program (" << kind << "): " << text << std::endl;
    return path;
}

// ---- hardware-control reports and direct MIDI input mappings ----------------

int32_t EngineConfiguration::drainHardwareControlEvents()
{
    const uint64_t dropped = mReports.dropped();
    if (dropped != 0 && !mDropsLogged) {
        mDropsLogged = true;
        std::cerr << "The hardware-control report ring was full: " << dropped
                  << " control event(s) dropped so far; later drops are only counted" << std::endl;
    }
    if (mReports.isEmpty())
        return 0; // no change set for nothing
    ostrel::core::ObjectManager* manager = ostrel::core::ObjectManager::forObject(this);
    if (manager != nullptr)
        manager->beginChanges();
    int32_t taken = 0;
    try {
        HardwareControlEvent event;
        while (taken < REPORTS_PER_DRAIN && mReports.take(event)) {
            ++taken;
            sendReport(event);
        }
    } catch (...) {
        if (manager != nullptr)
            manager->endChanges();
        throw;
    }
    if (manager != nullptr)
        manager->endChanges();
    return taken;
}

void EngineConfiguration::sendReport(const HardwareControlEvent& event)
{
    if (event.kind < HardwareControlEvent::BEGIN_TOUCH || event.kind > HardwareControlEvent::RELATIVE_ADJUSTMENT)
        BASE_ILLEGAL_STATE("Unknown hardware controller event type");
    HardwareController* controller = nullptr;
    const uint64_t controllers = getHardwareControllerCount();
    for (uint64_t i = 0; i < controllers && controller == nullptr; ++i)
        if (HardwareController* candidate = getHardwareController(i);
            candidate != nullptr && candidate->getObjectId() == event.controllerId)
            controller = candidate;
    if (controller == nullptr || event.controlIndex < 0 ||
        static_cast<uint64_t>(event.controlIndex) >= controller->getHardwareControlCount())
        return;
    HardwareControl* control = controller->getHardwareControl(static_cast<uint64_t>(event.controlIndex));
    switch (event.kind) {
    case HardwareControlEvent::BEGIN_TOUCH: control->beginTouchFromEngine(); break;
    case HardwareControlEvent::END_TOUCH: control->endTouchFromEngine(); break;
    case HardwareControlEvent::PRESS:
        if (auto* button = dynamic_cast<HardwareButton*>(control))
            button->pressedFromEngine(event.value);
        break;
    case HardwareControlEvent::RELEASE:
        if (auto* button = dynamic_cast<HardwareButton*>(control))
            button->releasedFromEngine(event.value);
        break;
    case HardwareControlEvent::ABSOLUTE_VALUE:
        if (auto* absolute = dynamic_cast<AbsoluteHardwareControl*>(control))
            absolute->setValue(event.value);
        break;
    case HardwareControlEvent::RELATIVE_ADJUSTMENT:
        if (auto* relative = dynamic_cast<RelativeHardwareControl*>(control))
            relative->addAdjustment(event.value);
        break;
    default: break;
    }
}

EngineConfigurationRequestBuffer* EngineConfiguration::getRequestBuffer()
{
    if (mRequestBuffer && mRequestBuffer->getClient() != nullptr)
        return mRequestBuffer.get();
    ostrel::client::Client* client = ostrel::client::Client::getClientForObject(this);
    if (client == nullptr)
        return nullptr;
    mRequestBuffer.reset(new EngineConfigurationRequestBuffer(client));
    return mRequestBuffer.get();
}

void EngineConfiguration::onReadComplete(ostrel::core::ReadOptions* options)
{
    EngineConfigurationBase::onReadComplete(options);
    const uint64_t count = getDirectMidiInputMappingsCount();
    for (uint64_t i = 0; i < count; ++i)
        if (DirectMidiInputMappings* mappings = getDirectMidiInputMappings(i))
            mappings->connect();
}

void EngineConfiguration::insertDirectMidiInputMappings(DirectMidiInputMappings* item, uint64_t index)
{
    EngineConfigurationBase::insertDirectMidiInputMappings(item, index);
    if (item != nullptr)
        item->connect();
}

void EngineConfiguration::removeDirectMidiInputMappings(DirectMidiInputMappings* item, uint64_t index, bool deleted)
{
    if (index < getDirectMidiInputMappingsCount())
        if (DirectMidiInputMappings* mappings = getDirectMidiInputMappings(index))
            mappings->disconnect();
    EngineConfigurationBase::removeDirectMidiInputMappings(item, index, deleted);
}

void EngineConfiguration::removeAllDirectMidiInputMappings()
{
    disconnectMappings();
    EngineConfigurationBase::removeAllDirectMidiInputMappings();
}

void EngineConfiguration::disconnectMappings()
{
    const uint64_t count = getDirectMidiInputMappingsCount();
    for (uint64_t i = 0; i < count; ++i)
        if (DirectMidiInputMappings* mappings = getDirectMidiInputMappings(i))
            mappings->disconnect();
}

// ---- RestartEngineAction ------------------------------------------------------

void RestartEngineAction::execute(ostrel::core::ObjectManager*)
{
    if (EngineConfiguration* configuration = EngineConfiguration::current())
        configuration->restartEngine();
}

void postRestartEngineAction()
{
    SmartPtr<ostrel::core::ObjectManager> manager;
    {
        const std::lock_guard<std::mutex> guard(gCurrentLock);
        manager.reset(gCurrentManager);
    }
    if (manager)
        manager->post(std::make_unique<RestartEngineAction>());
}

} // namespace zrv::engine_configuration
