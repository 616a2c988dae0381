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

#include "engine/model/preferences/AudioHostApi.h"
#include "engine/model/preferences/AudioPreferences.h"
#include "engine/model/preferences/EngineRestartRequest.h"

#include "engine/io/audio/BlockSizes.h"
#include "engine/io/audio/IoDevice.h"

#include "engine/io/midi/MidiDevices.h"

#include "ostrel/client/Client.h"
#include "ostrel/core/manager/ObjectManager.h"

#include "zorva_engine_configuration/HardwareButton.h"
#include "zorva_preferences/Preferences.h"

#include "base/core/object/Assert.h"
#include "base/core/object/Exception.h"
#include "base/core/system/CrashRequests.h"
#include "base/core/system/Report.h"

#include <algorithm>
#include <atomic>
#include <cmath>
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

EngineConfiguration::EngineConfiguration()
{
    // The audio back-ends of the preferences ask for restarts through it.
    zrv::preferences::setEngineRestartPoster(&postRestartEngineAction);
}

EngineConfiguration::~EngineConfiguration()
{
    // The inputs let go of the mappings while the report ring still exists.
    disconnectMappings();
    releaseOpenDevice();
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
    if (!base::core::crashRequestsAllowed()) {
        if (mIgnoredCrashRequests++ == 0)
            base::core::report(String("Engine configuration: crash request ignored"));
        return;
    }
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
        // The path is the user interface's text: the report path bounds it.
        base::core::report(String(std::string("Refused the plug-in host program (") + kind + ") \"") + path +
                           String("\": " + reason));
        return String();
    }
    std::cout << "Plug-in host program (" << kind << "): " << text << std::endl;
    return path;
}

// ---- the audio system ---------------------------------------------------------

zrv::preferences::AudioHostApi* EngineConfiguration::getSelectedHostApi() const
{
    zrv::preferences::Preferences* preferences = getPreferences();
    if (preferences == nullptr)
        return nullptr;
    auto* audio = dynamic_cast<zrv::preferences::AudioPreferences*>(preferences->getAudioPreferences());
    return audio == nullptr ? nullptr : dynamic_cast<zrv::preferences::AudioHostApi*>(audio->getSelectedAudioHostApi());
}

void EngineConfiguration::unloadAudioSystem()
{
    if (const SmartPtr<zrv::preferences::AudioHostApi> loaded = std::move(mLoadedHostApi))
        loaded->unload();
}

void EngineConfiguration::loadAudioSystem()
{
    zrv::preferences::AudioHostApi* selected = getSelectedHostApi();
    if (selected == mLoadedHostApi.get())
        return;
    unloadAudioSystem();
    if (selected == nullptr)
        return;
    try {
        std::cout << "Loading audio system ..." << std::endl;
        selected->load();
        if (!selected->isLoaded())
            throw base::core::IOException(String("Error loading audio system"));
        selected->setErrorMessage(String());
        selected->listDevices();
    } catch (const base::core::IOException& e) {
        base::core::report(String("Error loading audio system ") + e.getMessage());
        selected->setErrorMessage(e.getMessage());
        throw;
    }
    mLoadedHostApi.reset(selected);
}

void EngineConfiguration::loadAudioSystemQuietly()
{
    if (mOpenDevice)
        return;
    try {
        loadAudioSystem();
    } catch (const base::core::IOException&) {
        // Logged, and left in the host interface's error_message.
    }
}

bool EngineConfiguration::releaseOpenDevice()
{
    const SmartPtr<engine::IoDevice> device = std::move(mOpenDevice);
    if (!device)
        return false;
    device->stop();
    device->close();
    return true;
}

namespace {

// The rules an open, started device must meet; raises base::core::IOException
// with the reason.
void checkDeviceRules(int32_t rate, int32_t blockSize)
{
    if (rate % 44100 != 0 && rate % 48000 != 0)
        throw base::core::IOException(String("Unsupported sample rate: ") + String::valueOf(rate) +
                                      String(" must be a multiple of 44100Hz or 48000Hz"));
    if (blockSize < 32 || blockSize > 2048 || (blockSize > 1024 && engine::findSubBlockSize(blockSize) == 0))
        throw base::core::IOException(String("Unsupported block size: ") + String::valueOf(blockSize) +
                                      String(" is not in the range ") + String::valueOf(32) + String(" to ") +
                                      String::valueOf(2048));
    engine::chooseInternalBlockSize(blockSize);
}

// The rate as whole Hz, rounded. NaN and rates beyond int32 give -1, which
// the rate rule refuses (0 would pass it).
int32_t roundedRate(double rate)
{
    if (!(std::fabs(rate) < 2147483647.0))
        return -1;
    return static_cast<int32_t>(std::lround(rate));
}

} // namespace

void EngineConfiguration::openAudioDevice()
{
    if (mOpenDevice)
        return;
    SmartPtr<engine::IoDevice> device;
    try {
        loadAudioSystem();
        if (!mLoadedHostApi)
            throw base::core::IOException(String("No audio system selected"));
        std::cout << "Opening audio device ..." << std::endl;
        device.reset(mLoadedHostApi->createDevice(getNativeParentWindowHandle()));
        if (!device)
            throw base::core::IOException(String("Couldn't open audio device"));
        device->open();
        if (!device->isOpen())
            throw base::core::IOException(String("Audio device could not be opened"));
        const int32_t rate = roundedRate(device->getSampleRate());
        const int32_t blockSize = device->getBlockSize();
        // Before the start: a device refused here never runs a period of a
        // block it may not have.
        checkDeviceRules(rate, blockSize);
        device->start();
        mOpenDevice = device;
        engineOpenedAudioDevice(rate, blockSize);
    } catch (const base::core::IOException& e) {
        if (device) {
            device->stop();
            device->close();
        }
        base::core::report(String("Error opening audio io device: ") + e.getMessage());
        engineFailedToOpenAudioDevice(e.getMessage());
        throw;
    }
}

void EngineConfiguration::closeAudioDevice()
{
    if (mOpenDevice) {
        std::cout << "Closing audio device ..." << std::endl;
        releaseOpenDevice();
        engineClosedAudioDevice();
    }
    loadAudioSystemQuietly();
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
        HardwareControllerEvent event;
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

void EngineConfiguration::sendReport(const HardwareControllerEvent& event)
{
    if (event.kind < HardwareControllerEvent::BEGIN_TOUCH || event.kind > HardwareControllerEvent::RELATIVE_ADJUSTMENT)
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
    case HardwareControllerEvent::BEGIN_TOUCH: control->beginTouchFromEngine(); break;
    case HardwareControllerEvent::END_TOUCH: control->endTouchFromEngine(); break;
    case HardwareControllerEvent::PRESS:
        if (auto* button = dynamic_cast<HardwareButton*>(control))
            button->pressedFromEngine(event.value);
        break;
    case HardwareControllerEvent::RELEASE:
        if (auto* button = dynamic_cast<HardwareButton*>(control))
            button->releasedFromEngine(event.value);
        break;
    case HardwareControllerEvent::ABSOLUTE_VALUE:
        if (auto* absolute = dynamic_cast<AbsoluteHardwareControl*>(control))
            absolute->setValue(event.value);
        break;
    case HardwareControllerEvent::RELATIVE_ADJUSTMENT:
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
