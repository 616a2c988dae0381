/*
 * Checks what each port code creates, how inports read outports through forwards, how events are
 * carried over between blocks, and how a processor builds and connects its ports from a
 * description. Ports are classified by dynamic type with kindOf, so a wrong class behind the right
 * base pointer is noticed. The silent, empty and static event ports, the dropped-event counter and
 * the current engine block size are shared by the whole process. Tests therefore compare counter
 * differences, leave unchecked the result of a first creation, and set the block size through a
 * scope object that puts it back to 0.
 */
#include "engine/graph/Ports.h"
#include "engine/graph/DynamicPortsProcessor.h"
#include "engine/graph/EventStorageReserve.h"

#include "gtest/gtest.h"

#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using namespace engine;

// None stands for a null port as well as for a port of none of the classes asked about.
enum class Kind { None, Audio, Audio64, Event, Discrete };

template <typename Port>
Kind kindOf(const Port* port)
{
    if (!port)
        return Kind::None;
    // The discrete test has to come before the event test: a discrete outport is read as an
    // EventOutport further down, so it would match there too and be reported as Event.
    if (dynamic_cast<const DiscreteParameterInport*>(port) || dynamic_cast<const DiscreteParameterOutport*>(port))
        return Kind::Discrete;
    if (dynamic_cast<const EventInport*>(port) || dynamic_cast<const EventOutport*>(port))
        return Kind::Event;
    if (dynamic_cast<const AudioInport*>(port) || dynamic_cast<const AudioOutport*>(port))
        return Kind::Audio;
    if (dynamic_cast<const Audio64Inport*>(port) || dynamic_cast<const Audio64Outport*>(port))
        return Kind::Audio64;
    return Kind::None;
}

// Walks the code ranges at both ends and in between, and asks the inport and the outport factory
// for each code, since the two have to agree on the kind.
TEST(PortFactories, CodesGiveTheirPortKinds)
{
    struct Case {
        uint32_t code;
        Kind kind;
        // Looked at for inports only, and only when the factory returned one; for the codes
        // without a port the value is a filler.
        bool optional;
    };
    std::vector<Case> cases;
    for (uint32_t code = 0; code <= 3; ++code)
        cases.push_back({code, Kind::Audio, true});
    for (uint32_t code = 4; code <= 7; ++code)
        cases.push_back({code, Kind::Audio64, true});
    for (uint32_t code = 8; code <= 23; ++code)
        cases.push_back({code, Kind::Event, false});
    for (uint32_t code = 24; code <= 28; ++code)
        cases.push_back({code, Kind::Discrete, true});
    // The first four lie between the built-in codes and the bit 0x8000. The last two have the bit
    // 0x10000 but not 0x8000, so 0x10000 alone does not make a port.
    for (uint32_t code : {29u, 30u, 100u, 0x7fffu, 0x10000u, 0x10005u})
        cases.push_back({code, Kind::None, false});
    // With 0x8000 set, the low bits give a payload size, here 5 bytes, instead of a built-in code.
    // Adding 0x10000 turns the same payload into a discrete port, which is also optional.
    cases.push_back({0x8000u | 5u, Kind::Event, false});
    cases.push_back({0x18000u | 5u, Kind::Discrete, true});
    for (const Case& c : cases) {
        // The trace prints the code in decimal, so a failure for 0x8000 | 5 shows up as 32773.
        SCOPED_TRACE(std::to_string(c.code));
        const auto in = createInportForType(c.code);
        // The frame count must not be 0, because an audio outport without frames is not valid and
        // the check below would fail.
        const auto out = createOutportForType(c.code, 128);
        EXPECT_EQ(kindOf(in.get()), c.kind);
        EXPECT_EQ(kindOf(out.get()), c.kind);
        // Codes without a port give null, which the kind check has already accepted as None, so
        // the pointer must be tested before it is used.
        if (in) {
            EXPECT_EQ(in->isOptional(), c.optional);
        }
        if (out) {
            EXPECT_TRUE(out->isValid());
        }
    }
}

TEST(PortFactories, OutportsOwnTheBuffersOfTheirCodes)
{
    // The casts in this test are unchecked and rely on the kinds established by the test before:
    // code 1 is an audio outport, here with two channels of 100 frames.
    const auto stereo = createOutportForType(1, 100);
    const AudioBuffer* audio = static_cast<AudioOutport*>(stereo.get())->buffer();
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->channels, 2u);
    EXPECT_EQ(audio->frameCapacity, 100);
    EXPECT_TRUE(audio->isConstant());

    // Eight channels of 10 frames make 80 samples, or 640 bytes of doubles, so index 79 is the
    // last one and reading it as 0.0 shows that the storage is cleared to its end.
    const auto octo64 = createOutportForType(7, 10);
    const Audio64Buffer* wide = static_cast<Audio64Outport*>(octo64.get())->buffer();
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide) % 32, 0u);
    EXPECT_EQ(wide->mode, 0);
    EXPECT_EQ(wide->channels, 8);
    EXPECT_EQ(wide->frames, 10);
    EXPECT_EQ(wide->bytesPerSample, 8);
    EXPECT_EQ(wide->samples()[0], 0.0);
    EXPECT_EQ(wide->samples()[79], 0.0); // 80 doubles fit in 32 + 32 x 20 bytes

    // Asking for 4096 frames still gives 64 event slots, so the capacity of an event outport is
    // not simply its frame count.
    const auto notes = createOutportForType(12, 4096);
    const EventBufferBase* events = static_cast<EventOutport*>(notes.get())->buffer();
    EXPECT_EQ(events->getStride(), 56);
    EXPECT_EQ(events->getCapacity(), 64);
    EXPECT_NE(dynamic_cast<const EventBuffer<NoteEvent>*>(events), nullptr);

    // An event outport has a buffer even for 0 frames, unlike the audio outports below. The 9
    // bytes of an event take a stride of 16.
    const auto custom = createOutportForType(0x8000 | 5, 0);
    EXPECT_EQ(static_cast<EventOutport*>(custom.get())->buffer()->getStride(), 16); // 4 + 5 bytes
    const auto customDiscrete = createOutportForType(0x18000 | 5, 0);
    EXPECT_EQ(static_cast<EventOutport*>(customDiscrete.get())->buffer()->getStride(), 16);

    // Without frames an audio outport has no buffer and is not valid.
    AudioOutport empty(0, 2);
    EXPECT_EQ(empty.buffer(), nullptr);
    EXPECT_FALSE(empty.isValid());
    Audio64Outport empty64(0, 1);
    EXPECT_EQ(empty64.buffer(), nullptr);
}

// An outport whose own buffer and forward the test sets.
class TestOutport : public EventOutport {
public:
    // Code 25 holds BoolEvent, the type the tests push and the type of the replacement buffer. The
    // setters only exchange pointers and free nothing, so a test that swaps a buffer keeps the old
    // pointer and puts it back.
    TestOutport() : EventOutport(25, 8) {}
    void setForward(Outport* target) { mForward = target; }
    void swapBuffer(void* buffer) { mBuffer = buffer; }
};

// The result of connect tells whether anything changed, and both the source and its buffer pointer
// count.
TEST(Inport, ReconnectingTheSameSourceReportsOnlyABufferChange)
{
    TestOutport source;
    EventInport in;
    EXPECT_FALSE(in.isConnected());
    EXPECT_TRUE(in.connect(&source));
    EXPECT_TRUE(in.isConnected());
    EXPECT_FALSE(in.connect(&source));
    void* original = source.ownBuffer();
    // Declared after the source and so destroyed before it, which is why the original buffer has
    // to be back in the source before the scope ends.
    EventBuffer<BoolEvent> replacement(4);
    source.swapBuffer(&replacement);
    EXPECT_TRUE(in.connect(&source));
    EXPECT_EQ(in.cachedBuffer(), &replacement);
    source.swapBuffer(original);

    ProxyAudioOutport proxy; // no own buffer: both null
    AudioInport audio;
    // The cached buffer is null before and after this call, so the new source alone must be enough
    // to report a change.
    EXPECT_TRUE(audio.connect(&proxy));
    EXPECT_FALSE(audio.connect(&proxy));

    // Once disconnected, the queries answer with null, 0 or false, so a caller may ask them
    // without checking the connection first.
    in.disconnect();
    EXPECT_FALSE(in.isConnected());
    EXPECT_EQ(in.cachedBuffer(), nullptr);
    EXPECT_EQ(in.getEventCount(), 0);
    EXPECT_FALSE(in.hasNewEvents());
}

TEST(Inport, AProxyIsReadAtTheEndOfItsChainAndRetargetsWithoutReconnection)
{
    AudioOutport a(16, 1), b(16, 1);
    ProxyAudioOutport proxy, outer;
    // The chain is in, outer, proxy and then nothing. The inport is connected only once; from here
    // on only the forward of the inner proxy changes.
    outer.setForward(&proxy);
    AudioInport in;
    in.connect(&outer);
    EXPECT_EQ(in.cachedBuffer(), nullptr);
    EXPECT_EQ(in.buffer(), nullptr);
    EXPECT_FALSE(outer.isValid());

    proxy.setForward(&a);
    EXPECT_TRUE(outer.isValid());
    // The buffer is looked up through the chain on each call rather than taken from the pointer
    // cached at connection, which was null. That is what makes the later switch to b visible
    // without another connect.
    EXPECT_EQ(in.buffer(), a.buffer());
    proxy.setForward(&b);
    EXPECT_EQ(in.buffer(), b.buffer());
    proxy.clearForward();
    EXPECT_EQ(in.buffer(), nullptr);
}

TEST(Outport, ResolveTakesTheChainsEndAndFindTheFirstOwnBuffer)
{
    // Builds head, middle, end, where head has no buffer of its own, middle has a buffer and a
    // forward, and end has only a buffer.
    TestOutport head, middle, end;
    void* headBuffer = head.ownBuffer();
    head.swapBuffer(nullptr);
    head.setForward(&middle);
    middle.setForward(&end); // middle has a buffer and a forward: not valid
    EXPECT_FALSE(middle.isValid());
    EXPECT_FALSE(head.isValid());
    // From head the two lookups differ: resolveBuffer passes over the buffer of middle and takes
    // that of end, while findBuffer stops at the first buffer it meets, that of middle.
    EXPECT_EQ(head.resolveBuffer(), end.ownBuffer());
    EXPECT_EQ(head.findBuffer(), middle.ownBuffer());
    // A buffer of the port's own wins at the starting point, so middle resolves to itself although
    // it forwards to end.
    EXPECT_EQ(middle.resolveBuffer(), middle.ownBuffer());
    EXPECT_EQ(end.resolveBuffer(), end.ownBuffer());

    // An invalid outport counts no events, nor does an inport reading it.
    middle.pushBoolEvent(0, true);
    EXPECT_EQ(middle.getEventCount(), 0);
    EventInport in;
    in.connect(&head);
    EXPECT_EQ(in.getEventCount(), 0);
    EXPECT_EQ(in.buffer(), nullptr);
    head.swapBuffer(headBuffer);
}

// Copies the events out, so the result does not depend on the buffer afterwards. The cast is right
// only for a port whose buffer holds IntEvent, such as one of code 24.
std::vector<IntEvent> eventsOf(const EventOutport& port)
{
    std::vector<IntEvent> events;
    for (uint16_t i = 0; i < port.buffer()->getCount(); ++i)
        events.push_back(*static_cast<const IntEvent*>(port.buffer()->at(i)));
    return events;
}

TEST(EventOutport, KeepLastEventOnlyCarriesTheNewestValueOver)
{
    struct Case {
        std::vector<int32_t> values;
        std::vector<int32_t> kept;
    };
    // Several events shrink to the newest, a single one is kept, and an empty buffer stays empty
    // instead of gaining an event.
    const Case cases[] = {{{10, 20, 30}, {30}}, {{10}, {10}}, {{}, {}}};
    for (const Case& c : cases) {
        EventOutport port(24, 64);
        // Three values get the times 0, 256 and 512, so the kept 30 comes in with time 512 and
        // must leave with the carried-over mark instead.
        for (size_t i = 0; i < c.values.size(); ++i)
            ASSERT_TRUE(port.pushIntEvent(static_cast<int32_t>(i) << 8, c.values[i]));
        port.keepLastEventOnly();
        const std::vector<IntEvent> events = eventsOf(port);
        ASSERT_EQ(events.size(), c.kept.size());
        for (size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].value, c.kept[i]);
            EXPECT_EQ(events[i].time, EventTime::kCarriedOver);
        }
    }
}

TEST(EventInport, NewEventsAreThoseNotCarriedOver)
{
    EventOutport port(25, 64);
    EventInport in;
    in.connect(&port);
    EXPECT_FALSE(in.hasNewEvents());
    port.pushBoolEvent(3 << 8, true);
    EXPECT_TRUE(in.hasNewEvents());
    // The event stays readable, so the count is still 1, but its carried-over time no longer makes
    // it new.
    port.keepLastEventOnly();
    EXPECT_FALSE(in.hasNewEvents());
    EXPECT_EQ(in.getEventCount(), 1);
    port.pushBoolEvent(5 << 8, false);
    EXPECT_TRUE(in.hasNewEvents());
    // The carried-over true is at index 0 and the new false behind it at index 1, which is also
    // what lastEvent must return.
    ASSERT_EQ(in.getEventCount(), 2);
    const auto* last = static_cast<const BoolEvent*>(in.lastEvent());
    EXPECT_EQ(last->time, 5 << 8);
    EXPECT_EQ(last->value, 0);
    EXPECT_EQ(static_cast<const BoolEvent*>(in.eventAt(0))->value, 1);
}

TEST(StaticPorts, SilentAndEmptyPortsAreSharedAndReadOnly)
{
    // The result is not checked because another test in the same process may have created the
    // ports already. After this call they exist for certain, so the second call must return false.
    AudioOutport::createSilentPorts();
    EXPECT_FALSE(AudioOutport::createSilentPorts());
    for (uint32_t channels : {1u, 2u, 4u, 8u}) {
        AudioOutport* port = AudioOutport::silentPort(channels);
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port, AudioOutport::silentPort(channels));
        EXPECT_EQ(port->buffer()->channels, channels);
        EXPECT_EQ(port->buffer()->frameCapacity, 16384);
        EXPECT_TRUE(AudioBuffer::isSilent(*port->buffer(), 16384));
        EXPECT_TRUE(port->buffer()->isConstant());
    }
    EventOutport* empty = EventOutport::emptyPort();
    EXPECT_EQ(empty, EventOutport::emptyPort());
    EXPECT_NE(dynamic_cast<EventBuffer<NoteEvent>*>(empty->buffer()), nullptr);
    EXPECT_EQ(empty->buffer()->getCapacity(), 0);
    // The counter covers the whole process and may already be above 0, so only its increase is
    // compared.
    const uint64_t dropped = EventBufferBase::droppedEventCount();
    // Even with the shared reserve just refilled, a buffer of capacity 0 must refuse the push, and
    // the refused event counts as dropped.
    EventStorageReserve::shared().refill();
    EXPECT_FALSE(static_cast<EventBuffer<NoteEvent>*>(empty->buffer())->push(NoteEvent(0, 0, 60, 0, 1.0f, 0)));
    EXPECT_EQ(empty->getEventCount(), 0);
    EXPECT_EQ(EventBufferBase::droppedEventCount(), dropped + 1);
}

TEST(StaticPorts, TheStaticEventPortHoldsThirtyTwoNoteTriggers)
{
    EventOutport::createStaticPort();
    EXPECT_FALSE(EventOutport::createStaticPort());
    EventOutport* port = EventOutport::staticPort();
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->buffer()->getCapacity(), 32);
    EXPECT_NE(dynamic_cast<EventBuffer<NoteTriggerEvent>*>(port->buffer()), nullptr);
}

TEST(StaticPortsDeathTest, SilentPortOfAnotherChannelCountIsUnreachable)
{
    // The ports must exist first; otherwise the process would die of the illegal state tested
    // below and not of the channel count 3.
    AudioOutport::createSilentPorts();
    EXPECT_DEATH(AudioOutport::silentPort(3), "Unreachable");
}

TEST(StaticPortsDeathTest, SilentPortsBeforeTheirCreationAreAnIllegalState)
{
    // The statement runs in a child process, so destroying the shared ports there leaves them
    // intact for the other tests.
    EXPECT_DEATH(
        {
            AudioOutport::destroySilentPorts();
            AudioOutport::silentPort(2);
        },
        "Illegal state");
}

// --- the dynamic-ports processor ------------------------------------------------

class Dynamic : public DynamicPortsProcessor {
public:
    int prepared = 0;
    bool optionalFirst = false;
    std::vector<std::pair<uint32_t, uint32_t>> framesAsked;

    explicit Dynamic(const ProcessorDescription& description, bool optional = false) : optionalFirst(optional)
    {
        // Called from this constructor's body, setup reaches the overrides below, and
        // optionalFirst and framesAsked are already initialised. From a base constructor the
        // overrides would not be called.
        setup(description);
    }
    void setup(const ProcessorDescription& description) override { DynamicPortsProcessor::setup(description); }
    void handleMessage(int32_t, Arguments*) noexcept override {}
    void prepare() noexcept override { ++prepared; }
    bool canRunWithoutInport(uint32_t index) const noexcept override { return optionalFirst && index == 0; }
    // Records the size offered for each outport and overrides it for index 1 only, so a test can
    // tell the offered size from the one used.
    uint32_t getOutportFrames(uint32_t index, uint32_t defaultFrames) override
    {
        framesAsked.emplace_back(index, defaultFrames);
        return index == 1 ? 32 : defaultFrames;
    }
};

ProcessorDescription describe(std::vector<uint32_t> inports, std::vector<uint32_t> outports, int32_t shift = 0)
{
    ProcessorDescription d;
    d.oversamplingShift = shift;
    d.inportTypes = PortTypeList(inports.size());
    for (size_t i = 0; i < inports.size(); ++i)
        d.inportTypes[i] = inports[i];
    d.outportTypes = PortTypeList(outports.size());
    for (size_t i = 0; i < outports.size(); ++i)
        d.outportTypes[i] = outports[i];
    return d;
}

// Holds the current engine block size for one scope. Putting it back to 0 matters because the last
// test expects to run without a block size.
class BlockSize {
public:
    explicit BlockSize(int32_t frames) { setCurrentEngineBlockSize(frames); }
    ~BlockSize() { setCurrentEngineBlockSize(0); }
};

TEST(DynamicPortsProcessor, PortsFollowTheDescription)
{
    BlockSize blockSize(256);
    Dynamic p(describe({12, 1, 29, 25, 5, 0x8000 | 3}, {0, 3, 24, 29, 6}, 1));
    // The absent port of code 29 still counts and keeps its index as a null entry, so indices
    // match those of the description. An index past the end gives null too.
    ASSERT_EQ(p.getInportCount(), 6u);
    ASSERT_EQ(p.getOutportCount(), 5u);
    EXPECT_EQ(kindOf(p.getInport(0)), Kind::Event);
    EXPECT_EQ(kindOf(p.getInport(1)), Kind::Audio);
    EXPECT_EQ(p.getInport(2), nullptr); // code 29: absent
    EXPECT_EQ(kindOf(p.getInport(3)), Kind::Discrete);
    EXPECT_EQ(kindOf(p.getInport(4)), Kind::Audio64);
    EXPECT_EQ(kindOf(p.getInport(5)), Kind::Event);
    EXPECT_EQ(p.getInport(6), nullptr);
    EXPECT_EQ(p.getOutport(5), nullptr);

    // Audio outports get the block size shifted by the oversampling shift.
    const std::vector<std::pair<uint32_t, uint32_t>> asked = {{0, 512}, {1, 512}, {2, 512}, {3, 512}, {4, 512}};
    // The question is asked for every outport, including the discrete one at index 2 and the
    // absent one at index 3.
    EXPECT_EQ(p.framesAsked, asked);
    EXPECT_EQ(static_cast<AudioOutport*>(p.getOutport(0))->buffer()->frameCapacity, 512);
    EXPECT_EQ(static_cast<AudioOutport*>(p.getOutport(1))->buffer()->frameCapacity, 32);
    EXPECT_EQ(static_cast<AudioOutport*>(p.getOutport(1))->buffer()->channels, 8u);
    EXPECT_EQ(kindOf(p.getOutport(2)), Kind::Discrete);
    EXPECT_EQ(p.getOutport(3), nullptr);
    EXPECT_EQ(static_cast<Audio64Outport*>(p.getOutport(4))->buffer()->frames, 512);
}

TEST(DynamicPortsProcessor, BecomesReadyOnceEveryRequiredInportIsConnectedAndStaysReady)
{
    BlockSize blockSize(64);
    // Declared before the processor, so the outport outlives the inport that points to it.
    EventOutport notes(12, 64);
    Dynamic p(describe({12}, {0}));
    EXPECT_FALSE(p.isReady());
    EXPECT_EQ(p.prepared, 0);

    p.connectInport(0, &notes);
    EXPECT_TRUE(p.isReady());
    EXPECT_EQ(p.prepared, 1);

    // Readiness is not taken back by a disconnection, and connecting again does not prepare a
    // second time.
    p.connectInport(0, nullptr);
    EXPECT_TRUE(p.isReady());
    p.connectInport(0, &notes);
    EXPECT_EQ(p.prepared, 1);

    // With its only inport allowed to be missing, the processor is ready and prepared by the time
    // its constructor returns, without any connection.
    Dynamic optional(describe({12}, {0}), true);
    EXPECT_TRUE(optional.isReady());
    EXPECT_EQ(optional.prepared, 1);

    Dynamic none(describe({}, {}));
    EXPECT_TRUE(none.isReady());
}

TEST(DynamicPortsProcessor, ReadinessDoesNotLookAtOptionalInports)
{
    BlockSize blockSize(64);
    AudioOutport audio(64, 1);
    // Code 1 stands for two channels in the outport test above, yet the mono outport is accepted:
    // readiness asks for a connection, not for matching channels.
    Dynamic p(describe({1}, {}));
    EXPECT_FALSE(p.isReady()) << "an unconnected audio inport is optional for nodes, not here";
    p.connectInport(0, &audio);
    EXPECT_TRUE(p.isReady());
    EXPECT_EQ(p.inportBuffer(0), audio.buffer());
}

TEST(DynamicPortsProcessor, WithoutACurrentEngineAudioOutportsHaveNoBuffer)
{
    // No BlockSize object is alive here, so the outport is built for 0 frames and, as tested
    // above, gets no buffer.
    Dynamic p(describe({}, {1}));
    EXPECT_EQ(static_cast<AudioOutport*>(p.getOutport(0))->buffer(), nullptr);
}

} // namespace
