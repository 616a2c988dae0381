// The project's shared memory as vantor-peer makes it for the first-sound
// project: the name of the process's own in the document, the status record
// handed to the helper, and the sampler noticing each change of the record.
#include "testing/peer/ProjectMemory.h"
#include "testing/peer/Documents.h"

#include "testing/model/CommonAtomsModel.h"
#include "testing/model/EngineConfigurationModel.h"

#include "standin/zorva_core/EngineSharedMemoryHelper.h"
#include "standin/zorva_core/ZorvaDocument.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using Document = standin::zrv::core::ZorvaDocument;

base::core::SmartPtr<ostrel::core::ModelObject> firstSoundProject()
{
    return standin::readJSONFile(VANTOR_STANDIN_DATA_DIR "/first-sound-project.json",
                                 standin::engineConfigurationModel());
}

// As vantor-peer reads it: its device graphs hold common atoms.
base::core::SmartPtr<ostrel::core::ModelObject> e2eDocument()
{
    standin::addCommonAtomsModule(standin::engineConfigurationModel());
    return standin::readJSONFile(VANTOR_STANDIN_DATA_DIR "/e2e-document.json", standin::engineConfigurationModel());
}

// Waits (at most 5 s) until the sampler has seen n changes.
bool waitForChanges(const standin::ProjectMemory& memory, size_t n)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (memory.changeTimes().size() < n && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return memory.changeTimes().size() >= n;
}

TEST(ProjectMemory, NamesTheAreaOfItsOwnAndHandsTheStatusRecordToTheHelper)
{
    const auto root = firstSoundProject();
    auto* document = dynamic_cast<Document*>(root.get());
    ASSERT_NE(document, nullptr);
    const std::string stated = document->getEngineSharedMemoryName().toStdString();
    document->getEngineSharedMemoryHelper()->setSharedMemoryIdRaw(-1);
    standin::ProjectMemory memory(root.get());
    const std::string expected = stated + "-" + std::to_string(::getpid());
    EXPECT_EQ(memory.name(), expected);
    EXPECT_EQ(document->getEngineSharedMemoryName().toStdString(), expected);
    EXPECT_EQ(document->getEngineSharedMemoryHelper()->getSharedMemoryId(), memory.statusHandle());
    EXPECT_EQ(memory.statusHandle(), 0) << "the first record of chunk 0";
    EXPECT_EQ(memory.area().header(memory.statusHandle()) & 0xFFFFFFu, standin::ProjectMemory::kStatusRecordBytes);
}

TEST(ProjectMemory, CountsEachChangeOfTheStatusRecord)
{
    const auto root = firstSoundProject();
    standin::ProjectMemory memory(root.get());
    EXPECT_EQ(memory.summary(), "status record: 0 changes");
    auto* record = memory.area().data(memory.statusHandle());
    // One byte of the last field, then one of the first, then the same value
    // again (no change).
    std::atomic_ref<std::byte>(record[48]).store(std::byte{1});
    ASSERT_TRUE(waitForChanges(memory, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::atomic_ref<std::byte>(record[0]).store(std::byte{7});
    ASSERT_TRUE(waitForChanges(memory, 2));
    std::atomic_ref<std::byte>(record[0]).store(std::byte{7});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto changes = memory.changeTimes();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_GE(changes[1] - changes[0], 19.0);
    EXPECT_EQ(memory.summary().rfind("status record: 2 changes, every ", 0), 0u) << memory.summary();
    const std::string summary = memory.summary();
    const size_t gap = summary.find(", at most ");
    ASSERT_NE(gap, std::string::npos) << summary;
    EXPECT_NEAR(std::stod(summary.substr(gap + 10)), changes[1] - changes[0], 0.5) << summary;
}

// The end-to-end document: a meter record for each track mixer's meter,
// after the status record, each meter's highest peaks kept and the median
// of its RMS levels above silence.
TEST(ProjectMemory, GivesEachMixerMeterARecordAndKeepsItsHighestPeakAndMedianRms)
{
    const auto root = e2eDocument();
    standin::ProjectMemory memory(root.get());
    const auto meters = memory.meters();
    ASSERT_EQ(meters.size(), 5u);
    EXPECT_EQ(meters[0].track, "Sine");
    EXPECT_EQ(meters[1].track, "Audio");
    EXPECT_EQ(meters[2].track, "Drums");
    EXPECT_EQ(meters[3].track, "Return");
    EXPECT_EQ(meters[4].track, "Master");
    int32_t previous = memory.statusHandle();
    for (const auto& meter : meters) {
        EXPECT_GT(meter.handle, previous) << meter.track;
        EXPECT_EQ(memory.area().header(meter.handle) & 0xFFFFFFu, 24u) << meter.track;
        previous = meter.handle;
        EXPECT_LT(meter.firstWrite, 0.0);
    }
    // Peaks at 0 and 4, RMS levels at 8 and 12.
    auto* levels = reinterpret_cast<float*>(memory.area().data(meters[3].handle));
    const float written[4] = {0.5f, 0.25f, 0.125f, 0.0625f};
    for (size_t i = 0; i < 4; ++i)
        std::atomic_ref<float>(levels[i]).store(written[i]);
    // Every level seen before the left ones drop: a pass may read one word
    // before the stores and the next after them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto allSeen = [&] {
        const auto meter = memory.meters()[3];
        return meter.peak[0] == 0.5f && meter.peak[1] == 0.25f && meter.rms[0] == 0.125f && meter.rms[1] == 0.0625f;
    };
    while (!allSeen() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(allSeen());
    // A lower peak changes nothing; RMS levels are kept by their median,
    // which moves to a new level once most samples hold it; silence is no
    // sample.
    std::atomic_ref<float>(levels[0]).store(0.0625f);
    std::atomic_ref<float>(levels[2]).store(0.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(memory.meters()[3].rms[0], 0.125f) << "silence is no sample";
    std::atomic_ref<float>(levels[2]).store(0.5f);
    const auto moved = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (memory.meters()[3].rms[0] != 0.5f && std::chrono::steady_clock::now() < moved)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto seen = memory.meters()[3];
    EXPECT_EQ(seen.peak[0], 0.5f) << "the highest, not the latest";
    EXPECT_EQ(seen.peak[1], 0.25f);
    EXPECT_EQ(seen.rms[0], 0.5f) << "the median";
    EXPECT_EQ(seen.rms[1], 0.0625f);
    EXPECT_GE(seen.firstWrite, 0.0);
    EXPECT_EQ(memory.meters()[1].peak[0], 0.0f);
    EXPECT_LT(memory.meters()[1].firstWrite, 0.0) << "never written";
    const auto lines = memory.meterSummaries();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3].substr(0, lines[3].find(", rms")), "meter Return: peak -6.02 dBFS, -12.04 dBFS");
    EXPECT_NE(lines[3].find(", rms -6.02 dBFS, -24.08 dBFS"), std::string::npos) << lines[3];
    memory.markConnected();
    EXPECT_NE(memory.meterSummaries()[3].find(" ms after engine_connected"), std::string::npos);
    EXPECT_EQ(memory.meterSummaries()[1], "meter Audio: peak -inf dBFS, -inf dBFS, rms -inf dBFS, -inf dBFS")
        << "never written";
}

TEST(ProjectMemory, ARecordWrittenWithZerosCountsAsWritten)
{
    const auto root = e2eDocument();
    standin::ProjectMemory memory(root.get());
    const auto meter = memory.meters()[4];
    auto* words = reinterpret_cast<uint32_t*>(memory.area().data(meter.handle));
    std::atomic_ref<uint32_t>(words[5]).store(0u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (memory.meters()[4].firstWrite < 0.0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(memory.meters()[4].firstWrite, 0.0);
    EXPECT_EQ(memory.meters()[4].peak[0], 0.0f) << "the fill is no peak";
    EXPECT_TRUE(memory.changeTimes().empty()) << "the status record's fill is no change";
}

TEST(ProjectMemory, RefusesADocumentWithoutAHelper)
{
    const auto session = standin::makeSampleSession();
    EXPECT_THROW(standin::ProjectMemory memory(session.get()), std::runtime_error);
    const auto root = firstSoundProject();
    dynamic_cast<Document*>(root.get())->setEngineSharedMemoryHelperRaw(nullptr);
    EXPECT_THROW(standin::ProjectMemory memory(root.get()), std::runtime_error);
}

} // namespace
