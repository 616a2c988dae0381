/*
 * Gives a plug-in's editor a reference-counted menu for one parameter and carries the user's
 * choice back to the engine. The builder visits the engine's menu items and adds each one to the
 * menu as an entry, with a target object where a choice can be made. Executing a target, showing
 * the menu and destroying it all go through the host object to the pinned instance, and nothing is
 * sent when no instance can be pinned. The menu and its targets each hold their own host
 * reference.
 */
#include "pluginhost/vst3/Vst3ParameterContextMenu.h"

#include "base/core/object/Object.h"
#include "pluginhost/vst3/Vst3Host.h"
#include "pluginhost/vst3/Vst3PluginInstance.h"
#include "pluginhost/vst3/Vst3Unknown.h"

#include <algorithm>
#include <string>

namespace pluginhost {

using namespace vst3;
using base::core::SmartPtr;
using base::core::String;

// ---- Vst3ParameterContextMenu

Vst3ParameterContextMenu::Vst3ParameterContextMenu(Vst3Host& host, ParamID id) : mHost(&host), mParameterId(id)
{
    mHost->addRef();
}

// The order matters: pinInstance is called through mHost, so the host reference is given up last.
// Releasing a target drops only the menu's reference; one that the plug-in still holds lives on
// with its own host reference.
Vst3ParameterContextMenu::~Vst3ParameterContextMenu()
{
    // The menu closed: the engine hears -1 whether or not a choice was made.
    if (SmartPtr<Vst3PluginInstance> instance = mHost->pinInstance())
        instance->invokeParameterMenuItem(mParameterId, -1);
    for (IContextMenuTarget* target : mTargets)
        if (target != nullptr)
            target->release();
    mHost->release();
}

tresult Vst3ParameterContextMenu::queryInterface(const TUID interfaceId, void** object)
{
    return answerQueryInterface<IContextMenu>(this, interfaceId, object);
}

uint32 Vst3ParameterContextMenu::addRef()
{
    // Relaxed order is enough, because a new reference is made from one already held; the ordering
    // that deletion needs is in release.
    return static_cast<uint32>(mRefCount.fetch_add(1, std::memory_order_relaxed) + 1);
}

uint32 Vst3ParameterContextMenu::release()
{
    // Acquire-release order makes what other threads wrote before their own release visible to the
    // thread that deletes. The result is kept in a local because no member may be read after
    // delete this.
    const int32_t left = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return static_cast<uint32>(std::max(left, 0));
}

int32 Vst3ParameterContextMenu::getItemCount() { return static_cast<int32>(mItems.size()); }

tresult Vst3ParameterContextMenu::getItem(int32 index, Item& item, IContextMenuTarget** target)
{
    if (index < 0 || static_cast<size_t>(index) >= mItems.size())
        return kInvalidArgument;
    item = mItems[static_cast<size_t>(index)];
    // The same index serves both vectors. The target handed out is null for entries added without
    // one, such as separators.
    if (target != nullptr)
        *target = mTargets[static_cast<size_t>(index)];
    return kResultOk;
}

tresult Vst3ParameterContextMenu::addItem(const Item& item, IContextMenuTarget* target)
{
    Item copy = item;
    // The name field has 128 units and the last is forced to zero in the copy, so a name that
    // arrives unterminated ends after 127 units.
    copy.name[127] = 0;
    mItems.push_back(copy);
    if (target != nullptr)
        target->addRef();
    // Null is stored too; skipping it would shift every later target against its item.
    mTargets.push_back(target);
    return kResultOk;
}

tresult Vst3ParameterContextMenu::popup(int32 x, int32 y)
{
    // Only the parameter id and the position are passed on, not the items held here. The answer is
    // kResultOk even when the instance is gone.
    if (SmartPtr<Vst3PluginInstance> instance = mHost->pinInstance())
        instance->showParameterContextMenu(mParameterId, x, y);
    return kResultOk;
}

void Vst3ParameterContextMenu::setItemName(Item& item, const String& text)
{
    const std::u16string units = text.toWideString();
    // Counts UTF-16 units, not characters. A text of 200 units is cut to 127 with unit 127 zero;
    // one of 5 units is followed by 123 zeros, so nothing of an earlier name remains.
    const size_t count = std::min<size_t>(units.size(), 127);
    std::copy_n(units.data(), count, item.name);
    std::fill(item.name + count, item.name + 128, char16{0});
}

// ---- ClientActionContextMenuTarget

ClientActionContextMenuTarget::ClientActionContextMenuTarget(Vst3Host& host, ParamID id, int32_t actionId)
    : mHost(&host), mParameterId(id), mActionId(actionId)
{
    mHost->addRef();
}

ClientActionContextMenuTarget::~ClientActionContextMenuTarget() { mHost->release(); }

tresult ClientActionContextMenuTarget::queryInterface(const TUID interfaceId, void** object)
{
    return answerQueryInterface<IContextMenuTarget>(this, interfaceId, object);
}

uint32 ClientActionContextMenuTarget::addRef()
{
    return static_cast<uint32>(mRefCount.fetch_add(1, std::memory_order_relaxed) + 1);
}

uint32 ClientActionContextMenuTarget::release()
{
    const int32_t left = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return static_cast<uint32>(std::max(left, 0));
}

tresult ClientActionContextMenuTarget::executeMenuItem(int32)
{
    // The choice is identified by mActionId, fixed at construction; entries from the builder all
    // carry tag 0, so the tag could not tell them apart.
    if (SmartPtr<Vst3PluginInstance> instance = mHost->pinInstance())
        instance->invokeParameterMenuItem(mParameterId, mActionId);
    return kResultOk;
}

// ---- Vst3ParameterContextMenuBuilder

void Vst3ParameterContextMenuBuilder::addAction(const ActionContextMenuItemInfo& item, int32 flags)
{
    IContextMenu::Item entry{};
    Vst3ParameterContextMenu::setItemName(entry, item.mTitle);
    entry.tag = 0;
    // The flags add up: a checked toggle that is disabled gets 0x4 | 0x2 = 0x6.
    entry.flags = flags | (item.mEnabled ? 0 : IContextMenuItem::kIsDisabled);
    auto* target = new ClientActionContextMenuTarget(mHost, mMenu.getParameterId(), item.mActionId);
    mMenu.addItem(entry, target);
    // The target starts with one reference, addItem makes it two, and this release leaves the menu
    // as the sole owner.
    target->release();
}

void Vst3ParameterContextMenuBuilder::addUntargeted(const String& text, int32 flags)
{
    IContextMenu::Item entry{};
    Vst3ParameterContextMenu::setItemName(entry, text);
    entry.tag = 0;
    entry.flags = flags;
    mMenu.addItem(entry, nullptr);
}

void Vst3ParameterContextMenuBuilder::visitAction(const ActionContextMenuItemInfo& item) { addAction(item, 0); }

void Vst3ParameterContextMenuBuilder::visitToggle(const ToggleContextMenuItemInfo& item)
{
    // A toggle goes through the same path as an action, so its title, enabled state and action id
    // are handled alike; only the check mark is added.
    addAction(item, item.mChecked ? IContextMenuItem::kIsChecked : 0);
}

void Vst3ParameterContextMenuBuilder::visitSeparator(const SeparatorContextMenuItemInfo&)
{
    addUntargeted(String(), IContextMenuItem::kIsSeparator);
}

void Vst3ParameterContextMenuBuilder::visitTitle(const TitleContextMenuItemInfo& item)
{
    addUntargeted(item.mTitle, IContextMenuItem::kIsSeparator);
}

} // namespace pluginhost
