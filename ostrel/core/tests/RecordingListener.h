// A change listener that records each notification as a line of text, with
// its own name, the relationship's name, the object and the flag.
#pragma once

#include "testing/ostrel_model/TestObjects.h"

#include "ostrel/core/objects/ModelChangeListener.h"
#include "ostrel/core/objects/Relationship.h"

#include <string>
#include <vector>

namespace ostrel::test_schema {

class RecordingListener : public core::ModelChangeListener {
public:
    RecordingListener(std::string name, std::vector<std::string>& log) : mName(std::move(name)), mLog(log) {}

    void oneToOneChanging(core::Relationship* r, core::ModelObject* newTarget, bool deleteOld) override
    {
        add("set " + relationship(r) + " " + describe(newTarget) + (deleteOld ? " deleting" : ""));
    }
    void itemInserting(core::Relationship* r, core::ModelObject* item, int32_t index) override
    {
        add("insert " + relationship(r) + " " + describe(item) + " at " + std::to_string(index));
    }
    void itemRemoving(core::Relationship* r, core::ModelObject* item, int32_t index, bool deleted) override
    {
        add("remove " + relationship(r) + " " + describe(item) + " at " + std::to_string(index) +
            (deleted ? " deleted" : ""));
    }
    void allItemsRemoving(core::Relationship* r) override { add("clear " + relationship(r)); }

private:
    static std::string relationship(core::Relationship* r)
    {
        return r ? describe(r->getOwner()) + "." + r->getName().toStdString() : "null";
    }
    void add(const std::string& line) { mLog.push_back(mName + ": " + line); }

    std::string mName;
    std::vector<std::string>& mLog;
};

// Sets a class's flag for every object, also those a read creates, and
// clears it again.
template <typename T>
class WantsDescendants {
public:
    WantsDescendants() { T::sWantsDescendants = true; }
    ~WantsDescendants() { T::sWantsDescendants = false; }
    WantsDescendants(const WantsDescendants&) = delete;
    WantsDescendants& operator=(const WantsDescendants&) = delete;
};

} // namespace ostrel::test_schema
