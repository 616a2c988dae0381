// The sample document of the recorder, rendering, hardware-mapping, MIDI
// component and preset model (testing/data/mapping-model.json: one object of
// each concrete class of these areas, the defaults the tests look for left
// out) and the objects of it that the tests look at, by their place in the
// holder.
#pragma once

#include "engine/model/core/hardware/HardwareControllerMappings.h"
#include "engine/model/core/midi/MidiClockMasterComponent.h"
#include "engine/model/core/midi/MidiClockSlaveComponent.h"
#include "engine/model/core/midi/MidiTimecodeComponent.h"
#include "engine/model/core/midi/NoteLatchComponent.h"
#include "engine/model/core/midi/NoteSourceArpeggiatorComponent.h"
#include "engine/model/core/recording/EngineRecordedFileNameProvider.h"
#include "engine/model/core/recording/TrackRecorder.h"
#include "engine/model/core/rendering/RenderingTask.h"
#include "engine/model/core/track/FilePreviewPlayer.h"
#include "zorva_core/BounceOperation.h"
#include "zorva_core/BounceOptions.h"
#include "zorva_core/SetBoolAttributeToKnobValueMappingAction.h"
#include "zorva_core_test/TestHolder.h"

#include <fstream>
#include <sstream>
#include <string>

namespace zrv::core_test::mapping {

// Reads the file anew on each call. A file that cannot be opened gives an empty string and no
// error, so the trouble first shows where the text is parsed. The directory macro must be a string
// literal, as it is joined to the file name at compile time.
inline std::string sampleDocument()
{
    std::ifstream in(VANTOR_DOCUMENTS_DIR "/mapping-model.json");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Object ids of the served document.
inline constexpr int32_t kHolder = 1, kRecorder = 3, kTask = 6, kAudioSubTask = 7, kController = 11, kLatch = 28;

// The sample document's objects as a holder of them holds them.
struct Sample {
    // Has to change together with the document: with any other count the constructor looks up
    // nothing.
    static constexpr uint64_t kObjects = 25;

    // A root of another class leaves the holder null. Nothing is reported here, so a test checks
    // complete() before it uses the pointers.
    explicit Sample(ostrel::core::ModelObject* root) : holder(dynamic_cast<TestHolder*>(root))
    {
        // Must come before the first lookup, because held() uses the holder without a check of its
        // own.
        if (!holder || holder->getObjectCount() != kObjects)
            return;
        // The numbers are places in the holder, counted from 0, not object ids: the latch is at
        // place 18 and its id, kLatch, is 28. Moving an object in the document moves its place
        // here.
        provider = held<zrv::core::EngineRecordedFileNameProvider>(0);
        recorder = held<zrv::core::TrackRecorder>(1);
        task = held<zrv::core::RenderingTask>(3);
        options = held<zrv::core::BounceOptions>(4);
        operation = held<zrv::core::BounceOperation>(5);
        controller = held<zrv::core::HardwareControllerMappings>(6);
        knob = held<zrv::core::SetBoolAttributeToKnobValueMappingAction>(12);
        master = held<zrv::core::MidiClockMasterComponent>(15);
        slave = held<zrv::core::MidiClockSlaveComponent>(16);
        timecode = held<zrv::core::MidiTimecodeComponent>(17);
        latch = held<zrv::core::NoteLatchComponent>(18);
        arpeggiator = held<zrv::core::NoteSourceArpeggiatorComponent>(19);
        player = held<zrv::core::FilePreviewPlayer>(24);
    }
    // Answers null when the object at that place is of another class, so a shifted document makes
    // complete() false.
    template <typename T>
    T* held(uint64_t index) const
    {
        return dynamic_cast<T*>(holder->getObject(index));
    }
    // Needs no look at the holder: these pointers are set only once it was found with the right
    // count.
    bool complete() const
    {
        return provider && recorder && task && options && operation && controller && knob && master && slave &&
               timecode && latch && arpeggiator && player;
    }

    // This and the pointers below are borrowed, so the root must outlive the sample.
    TestHolder* holder;
    zrv::core::EngineRecordedFileNameProvider* provider = nullptr;
    zrv::core::TrackRecorder* recorder = nullptr;
    zrv::core::RenderingTask* task = nullptr;
    zrv::core::BounceOptions* options = nullptr;
    zrv::core::BounceOperation* operation = nullptr;
    zrv::core::HardwareControllerMappings* controller = nullptr;
    zrv::core::SetBoolAttributeToKnobValueMappingAction* knob = nullptr;
    zrv::core::MidiClockMasterComponent* master = nullptr;
    zrv::core::MidiClockSlaveComponent* slave = nullptr;
    zrv::core::MidiTimecodeComponent* timecode = nullptr;
    zrv::core::NoteLatchComponent* latch = nullptr;
    zrv::core::NoteSourceArpeggiatorComponent* arpeggiator = nullptr;
    zrv::core::FilePreviewPlayer* player = nullptr;
};

} // namespace zrv::core_test::mapping
