#include "testing/peer/ProjectMemory.h"

#include "standin/zorva_core/EngineSharedMemoryHelper.h"
#include "standin/zorva_core/Track.h"
#include "standin/zorva_core/TrackMixerModule.h"
#include "standin/zorva_core/VuMeterAtom.h"
#include "standin/zorva_core/ZorvaDocument.h"

#include "base/core/text/String.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace standin {

namespace {

using Document = ::standin::zrv::core::ZorvaDocument;

Document& documentOf(ostrel::core::ModelObject* root)
{
    auto* document = dynamic_cast<Document*>(root);
    if (document == nullptr || document->getEngineSharedMemoryHelper() == nullptr)
        throw std::runtime_error("the project is not a zorva_document with a shared-memory helper");
    return *document;
}

} // namespace

ProjectMemory::ProjectMemory(ostrel::core::ModelObject* root) : mStart(std::chrono::steady_clock::now())
{
    Document& document = documentOf(root);
    const std::string name =
        document.getEngineSharedMemoryName().toStdString() + "-" + std::to_string(static_cast<long>(::getpid()));
    mArea = std::make_unique<standin_shm::SharedMemoryArea>(name, document.getEngineSharedMemoryBlockSize(),
                                                            document.getEngineSharedMemoryNumInitialBlocks());
    mStatusHandle = mArea->allocate(kStatusRecordBytes);
    if (mStatusHandle < 0)
        throw std::runtime_error("the status record does not fit the area's first chunk");
    std::memset(mArea->data(mStatusHandle), kFill, kStatusRecordBytes);
    document.setEngineSharedMemoryNameRaw(base::core::String(name));
    document.getEngineSharedMemoryHelper()->setSharedMemoryIdRaw(mStatusHandle);
    addMeters(root);
    mSampler = std::thread([this] { sample(); });
}

ProjectMemory::~ProjectMemory()
{
    mStop.store(true);
    mSampler.join();
}

void ProjectMemory::addMeters(ostrel::core::ModelObject* root)
{
    constexpr uint32_t kMeterBytes = 24;
    std::vector<ostrel::core::ModelObject*> objects;
    root->getAllContainedObjects(objects);
    for (ostrel::core::ModelObject* object : objects) {
        auto* track = dynamic_cast<::standin::zrv::core::Track*>(object);
        auto* mixer = track != nullptr ? track->getMixer() : nullptr;
        auto* meter = mixer != nullptr ? mixer->getVuMeter() : nullptr;
        auto* helper =
            meter != nullptr
                ? dynamic_cast<::standin::zrv::core::EngineSharedMemoryHelper*>(meter->getEngineAnalysisHelper())
                : nullptr;
        if (helper == nullptr)
            continue;
        Meter entry;
        entry.track = track->getDisplayedTitle().toStdString();
        entry.handle = mArea->allocate(kMeterBytes);
        if (entry.handle < 0)
            throw std::runtime_error("a meter record does not fit the area's first chunk");
        std::memset(mArea->data(entry.handle), kFill, kMeterBytes);
        helper->setSharedMemoryIdRaw(entry.handle);
        mMeters.push_back(entry);
        mRmsSamples.emplace_back();
    }
}

void ProjectMemory::markConnected()
{
    const std::chrono::duration<double, std::milli> at = std::chrono::steady_clock::now() - mStart;
    const std::lock_guard<std::mutex> guard(mMutex);
    mConnectedAt = at.count();
}

void ProjectMemory::sample()
{
    constexpr uint32_t kFillWord = 0x01010101u * kFill;
    std::array<uint32_t, kStatusRecordBytes / 4> last{};
    last.fill(kFillWord);
    while (!mStop.load()) {
        {
            const std::chrono::duration<double, std::milli> at = std::chrono::steady_clock::now() - mStart;
            const std::lock_guard<std::mutex> guard(mMutex);
            for (size_t m = 0; m < mMeters.size(); ++m) {
                Meter& meter = mMeters[m];
                // The fill reads as NaN, which std::max and the test pass over.
                for (size_t c = 0; c < 2; ++c) {
                    meter.peak[c] = std::max(meter.peak[c], mArea->loadFloat(meter.handle, 4 * c));
                    const float rms = mArea->loadFloat(meter.handle, 8 + 4 * c);
                    std::vector<float>& samples = mRmsSamples[m][c];
                    if (rms > 0.0f && samples.size() < kMaxRmsSamples)
                        samples.push_back(rms);
                }
                for (size_t word = 0; word < 6 && meter.firstWrite < 0.0; ++word)
                    if (mArea->load<uint32_t>(meter.handle, 4 * word) != kFillWord)
                        meter.firstWrite = at.count();
            }
        }
        std::array<uint32_t, kStatusRecordBytes / 4> now{};
        for (size_t i = 0; i < now.size(); ++i)
            now[i] = mArea->load<uint32_t>(mStatusHandle, 4 * i);
        if (now != last) {
            last = now;
            const std::chrono::duration<double, std::milli> at = std::chrono::steady_clock::now() - mStart;
            const std::lock_guard<std::mutex> guard(mMutex);
            mChanges.push_back(at.count());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::vector<double> ProjectMemory::changeTimes() const
{
    const std::lock_guard<std::mutex> guard(mMutex);
    return mChanges;
}

std::vector<ProjectMemory::Meter> ProjectMemory::meters() const
{
    const std::lock_guard<std::mutex> guard(mMutex);
    std::vector<Meter> meters = mMeters;
    for (size_t m = 0; m < meters.size(); ++m)
        for (size_t c = 0; c < 2; ++c) {
            std::vector<float> samples = mRmsSamples[m][c];
            if (samples.empty())
                continue;
            const auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
            std::nth_element(samples.begin(), middle, samples.end());
            meters[m].rms[c] = *middle;
        }
    return meters;
}

std::vector<std::string> ProjectMemory::meterSummaries() const
{
    std::vector<std::string> lines;
    for (const Meter& meter : meters()) {
        std::ostringstream text;
        text.setf(std::ios::fixed);
        text.precision(2);
        text << "meter " << meter.track << ": peak " << 20.0 * std::log10(static_cast<double>(meter.peak[0]))
             << " dBFS, " << 20.0 * std::log10(static_cast<double>(meter.peak[1])) << " dBFS, rms "
             << 20.0 * std::log10(static_cast<double>(meter.rms[0])) << " dBFS, "
             << 20.0 * std::log10(static_cast<double>(meter.rms[1])) << " dBFS" << afterConnected(meter.firstWrite);
        lines.push_back(text.str());
    }
    return lines;
}

std::string ProjectMemory::afterConnected(double firstWrite) const
{
    double connectedAt = -1.0;
    {
        const std::lock_guard<std::mutex> guard(mMutex);
        connectedAt = mConnectedAt;
    }
    if (firstWrite < 0.0 || connectedAt < 0.0)
        return {};
    std::ostringstream text;
    text.setf(std::ios::fixed);
    text.precision(1);
    text << ", first written " << firstWrite - connectedAt << " ms after engine_connected";
    return text.str();
}

std::string ProjectMemory::summary() const
{
    const std::vector<double> changes = changeTimes();
    if (changes.size() < 2)
        return "status record: " + std::to_string(changes.size()) + " changes";
    double longest = 0.0;
    for (size_t i = 1; i < changes.size(); ++i)
        longest = std::max(longest, changes[i] - changes[i - 1]);
    std::ostringstream text;
    text.precision(3);
    text << "status record: " << changes.size() << " changes, every "
         << (changes.back() - changes.front()) / static_cast<double>(changes.size() - 1) << " ms on average, at most "
         << longest << " ms apart" << afterConnected(changes.front());
    return text.str();
}

} // namespace standin
