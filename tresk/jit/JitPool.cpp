/*
 * Compiles LLVM IR texts on one to four worker threads and keeps each outcome by its text, so
 * equal texts share one compilation. A task moves from pending to running in takeNextTask and from
 * running to the results in finishTask. Where both mutexes are needed, the results mutex is taken
 * first; the reverse order could deadlock.
 */
#include "tresk/jit/JitPool.h"

#include "tresk/llvm/Compiler.h"
#include "tresk/llvm/LlvmStartup.h"

#include "tresk_cache/TreskCompilerCacheEntry.h"

#include "base/core/object/Assert.h"
#include "base/core/threads/Thread.h"

#include <algorithm>

namespace tresk::jit {

using base::core::SmartPtr;

size_t JitPool::IrHash::operator()(const std::string& text) const noexcept
{
    // 64-bit FNV-1a.
    uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        // Without the cast, a signed char such as -23 would be sign-extended and flip the upper
        // bits too.
        hash ^= static_cast<uint8_t>(c);
        hash *= 1099511628211ull;
    }
    return static_cast<size_t>(hash);
}

// The task must be in no list, as it has only one pair of links.
void JitPool::TaskList::append(JitTask* task)
{
    task->mPrevious = tail;
    task->mNext = nullptr;
    if (tail)
        tail->mNext.reset(task);
    else
        head.reset(task);
    tail.reset(task);
}

void JitPool::TaskList::unlink(JitTask* task)
{
    // Relinking may drop the list's last reference while the task's links are still to be cleared.
    const SmartPtr<JitTask> keep(task);
    if (task->mPrevious)
        task->mPrevious->mNext = task->mNext;
    else
        head = task->mNext;
    if (task->mNext)
        task->mNext->mPrevious = task->mPrevious;
    else
        tail = task->mPrevious;
    task->mNext = nullptr;
    task->mPrevious = nullptr;
}

size_t JitPool::TaskList::size() const
{
    size_t count = 0;
    for (JitTask* task = head.get(); task != nullptr; task = task->mNext.get())
        ++count;
    return count;
}

JitPool& JitPool::instance()
{
    // Never deleted, so worker threads cannot outlive it at exit.
    static JitPool* const pool = new JitPool(base::core::getNumberOfProcessors());
    return *pool;
}

JitPool::JitPool(int32_t processorCount, CompileFunction compile) : mCompile(std::move(compile))
{
    tresk::llvm::initialiseLlvm();
    tresk::llvm::installFatalErrorHandler(&onLlvmFatalError, nullptr);
    // 16 processors give 4 workers, and 0 gives 1.
    const int32_t count = std::clamp(processorCount, 1, 4);
    mWorkers.reserve(static_cast<size_t>(count));
    // Every worker is built before the first thread starts: a construction
    // error then leaves no thread behind that uses this pool.
    for (int32_t i = 0; i < count; ++i) {
        WorkerRecord& record = mWorkers.emplace_back();
        record.index = i;
        record.worker = std::make_unique<JitWorker>(i);
    }
    for (WorkerRecord& record : mWorkers) {
        JitWorker* const worker = record.worker.get();
        const std::string name = "JIT-" + std::to_string(record.index + 1);
        record.thread.reset(new base::core::LambdaThread([this, worker] { worker->run(*this); }, name.c_str(), 4));
        record.thread->start();
    }
}

JitRequest JitPool::request(tresk_cache::TreskCompilerCacheEntry* entry)
{
    std::string text = entry->getLlvmIr().toStdString();
    // Held through the queue search as well: otherwise a task could finish between the two
    // lookups, be missed in both and be compiled again.
    const std::lock_guard results(mResultsMutex);
    // A failed compilation is stored as null, so a request with both parts null means failure,
    // without a retry.
    if (const auto found = mResults.find(text); found != mResults.end())
        return JitRequest{found->second, nullptr};
    const std::lock_guard queue(mQueueMutex);
    for (const TaskList* list : {&mPending, &mRunning}) {
        for (JitTask* task = list->head.get(); task != nullptr; task = task->mNext.get()) {
            if (task->getIrText() == text)
                return JitRequest{nullptr, SmartPtr<JitTask>(task)};
        }
    }
    const SmartPtr<JitTask> task(new JitTask(entry, std::move(text)));
    mPending.append(task.get());
    mWorkSignal.notify_one();
    return JitRequest{nullptr, task};
}

SmartPtr<JitTask> JitPool::takeNextTask()
{
    std::unique_lock queue(mQueueMutex);
    // Waits again if woken with nothing pending.
    mWorkSignal.wait(queue, [this] { return mPending.head != nullptr; });
    const SmartPtr<JitTask> task = mPending.head;
    mPending.unlink(task.get());
    mRunning.append(task.get());
    return task;
}

// The task must be failed or done. Under both locks, request finds it either running or in the
// results.
void JitPool::finishTask(JitTask* task)
{
    const std::lock_guard results(mResultsMutex);
    const std::lock_guard queue(mQueueMutex);
    switch (task->getState()) {
    case JitTask::STATE_FAILED: mResults.emplace(task->getIrText(), nullptr); break;
    case JitTask::STATE_DONE: mResults.emplace(task->getIrText(), task->getComponent()); break;
    default: BASE_FATAL_STATE("Unreachable");
    }
    // This may release the pool's last reference, so the caller needs its own to go on using the
    // task.
    mRunning.unlink(task);
}

void JitPool::compile(JitWorker& worker, JitTask& task)
{
    // A function given to the constructor replaces the worker's own compilation.
    if (mCompile)
        mCompile(worker, task);
    else
        worker.compile(task);
}

size_t JitPool::pendingCount()
{
    const std::lock_guard queue(mQueueMutex);
    return mPending.size();
}

size_t JitPool::runningCount()
{
    const std::lock_guard queue(mQueueMutex);
    return mRunning.size();
}

} // namespace tresk::jit
