// The edit controller and its extensions, the host's component handlers,
// units and programs, MIDI mapping, note expressions, channel information,
// connection points, messages and the host application.
#pragma once

#include "pluginhost/vst3/abi/Vst3Base.h"
#include "pluginhost/vst3/abi/Vst3Factory.h"
#include "pluginhost/vst3/abi/Vst3Processing.h"

#include <cstddef>

namespace pluginhost::vst3 {

// Declared by name only, because the interfaces below just pass pointers to them.
class IPlugView;
class IContextMenu;
class IAttributeList;
class IMessage;

using ProgramListID = int32;
using CtrlNumber = int16;
using KnobMode = int32;

// The root unit has id 0 and, having no parent, carries kNoParentUnitId in parentUnitId. A walk up
// the unit tree therefore ends at -1.
inline constexpr UnitID kRootUnitId = 0;
inline constexpr UnitID kNoParentUnitId = -1;
inline constexpr ProgramListID kNoProgramListId = -1;

// MIDI controller numbers beyond the 128 control changes.
enum ControllerNumbers : CtrlNumber {
    // An ordinary control change, inside the range 0 to 127; the numbers from 128 on stand for
    // messages that MIDI does not send as control changes.
    kCtrlModWheel = 1,
    kAfterTouch = 128,
    kPitchBend = 129,
    kCtrlProgramChange = 130,
    kCtrlPolyPressure = 131,
    kCtrlQuarterFrame = 132
};

// Single bits that restartComponent receives combined: 12 means kParamValuesChanged (4) and
// kLatencyChanged (8) at once. Test each bit with & instead of comparing the whole value.
enum RestartFlags : int32 {
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4,
    kMidiCCAssignmentChanged = 1 << 5,
    kNoteExpressionChanged = 1 << 6,
    kIoTitlesChanged = 1 << 7,
    kPrefetchableSupportChanged = 1 << 8,
    kRoutingInfoChanged = 1 << 9,
    kKeyswitchChanged = 1 << 10,
    kParamIDMappingChanged = 1 << 11
};

// The plug-in fills this record in getParameterInfo. Its three texts take 256 bytes each, which
// puts stepCount at 4 + 3 * 256 = 772 and the double at 776, a multiple of 8, so the layout has no
// padding on either platform.
struct ParameterInfo {
    enum ParameterFlags : int32 {
        kNoFlags = 0,
        kCanAutomate = 1 << 0,
        kIsReadOnly = 1 << 1,
        kIsWrapAround = 1 << 2,
        kIsList = 1 << 3,
        kIsHidden = 1 << 4,
        // These two bits lie apart from the display flags, at 32768 and 65536; a loop over
        // neighbouring bits would miss them.
        kIsProgramChange = 1 << 15,
        kIsBypass = 1 << 16
    };

    // Parameters are addressed by this id in value calls, while getParameterInfo takes an index
    // from 0 to getParameterCount() - 1. The two need not be equal.
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // 0 means a continuous parameter, 1 a switch, and n gives n + 1 states. A normalized value v
    // selects state min(n, floor(v * (n + 1))): with n = 3 and v = 0.5 that is state 2.
    int32 stepCount;
    // In the range 0 to 1, like the other normalized values; normalizedParamToPlain gives the
    // value in the parameter's own units.
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};

// Implemented by the host and given to the controller through setComponentHandler. One user
// gesture is beginEdit, any number of performEdit calls, then endEdit for the same id, so the host
// can record it as a single automation pass.
class IComponentHandler : public FUnknown {
public:
    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    // Takes a mask of RestartFlags, so one call can report several changes.
    virtual tresult restartComponent(int32 flags) = 0;

    static constexpr Uid iid{0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6};

protected:
    // Protected, so delete on an interface pointer does not compile; an object's lifetime runs
    // through addRef and release alone.
    ~IComponentHandler() = default;
};

// A separate interface, not a derived one: it is reached through queryInterface on the component
// handler, and a host may lack it.
class IComponentHandler2 : public FUnknown {
public:
    virtual tresult setDirty(TBool state) = 0;
    virtual tresult requestOpenEditor(FIDString name) = 0;
    // Edits of several parameters between these two calls belong to one group, so the calls must
    // come in pairs.
    virtual tresult startGroupEdit() = 0;
    virtual tresult finishGroupEdit() = 0;

    static constexpr Uid iid{0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC};

protected:
    ~IComponentHandler2() = default;
};

// A context menu entry as a plug-in and the host exchange it.
struct IContextMenuItem {
    enum Flags : int32 { kIsSeparator = 1 << 0, kIsDisabled = 1 << 1, kIsChecked = 1 << 2 };
    String128 name;
    // Handed back to executeMenuItem when the entry is chosen, so the target can tell its entries
    // apart.
    int32 tag;
    int32 flags;
};

class IContextMenuTarget : public FUnknown {
public:
    virtual tresult executeMenuItem(int32 tag) = 0;

    static constexpr Uid iid{0x3CDF2E75, 0x85D34144, 0xBF86D36B, 0xD7C4894D};

protected:
    ~IContextMenuTarget() = default;
};

// The plug-in obtains the menu from IComponentHandler3, adds its own entries with their targets,
// and then shows it with popup.
class IContextMenu : public FUnknown {
public:
    using Item = IContextMenuItem;

    virtual int32 getItemCount() = 0;
    virtual tresult getItem(int32 index, Item& item, IContextMenuTarget** target) = 0;
    virtual tresult addItem(const Item& item, IContextMenuTarget* target) = 0;
    virtual tresult removeItem(const Item& item, IContextMenuTarget* target) = 0;
    virtual tresult popup(int32 x, int32 y) = 0;

    static constexpr Uid iid{0x2E93C863, 0x0C9C4588, 0x97DBECF5, 0xAD17817D};

protected:
    ~IContextMenu() = default;
};

class IComponentHandler3 : public FUnknown {
public:
    // paramId is a pointer so that it can be null, meaning a menu for no particular parameter. The
    // caller owns a reference to the returned menu and must release it.
    virtual IContextMenu* createContextMenu(IPlugView* plugView, const ParamID* paramId) = 0;

    static constexpr Uid iid{0x69F11617, 0xD26B400D, 0xA4B6B964, 0x7B6EBBAB};

protected:
    ~IComponentHandler3() = default;
};

// Extends IPluginBase, so the vtable starts with the three FUnknown functions, then initialize and
// terminate; setComponentState is the sixth slot. A function added to either base would shift
// every slot here.
class IEditController : public IPluginBase {
public:
    // Receives the state that the component wrote, so that the controller's parameters match the
    // processor. setState and getState below handle the controller's own data, which is a
    // different stream content; mixing them up gives the controller bytes it cannot interpret.
    virtual tresult setComponentState(IBStream* state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual int32 getParameterCount() = 0;
    virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
    // The array parameter decays to a plain pointer, so the callee relies on the caller to pass
    // room for 128 UTF-16 units, 256 bytes.
    virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
    virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    // Brings the controller's value up to date from the host. It does not reach the processor,
    // which gets its changes through ProcessData::inputParameterChanges.
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    // The returned view carries a reference that the caller must release; null means there is no
    // view of that name.
    virtual IPlugView* createView(FIDString name) = 0;

    static constexpr Uid iid{0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E};

protected:
    ~IEditController() = default;
};

class IEditController2 : public FUnknown {
public:
    enum KnobModes : KnobMode { kCircularMode = 0, kRelativCircularMode = 1, kLinearMode = 2 };

    // The mode belongs to the user's host-wide preference, not to a single parameter.
    virtual tresult setKnobMode(KnobMode mode) = 0;
    // With onlyCheck set, the call just asks whether there is something to show and opens nothing.
    virtual tresult openHelp(TBool onlyCheck) = 0;
    virtual tresult openAboutBox(TBool onlyCheck) = 0;

    static constexpr Uid iid{0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038};

protected:
    ~IEditController2() = default;
};

// The reverse of the component handler's edit calls: the host brackets its own changes to a
// parameter, such as a touched hardware knob, with one begin and one end.
class IEditControllerHostEditing : public FUnknown {
public:
    virtual tresult beginEditFromHost(ParamID paramId) = 0;
    virtual tresult endEditFromHost(ParamID paramId) = 0;

    static constexpr Uid iid{0xC1271208, 0x70594098, 0xB9DD34B3, 0x6BB0195E};

protected:
    ~IEditControllerHostEditing() = default;
};

// Plug-ins receive no raw control changes as input events, so the host asks here which parameter
// stands for a controller and sends a parameter change instead. A result other than kResultTrue
// means no assignment, and id must then not be used.
class IMidiMapping : public FUnknown {
public:
    virtual tresult getMidiControllerAssignment(int32 busIndex, int16 channel, CtrlNumber midiControllerNumber,
                                                ParamID& id) = 0;

    static constexpr Uid iid{0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5};

protected:
    ~IMidiMapping() = default;
};

// 28 bytes of members. On x86-64 the doubles force 8-byte alignment and the size becomes 32, on
// i386 it stays 28; that is where the two layouts of NoteExpressionTypeInfo part.
struct NoteExpressionValueDescription {
    NoteExpressionValue defaultValue;
    NoteExpressionValue minimum;
    NoteExpressionValue maximum;
    int32 stepCount;
};

struct NoteExpressionTypeInfo {
    enum NoteExpressionTypeFlags : int32 {
        kIsBipolar = 1 << 0,
        kIsOneShot = 1 << 1,
        kIsAbsolute = 1 << 2,
        kAssociatedParameterIDValid = 1 << 3
    };

    NoteExpressionTypeID typeId;
    String128 title;
    String128 shortTitle;
    String128 units;
    int32 unitId;
    NoteExpressionValueDescription valueDesc;
    // Meaningful only when kAssociatedParameterIDValid is set in flags.
    ParamID associatedParameterId;
    int32 flags;
};

// Expression types are listed per event bus and channel, so both must accompany an index or id in
// each query.
class INoteExpressionController : public FUnknown {
public:
    virtual int32 getNoteExpressionCount(int32 busIndex, int16 channel) = 0;
    virtual tresult getNoteExpressionInfo(int32 busIndex, int16 channel, int32 noteExpressionIndex,
                                          NoteExpressionTypeInfo& info) = 0;
    virtual tresult getNoteExpressionStringByValue(int32 busIndex, int16 channel, NoteExpressionTypeID id,
                                                   NoteExpressionValue valueNormalized, String128 string) = 0;
    virtual tresult getNoteExpressionValueByString(int32 busIndex, int16 channel, NoteExpressionTypeID id,
                                                   const TChar* string, NoteExpressionValue& valueNormalized) = 0;

    static constexpr Uid iid{0xB7F8F859, 0x41234872, 0x91169581, 0x4F3721A3};

protected:
    ~INoteExpressionController() = default;
};

struct UnitInfo {
    UnitID id;
    UnitID parentUnitId;
    String128 name;
    // kNoProgramListId when the unit has no programs. Several units may name the same list.
    ProgramListID programListId;
};

struct ProgramListInfo {
    ProgramListID id;
    String128 name;
    int32 programCount;
};

// Units and lists are enumerated by index, but the program functions take the list id from
// ProgramListInfo, not the index.
class IUnitInfo : public FUnknown {
public:
    virtual int32 getUnitCount() = 0;
    virtual tresult getUnitInfo(int32 unitIndex, UnitInfo& info) = 0;
    virtual int32 getProgramListCount() = 0;
    virtual tresult getProgramListInfo(int32 listIndex, ProgramListInfo& info) = 0;
    virtual tresult getProgramName(ProgramListID listId, int32 programIndex, String128 name) = 0;
    virtual tresult getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                                   String128 attributeValue) = 0;
    // Answers with a result code in which yes is kResultTrue, 0. Used directly as a condition, the
    // answer would be inverted; compare it with kResultTrue.
    virtual tresult hasProgramPitchNames(ProgramListID listId, int32 programIndex) = 0;
    virtual tresult getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch, String128 name) = 0;
    virtual UnitID getSelectedUnit() = 0;
    virtual tresult selectUnit(UnitID unitId) = 0;
    virtual tresult getUnitByBus(MediaType type, BusDirection direction, int32 busIndex, int32 channel,
                                 UnitID& unitId) = 0;
    // The first argument is either a list id or a unit id. Both are int32, so the compiler cannot
    // tell them apart.
    virtual tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) = 0;

    static constexpr Uid iid{0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1};

protected:
    ~IUnitInfo() = default;
};

// Presets of a whole unit, while IProgramListData below handles single programs of a list. A
// plug-in may offer either one, and the supported query comes before a transfer.
class IUnitData : public FUnknown {
public:
    virtual tresult unitDataSupported(UnitID unitId) = 0;
    virtual tresult getUnitData(UnitID unitId, IBStream* data) = 0;
    virtual tresult setUnitData(UnitID unitId, IBStream* data) = 0;

    static constexpr Uid iid{0x6C389611, 0xD391455D, 0xB870B833, 0x94A0EFDD};

protected:
    ~IUnitData() = default;
};

class IProgramListData : public FUnknown {
public:
    virtual tresult programDataSupported(ProgramListID listId) = 0;
    virtual tresult getProgramData(ProgramListID listId, int32 programIndex, IBStream* data) = 0;
    virtual tresult setProgramData(ProgramListID listId, int32 programIndex, IBStream* data) = 0;

    static constexpr Uid iid{0x8683B01F, 0x7B354F70, 0xA2651DEC, 0x353AF4FF};

protected:
    ~IProgramListData() = default;
};

// Channel context information (the track's name, colour, ...).
class IInfoListener : public FUnknown {
public:
    virtual tresult setChannelContextInfos(IAttributeList* list) = 0;

    static constexpr Uid iid{0x0F194781, 0x8D984ADA, 0xBBA0C1EF, 0xC011D8D0};

protected:
    ~IInfoListener() = default;
};

// Component and controller may be separate objects that do not know each other. The host connects
// each to the other, or puts its own object between them, and must undo this with disconnect
// before they are terminated.
class IConnectionPoint : public FUnknown {
public:
    virtual tresult connect(IConnectionPoint* other) = 0;
    virtual tresult disconnect(IConnectionPoint* other) = 0;
    virtual tresult notify(IMessage* message) = 0;

    static constexpr Uid iid{0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1};

protected:
    ~IConnectionPoint() = default;
};

class IAttributeList : public FUnknown {
public:
    using AttrID = const char*;

    virtual tresult setInt(AttrID id, int64 value) = 0;
    virtual tresult getInt(AttrID id, int64& value) = 0;
    virtual tresult setFloat(AttrID id, double value) = 0;
    virtual tresult getFloat(AttrID id, double& value) = 0;
    virtual tresult setString(AttrID id, const TChar* string) = 0;
    // The size counts bytes, not characters: a String128 buffer is passed as 256. Passing 128
    // would allow only half of it to be used.
    virtual tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) = 0;
    virtual tresult setBinary(AttrID id, const void* data, uint32 sizeInBytes) = 0;
    // Returns a pointer into the list's own storage instead of copying, so the data must be used
    // or copied before the attribute changes or the list goes away.
    virtual tresult getBinary(AttrID id, const void*& data, uint32& sizeInBytes) = 0;

    static constexpr Uid iid{0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4};

protected:
    ~IAttributeList() = default;
};

// The id says what the message is about and the attribute list carries its content. A plug-in gets
// an empty one from IHostApplication::createInstance.
class IMessage : public FUnknown {
public:
    virtual FIDString getMessageID() = 0;
    virtual void setMessageID(FIDString id) = 0;
    virtual IAttributeList* getAttributes() = 0;

    static constexpr Uid iid{0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613};

protected:
    ~IMessage() = default;
};

class IHostApplication : public FUnknown {
public:
    virtual tresult getName(String128 name) = 0;
    // Both ids are 16 raw bytes, and the array parameters decay to pointers.
    virtual tresult createInstance(TUID cid, TUID interfaceId, void** object) = 0;

    static constexpr Uid iid{0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5};

protected:
    ~IHostApplication() = default;
};

static_assert(sizeof(ParameterInfo) == 792 && offsetof(ParameterInfo, stepCount) == 772);
static_assert(offsetof(ParameterInfo, defaultNormalizedValue) == 776 && offsetof(ParameterInfo, flags) == 788);
static_assert(sizeof(UnitInfo) == 268 && sizeof(ProgramListInfo) == 264);
static_assert(sizeof(IContextMenuItem) == 264 && offsetof(IContextMenuItem, flags) == 260);
// The same on both platforms, since just 4-byte members and texts come before it; the differences
// start inside valueDesc.
static_assert(offsetof(NoteExpressionTypeInfo, unitId) == 772);
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFF
static_assert(sizeof(NoteExpressionTypeInfo) == 816 && offsetof(NoteExpressionTypeInfo, valueDesc) == 776);
static_assert(offsetof(NoteExpressionTypeInfo, associatedParameterId) == 808);
#else
// 4 bytes shorter than on x86-64, because valueDesc has no tail padding here.
static_assert(sizeof(NoteExpressionTypeInfo) == 812 && offsetof(NoteExpressionTypeInfo, valueDesc) == 776);
#endif

} // namespace pluginhost::vst3
