#include "ostrel/core/manager/ObjectManagerAction.h"

#include "base/core/threads/Semaphore.h"

namespace ostrel::core {

void ObjectManagerAction::run() { mManager->exec(*this); }

ExecAndNotifyAction::~ExecAndNotifyAction() { releaseCaller(); }

void ExecAndNotifyAction::releaseCaller()
{
    // The caller may destroy the action and the semaphore as soon as it is
    // released: neither is touched afterwards.
    if (base::core::Semaphore* done = std::exchange(mDone, nullptr))
        done->release();
}

void ExecAndNotifyAction::execute(ObjectManager* manager)
{
    mAction.setManager(manager);
    try {
        mAction.run();
    } catch (...) {
        releaseCaller();
        throw;
    }
    releaseCaller();
}

void ShutdownAction::execute(ObjectManager* manager) { manager->shutdown(); }

} // namespace ostrel::core
