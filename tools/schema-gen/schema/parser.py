"""Parser of the line-oriented schema format (see FORMAT.md).

``parse_file`` turns one file into a ``ParsedFile``; it checks the syntax
of each line and the types of its values. Everything that needs more than
one line (duplicates, references, ranges against chains) is the
validator's.
"""

from __future__ import annotations

import math
import re
from dataclasses import dataclass, field

from .diagnostics import Diagnostics, did_you_mean
from .lexer import LexError, Token, tokenize
from .model import (
    ARRAY_KINDS,
    CARDINALITIES,
    CLASS_COUNT_KEYS,
    COUNT_KEYS,
    CREATE_MODES,
    ENGINE_MODES,
    DIRECTIONS,
    ENUM_KIND,
    NUMERIC_KINDS,
    OBJECT_TYPE,
    REFERENCE_KINDS,
    SCALAR_KINDS,
    Attribute,
    Enum,
    EnumValue,
    Location,
    Member,
    Operation,
    OrderEntry,
    Parameter,
    Ref,
    Relationship,
    SchemaClass,
    Total,
)

IDENT = re.compile(r"[A-Za-z][A-Za-z0-9_]*\Z")
NAMESPACE = re.compile(r"[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)*\Z")
INTEGER = re.compile(r"-?(0|[1-9][0-9]*)\Z")
REAL = re.compile(r"-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?\Z")
FOLDER = re.compile(r"[A-Za-z0-9_][A-Za-z0-9_.-]*(/[A-Za-z0-9_][A-Za-z0-9_.-]*)*\Z")
CPP_NAME = re.compile(r"[A-Z][A-Za-z0-9]*\Z")

# The first words of the constructs; a line that starts with one of them is
# never the continuation of the line before.
KEYWORDS = ("module", "uses", "expect", "order", "enum", "class", "total", "end",
            "attr", "rel", "op", "param", "redefine")
# The lines whose options may continue on lines indented deeper.
CONTINUED = ("module", "uses", "expect", "total", "class", "attr", "rel", "op", "param", "redefine")

FLOAT_MAX = 3.4028234663852886e38


class LineError(Exception):
    """A fault of one line; the parser reports it and goes on. A fault of one
    token names the token, so that a continued line's fault is reported at
    the line that holds the token."""

    def __init__(self, message: str, token: Token | None = None):
        super().__init__(message)
        self.token = token


@dataclass
class Line:
    """One construct: a line with the lines that continue it."""

    loc: Location
    tokens: list[Token]
    indent: int = 0
    # The line number of each token.
    token_lines: list[int] = field(default_factory=list)

    @property
    def keyword(self) -> str:
        return self.tokens[0].bare if self.tokens[0].quoted is None else ""

    def loc_of(self, token: Token | None) -> Location:
        for tok, n in zip(self.tokens, self.token_lines):
            if tok is token:
                return Location(self.loc.path, n)
        return self.loc


@dataclass
class ParsedFile:
    path: str
    module_key: str | None = None
    module_loc: Location | None = None
    model: tuple[str, Location] | None = None
    namespace: tuple[str, Location] | None = None
    handwritten: tuple[str, Location] | None = None
    uses: list[tuple[str, Location]] = field(default_factory=list)
    expects: list[tuple[str, int, Location]] = field(default_factory=list)
    class_order: list[OrderEntry] | None = None
    class_order_loc: Location | None = None
    enum_order: list[OrderEntry] | None = None
    enum_order_loc: Location | None = None
    classes: list[SchemaClass] = field(default_factory=list)
    enums: list[Enum] = field(default_factory=list)
    totals: list[Total] = field(default_factory=list)

    @property
    def head(self) -> bool:
        return self.model is not None or self.namespace is not None


# ---------------------------------------------------------------- values


def ident(text: str, what: str) -> str:
    if not IDENT.match(text):
        raise LineError(f"bad {what} '{text}' (letters, digits and '_', starting with a letter)")
    return text


def integer(text: str, what: str) -> int:
    if not INTEGER.match(text):
        raise LineError(f"bad {what} '{text}' (a decimal integer)")
    return int(text)


def int32(text: str, what: str) -> int:
    v = integer(text, what)
    if not -(2**31) <= v < 2**31:
        raise LineError(f"{what} {v} is not a 32-bit integer")
    return v


def real(text: str, what: str) -> float:
    if not REAL.match(text):
        raise LineError(f"bad {what} '{text}' (a finite decimal number)")
    v = float(text)
    if math.isinf(v):
        raise LineError(f"{what} {text} is out of range")
    return v


def ref(text: str, loc: Location, what: str) -> Ref:
    parts = text.split(".")
    if len(parts) == 1:
        return Ref(None, ident(parts[0], what), loc)
    if len(parts) == 2:
        return Ref(ident(parts[0], "module key"), ident(parts[1], what), loc)
    raise LineError(f"bad {what} '{text}' (key or module.key)")


def plain(tok: Token, what: str) -> str:
    if tok.quoted is not None:
        raise LineError(f"{what} may not be quoted")
    return tok.bare


class Options:
    """The flags and key=value options after a line's fixed tokens."""

    def __init__(self, tokens: list[Token], flags: set[str], keys: set[str], construct: str):
        self.flags: set[str] = set()
        self.values: dict[str, Token] = {}
        # The value tokens as written, for the place of a fault.
        self.written: dict[str, Token] = {}
        known = sorted(flags) + [k + "=" for k in sorted(keys)]
        for tok in tokens:
            if "=" in tok.bare:
                key, _, rest = tok.bare.partition("=")
                if key not in keys:
                    raise LineError(f"unknown option '{key}=' for {construct}{did_you_mean(key + '=', known)}", tok)
                if key in self.values:
                    raise LineError(f"option '{key}=' given twice", tok)
                self.values[key] = Token(rest, tok.quoted)
                self.written[key] = tok
            else:
                if tok.quoted is not None:
                    raise LineError("a flag may not be quoted", tok)
                name = tok.bare
                if name not in flags:
                    raise LineError(f"unknown flag '{name}' for {construct}{did_you_mean(name, known)}", tok)
                if name in self.flags:
                    raise LineError(f"flag '{name}' given twice", tok)
                self.flags.add(name)

    def flag(self, name: str) -> bool:
        return name in self.flags

    def text(self, key: str) -> str | None:
        tok = self.values.get(key)
        if tok is None:
            return None
        if tok.quoted is not None:
            raise LineError(f"option '{key}=' takes no quoted text", self.written[key])
        if tok.bare == "":
            raise LineError(f"option '{key}=' has no value", self.written[key])
        return tok.bare

    def fault(self, key: str, message: str) -> LineError:
        """A fault of the value of an option, at the line that holds it."""
        return LineError(message, self.written.get(key))

    def token(self, key: str) -> Token | None:
        return self.values.get(key)


# ---------------------------------------------------------------- members

ATTR_FLAGS = {
    "optional",
    "fixed",
    "reported",
    "applied",
    "keep_apply",
    "not_reducible",
    "plain_setter",
    "forward_apply",
}
ATTR_KEYS = {"default", "min", "max", "bits", "min_length", "max_length"}
REL_FLAGS = {"optional", "null_allowed", "fixed", "reported", "applied"}
REL_KEYS = {"target", "ref", "singular", "min_count", "max_count"}


def fixed_flag_check(opts: Options) -> None:
    if opts.flag("fixed") and (opts.flag("reported") or opts.flag("applied")):
        raise LineError("'fixed' contradicts 'reported' and 'applied'")


def parse_default(kind: str, tok: Token) -> object | None:
    if tok.quoted is None and tok.bare == "":
        raise LineError("option 'default=' has no value")
    if tok.quoted is None and tok.bare == "none":
        return None
    if kind == "string":
        if tok.quoted is None or tok.bare != "":
            raise LineError('a string default is quoted text ("" for the empty text) or none')
        return tok.quoted
    if tok.quoted is not None:
        raise LineError(f"a {kind} default is not quoted")
    text = tok.bare
    if kind == "bool":
        if text not in ("true", "false"):
            raise LineError(f"bad bool default '{text}' (true, false or none)")
        return text == "true"
    if kind in ("int32", "int64"):
        return integer(text, "default")
    if kind in ("float", "double"):
        return real(text, "default")
    if kind == ENUM_KIND:
        return ident(text, "default value key")
    raise LineError(f"a {kind} attribute has no default")


def parse_attribute(line: Line, redefine: bool) -> Attribute:
    toks = line.tokens[1 + redefine :]
    if len(toks) < 3:
        raise LineError("expected: attr KEY ID KIND [options]")
    key = ident(plain(toks[0], "key"), "member key")
    mid = int32(plain(toks[1], "member id"), "member id")
    kind_tok = toks[2]
    attr = Attribute(key=key, id=mid, loc=line.loc, redefine=redefine)
    kind_text = plain(kind_tok, "kind")
    if kind_text.startswith("enum="):
        attr.kind = ENUM_KIND
        attr.enum = ref(kind_text[5:], line.loc, "enumeration")
    elif kind_text in SCALAR_KINDS or kind_text in ARRAY_KINDS:
        attr.kind = kind_text
    else:
        raise LineError(f"unknown attribute kind '{kind_text}'{did_you_mean(kind_text, SCALAR_KINDS + ARRAY_KINDS)}",
                        kind_tok)
    opts = Options(toks[3:], ATTR_FLAGS, ATTR_KEYS, "attr")
    fixed_flag_check(opts)
    attr.optional = opts.flag("optional")
    attr.reported = opts.flag("reported")
    attr.applied = opts.flag("applied")
    attr.keep_apply = opts.flag("keep_apply")
    attr.not_reducible = opts.flag("not_reducible")
    attr.plain_setter = opts.flag("plain_setter")
    attr.forward_apply = opts.flag("forward_apply")
    dtok = opts.token("default")
    if dtok is not None:
        attr.default = parse_default(attr.kind, dtok)
    elif attr.kind == ENUM_KIND:
        raise LineError("an enum attribute states its default: default=VALUE_KEY, or default=none for the first value")
    for key in ("min", "max"):
        text = opts.text(key)
        if text is None:
            continue
        if attr.kind not in NUMERIC_KINDS:
            raise LineError(f"'{key}=' applies to int32, int64, float and double attributes only")
        value = integer(text, key) if attr.kind in ("int32", "int64") else real(text, key)
        setattr(attr, "minimum" if key == "min" else "maximum", value)
    for key in ("min_length", "max_length"):
        text = opts.text(key)
        if text is None:
            continue
        if attr.kind != "string":
            raise LineError(f"'{key}=' applies to string attributes only")
        setattr(attr, key, integer(text, key))
    bits = opts.text("bits")
    if bits is not None:
        if attr.kind != "int32":
            raise LineError("'bits=' applies to int32 attributes only")
        if bits not in ("8", "16", "32"):
            raise LineError(f"bad field width '{bits}' (8, 16 or 32)")
        attr.bits = int(bits)
    return attr


def parse_relationship(line: Line, redefine: bool) -> Relationship:
    toks = line.tokens[1 + redefine :]
    if len(toks) < 3:
        raise LineError("expected: rel KEY ID one|movable|many target=CLASS ref=KIND [options]")
    key = ident(plain(toks[0], "key"), "member key")
    mid = int32(plain(toks[1], "member id"), "member id")
    card = plain(toks[2], "cardinality")
    if card not in CARDINALITIES:
        raise LineError(f"unknown cardinality '{card}' (one, movable or many){did_you_mean(card, CARDINALITIES)}")
    opts = Options(toks[3:], REL_FLAGS, REL_KEYS, "rel")
    fixed_flag_check(opts)
    rel = Relationship(key=key, id=mid, loc=line.loc, redefine=redefine, cardinality=card)
    target = opts.text("target")
    if target is None:
        raise LineError("a relationship needs target=CLASS")
    rel.target = ref(target, line.loc, "target class")
    kind = opts.text("ref")
    if kind is None:
        raise LineError("a relationship needs ref=strong|shared|weak")
    if kind not in REFERENCE_KINDS:
        raise opts.fault("ref", f"unknown reference kind '{kind}' (strong, shared or weak){did_you_mean(kind, REFERENCE_KINDS)}")
    rel.reference = kind
    singular = opts.text("singular")
    if card == "many":
        if singular is None:
            raise LineError("a one-to-many relationship needs singular=KEY (it may equal the key)")
        rel.singular = ident(singular, "singular key")
    else:
        # A one-to-one's singular key is its key unless it names its own
        # (a plural key holding one container of items).
        rel.singular = key if singular is None else ident(singular, "singular key")
    rel.optional = opts.flag("optional")
    rel.null_allowed = opts.flag("null_allowed")
    rel.reported = opts.flag("reported")
    rel.applied = opts.flag("applied")
    if rel.null_allowed and card == "many":
        raise LineError("'null_allowed' applies to one-to-one relationships only")
    if rel.reported and card == "many":
        raise LineError("a one-to-many relationship is not 'reported' (its edits are 'applied' or it is fixed)")
    for key in ("min_count", "max_count"):
        text = opts.text(key)
        if text is None:
            continue
        if card != "many":
            raise LineError(f"'{key}=' applies to one-to-many relationships only")
        setattr(rel, key, integer(text, key))
    return rel


def parse_type(text: str, loc: Location) -> tuple[str, Ref | None]:
    if text.startswith("enum="):
        return ENUM_KIND, ref(text[5:], loc, "enumeration")
    if text.startswith("object="):
        return OBJECT_TYPE, ref(text[7:], loc, "class")
    if text in SCALAR_KINDS or text in ARRAY_KINDS:
        return text, None
    raise LineError(f"unknown parameter type '{text}'{did_you_mean(text, SCALAR_KINDS + ARRAY_KINDS)}")


def parse_operation(line: Line) -> Operation:
    toks = line.tokens[1:]
    if len(toks) < 3:
        raise LineError("expected: op KEY ID to_engine|from_engine [reducible] [sync] [linked=KEY]")
    key = ident(plain(toks[0], "key"), "member key")
    mid = int32(plain(toks[1], "member id"), "member id")
    direction = plain(toks[2], "direction")
    if direction not in DIRECTIONS:
        raise LineError(f"unknown direction '{direction}' (to_engine or from_engine){did_you_mean(direction, DIRECTIONS)}")
    opts = Options(toks[3:], {"reducible", "sync"}, {"linked"}, "op")
    op = Operation(key=key, id=mid, loc=line.loc, direction=direction)
    op.reducible = opts.flag("reducible")
    op.sync = opts.flag("sync")
    if op.sync and direction != "from_engine":
        raise LineError("'sync' applies to operations sent from the engine only")
    linked = opts.text("linked")
    if linked is not None:
        op.linked = ident(linked, "linked operation key")
        if direction != "from_engine":
            raise opts.fault("linked", "'linked=' applies to operations sent from the engine only")
        if op.reducible:
            raise opts.fault("linked", "'linked=' applies to operations that are not reducible")
    return op


def parse_parameter(line: Line) -> Parameter:
    toks = line.tokens[1:]
    if len(toks) < 2:
        raise LineError("expected: param KEY TYPE [nullable]")
    key = ident(plain(toks[0], "key"), "parameter key")
    ptype, pref = parse_type(plain(toks[1], "type"), line.loc)
    opts = Options(toks[2:], {"nullable"}, set(), "param")
    p = Parameter(key=key, type=ptype, loc=line.loc, ref=pref, nullable=opts.flag("nullable"))
    if p.nullable and ptype != OBJECT_TYPE:
        raise LineError("'nullable' applies to object parameters only")
    return p


# ---------------------------------------------------------------- classes


def parse_class_line(line: Line) -> SchemaClass:
    toks = line.tokens[1:]
    if len(toks) < 2:
        raise LineError("expected: class KEY ID [: SUPERCLASS] [options]")
    key = ident(plain(toks[0], "key"), "class key")
    cid = int32(plain(toks[1], "class id"), "class id")
    cls = SchemaClass(key=key, id=cid, loc=line.loc)
    rest = toks[2:]
    if rest and rest[0].bare.startswith(":") and rest[0].quoted is None:
        if rest[0].bare != ":":
            raise LineError("write the superclass as ': CLASS', with a space after the colon")
        if len(rest) < 2:
            raise LineError("':' must be followed by the superclass")
        cls.superclass_ref = ref(plain(rest[1], "superclass"), line.loc, "superclass")
        rest = rest[2:]
    opts = Options(rest, {"abstract", "pool", "new_instance", "sync"}, {"create", "engine", "new_instance", "name"}, "class")
    cls.abstract = opts.flag("abstract")
    cls.pool = opts.flag("pool")
    cls.sync = opts.flag("sync")
    create = opts.text("create")
    if create is not None:
        if create not in CREATE_MODES:
            raise opts.fault("create", f"unknown create mode '{create}' (own, inherit or none){did_you_mean(create, CREATE_MODES)}")
        cls.create = create
    else:
        cls.create = "none" if cls.abstract else "own"
    if opts.flag("new_instance") and "new_instance" in opts.values:
        raise LineError("give 'new_instance' either as a flag or as new_instance=create")
    if opts.flag("new_instance"):
        cls.new_instance = "bind"
    elif "new_instance" in opts.values:
        mode = opts.text("new_instance")
        if mode != "create":
            raise opts.fault("new_instance", f"unknown new_instance mode '{mode}' (the flag alone, or new_instance=create)")
        cls.new_instance = "create"
    cpp_name = opts.text("name")
    if cpp_name is not None:
        if not CPP_NAME.match(cpp_name):
            raise opts.fault("name", f"bad C++ name '{cpp_name}' (UpperCamelCase letters and digits)")
        cls.cpp_name = cpp_name
    engine = opts.token("engine")
    if engine is not None:
        usage = 'engine= is generated, none, handwritten or handwritten:"folder"'
        if engine.quoted is None:
            if engine.bare not in ENGINE_MODES:
                raise opts.fault("engine", f"{usage}{did_you_mean(engine.bare, ENGINE_MODES)}")
            cls.engine = engine.bare
        else:
            if engine.bare != "handwritten:":
                raise opts.fault("engine", usage)
            cls.engine = "handwritten"
            cls.engine_folder = folder(engine.quoted, "folder of the hand-written class", opts, "engine")
    return cls


def folder(text: str, what: str, opts: Options, key: str) -> str:
    """A folder relative to another, '/'-separated, without '..'."""
    if text.endswith(".h"):
        raise opts.fault(key, f"bad {what} '{text}': name the folder; the header is named after the class")
    if not FOLDER.match(text) or ".." in text.split("/"):
        raise opts.fault(key, f"bad {what} '{text}' (relative, '/'-separated, without '..')")
    return text
    return cls


# ---------------------------------------------------------------- files


def continues(last: Line, indent: int, toks: list[Token]) -> bool:
    """Whether a line continues the construct before it: it is indented
    deeper, does not start a construct of its own, and the construct before
    takes options."""
    first = toks[0].bare if toks[0].quoted is None else ""
    return indent > last.indent and first not in KEYWORDS and last.keyword in CONTINUED


class FileParser:
    def __init__(self, path: str, text: str, diags: Diagnostics):
        self.path = path
        self.diags = diags
        self.lines: list[Line] = []
        for n, raw in enumerate(text.splitlines(), start=1):
            loc = Location(path, n)
            try:
                toks = tokenize(raw)
            except LexError as e:
                diags.error(loc, str(e))
                continue
            if not toks:
                continue
            expanded = raw.expandtabs(8)
            indent = len(expanded) - len(expanded.lstrip(" "))
            last = self.lines[-1] if self.lines else None
            if last is not None and continues(last, indent, toks):
                last.tokens.extend(toks)
                last.token_lines.extend([n] * len(toks))
            else:
                self.lines.append(Line(loc, toks, indent, [n] * len(toks)))
        self.pos = 0
        self.out = ParsedFile(path)

    def error(self, loc: Location, message: str) -> None:
        self.diags.error(loc, message)

    def next_line(self) -> Line | None:
        if self.pos >= len(self.lines):
            return None
        line = self.lines[self.pos]
        self.pos += 1
        return line

    def peek(self) -> Line | None:
        return self.lines[self.pos] if self.pos < len(self.lines) else None

    def parse(self) -> ParsedFile:
        first = self.peek()
        if first is None:
            self.error(Location(self.path, 1), "empty schema file (expected a 'module' line)")
            return self.out
        if first.keyword == "module":
            self.next_line()
            self.guard(first, self.module_line)
        elif first.keyword != "total":
            self.error(first.loc, "a schema file starts with a 'module' line")
        while (line := self.next_line()) is not None:
            kw = line.keyword
            handler = {
                "uses": self.uses_line,
                "expect": self.expect_line,
                "order": self.order_block,
                "enum": self.enum_block,
                "class": self.class_block,
                "total": self.total_line,
            }.get(kw)
            if handler is None:
                if kw == "module":
                    self.error(line.loc, "a file holds one module; 'module' may appear only on its first line")
                elif kw == "end":
                    self.error(line.loc, "'end' without an open block")
                elif kw in ("attr", "rel", "op", "param", "redefine"):
                    self.error(line.loc, f"'{kw}' outside a class")
                else:
                    self.error(line.loc, f"unknown construct '{line.tokens[0]}'{did_you_mean(kw, KEYWORDS)}")
                continue
            if kw == "total":
                if self.out.module_key is not None:
                    self.error(line.loc, "'total' lines belong in a file without a 'module' line")
                    continue
            elif self.out.module_key is None:
                if first.keyword == "total":
                    self.error(line.loc, f"'{kw}' in a file of 'total' lines (which has no module)")
                    if kw in ("order", "enum", "class"):
                        self.skip_block()
                    continue
            if kw in ("uses", "order") and not self.out.head and self.out.module_key is not None:
                self.error(
                    line.loc,
                    f"'{kw}' belongs in the module's head file (the one whose module line carries model= and namespace=)",
                )
                if kw == "order":
                    self.skip_block()
                continue
            self.guard(line, handler)
        return self.out

    def guard(self, line: Line, handler) -> None:
        try:
            handler(line)
        except LineError as e:
            self.error(line.loc_of(e.token), str(e))

    def skip_block(self) -> None:
        while (line := self.next_line()) is not None:
            if line.keyword == "end":
                return

    # -- module-level lines

    def module_line(self, line: Line) -> None:
        toks = line.tokens[1:]
        if not toks:
            raise LineError("expected: module KEY [model=NAME namespace=C++::NAMESPACE [handwritten=FOLDER]]")
        key = ident(plain(toks[0], "module key"), "module key")
        self.out.module_key = key
        self.out.module_loc = line.loc
        opts = Options(toks[1:], set(), {"model", "namespace", "handwritten"}, "module")
        model = opts.text("model")
        namespace = opts.text("namespace")
        handwritten = opts.text("handwritten")
        if model is not None:
            self.out.model = (ident(model, "model name"), line.loc)
        if namespace is not None:
            if not NAMESPACE.match(namespace):
                raise opts.fault("namespace", f"bad namespace '{namespace}'")
            self.out.namespace = (namespace, line.loc)
        if (model is None) != (namespace is None):
            raise LineError("a module's head line gives both model= and namespace=")
        if handwritten is not None:
            if model is None:
                raise opts.fault("handwritten", "'handwritten=' belongs on the module's head line (with model= and namespace=)")
            self.out.handwritten = (folder(handwritten, "folder of the hand-written classes", opts, "handwritten"), line.loc)

    def uses_line(self, line: Line) -> None:
        toks = line.tokens[1:]
        if len(toks) != 1:
            raise LineError("expected: uses MODULE")
        self.out.uses.append((ident(plain(toks[0], "module key"), "module key"), line.loc))

    def counts(self, line: Line, extra: set[str]) -> tuple[dict[str, int], dict[str, str]]:
        toks = line.tokens[1:]
        if not toks:
            raise LineError(f"expected: {line.keyword} KEY=COUNT ...")
        opts = Options(toks, set(), set(COUNT_KEYS) | extra, line.keyword)
        counts: dict[str, int] = {}
        others: dict[str, str] = {}
        for key in opts.values:
            text = opts.text(key)
            if key in extra:
                others[key] = text
                continue
            value = integer(text, f"count {key}")
            if value < 0:
                raise LineError(f"count {key} is negative")
            counts[key] = value
        return counts, others

    def expect_line(self, line: Line) -> None:
        counts, _ = self.counts(line, set())
        if not self.out.head:
            # A file other than the head states the counts of its own classes.
            for key in counts:
                if key not in CLASS_COUNT_KEYS:
                    raise LineError(
                        f"count '{key}' is the module's: it belongs on the head file's expect line "
                        f"(a file states the counts of its own classes: {', '.join(CLASS_COUNT_KEYS)})"
                    )
        for key, value in counts.items():
            self.out.expects.append((key, value, line.loc))

    def total_line(self, line: Line) -> None:
        counts, others = self.counts(line, {"modules"})
        if "modules" not in others:
            raise LineError("a total names its modules: modules=a,b,c")
        if not counts:
            raise LineError("a total states at least one count")
        mods = [ident(m, "module key") for m in others["modules"].split(",")]
        self.out.totals.append(Total(counts, mods, line.loc))

    def order_block(self, line: Line) -> None:
        toks = line.tokens[1:]
        what = toks[0].bare if len(toks) == 1 and toks[0].quoted is None else ""
        if what not in ("classes", "enums"):
            self.skip_block()
            raise LineError("expected: order classes|enums")
        previous = self.out.class_order if what == "classes" else self.out.enum_order
        entries: list[OrderEntry] = []
        for entry in self.block_lines(line, f"order {what}", keys_only=True):
            try:
                if len(entry.tokens) != 1:
                    raise LineError("expected one key a line (the id stays on the definition's line)")
                entries.append(OrderEntry(ident(plain(entry.tokens[0], "key"), "key"), entry.loc))
            except LineError as e:
                self.error(entry.loc, str(e))
        if previous is not None:
            raise LineError(f"'order {what}' given twice")
        if what == "classes":
            self.out.class_order, self.out.class_order_loc = entries, line.loc
        else:
            self.out.enum_order, self.out.enum_order_loc = entries, line.loc

    def block_lines(self, opener: Line, what: str, keys_only: bool = False):
        """The lines of a simple block up to its 'end'."""
        while True:
            line = self.next_line()
            if line is None:
                self.error(opener.loc, f"{what} has no 'end'")
                return
            if line.keyword == "end":
                if len(line.tokens) != 1:
                    self.error(line.loc, "'end' stands alone on its line")
                return
            if line.keyword in ("class", "enum", "order", "module") and not (keys_only and len(line.tokens) == 1):
                # A forgotten 'end': give the line back to the file level
                # (an order entry is one key, which may be such a word).
                self.pos -= 1
                self.error(opener.loc, f"{what} has no 'end'")
                return
            yield line

    # -- enumerations

    def enum_block(self, line: Line) -> None:
        toks = line.tokens[1:]
        if len(toks) != 2:
            self.skip_block()
            raise LineError("expected: enum KEY TYPE_ID")
        try:
            key = ident(plain(toks[0], "key"), "enumeration key")
            type_id = int32(plain(toks[1], "type id"), "enumeration type id")
        except LineError:
            self.skip_block()
            raise
        enum = Enum(key=key, type_id=type_id, values=[], loc=line.loc)
        for vline in self.block_lines(line, f"enum '{key}'"):
            try:
                if len(vline.tokens) != 2:
                    raise LineError("expected an enumeration value: KEY ID")
                vkey = ident(plain(vline.tokens[0], "value key"), "value key")
                vid = int32(plain(vline.tokens[1], "value id"), "value id")
                enum.values.append(EnumValue(vkey, vid, vline.loc))
            except LineError as e:
                self.error(vline.loc, str(e))
        self.out.enums.append(enum)

    # -- classes

    def class_block(self, line: Line) -> None:
        try:
            cls = parse_class_line(line)
        except LineError as e:
            self.error(line.loc_of(e.token), str(e))
            cls = None
        what = f"class '{cls.key}'" if cls else "class"
        for mline in self.block_lines(line, what):
            member = self.member(mline)
            if member is not None and cls is not None:
                cls.members.append(member)
        if cls is not None:
            self.out.classes.append(cls)

    def member(self, line: Line) -> Member | None:
        kw = line.keyword
        try:
            if kw == "attr":
                return parse_attribute(line, False)
            if kw == "rel":
                return parse_relationship(line, False)
            if kw == "redefine":
                sub = line.tokens[1].bare if len(line.tokens) > 1 else ""
                if sub == "attr":
                    return parse_attribute(line, True)
                if sub == "rel":
                    return parse_relationship(line, True)
                raise LineError("expected: redefine attr ... or redefine rel ... (the whole member restated)")
            if kw == "op":
                op = parse_operation(line)
                nxt = self.peek()
                if nxt is not None and nxt.keyword == "param":
                    self.op_params(op, line)
                return op
            if kw == "param":
                raise LineError("'param' belongs right after its 'op' line")
            raise LineError(f"unknown class member '{line.tokens[0]}' (attr, rel, redefine or op)"
                            f"{did_you_mean(kw, ('attr', 'rel', 'redefine', 'op'))}")
        except LineError as e:
            self.error(line.loc_of(e.token), str(e))
            if kw == "op":
                nxt = self.peek()
                if nxt is not None and nxt.keyword == "param":
                    self.op_params(Operation(key="", id=0, loc=line.loc), line)
            return None

    def op_params(self, op: Operation, opener: Line) -> None:
        what = f"op '{op.key}' with parameters"
        while True:
            pline = self.next_line()
            if pline is None or pline.keyword in ("attr", "rel", "redefine", "op", "class", "enum", "order"):
                if pline is not None:
                    self.pos -= 1
                self.error(opener.loc, f"{what} has no 'end'")
                return
            if pline.keyword == "end":
                if len(pline.tokens) != 1:
                    self.error(pline.loc, "'end' stands alone on its line")
                return
            if pline.keyword != "param":
                self.error(pline.loc, f"expected 'param' or the 'end' of op '{op.key}'")
                continue
            try:
                op.params.append(parse_parameter(pline))
            except LineError as e:
                self.error(pline.loc_of(e.token), str(e))


def parse_file(path: str, text: str, diags: Diagnostics) -> ParsedFile:
    return FileParser(path, text, diags).parse()
