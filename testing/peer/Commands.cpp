/*
 * Turns command lines into change requests on a served project, and reads such lines from a file
 * or FIFO. A line goes from run() to runOrThrow(), which splits off its arguments, finds the
 * object and member in the peer's mirror and builds one request. sendChange() applies that request
 * to the mirror first and then sends it to the clients, so what the mirror refuses reaches no
 * client. Bad input is thrown as BadLine and becomes one printed error in run(). CommandReader is
 * independent of this: it cuts bytes into lines on its own thread and passes them to callbacks.
 */
#include "testing/peer/Commands.h"

#include "testing/peer/Documents.h"
#include "testing/peer/Requests.h"

#include "standin/zorva_core/EngineSharedMemoryHelper.h"
#include "standin/zorva_core/Track.h"
#include "standin/zorva_core/TrackMixerModule.h"
#include "standin/zorva_core/VuMeterAtom.h"

#include "ostrel/protocol/requests/BoolValueChangeRequest.h"
#include "ostrel/protocol/requests/DoubleValueChangeRequest.h"
#include "ostrel/protocol/requests/FloatValueChangeRequest.h"
#include "ostrel/protocol/requests/Int32ValueChangeRequest.h"
#include "ostrel/protocol/requests/Int64ValueChangeRequest.h"
#include "ostrel/protocol/requests/StringValueChangeRequest.h"

#include "ostrel/core/registry/AttributeDefinition.h"
#include "ostrel/core/registry/ClassDefinition.h"
#include "ostrel/core/registry/EnumDefinition.h"
#include "ostrel/core/registry/ObjectClassDefinition.h"
#include "ostrel/core/registry/RelationshipDefinition.h"

#include "base/core/object/Exception.h"
#include "base/core/text/String.h"

#include <cerrno>
#include <cfloat>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace standin {

using base::core::SmartPtr;
using ostrel::core::ModelObject;

namespace {

// A VU meter's record: the peaks and the levels of both channels.
constexpr uint32_t kMeterRecordBytes = 24;

// What makes a line bad; caught per line.
class BadLine : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Takes up to count words off the front and leaves the remainder in rest with its inner spacing
// intact, so JSON and quoted texts survive. With count 2, "Audio mute  true" gives the words Audio
// and mute and the rest "true". Fewer words than asked for is no error here; the caller compares
// the size.
std::vector<std::string> splitWords(const std::string& text, size_t count, std::string& rest)
{
    std::vector<std::string> words;
    size_t at = 0;
    while (words.size() < count) {
        at = text.find_first_not_of(" \t", at);
        if (at == std::string::npos)
            break;
        const size_t end = text.find_first_of(" \t", at);
        words.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        // At the last word, moving to the text's end makes the next search find nothing, which
        // ends the loop and leaves rest empty.
        at = end == std::string::npos ? text.size() : end;
    }
    const size_t first = text.find_first_not_of(" \t", at);
    rest = first == std::string::npos ? std::string() : text.substr(first);
    // A carriage return is trimmed too, so a value from a file with CRLF line ends does not carry
    // it along.
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r'))
        rest.pop_back();
    return words;
}

// False for an empty text and for a signed number, so "-1" counts as a name wherever this decides
// between an id and a name.
bool allDigits(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

int64_t parseInteger(const std::string& text, int64_t low, int64_t high)
{
    // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // The ERANGE test matters for the full 64-bit range: strtoll clamps an overflow to the limit,
    // which the comparison with low and high would then accept. The test of *end refuses trailing
    // text such as "12x".
    if (text.empty() || *end != '\0' || errno == ERANGE || value < low || value > high)
        throw BadLine("not an integer in range: " + text);
    return value;
}

double parseReal(const std::string& text)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Overflow needs no errno here, since strtod returns infinity for it and isfinite refuses
    // that, along with a written "inf" or "nan". A value too small to represent passes as zero or
    // nearly so.
    if (text.empty() || *end != '\0' || !std::isfinite(value))
        throw BadLine("not a number: " + text);
    return value;
}

int32_t parseReference(const std::string& text)
{
    // "@12" gives 12. "@" is too short, and "@-1" fails the digit test, so a reference is never
    // negative.
    if (text.size() < 2 || text[0] != '@' || !allDigits(text.substr(1)))
        throw BadLine("not an object reference (@ID): " + text);
    return static_cast<int32_t>(parseInteger(text.substr(1), 0, INT32_MAX));
}

// The class's own or an inherited property; null when none has the name.
ostrel::core::PropertyDefinition* findMember(ModelObject* object, const std::string& name)
{
    // A name made only of digits is always taken as an id; one beyond INT32_MAX throws instead of
    // returning null.
    const bool byId = allDigits(name);
    const int32_t id = byId ? static_cast<int32_t>(parseInteger(name, 0, INT32_MAX)) : 0;
    // Starts at the object's own class and goes up, so a member found in the derived class wins
    // over an inherited one of the same name.
    for (ostrel::core::ClassDefinition* c = object->getClassDefinition(); c != nullptr; c = c->getSuperclass())
        if (ostrel::core::PropertyDefinition* property =
                byId ? c->findPropertyById(id) : c->findProperty(base::core::String(name)))
            return property;
    return nullptr;
}

// findMember() for callers that cannot go on without the member: it throws, so the result is never
// null.
ostrel::core::PropertyDefinition* memberOf(ModelObject* object, const std::string& name)
{
    ostrel::core::ClassDefinition* cls = object->getClassDefinition();
    ostrel::core::PropertyDefinition* property = findMember(object, name);
    if (property == nullptr)
        throw BadLine("class " + cls->getName().toStdString() + " has no member " + name);
    return property;
}

std::string titleOf(ModelObject* object)
{
    // The first of the two keys that exists as a string attribute decides, even if its value is
    // empty; "name" is consulted only for classes without a string displayed_title. An object with
    // neither has the empty title, which resolve() never searches for.
    for (const char* key : {"displayed_title", "name"}) {
        auto* attribute = dynamic_cast<ostrel::core::StringAttributeDefinition*>(findMember(object, key));
        if (attribute == nullptr)
            continue;
        return attribute->getRaw(object).toStdString();
    }
    return {};
}

// Writes references in the form that "set" and "insert" read back: "@12", or "null" for no target.
std::string referenceText(ModelObject* object)
{
    if (object == nullptr)
        return "null";
    std::string text = "@";
    text += std::to_string(object->getObjectId());
    return text;
}

// Finds the member's kind by trying one definition class after another. It takes no lock itself,
// so the caller must hold the mirror's, as "get" does through withRoot().
std::string valueText(ModelObject* object, ostrel::core::PropertyDefinition* property)
{
    if (auto* one = dynamic_cast<ostrel::core::OneToOneRelationshipDefinition*>(property))
        return referenceText(one->getTarget(object));
    if (auto* many = dynamic_cast<ostrel::core::OneToManyRelationshipDefinition*>(property)) {
        std::string text = "[";
        // Two items with the ids 3 and 7 print as "[@3, @7]", an empty relationship as "[]".
        for (uint64_t i = 0; i < many->getCount(object); ++i)
            text += (i > 0 ? ", " : "") + referenceText(many->getItem(object, i));
        return text + "]";
    }
    if (auto* enumeration = dynamic_cast<ostrel::core::EnumAttributeDefinition*>(property)) {
        ostrel::core::EnumValue* value = enumeration->getCurrentValue(object);
        // Prints the value's id, not its name; attributeChange() accepts a non-negative id, so
        // such output can be given to "set" again.
        return value == nullptr ? std::string("null") : std::to_string(value->getValueId());
    }
    if (auto* flag = dynamic_cast<ostrel::core::BoolAttributeDefinition*>(property))
        return flag->getRaw(object) ? "true" : "false";
    if (auto* integer = dynamic_cast<ostrel::core::Int32AttributeDefinition*>(property))
        return std::to_string(integer->getRaw(object));
    if (auto* integer = dynamic_cast<ostrel::core::Int64AttributeDefinition*>(property))
        return std::to_string(integer->getRaw(object));
    if (auto* text = dynamic_cast<ostrel::core::StringAttributeDefinition*>(property))
        return text->getRaw(object).toStdString();
    char number[40];
    // Nine significant digits for a float and seventeen for a double are enough to read the same
    // value back.
    if (auto* real = dynamic_cast<ostrel::core::FloatAttributeDefinition*>(property))
        std::snprintf(number, sizeof number, "%.9g", static_cast<double>(real->getRaw(object)));
    else if (auto* wide = dynamic_cast<ostrel::core::DoubleAttributeDefinition*>(property))
        std::snprintf(number, sizeof number, "%.17g", wide->getRaw(object));
    else
        throw BadLine("member " + property->getName().toStdString() + " is of a kind the commands do not print");
    return number;
}

// Strips one enclosing pair of quotes and interprets no escapes. Quotes are the way to give an
// empty text, because a bare empty value fails the argument check, and to keep blanks at either
// end.
std::string unquoted(const std::string& text)
{
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return text.substr(1, text.size() - 2);
    return text;
}

// Builds the request of the given type and returns it as a plain ModelObject, so that the branches
// of attributeChange() share one return type.
template <typename RequestT, typename Value>
SmartPtr<ModelObject> change(int32_t objectId, int32_t memberId, const Value& value)
{
    return SmartPtr<ModelObject>(build::attribute<RequestT>(objectId, memberId, value).get());
}

// The request that sets the attribute to the value's text.
SmartPtr<ModelObject> attributeChange(ModelObject* object, ostrel::core::PropertyDefinition* property,
                                      const std::string& text)
{
    // The member's kind picks both the parser and the request type. Text that does not fit the
    // kind throws here, before the mirror or a client has seen anything.
    const int32_t id = object->getObjectId();
    const int32_t member = property->getMemberId();
    if (dynamic_cast<ostrel::core::BoolAttributeDefinition*>(property) != nullptr) {
        if (text != "true" && text != "false")
            throw BadLine("not true or false: " + text);
        return change<ostrel::protocol::BoolValueChangeRequest>(id, member, text == "true");
    }
    if (dynamic_cast<ostrel::core::Int32AttributeDefinition*>(property) != nullptr)
        return change<ostrel::protocol::Int32ValueChangeRequest>(
            id, member, static_cast<int32_t>(parseInteger(text, INT32_MIN, INT32_MAX)));
    if (dynamic_cast<ostrel::core::Int64AttributeDefinition*>(property) != nullptr)
        return change<ostrel::protocol::Int64ValueChangeRequest>(id, member, parseInteger(text, INT64_MIN, INT64_MAX));
    if (dynamic_cast<ostrel::core::FloatAttributeDefinition*>(property) != nullptr) {
        const double value = parseReal(text);
        // parseReal() accepts each finite double, so 1e39 gets this far although a float ends near
        // 3.4e38; converting it would be undefined behaviour.
        if (std::fabs(value) > static_cast<double>(FLT_MAX))
            throw BadLine("not a float in range: " + text);
        return change<ostrel::protocol::FloatValueChangeRequest>(id, member, static_cast<float>(value));
    }
    if (dynamic_cast<ostrel::core::DoubleAttributeDefinition*>(property) != nullptr)
        return change<ostrel::protocol::DoubleValueChangeRequest>(id, member, parseReal(text));
    if (dynamic_cast<ostrel::core::StringAttributeDefinition*>(property) != nullptr)
        return change<ostrel::protocol::StringValueChangeRequest>(id, member, base::core::String(unquoted(text)));
    if (auto* enumeration = dynamic_cast<ostrel::core::EnumAttributeDefinition*>(property)) {
        ostrel::core::EnumDefinition* definition = enumeration->getEnumDefinition();
        // Digits select by id and other text by name. Either way the definition must exist, and
        // the request carries its id.
        ostrel::core::EnumValueDefinition* value =
            allDigits(text)
                ? definition->findValueDefinitionById(static_cast<int32_t>(parseInteger(text, 0, INT32_MAX)))
                : definition->findValueDefinitionByName(base::core::String(text));
        if (value == nullptr)
            throw BadLine("enumeration " + definition->getName().toStdString() + " has no value " + text);
        return SmartPtr<ModelObject>(build::enumChange(id, member, value->getValueId()).get());
    }
    throw BadLine("member " + property->getName().toStdString() + " is of a kind the commands do not set");
}

} // namespace

// Keeps a reference to the project and a plain pointer to the memory, so both must outlive this
// object.
PeerCommands::PeerCommands(DocumentPeer& project, ProjectMemory* memory, std::function<void(const std::string&)> print)
    : mProject(project), mMemory(memory), mPrint(std::move(print))
{
}

double PeerCommands::now()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void PeerCommands::print(const std::string& text)
{
    char stamp[48];
    // A clock reading of 12.5 seconds gives the prefix "at 12.500 s: ".
    std::snprintf(stamp, sizeof stamp, "at %.3f s: ", now());
    mPrint(stamp + text);
}

bool PeerCommands::run(const std::string& line)
{
    std::string rest;
    const std::vector<std::string> first = splitWords(line, 1, rest);
    // splitWords() never yields an empty word, so reading the first character is valid. Only that
    // character is tested, so "#note" is a comment as well.
    if (first.empty() || first[0][0] == '#')
        return true;
    try {
        // Each failure caught below becomes one printed line and the result false, so a script can
        // go on with its next line.
        runOrThrow(first, rest);
        return true;
    } catch (const BadLine& e) {
        print("error: " + line + ": " + e.what());
    } catch (const base::core::Exception& e) {
        print("error: " + line + ": " + e.getMessage().toStdString());
    } catch (const std::exception& e) {
        print("error: " + line + ": " + e.what());
    }
    return false;
}

// Finds an object by id, or by a title followed by member names. The lookups run inside
// withRoot(), which holds the mirror's lock while they walk the document.
ModelObject* PeerCommands::resolve(const std::string& name)
{
    // Digits alone always mean an id, so an object whose title is a number can be reached only by
    // its id.
    if (allDigits(name)) {
        const auto id = static_cast<int32_t>(parseInteger(name, 0, INT32_MAX));
        ModelObject* object =
            mProject.mirror().withRoot([&](ModelObject*) { return mProject.mirror().findObject(id); });
        if (object == nullptr)
            throw BadLine("no object has the id " + name);
        return object;
    }
    std::vector<std::string> path;
    std::stringstream parts(name);
    // "Audio.mixer" becomes the title Audio and the member mixer. The dot always separates, so a
    // title that contains one cannot be matched.
    for (std::string part; std::getline(parts, part, '.');)
        path.push_back(part);
    if (path.empty() || path[0].empty())
        throw BadLine("no object named " + name);
    ModelObject* object = mProject.mirror().withRoot([&](ModelObject* root) -> ModelObject* {
        std::vector<ModelObject*> objects{root};
        root->getAllContainedObjects(objects);
        ModelObject* found = nullptr;
        for (ModelObject* candidate : objects)
            if (titleOf(candidate) == path[0]) {
                // An ambiguous title is refused rather than settled by document order, which would
                // edit an arbitrary object. The same object listed twice is no ambiguity.
                if (found != nullptr && found != candidate)
                    throw BadLine("more than one object is named " + path[0]);
                found = candidate;
            }
        return found;
    });
    if (object == nullptr)
        throw BadLine("no object named " + path[0]);
    // Under the mirror's lock: the engine's changes apply on other threads.
    return mProject.mirror().withRoot([&](ModelObject*) {
        // Part 0 was the title, so the walk starts at 1. Each step replaces object with the target
        // of its relationship, and the next name is looked up in that target's class.
        for (size_t i = 1; i < path.size(); ++i) {
            auto* one = dynamic_cast<ostrel::core::OneToOneRelationshipDefinition*>(memberOf(object, path[i]));
            if (one == nullptr)
                throw BadLine(path[i] + " is not a one-to-one relationship");
            object = one->getTarget(object);
            if (object == nullptr)
                throw BadLine(name + ": " + path[i] + " is null");
        }
        return object;
    });
}

// Gives a shared memory record to each meter in the object's tree that lacks one, and notes it in
// mAddedMeters. It changes the object itself, so it must run before the request's data is made
// from it.
void PeerCommands::addMeters(ModelObject* object)
{
    // The object is put in the list by hand because it may itself be the track or the meter.
    std::vector<ModelObject*> objects{object};
    object->getAllContainedObjects(objects);
    // A track mixer's meter goes by the track's title, any other by its id.
    std::vector<std::pair<ModelObject*, std::string>> titles;
    for (ModelObject* candidate : objects)
        if (auto* track = dynamic_cast<::standin::zrv::core::Track*>(candidate))
            if (auto* mixer = track->getMixer(); mixer != nullptr && mixer->getVuMeter() != nullptr)
                titles.emplace_back(mixer->getVuMeter(), track->getDisplayedTitle().toStdString());
    for (ModelObject* candidate : objects) {
        auto* meter = dynamic_cast<::standin::zrv::core::VuMeterAtom*>(candidate);
        auto* helper =
            meter != nullptr
                ? dynamic_cast<::standin::zrv::core::EngineSharedMemoryHelper*>(meter->getEngineAnalysisHelper())
                : nullptr;
        // An id of zero or more means that the helper already has its record; it is left alone and
        // not added to the list.
        if (helper == nullptr || helper->getSharedMemoryId() >= 0)
            continue;
        if (mMemory == nullptr)
            throw BadLine("a new meter needs the project's shared memory (--project-memory)");
        const int32_t handle = mMemory->area().allocate(kMeterRecordBytes);
        if (handle < 0)
            throw BadLine("a meter record does not fit the shared memory");
        // Fills the record before its handle is stored in the helper. The filled floats read as
        // NaN, which printMeters() shows as "none" until real peaks are written.
        std::memset(mMemory->area().data(handle), ProjectMemory::kFill, kMeterRecordBytes);
        helper->setSharedMemoryIdRaw(handle);
        std::string name = "meter" + std::to_string(meter->getObjectId());
        // The id-based name stands unless the meter belongs to the mixer of a track found in the
        // first pass.
        for (const auto& [atom, title] : titles)
            if (atom == meter)
                name = title;
        mAddedMeters.push_back(Meter{name, handle});
    }
}

void PeerCommands::sendChange(ModelObject* request)
{
    // The mirror's error list accumulates, so its length is noted first. Only an entry added by
    // this call is quoted as the reason; otherwise an earlier failure would be blamed for this
    // one.
    const size_t before = mProject.mirror().errors().size();
    if (!mProject.mirror().apply(request)) {
        const std::vector<std::string> errors = mProject.mirror().errors();
        throw BadLine("the mirror refused it: " + (errors.size() > before ? errors.back() : std::string("?")));
    }
    // The mirror keeps what it applied: the peer's own view, as a user
    // interface's would be.
    if (!mProject.sendUnapplied(request))
        throw BadLine("not sent to every client (the mirror keeps the change)");
}

// Takes a function rather than a finished request because the object's data must be built after
// addMeters() has set the shared memory ids; data built earlier would still hold the old ones.
void PeerCommands::sendNew(ModelObject* object, const std::function<SmartPtr<ModelObject>()>& makeRequest)
{
    const size_t meters = mAddedMeters.size();
    try {
        addMeters(object);
        sendChange(makeRequest().get());
    } catch (...) {
        // New meters are appended, so cutting the list back to its former length removes exactly
        // those of this call, including the ones added before addMeters() itself threw.
        mAddedMeters.resize(meters);
        throw;
    }
}

// Lists the project's own meters first, then those added by commands. Without a memory the list is
// empty, since addMeters() throws before adding one; that is why the users of this list
// dereference mMemory without a test.
std::vector<PeerCommands::Meter> PeerCommands::allMeters() const
{
    std::vector<Meter> meters;
    if (mMemory != nullptr)
        for (const ProjectMemory::Meter& meter : mMemory->meters())
            meters.push_back(Meter{meter.track, meter.handle});
    meters.insert(meters.end(), mAddedMeters.begin(), mAddedMeters.end());
    return meters;
}

void PeerCommands::resetMeter(const std::string& name)
{
    // Stops at the first match, so if two meters share a name the project's own is taken before an
    // added one.
    for (const Meter& meter : allMeters())
        if (meter.track == name) {
            std::memset(mMemory->area().data(meter.handle), ProjectMemory::kFill, kMeterRecordBytes);
            return;
        }
    throw BadLine("no meter named " + name);
}

void PeerCommands::printMeters()
{
    const std::vector<Meter> meters = allMeters();
    std::string text = "meters:";
    for (size_t i = 0; i < meters.size(); ++i) {
        text += i > 0 ? ", " : " ";
        text += meters[i].track;
        for (size_t c = 0; c < 2; ++c) {
            // The record starts with the two channels' peaks as 4-byte floats, so c selects offset
            // 0 or 4.
            const float peak = mMemory->area().loadFloat(meters[i].handle, 4 * c);
            char level[32];
            if (std::isnan(peak))
                std::snprintf(level, sizeof level, " none");
            else
                std::snprintf(level, sizeof level, " %.2f", 20.0 * std::log10(static_cast<double>(peak)));
            text += level;
        }
    }
    print(text);
}

// Here first holds the verb and line is what follows it. Each branch checks its arguments before
// it acts, and prints its confirmation only after the work has succeeded.
void PeerCommands::runOrThrow(const std::vector<std::string>& first, const std::string& line)
{
    const std::string& verb = first[0];
    std::string rest;
    // Splits the arguments and leaves the value, if one follows, in the shared rest. Too few
    // words, a missing value and surplus text are all refused. The value counts as an argument in
    // the message: words(2, true) reports that the verb takes 3.
    auto words = [&](size_t count, bool valueFollows) {
        std::vector<std::string> got = splitWords(line, count, rest);
        if (got.size() < count || (valueFollows && rest.empty()) || (!valueFollows && !rest.empty()))
            throw BadLine(verb + " takes " + std::to_string(count + (valueFollows ? 1 : 0)) + " arguments");
        return got;
    };
    if (verb == "meters") {
        // Called only for its check that nothing follows the verb.
        words(0, false);
        printMeters();
        return;
    }
    if (verb == "reset-meter") {
        const std::vector<std::string> w = words(1, false);
        resetMeter(w[0]);
        print("reset-meter " + w[0]);
        return;
    }
    if (verb == "get") {
        const std::vector<std::string> w = words(2, false);
        ModelObject* object = resolve(w[0]);
        ostrel::core::PropertyDefinition* property = memberOf(object, w[1]);
        // Read under the mirror's lock, because the engine's changes arrive on other threads and
        // could alter the value during the read.
        const std::string value = mProject.mirror().withRoot([&](ModelObject*) { return valueText(object, property); });
        print("get " + w[0] + " " + w[1] + " = " + value);
        return;
    }
    if (verb == "set") {
        const std::vector<std::string> w = words(2, true);
        ModelObject* object = resolve(w[0]);
        ostrel::core::PropertyDefinition* property = memberOf(object, w[1]);
        SmartPtr<ModelObject> request;
        // A one-to-one relationship takes one of three forms, tried in this order: the word null,
        // a reference starting with "@", and otherwise JSON for a new object.
        if (dynamic_cast<ostrel::core::OneToOneRelationshipDefinition*>(property) != nullptr) {
            if (rest == "null")
                request =
                    SmartPtr<ModelObject>(build::pointerToNull(object->getObjectId(), property->getMemberId()).get());
            else if (rest[0] == '@')
                request = SmartPtr<ModelObject>(
                    build::pointerToObject(object->getObjectId(), property->getMemberId(), parseReference(rest)).get());
            else {
                const SmartPtr<ModelObject> target = readJSON(rest, mProject.mirror().getModel());
                // The request is built inside the function so that the JSON object's meters have
                // their ids before objectData() copies it out.
                sendNew(target.get(), [&] {
                    return SmartPtr<ModelObject>(build::pointerFromData(object->getObjectId(), property->getMemberId(),
                                                                        build::objectData(target.get()))
                                                     .get());
                });
                // Prints the new object's id in place of its JSON, so later lines can refer to it.
                print("set " + w[0] + " " + w[1] + " @" + std::to_string(target->getObjectId()));
                // Returns here because sendNew() has already sent the request; the shared
                // sendChange() below is for requests without new objects.
                return;
            }
        } else if (dynamic_cast<ostrel::core::AttributeDefinition*>(property) != nullptr)
            request = attributeChange(object, property, rest);
        else
            throw BadLine(w[1] + " is a one-to-many relationship: insert or remove its items");
        sendChange(request.get());
        print("set " + w[0] + " " + w[1] + " " + rest);
        return;
    }
    if (verb == "insert" || verb == "remove" || verb == "remove-all") {
        // insert needs an index and a value, remove only an index, and remove-all neither.
        const std::vector<std::string> w = verb == "insert"   ? words(3, true)
                                           : verb == "remove" ? words(3, false)
                                                              : words(2, false);
        ModelObject* object = resolve(w[0]);
        auto* many = dynamic_cast<ostrel::core::OneToManyRelationshipDefinition*>(memberOf(object, w[1]));
        if (many == nullptr)
            throw BadLine(w[1] + " is not a one-to-many relationship");
        const int32_t id = object->getObjectId();
        const int32_t member = many->getMemberId();
        const uint64_t count = mProject.mirror().withRoot([&](ModelObject*) { return many->getCount(object); });
        SmartPtr<ModelObject> request;
        if (verb == "remove-all")
            request = SmartPtr<ModelObject>(build::removeAll(id, member).get());
        else {
            // "end" is understood only for insert. For remove it goes to parseInteger() and is
            // refused as no number.
            const bool end = verb == "insert" && w[2] == "end";
            const int64_t index = end ? static_cast<int64_t>(count) : parseInteger(w[2], 0, INT32_MAX);
            // An insert may go one past the last item, a remove may not: with 3 items, insert
            // accepts 0 to 3 and remove 0 to 2.
            if (verb == "remove" ? index >= static_cast<int64_t>(count) : index > static_cast<int64_t>(count))
                throw BadLine("index " + w[2] + " is out of range: " + w[1] + " holds " + std::to_string(count));
            const auto at = static_cast<int32_t>(index);
            if (verb == "remove")
                request = SmartPtr<ModelObject>(build::removeItem(id, member, at).get());
            else if (rest[0] == '@')
                request = SmartPtr<ModelObject>(build::insertWithId(id, member, at, parseReference(rest)).get());
            else {
                const SmartPtr<ModelObject> item = readJSON(rest, mProject.mirror().getModel());
                sendNew(item.get(), [&] {
                    return SmartPtr<ModelObject>(
                        build::insertFromData(id, member, at, build::objectData(item.get())).get());
                });
                print(verb + " " + w[0] + " " + w[1] + " " + w[2] + " @" + std::to_string(item->getObjectId()));
                return;
            }
        }
        sendChange(request.get());
        // Repeats the line's arguments as they apply to the verb: no index for remove-all, and a
        // value only for insert.
        print(verb + " " + w[0] + " " + w[1] + (verb == "remove-all" ? "" : " " + w[2]) +
              (verb == "insert" ? " " + rest : ""));
        return;
    }
    throw BadLine("unknown command " + verb);
}

CommandReader::CommandReader(const std::string& path, std::function<void(const std::string&)> onLine,
                             std::function<void(const std::string&)> onError, size_t maxLine)
    : mOnLine(std::move(onLine)), mOnError(std::move(onError)), mMaxLine(maxLine)
{
    // Without O_NONBLOCK opening a FIFO waits for a writer, past a stop.
    mFd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (mFd < 0)
        throw std::runtime_error("cannot open the commands " + path + ": " + std::strerror(errno));
    struct stat info {};
    // Examines the opened descriptor, not the path, so the answer is about the very file that will
    // be read. Directories and devices are refused.
    if (::fstat(mFd, &info) != 0 || !(S_ISFIFO(info.st_mode) || S_ISREG(info.st_mode))) {
        ::close(mFd);
        // The descriptor is closed before this throw because a constructor that throws never gets
        // its destructor run.
        throw std::runtime_error("the commands " + path + " are neither a file nor a FIFO");
    }
    mFifo = S_ISFIFO(info.st_mode);
    // Started last, since read() uses the descriptor, the FIFO flag and the callbacks at once.
    // Both callbacks run on this thread, not on the one that made the reader.
    mThread = std::thread([this] { read(); });
}

CommandReader::~CommandReader()
{
    // The order matters: the thread sees the flag, join waits until it has left read(), and only
    // then is the descriptor it polls closed. A callback in progress is waited for as well.
    mStop.store(true);
    mThread.join();
    ::close(mFd);
}

void CommandReader::read()
{
    // Holds the bytes of a line whose newline has not come yet, across reads.
    std::string pending;
    bool dropping = false; // within a line past the limit
    char buffer[4096];
    while (!mStop.load()) {
        pollfd p{mFd, POLLIN, 0};
        // The 50 ms limit lets the loop look at the stop flag even when no data comes. A timeout
        // and a failed poll both just go round again.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t got = ::read(mFd, buffer, sizeof buffer);
        // Neither of these means the end of the input: there was nothing to read after all, or a
        // signal interrupted the call.
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (got <= 0) {
            // For a file, nothing more to read ends the loop. For a FIFO it only means that no
            // writer is connected; poll may then return at once, and the pause below keeps the
            // loop from spinning.
            if (!mFifo)
                break;
            // No writer now: wait for the next one.
            ::usleep(20000);
            continue;
        }
        // What was pending holds no newline, so the first search can begin at the new bytes. Later
        // searches start at 0, because each finished line is erased from the front.
        size_t from = pending.size();
        pending.append(buffer, static_cast<size_t>(got));
        for (size_t end = pending.find('\n', from); end != std::string::npos; end = pending.find('\n')) {
            if (!dropping && end > mMaxLine)
                mOnError("a line longer than " + std::to_string(mMaxLine) + " bytes is dropped");
            // A line of exactly mMaxLine bytes is still delivered, without its newline. While
            // dropping, this newline merely ends the line that was reported before.
            if (!dropping && end <= mMaxLine)
                mOnLine(pending.substr(0, end));
            dropping = false;
            pending.erase(0, end + 1);
        }
        // No newline is left in pending here, so this is one unfinished line already past the
        // limit. Clearing it bounds the memory used, and dropping stays set until its newline so
        // that the tail is not taken for a command or reported again.
        if (pending.size() > mMaxLine) {
            if (!dropping)
                mOnError("a line longer than " + std::to_string(mMaxLine) + " bytes is dropped");
            dropping = true;
            pending.clear();
        }
    }
    // A file's last line may lack its newline and is still handed over. A FIFO leaves the loop
    // only on a stop, so its unfinished line is discarded.
    if (!pending.empty() && !dropping && !mStop.load())
        mOnLine(pending);
    // Set after the last callback has returned, so whoever sees finished() true knows that no
    // further line will come.
    mFinished.store(!mFifo);
}

} // namespace standin
