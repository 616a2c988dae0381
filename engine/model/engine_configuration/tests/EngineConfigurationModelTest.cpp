// The engine-configuration model's objects: what reading leaves in them and
// what it refuses, the published settings of both engine classes (the
// applies, the copy of becomeCurrent, the after-read hook of the
// time-stretch settings), the assertion switch, the connected-hardware
// notice, the plug-in host program check and the current configuration.

#include "EngineConfigurationModels.h"

#include "engine/model/engine_configuration/EngineConfiguration.h"
#include "engine/model/engine_configuration/EngineConfigurationModule.h"
#include "engine/model/engine_configuration/EngineSettings.h"
#include "engine/model/engine_configuration/RestartEngineAction.h"
#include "engine/model/engine_configuration/TarsolaSettings.h"
#include "engine/model/tests/ModelTests.h"

#include "engine/io/midi/MidiDevices.h"
#include "engine/media/timestretch/TimeStretchSettings.h"

#include "testing/peer/Documents.h"

#include "zorva_engine_configuration/EngineConfigurationClass.h"
#include "zorva_engine_configuration/TarsolaSettingsClass.h"
#include "zorva_engine_configuration/ZorvaEngineConfigurationModule.h"
#include "zorva_preferences/Preferences.h"

#include "ostrel/core/registry/AttributeDefinition.h"
#include "ostrel/core/types/ModelExceptions.h"

#include "base/core/object/Assert.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using base::core::SmartPtr;
using base::core::String;
using ostrel::core::ModelObject;
using zrv::engine_configuration::EngineConfiguration;
using zrv::engine_configuration::TarsolaSettings;
using zrv::engine_configuration::ZorvaEngineConfigurationModule;
namespace settings = zrv::engine_configuration::settings;

// Builds short JSON documents, reads them through the shared engine model and checks what the
// resulting objects, the process-wide setting atomics and the captured output then hold. The
// string helpers nest into one another to make the text, readJSON turns it into an object, and the
// tests change members through the attribute definitions or the object's own apply methods.
// Settings, project switch, MIDI flag and current configuration belong to the process rather than
// to one object, so the tests bring those they depend on to a known state first, and put the
// project switch and the assertion flag back afterwards.
ostrel::core::Model* testModel() { return engconftest::engineModel(); }

// Calls testModel first because the instance exists only once the module has been built; asked
// before that, instance() would give null and the class lookups in the tests would go through a
// null pointer.
ZorvaEngineConfigurationModule* module()
{
    testModel();
    return ZorvaEngineConfigurationModule::instance();
}

SmartPtr<ModelObject> readJSON(const std::string& text) { return standin::readJSON(text, testModel()); }

const std::string& kPreferences = engconftest::kPreferences;

// The settings object alone, usable as a whole document or nested in a configuration. Its object
// id 5 follows the configuration's 1 and the preferences' 2 to 4, so the ids stay distinct when
// all are nested. The members are pasted as they are; an empty string gives an empty data block.
std::string tarsola(const std::string& members)
{
    return R"j({ class : "zorva_engine_configuration.tarsola_settings(622)", object_id : 5, data : { )j" + members +
           " } }";
}

// The members go in unchecked, which lets a test leave out a required part or set one to null.
std::string configuration(const std::string& members)
{
    return R"j({ class : "zorva_engine_configuration.engine_configuration(415)", object_id : 1, data : { )j" + members +
           " } }";
}

// The smallest configuration that reads without error: preferences and an empty settings object.
// Further members are appended directly behind the latter, so a non-empty argument must begin with
// a comma.
std::string withParts(const std::string& more = "")
{
    return configuration(kPreferences + R"j(, "tarsola_settings(2538)" : )j" + tarsola("") + more);
}

// What the settings hold, in a form to compare.
struct TarsolaValues {
    double onsetExtend, fade;
    int32_t soloSubband;
    double filterlen;
    bool amplifier;
    int32_t fadeTime;
    // Compares member by member and exactly, doubles included. That holds because the values are
    // only stored and loaded again, with no arithmetic on the way.
    bool operator==(const TarsolaValues&) const = default;
};

// As the stretch workers read them.
TarsolaValues publishedTarsola()
{
    namespace stretch = zrv::core::stretch_settings;
    // Six separate loads in the order of the struct's members, not one snapshot. The tests that
    // call this have no other thread writing at the time.
    return {stretch::onsetExtendMs.load(),      stretch::fadeMs.load(),
            stretch::soloSubband.load(),        stretch::uhdFilterlen.load(),
            stretch::uhdEnableAmplifier.load(), stretch::uhdFadeTime.load()};
}

// ---- reading --------------------------------------------------------------------

// Before any document the stretcher sees the process's initial values: the
// model's defaults but for the fade time, 50 frames where the model says 80.
TEST(EngineSettings, BeforeAnyReadTheTimeStretchSettingsHoldTheirInitialValues)
{
    // The atomics are global to the process, and any earlier read in it would already have
    // replaced the 50 by 80. Expectations that fail inside the body turn into exit code 1, which
    // the calling test sees.
    engconftest::inFreshProcess([] { EXPECT_EQ(publishedTarsola(), (TarsolaValues{30.0, 7.0, -1, 1.0, true, 50})); });
}

TEST(EngineConfigurationReading, MembersLeftOutTakeTheirDefaults)
{
    // Only the two required parts are given, so every value checked below comes from the model's
    // defaults.
    const SmartPtr<ModelObject> read = readJSON(withParts());
    // A dynamic_cast, since the test is whether reading builds the engine's subclass. The other
    // tests use static_cast and rely on what is shown here.
    auto* c = dynamic_cast<EngineConfiguration*>(read.get());
    ASSERT_NE(c, nullptr) << "the engine's own class";
    EXPECT_EQ(c->getActiveDocumentServiceId(), 0);
    EXPECT_EQ(c->getPluginHostExecutable32(), String(""));
    EXPECT_EQ(c->getPluginHostExecutable64(), String(""));
    EXPECT_EQ(c->getRecordingCorrectionOffset(), 0);
    EXPECT_EQ(c->getNativeParentWindowHandle(), 0);
    // The one flag among those checked here whose default is true, hence its own line.
    EXPECT_TRUE(c->getAreEngineAssertionsEnabled());
    // Joined with or, so a single flag that is wrongly true fails the check; the message won't say
    // which one.
    EXPECT_FALSE(c->getIsEngineActive() || c->getAlwaysPlayMetronomeDuringPreRoll() ||
                 c->getShouldDetectEngineMemoryLeaks() || c->getShouldCheckDocumentInvariants() ||
                 c->getShouldTraceInPluginHost() || c->getShouldDebugPluginHost() || c->getPlayPartialNotes());
    EXPECT_EQ(c->getHardwareControllerCount(), 0u);
    EXPECT_EQ(c->getDirectMidiInputMappingsCount(), 0u);
    ASSERT_NE(c->getPreferences(), nullptr);
    // Reading also links each part to its owner, for the preferences here and for the time-stretch
    // settings below.
    EXPECT_EQ(c->getPreferences()->getParent(), c);

    auto* t = dynamic_cast<TarsolaSettings*>(c->getTarsolaSettings());
    ASSERT_NE(t, nullptr) << "the engine's own class";
    EXPECT_EQ(t->getParent(), c);
    // Integers and flags are widened to double so that one comparison covers all twelve members;
    // the order must match the expected list below. For example the solo subband is held as -1.0,
    // the amplifier flag as 1.0 and the fade time as 80.0.
    const std::vector<double> values = {t->getStepMs(),
                                        t->getOnsetExtendMs(),
                                        t->getFadeMs(),
                                        t->getOnsetLookaheadOffsetMs(),
                                        static_cast<double>(t->getSoloSubband()),
                                        t->getUhdFilterlen(),
                                        t->getUhdRelease(),
                                        t->getUhdTransientBoost(),
                                        t->getUhdWeight(),
                                        static_cast<double>(t->getUhdEnableAmplifier()),
                                        static_cast<double>(t->getUhdFadeTime()),
                                        static_cast<double>(t->getUhdMegabands())};
    EXPECT_EQ(values, (std::vector<double>{30.0, 30.0, 7.0, 0.0, -1, 1.0, 4.0, 1.0, 1.0, 1, 80, 0}));
}

TEST(EngineConfigurationReading, RangeEndsAreAcceptedAndValuesBeyondThemRefused)
{
    struct Case {
        // Name and id as the document writes them; the name's beginning also selects the getter
        // further down.
        const char* member;
        // Kept as text because it is used twice: pasted into the document, and parsed by std::stod
        // for the comparison.
        const char* value;
        bool accepted;
    };
    // The rows fix the ranges from both sides where they can: -1 to 99 for the solo subband, with
    // -2 and 100 refused, and 0 to 400 for the fade time, with -1 and 401 refused. Both ends are
    // inclusive.
    const std::vector<Case> cases = {
        {"solo_subband(2550)", "-1", true},          {"solo_subband(2550)", "99", true},
        {"solo_subband(2550)", "100", false},        {"solo_subband(2550)", "-2", false},
        {"uhd_fade_time(7546)", "0", true},          {"uhd_fade_time(7546)", "400", true},
        {"uhd_fade_time(7546)", "401", false},       {"uhd_fade_time(7546)", "-1", false},
        {"uhd_filterlen(7541)", "0.1", true},        {"uhd_filterlen(7541)", "10.0", true},
        {"uhd_filterlen(7541)", "10.5", false},      {"uhd_release(7542)", "1.0", true},
        {"uhd_release(7542)", "6.0", true},          {"uhd_release(7542)", "0.5", false},
        {"uhd_transient_boost(7543)", "10.0", true}, {"uhd_weight(7544)", "-0.5", false},
    };
    for (const Case& c : cases) {
        const std::string member = std::string("\"") + c.member + "\" : " + c.value;
        SCOPED_TRACE(member);
        if (!c.accepted) {
            // An out-of-range value makes the whole read throw; it is neither clamped nor replaced
            // by the default.
            EXPECT_THROW(readJSON(tarsola(member)), ostrel::core::ValueOutOfRangeException);
            continue;
        }
        // Declared outside the macro, which runs its statement in a scope of its own, so that the
        // object is still there for the checks below.
        SmartPtr<ModelObject> read;
        ASSERT_NO_THROW(read = readJSON(tarsola(member)));
        // The narrow fields hold their ends.
        auto* t = static_cast<TarsolaSettings*>(read.get());
        // The last branch takes whatever the prefixes above don't match, which for the accepted
        // rows is the transient boost. An accepted row for another member, such as the weight,
        // needs a branch of its own here.
        const double held = std::string(c.member).starts_with("solo")            ? t->getSoloSubband()
                            : std::string(c.member).starts_with("uhd_fade")      ? t->getUhdFadeTime()
                            : std::string(c.member).starts_with("uhd_filterlen") ? t->getUhdFilterlen()
                            : std::string(c.member).starts_with("uhd_release")   ? t->getUhdRelease()
                                                                                 : t->getUhdTransientBoost();
        // Exact equality is fine even for 0.1, since both sides come from parsing the same text.
        // An end that didn't fit the field's type, or was rounded in it, would show here.
        EXPECT_EQ(held, std::stod(c.value));
    }
}

TEST(EngineConfigurationReading, TheRequiredPartsMustBeThere)
{
    // The settings are there and the preferences are missing.
    EXPECT_THROW(readJSON(configuration(R"j("tarsola_settings(2538)" : )j" + tarsola(""))),
                 ostrel::core::MissingPropertyException);
    // The opposite case, preferences without settings.
    EXPECT_THROW(readJSON(configuration(kPreferences)), ostrel::core::MissingPropertyException);
    // The member is present but null, which is refused as well. Only the fact that it throws is
    // checked, not the exception's type.
    EXPECT_ANY_THROW(readJSON(configuration(kPreferences + R"j(, "tarsola_settings(2538)" : null)j")));
}

// ---- the time-stretch settings ------------------------------------------------------

// Every value read reaches the stretcher, not only the ones changed later.
TEST(TarsolaSettings, ReadingPublishesEveryValueRead)
{
    // All six values differ from the defaults, so one that wasn't published would still show its
    // old value below.
    const SmartPtr<ModelObject> read =
        readJSON(tarsola(R"j("onset_extend_ms(3786)" : 12.5, "fade_ms(2544)" : 3.0, "solo_subband(2550)" : 7,
            "uhd_filterlen(7541)" : 2.5, "uhd_enable_amplifier(7545)" : false, "uhd_fade_time(7546)" : 120)j"));
    EXPECT_EQ(publishedTarsola(), (TarsolaValues{12.5, 3.0, 7, 2.5, false, 120}));
    // A second read with no members publishes the defaults over the first read's values, for
    // example the fade time goes from 120 to 80. The first object is still alive, so the latest
    // read decides, not the oldest object.
    const SmartPtr<ModelObject> defaults = readJSON(tarsola(""));
    EXPECT_EQ(publishedTarsola(), (TarsolaValues{30.0, 7.0, -1, 1.0, true, 80}));
}

TEST(TarsolaSettings, PublishedAppliesStoreAndPublishIgnoredOnesDoNothing)
{
    // This read publishes the defaults, which makes the starting point independent of the tests
    // that ran before.
    const SmartPtr<ModelObject> read = readJSON(tarsola(""));
    auto* t = static_cast<TarsolaSettings*>(read.get());
    auto* cls = module()->getTarsolaSettingsClass();
    // The changes go through the attribute definitions, as a change to the model does, and not
    // straight to the object's methods. Several values are range ends: 99, 0.1 and 400.
    cls->getOnsetExtendMsAttributeDefinition()->applyChange(t, 40.0);
    cls->getFadeMsAttributeDefinition()->applyChange(t, 9.0);
    cls->getSoloSubbandAttributeDefinition()->applyChange(t, 99);
    cls->getUhdFilterlenAttributeDefinition()->applyChange(t, 0.1);
    cls->getUhdEnableAmplifierAttributeDefinition()->applyChange(t, false);
    cls->getUhdFadeTimeAttributeDefinition()->applyChange(t, 400);
    EXPECT_EQ(publishedTarsola(), (TarsolaValues{40.0, 9.0, 99, 0.1, false, 400}));
    // Setting and field are two copies of the same value. Without this check an apply could
    // publish and forget to store, and the model would then show the old value.
    EXPECT_EQ((TarsolaValues{t->getOnsetExtendMs(), t->getFadeMs(), t->getSoloSubband(), t->getUhdFilterlen(),
                             t->getUhdEnableAmplifier(), t->getUhdFadeTime()}),
              (TarsolaValues{40.0, 9.0, 99, 0.1, false, 400}))
        << "the fields follow the settings";

    // Five members that ignore a change. Each value passed differs from the default (10 against
    // 30, 5 against 0, 2 against 4, 3 against 1, 4 against 1), so a value stored by mistake would
    // be seen.
    cls->getStepMsAttributeDefinition()->applyChange(t, 10.0);
    cls->getOnsetLookaheadOffsetMsAttributeDefinition()->applyChange(t, 5.0);
    cls->getUhdReleaseAttributeDefinition()->applyChange(t, 2.0);
    cls->getUhdTransientBoostAttributeDefinition()->applyChange(t, 3.0);
    cls->getUhdWeightAttributeDefinition()->applyChange(t, 4.0);
    EXPECT_EQ((std::vector<double>{t->getStepMs(), t->getOnsetLookaheadOffsetMs(), t->getUhdRelease(),
                                   t->getUhdTransientBoost(), t->getUhdWeight()}),
              (std::vector<double>{30.0, 0.0, 4.0, 1.0, 1.0}));
    // The ignored applies must leave the published values alone too.
    EXPECT_EQ(publishedTarsola(), (TarsolaValues{40.0, 9.0, 99, 0.1, false, 400}));

    // A third kind of member: it stores its new value, but has no counterpart among the published
    // values compared here.
    cls->getUhdMegabandsAttributeDefinition()->applyChange(t, true);
    EXPECT_TRUE(t->getUhdMegabands());
}

// ---- the seven published members ------------------------------------------------------

struct Published {
    // Names the member in the failure trace; it is not used to look anything up.
    const char* key;
    std::function<void(EngineConfiguration*, bool)> apply; // the "other" value when true
    // Reads the process-wide atomic, while the next one asks the object's field. Both are needed
    // because the two copies can differ.
    std::function<bool()> settingIsOther;
    std::function<bool(EngineConfiguration*)> fieldIsOther;
    // Writes the "other" value into the setting, past the model, so that setting and field
    // disagree. Despite its name it does not bring the default back.
    std::function<void()> resetSetting;
};

std::vector<Published> publishedMembers()
{
    auto* cls = module()->getEngineConfigurationClass();
    // Makes the entry for a flag from its setting, definition and getter. The last argument is the
    // default, and "other" means its opposite: false for the assertions flag, true for the
    // remaining ones.
    const auto flag = [](std::atomic<bool>& s, ostrel::core::BoolAttributeDefinition* d,
                         bool (EngineConfiguration::*get)() const, const char* key, bool stored) {
        // The setting is captured by reference, which stays valid after this call because the
        // atomics passed in are global. The definition, getter and default are captured by value,
        // since the parameters themselves are gone once the call returns.
        return Published{
            key, [d, stored](EngineConfiguration* c, bool other) { d->applyChange(c, other ? !stored : stored); },
            [&s, stored] { return s.load() != stored; },
            [get, stored](EngineConfiguration* c) { return (c->*get)() != stored; },
            [&s, stored] { s.store(!stored); }};
    };
    // The offset is a number and can't use the flag helper, so its entry is written out with 0 as
    // the stored value and -64 as the other one.
    std::vector<Published> out = {
        {"recording_correction_offset",
         [cls](EngineConfiguration* c, bool other) {
             cls->getRecordingCorrectionOffsetAttributeDefinition()->applyChange(c, other ? -64 : 0);
         },
         [] { return settings::recordingCorrectionOffset.load() == -64; },
         [](EngineConfiguration* c) { return c->getRecordingCorrectionOffset() == -64; },
         [] { settings::recordingCorrectionOffset.store(-64); }},
        flag(settings::alwaysPlayMetronomeDuringPreRoll, cls->getAlwaysPlayMetronomeDuringPreRollAttributeDefinition(),
             &EngineConfiguration::getAlwaysPlayMetronomeDuringPreRoll, "always_play_metronome_during_pre_roll", false),
        flag(settings::shouldCheckDocumentInvariants, cls->getShouldCheckDocumentInvariantsAttributeDefinition(),
             &EngineConfiguration::getShouldCheckDocumentInvariants, "should_check_document_invariants", false),
        flag(settings::areEngineAssertionsEnabled, cls->getAreEngineAssertionsEnabledAttributeDefinition(),
             &EngineConfiguration::getAreEngineAssertionsEnabled, "are_engine_assertions_enabled", true),
        flag(settings::shouldTraceInPluginHost, cls->getShouldTraceInPluginHostAttributeDefinition(),
             &EngineConfiguration::getShouldTraceInPluginHost, "should_trace_in_plugin_host", false),
        flag(settings::shouldDebugPluginHost, cls->getShouldDebugPluginHostAttributeDefinition(),
             &EngineConfiguration::getShouldDebugPluginHost, "should_debug_plugin_host", false),
        flag(settings::playPartialNotes, cls->getPlayPartialNotesAttributeDefinition(),
             &EngineConfiguration::getPlayPartialNotes, "play_partial_notes", false),
    };
    return out;
}

// A new value reaches the setting and the field; the stored value applied
// again writes the setting again and leaves the field.
TEST(EngineConfigurationSettings, EachApplyWritesTheSettingThenStores)
{
    // All members start at their defaults, which is what the "stored" values in the table assume.
    const SmartPtr<ModelObject> read = readJSON(withParts());
    auto* c = static_cast<EngineConfiguration*>(read.get());
    for (const Published& p : publishedMembers()) {
        SCOPED_TRACE(p.key);
        // First a real change: setting and field must both move, and both must come back with the
        // next apply.
        p.apply(c, true);
        EXPECT_TRUE(p.settingIsOther());
        EXPECT_TRUE(p.fieldIsOther(c));
        p.apply(c, false);
        EXPECT_FALSE(p.settingIsOther());
        EXPECT_FALSE(p.fieldIsOther(c));
        // Now the setting holds the other value and the field the stored one. For the offset that
        // is -64 against 0, and applying 0 must bring the setting back to 0. An apply that
        // returned early on an unchanged field would leave -64 and fail the next check.
        p.resetSetting();
        p.apply(c, false);
        EXPECT_FALSE(p.settingIsOther()) << "rewritten by the stored value";
        EXPECT_FALSE(p.fieldIsOther(c));
    }
}

TEST(EngineConfigurationDeathTest, TurningAssertionsOffSilencesTheBaseLibrarysAssertions)
{
    const SmartPtr<ModelObject> read = readJSON(withParts());
    auto* c = static_cast<EngineConfiguration*>(read.get());
    auto* enabled = module()->getEngineConfigurationClass()->getAreEngineAssertionsEnabledAttributeDefinition();
    // The failing assertion runs in a child process, so its death doesn't end the test; the
    // pattern is looked for in what the child writes to stderr.
    EXPECT_DEATH(BASE_FATAL_ASSERT(false, String("on")), "on");
    enabled->applyChange(c, false);
    EXPECT_FALSE(base::core::assertionsEnabled.load());
    // Runs in the test's own process. If the assertion were still active, the whole program would
    // end here.
    BASE_FATAL_ASSERT(false, String("off"));
    // Turns the assertions on again not only for the check below: the flag is process-wide, and
    // later tests would otherwise run with silent assertions.
    enabled->applyChange(c, true);
    EXPECT_TRUE(base::core::assertionsEnabled.load());
    EXPECT_DEATH(BASE_FATAL_ASSERT(false, String("on again")), "on again");
}

TEST(EngineConfiguration, TheConnectedHardwareNoticeSetsTheMidiFlag)
{
    const SmartPtr<ModelObject> read = readJSON(withParts());
    // The flag is static and may still be set, so it is cleared and checked before the call; only
    // then does a true afterwards come from the notice.
    MidiSystem::clearConnectedHardwareChanged();
    ASSERT_FALSE(MidiSystem::isConnectedHardwareChanged());
    static_cast<EngineConfiguration*>(read.get())->connectedHardwareChanged();
    EXPECT_TRUE(MidiSystem::isConnectedHardwareChanged());
}

// ---- the current configuration ------------------------------------------------------

std::vector<int32_t>& switches()
{
    // One list for the process, because recordSwitch has no object of its own to write to. A test
    // clears it before use.
    static std::vector<int32_t> ids;
    return ids;
}

// Stands in for the real project switch and keeps only the id, in call order.
void recordSwitch(EngineConfiguration&, int32_t id) { switches().push_back(id); }

TEST(EngineConfiguration, BecomingCurrentCopiesTheSevenSettingsAndSwitchesToTheActiveProject)
{
    EngineConfiguration::setProjectSwitch(&recordSwitch);
    switches().clear();
    settings::recordingCorrectionOffset.store(0); // whatever an earlier test left
    // Reading never makes a configuration current, so the configurations of other tests leave
    // nothing behind here.
    EXPECT_EQ(EngineConfiguration::current(), nullptr);
    zrv::engine_configuration::postRestartEngineAction(); // nothing to post to
    {
        // All seven published members differ from their defaults, so each copy can be seen. The
        // inner block limits the object's life, which the check after it needs.
        const SmartPtr<ModelObject> read = readJSON(withParts(R"j(, "active_document_service_id(863)" : 7,
            "recording_correction_offset(5329)" : 33, "always_play_metronome_during_pre_roll(5385)" : true,
            "should_check_document_invariants(5368)" : true, "are_engine_assertions_enabled(5369)" : false,
            "should_trace_in_plugin_host(10418)" : true, "should_debug_plugin_host(10420)" : true,
            "play_partial_notes(10630)" : true)j"));
        auto* c = static_cast<EngineConfiguration*>(read.get());
        // Unlike the time-stretch settings, which publish on reading, a configuration has no
        // effect on the process until it becomes current.
        EXPECT_TRUE(switches().empty()) << "reading alone switches nothing";
        EXPECT_EQ(settings::recordingCorrectionOffset.load(), 0) << "nor copies";
        c->becomeCurrent();
        EXPECT_EQ(EngineConfiguration::current(), c);
        EXPECT_EQ(settings::recordingCorrectionOffset.load(), 33);
        EXPECT_TRUE(settings::alwaysPlayMetronomeDuringPreRoll.load() &&
                    settings::shouldCheckDocumentInvariants.load() && settings::shouldTraceInPluginHost.load() &&
                    settings::shouldDebugPluginHost.load() && settings::playPartialNotes.load());
        EXPECT_FALSE(base::core::assertionsEnabled.load());
        // Exactly one switch, to the id 7 from the document.
        EXPECT_EQ(switches(), std::vector<int32_t>{7});
        // Outside an object manager there is nothing to post to.
        zrv::engine_configuration::postRestartEngineAction();
        // The document turned the assertions off for the whole process. They are turned on again
        // while the object still exists.
        c->applyAreEngineAssertionsEnabled(true);
    }
    // The smart pointer held the last reference. Becoming current adds none, so the configuration
    // goes away with the block and must clear the current pointer itself, or it would dangle.
    EXPECT_EQ(EngineConfiguration::current(), nullptr) << "cleared by the destructor";
    zrv::engine_configuration::postRestartEngineAction();
    // Takes the recorder out again, so that ids applied by later tests are not recorded.
    EngineConfiguration::setProjectSwitch(nullptr);
}

// The stored id applied again logs and switches again.
TEST(EngineConfiguration, EveryActiveIdAppliedLogsAndSwitches)
{
    EngineConfiguration::setProjectSwitch(&recordSwitch);
    switches().clear();
    const SmartPtr<ModelObject> read = readJSON(withParts());
    auto* c = static_cast<EngineConfiguration*>(read.get());
    auto* id = module()->getEngineConfigurationClass()->getActiveDocumentServiceIdAttributeDefinition();
    ::testing::internal::CaptureStdout();
    // The repeated -1 is the case in question: the field doesn't change the second time, yet the
    // log line and the switch must both come again.
    id->applyChange(c, -1);
    id->applyChange(c, -1);
    id->applyChange(c, 0);
    id->applyChange(c, 12);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Set active project to -1\nSet active project to -1\nSet active project to 0\n"
                   "Set active project to 12\n");
    EXPECT_EQ(switches(), (std::vector<int32_t>{-1, -1, 0, 12}));
    // The field ends at the last id applied.
    EXPECT_EQ(c->getActiveDocumentServiceId(), 12);
    EngineConfiguration::setProjectSwitch(nullptr);
}

// ---- the plug-in host programs ------------------------------------------------------

TEST(EngineConfiguration, OnlyAnExecutableRegularFileByAbsolutePathIsAHostProgram)
{
    // A writable array, because mkdtemp replaces the six X characters in place. The path is copied
    // to a string only after that call.
    char folder[] = "/tmp/engconf-hostXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    const std::string program = dir + "/host", plain = dir + "/plain.txt";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the checks. Its content plays no part, as the test never runs it.
    std::ofstream(program) << "#!/bin/sh\n";
    std::ofstream(plain) << "text\n";
    // Modes are set explicitly because a newly created file has no execute bit and the rest
    // depends on the umask.
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    ASSERT_EQ(chmod(plain.c_str(), 0644), 0);

    const SmartPtr<ModelObject> read = readJSON(withParts());
    auto* c = static_cast<EngineConfiguration*>(read.get());
    auto* path64 = module()->getEngineConfigurationClass()->getPluginHostExecutable64AttributeDefinition();
    struct Case {
        // A std::string and not a C string, since one row holds a NUL in the middle.
        std::string path;
        // Also the text that must appear in the refusal on stderr.
        const char* reason; // null: accepted
    };
    // One row for each way to fail. The last one matters most: read as a C string it would end at
    // the NUL and look exactly like the accepted program, so the check has to look at the full
    // length.
    const std::vector<Case> cases = {
        {program, nullptr},
        {"", "no path given"},
        {"host", "the path is not absolute"},
        {"../" + program, "the path is not absolute"},
        {dir + "/missing", "no such file"},
        {dir, "not a regular file"},
        {plain, "not executable"},
        {program + std::string(1, '\0') + "x", "the path holds a NUL character"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path);
        // Code point by code point: the UTF-8 reading stops at a NUL.
        const std::u32string points(k.path.begin(), k.path.end());
        const String path(points.data(), static_cast<int32_t>(points.size()));
        // Makes sure the NUL survived the conversion. With the 28 characters of the program's
        // path, that row must have length 30; a shortened string would test the accepted path
        // again.
        ASSERT_EQ(static_cast<size_t>(path.length()), k.path.size());
        // Any path can be stored, a refused one too; the check comes when the program is asked
        // for.
        path64->applyChange(c, path);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const String used = c->pluginHostProgram(EngineConfiguration::PluginHostBits::Bits64);
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (k.reason == nullptr) {
            // An accepted path is returned unchanged and logged to stdout, with nothing on stderr.
            EXPECT_EQ(used.toStdString(), program);
            EXPECT_EQ(out, "Plug-in host program (64-bit): " + program + "\n");
            EXPECT_EQ(err, "");
        } else {
            // A refusal is an empty string to the caller and a message with the reason on stderr.
            // Only parts of the message are compared, so its remaining wording is free.
            EXPECT_TRUE(used.isEmpty());
            EXPECT_EQ(out, "");
            EXPECT_NE(err.find("Refused the plug-in host program (64-bit)"), std::string::npos) << err;
            EXPECT_NE(err.find(k.reason), std::string::npos) << err;
        }
    }
    // The 32-bit path is checked on its own.
    module()->getEngineConfigurationClass()->getPluginHostExecutable32AttributeDefinition()->applyChange(
        c, String(program.c_str()));
    ::testing::internal::CaptureStdout();
    // The 64-bit member still holds the path with the NUL from the last row, so this succeeds only
    // if the 32-bit request looks at its own member.
    EXPECT_EQ(c->pluginHostProgram(EngineConfiguration::PluginHostBits::Bits32).toStdString(), program);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Plug-in host program (32-bit): " + program + "\n");
    // The files go first, since rmdir removes only an empty directory.
    std::remove(program.c_str());
    std::remove(plain.c_str());
    rmdir(folder);
}

// ---- other threads --------------------------------------------------------------------

// The model thread writes while other threads read every setting; run under
// ThreadSanitizer this shows the settings are single atomic words.
TEST(EngineSettings, OtherThreadsReadTheSettingsWhileTheModelWrites)
{
    const SmartPtr<ModelObject> read = readJSON(withParts());
    auto* c = static_cast<EngineConfiguration*>(read.get());
    auto* t = static_cast<TarsolaSettings*>(c->getTarsolaSettings());
    std::atomic<bool> stop{false};
    // Counts the readers' passes, so the writer can tell that reading really overlapped with its
    // loop.
    std::atomic<int64_t> seen{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            while (!stop.load()) {
                // Relaxed loads are enough: each value stands for itself, and no order between the
                // settings is assumed.
                int64_t sum = settings::recordingCorrectionOffset.load(std::memory_order_relaxed) +
                              settings::tarsolaSoloSubband.load(std::memory_order_relaxed) +
                              settings::tarsolaUhdFadeTime.load(std::memory_order_relaxed) +
                              settings::playPartialNotes.load(std::memory_order_relaxed) +
                              settings::tarsolaUhdEnableAmplifier.load(std::memory_order_relaxed);
                sum += static_cast<int64_t>(settings::tarsolaFadeMs.load(std::memory_order_relaxed));
                // With the values written here the sum stays far above the bound, so each pass
                // counts one. The comparison makes the count depend on the loaded values.
                seen.fetch_add(sum >= -1000000 ? 1 : 0);
            }
        });
    // At least 2000 rounds, and on until the readers have run.
    int32_t i = 0;
    // The second condition keeps writing until 100 passes are seen, in case the threads start
    // late; the upper bound ends the loop even if they never run.
    for (; i < 2000 || (seen.load() < 100 && i < 10000000); ++i) {
        c->applyRecordingCorrectionOffset(i);
        c->applyPlayPartialNotes(i % 2 == 0);
        // The remainders keep the values in range: 0 to 99 here and 0 to 400 for the fade time.
        t->applySoloSubband(i % 100);
        t->applyUhdFadeTime(i % 401);
        t->applyFadeMs(i * 0.5);
        t->applyUhdEnableAmplifier(i % 3 == 0);
    }
    // Stop and join before the checks: the readers use these local variables by reference, and a
    // std::thread destroyed while joinable ends the program.
    stop = true;
    for (std::thread& r : readers)
        r.join();
    EXPECT_GT(seen.load(), 0);
    // The loop left i one past the last round, so i - 1 was written last. After 2000 rounds that
    // is 1999 for the offset and 1999 % 401 = 395 for the fade time.
    EXPECT_EQ(settings::recordingCorrectionOffset.load(), i - 1);
    EXPECT_EQ(settings::tarsolaUhdFadeTime.load(), (i - 1) % 401);
}

} // namespace
