// The nodes of the routing classes (engine/nodes/routing/), one createNode
// each. Model thread.
#include "engine/model/core/routing/AudioInRoutingComponent.h"
#include "engine/model/core/routing/AudioOutRoutingComponent.h"
#include "engine/model/core/routing/AudioSidechainRoutingComponent.h"
#include "engine/model/core/routing/ComputerKeyboardSource.h"
#include "engine/model/core/routing/ControlScriptNoteSource.h"
#include "engine/model/core/routing/DestinationSelector.h"
#include "engine/model/core/routing/DeviceMidiNoteDestination.h"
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

// Makes a fresh node at each call and keeps no reference to it, so the caller decides how long it
// lives. A derived source without its own createNode gets this node type too. A recording delay
// applied before the node exists was only stored, never posted, so the node has to take it from
// the model object passed here.
engine::EngineNodePtr SelectableAudioSource::createNode() { return std::make_unique<SelectableAudioSourceNode>(*this); }
engine::EngineNodePtr SendAudioSource::createNode() { return std::make_unique<SendAudioSourceNode>(*this); }
engine::EngineNodePtr EngineHardwareAudioSource::createNode()
{
    // Channel routing, bus type and the VU meter's node are taken at this moment, so they must be
    // set on the model object before the call.
    return std::make_unique<EngineHardwareAudioSourceNode>(*this);
}
// Receives both messages that SelectableNoteSource posts, MIDI channel and recording delay; values
// applied earlier come from the model object.
engine::EngineNodePtr SelectableNoteSource::createNode() { return std::make_unique<SelectableNoteSourceNode>(*this); }
engine::EngineNodePtr ComputerKeyboardSource::createNode()
{
    return std::make_unique<ComputerKeyboardSourceNode>(*this);
}
// The merged inputs are not passed here: the document's root node fills them in later.
engine::EngineNodePtr OmniNoteSource::createNode() { return std::make_unique<OmniNoteSourceNode>(*this); }
engine::EngineNodePtr OnscreenKeyboardSource::createNode()
{
    return std::make_unique<OnscreenKeyboardSourceNode>(*this);
}
engine::EngineNodePtr ControlScriptNoteSource::createNode()
{
    // The target of kIncludeInAllInputsMessage; a switch applied before this call was not posted.
    return std::make_unique<ControlScriptNoteSourceNode>(*this);
}
// The node keeps the MIDI input open for its life, so the port stays in use as long as the caller
// keeps the result.
engine::EngineNodePtr DirectMidiNoteSource::createNode() { return std::make_unique<DirectMidiNoteSourceNode>(*this); }

// Source edits made before this call changed just the model list, so a destination's node starts
// from the list as it stands now. Whether the node class is a DestinationIoBusNode also decides
// which arguments DestinationIoBus::insertSource sends.
engine::EngineNodePtr TrackAudioDestination::createNode() { return std::make_unique<TrackAudioDestinationNode>(*this); }
engine::EngineNodePtr MonitoringAudioDestination::createNode()
{
    return std::make_unique<MonitoringAudioDestinationNode>(*this);
}
engine::EngineNodePtr MonitoringRouterAudioDestination::createNode()
{
    return std::make_unique<MonitoringRouterAudioDestinationNode>(*this);
}
engine::EngineNodePtr EngineHardwareAudioDestination::createNode()
{
    // The target of kCueAndPreviewMessage, besides the messages common to destinations.
    return std::make_unique<EngineHardwareAudioDestinationNode>(*this);
}
engine::EngineNodePtr TrackNoteDestination::createNode() { return std::make_unique<TrackNoteDestinationNode>(*this); }
engine::EngineNodePtr EngineDeviceMidiNoteDestination::createNode()
{
    return std::make_unique<EngineDeviceMidiNoteDestinationNode>(*this);
}
// A null result is valid, so callers must allow for it. With no node, the DestinationIoBus
// overrides return after changing the list and post nothing.
engine::EngineNodePtr DeviceMidiNoteDestination::createNode() { return nullptr; }
engine::EngineNodePtr DirectMidiNoteDestination::createNode()
{
    // As with the MIDI input, the node's lifetime is the time the MIDI output stays open.
    return std::make_unique<DirectMidiNoteDestinationNode>(*this);
}
engine::EngineNodePtr DestinationSelector::createNode() { return std::make_unique<DestinationSelectorNode>(*this); }
// The target of the solo-as-cue and mono preview messages; switches set earlier are read from the
// model object.
engine::EngineNodePtr MonitoringRouter::createNode() { return std::make_unique<MonitoringRouterNode>(*this); }

engine::EngineNodePtr AudioInRoutingComponent::createNode()
{
    // Components pass a pointer to themselves plus their current selection. Source and flag are
    // read once here, so a later change has to reach the node by another way.
    return std::make_unique<AudioInputSourceRoutingComponentNode>(this, getSource(), getHasSource());
}
engine::EngineNodePtr AudioSidechainRoutingComponent::createNode()
{
    // Also serves PluginAudioSidechainRoutingComponent, which overrides applyHasSource but not
    // createNode.
    return std::make_unique<SidechainAudioSourceRoutingComponentNode>(this, getSource(), getHasSource());
}
engine::EngineNodePtr NoteSidechainRoutingComponent::createNode()
{
    // Takes the same three arguments as the audio side-chain, but the node class deals in notes.
    return std::make_unique<NoteSourceRoutingComponentNode>(this, getSource(), getHasSource());
}
engine::EngineNodePtr AudioOutRoutingComponent::createNode()
{
    // Works in the opposite direction: instead of a source to read from, the node gets the object
    // that it points at the device's audio. There is no has-source flag to pass.
    return std::make_unique<AudioOutDestinationRoutingComponentNode>(this, getSourceToPull());
}
engine::EngineNodePtr MidiOutRoutingComponent::createNode()
{
    // Same arguments as for audio; the MIDI channel that this node also sets is not one of them.
    return std::make_unique<NoteOutDestinationRoutingComponentNode>(this, getSourceToPull());
}

} // namespace zrv::core
