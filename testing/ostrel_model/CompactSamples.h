// Object graphs that use every kind of value and reference of the test
// schemas, for the compact encoding's round trips, mutation tests and fuzz
// seeds.
#pragma once

#include "testing/ostrel_model/NodeSchema.h"
#include "testing/ostrel_model/TestObjects.h"

#include <bit>
#include <cstdint>
#include <set>
#include <vector>

namespace ostrel::compact_samples {

using base::core::SmartPtr;
using base::core::String;
using namespace ostrel::test_schema;

// A "shared" reference back to an ancestor (a device to its track) makes a
// cycle of counted references. Tests done with a graph let every object
// reachable from the root give up its shared targets, so that the graph
// is freed.
inline void releaseSharedTargets(core::ModelObject* root)
{
    std::vector<SmartPtr<core::ModelObject>> objects;
    std::set<core::ModelObject*> seen;
    std::vector<core::ModelObject*> open{root};
    while (!open.empty()) {
        core::ModelObject* object = open.back();
        open.pop_back();
        if (!object || !seen.insert(object).second)
            continue;
        objects.emplace_back(object);
        for (core::RelationshipDefinition* relationship : object->getClassDefinition()->getRelationships())
            relationship->appendItemsTo(object, open);
    }
    for (const SmartPtr<core::ModelObject>& object : objects)
        object->releaseSharedTargets();
}

// Holds a graph and releases its shared targets when it goes.
template <typename T>
class Graph {
public:
    Graph() = default;
    Graph(SmartPtr<T> root) : mRoot(std::move(root)) {}
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;
    ~Graph()
    {
        if (mRoot)
            releaseSharedTargets(mRoot.get());
    }

    T* get() const { return mRoot.get(); }
    T* operator->() const { return mRoot.get(); }

private:
    SmartPtr<T> mRoot;
};

inline base::core::UUID uuidOf(uint8_t first)
{
    std::array<uint8_t, 16> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(first + 0x11 * i);
    return base::core::UUID(bytes);
}

inline void setComment(Track* track, const String& comment)
{
    member<core::StringAttributeDefinition>(module()->getTrackClass(), "comment")->setRaw(track, comment);
}

inline void setShade(Track* track, Colour* shade)
{
    member<core::EnumAttributeDefinition>(module()->getTrackClass(), "shade")->setRaw(track, shade);
}

// A project whose document has three tracks (the second with devices and a
// clip with every array kind, NaNs included), a weak selection and weak list
// with a null item, a shared template and shared list, and a master track;
// the devices point back to their tracks.
inline SmartPtr<Project> makeSampleProject()
{
    SmartPtr<Project> project = newProject(1);
    project->setNameRaw("set");
    SmartPtr<Document> document = newDocument(2);
    document->setUUID(uuidOf(0x10));
    project->setDocument(document.get());

    for (int32_t i = 0; i < 3; ++i) {
        SmartPtr<Track> track = newTrack(10 + i);
        track->setNameRaw(String(std::string("t") + std::to_string(i)));
        track->setMutedRaw(i == 1);
        track->setChannelRaw(1 + 3 * i);
        track->setPositionRaw(-1 - (int64_t{1} << (40 + i)));
        track->setGainRaw(0.25f * static_cast<float>(i));
        track->setVolumeRaw(-0.5 * i);
        track->setColourRaw(i == 2 ? Colour::red() : Colour::blue());
        setShade(track.get(), i == 0 ? Colour::green() : Colour::red());
        setComment(track.get(), String(std::string("note ") + std::to_string(i)));
        document->insertTrack(track.get(), static_cast<uint64_t>(i));
    }
    Track* second = document->getTrack(1);
    for (int32_t i = 0; i < 2; ++i) {
        SmartPtr<Device> device = newDevice(20 + i);
        device->setLevelRaw(i == 0 ? 0.75 : -2.5e300);
        device->setOwnerTrack(i == 0 ? second : document->getTrack(2));
        second->insertDevice(device.get(), static_cast<uint64_t>(i));
    }
    SmartPtr<Clip> clip = newClip(30);
    module()->getClipClass()->getSampleIdAttributeDefinition()->setRaw(clip.get(), uuidOf(0xA0));
    clip->setDataRaw({-128, 0, 127});
    clip->setLevelsRaw({-32768, 1, 32767});
    clip->setStepsRaw({INT32_MIN, -2, INT32_MAX});
    clip->setTimesRaw({INT64_MIN, 0, INT64_MAX});
    clip->setCurveRaw({std::bit_cast<float>(0x7FC01234u), -0.0f, 1e-40f});
    clip->setWeightsRaw({std::bit_cast<double>(uint64_t{0xFFF8000000000ABC}), 1.0, -1e308});
    clip->setFlagsRaw({true, false, false, true, true, false, true, false, true, true, false});
    clip->setLabelsRaw({String("a"), String(), String(u"\u00e9\U0001F3B5")});
    second->insertClip(clip.get(), 0);

    document->setSelectedTrack(second);
    document->insertMarkedTrack(document->getTrack(2), 0);
    document->insertMarkedTrack(nullptr, 1);
    document->insertMarkedTrack(document->getTrack(0), 2);
    document->insertSharedTrack(document->getTrack(0), 0);

    // A track that only the shared template holds, then the contained master.
    SmartPtr<Track> templateTrack = newTrack(40);
    templateTrack->setNameRaw("tmpl");
    document->setTemplateTrack(templateTrack.get());
    SmartPtr<Track> master = newTrack(41);
    master->setNameRaw("master");
    document->setMaster(master.get());
    return project;
}

// Three levels of nodes: children and a chain of next nodes.
inline SmartPtr<node_schema::Node> makeSampleNodeTree()
{
    using node_schema::newNode;
    SmartPtr<node_schema::Node> root = newNode(1.0f);
    root->mLabel = "root";
    for (int i = 0; i < 3; ++i) {
        SmartPtr<node_schema::Node> child = newNode(static_cast<float>(i) + 0.5f);
        SmartPtr<node_schema::Node> grandchild = newNode(-static_cast<float>(i));
        child->appendChild(grandchild.get());
        child->setNext(newNode(100.0f + static_cast<float>(i)).get());
        root->appendChild(child.get());
    }
    return root;
}

} // namespace ostrel::compact_samples
