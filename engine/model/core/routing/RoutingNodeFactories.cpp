// The nodes of the routing classes (engine/nodes/routing/), one createNode
// each. Model thread.
#include "engine/model/core/routing/AudioInRoutingComponent.h"
#include "engine/model/core/routing/AudioOutRoutingComponent.h"
#include "engine/model/core/routing/AudioSidechainRoutingComponent.h"
#include "engine/model/core/routing/ComputerKeyboardSource.h"
#include "engine/model/core/routing/ControlScriptNoteSource.h"
#include "engine/model/core/routing/DestinationSelector.h"
#include "engine/model/core/routing/DirectMidiNoteDestination.h"
#include "engine/model/core/routing/DirectMidiNoteSource.h"
#include "engine/model/core/routing/EngineDeviceMidiNoteDestination.h"
#include "engine/model/core/routing/EngineHardwareAudioDestination.h"
#include "engine/model/core/routing/EngineHardwareAudioSource.h"
#include "engine/model/core/routing/MidiOutRoutingComponent.h"
#include "engine/model/core/routing/MonitoringAudioDestination.h"
#include "engine/model/core/routing/MonitoringRouter.h"
#include "engine/model/core/routing/MonitoringRouterAudioDestination.h"
#include "engine/model/core/routing/NoteSidechainRoutingComponent.h"
#include "engine/model/core/routing/OmniNoteSource.h"
#include "engine/model/core/routing/OnscreenKeyboardSource.h"
#include "engine/model/core/routing/SelectableAudioSource.h"
#include "engine/model/core/routing/SelectableNoteSource.h"
#include "engine/model/core/routing/SendAudioSource.h"
#include "engine/model/core/routing/TrackAudioDestination.h"
#include "engine/model/core/routing/TrackNoteDestination.h"

#include "engine/nodes/routing/DestinationNodes.h"
#include "engine/nodes/routing/DirectMidiNoteDestinationNode.h"
#include "engine/nodes/routing/NoteInputSourceNodes.h"
#include "engine/nodes/routing/RoutingComponentNodes.h"
#include "engine/nodes/routing/SourceNodes.h"

#include "engine/model/core/routing/SourceSelector.h"

#include "zorva_core/SourceIoBus.h"

namespace zrv::core {

engine::EngineNode* SelectableAudioSource::createNode() { return new SelectableAudioSourceNode(*this); }
engine::EngineNode* SendAudioSource::createNode() { return new SendAudioSourceNode(*this); }
engine::EngineNode* EngineHardwareAudioSource::createNode() { return new EngineHardwareAudioSourceNode(*this); }
engine::EngineNode* SelectableNoteSource::createNode() { return new SelectableNoteSourceNode(*this); }
engine::EngineNode* ComputerKeyboardSource::createNode() { return new ComputerKeyboardSourceNode(*this); }
engine::EngineNode* OmniNoteSource::createNode() { return new OmniNoteSourceNode(*this); }
engine::EngineNode* OnscreenKeyboardSource::createNode() { return new OnscreenKeyboardSourceNode(*this); }
engine::EngineNode* ControlScriptNoteSource::createNode() { return new ControlScriptNoteSourceNode(*this); }
engine::EngineNode* DirectMidiNoteSource::createNode() { return new DirectMidiNoteSourceNode(*this); }

engine::EngineNode* TrackAudioDestination::createNode() { return new TrackAudioDestinationNode(*this); }
engine::EngineNode* MonitoringAudioDestination::createNode() { return new MonitoringAudioDestinationNode(*this); }
engine::EngineNode* MonitoringRouterAudioDestination::createNode()
{
    return new MonitoringRouterAudioDestinationNode(*this);
}
engine::EngineNode* EngineHardwareAudioDestination::createNode()
{
    return new EngineHardwareAudioDestinationNode(*this);
}
engine::EngineNode* TrackNoteDestination::createNode() { return new TrackNoteDestinationNode(*this); }
engine::EngineNode* EngineDeviceMidiNoteDestination::createNode()
{
    return new EngineDeviceMidiNoteDestinationNode(*this);
}
engine::EngineNode* DirectMidiNoteDestination::createNode() { return new DirectMidiNoteDestinationNode(*this); }
engine::EngineNode* DestinationSelector::createNode() { return new DestinationSelectorNode(*this); }
engine::EngineNode* MonitoringRouter::createNode() { return new MonitoringRouterNode(*this); }

engine::EngineNode* AudioInRoutingComponent::createNode()
{
    return new AudioInputSourceRoutingComponentNode(this, getSource(), getHasSource());
}
engine::EngineNode* AudioSidechainRoutingComponent::createNode()
{
    return new SidechainAudioSourceRoutingComponentNode(this, getSource(), getHasSource());
}
engine::EngineNode* NoteSidechainRoutingComponent::createNode()
{
    return new NoteSourceRoutingComponentNode(this, getSource(), getHasSource());
}
engine::EngineNode* AudioOutRoutingComponent::createNode()
{
    return new AudioOutDestinationRoutingComponentNode(this, getSourceToPull());
}
engine::EngineNode* MidiOutRoutingComponent::createNode()
{
    return new NoteOutDestinationRoutingComponentNode(this, getSourceToPull());
}

} // namespace zrv::core
