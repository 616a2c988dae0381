// Hostile input for a served project, sent over its link as a user
// interface could send it, once the engine reports engine_connected:
//
// 1. "record past its chunk": the helper of the first device chain's input
//    meter gets the handle of a header 16 bytes before the end of chunk 0
//    whose record claims 64 bytes;
// 2. "header past its chunk": the second input meter's helper gets the
//    handle of offset 0xFFFFF8 in chunk 0;
// 3. "short record": the second input meter's helper gets an 8-byte record
//    (a VU meter writes 24), followed by a 16-byte guard record; both are
//    filled with 0xFF;
// 4. "preview key 200": do_start_playing_note(0, 200, 1.0) on the first
//    device chain's preview note player;
// 5. "crash request": crash_engine_audio_thread on the document.
//
// Each case is logged as "hostile: CASE sent"; after it has had time to act
// (400 ms), the meters of the well-formed tracks (ProjectMemory) as they
// read now: "hostile: after CASE: meter TRACK: peak L dBFS, R dBFS"; at the
// end "hostile: done". Before the cases: "hostile: short record is handle
// N"; after the short record and every later case, "hostile: after CASE:
// short record and guard unchanged" or "... changed" (their headers and
// data as filled). The project's document must be a zorva_document with
// at least two device chains that have an input meter with a shared-memory
// helper; a missing object throws std::runtime_error at construction.
//
// Threads: construction and connected() on any one thread; the cases run
// on a thread of their own, joined by the destructor.
#pragma once

#include "testing/peer/EnginePeer.h"
#include "testing/peer/ProjectMemory.h"

#include "ostrel/core/objects/ModelObject.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace standin {

class HostileInputs {
public:
    // The objects of project `projectId`'s document (before the peer serves
    // it) and the records the cases name, made in the project's memory.
    HostileInputs(EnginePeer& peer, int32_t projectId, ostrel::core::ModelObject* document, ProjectMemory& memory,
                  std::function<void(const std::string&)> log);
    // Stops the cases (those not sent yet are left out) and joins.
    ~HostileInputs();
    HostileInputs(const HostileInputs&) = delete;
    HostileInputs& operator=(const HostileInputs&) = delete;

    // engine_connected arrived: the cases start.
    void connected();

private:
    void run();
    // False when stopped during the wait.
    bool wait(int64_t millis);
    void send(const std::string& name, ostrel::core::ModelObject* request);
    void logMeters(const std::string& name);
    void logGuard(const std::string& name);

    EnginePeer& mPeer;
    int32_t mProjectId;
    ProjectMemory& mMemory;
    std::function<void(const std::string&)> mLog;
    int32_t mDocumentId = 0;
    int32_t mFirstHelperId = 0;
    int32_t mSecondHelperId = 0;
    int32_t mPreviewPlayerId = 0;
    int32_t mPastChunkHandle = -1;
    int32_t mShortHandle = -1;
    int32_t mGuardHandle = -1;
    uint64_t mShortHeader = 0;
    uint64_t mGuardHeader = 0;
    std::mutex mMutex;
    std::condition_variable mWake;
    bool mConnected = false;
    bool mStop = false;
    std::thread mThread;
};

} // namespace standin
