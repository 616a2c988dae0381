/*
 * Keeps the process-wide state that start-up, the document clients and shutdown share: the
 * server's address, the model root and the shared memory for plug-in audio. engineMain sets the
 * address and the model, clears out stale areas and creates this process's own area before it
 * starts the model thread. Only the log has a lock here, so the other globals rely on that order.
 * An orderly end releases the area, while an abrupt one only removes its name.
 */
#include "engine/runtime/EngineProcess.h"

#include "engine/model/common_atoms/CommonAtomsModule.h"
#include "engine/model/core/CoreModules.h"
#include "engine/model/engine_configuration/EngineConfigurationModule.h"
#include "engine/model/tresk/TreskModels.h"

#include "ostrel/core/registry/Model.h"

#include "base/core/object/Exception.h"
#include "base/core/system/CrashReport.h"

#include "pluginhost/core/PluginAudioContext.h"
#include "pluginhost/core/PluginAudioLayout.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace zrv::core {

using base::core::SmartPtr;
using base::core::String;

namespace {

String gHost;
int32_t gPort = 0;
SmartPtr<ostrel::core::Model> gModel;
SmartPtr<base::core::SharedMemory> gPluginAudio;
PluginAudioArea gPluginAudioArea;
std::mutex gLogLock;

} // namespace

void setServerAddress(const String& host, int32_t port)
{
    gHost = host;
    gPort = port;
}

const String& serverHost() { return gHost; }

int32_t serverPort() { return gPort; }

SmartPtr<base::core::Socket> connectToServer(const String& host, int32_t port)
{
    // An empty host means the local machine; an IOException from the connection goes on to the
    // caller.
    return base::core::Socket::create(host.isEmpty() ? String("127.0.0.1") : host, port);
}

void registerEngineModules(ostrel::core::Model& model)
{
    zrv::engine_configuration::registerEngineConfigurationModule(model);
    registerCoreModules(model);
    tresk::registerTreskModule(model);
    tresk_cache::registerTreskCacheModule(model);
    tresk_test::registerTreskTestModule(model);
    zrv::common_atoms::registerCommonAtomsModule(model);
}

// The global holds its own reference, so the model outlives engineMain's pointer until this is
// called with null.
void setEngineModel(ostrel::core::Model* model) { gModel.reset(model); }

ostrel::core::Model* engineModel() { return gModel.get(); }

uint64_t pluginAudioAreaSize(int32_t processorCount) { return pluginhost::audio_layout::memorySize(processorCount); }

std::string pluginAudioAreaName(int64_t processId) { return pluginhost::audio_layout::memoryName(processId); }

int32_t removeStalePluginAudioAreas()
{
    return base::core::SharedMemory::removeStale(String(pluginhost::audio_layout::MEMORY_NAME_PREFIX));
}

void createPluginAudioArea(int32_t processorCount)
{
    // At least one block is laid out: a count of 0 or -3 gives 1, 9 stays 9.
    const int32_t n = processorCount < 1 ? 1 : processorCount;
    const String name(pluginAudioAreaName(::getpid()));
    SmartPtr<base::core::SharedMemory> memory = base::core::SharedMemory::create(name, pluginAudioAreaSize(n));
    std::memset(memory->getView(), 0, memory->getSize());
    // Published only once created and zeroed; if creation throws, the globals keep their former
    // values.
    gPluginAudio = memory;
    gPluginAudioArea = PluginAudioArea{memory->getView(), n};
    pluginhost::setPluginAudioMemory(memory->getView(), n);
    base::core::setFileRemovedOnCrash(base::core::SharedMemory::systemPath(name));
}

base::core::SharedMemory* pluginAudioMemory() { return gPluginAudio.get(); }

PluginAudioArea pluginAudioArea() { return gPluginAudioArea; }

// Takes away the name but keeps the mapping, so threads still running can go on using the memory
// until the process exits. Does nothing before the area exists.
void unlinkPluginAudioArea()
{
    if (gPluginAudio)
        base::core::SharedMemory::remove(gPluginAudio->getName());
}

void releasePluginAudioArea()
{
    base::core::setFileRemovedOnCrash(std::string());
    // The plug-in host must lose its pointer before the last line drops this reference to the
    // memory.
    pluginhost::setPluginAudioMemory(nullptr, 0);
    gPluginAudioArea = PluginAudioArea{};
    gPluginAudio = nullptr;
}

const char* instructionSetName(int32_t level)
{
    switch (level) {
    case -1: return "Insufficient";
    case 0: return "SSE2 (Insufficient)";
    case 1: return "SSE3";
    case 2: return "SSSE3";
    case 3: return "SSE4.1";
    case 4: return "SSE4.2";
    case 5: return "AVX";
    default: return "Unknown (Insufficient)";
    }
}

void logLine(const std::string& line)
{
    // Held across text, newline and flush, so lines from different threads don't mix.
    const std::lock_guard<std::mutex> guard(gLogLock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace zrv::core
