/*
 * Reads request bytes from one stream and writes answers to another for a client that wants
 * plug-in metadata. The loop in run decodes each command: plug-in requests are posted to the
 * host's main thread, while library listings and preset scans are answered in place on the reader
 * thread. A plug-in request may therefore be answered after a listing that was read later. An
 * answer starts with 0 for success or 1 for failure, so whatever can fail as a whole must be
 * settled before that byte goes out. MetadataSender turns the callbacks of a preset parse into
 * tagged records on the same stream.
 */
#include "pluginhost/host32/PluginMetadataCommandThread.h"

#include "base/core/io/InputStream.h"
#include "base/core/io/OutputStream.h"
#include "base/core/object/Exception.h"
#include "pluginhost/core/Plugin.h"
#include "pluginhost/core/PluginApi.h"
#include "pluginhost/core/PluginException.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/host32/RemotePluginHostProxyHandler.h"

#include <exception>

namespace pluginhost::host32 {

using base::core::Exception;
using base::core::IOException;
using base::core::SmartPtr;
using base::core::String;

// Goes to the error stream only. No record is written, so the receiver of the scan does not learn
// of it.
void MetadataSender::invalidArgument(const String& name, const String& message)
{
    writeErrorLine(mPresetPath + String(": Invalid argument ") + name + String(": ") + message);
}

// The error is one more record inside the scan and not its end; the receiver reads on up to
// RECORD_END.
void MetadataSender::error(const String& message)
{
    mOut.writeByte(RECORD_ERROR);
    mOut.writeString(message);
}

void MetadataSender::markAsBank() { mOut.writeByte(RECORD_BANK); }

void MetadataSender::markAsContainer() { mOut.writeByte(RECORD_CONTAINER); }

// Records carry no length. The receiver has to read exactly one byte and two strings here, and a
// changed order or an omitted string would shift everything that follows.
void MetadataSender::beginContainedPreset(const String& path, const String& loadId)
{
    mOut.writeByte(RECORD_BEGIN_PRESET);
    mOut.writeString(path);
    mOut.writeString(loadId);
}

void MetadataSender::setDeviceType(int32_t code)
{
    mOut.writeByte(RECORD_DEVICE_TYPE);
    mOut.writeInt32(code);
}

void MetadataSender::addTag(const String& tag)
{
    mOut.writeByte(RECORD_TAG);
    mOut.writeString(tag);
}

void MetadataSender::addCreator(const String& creator)
{
    mOut.writeByte(RECORD_CREATOR);
    mOut.writeString(creator);
}

void MetadataSender::setDescription(const String& text)
{
    mOut.writeByte(RECORD_DESCRIPTION);
    mOut.writeString(text);
}

void MetadataSender::setPluginIdSet(const APPDDynamicLibrary::PluginIdSet& set)
{
    mOut.writeByte(RECORD_PLUGIN_ID_SET);
    // A new table for each call, so nothing carries over from one set record to the next.
    APPDDynamicLibrary::BackReferences unused;
    set.writeFields(mOut, unused);
}

// The receiver stops reading scan records at this byte, so nothing more may be written for the
// same scan.
void MetadataSender::end()
{
    mOut.writeByte(RECORD_END);
    mOut.flush();
}

PluginMetadataCommandThread::PluginMetadataCommandThread(SmartPtr<PluginHost> host,
                                                         SmartPtr<base::core::AbstractInputStream> input,
                                                         SmartPtr<base::core::OutputStream> output)
    : Thread(String("metadata")), mHost(std::move(host)), mInput(std::move(input)), mOutput(std::move(output))
{
}

namespace {

// Rethrows the stored exception so that the catch clauses can sort it by type. Callers can then
// use catch (...) and still report a cause; a thrown int, for example, becomes "unknown failure".
String reasonOf(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Exception& e) {
        return e.getMessage();
    } catch (const std::exception& e) {
        return String(e.what());
    } catch (...) {
        return String("unknown failure");
    }
}

} // namespace

// Posts quit through asyncExec, the route that the plug-in requests take, instead of calling it on
// the reader thread. The lambda holds its own reference, so the host stays alive until quit has
// run.
void PluginMetadataCommandThread::quitHost()
{
    SmartPtr<PluginHost> host = mHost;
    host->asyncExec([host] { host->quit(); });
}

void PluginMetadataCommandThread::run()
{
    base::core::AbstractInputStream& in = *mInput;
    try {
        for (;;) {
            const int command = in.readByte();
            if (command == 1) {
                const int api = in.readByte();
                // Checked before the path is read. An unknown value throws into the catch below
                // and ends the process, so the main thread receives only the two known kinds.
                if (api != PluginApi::VST2 && api != PluginApi::VST3)
                    throw IOException(String("Unknown plugin API type: ") + String::valueOf(api));
                const String path = in.readString();
                // Keeps this object alive until the posted request has run, even if the reader
                // loop has finished by then. The API and the path are copied into the lambda for
                // the same reason.
                SmartPtr<PluginMetadataCommandThread> self(this);
                mHost->asyncExec([self, api, path] { self->handleMetadataRequest(api, path); });
            } else if (command == 2) {
                listAppdLibrary(in.readString());
            } else if (command == 3) {
                // Read into locals one by one because the order in which C++ evaluates call
                // arguments is unspecified; reading inside the call could swap the strings.
                const String presetPath = in.readString();
                const String libraryPath = in.readString();
                const String fileTypeId = in.readString();
                scanPresetFile(presetPath, libraryPath, fileTypeId);
            } else if (command == 4) {
                quitHost();
                break;
            } else {
                // The length of an unknown command's data cannot be known, so the next command
                // could not be found in the stream. Reading stops and the host quits in the normal
                // way.
                writeErrorLine(String("PluginHost: Unrecognized command ") + String::valueOf(command));
                break;
            }
        }
    } catch (...) {
        // Failures of commands 2 and 3 that were not answered, such as a broken output stream,
        // also arrive here, because these commands run inside the try.
        writeErrorLine(String("Plugin host metadata command reader error: ") + reasonOf(std::current_exception()));
        exitPluginHost(1);
    }
    writeOutputLine(String("PluginHost: Finished processing metadata commands"));
    quitHost();
}

namespace {

// Stands for the whole answer, so it must be called before the leading 0 is written and with
// mOutputMutex held.
void writeListingFailure(base::core::OutputStream& out, int32_t kind, const String& message)
{
    writeErrorLine(message);
    out.writeByte(1);
    out.writeInt32(kind);
    out.writeString(message);
    out.flush();
}

// Item records 2 (the metadata) and 4 (id and reason), each flushed.
void writeItems(base::core::OutputStream& out, Plugin& plugin, const std::vector<String>& ids)
{
    for (const String& id : ids) {
        SmartPtr<PluginMetadata> metadata;
        String reason;
        // Only the creation is guarded: one bad id becomes an item of its own and the loop goes
        // on, while a failed write leaves the function.
        try {
            metadata = plugin.createMetadata(id);
        } catch (...) {
            reason = reasonOf(std::current_exception());
        }
        // Null metadata without an exception also counts as a failure, with an empty reason.
        if (metadata) {
            out.writeByte(2);
            metadata->write(out);
        } else {
            writeErrorLine(String("PluginHost: Error getting plugin metadata for ") + id + String(": ") + reason);
            out.writeByte(4);
            out.writeString(id);
            out.writeString(reason);
        }
        // Finished items are already sent if a later plug-in takes long or hangs.
        out.flush();
    }
}

// The preset discovery the plug-in library itself may export: the bool and
// the declarations block.
void writePluginPresetDiscovery(base::core::OutputStream& out, Plugin& plugin, const String& path)
{
    auto appd = base::core::makeRef<APPDDynamicLibrary>();
    try {
        appd->attach(plugin.getModuleHandle());
    } catch (...) {
        // No preset discovery in this library.
    }
    // The answer follows isAttached and not the exception: false stands alone, true is followed by
    // the declarations block.
    out.writeBool(appd->isAttached());
    if (appd->isAttached()) {
        writeOutputLine(String("Detected APPD support in ") + path);
        appd->write(out);
    }
    out.flush();
}

} // namespace

void PluginMetadataCommandThread::handleMetadataRequest(int32_t api, const String& path)
{
    base::core::OutputStream& out = *mOutput;
    std::lock_guard<std::mutex> lock(mOutputMutex);
    try {
        String apiName;
        PluginApi::get(api).getName(apiName);
        writeOutputLine(String("PluginHost: Reading ") + apiName + String(" plugin metadata for ") + path);
        SmartPtr<Plugin> plugin;
        std::vector<String> ids;
        bool several = false;
        // The listing is complete before the leading 0, so its failure can still be answered with
        // 1. A PluginException passes on its error kind, anything else gets kind 0.
        try {
            plugin = mHost->getPlugin(api, path);
            several = plugin->listPluginIds(ids);
        } catch (const PluginException& e) {
            writeListingFailure(out, e.getErrorKind(), e.getMessage());
            return;
        } catch (...) {
            writeListingFailure(out, 0,
                                String("PluginHost: Could not list devices in ") + path + String(": ") +
                                    reasonOf(std::current_exception()));
            return;
        }
        out.writeByte(0);
        out.writeBool(several);
        writeItems(out, *plugin, ids);
        // Ends the items, as no count was sent. With two ids of which the second fails, the
        // receiver gets 0, the several flag, 2 and a record, 4 with id and reason, then 3.
        out.writeByte(3);
        out.flush();
        writePluginPresetDiscovery(out, *plugin, path);
    } catch (...) {
        // The connection is gone; the reader ends the process.
        writeErrorLine(String("PluginHost: Could not answer the metadata request for ") + path + String(": ") +
                       reasonOf(std::current_exception()));
    }
}

// Paths are compared as text, so two spellings of one file are loaded separately. Nothing here
// removes an entry, so a library stays referenced between requests.
SmartPtr<APPDDynamicLibrary> PluginMetadataCommandThread::getLoadedAppdLibrary(const String& path)
{
    for (const LoadedAPPDLibrary& loaded : mLibraries)
        if (loaded.path == path)
            return loaded.library;
    auto library = base::core::makeRef<APPDDynamicLibrary>();
    // A failure throws before the entry is stored, so the next request for this path tries again.
    library->load(path);
    mLibraries.push_back({path, library});
    return library;
}

// Has the layout of writeListingFailure with kind 0, so the receiver can decode both in the same
// way.
void PluginMetadataCommandThread::writeFailure(const String& message)
{
    writeErrorLine(message);
    mOutput->writeByte(1);
    mOutput->writeInt32(0);
    mOutput->writeString(message);
    mOutput->flush();
}

SmartPtr<APPDDynamicLibrary> PluginMetadataCommandThread::openAppdLibrary(const String& path)
{
    try {
        return getLoadedAppdLibrary(path);
    } catch (...) {
        writeFailure(String("Could not open APPD library ") + path + String(": ") + reasonOf(std::current_exception()));
        return nullptr;
    }
}

void PluginMetadataCommandThread::listAppdLibrary(const String& path)
{
    std::lock_guard<std::mutex> lock(mOutputMutex);
    const SmartPtr<APPDDynamicLibrary> library = openAppdLibrary(path);
    // The failure has been answered already. A second answer would be taken for the reply to the
    // next request.
    if (!library)
        return;
    mOutput->writeByte(0);
    library->write(*mOutput);
    mOutput->flush();
}

void PluginMetadataCommandThread::scanPresetFile(const String& presetPath, const String& libraryPath,
                                                 const String& fileTypeId)
{
    std::lock_guard<std::mutex> lock(mOutputMutex);
    const SmartPtr<APPDDynamicLibrary> library = openAppdLibrary(libraryPath);
    if (!library)
        return;
    const APPDDynamicLibrary::FileType* type = library->findFileType(fileTypeId);
    // Settled before the leading 0, while the failure can still be the whole answer.
    if (type == nullptr) {
        writeFailure(String("No preset file type found with id ") + fileTypeId + String(" in ") + libraryPath);
        return;
    }
    // From here on a failure can no longer be answered with 1, because the sender puts its records
    // directly behind this 0.
    mOutput->writeByte(0);
    MetadataSender sender(presetPath, *mOutput);
    try {
        type->parse(presetPath, sender);
    } catch (const IOException& e) {
        // Raised inside the library's parse; the answer is already closed by
        // its end record.
        writeErrorLine(presetPath + String(": ") + e.getMessage());
    }
    mOutput->flush();
}

} // namespace pluginhost::host32
