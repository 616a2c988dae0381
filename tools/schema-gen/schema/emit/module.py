"""The C++ of a module class: a ModuleDefinition that creates the module's
class and enumeration definitions in registration order, names its one
instance, and initialises its classes in three passes."""

from __future__ import annotations

from ..model import Schema
from . import names
from .plan import ModulePlan
from .writer import Writer, banner, close_namespace, forward_declarations, open_namespace

SMART = "::base::core::SmartPtr"

# Definitions created per function of the module's constructor: one function
# for hundreds of them outgrows the compiler's tracking of variables for the
# debugging information.
CHUNK = 64


def creation_lines(plan: ModulePlan) -> list[str]:
    """The statements that create the definitions in registration order,
    classes first; two per definition."""
    out = []
    for cp in plan.classes:
        f = f"m{cp.name}Class"
        out += [f"{f}.reset(new {cp.name}Class());", f"addClass({f}.get());"]
    for enum in plan.enums:
        d = names.camel(enum.key) + "Definition"
        out += [f"m{d}.reset(new {d}());", f"addEnum(m{d}.get());"]
    return out


def creation_chunks(plan: ModulePlan) -> list[list[str]]:
    """The creation statements in one chunk, or per function when many."""
    lines = creation_lines(plan)
    return [lines[i : i + 2 * CHUNK] for i in range(0, len(lines), 2 * CHUNK)] or [[]]


def module_header_text(plan: ModulePlan) -> str:
    mod = plan.module
    name = names.module_class(mod)
    w = Writer()
    banner(w, mod.loc)
    w.line("#pragma once")
    w.blank()
    w.line('#include "ostrel/core/registry/ModuleDefinition.h"')
    w.blank()
    w.line('#include "base/core/object/Object.h"')
    w.blank()
    w.line("#include <cstdint>")
    w.blank()
    own = []
    for cp in plan.classes:
        own.append(names.definition_class(cp.cls))
    for enum in plan.enums:
        own.append(names.enum_definition_class(enum))
    forward_declarations(w, own, names.namespace(mod))
    open_namespace(w, mod)
    w.line(f"// The model module {mod.key}: {len(plan.classes)} classes and {len(plan.enums)} enumerations.")
    w.line("// At most one instance exists; construct it, add it to its Model, then")
    w.line("// call initialize. The definitions never change afterwards and may be read")
    w.line("// from any thread.")
    w.line(f"class {name} : public ::ostrel::core::ModuleDefinition {{")
    w.line("public:")
    w.indent()
    w.line("// Creates the definitions in registration order, classes first.")
    w.line(f"{name}();")
    w.line("// Clears the instance and releases the definitions, the last first.")
    w.line(f"~{name}() override;")
    w.blank()
    w.line("// The one instance while it exists, else null.")
    w.line(f"static {name}* instance() noexcept {{ return sInstance; }}")
    w.blank()
    w.line("// Once the module belongs to its Model: adds the used modules, then runs")
    w.line("// initializeSuperclass, initializeMembers and finishInitialization, each")
    w.line("// over all classes in registration order before the next.")
    w.line("void initialize();")
    if plan.classes or plan.enums:
        w.blank()
    for cp in plan.classes:
        cls_name = cp.name + "Class"
        w.line(f"{cls_name}* get{cls_name}() const {{ return m{cls_name}.get(); }}")
    for enum in plan.enums:
        d = names.camel(enum.key) + "Definition"
        w.line(f"{d}* get{d}() const {{ return m{d}.get(); }}")
    w.dedent()
    w.blank()
    w.line("private:")
    w.indent()
    chunks = creation_chunks(plan)
    if len(chunks) > 1:
        w.line(f"// The constructor's work, {CHUNK} definitions each.")
        for i in range(len(chunks)):
            w.line(f"void createDefinitions{i}();")
    w.line(f"static inline {name}* sInstance = nullptr;")
    for cp in plan.classes:
        cls_name = cp.name + "Class"
        w.line(f"{SMART}<{cls_name}> m{cls_name};")
    for enum in plan.enums:
        d = names.camel(enum.key) + "Definition"
        w.line(f"{SMART}<{d}> m{d};")
    w.dedent()
    w.line("};")
    close_namespace(w, mod)
    return w.text()


def module_source_text(schema: Schema, plan: ModulePlan) -> str:
    mod = plan.module
    name = names.module_class(mod)
    w = Writer()
    banner(w, mod.loc)
    includes = {names.module_header(mod), "ostrel/core/registry/Model.h", "base/core/object/Assert.h"}
    for cp in plan.classes:
        includes.add(names.class_header(cp.cls))
    for enum in plan.enums:
        includes.add(names.enum_header(enum))
    used = [schema.modules[key] for key, _ in mod.uses]
    for u in used:
        if not u.builtin:
            includes.add(names.module_header(u))
    for inc in sorted(includes):
        w.line(f'#include "{inc}"')
    if plan.classes:
        w.blank()
        w.line("#include <initializer_list>")
    w.blank()
    open_namespace(w, mod)
    w.line(f'{name}::{name}() : ::ostrel::core::ModuleDefinition("{mod.key}")')
    w.line("{")
    w.indent()
    w.line("sInstance = this;")
    w.line("try {")
    w.indent()
    chunks = creation_chunks(plan)
    for line in chunks[0] if len(chunks) == 1 else [f"createDefinitions{i}();" for i in range(len(chunks))]:
        w.line(line)
    w.dedent()
    w.line("} catch (...) {")
    w.line("    sInstance = nullptr;")
    w.line("    throw;")
    w.line("}")
    w.dedent()
    w.line("}")
    w.blank()
    if len(chunks) > 1:
        for i, chunk in enumerate(chunks):
            w.line(f"void {name}::createDefinitions{i}()")
            w.line("{")
            w.indent()
            for line in chunk:
                w.line(line)
            w.dedent()
            w.line("}")
            w.blank()
    w.line(f"{name}::~{name}()")
    w.line("{")
    w.indent()
    w.line("sInstance = nullptr;")
    for enum in reversed(plan.enums):
        w.line(f"m{names.camel(enum.key)}Definition = nullptr;")
    for cp in reversed(plan.classes):
        w.line(f"m{cp.name}Class = nullptr;")
    w.dedent()
    w.line("}")
    w.blank()
    w.line(f"void {name}::initialize()")
    w.line("{")
    w.indent()
    for u in used:
        if u.builtin:
            w.line("addImportedModule(getModel()->getCoreModule());")
        else:
            uname = names.qualified(u, names.module_class(u))
            var = names.lower_camel(u.key) + "Module"
            w.line(f"{uname}* {var} = {uname}::instance();")
            w.line(f"if (!{var})")
            w.line(f'    BASE_ILLEGAL_STATE("Module {mod.key} uses module {u.key}, which does not exist");')
            w.line(f"addImportedModule({var});")
    if plan.classes:
        w.line("const std::initializer_list<::ostrel::core::ObjectClassDefinition*> classes{")
        w.indent()
        for cp in plan.classes:
            w.line(f"m{cp.name}Class.get(),")
        w.dedent()
        w.line("};")
        w.line("for (auto* cls : classes)")
        w.line("    cls->initializeSuperclass();")
        w.line("for (auto* cls : classes)")
        w.line("    cls->initializeMembers();")
        w.line("for (auto* cls : classes)")
        w.line("    cls->finishInitialization();")
    w.dedent()
    w.line("}")
    close_namespace(w, mod)
    return w.text()
