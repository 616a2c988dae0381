"""The peer side of a schema: the user interface's half of the link, for the
stand-in peer that tests run against the engine.

The peer holds the same documents as the engine (keys, ids, members, wire
order) but none of the engine's behaviour: every engine class is generated
empty (no hand-written header is included), every attribute and
relationship accepts changes from the link (the peer applies what the engine
reports), an operation to the engine has a handler that does nothing, and a
forwarded apply only stores. The code lives in its own namespace and include
folder, so that both sides can share one process.
"""

from __future__ import annotations

from .model import Attribute, Operation, Relationship, Schema


def to_peer_side(schema: Schema, namespace: str) -> Schema:
    """Rewrites the schema in place: every module of it moves below the
    namespace NS (``NS::zrv::core``) and the include folder NS/ with '::'
    as '/' (``NS/zorva_core/...``)."""
    folder = namespace.replace("::", "/")
    for mod in schema.user_modules():
        mod.namespace = f"{namespace}::{mod.namespace}" if mod.namespace else namespace
        mod.include_folder = folder
        mod.handwritten = None
        for cls in mod.classes:
            if cls.engine == "handwritten":
                cls.engine = "generated"
            cls.engine_folder = cls.engine_header = None
            if cls.new_instance == "create":
                cls.new_instance = "bind"
            for m in cls.members:
                if isinstance(m, (Attribute, Relationship)):
                    m.applied = True
                if isinstance(m, Attribute):
                    m.keep_apply = False
                    m.forward_apply = False
                elif isinstance(m, Operation) and m.direction == "to_engine":
                    m.noop_handler = True
    return schema
