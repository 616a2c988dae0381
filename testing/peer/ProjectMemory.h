// The shared memory that the user interface offers a project: the area the
// document names (engine_shared_memory_name, _block_size,
// _num_initial_blocks), made under a name of this process's own, with the
// engine's status record handed to the document's shared-memory helper and
// a VU meter record to the helper of each track mixer's meter. While it
// lives a thread samples the records every millisecond: it keeps the times
// at which the status record's bytes changed, each meter's highest peaks
// and the median of its RMS levels above silence (the level a steady signal
// settles at: the first writes of a meter are unsmoothed, and its start and
// end are ramps). The records start filled with 0xFF bytes, so that the engine's
// first write shows even when it writes zeros.
//
// Threads: construction and the accessors on any one thread; the sampler
// runs on its own.
#pragma once

#include "testing/shared_memory/SharedMemoryArea.h"

#include "ostrel/core/objects/ModelObject.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace standin {

class ProjectMemory {
public:
    // The engine's status record: 52 bytes.
    static constexpr uint32_t kStatusRecordBytes = 52;
    static constexpr uint8_t kFill = 0xFF;

    // Makes the area for the project's root (a zorva_document with a
    // shared-memory helper, before the peer serves it): the document's name
    // gets "-" and the process id appended, the status record is the area's
    // first, and the helper holds its handle. Throws std::runtime_error for
    // another root, base::core::IOException when the area cannot be made.
    explicit ProjectMemory(ostrel::core::ModelObject* root);
    ~ProjectMemory();
    ProjectMemory(const ProjectMemory&) = delete;
    ProjectMemory& operator=(const ProjectMemory&) = delete;

    const std::string& name() const { return mArea->name(); }
    standin_shm::SharedMemoryArea& area() { return *mArea; }
    int32_t statusHandle() const { return mStatusHandle; }
    // When the record's bytes changed, in milliseconds since the area was made.
    std::vector<double> changeTimes() const;
    // The engine reported engine_connected now: the summaries give the
    // records' first writes after it.
    void markConnected();
    // "status record: N changes, every X ms on average, at most Z ms
    // apart[, first written Y ms after engine_connected]" (or "N changes"
    // for fewer than two); Z is the longest gap between two changes.
    std::string summary() const;

    // A track mixer's VU meter: the track's displayed title, the record's
    // handle, the highest peaks seen and the median RMS level above silence
    // (left, right; 0 when none) and when the record was first written (ms
    // since the area was made; -1 before).
    struct Meter {
        std::string track;
        int32_t handle = -1;
        float peak[2] = {};
        float rms[2] = {};
        double firstWrite = -1.0;
    };
    std::vector<Meter> meters() const;
    // One line per meter: "meter TRACK: peak L dBFS, R dBFS, rms L dBFS, R
    // dBFS[, first written Y ms after engine_connected]".
    std::vector<std::string> meterSummaries() const;

private:
    void sample();
    void addMeters(ostrel::core::ModelObject* root);
    std::string afterConnected(double firstWrite) const;

    std::unique_ptr<standin_shm::SharedMemoryArea> mArea;
    int32_t mStatusHandle = -1;
    std::chrono::steady_clock::time_point mStart;
    mutable std::mutex mMutex;
    std::vector<double> mChanges;
    std::vector<Meter> mMeters;
    // Per meter and channel, the RMS levels above silence sampled (at most
    // kMaxRmsSamples each).
    static constexpr size_t kMaxRmsSamples = size_t{1} << 20;
    std::vector<std::array<std::vector<float>, 2>> mRmsSamples;
    double mConnectedAt = -1.0;
    std::atomic<bool> mStop{false};
    std::thread mSampler;
};

} // namespace standin
