/*
 * Applies what the peer sent and turns failures into one-line reports. Applying goes through the
 * virtual applyToClient, whose base version refuses, so a request class has an effect only when it
 * overrides it. Two further walks serve received objects: one decides whether a graph may be used,
 * the other takes a refused graph apart. Both follow the relationship definitions of each object's
 * class and keep their state in containers instead of on the call stack.
 */
#include "ostrel/protocol/requests/Request.h"

#include "ostrel/protocol/ClientOrServer.h"
#include "ostrel/protocol/ProtocolExceptions.h"

#include "ostrel/core/io/ObjectInput.h"
#include "ostrel/core/objects/ModelObject.h"
#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/RelationshipDefinition.h"

#include "base/core/system/Report.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ostrel::protocol {

using base::core::SmartPtr;
using base::core::String;

void Request::applyToClient(ClientOrServer*)
{
    throw InvalidRequestException(String("A request of class ") + getClassDefinition()->getQualifiedName() +
                                  " is not applied by the client");
}

String Request::describe() const { return getClassDefinition()->getQualifiedName(); }

namespace {

// Every object of the graph, each once, in the order first met.
void collectGraph(core::ModelObject* root, std::vector<core::ModelObject*>& out)
{
    std::unordered_set<core::ModelObject*> seen{root};
    out.push_back(root);
    // The vector is result and queue at once: the loop also reaches objects appended while it
    // runs, and the seen set ends it on a cycle.
    for (size_t i = 0; i < out.size(); ++i) {
        core::ModelObject* object = out[i];
        std::vector<core::ModelObject*> items;
        for (core::RelationshipDefinition* relationship : object->getClassDefinition()->getRelationships())
            relationship->appendItemsTo(object, items);
        for (core::ModelObject* item : items)
            if (item && seen.insert(item).second)
                out.push_back(item);
    }
}

} // namespace

void checkReceivedGraph(core::ModelObject* object)
{
    if (!object)
        return;
    // Most messages hold nothing: they pass without a walk.
    if (std::all_of(object->getClassDefinition()->getRelationships().begin(),
                    object->getClassDefinition()->getRelationships().end(),
                    [object](core::RelationshipDefinition* r) { return r->getCount(object) == 0; }))
        return;
    // Depth first without recursion: the graph is what is being checked.
    constexpr uint64_t kSaturated = uint64_t{1} << 62;
    // One object on the current path: next is the index of the item to visit next, and expanded
    // counts the object itself plus the expansions of the items done so far.
    struct Frame {
        core::ModelObject* object;
        std::vector<core::ModelObject*> items;
        size_t next = 0;
        uint64_t expanded = 1;
    };
    // Holds the full expansion of each object already left, so a further holder adds the number
    // without a second walk.
    std::unordered_map<core::ModelObject*, uint64_t> finished;
    std::unordered_set<core::ModelObject*> onPath;
    std::vector<Frame> path;
    const auto enter = [&](core::ModelObject* o) {
        if (path.size() >= io::ObjectInput::MAXIMUM_NESTING)
            throw InvalidRequestException(
                String("Refused a ") + o->getClassDefinition()->getQualifiedName() + " nested deeper than " +
                String::valueOf(static_cast<int64_t>(io::ObjectInput::MAXIMUM_NESTING)) + " levels");
        Frame frame{o, {}};
        for (core::RelationshipDefinition* relationship : o->getClassDefinition()->getRelationships())
            relationship->appendItemsTo(o, frame.items);
        onPath.insert(o);
        path.push_back(std::move(frame));
    };
    enter(object);
    uint64_t total = 0;
    while (!path.empty()) {
        // Entering an item can reallocate path and leave this reference dangling, so next is
        // advanced before the call and top is not used after it.
        Frame& top = path.back();
        if (top.next < top.items.size()) {
            core::ModelObject* item = top.items[top.next++];
            if (!item)
                continue;
            // Only an object still on the path closes a cycle; one that is finished is merely
            // shared.
            if (onPath.count(item))
                throw InvalidRequestException(String("Refused a ") + object->getClassDefinition()->getQualifiedName() +
                                              " whose " + item->getClassDefinition()->getQualifiedName() +
                                              " holds itself");
            if (const auto done = finished.find(item); done != finished.end())
                top.expanded = std::min(kSaturated, top.expanded + done->second);
            else
                enter(item);
            continue;
        }
        const Frame done = std::move(top);
        path.pop_back();
        onPath.erase(done.object);
        finished.emplace(done.object, done.expanded);
        if (path.empty())
            total = done.expanded;
        else
            path.back().expanded = std::min(kSaturated, path.back().expanded + done.expanded);
    }
    // If each object holds the next in two places, n objects expand to 2^n - 1. Ten give 1023,
    // within 2 * 10 + 1024 = 1044; eleven give 2047, above 1046, and are refused.
    if (total > 2 * static_cast<uint64_t>(finished.size()) + 1024)
        throw InvalidRequestException(String("Refused a ") + object->getClassDefinition()->getQualifiedName() +
                                      " whose " + String::valueOf(static_cast<int64_t>(finished.size())) +
                                      " objects are held in more than twice as many places");
}

void releaseReceivedGraph(core::ModelObject* object)
{
    if (!object)
        return;
    std::vector<core::ModelObject*> objects;
    collectGraph(object, objects);
    // Held while their holders let go of them.
    const std::vector<SmartPtr<core::ModelObject>> held(objects.begin(), objects.end());
    for (core::ModelObject* o : objects)
        o->releaseSharedTargets();
}

void applyReceivedRequest(Request* request, ClientOrServer* context)
{
    try {
        request->applyToClient(context);
    } catch (const InvalidRequestException& e) {
        // This exception's message already tells the whole story; the other exceptions get the
        // request's description in front.
        reportProtocolError(e.getMessage());
    } catch (const base::core::Exception& e) {
        reportProtocolError(String("Could not apply ") + request->describe() + ": " + e.getMessage());
    }
}

void reportProtocolError(const String& line)
{
    // Model messages may hold line breaks; the report stays one line.
    std::string text = line.toStdString();
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    base::core::report(String(text));
}

} // namespace ostrel::protocol
