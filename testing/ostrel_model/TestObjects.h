// The test module's model and fresh objects for the runtime's tests.
#pragma once

#include "Bus.h"
#include "Clip.h"
#include "Device.h"
#include "Document.h"
#include "Project.h"
#include "Track.h"
#include "ostrel_test/BusClass.h"
#include "ostrel_test/ClipClass.h"
#include "ostrel_test/Colour.h"
#include "ostrel_test/DeviceClass.h"
#include "ostrel_test/DocumentClass.h"
#include "ostrel_test/Element.h"
#include "ostrel_test/ElementClass.h"
#include "ostrel_test/OstrelTestModule.h"
#include "ostrel_test/ProjectClass.h"
#include "ostrel_test/TrackClass.h"

#include "ostrel/core/registry/AttributeDefinition.h"
#include "ostrel/core/registry/Model.h"
#include "ostrel/core/registry/RelationshipDefinition.h"

#include "base/core/object/Object.h"
#include "base/core/text/String.h"

#include <string>
#include <vector>

namespace ostrel::test_schema {

using base::core::SmartPtr;
using base::core::String;

// The module, added to its own Model and initialised on first use; the
// first use also installs the change recorder behind recordedChanges().
OstrelTestModule* module();
core::Model* model();

// The keys of the members whose changes the engine recorded (set-and-record
// of a reported attribute or one-to-one), for every object of the module.
std::vector<std::string>& recordedChanges();

// A member definition of a class by name, as the kind asked for.
template <typename T = core::PropertyDefinition>
T* member(core::ClassDefinition* cls, const char* name)
{
    return dynamic_cast<T*>(cls->findMember(name));
}

// The array attributes of clip in member order: data, levels, steps, times,
// curve, weights, flags, labels.
std::vector<core::AttributeDefinition*> clipArrays();

// New objects as the engine makes them: relationships bound, every
// attribute at its default, and the given object id.
SmartPtr<Project> newProject(int32_t id = 0);
SmartPtr<Document> newDocument(int32_t id = 0);
SmartPtr<Track> newTrack(int32_t id = 0);
SmartPtr<Device> newDevice(int32_t id = 0);
SmartPtr<Clip> newClip(int32_t id = 0);
SmartPtr<Bus> newBus(int32_t id = 0);

} // namespace ostrel::test_schema
