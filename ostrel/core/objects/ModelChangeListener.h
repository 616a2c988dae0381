// The observer of one model object's relationships and, through bubbling,
// of its whole subtree. Every call comes before the change is made, with
// the relationship member whose content changes. Called on the model's
// thread.
#pragma once

#include "base/core/object/Object.h"

#include <cstdint>

namespace ostrel::core {

class ModelObject;
class Relationship;

class ModelChangeListener : public base::core::Object {
public:
    virtual void oneToOneChanging(Relationship* relationship, ModelObject* newTarget, bool deleteOld) = 0;
    virtual void itemInserting(Relationship* relationship, ModelObject* item, int32_t index) = 0;
    virtual void itemRemoving(Relationship* relationship, ModelObject* item, int32_t index, bool deleted) = 0;
    virtual void allItemsRemoving(Relationship* relationship) = 0;
};

} // namespace ostrel::core
