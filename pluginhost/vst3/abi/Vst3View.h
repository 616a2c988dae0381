// The plug-in's editor view, the host's frame around it, content scaling,
// and the run loop that a Linux host offers for the plug-in's descriptors and
// timers.
#pragma once

#include "pluginhost/vst3/abi/Vst3Base.h"

namespace pluginhost::vst3 {

// Declares the binary contract between host and plug-in for editor windows: the plug-in implements
// the view, the scaling support and the handlers, and the host implements the frame and the run
// loop. The order of the virtual functions fixes their vtable slots, so moving, adding or removing
// one breaks calls to plug-ins built against the same interfaces. Each interface carries the id by
// which it is asked for at run time.
class IPlugFrame;

struct ViewRect {
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;
};

// The parent window type of attached() here: an X11 window id.
inline constexpr FIDString kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";
inline constexpr FIDString kEditorViewType = "editor";

class IPlugView : public FUnknown {
public:
    virtual tresult isPlatformTypeSupported(FIDString type) = 0;
    // The X11 window id travels in the pointer itself; it is not the address of an id.
    virtual tresult attached(void* parent, FIDString type) = 0;
    virtual tresult removed() = 0;
    virtual tresult onWheel(float distance) = 0;
    virtual tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult getSize(ViewRect* size) = 0;
    virtual tresult onSize(ViewRect* newSize) = 0;
    virtual tresult onFocus(TBool state) = 0;
    virtual tresult setFrame(IPlugFrame* frame) = 0;
    virtual tresult canResize() = 0;
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0;

    static constexpr Uid iid{0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29};

protected:
    // Protected and not virtual: a view cannot be deleted through this pointer and is given up
    // with release(), and the destructor takes no vtable slot.
    ~IPlugView() = default;
};

class IPlugFrame : public FUnknown {
public:
    virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;

    static constexpr Uid iid{0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3};

protected:
    ~IPlugFrame() = default;
};

class IPlugViewContentScaleSupport : public FUnknown {
public:
    using ScaleFactor = float;

    virtual tresult setContentScaleFactor(ScaleFactor factor) = 0;

    static constexpr Uid iid{0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F};

protected:
    ~IPlugViewContentScaleSupport() = default;
};

namespace linux_ui {

using FileDescriptor = int;
using TimerInterval = uint64;

class IEventHandler : public FUnknown {
public:
    virtual void onFDIsSet(FileDescriptor fd) = 0;

    static constexpr Uid iid{0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983};

protected:
    ~IEventHandler() = default;
};

class ITimerHandler : public FUnknown {
public:
    virtual void onTimer() = 0;

    static constexpr Uid iid{0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9};

protected:
    ~ITimerHandler() = default;
};

// Offered by the host's frame and by the context given to the factory.
class IRunLoop : public FUnknown {
public:
    virtual tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
    // Takes no descriptor, so the handler alone names what to remove.
    virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
    virtual tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
    virtual tresult unregisterTimer(ITimerHandler* handler) = 0;

    static constexpr Uid iid{0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389};

protected:
    ~IRunLoop() = default;
};

} // namespace linux_ui

// Four 4-byte edges without padding: both sides read the same memory, so another layout would
// misplace the edges.
static_assert(sizeof(ViewRect) == 16);

} // namespace pluginhost::vst3
