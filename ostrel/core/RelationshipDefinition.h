// A property whose value is one model object or a list of them.
//
// Only the place in the definition tree exists so far; reference kinds,
// target classes and counts come with the relationship definitions.
#pragma once

#include "ostrel/core/PropertyDefinition.h"

namespace ostrel::core {

class RelationshipDefinition : public PropertyDefinition {
public:
    using PropertyDefinition::PropertyDefinition;
};

} // namespace ostrel::core
