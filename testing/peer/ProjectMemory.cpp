#include "testing/peer/ProjectMemory.h"

#include "standin/zorva_core/EngineSharedMemoryHelper.h"
#include "standin/zorva_core/ZorvaDocument.h"

#include "base/core/text/String.h"

#include <array>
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
    document.setEngineSharedMemoryNameRaw(base::core::String(name));
    document.getEngineSharedMemoryHelper()->setSharedMemoryIdRaw(mStatusHandle);
    mSampler = std::thread([this] { sample(); });
}

ProjectMemory::~ProjectMemory()
{
    mStop.store(true);
    mSampler.join();
}

void ProjectMemory::sample()
{
    std::array<uint32_t, kStatusRecordBytes / 4> last{};
    while (!mStop.load()) {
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

std::string ProjectMemory::summary() const
{
    const std::vector<double> changes = changeTimes();
    if (changes.size() < 2)
        return "status record: " + std::to_string(changes.size()) + " changes";
    std::ostringstream text;
    text.precision(3);
    text << "status record: " << changes.size() << " changes, every "
         << (changes.back() - changes.front()) / static_cast<double>(changes.size() - 1) << " ms on average";
    return text.str();
}

} // namespace standin
