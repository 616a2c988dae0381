#include "testing/peer/HostileInputs.h"

#include "testing/peer/Requests.h"

#include "standin/zorva_core/DeviceChain.h"
#include "standin/zorva_core/DeviceChainMeter.h"
#include "standin/zorva_core/EngineSharedMemoryHelper.h"
#include "standin/zorva_core/PreviewNotePlayer.h"
#include "standin/zorva_core/VuMeterAtom.h"
#include "standin/zorva_core/ZorvaDocument.h"

#include "ostrel/protocol/requests/Int32ValueChangeRequest.h"
#include "ostrel/protocol/values/FloatProtocolValue.h"
#include "ostrel/protocol/values/Int32ProtocolValue.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace standin {

namespace {

namespace core = ::standin::zrv::core;
namespace proto = ostrel::protocol;

constexpr int32_t kSharedMemoryId = 3595;
constexpr int32_t kCrashEngineAudioThread = 4856;
constexpr int32_t kDoStartPlayingNote = 1770;
constexpr int64_t kSettleMillis = 400;
constexpr int32_t kOutOfRangeKey = 200;
// A record that claims more than the 16 bytes left of chunk 0.
constexpr uint32_t kPastChunkTail = 16;
constexpr uint32_t kPastChunkBytes = 64;
constexpr int32_t kHeaderPastChunk = 0xFFFFF8; // chunk 0, offset past its end
constexpr uint32_t kShortRecordBytes = 8;
// Right after the short record: what a 24-byte write into it would reach.
constexpr uint32_t kGuardRecordBytes = 16;
constexpr uint8_t kFill = 0xFF;

core::EngineSharedMemoryHelper* inputMeterHelper(core::DeviceChain* chain)
{
    core::DeviceChainMeter* meter = chain->getInputMeter();
    core::VuMeterAtom* vu = meter != nullptr ? meter->getVuMeter() : nullptr;
    return vu != nullptr ? dynamic_cast<core::EngineSharedMemoryHelper*>(vu->getEngineAnalysisHelper()) : nullptr;
}

std::string decibels(float peak)
{
    std::ostringstream text;
    text.setf(std::ios::fixed);
    text.precision(2);
    text << 20.0 * std::log10(static_cast<double>(peak));
    return text.str();
}

} // namespace

HostileInputs::HostileInputs(EnginePeer& peer, int32_t projectId, ostrel::core::ModelObject* document,
                             ProjectMemory& memory, std::function<void(const std::string&)> log)
    : mPeer(peer), mProjectId(projectId), mMemory(memory), mLog(std::move(log))
{
    if (dynamic_cast<core::ZorvaDocument*>(document) == nullptr)
        throw std::runtime_error("hostile inputs: the project is not a zorva_document");
    mDocumentId = document->getObjectId();
    std::vector<ostrel::core::ModelObject*> objects;
    document->getAllContainedObjects(objects);
    std::vector<int32_t> helpers;
    for (ostrel::core::ModelObject* object : objects) {
        auto* chain = dynamic_cast<core::DeviceChain*>(object);
        if (chain == nullptr)
            continue;
        if (mPreviewPlayerId == 0 && chain->getPreviewNotePlayer() != nullptr)
            mPreviewPlayerId = chain->getPreviewNotePlayer()->getObjectId();
        if (core::EngineSharedMemoryHelper* helper = inputMeterHelper(chain))
            helpers.push_back(helper->getObjectId());
    }
    if (helpers.size() < 2 || mPreviewPlayerId == 0)
        throw std::runtime_error("hostile inputs: the document needs two input meters with a shared-memory helper "
                                 "and a preview note player");
    mFirstHelperId = helpers[0];
    mSecondHelperId = helpers[1];

    standin_shm::SharedMemoryArea& area = memory.area();
    const uint64_t chunkBytes = area.chunkBytes(0);
    const uint64_t offset = chunkBytes - kPastChunkTail;
    const uint64_t word = (uint64_t{0x5EC0} << 24) | kPastChunkBytes;
    std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(area.chunk(0) + offset))
        .store(word, std::memory_order_release);
    mPastChunkHandle = static_cast<int32_t>(offset);
    mShortHandle = area.allocate(kShortRecordBytes);
    mGuardHandle = area.allocate(kGuardRecordBytes);
    if (mShortHandle < 0 || mGuardHandle < 0)
        throw std::runtime_error("hostile inputs: the short record and its guard do not fit chunk 0");
    std::memset(area.data(mShortHandle), kFill, kShortRecordBytes);
    std::memset(area.data(mGuardHandle), kFill, kGuardRecordBytes);
    mShortHeader = area.header(mShortHandle);
    mGuardHeader = area.header(mGuardHandle);
    mThread = std::thread([this] { run(); });
}

HostileInputs::~HostileInputs()
{
    {
        const std::lock_guard<std::mutex> guard(mMutex);
        mStop = true;
    }
    mWake.notify_all();
    mThread.join();
}

void HostileInputs::connected()
{
    {
        const std::lock_guard<std::mutex> guard(mMutex);
        mConnected = true;
    }
    mWake.notify_all();
}

bool HostileInputs::wait(int64_t millis)
{
    std::unique_lock<std::mutex> lock(mMutex);
    return !mWake.wait_for(lock, std::chrono::milliseconds(millis), [this] { return mStop; });
}

void HostileInputs::send(const std::string& name, ostrel::core::ModelObject* request)
{
    DocumentPeer* project = mPeer.project(mProjectId);
    const bool sent = project != nullptr && project->send(request);
    mLog("hostile: " + name + (sent ? " sent" : " not sent"));
}

void HostileInputs::logMeters(const std::string& name)
{
    namespace layout = standin_shm::layout;
    for (const ProjectMemory::Meter& meter : mMemory.meters()) {
        const float left = mMemory.area().loadFloat(meter.handle, layout::vuPeakLeft);
        const float right = mMemory.area().loadFloat(meter.handle, layout::vuPeakRight);
        mLog("hostile: after " + name + ": meter " + meter.track + ": peak " + decibels(left) + " dBFS, " +
             decibels(right) + " dBFS");
    }
}

void HostileInputs::logGuard(const std::string& name)
{
    standin_shm::SharedMemoryArea& area = mMemory.area();
    const auto filled = [&](int32_t handle, uint32_t bytes) {
        for (uint32_t at = 0; at < bytes; ++at)
            if (area.load<uint8_t>(handle, at) != kFill)
                return false;
        return true;
    };
    const bool unchanged = area.header(mShortHandle) == mShortHeader && area.header(mGuardHandle) == mGuardHeader &&
                           filled(mShortHandle, kShortRecordBytes) && filled(mGuardHandle, kGuardRecordBytes);
    mLog("hostile: after " + name + ": short record and guard " + (unchanged ? "unchanged" : "changed"));
}

void HostileInputs::run()
{
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mWake.wait(lock, [this] { return mConnected || mStop; });
        if (mStop)
            return;
    }
    // The meters first settle on the well-formed tracks' sound.
    if (!wait(kSettleMillis))
        return;
    logMeters("engine_connected");
    mLog("hostile: short record is handle " + std::to_string(mShortHandle));
    struct Case {
        std::string name;
        base::core::SmartPtr<proto::Request> request;
    };
    const std::vector<Case> cases = {
        {"record past its chunk",
         build::attribute<proto::Int32ValueChangeRequest>(mFirstHelperId, kSharedMemoryId, mPastChunkHandle)},
        {"header past its chunk",
         build::attribute<proto::Int32ValueChangeRequest>(mSecondHelperId, kSharedMemoryId, kHeaderPastChunk)},
        {"short record",
         build::attribute<proto::Int32ValueChangeRequest>(mSecondHelperId, kSharedMemoryId, mShortHandle)},
        {"preview key 200", build::invoke(mPreviewPlayerId, kDoStartPlayingNote,
                                          {build::value<proto::Int32ProtocolValue>(0),
                                           build::value<proto::Int32ProtocolValue>(kOutOfRangeKey),
                                           build::value<proto::FloatProtocolValue>(1.0f)})},
        {"crash request", build::invoke(mDocumentId, kCrashEngineAudioThread, {})},
    };
    bool shortSent = false;
    for (const Case& hostile : cases) {
        send(hostile.name, hostile.request.get());
        shortSent = shortSent || hostile.name == "short record";
        if (!wait(kSettleMillis))
            return;
        logMeters(hostile.name);
        if (shortSent)
            logGuard(hostile.name);
    }
    mLog("hostile: done");
}

} // namespace standin
