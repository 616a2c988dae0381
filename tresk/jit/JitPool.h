// The process-wide compiler service of the DSP language: each distinct IR
// text is compiled once, on up to four worker threads ("JIT-1" .. "JIT-4"),
// and its prototype kept for the life of the process.
//
// Lock order: the results mutex before the queue mutex (request,
// finishTask); takeNextTask takes the queue mutex alone; a task's own mutex
// is never taken while a pool mutex is held. finishTask moves a task from the
// running list into the results under both locks, so a request always finds
// an IR either in the results or in one of the lists while it compiles.
//
// Threads: request from any thread (the model side); takeNextTask and
// finishTask from the pool threads. The pool is never destroyed (its workers
// wait for work until the process ends); a pool made by a test through the
// public constructor is leaked with its threads in the same way.
#pragma once

#include "tresk/jit/JitTask.h"
#include "tresk/jit/JitWorker.h"

#include "base/core/object/Object.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace base::core {
class Thread;
}

namespace tresk::jit {

// What a request yields: a prototype compiled earlier (no task), a task that
// is queued, compiling or just finished (no prototype), or neither (the IR
// failed earlier).
struct JitRequest {
    base::core::SmartPtr<tresk::lang::ComponentInterface> prototype;
    base::core::SmartPtr<JitTask> task;
};

class JitPool {
public:
    // What a worker does with a task it took: JitWorker::compile, unless a
    // test puts a step around it.
    using CompileFunction = std::function<void(JitWorker& worker, JitTask& task)>;

    // The pool of the process, created by the first call (thread-safe) with
    // one worker per processor, at most four. Worker construction errors
    // leave this call; a later call tries again.
    static JitPool& instance();

    // Installs the LLVM fatal-error handler and starts min(max(1,
    // processorCount), 4) workers, each built on this thread.
    explicit JitPool(int32_t processorCount, CompileFunction compile = {});
    JitPool(const JitPool&) = delete;
    JitPool& operator=(const JitPool&) = delete;

    // Never waits for a compilation. The entry's IR text is the key.
    JitRequest request(tresk_cache::TreskCompilerCacheEntry* entry);

    // Worker side: blocks while nothing is pending; the task moves to the
    // running list.
    base::core::SmartPtr<JitTask> takeNextTask();
    // Worker side: files the outcome of a done or failed task in the results
    // and unlinks it from the running list. Another state ends the process.
    void finishTask(JitTask* task);
    // Worker side: compiles through the pool's compile function.
    void compile(JitWorker& worker, JitTask& task);

    size_t getWorkerCount() const { return mWorkers.size(); }
    const base::core::Thread& getWorkerThread(size_t index) const { return *mWorkers[index].thread; }
    // Tasks in the lists, for tests; any thread.
    size_t pendingCount();
    size_t runningCount();

private:
    struct IrHash {
        size_t operator()(const std::string& text) const noexcept;
    };
    struct WorkerRecord {
        std::unique_ptr<JitWorker> worker;
        base::core::SmartPtr<base::core::Thread> thread;
        int32_t index = 0;
    };
    struct TaskList {
        base::core::SmartPtr<JitTask> head;
        base::core::SmartPtr<JitTask> tail;
        void append(JitTask* task);
        void unlink(JitTask* task);
        size_t size() const;
    };

    std::mutex mResultsMutex;
    std::unordered_map<std::string, base::core::SmartPtr<tresk::lang::ComponentInterface>, IrHash> mResults;
    std::mutex mQueueMutex;
    std::condition_variable_any mWorkSignal;
    TaskList mPending;
    TaskList mRunning;
    CompileFunction mCompile;
    std::vector<WorkerRecord> mWorkers;
};

} // namespace tresk::jit
