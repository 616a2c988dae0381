// The clipboard report: on the first activation after the clipboard changed,
// what another client holds in CLIPBOARD goes to the display object, as
// files when it offers a text/uri-list with local files (X clients offer
// copied files as text too), else as text. Nothing is reported when the
// owner offers the internal target or is one of our own windows (what the
// application copied itself), or when the owner does not answer in time.
//
// The transfer is synchronous on the event thread, as opening the clipboard
// is: other events wait in the queue meanwhile. Data is bounded; an
// incremental (INCR) transfer is followed to its end within the bound.
#include "ui/jni/Jni.h"
#include "ui/win32-window-kit/JavaBindings.h"
#include "ui/win32-window-kit/NativeDisplay.h"
#include "ui/win32-window-kit/Text.h"
#include "ui/win32-window-kit/XProperty.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <poll.h>

namespace ui::win32_window_kit {

namespace {

constexpr auto kSelectionTimeout = std::chrono::milliseconds(2000);
constexpr size_t kMaximumTransferBytes = size_t{64} << 20;

// Reads and deletes a transfer property of at most kMaximumTransferBytes:
// type None when it is missing, nothing when it is larger or cannot be read.
std::optional<XProperty> takeProperty(Display* x, Window window, Atom property)
{
    std::optional<XProperty> p = readProperty(x, window, property, 0, kMaximumTransferBytes, true);
    if (p && p->bytesAfter != 0) {
        XDeleteProperty(x, window, property);
        return std::nullopt;
    }
    return p;
}

} // namespace

bool NativeDisplay::waitForEvent(int eventType, XId window, XEvent& event)
{
    const auto deadline = std::chrono::steady_clock::now() + kSelectionTimeout;
    for (;;) {
        if (XCheckTypedWindowEvent(mX, window, eventType, &event))
            return true;
        if (mBroken.load())
            return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd connection{ConnectionNumber(mX), POLLIN, 0};
        ::poll(&connection, 1, static_cast<int>(left));
    }
}

std::optional<std::string> NativeDisplay::convertSelection(XId selection, XId target, XId& type)
{
    XDeleteProperty(mX, mMessageWindow, mAtoms.transfer);
    XConvertSelection(mX, selection, target, mAtoms.transfer, mMessageWindow, CurrentTime);
    XEvent event;
    do {
        if (!waitForEvent(SelectionNotify, mMessageWindow, event))
            return std::nullopt;
    } while (event.xselection.selection != selection || event.xselection.target != target);
    if (event.xselection.property == None)
        return std::nullopt;
    std::optional<XProperty> first = takeProperty(mX, mMessageWindow, mAtoms.transfer);
    if (!first || first->type == None)
        return std::nullopt;
    if (first->type != mAtoms.incr) {
        type = first->type;
        return std::move(first->data);
    }
    // Incremental: each new value is the next piece, an empty one the end. A
    // notification of a value already taken (the INCR header's) finds no
    // property.
    std::string data;
    for (;;) {
        if (!waitForEvent(PropertyNotify, mMessageWindow, event))
            return std::nullopt;
        if (event.xproperty.atom != mAtoms.transfer || event.xproperty.state != PropertyNewValue)
            continue;
        std::optional<XProperty> piece = takeProperty(mX, mMessageWindow, mAtoms.transfer);
        if (!piece)
            return std::nullopt;
        if (piece->type == None)
            continue;
        if (piece->data.empty()) {
            type = piece->type;
            return data;
        }
        if (data.size() + piece->data.size() > kMaximumTransferBytes)
            return std::nullopt;
        data += piece->data;
    }
}

void NativeDisplay::reportClipboard()
{
    const Window owner = XGetSelectionOwner(mX, mAtoms.clipboard);
    if (owner == None || owner == mMessageWindow || find(owner))
        return;
    XId type = None;
    const std::optional<std::string> targetBytes = convertSelection(mAtoms.clipboard, mAtoms.targets, type);
    if (!targetBytes || type != XA_ATOM)
        return;
    std::vector<Atom> targets(targetBytes->size() / sizeof(Atom));
    if (targets.empty())
        return;
    std::memcpy(targets.data(), targetBytes->data(), targets.size() * sizeof(Atom));
    const auto offers = [&](XId target) { return std::find(targets.begin(), targets.end(), target) != targets.end(); };
    if (offers(mAtoms.internalClipboardFormat))
        return;

    const JavaBindings& j = java();
    if (offers(mAtoms.uriList)) {
        if (const std::optional<std::string> list = convertSelection(mAtoms.clipboard, mAtoms.uriList, type)) {
            const std::vector<std::string> paths = filePathsOfUriList(*list);
            jclass stringClass = paths.empty() ? nullptr : mEnv->FindClass("java/lang/String");
            jobjectArray files =
                stringClass ? mEnv->NewObjectArray(static_cast<jsize>(paths.size()), stringClass, nullptr) : nullptr;
            if (files) {
                for (size_t i = 0; i < paths.size(); ++i) {
                    const std::u16string path = utf8ToUtf16(paths[i]);
                    jstring text =
                        mEnv->NewString(reinterpret_cast<const jchar*>(path.data()), static_cast<jsize>(path.size()));
                    mEnv->SetObjectArrayElement(files, static_cast<jsize>(i), text);
                    mEnv->DeleteLocalRef(text);
                }
                mEnv->CallVoidMethod(mJavaDisplay, j.clipboardFiles, files);
                ui::jni::describePendingException(mEnv);
                return;
            }
            ui::jni::describePendingException(mEnv);
        }
    }

    std::optional<std::u16string> text;
    for (const XId target : {mAtoms.utf8String, mAtoms.textPlainUtf8, XId{XA_STRING}}) {
        if (!offers(target))
            continue;
        if (const std::optional<std::string> bytes = convertSelection(mAtoms.clipboard, target, type)) {
            text = target == XA_STRING ? latin1ToUtf16(*bytes) : utf8ToUtf16(*bytes);
            break;
        }
    }
    if (!text)
        return;
    // As a NUL-terminated clipboard text reads.
    text->resize(std::min(text->size(), text->find(u'\0')));
    jstring javaText = mEnv->NewString(reinterpret_cast<const jchar*>(text->data()), static_cast<jsize>(text->size()));
    if (javaText)
        mEnv->CallVoidMethod(mJavaDisplay, j.clipboardText, javaText);
    ui::jni::describePendingException(mEnv);
}

} // namespace ui::win32_window_kit
