/*
 * Converts context menus to and from their wire form and hands a received menu to the host. The
 * menu writes each item's kind ahead of its body, and reading uses that kind to pick the class
 * whose constructor takes the body. Fields must therefore be read in exactly the order they are
 * written.
 */
#include "pluginhost/core/ContextMenuInfo.h"

#include "base/core/object/Exception.h"
#include "pluginhost/core/PluginHost.h"
#include "pluginhost/core/PluginWire.h"

namespace pluginhost {

// Consumes the kind, which the items' own write() leaves out. An unknown kind has to throw: its
// body length is not known, so the next item could not be found.
base::core::SmartPtr<ContextMenuItemInfo> ContextMenuItemInfo::read(base::core::AbstractInputStream& in)
{
    switch (in.readInt32()) {
    case KIND_ACTION: return base::core::makeRef<ActionContextMenuItemInfo>(in);
    case KIND_TOGGLE: return base::core::makeRef<ToggleContextMenuItemInfo>(in);
    case KIND_SEPARATOR: return base::core::makeRef<SeparatorContextMenuItemInfo>();
    case KIND_TITLE: return base::core::makeRef<TitleContextMenuItemInfo>(in);
    default: throw base::core::IOException("Unknown context menu item info kind");
    }
}

// Members are initialised in the order the class declares them, so reordering the declarations
// would change the order of the reads.
ActionContextMenuItemInfo::ActionContextMenuItemInfo(base::core::AbstractInputStream& in)
    : mTitle(wire::readString(in)), mEnabled(in.readBool()), mActionId(in.readInt32())
{
}

void ActionContextMenuItemInfo::write(base::core::OutputStream& out) const
{
    out.writeString(mTitle);
    out.writeBool(mEnabled);
    out.writeInt32(mActionId);
}

// The base constructor reads the action's fields first, matching write().
ToggleContextMenuItemInfo::ToggleContextMenuItemInfo(base::core::AbstractInputStream& in)
    : ActionContextMenuItemInfo(in), mChecked(in.readBool())
{
}

void ToggleContextMenuItemInfo::write(base::core::OutputStream& out) const
{
    ActionContextMenuItemInfo::write(out);
    out.writeBool(mChecked);
}

TitleContextMenuItemInfo::TitleContextMenuItemInfo(base::core::AbstractInputStream& in) : mTitle(wire::readString(in))
{
}

void TitleContextMenuItemInfo::write(base::core::OutputStream& out) const { out.writeString(mTitle); }

ContextMenuInfo::ContextMenuInfo(base::core::AbstractInputStream& in)
{
    wire::readEach(in, wire::MAXIMUM_MENU_ITEMS, "context menu item count",
                   [&] { mItems.push_back(ContextMenuItemInfo::read(in)); });
}

void ContextMenuInfo::write(base::core::OutputStream& out) const
{
    wire::writeEach(out, mItems, [&](const auto& item) {
        out.writeInt32(item->getKind());
        item->write(out);
    });
}

void ContextMenuInfo::accept(ContextMenuItemInfoVisitor& visitor) const
{
    for (const auto& item : mItems)
        item->accept(visitor);
}

void CreatedContextMenuRequest::asyncExec(PluginHost& host)
{
    // The menu must be stored before the release, or the waiting thread could wake and not find
    // it.
    host.setCreatedContextMenu(mInstanceId, mMenuInfo);
    host.getContextMenuReady().release();
}

void CreatedContextMenuRequest::readBody(base::core::AbstractInputStream& in)
{
    PluginInstanceRequest::readBody(in);
    mMenuInfo = base::core::makeRef<ContextMenuInfo>(in);
}

void CreatedContextMenuRequest::writeBody(base::core::OutputStream& out) const
{
    PluginInstanceRequest::writeBody(out);
    // A missing menu is sent as a count of 0, so the reader gets an empty menu, not null.
    if (mMenuInfo)
        mMenuInfo->write(out);
    else
        out.writeInt32(0);
}

} // namespace pluginhost
