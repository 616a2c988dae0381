// The engine's entries for a plug-in's parameter context menu, and the
// request that hands them to the host's waiting main thread.
//
// Wire form of a menu: int32 count (at most wire::MAXIMUM_MENU_ITEMS), then
// per item its int32 kind and body: 0 action (String title, bool enabled,
// int32 action id), 1 toggle (the action's fields, bool checked), 2
// separator (nothing), 3 title (String title). Any other kind fails with
// "Unknown context menu item info kind".
//
// The hand-shake: on the main thread the instance sends
// CreateParameterContextMenuNotification and waits in
// PluginHost::waitForCreatedContextMenu; the engine answers with a
// CreatedContextMenuRequest, whose asyncExec (on the delivering thread, never
// queued) stores the menu with its instance id in the host and releases the
// host's mContextMenuReady.
#pragma once

#include "base/core/object/Object.h"
#include "base/core/text/String.h"
#include "pluginhost/core/PluginHostRequest.h"

#include <cstdint>
#include <vector>

namespace pluginhost {

class ActionContextMenuItemInfo;
class SeparatorContextMenuItemInfo;
class TitleContextMenuItemInfo;
class ToggleContextMenuItemInfo;

class ContextMenuItemInfoVisitor {
public:
    virtual ~ContextMenuItemInfoVisitor() = default;
    virtual void visitAction(const ActionContextMenuItemInfo& item) = 0;
    virtual void visitToggle(const ToggleContextMenuItemInfo& item) = 0;
    virtual void visitSeparator(const SeparatorContextMenuItemInfo& item) = 0;
    virtual void visitTitle(const TitleContextMenuItemInfo& item) = 0;
};

class ContextMenuItemInfo : public base::core::Object {
public:
    static constexpr int32_t KIND_ACTION = 0;
    static constexpr int32_t KIND_TOGGLE = 1;
    static constexpr int32_t KIND_SEPARATOR = 2;
    static constexpr int32_t KIND_TITLE = 3;

    virtual int32_t getKind() const = 0;
    // The body, without the kind.
    virtual void write(base::core::OutputStream& out) const = 0;
    virtual void accept(ContextMenuItemInfoVisitor& visitor) const = 0;

    // The kind and the item; IOException for an unknown kind or a bad body.
    static base::core::SmartPtr<ContextMenuItemInfo> read(base::core::AbstractInputStream& in);
};

class ActionContextMenuItemInfo : public ContextMenuItemInfo {
public:
    ActionContextMenuItemInfo(const base::core::String& title, bool enabled, int32_t actionId)
        : mTitle(title), mEnabled(enabled), mActionId(actionId)
    {
    }
    explicit ActionContextMenuItemInfo(base::core::AbstractInputStream& in);

    int32_t getKind() const override { return KIND_ACTION; }
    void write(base::core::OutputStream& out) const override;
    void accept(ContextMenuItemInfoVisitor& visitor) const override { visitor.visitAction(*this); }

    base::core::String mTitle;
    bool mEnabled;
    int32_t mActionId;
};

class ToggleContextMenuItemInfo final : public ActionContextMenuItemInfo {
public:
    ToggleContextMenuItemInfo(const base::core::String& title, bool enabled, int32_t actionId, bool checked)
        : ActionContextMenuItemInfo(title, enabled, actionId), mChecked(checked)
    {
    }
    explicit ToggleContextMenuItemInfo(base::core::AbstractInputStream& in);

    int32_t getKind() const override { return KIND_TOGGLE; }
    void write(base::core::OutputStream& out) const override;
    void accept(ContextMenuItemInfoVisitor& visitor) const override { visitor.visitToggle(*this); }

    bool mChecked;
};

class SeparatorContextMenuItemInfo final : public ContextMenuItemInfo {
public:
    int32_t getKind() const override { return KIND_SEPARATOR; }
    void write(base::core::OutputStream&) const override {}
    void accept(ContextMenuItemInfoVisitor& visitor) const override { visitor.visitSeparator(*this); }
};

class TitleContextMenuItemInfo final : public ContextMenuItemInfo {
public:
    explicit TitleContextMenuItemInfo(const base::core::String& title) : mTitle(title) {}
    explicit TitleContextMenuItemInfo(base::core::AbstractInputStream& in);

    int32_t getKind() const override { return KIND_TITLE; }
    void write(base::core::OutputStream& out) const override;
    void accept(ContextMenuItemInfoVisitor& visitor) const override { visitor.visitTitle(*this); }

    base::core::String mTitle;
};

class ContextMenuInfo final : public base::core::Object {
public:
    ContextMenuInfo() = default;
    explicit ContextMenuInfo(std::vector<base::core::SmartPtr<ContextMenuItemInfo>> items) : mItems(std::move(items)) {}
    explicit ContextMenuInfo(base::core::AbstractInputStream& in);

    void write(base::core::OutputStream& out) const;
    // Each item in menu order.
    void accept(ContextMenuItemInfoVisitor& visitor) const;

    std::vector<base::core::SmartPtr<ContextMenuItemInfo>> mItems;
};

class CreatedContextMenuRequest final : public PluginInstanceRequest {
public:
    static constexpr int32_t TYPE = 21;

    CreatedContextMenuRequest() = default;
    CreatedContextMenuRequest(int32_t instanceId, base::core::SmartPtr<ContextMenuInfo> menu)
        : PluginInstanceRequest(instanceId), mMenuInfo(std::move(menu))
    {
    }

    int32_t getType() const override { return TYPE; }
    // Any thread: stores the menu and releases mContextMenuReady.
    void asyncExec(PluginHost& host) override;
    void executeOnInstance(PluginInstance&) override {}
    void readBody(base::core::AbstractInputStream& in) override;
    void writeBody(base::core::OutputStream& out) const override;
    base::core::String toString() const override { return base::core::String("CreatedContextMenuRequest"); }

    base::core::SmartPtr<ContextMenuInfo> mMenuInfo;
};

} // namespace pluginhost
