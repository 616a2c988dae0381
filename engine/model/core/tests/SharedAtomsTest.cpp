// The shared resource atom and its do-nothing processor with the processor
// creator, and the assigned controller's applies.
#include "engine/model/core/SharedResourceAtom.h"
#include "engine/model/core/tests/model/TestModel.h"
#include "engine/model/tests/ModelTests.h"

#include "engine/graph/BlockTimeInfo.h"
#include "engine/graph/Ports.h"
#include "engine/graph/ProcessorDescription.h"

#include "zorva_core/AssignedController.h"
#include "zorva_core/AssignedControllerClass.h"
#include "zorva_core/SharedResourceAtomClass.h"
#include "zorva_core/SourceAtomClass.h"
#include "zorva_core_test/TestSharedResourceAtom.h"
#include "zorva_core_test/TestSharedResourceAtomClass.h"
#include "zorva_core_test/ZorvaCoreTestModule.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

namespace {

using engine::ProcessorCreatorSingleton;
using engine::ProcessorDescription;
using modeltests::makeAs;
using zrv::core::SharedResourceAtomProcessor;
using zrv::core_test::core;

using Creator = ProcessorCreatorSingleton<SharedResourceAtomProcessor>;

// Sizes each port type list before filling it by index, so the order of the codes becomes the
// order of the ports: describe({0}, {1, 0}) yields one inport of type 0, then an outport of type 1
// followed by one of type 0. The description keeps a pointer to the creator singleton and does not
// own it.
ProcessorDescription describe(std::initializer_list<uint32_t> inports, std::initializer_list<uint32_t> outports)
{
    ProcessorDescription description;
    description.inportTypes = engine::PortTypeList(inports.size());
    description.outportTypes = engine::PortTypeList(outports.size());
    uint64_t i = 0;
    for (uint32_t code : inports)
        description.inportTypes[i++] = code;
    // The counter serves both loops and has to start again here. With inports {0} and outports {1,
    // 0} it would otherwise begin at index 1, leave outport 0 unset and write past the end at
    // index 2.
    i = 0;
    for (uint32_t code : outports)
        description.outportTypes[i++] = code;
    description.creator = &Creator::instance();
    return description;
}

TEST(ProcessorCreator, ConstructsInGivenMemoryAndNothingInNone)
{
    const ProcessorDescription description = describe({}, {});
    // Without memory to build in, the creator answers null instead of allocating some of its own.
    EXPECT_EQ(Creator::instance().construct(nullptr, description, {}), nullptr);

    // The caller supplies the storage, so it must be large enough and aligned for the processor.
    // The address comparison below shows that the object is built at the very start of it.
    alignas(64) unsigned char memory[sizeof(SharedResourceAtomProcessor)];
    engine::Processor* made = Creator::instance().construct(memory, description, {});
    EXPECT_EQ(static_cast<void*>(made), static_cast<void*>(memory));
    // The object sits in a local array, so it is ended by an explicit destructor call. Deleting it
    // would hand stack memory to the allocator.
    made->~Processor();
}

TEST(ProcessorCreator, CreatesOn64ByteAlignedStorageAndNamesTheClass)
{
    const ProcessorDescription description = describe({}, {});
    // All four processors stay alive together, so each has storage of its own. A single address
    // that is a multiple of 64 could be chance.
    std::unique_ptr<engine::Processor> processors[4];
    for (auto& processor : processors) {
        processor.reset(Creator::instance().create(description, {4, 1}));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(processor.get()) % 64, 0u);
    }
    const char* name = Creator::instance().typeName();
    EXPECT_STREQ(name, "zrv::core::SharedResourceAtomProcessor");
    // On two const char pointers this compares addresses, not text: repeated calls must give the
    // same string, so the name can be kept without copying it.
    EXPECT_EQ(Creator::instance().typeName(), name);
    EXPECT_EQ(&Creator::instance(), &Creator::instance());
}

// Bound to itself with a function that does nothing: it takes part in its
// parent's steps and changes nothing.
TEST(SharedResourceAtomProcessor, WithoutPortsIsReadyAndRunsANonEmptyCallback)
{
    const ProcessorDescription description = describe({}, {});
    std::unique_ptr<engine::Processor> processor(Creator::instance().create(description, {}));
    EXPECT_EQ(processor->getInportCount(), 0u);
    EXPECT_EQ(processor->getOutportCount(), 0u);
    EXPECT_TRUE(processor->isReady());
    EXPECT_TRUE(processor->processCallback().isEmpty()) << "not refreshed yet";
    // Creating a processor leaves its callback empty. This call binds it, and the object bound is
    // the processor itself.
    processor->refreshProcessCallback();
    EXPECT_FALSE(processor->processCallback().isEmpty());
    EXPECT_EQ(processor->processCallback().object(), processor.get());
    engine::BlockTimeInfo time;
    EXPECT_TRUE(engine::ProcessCallback::invoke(processor->processCallback(), &time));
    processor->handleMessage(7, nullptr); // ignored
}

TEST(SharedResourceAtomProcessor, HasThePortsOfItsDescriptionAndWaitsForItsInport)
{
    // The block size is set through a free function, not on the processor, so it would carry over
    // into later tests. It is set before the processor is created and put to 0 at the end.
    engine::setCurrentEngineBlockSize(64);
    const ProcessorDescription description = describe({0}, {1, 0});
    std::unique_ptr<engine::Processor> processor(Creator::instance().create(description, {}));
    ASSERT_EQ(processor->getInportCount(), 1u);
    ASSERT_EQ(processor->getOutportCount(), 2u);
    // One unconnected inport is enough to hold readiness back, while the two outports need nothing
    // connected. Compare the processor without ports, which is ready at once.
    EXPECT_FALSE(processor->isReady());
    engine::AudioOutport source(64, 1);
    processor->connectInport(0, &source);
    EXPECT_TRUE(processor->isReady());
    engine::setCurrentEngineBlockSize(0);
}

// A subclass that names no creator of its own gets the shared-resource one.
TEST(SharedResourceAtom, NamesTheSharedResourceProcessorsCreator)
{
    // Called for its effect alone, before the test module's instance is asked for a class.
    zrv::core_test::testModel();
    const auto atom = makeAs<zrv::core::SharedResourceAtom>(
        zrv::core_test::ZorvaCoreTestModule::instance()->getTestSharedResourceAtomClass());
    ASSERT_NE(atom, nullptr);
    EXPECT_EQ(atom->getProcessorCreator(), &Creator::instance());
    EXPECT_EQ(atom->getProcessorCreator(), atom->getProcessorCreator());
}

TEST(SharedAtomsDeathTest, TheAbstractClassesMakeNoInstances)
{
    // The casts give both entries one pointer type, which the braced list needs for its element
    // type to be deduced.
    for (ostrel::core::ClassDefinition* cls :
         {static_cast<ostrel::core::ClassDefinition*>(core()->getSharedResourceAtomClass()),
          static_cast<ostrel::core::ClassDefinition*>(core()->getSourceAtomClass())}) {
        SCOPED_TRACE(cls->getQualifiedName().toStdString());
        EXPECT_TRUE(cls->isAbstract());
        // The death test runs the statement in a child process, so the loop survives the first
        // abort and goes on to the second class. The trace above names the class when a check
        // fails.
        EXPECT_DEATH(cls->createInstance(), "Cannot allocate an instance of a class that is abstract");
    }
}

TEST(AssignedController, StartsNilAndStoresAChangedUuidWhole)
{
    const auto controller = makeAs<zrv::core::AssignedController>(core()->getAssignedControllerClass());
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->getAssignmentId(), base::core::UUID());
    EXPECT_EQ(controller->getIndexInGroup(), 0);

    std::array<uint8_t, 16> bytes{};
    // Gives the bytes 0xA0 to 0xAF, all different, so a byte lost or moved on the way would show
    // in the comparison.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(0xA0 + i);
    const base::core::UUID held(bytes);
    controller->applyAssignmentId(held);
    EXPECT_EQ(controller->getAssignmentId(), held);
    // Applying the id already held must leave it as it is.
    controller->applyAssignmentId(held);
    EXPECT_EQ(controller->getAssignmentId(), held);

    // Turns the last byte from 0xAF into 0x50 and leaves the other fifteen alone. A comparison
    // that stopped before the last byte would take the two ids for equal and keep the old one.
    bytes[15] ^= 0xFF;
    const base::core::UUID lastByteDiffers(bytes);
    controller->applyAssignmentId(lastByteDiffers);
    EXPECT_EQ(controller->getAssignmentId().bytes(), bytes);

    // A negative index is stored as given, with no clamping to 0.
    controller->applyIndexInGroup(-3);
    EXPECT_EQ(controller->getIndexInGroup(), -3);
}

} // namespace
