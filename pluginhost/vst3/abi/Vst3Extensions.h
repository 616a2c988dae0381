// The maker's own extension interfaces: preset files handed to the
// component, the recording state and audio device told to it, and the
// remote-control pages and transport requests a plug-in sends its host.
// Slot order is the binary interface.
#pragma once

#include "pluginhost/vst3/abi/Vst3Base.h"

namespace pluginhost::vst3 {

// Queried from the component. The error buffer holds 128 UTF-16 units,
// zero-filled by the host; non-zero means the preset loaded.
class IPresetFileLoading : public FUnknown {
public:
    static constexpr int32 ERROR_UNITS = 128;

    virtual int32 loadPreset(const char16* path, char16* error) = 0;

    static constexpr Uid iid{0x4CC80877, 0x47B04A83, 0x85A71AD4, 0x9DDE6F72};

protected:
    ~IPresetFileLoading() = default;
};

class IPresetContainerFileLoading : public FUnknown {
public:
    virtual int32 loadPresetFromContainer(const char16* containerPath, const char16* innerName, char16* error) = 0;

    static constexpr Uid iid{0x8B4BC7F6, 0xC3AA493F, 0x872DA5B4, 0xD779DAEB};

protected:
    ~IPresetContainerFileLoading() = default;
};

// Queried from the component; the host never calls the first method.
class IRecordingStateListener : public FUnknown {
public:
    virtual void reserved() = 0;
    virtual void recordingState(TBool started, int32 sampleOffset) = 0;
    virtual void flagA(TBool state) = 0;
    virtual void flagB(TBool state) = 0;

    static constexpr Uid iid{0xCFCB7A3F, 0xA2CE4E79, 0xB17CA6F2, 0x59BFA939};

protected:
    ~IRecordingStateListener() = default;
};

// Queried from the component; the host never calls the first method.
class IAudioDeviceInfoListener : public FUnknown {
public:
    virtual void reserved() = 0;
    virtual void audioDevice(int32 deviceCode, const char8* text1, const char8* unused, const char8* text2) = 0;
    virtual void channelMapping(const int32* inputs, int32 inputCount, const int32* outputs, int32 outputCount) = 0;

    static constexpr Uid iid{0x9EEA720F, 0xC52D4448, 0x89A8EEC1, 0xD266D041};

protected:
    ~IAudioDeviceInfoListener() = default;
};

// Offered by the host: a plug-in describes its remote-control pages by
// calling these in order (begin, pages with texts and controls, end).
class IRemoteControlsListener : public FUnknown {
public:
    virtual void beginRemoteControls() = 0;
    virtual void setRemoteControlsName(const char8* name) = 0;
    virtual void beginRemoteControlsPage(const char8* name) = 0;
    virtual void addRemoteControlsPageText(const char8* text) = 0;
    virtual void addRemoteControl(int32 slot, int32 parameterId) = 0;
    virtual void setRemoteControlName(const char8* name) = 0;
    virtual void reserved7() = 0;
    virtual void reserved8() = 0;
    virtual void endRemoteControls() = 0;
    virtual void setSelectedRemoteControlsPageIndex(int32 index) = 0;

    static constexpr Uid iid{0xBDEF00AE, 0x67534146, 0xB1587E9B, 0x13ABC96B};

protected:
    ~IRemoteControlsListener() = default;
};

// Offered by the host: the plug-in asks the transport to play.
class ITransportControl : public FUnknown {
public:
    virtual void requestPlay() = 0;

    static constexpr Uid iid{0x5A3C7E21, 0x84D64F0B, 0x9E2A61C8, 0x0F7B3D95};

protected:
    ~ITransportControl() = default;
};

} // namespace pluginhost::vst3
