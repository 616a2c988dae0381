/*
 * Gives a module that holds a component graph its wake-up routing, its FFT order lookup and the
 * edits of its three lists. The first two climb from a module towards the root of its graph. The
 * list edits work downwards, each pairing a change of the model list with the same change in one
 * container of the node.
 */
#include "engine/model/core/devices/GenericModule.h"

#include "engine/model/core/ChildNodeEdit.h"

#include "engine/model/core/devices/ProxyInPortComponent.h"
#include "engine/model/core/devices/ProxyOutPortComponent.h"
#include "zorva_core/FftOrder.h"
#include "zorva_core/ZorvaCoreModule.h"

namespace zrv::core {

// Each call goes one generic module up and then through the virtual doWakeUp again, so an override
// in a class further up takes over when the climb reaches it. With no enclosing module the cast
// gives null and the request ends here.
void GenericModule::doWakeUp()
{
    ostrel::core::ModelObject* enclosing = findAncestorOfClass(ZorvaCoreModule::instance()->getGenericModuleClass());
    if (auto* module = dynamic_cast<GenericModule*>(enclosing))
        module->doWakeUp();
}

int32_t GenericModule::findFftOrder() const
{
    // The climb follows direct parents only: the first parent that is not a GenericModule ends it,
    // even if another module lies further up. With "parent" here and an order of value 12 in the
    // module above, the result is 12. If both say "parent" and nothing lies above, it is
    // kDefaultFftOrder, 10.
    for (const GenericModule* module = this; module != nullptr;
         module = dynamic_cast<const GenericModule*>(module->getParent())) {
        // An order not read yet counts as "parent".
        const FftOrder* order = module->getFftOrder();
        // Compares addresses, not values, so it relies on "parent" being one shared FftOrder
        // object.
        if (order != nullptr && order != FftOrder::parent())
            return order->getValueId();
    }
    return kDefaultFftOrder;
}

// One shape for the three lists: the edit of the generated base inside a
// ChildNodeEdit of the list's container.
#define VANTOR_GENERIC_MODULE_LIST(Item, Type, Items, container)                                                       \
    void GenericModule::insert##Item(Type* item, uint64_t index)                                                       \
    {                                                                                                                  \
        ChildNodeEdit edit(*this, container);                                                                          \
        GenericModuleBase::insert##Item(item, index);                                                                  \
        edit.added(item, index);                                                                                       \
    }                                                                                                                  \
    void GenericModule::remove##Item(Type* item, uint64_t index, bool deleted)                                         \
    {                                                                                                                  \
        ChildNodeEdit edit(*this, container);                                                                          \
        edit.removing(item, index);                                                                                    \
        GenericModuleBase::remove##Item(item, index, deleted);                                                         \
    }                                                                                                                  \
    void GenericModule::removeAll##Items()                                                                             \
    {                                                                                                                  \
        ChildNodeEdit edit(*this, container);                                                                          \
        edit.clearing();                                                                                               \
        GenericModuleBase::removeAll##Items();                                                                         \
    }

// The last argument is the container number in the module's node, and the node must fill its
// containers from the lists in the same numbering. Each line defines the insert, remove and
// remove-all methods of one list. Inserts tell the edit after the base call, while removals tell
// it before, when the items are still in the list.
VANTOR_GENERIC_MODULE_LIST(ChildComponent, Component, ChildComponents, 0)
VANTOR_GENERIC_MODULE_LIST(ProxyInPort, ProxyInPortComponent, ProxyInPorts, 1)
VANTOR_GENERIC_MODULE_LIST(ProxyOutPort, ProxyOutPortComponent, ProxyOutPorts, 2)

#undef VANTOR_GENERIC_MODULE_LIST

} // namespace zrv::core
