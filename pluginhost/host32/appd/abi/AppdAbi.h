// The C interface between the host and a preset-discovery library: the
// library exports appd_init, which declares its objects through the host
// table; a file type's parse function reports through the receiver table.
// Texts are zero-terminated UTF-8; handles are opaque pointers that the host
// hands out and the library hands back.
#pragma once

#include <cstdint>

extern "C" {

typedef struct AppdReceiverCallbacks AppdReceiverCallbacks;

typedef void (*AppdParseFunction)(const char* path, const AppdReceiverCallbacks* receiver, void* parseData);

// Eight entries, in this order; no size or version field.
typedef struct AppdHostCallbacks {
    void* (*appdCreatePluginIdSet)(const char* pluginVendor, const char* pluginName);
    void (*appdAddPluginId)(void* pluginIdSet, int32_t pluginApi, const char* id);
    void (*appdSetOption)(void* pluginIdSet, int32_t deviceType);
    void* (*appdCreateFileType)(const char* id, const char* name, const char* extension, AppdParseFunction parse,
                                void* parseData);
    void* (*appdCreatePresetLocation)(const char* location);
    void (*appdLinkFileTypeToLocation)(void* location, void* fileType);
    void (*appdSetLocationUserPresets)(void* location, uint8_t userPresets);
    void (*appdSetLocationPluginIdSet)(void* location, void* pluginIdSet);
} AppdHostCallbacks;

// Nine entries, in this order.
struct AppdReceiverCallbacks {
    void (*report_error)(const char* error_message);
    void (*mark_as_bank)(void);
    void (*mark_as_container)(void);
    void (*begin_contained_preset)(const char* path, const char* presetLoadId);
    void (*set_device_type)(int32_t deviceType);
    void (*add_tag)(const char* tag);
    void (*add_creator)(const char* creator);
    void (*set_description)(const char* description);
    void (*set_plugin_id_set)(void* pluginIdSet);
};

// The library's export; version is always 1, the result is not examined.
typedef int32_t (*AppdInitFunction)(const AppdHostCallbacks* host, int32_t version);

} // extern "C"

static_assert(sizeof(AppdHostCallbacks) == 8 * sizeof(void*));
static_assert(sizeof(AppdReceiverCallbacks) == 9 * sizeof(void*));
