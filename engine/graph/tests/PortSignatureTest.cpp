// Port signatures: what a processor class asks of its description, checked
// by its creator, which builds the silent processor for a description that
// does not fit; and the empty-callback rule's outport clearing.
#include "engine/graph/PortSignature.h"
#include "engine/graph/ProcessorDescription.h"
#include "engine/graph/SilentProcessor.h"

#include "engine/graph/EventRecords.h"
#include "engine/graph/Ports.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

namespace {

using namespace engine;

// The list gets its full size first and is then filled by index, so an empty initializer gives a
// list with no ports.
PortTypeList codes(std::initializer_list<uint32_t> list)
{
    PortTypeList types(list.size());
    uint64_t i = 0;
    for (uint32_t code : list)
        types[i++] = code;
    return types;
}

// The creator may stay null for tests that build a processor directly or only ask whether a
// description is accepted.
ProcessorDescription describe(std::initializer_list<uint32_t> in, std::initializer_list<uint32_t> out,
                              ProcessorCreatorSingletonBase* creator = nullptr)
{
    ProcessorDescription description;
    description.inportTypes = codes(in);
    description.outportTypes = codes(out);
    description.creator = creator;
    return description;
}

// Audio then a boolean parameter in, one audio out: the shape a mute has.
class alignas(64) GatedProcessor final : public DynamicPortsProcessor {
public:
    // Inports are checked by position and both are required. The output rule has a minimum and a
    // maximum of 1, so a second audio outport is refused although its kind is right.
    static constexpr PortSignature kPortSignature{portRule({kFloatAudioPort, kBooleanParameterPort}, 2),
                                                  portRule({kFloatAudioPort}, 1, kNoPort, 1)};
    // Counts constructor runs, so a test can tell that the class was not even built and thrown
    // away. The count is shared by the whole program, so compare it with an earlier reading, not
    // with a fixed number.
    static inline int constructed = 0;

    explicit GatedProcessor(const ProcessorDescription& description)
    {
        ++constructed;
        setup(description);
    }
    void handleMessage(int32_t, Arguments*) noexcept override {}
};

TEST(PortSignature, KindsMatchTheirCodes)
{
    // Codes under in must match the kind, codes under out must not. Kinds may overlap: 25 matches
    // both the discrete and the boolean parameter kind, but not the integer value kind.
    struct Case {
        PortKind kind;
        std::vector<uint32_t> in;
        std::vector<uint32_t> out;
    };
    const Case cases[] = {
        {kFloatAudioPort, {0, 1, 2, 3}, {4, 8, 24, 29, 0x8008}},
        {kEventPort, {8, 14, 23}, {7, 24, 0x8008}},
        {kDiscreteParameterPort, {24, 25, 28}, {23, 29}},
        {kBooleanParameterPort, {25}, {24, 13}},
        {kIntegerValuePort, {13, 24}, {9, 25}},
        {kAnyPort, {0, 13, 29, 0x8008}, {}},
        {kNoPort, {}, {0, 25, 29}},
    };
    for (const Case& c : cases) {
        for (uint32_t code : c.in)
            EXPECT_TRUE(c.kind.matches(code)) << code;
        for (uint32_t code : c.out)
            EXPECT_FALSE(c.kind.matches(code)) << code;
    }
}

TEST(PortSignature, RulesCheckKindsPerIndexAndCounts)
{
    // One integer value port is required, followed by up to three audio ports, 4 in total. So {13,
    // 0, 1} fits, {} is below the minimum, {24, 25} has a wrong kind at index 1, and five codes
    // exceed the maximum.
    const PortRule rule = portRule({kIntegerValuePort}, 1, kFloatAudioPort, 4);
    struct Case {
        std::initializer_list<uint32_t> codes;
        bool fits;
    };
    const Case cases[] = {
        {{24}, true},      {{13, 0, 1}, true}, {{}, false},           {{0}, false},
        {{24, 25}, false}, {{24, 29}, false},  {{24, 0, 0, 0}, true}, {{24, 0, 0, 0, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rule.fits(codes(c.codes)), c.fits) << c.codes.size() << " codes";
}

TEST(PortSignature, TheCreatorBuildsTheSilentProcessorForADescriptionThatDoesNotFit)
{
    ProcessorCreatorSingletonBase* creator = &ProcessorCreatorSingleton<GatedProcessor>::instance();
    // The block size is global state: it is set before any processor is built and put back to 0 at
    // the end, so that later tests don't inherit it.
    setCurrentEngineBlockSize(64);
    // A missing port, a mistyped one (audio read as events), an extra outport.
    const std::initializer_list<uint32_t> refusedIns[] = {{0}, {0, 0}, {25, 0}};
    // {25, 0} holds both required kinds in the wrong order and is still refused, because kinds are
    // checked per index.
    for (const auto& in : refusedIns) {
        const ProcessorDescription description = describe(in, {1}, creator);
        EXPECT_FALSE(creator->accepts(description));
        const int before = GatedProcessor::constructed;
        // A refusal still yields a usable object, owned by the caller, so code that builds a graph
        // gets a processor and not null.
        const std::unique_ptr<Processor> processor(creator->create(description, {}));
        EXPECT_EQ(GatedProcessor::constructed, before) << "never built from what it refuses";
        ASSERT_NE(dynamic_cast<SilentProcessor*>(processor.get()), nullptr);
        EXPECT_EQ(processor->getInportCount(), 0u);
        ASSERT_EQ(processor->getOutportCount(), 1u);
        // The callback is refreshed before it is read. It comes out empty, so no processing will
        // fill the outport, and its buffer must already be silent.
        processor->refreshProcessCallback();
        EXPECT_TRUE(processor->processCallback().isEmpty());
        const auto* out = static_cast<const AudioBuffer*>(processor->getOutport(0)->resolveBuffer());
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->channels, 2u);
        EXPECT_TRUE(out->isConstant());
        EXPECT_EQ(out->samples()[0], 0.0f);
    }
    // The inports fit here, so the second outport alone causes the refusal.
    const ProcessorDescription extra = describe({0, 25}, {0, 0}, creator);
    EXPECT_FALSE(creator->accepts(extra));
    // Raw storage for construction in place, aligned to 64 as the class demands. Unlike create,
    // construct returns null on a refusal and puts no substitute there, so there is nothing to
    // destroy.
    alignas(64) unsigned char memory[sizeof(GatedProcessor)];
    EXPECT_EQ(creator->construct(memory, extra, {}), nullptr) << "construct refuses too";

    // Audio code 1 does as well as 0, since the rule asks for a kind and not for one exact code.
    const ProcessorDescription fits = describe({1, 25}, {1}, creator);
    ASSERT_TRUE(creator->accepts(fits));
    const std::unique_ptr<Processor> gated(creator->create(fits, {}));
    EXPECT_NE(dynamic_cast<GatedProcessor*>(gated.get()), nullptr);
    setCurrentEngineBlockSize(0);
}

TEST(PortSignature, AClassWithoutASignatureTakesAnyDescription)
{
    // Declares no kPortSignature, so the creator has no rule to apply and accepts even code
    // 0x8008. Only accepts is called; no instance is built.
    class alignas(64) Open final : public DynamicPortsProcessor {
    public:
        explicit Open(const ProcessorDescription& description) { setup(description); }
        void handleMessage(int32_t, Arguments*) noexcept override {}
    };
    EXPECT_TRUE(ProcessorCreatorSingleton<Open>::instance().accepts(describe({29, 0x8008}, {})));
}

TEST(SilentProcessor, ClearOutportsSilencesAudioAndEmptiesEvents)
{
    setCurrentEngineBlockSize(16);
    const ProcessorDescription description = describe({}, {3, 25, 12});
    SilentProcessor silent(description);
    auto* audio = static_cast<AudioBuffer*>(silent.getOutport(0)->ownBuffer());
    // Fills 16 frames of 8 channels with 1.0, so that the silence checked below can only come from
    // the clearing.
    audio->mode = 8;
    for (int i = 0; i < 16 * 8; ++i)
        audio->samples()[i] = 1.0f;
    auto* gate = static_cast<EventOutport*>(silent.getOutport(1));
    // The event must really be queued, or the count of 0 after clearing would prove nothing.
    ASSERT_TRUE(gate->pushBoolEvent(0, true));
    clearOutports(silent);
    EXPECT_TRUE(audio->isConstant());
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(audio->samples()[i], 0.0f) << i;
    EXPECT_EQ(gate->getEventCount(), 0);
    // This outport never received an event, so clearing also has to cope with one that is already
    // empty.
    EXPECT_EQ(static_cast<EventOutport*>(silent.getOutport(2))->getEventCount(), 0);
    setCurrentEngineBlockSize(0);
}

} // namespace
