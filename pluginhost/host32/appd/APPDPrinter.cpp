/*
 * Prints what a preset-discovery library declares and, on request, tries its parsers on the preset
 * files found in its locations. printAppdLibrary loads the library, lists its declarations and
 * hands each location to scanPresetLocation, which walks the tree through scanPresetPath. Every
 * matching file gets its own APPDMetadataPrinter, which collects the parser's reports and closes a
 * preset with finishPreset. All printers share one PresetScanSummary, which supplies the closing
 * totals and the failure count that is returned.
 */
#include "pluginhost/host32/appd/APPDPrinter.h"

#include "base/core/io/OutputStream.h"
#include "base/core/io/Streams.h"
#include "base/core/object/Exception.h"
#include "base/core/system/FileSystem.h"
#include "pluginhost/host32/RemotePluginHostProxyHandler.h"

#include <sys/stat.h>

namespace pluginhost::host32 {

using base::core::OutputStream;
using base::core::SmartPtr;
using base::core::String;
using Library = APPDDynamicLibrary;

namespace {

String quoted(const String& text) { return String("\"") + text + String("\""); }

} // namespace

void Library::PluginIdSet::print(OutputStream& out) const
{
    String line = String("   vendor: ") + quoted(mVendor) + String(" name: ") + quoted(mName);
    if (mHasDefaultDeviceType)
        line = line + String(" default device type: ") + String(appdDeviceTypeName(mDefaultDeviceType));
    out.println(line);
    for (const Entry& entry : mIds)
        out.println(String("      ") + String(appdPluginApiName(entry.api)) + String(": ") + quoted(entry.id));
}

void Library::FileType::print(OutputStream& out) const
{
    String line = String("   id: ") + quoted(mId) + String(" name: ") + quoted(mName) + String(" extensions: [");
    for (const String& extension : mExtensions)
        line = line + quoted(extension);
    if (mParse == nullptr)
        line = line + String(" (no parse function)");
    out.println(line + String("]"));
}

void Library::PresetLocation::print(OutputStream& out) const
{
    String line = String("   path: ") + quoted(mPath);
    if (mUserPresets)
        line = line + String(" (user-presets)");
    out.println(line);
    for (const FileType* type : mFileTypes)
        out.println(String("      File type: ") + type->getId());
}

void PresetScanSummary::print(OutputStream& out) const
{
    const String failed = String::valueOf(static_cast<int32_t>(mFailed.size()));
    // The error details come first and the totals last, so the two counts stand at the end of the
    // output; they are printed even when nothing failed.
    if (!mFailed.empty()) {
        out.println(String("\n") + failed + String(" preset files had errors:"));
        for (const FailedRecord& record : mFailed) {
            out.println();
            out.println(record.path);
            for (const String& error : record.errors)
                out.println(String("   ") + error);
        }
    }
    out.println(String("\n") + String::valueOf(mSuccessCount) + String(" preset files succussfully parsed"));
    out.println(failed + String(" preset files had errors"));
}

void APPDMetadataPrinter::addError(const String& message)
{
    // Logged at once with the file's path and also kept, because finishPreset judges the preset by
    // whether mErrors is empty.
    writeErrorLine(mFilePath + String(": ") + message);
    mErrors.push_back(message);
}

void APPDMetadataPrinter::invalidArgument(const String& name, const String& message)
{
    addError(String("Invalid argument ") + name + String(": ") + message);
}

void APPDMetadataPrinter::error(const String& message) { addError(message); }

// Only records the error; the calling setter goes on and stores its value. A file not marked as a
// container needs no begin_contained_preset, so nothing is reported for it.
void APPDMetadataPrinter::requirePresetBegun()
{
    if (mContainer && !mPresetOpen)
        addError(String("Must call begin_contained_preset before setting any preset metadata for a preset"));
}

void APPDMetadataPrinter::setDeviceType(int32_t code)
{
    requirePresetBegun();
    mDeviceType = code;
    // Needed beside the code, since 0 is a valid type (Instrument). finishPreset falls back to the
    // id set's default while this is false.
    mHasDeviceType = true;
}

void APPDMetadataPrinter::addTag(const String& tag)
{
    requirePresetBegun();
    // An empty tag, which is also what a null argument decodes to, is left out of the list without
    // an error.
    if (!tag.isEmpty())
        mTags.push_back(tag);
}

void APPDMetadataPrinter::addCreator(const String& creator)
{
    requirePresetBegun();
    if (!creator.isEmpty())
        mCreators.push_back(creator);
}

void APPDMetadataPrinter::setDescription(const String& text)
{
    requirePresetBegun();
    mDescription = text;
}

void APPDMetadataPrinter::setPluginIdSet(const Library::PluginIdSet& set)
{
    if (mBank) {
        if (mPresetOpen)
            addError(String("Cannot set the plug-in id set on a preset within a bank"));
        else
            mOut.println(String("      Bank for Plug-in: ") + set.getVendor() + String(" / ") + set.getName());
    }
    // Keeps the address and makes no copy. The set belongs to the library, so the library must
    // outlive this printer; printAppdLibrary holds it during the whole scan.
    mPluginIdSet = &set;
}

void APPDMetadataPrinter::beginContainedPreset(const String& path, const String& loadId)
{
    // Taken before mPresetOpen changes, so that the missing container mark is reported for the
    // first preset only and not for each one.
    const bool first = !mPresetOpen;
    if (mPresetOpen) {
        // Nothing marks the end of a contained preset, so the start of the next one closes it. It
        // must be finished before the fields below are cleared, as finishPreset prints from them.
        finishPreset();
        mHasDeviceType = false;
        mTags.clear();
        mCreators.clear();
        mDescription = String();
        // In a bank one id set applies to all presets and is carried over; in other containers
        // each later preset has to name its own.
        if (!mBank)
            mPluginIdSet = nullptr;
    }
    mOut.println(String("    Begin Preset: path=") + quoted(path) + String(" loadId=") + quoted(loadId));
    if (first && !mContainer)
        addError(String("begin_contained_preset should only be called if the file has been marked as a container "
                        "file using set_file_flags"));
    if (mBank && mPluginIdSet == nullptr)
        addError(String("set_plugin_id_set should be called before defining the presets within a bank"));
    mPresetOpen = true;
}

void APPDMetadataPrinter::printList(const char* title, const std::vector<String>& items)
{
    if (items.empty())
        return;
    String line = String("      ") + String(title) + String(": ");
    for (size_t i = 0; i < items.size(); ++i)
        line = line + (i > 0 ? String(", ") : String()) + quoted(items[i]);
    mOut.println(line);
}

void APPDMetadataPrinter::finishPreset()
{
    // The two checks for missing data add their errors before mErrors is tested below, so a preset
    // without an id set or device type counts as failed.
    if (mPluginIdSet != nullptr)
        mOut.println(String("      Plug-in: ") + mPluginIdSet->getVendor() + String(" / ") + mPluginIdSet->getName());
    else
        addError(String("No plug-in id set defined"));
    if (!mHasDeviceType) {
        // A type set by the parser wins over the default. With a set whose default is 1 and no
        // set_device_type call, the preset is printed as "Audio Effect" and no error is added.
        if (mPluginIdSet != nullptr && mPluginIdSet->hasDefaultDeviceType()) {
            mDeviceType = mPluginIdSet->getDefaultDeviceType();
            mHasDeviceType = true;
        } else {
            addError(String("device type was not specified"));
        }
    }
    if (mErrors.empty())
        mSummary.addSuccess();
    else
        mSummary.addFailure(mFilePath, mErrors);
    if (mHasDeviceType)
        mOut.println(String("      Device Type: ") + String(appdDeviceTypeName(mDeviceType)));
    printList("Creators", mCreators);
    printList("Tags", mTags);
    if (!mDescription.isEmpty())
        mOut.println(String("      Description: ") + quoted(mDescription));
}

void scanPresetLocation(const Library::PresetLocation& location, PresetScanSummary& summary)
{
    base::core::getOutputStream().println(String("\n\nScanning preset location ") + quoted(location.getPath()) +
                                          String("..."));
    scanPresetPath(location, base::core::LocalFileSystem::fromNativePath(location.getPath()), summary);
}

void scanPresetPath(const Library::PresetLocation& location, const String& path, PresetScanSummary& summary)
{
    base::core::LocalFileSystem& files = base::core::LocalFileSystem::getInstance();
    OutputStream& out = base::core::getOutputStream();
    String nativePath;
    // A path that cannot be converted does not stop the scan; the native path is then left empty.
    try {
        nativePath = files.toNativePath(path);
    } catch (const base::core::Exception&) {
        nativePath = String();
    }
    if (files.isFile(path)) {
        // The extension is what follows the last dot, without the dot: "a.b.fxp" gives "fxp".
        // Without any dot it is empty and matches no type, since createFileType refuses empty
        // extensions.
        const int32_t dot = path.lastIndexOf(U'.');
        const String extension = dot == String::NOT_FOUND || dot < 0 ? String() : path.substring(dot + 1);
        const Library::FileType* type = nullptr;
        // The first matching type in link order is used, even if a later one claims the same
        // extension.
        for (const Library::FileType* candidate : location.getFileTypes()) {
            for (const String& claimed : candidate->getExtensions())
                if (claimed == extension)
                    type = candidate;
            if (type != nullptr)
                break;
        }
        if (type == nullptr)
            return;
        out.println(String("\n   Found preset file ") + quoted(nativePath));
        // A new printer for each file keeps reports from leaking into the next one. It starts with
        // the location's id set, which may be null.
        APPDMetadataPrinter printer(nativePath, summary, location.getPluginIdSet(), out);
        try {
            type->parse(nativePath, printer);
        } catch (const base::core::Exception&) {
            // Raised inside the library's parse: the printer has it as the
            // file's error already.
        }
        return;
    }
    if (files.isDirectory(path)) {
        struct stat st {};
        // Directories are recognised by device and inode, not by path, so a symbolic link back to
        // a parent ends here instead of recursing forever. The set lives in the summary and so
        // spans all locations of one run. When stat fails the directory is still listed, just not
        // remembered.
        if (::stat(nativePath.toStdString().c_str(), &st) == 0 &&
            !summary.visitedDirectories.insert({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)})
                 .second)
            return;
        for (const String& entry : files.listPaths(path))
            scanPresetPath(location, entry, summary);
        return;
    }
    // Reached for a location that does not exist, for example. It is logged but not added to the
    // summary, so it does not change the returned count.
    writeErrorLine(nativePath + String(" is not a file or directory"));
}

// Returns 1 when the library cannot be loaded, otherwise the number of failed records, which is 0
// when no scan was asked for or no location was declared.
int32_t printAppdLibrary(const String& path, bool scan)
{
    OutputStream& out = base::core::getOutputStream();
    auto library = base::core::makeRef<Library>();
    try {
        library->load(path);
    } catch (const base::core::Exception& e) {
        writeErrorLine(String("Error loading APPD library ") + path + String(": ") + e.getMessage());
        return 1;
    }
    out.println(String("Successfully loaded APPD library ") + path);
    if (!library->getPluginIdSets().empty()) {
        out.println(String("\n\nPlug-in id sets:\n"));
        for (const auto& set : library->getPluginIdSets())
            set->print(out);
    }
    if (!library->getFileTypes().empty()) {
        out.println(String("\n\nFile types:\n"));
        for (const auto& type : library->getFileTypes())
            type->print(out);
    }
    int32_t failed = 0;
    if (!library->getPresetLocations().empty()) {
        out.println(String("\n\nPreset locations:\n"));
        for (const auto& location : library->getPresetLocations())
            location->print(out);
        if (scan) {
            // One summary for all locations, so the totals and the visited directories cover the
            // whole run.
            PresetScanSummary summary;
            for (const auto& location : library->getPresetLocations())
                scanPresetLocation(*location, summary);
            summary.print(out);
            failed = static_cast<int32_t>(summary.getFailedRecords().size());
        }
    }
    out.flush();
    return failed;
}

} // namespace pluginhost::host32
