/*
 * Tells the engine how to run the atoms at the edges of a device. Most of them answer
 * getProcessorCreator() with the creator for their processor class, all through one template; the
 * output collector makes a whole node instead.
 */
#include "engine/model/core/devices/AudioDestinationAtom.h"
#include "engine/model/core/devices/AudioSourceAtom.h"
#include "engine/model/core/devices/DeviceInputProxyAtom.h"
#include "engine/model/core/devices/DeviceOutputCollectorAtom.h"
#include "engine/model/core/devices/DeviceOutputProxyAtom.h"
#include "engine/model/core/devices/NoteDestinationAtom.h"
#include "engine/model/core/devices/NoteSourceAtom.h"
#include "engine/model/core/devices/SumAtom.h"

#include "engine/nodes/devices/DeviceAtomProcessors.h"

#include "engine/graph/ProcessorDescription.h"

namespace zrv::core {

namespace {

// Ties an atom class to processor class P. The creator is a singleton, so all atoms of one class
// return the same pointer, and callers must not delete it.
template <typename P>
engine::ProcessorCreatorSingletonBase* creatorOf()
{
    return &engine::ProcessorCreatorSingleton<P>::instance();
}

} // namespace

engine::ProcessorCreatorSingletonBase* DeviceInputProxyAtom::getProcessorCreator() const
{
    return creatorOf<DeviceInputProxyAtomProcessor>();
}

engine::ProcessorCreatorSingletonBase* DeviceOutputProxyAtom::getProcessorCreator() const
{
    return creatorOf<DeviceOutputProxyAtomProcessor>();
}

engine::ProcessorCreatorSingletonBase* AudioSourceAtom::getProcessorCreator() const
{
    return creatorOf<AudioSourceAtomProcessor>();
}

engine::ProcessorCreatorSingletonBase* NoteSourceAtom::getProcessorCreator() const
{
    return creatorOf<NoteSourceAtomProcessor>();
}

engine::ProcessorCreatorSingletonBase* AudioDestinationAtom::getProcessorCreator() const
{
    return creatorOf<AudioDestinationAtomProcessor>();
}

engine::ProcessorCreatorSingletonBase* NoteDestinationAtom::getProcessorCreator() const
{
    return creatorOf<NoteDestinationAtomProcessor>();
}

// Uses SumProcessor, whose name does not follow the atom's as the other processors' names do.
engine::ProcessorCreatorSingletonBase* SumAtom::getProcessorCreator() const { return creatorOf<SumProcessor>(); }

engine::EngineNodePtr DeviceOutputCollectorAtom::createNode()
{
    // The atom itself fills the first two parameters, and the sum atom is looked up once, when the
    // node is made.
    return std::make_unique<DeviceOutputCollectorNode>(this, this, getSumAtom());
}

} // namespace zrv::core
