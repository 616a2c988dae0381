// The atoms' fixture, which their tests and real-time tests share: the
// node road with test processor atoms in the root module, ports of given
// classes, the engine block size set, and the thread each processor was
// deleted on.
#pragma once

#include "engine/model/core/ports/Port.h"
#include "engine/model/core/tests/NodeRoad.h"
#include "engine/model/core/tests/model/TestProcessorAtom.h"

#include "engine/graph/ProcessorDescription.h"

#include "zorva_core/AudioPortClass.h"
#include "zorva_core_test/TestProcessorAtomClass.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <thread>
#include <vector>

namespace zrv::core_test {

inline base::core::SmartPtr<TestProcessorAtom> newProcessorAtom()
{
    testModel();
    return modeltests::makeAs<TestProcessorAtom>(ZorvaCoreTestModule::instance()->getTestProcessorAtomClass());
}

// A new port of the class in the atom's in_ports (in) or out_ports.
inline void addPort(zrv::core::Atom& atom, ostrel::core::ClassDefinition* cls, bool in)
{
    const auto port = modeltests::makeAs<zrv::core::Port>(cls);
    if (in)
        atom.insertInPort(port.get(), atom.getInPortCount());
    else
        atom.insertOutPort(port.get(), atom.getOutPortCount());
}

class AtomRoad : public NodeRoad {
protected:
    void SetUp() override
    {
        NodeRoad::SetUp();
        engine::setCurrentEngineBlockSize(64);
        onModel([this] { mModelThread = std::this_thread::get_id(); });
        TestAtomProcessor::takeDeletions();
    }
    void TearDown() override
    {
        NodeRoad::TearDown();
        engine::setCurrentEngineBlockSize(0);
        TestAtomProcessor::failNext = false;
        TestAtomProcessor::takeDeletions();
    }

    // A new atom in the root module, with ports of the classes (inports,
    // outports), held by the module.
    TestProcessorAtom* addAtom(std::initializer_list<ostrel::core::ClassDefinition*> inports,
                               std::initializer_list<ostrel::core::ClassDefinition*> outports)
    {
        TestProcessorAtom* atom = nullptr;
        onModel([&] {
            const base::core::SmartPtr<TestProcessorAtom> a = newProcessorAtom();
            for (ostrel::core::ClassDefinition* cls : inports)
                addPort(*a, cls, true);
            for (ostrel::core::ClassDefinition* cls : outports)
                addPort(*a, cls, false);
            mRoot->insertAtom(a.get(), mRoot->getAtomCount());
            atom = a.get();
        });
        return atom;
    }
    // A polyphonic atom with an audio outport in the root module of four
    // voices, the graph built.
    TestProcessorAtom* addVoicedAtom()
    {
        TestProcessorAtom* atom = addAtom({}, {core()->getAudioPortClass()});
        onModel([&] {
            mRoot->setVoices(4);
            atom->setPolyphonic(true);
            mRoot->provideNode();
        });
        return atom;
    }
    void buildGraph()
    {
        onModel([this] { mRoot->provideNode(); });
    }
    static void onAudio(const std::function<void()>& f)
    {
        std::thread audio(f);
        audio.join();
    }
    // Every deletion since the last call happened on the model thread.
    std::vector<TestAtomProcessor::Deletion> deletionsOnTheModelThread() const
    {
        const std::vector<TestAtomProcessor::Deletion> deletions = TestAtomProcessor::takeDeletions();
        for (const TestAtomProcessor::Deletion& d : deletions)
            EXPECT_EQ(d.thread, mModelThread) << "processor " << d.serial;
        return deletions;
    }

    std::thread::id mModelThread;
};

} // namespace zrv::core_test
