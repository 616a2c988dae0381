#include "engine/model/core/track/Track.h"

#include "engine/model/core/ValueAtom.h"
#include "engine/model/core/track/PendingOperations.h"
#include "engine/nodes/values/AutomationRecorder.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace zrv::core {

void Track::aboutToRemoveLauncherClip(::zrv::core::NoteClipEvent*)
{
    static std::atomic<bool> seen{false};
    PendingOperations::called(seen, "track.about_to_remove_launcher_clip");
}

Track::~Track()
{
    for (ValueAtom* atom : mWaitingValueAtoms)
        atom->waitingTrackDestroyed();
}

AutomationRecorder* Track::getAutomationRecorder() const
{
    auto* source = dynamic_cast<AutomationRecorderSource*>(getNode());
    return source != nullptr ? source->getAutomationRecorder() : nullptr;
}

void Track::addWaitingValueAtom(ValueAtom* atom)
{
    if (atom != nullptr &&
        std::find(mWaitingValueAtoms.begin(), mWaitingValueAtoms.end(), atom) == mWaitingValueAtoms.end())
        mWaitingValueAtoms.push_back(atom);
}

void Track::removeWaitingValueAtom(ValueAtom* atom) { std::erase(mWaitingValueAtoms, atom); }

void Track::automationRecorderAvailable(AutomationRecorder* recorder)
{
    std::vector<ValueAtom*> waiting;
    waiting.swap(mWaitingValueAtoms);
    for (ValueAtom* atom : waiting)
        atom->recorderAvailable(recorder);
}

} // namespace zrv::core
