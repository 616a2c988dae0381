/*
 * Drives a preset-discovery library through its C interface and turns what it declares and reports
 * into objects and receiver calls. Host callbacks go through hostCall and add to the library named
 * in gLibrary; receiver callbacks go through receiverCall to the receiver named in gReceiver. Both
 * paths end in contained, which stores an exception in the slot until initialize or
 * FileType::parse raises it. Handles given out are plain object addresses, looked up again in the
 * owning vectors on each use. After registration, write serialises the file types and what can be
 * reached from them.
 */
#include "pluginhost/host32/appd/APPDDynamicLibrary.h"

#include "base/core/io/OutputStream.h"
#include "base/core/object/Exception.h"
#include "base/core/text/TextEncoding.h"
#include "pluginhost/host32/RemotePluginHostProxyHandler.h"

#include <cstring>
#include <dlfcn.h>

namespace pluginhost::host32 {

using base::core::Exception;
using base::core::IOException;
using base::core::OutputStream;
using base::core::SmartPtr;
using base::core::String;
using Library = APPDDynamicLibrary;

// Codes are stored as the library passed them, with no range check, so unknown values first show
// up here: 1 gives "Audio Effect", 7 gives "unknown".
const char* appdDeviceTypeName(int32_t code)
{
    switch (code) {
    case static_cast<int32_t>(AppdDeviceType::Instrument): return "Instrument";
    case static_cast<int32_t>(AppdDeviceType::AudioEffect): return "Audio Effect";
    case static_cast<int32_t>(AppdDeviceType::NoteEffect): return "Note Effect";
    case static_cast<int32_t>(AppdDeviceType::NoteDetector): return "Note Detector";
    default: return "unknown";
    }
}

const char* appdPluginApiName(int32_t code)
{
    switch (code) {
    case 0: return "VST 2";
    case 1: return "VST 3";
    case 2: return "AU";
    case 3: return "RTAS";
    default: return "unknown";
    }
}

String decodeAppdText(const char* text)
{
    if (text == nullptr)
        return String();
    // An empty C string and a null pointer both end up as an empty String, so callers cannot tell
    // them apart and one isEmpty test covers both.
    return String(text, std::strlen(text), base::core::TextEncoding::utf8());
}

namespace {

// The slots. Both belong to the one thread that registers or parses.
// The first failure met inside a callback, raised once the library returns.
struct Failure {
    // Kept apart from the message, so that an exception with an empty text still counts as a
    // failure.
    bool pending = false;
    String message;
    explicit operator bool() const { return pending; }
    void reset() { *this = Failure(); }
};
struct CurrentLibrary {
    Library* library = nullptr;
    Failure failure;
};
struct CurrentReceiver {
    Library::MetadataReceiver* receiver = nullptr;
    // Set together with receiver by FileType::parse; setPluginIdSet checks its handles against
    // this library.
    const Library* library = nullptr;
    Failure failure;
};
CurrentLibrary gLibrary;
CurrentReceiver gReceiver;

void keepFailure(Failure& slot, const Exception& e)
{
    if (!slot) {
        slot.pending = true;
        slot.message = e.getMessage();
    }
}

void ignoredCall(const char* function, const char* why)
{
    writeErrorLine(String("APPD: ") + String(function) + String(" ignored: ") + String(why));
}

// The current library for a host callback, or null (logged) outside
// appd_init, and null once a failure is pending.
Library* libraryFor(const char* function)
{
    if (gLibrary.library == nullptr) {
        ignoredCall(function, "called outside appd_init");
        return nullptr;
    }
    if (gLibrary.failure)
        return nullptr;
    return gLibrary.library;
}

// A callback text; the failure line and IOException on invalid UTF-8.
String hostText(const char* text, const char* argument)
{
    try {
        return decodeAppdText(text);
    } catch (const Exception& e) {
        const String message =
            String("Invalid UTF-8 string for argument ") + String(argument) + String(": ") + e.getMessage();
        writeErrorLine(message);
        throw IOException(message);
    }
}

// Runs a callback's body; a failure is kept in the slot, never thrown into
// the library's frames. The body's result, or its default after a failure.
template <typename Body>
auto contained(Failure& slot, const char* function, Body body) -> decltype(body())
{
    try {
        return body();
    } catch (const Exception& e) {
        keepFailure(slot, e);
    } catch (const std::exception& e) {
        keepFailure(slot, IOException(String(e.what())));
    } catch (...) {
        keepFailure(slot, IOException(String("Unknown failure in ") + String(function)));
    }
    // Value-initialises the body's result type: null for the callbacks that return a handle, and a
    // plain return for a void body, so one template serves both.
    return decltype(body())();
}

// Entry point of the host callbacks: finds the current library, then runs the body under contained
// with the library's failure slot. The dereference of gLibrary.library inside decltype is never
// evaluated, so it does no harm while the pointer is null.
template <typename Body>
auto hostCall(const char* function, Body body) -> decltype(body(*gLibrary.library))
{
    Library* library = libraryFor(function);
    if (library == nullptr)
        return decltype(body(*gLibrary.library))();
    return contained(gLibrary.failure, function, [&] { return body(*library); });
}

} // namespace

// Accessors the C callbacks use; a friend of the library.
struct AppdHostCallbackTable {
    static void* createPluginIdSet(const char* vendorText, const char* nameText)
    {
        return hostCall("appdCreatePluginIdSet", [&](Library& library) -> void* {
            const String vendor = hostText(vendorText, "pluginVendor");
            const String name = hostText(nameText, "pluginName");
            // A null argument arrives here as an empty string and is refused too. The exception
            // goes no further than contained: the library receives a null handle, and initialize
            // raises the message once appd_init has returned.
            if (vendor.isEmpty())
                throw IOException(String("Plug-in id set vendor name cannot be empty"));
            if (name.isEmpty())
                throw IOException(String("Plug-in id set name cannot be empty"));
            auto set = base::core::makeRef<Library::PluginIdSet>(vendor, name);
            // The vector's reference keeps the set alive after this call, which is what lets its
            // bare address serve as a handle.
            library.mPluginIdSets.push_back(set);
            return set.get();
        });
    }

    // A wrong handle is not a failure: it is logged, null comes back, the caller skips its work
    // and registration goes on.
    static Library::PluginIdSet* setOf(Library& library, void* handle, const char* function)
    {
        Library::PluginIdSet* set = library.findPluginIdSet(handle);
        if (set == nullptr)
            ignoredCall(function, "not a plug-in id set of this library");
        return set;
    }
    static Library::PresetLocation* locationOf(Library& library, void* handle, const char* function)
    {
        Library::PresetLocation* location = library.findPresetLocation(handle);
        if (location == nullptr)
            ignoredCall(function, "not a preset location of this library");
        return location;
    }

    static void addPluginId(void* handle, int32_t api, const char* idText)
    {
        hostCall("appdAddPluginId", [&](Library& library) {
            // The handle is checked before the text is decoded, so a call with an unknown handle
            // is only logged. Invalid UTF-8 throws before push_back, so no half-filled entry is
            // left in the set.
            if (Library::PluginIdSet* set = setOf(library, handle, "appdAddPluginId"))
                set->mIds.push_back({hostText(idText, "id"), api});
        });
    }

    static void setOption(void* handle, int32_t deviceType)
    {
        hostCall("appdSetOption", [&](Library& library) {
            if (Library::PluginIdSet* set = setOf(library, handle, "appdSetOption")) {
                // The flag is needed because 0 is a real type (Instrument) and cannot stand for
                // "not set". A repeated call replaces the earlier type.
                set->mHasDefaultDeviceType = true;
                set->mDefaultDeviceType = deviceType;
            }
        });
    }

    static void* createFileType(const char* idText, const char* nameText, const char* extensionText,
                                AppdParseFunction parse, void* parseData)
    {
        return hostCall("appdCreateFileType", [&](Library& library) -> void* {
            const String id = hostText(idText, "id");
            const String name = hostText(nameText, "name");
            const String extension = hostText(extensionText, "extension");
            if (id.isEmpty())
                throw IOException(String("Preset file type id cannot be empty"));
            // Tested before anything is added, so findFileType has at most one match for an id. A
            // second type with the id "x" gets a null handle, and the host callbacks that follow
            // in the same appd_init are ignored because a failure is pending.
            if (library.findFileType(id) != nullptr)
                throw IOException(String("Preset file type id ") + id + String(" already used: The id must be unique"));
            if (extension.isEmpty())
                throw IOException(String("Preset file type extension cannot be empty"));
            // A null parse function is accepted here and reported by FileType::parse later. The
            // type holds a plain reference to the library, so it must not be parsed after the
            // library object is gone.
            auto type = base::core::makeRef<Library::FileType>(id, name, extension, parse, parseData, library);
            library.mFileTypes.push_back(type);
            return type.get();
        });
    }

    static void* createPresetLocation(const char* pathText)
    {
        return hostCall("appdCreatePresetLocation", [&](Library& library) -> void* {
            const String path = hostText(pathText, "location");
            if (path.isEmpty())
                throw IOException(String("Preset location path cannot be empty"));
            // Paths are compared as given, without normalising them, so "/p" and "/p/" are two
            // locations.
            for (const auto& location : library.mPresetLocations)
                if (location->mPath == path)
                    throw IOException(String("Preset location with path ") + path + String(" already defined"));
            auto location = base::core::makeRef<Library::PresetLocation>(path);
            library.mPresetLocations.push_back(location);
            return location.get();
        });
    }

    static void linkFileTypeToLocation(void* locationHandle, void* typeHandle)
    {
        hostCall("appdLinkFileTypeToLocation", [&](Library& library) {
            Library::PresetLocation* location = locationOf(library, locationHandle, "appdLinkFileTypeToLocation");
            Library::FileType* type = library.findFileTypeHandle(typeHandle);
            // When both handles are wrong only the location is logged, as this return comes before
            // the test of the type.
            if (location == nullptr)
                return;
            if (type == nullptr) {
                ignoredCall("appdLinkFileTypeToLocation", "not a file type of this library");
                return;
            }
            // A repeated link is dropped silently. Searching one side is enough, because the two
            // lists below are only extended together.
            for (const Library::FileType* linked : location->mFileTypes)
                if (linked == type)
                    return;
            // Both directions are used: a scan picks the parser from the location's list, and
            // write reaches locations through the type's list. The pointers do not own anything;
            // the library's vectors do.
            location->mFileTypes.push_back(type);
            type->mLocations.push_back(location);
        });
    }

    static void setLocationUserPresets(void* handle, uint8_t userPresets)
    {
        hostCall("appdSetLocationUserPresets", [&](Library& library) {
            if (Library::PresetLocation* location = locationOf(library, handle, "appdSetLocationUserPresets"))
                location->mUserPresets = userPresets != 0;
        });
    }

    static void setLocationPluginIdSet(void* locationHandle, void* setHandle)
    {
        hostCall("appdSetLocationPluginIdSet", [&](Library& library) {
            Library::PresetLocation* location = locationOf(library, locationHandle, "appdSetLocationPluginIdSet");
            if (location == nullptr)
                return;
            // An unknown set handle leaves the location with the set it already had; a later valid
            // call replaces it.
            if (Library::PluginIdSet* set = setOf(library, setHandle, "appdSetLocationPluginIdSet"))
                location->mPluginIdSet = set;
        });
    }
};

namespace {

// The entries are matched to the table's slots by position, so their order must follow
// AppdHostCallbacks. The compiler would not notice linkFileTypeToLocation and
// setLocationPluginIdSet being swapped, as both take two void pointers. The table has static
// storage, so its address stays valid after appd_init returns, and libraryFor turns down calls
// made that late.
constexpr AppdHostCallbacks HOST_CALLBACKS = {
    &AppdHostCallbackTable::createPluginIdSet,
    &AppdHostCallbackTable::addPluginId,
    &AppdHostCallbackTable::setOption,
    &AppdHostCallbackTable::createFileType,
    &AppdHostCallbackTable::createPresetLocation,
    &AppdHostCallbackTable::linkFileTypeToLocation,
    &AppdHostCallbackTable::setLocationUserPresets,
    &AppdHostCallbackTable::setLocationPluginIdSet,
};

// Runs a receiver callback's body with the current receiver; a failure is
// kept, never thrown into the library's frames.
template <typename Body>
void receiverCall(const char* function, Body body)
{
    if (gReceiver.receiver == nullptr) {
        ignoredCall(function, "called outside a parse function");
        return;
    }
    // Reports after the first failure are dropped without a log line; parse is already bound to
    // end with an exception.
    if (gReceiver.failure)
        return;
    contained(gReceiver.failure, function, [&] { body(*gReceiver.receiver); });
}

// A receiver text for add_tag, add_creator and set_description: invalid
// UTF-8 goes to invalidArgument and the call ends.
template <typename Forward>
void receiverText(const char* function, const char* text, const char* argument, Forward forward)
{
    // Unlike hostText, invalid UTF-8 is not a failure here: the receiver is told which argument
    // was bad and later reports still get through. Only an exception from the receiver itself
    // reaches contained and fills the slot.
    receiverCall(function, [&](Library::MetadataReceiver& receiver) {
        String value;
        try {
            value = decodeAppdText(text);
        } catch (const Exception& e) {
            receiver.invalidArgument(String(argument), e.getMessage());
            return;
        }
        forward(receiver, value);
    });
}

void reportError(const char* text)
{
    receiverCall("report_error", [&](Library::MetadataReceiver& receiver) {
        String message;
        // A report whose own text cannot be decoded must not vanish, so the decoding error takes
        // its place and the receiver still gets an error call.
        try {
            message = decodeAppdText(text);
        } catch (const Exception& e) {
            message = String("Invalid UTF-8 string for argument error_message: ") + e.getMessage();
            writeErrorLine(message);
        }
        receiver.error(message);
    });
}

void markAsBank()
{
    receiverCall("mark_as_bank", [](Library::MetadataReceiver& receiver) { receiver.markAsBank(); });
}

void markAsContainer()
{
    receiverCall("mark_as_container", [](Library::MetadataReceiver& receiver) { receiver.markAsContainer(); });
}

void beginContainedPreset(const char* pathText, const char* loadIdText)
{
    receiverCall("begin_contained_preset", [&](Library::MetadataReceiver& receiver) {
        // Both texts are decoded before the receiver is called, so it never sees a preset with one
        // broken argument. Invalid UTF-8 is a failure here: the remaining reports of this parse
        // are dropped and FileType::parse raises it.
        const String path = hostText(pathText, "path");
        const String loadId = hostText(loadIdText, "presetLoadId");
        receiver.beginContainedPreset(path, loadId);
    });
}

void setDeviceType(int32_t code)
{
    receiverCall("set_device_type", [&](Library::MetadataReceiver& receiver) { receiver.setDeviceType(code); });
}

void addTag(const char* text)
{
    receiverText("add_tag", text, "tag", [](Library::MetadataReceiver& r, const String& v) { r.addTag(v); });
}

void addCreator(const char* text)
{
    receiverText("add_creator", text, "creator",
                 [](Library::MetadataReceiver& r, const String& v) { r.addCreator(v); });
}

void setDescription(const char* text)
{
    receiverText("set_description", text, "description",
                 [](Library::MetadataReceiver& r, const String& v) { r.setDescription(v); });
}

void setPluginIdSet(void* handle)
{
    receiverCall("set_plugin_id_set", [&](Library::MetadataReceiver& receiver) {
        // The library is not null here, since receiverCall has found a receiver and parse sets the
        // two together.
        const Library::PluginIdSet* set = gReceiver.library->findPluginIdSet(handle);
        if (set == nullptr) {
            ignoredCall("set_plugin_id_set", "not a plug-in id set of this library");
            return;
        }
        receiver.setPluginIdSet(*set);
    });
}

// Filled by position like the host table. Several neighbours share a signature, for example
// addTag, addCreator and setDescription, so a wrong order would compile and send texts to the
// wrong receiver method.
constexpr AppdReceiverCallbacks RECEIVER_CALLBACKS = {
    &reportError, &markAsBank, &markAsContainer, &beginContainedPreset, &setDeviceType,
    &addTag,      &addCreator, &setDescription,  &setPluginIdSet,
};

// Compares addresses only and never reads through the handle, so a null or foreign pointer simply
// finds nothing. Each kind of object has its own vector, so a file type passed where a location is
// expected is not found either. The search is linear.
template <typename T>
T* findHandle(const std::vector<SmartPtr<T>>& objects, const void* handle)
{
    for (const SmartPtr<T>& object : objects)
        if (object.get() == handle)
            return object.get();
    return nullptr;
}

} // namespace

Library::PluginIdSet* Library::findPluginIdSet(const void* handle) const { return findHandle(mPluginIdSets, handle); }
Library::FileType* Library::findFileTypeHandle(const void* handle) const { return findHandle(mFileTypes, handle); }
Library::PresetLocation* Library::findPresetLocation(const void* handle) const
{
    return findHandle(mPresetLocations, handle);
}

void Library::onLoaded()
{
    // initialize looks the symbol up in mModule, so the handle must be stored first. It is taken
    // back on failure so that isAttached does not report a library that failed to register.
    mModule = getHandle();
    try {
        initialize();
    } catch (...) {
        mModule = nullptr;
        throw;
    }
}

// A null handle is not tested here; initialize rejects it with "no library is loaded", and the
// exception passes on to the caller.
void Library::attach(void* moduleHandle)
{
    mModule = moduleHandle;
    try {
        initialize();
    } catch (...) {
        mModule = nullptr;
        throw;
    }
}

int32_t Library::initialize()
{
    // Starting text for the case that mModule is null; the lookup below replaces it when there is
    // a module to search.
    String error("no library is loaded");
    void* symbol = nullptr;
    if (mModule != nullptr) {
        ::dlerror();
        // The dlerror call before the lookup discards any older error, so a text found afterwards
        // belongs to this dlsym. A null result without an error text means that the symbol exists
        // but its address is null, which gets a message of its own.
        symbol = ::dlsym(mModule, "appd_init");
        if (const char* text = ::dlerror())
            error = String(text);
        else if (symbol == nullptr)
            error = String("the symbol's address is null");
    }
    if (symbol == nullptr)
        throw IOException(String("Could not find symbol with name appd_init: ") + error);
    const auto init = reinterpret_cast<AppdInitFunction>(symbol);
    // The slot must name this library before init runs, because the host callbacks have no other
    // way to find it.
    gLibrary.library = this;
    gLibrary.failure.reset();
    const int32_t result = init(&HOST_CALLBACKS, 1);
    // Emptied before a failure is raised, so a callback made after this point is logged and
    // ignored instead of changing the library.
    gLibrary.library = nullptr;
    // A copy is needed, as the slot is reset on the next line before the message is thrown.
    const Failure failure = gLibrary.failure;
    gLibrary.failure.reset();
    if (failure)
        throw IOException(failure.message);
    return result;
}

Library::FileType* Library::findFileType(const String& id) const
{
    for (const SmartPtr<FileType>& type : mFileTypes)
        if (type->mId == id)
            return type.get();
    return nullptr;
}

// Only file types are listed at the top level. Locations are written through the types linked to
// them and id sets through those locations, so a location without a file type, or a set that no
// written location uses, does not appear in the block.
void Library::write(OutputStream& out) const
{
    BackReferences written;
    out.writeInt32(static_cast<int32_t>(mFileTypes.size()));
    for (const SmartPtr<FileType>& type : mFileTypes)
        type->writeObject(out, written);
}

void Library::APPDObject::writeObject(OutputStream& out, BackReferences& written) const
{
    // Example: type A and type B share location L, which has set S. A, L and S are written in full
    // and take the indices 0, 1 and 2; B takes 3, and when it reaches L again only -1 and 1 are
    // written.
    for (size_t i = 0; i < written.size(); ++i) {
        if (written[i] == this) {
            out.writeInt32(-1);
            out.writeInt32(static_cast<int32_t>(i));
            return;
        }
    }
    // Added before the fields are written, so an object's index is lower than those of the objects
    // nested in it. A reader must number objects in the same order, on meeting the type id and not
    // after the last field.
    written.push_back(this);
    out.writeInt32(getTypeId());
    writeFields(out, written);
}

void Library::PluginIdSet::writeFields(OutputStream& out, BackReferences&) const
{
    out.writeString(mVendor);
    out.writeString(mName);
    out.writeBool(mHasDefaultDeviceType);
    // The type follows only when the flag is true, so a reader has to test the flag before reading
    // on.
    if (mHasDefaultDeviceType)
        out.writeInt32(mDefaultDeviceType);
    out.writeInt32(static_cast<int32_t>(mIds.size()));
    for (const Entry& entry : mIds) {
        out.writeInt32(entry.api);
        out.writeString(entry.id);
    }
}

void Library::FileType::writeFields(OutputStream& out, BackReferences& written) const
{
    out.writeString(mId);
    out.writeString(mName);
    out.writeInt32(static_cast<int32_t>(mExtensions.size()));
    for (const String& extension : mExtensions)
        out.writeString(extension);
    // Only the presence of a parse function is written; the function and its data pointer mean
    // nothing outside this process.
    out.writeBool(mParse != nullptr);
    out.writeInt32(static_cast<int32_t>(mLocations.size()));
    for (const PresetLocation* location : mLocations)
        location->writeObject(out, written);
}

void Library::PresetLocation::writeFields(OutputStream& out, BackReferences& written) const
{
    // The linked file types are not written here: the link is already expressed by each file
    // type's own location list.
    out.writeString(mPath);
    out.writeBool(mUserPresets);
    out.writeBool(mPluginIdSet != nullptr);
    if (mPluginIdSet != nullptr)
        mPluginIdSet->writeObject(out, written);
}

void Library::FileType::parse(const String& path, MetadataReceiver& receiver) const
{
    // Kept in a named variable so that the characters handed to the parse function stay valid for
    // the whole call.
    const std::string text = path.toStdString();
    gReceiver.receiver = &receiver;
    gReceiver.library = &mLibrary;
    gReceiver.failure.reset();
    if (mParse != nullptr)
        mParse(text.c_str(), &RECEIVER_CALLBACKS, mParseData);
    else
        receiver.error(String("Preset file type has no parse function"));
    // The slots are copied and emptied before the receiver is used again, so error and end run
    // with no current receiver. Example: a bad path in begin_contained_preset is kept as the
    // failure, later reports are dropped, and after the parse the receiver gets error, then end,
    // and the caller gets the IOException.
    const Failure failure = gReceiver.failure;
    gReceiver.failure.reset();
    gReceiver.receiver = nullptr;
    gReceiver.library = nullptr;
    // The failure reaches the receiver as the file's error, and the end
    // comes even after it, so that every scan is closed.
    if (failure)
        receiver.error(failure.message);
    receiver.end();
    if (failure)
        throw IOException(failure.message);
}

} // namespace pluginhost::host32
