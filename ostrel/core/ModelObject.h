// The base of every data object of every model. Only its place in the
// element tree exists so far; ids, owner links, member lookup,
// notifications, cloning and writing come with the model objects.
//
// Model objects are used on the thread of their object manager only.
#pragma once

#include "ostrel/core/ModelElement.h"

namespace ostrel::core {

class ModelObject : public ModelElement {};

} // namespace ostrel::core
