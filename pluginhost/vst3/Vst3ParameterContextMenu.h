// The context menu of one parameter as a VST 3 editor sees it
// (IComponentHandler3::createContextMenu): the engine's items, copied by
// Vst3ParameterContextMenuBuilder from its ContextMenuInfo, each with a
// ClientActionContextMenuTarget that sends the choice back, and whatever the
// plug-in adds itself (kept, never sent). popup asks the engine to show the
// menu it described; the last release tells it the menu closed (action -1).
//
// The menu and its targets hold the instance's host object, not the
// instance: they reach the instance through the host's link, so a plug-in
// may keep them past the instance, and what they send then goes nowhere.
// Every effect on the instance runs on the PluginHost's main thread.
#pragma once

#include "pluginhost/core/ContextMenuInfo.h"
#include "pluginhost/vst3/abi/Vst3Controller.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace pluginhost {

class Vst3Host;

class Vst3ParameterContextMenu final : public vst3::IContextMenu {
public:
    // One reference, the caller's.
    Vst3ParameterContextMenu(Vst3Host& host, vst3::ParamID id);
    Vst3ParameterContextMenu(const Vst3ParameterContextMenu&) = delete;
    Vst3ParameterContextMenu& operator=(const Vst3ParameterContextMenu&) = delete;

    vst3::tresult queryInterface(const vst3::TUID interfaceId, void** object) override;
    vst3::uint32 addRef() override;
    vst3::uint32 release() override;

    vst3::int32 getItemCount() override;
    // The item and its target (no reference added); kInvalidArgument for an
    // index outside the items.
    vst3::tresult getItem(vst3::int32 index, Item& item, vst3::IContextMenuTarget** target) override;
    // A copy of the item; the target (may be null) gets one reference.
    vst3::tresult addItem(const Item& item, vst3::IContextMenuTarget* target) override;
    vst3::tresult removeItem(const Item&, vst3::IContextMenuTarget*) override { return vst3::kNotImplemented; }
    // (x, y) relative to the editor window.
    vst3::tresult popup(vst3::int32 x, vst3::int32 y) override;

    vst3::ParamID getParameterId() const { return mParameterId; }

    // A name as UTF-16, cut to 127 units and terminated.
    static void setItemName(Item& item, const base::core::String& text);

private:
    ~Vst3ParameterContextMenu();

    std::atomic<int32_t> mRefCount{1};
    Vst3Host* mHost; // one reference
    const vst3::ParamID mParameterId;
    std::vector<Item> mItems;
    std::vector<vst3::IContextMenuTarget*> mTargets; // parallel to mItems, one reference each or null
};

// The target of an engine item: sends its action id for the parameter.
class ClientActionContextMenuTarget final : public vst3::IContextMenuTarget {
public:
    // One reference, the caller's.
    ClientActionContextMenuTarget(Vst3Host& host, vst3::ParamID id, int32_t actionId);
    ClientActionContextMenuTarget(const ClientActionContextMenuTarget&) = delete;
    ClientActionContextMenuTarget& operator=(const ClientActionContextMenuTarget&) = delete;

    vst3::tresult queryInterface(const vst3::TUID interfaceId, void** object) override;
    vst3::uint32 addRef() override;
    vst3::uint32 release() override;
    // The tag is ignored.
    vst3::tresult executeMenuItem(vst3::int32 tag) override;

    int32_t getActionId() const { return mActionId; }

private:
    ~ClientActionContextMenuTarget();

    std::atomic<int32_t> mRefCount{1};
    Vst3Host* mHost; // one reference
    const vst3::ParamID mParameterId;
    const int32_t mActionId;
};

// The engine's item kinds as VST 3 items: action (flags 0, or 0x2 when
// disabled) and toggle (plus 0x4 when checked) with a target, separator
// (0x1, empty name) and title (0x1, the text) without one.
class Vst3ParameterContextMenuBuilder final : public ContextMenuItemInfoVisitor {
public:
    Vst3ParameterContextMenuBuilder(Vst3ParameterContextMenu& menu, Vst3Host& host) : mMenu(menu), mHost(host) {}

    void visitAction(const ActionContextMenuItemInfo& item) override;
    void visitToggle(const ToggleContextMenuItemInfo& item) override;
    void visitSeparator(const SeparatorContextMenuItemInfo& item) override;
    void visitTitle(const TitleContextMenuItemInfo& item) override;

private:
    void addAction(const ActionContextMenuItemInfo& item, vst3::int32 flags);
    void addUntargeted(const base::core::String& text, vst3::int32 flags);

    Vst3ParameterContextMenu& mMenu;
    Vst3Host& mHost;
};

} // namespace pluginhost
