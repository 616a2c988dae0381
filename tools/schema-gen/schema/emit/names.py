"""C++ names of the generated code, derived from the schema keys."""

from __future__ import annotations

from ..model import Enum, Module, SchemaClass

CPP_KEYWORDS = frozenset(
    """
    alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
    char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
    co_return co_yield decltype default delete do double dynamic_cast else enum explicit export
    extern false float for friend goto if inline int long mutable namespace new noexcept not not_eq
    nullptr operator or or_eq private protected public register reinterpret_cast requires return
    short signed sizeof static static_assert static_cast struct switch template this thread_local
    throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t while
    xor xor_eq
    """.split()
)

# Operations of the runtime's EnumValue and Object that a value accessor
# must not hide.
ENUM_VALUE_RESERVED = frozenset(
    """
    getName getValueId toString getEnumQualifiedName getEnumId getEnumName getEnumTypeId
    onLastReferenceReleased destroy asObject incrementRefCount decrementRefCount getRefCount
    values Values
    """.split()
)

# Operations of the runtime's ModelObject, ModelElement and Object, which the
# generated data-object operations must not hide.
MODEL_OBJECT_RESERVED = frozenset(
    """
    equals getDefinition getParent getPath checkInvariants getClassDefinition clone bindRelationships
    onCloned onReadComplete onAttached onDetached wantsDescendantNotifications
    wantsChildRemovedNotifications onChildRemoved setOwnerLink getContainedObjects
    getAllContainedObjects getProperty getProperties getAttribute getAttributes getMember getMembers
    getRelationship getRelationships getType addChangeListener removeChangeListener
    fireOneToOneChanging fireItemInserting fireItemRemoving fireAllItemsRemoving fireAttached
    checkAllInvariants isValid onTreeEvent onObjectManagerCleared getUUID setUUID getObjectId
    setObjectId getOwnerLink getWriteId setWriteId isMoving setMoving isInstanceOf getRoot
    findAncestorOfClass write writeToBytes toString notifyDetached notifyAttached
    notifyChildrenDetached announceAttachments broadcastTreeEvent clearObjectManager
    addWeakReferrer removeWeakReferrer dropWeakReferences dropWeakReferencesInSubtree asObject
    onLastReferenceReleased destroy incrementRefCount decrementRefCount getRefCount
    """.split()
)

# Operations of the runtime's class definitions that the generated accessors
# of member definitions must not hide.
CLASS_DEFINITION_RESERVED = frozenset(
    """
    getIdAttributeDefinition getUUIDAttributeDefinition getName getModule getModel getType
    getSuperclass getSubclasses getMembers getProperties getAttributes getRelationships
    getContainmentRelationships getOperations getInvariants getClassId getQualifiedName getKey
    createInstance newInstance
    """.split()
)


def camel(key: str) -> str:
    """UpperCamelCase: each word capitalised, underscores dropped, the rest of
    every word kept as written (``UUID_protocol_value`` gives
    ``UUIDProtocolValue``)."""
    return "".join(w[:1].upper() + w[1:] for w in key.split("_") if w)


def class_stem(cls: SchemaClass) -> str:
    """The stem of a class's C++ names: its own name, else the key in
    UpperCamelCase."""
    return cls.cpp_name or camel(cls.key)


def lower_camel(key: str) -> str:
    name = camel(key)
    return name[:1].lower() + name[1:]


def identifier(key: str, reserved: frozenset[str] = frozenset()) -> str:
    """A key used verbatim as a C++ name; keywords and reserved names get a
    trailing underscore."""
    return key + "_" if key in CPP_KEYWORDS or key in reserved else key


def module_class(mod: Module) -> str:
    return camel(mod.key) + "Module"


def namespace(mod: Module) -> str:
    return mod.namespace or "ostrel::core"


def qualified(mod: Module, name: str) -> str:
    return f"::{namespace(mod)}::{name}"


def definition_class(cls: SchemaClass) -> str:
    """The ...Class definition class, qualified."""
    if cls.module.builtin:
        return "::ostrel::core::ObjectClassDefinition" if cls.key == "object" else "::ostrel::core::UniqueObjectClassDefinition"
    return qualified(cls.module, class_stem(cls) + "Class")


def data_class(cls: SchemaClass) -> str:
    return qualified(cls.module, class_stem(cls) + "Base")


def engine_class(cls: SchemaClass) -> str:
    """The class a subclass's ...Base derives from: the engine class, or the
    ...Base of a class without one; ModelObject for the core classes."""
    if cls.module.builtin:
        return "::ostrel::core::ModelObject"
    if cls.engine == "none":
        return data_class(cls)
    return qualified(cls.module, class_stem(cls))


def forwarded_message(getter: str) -> str:
    """The data class's constant holding the node message id of a forwarded
    attribute: kForwarded + the attribute's accessor stem."""
    return "kForwarded" + getter


def enum_value_class(enum: Enum) -> str:
    return qualified(enum.module, camel(enum.key))


def enum_definition_class(enum: Enum) -> str:
    return qualified(enum.module, camel(enum.key) + "Definition")


def enum_value_accessor(key: str) -> str:
    return identifier(key, ENUM_VALUE_RESERVED)


# ---------------------------------------------------------------- files

def module_dir(mod: Module) -> str:
    """Generated files of a module live under the include root in a folder
    named after the module key (below the peer side's own folder)."""
    return f"{mod.include_folder}/{mod.key}" if mod.include_folder else mod.key


def class_header(cls: SchemaClass) -> str:
    if cls.module.builtin:
        return "ostrel/core/registry/ObjectClassDefinition.h"
    return f"{module_dir(cls.module)}/{class_stem(cls)}Class.h"


def data_header(cls: SchemaClass) -> str:
    return f"{module_dir(cls.module)}/{class_stem(cls)}Base.h"


def engine_header(cls: SchemaClass) -> str:
    if cls.module.builtin:
        return "ostrel/core/objects/ModelObject.h"
    if cls.engine == "handwritten":
        return cls.engine_header
    if cls.engine == "none":
        return data_header(cls)
    return f"{module_dir(cls.module)}/{class_stem(cls)}.h"


def class_source(cls: SchemaClass) -> str:
    return f"{module_dir(cls.module)}/{class_stem(cls)}Class.cpp"


def enum_header(enum: Enum) -> str:
    return f"{module_dir(enum.module)}/{camel(enum.key)}.h"


def module_header(mod: Module) -> str:
    return f"{module_dir(mod)}/{module_class(mod)}.h"


def module_source(mod: Module) -> str:
    return f"{module_dir(mod)}/{module_class(mod)}.cpp"


def enums_source(mod: Module) -> str:
    return f"{module_dir(mod)}/{camel(mod.key)}Enums.cpp"
