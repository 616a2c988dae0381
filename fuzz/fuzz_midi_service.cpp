// libFuzzer target: the control-surface service's byte stream as the MIDI
// service reader takes it. Every message is read whole and carried out until
// the stream ends or a framing fault stops it; the queues the messages fill
// are drained after each input. Nothing may fault, whatever the bytes.
#include "engine/io/midi/MidiDevices.h"
#include "engine/io/midi/MidiProvider.h"
#include "engine/io/midi/MidiServiceProtocol.h"

#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "base/core/text/TextEncoding.h"
#include "base/core/threads/SmallObjectPool.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    base::core::initPoolAllocator();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    base::core::VectorInputStream in(bytes, &base::core::TextEncoding::utf8(), base::core::LITTLE_ENDIAN_MODE);
    MidiSystem::ServiceMessageReader reader(in);
    try {
        while (in.available() > 0)
            MidiSystem::applyServiceMessage(reader.read());
    } catch (const base::core::Exception&) {
        // The end of the input or a framing fault: the link would close.
    }
    while (MidiSystem::getRequestQueue().pop()) {}
    while (MidiSystem::getIncomingQueue().pop()) {}
    engine::NoteEvent event;
    while (MidiSystem::computerKeyboardRing().pop(event)) {}
    while (MidiSystem::onscreenKeyboardRing().pop(event)) {}
    for (int32_t id = 0; id < MidiSystem::NOTE_INPUT_COUNT; ++id) {
        MidiSystem::NoteInputEntry entry;
        while (MidiSystem::getNoteInputRing(id)->pop(entry)) {}
    }
    MidiSystem::clearMidiDeviceTables();
    MidiSystem::clearDummyDevices();
    return 0;
}
