#!/usr/bin/env python3
"""Holds the tree to the layering rules of tools/layering/layers.

    layering.py [ROOT]      check; exit 1 with "path:line: message" per fault
    layering.py --graph [ROOT]   print what each folder of the table uses

Each line of the table names a folder and the folders it may depend on. A
file belongs to the line of the longest folder that holds it; it may use its
own folder and every folder reachable through the lines. A line
"FOLDER/*.h: ..." holds the headers of a folder that has a line of its own:
they may use their folder and what this line reaches, while the folder's
other files keep the folder's line. Checked are every
`#include "..."` of the C++ sources and headers and every library named by
`target_link_libraries`, `vantor_add_test(... LIBS)` and
`vantor_schema_module(... LIBS)` in the CMake files. An include names a file
of the tree (the path from the root, or beside the including file) or a
generated header "<module>/<Name>.h", which belongs to the folder whose CMake
file declares that module ("<ns>/<module>/<Name>.h" for a module's peer side,
SIDE peer NAMESPACE ns, with '::' as '/'). Includes and libraries from outside
the tree (system, GoogleTest, OpenSSL, ...) are not checked. A file of ours
that no line holds is a fault too, and so is a malformed line of the table.
"""
import os
import re
import sys
from pathlib import Path

SOURCE_SUFFIXES = {'.h', '.hpp', '.cpp', '.cc'}
SKIPPED_DIRS = {'.git', 'build', '__pycache__'}
# Inputs of the generator's own tests: schema text, not our build.
SKIPPED_PREFIXES = ('tools/schema-gen/tests/fixtures/',)

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
TABLE = 'tools/layering/layers'
FOLDER = re.compile(r'[A-Za-z0-9_.+-]+(/[A-Za-z0-9_.+-]+)*')


HEADER_SUFFIXES = {'.h', '.hpp'}
HEADERS = '/*.h'


class Table:
    def __init__(self, folders, deps, lines, headers):
        self.folders = folders    # the folders
        self.deps = deps          # folder (or headers line) -> set of folders
        self.lines = lines        # folder (or headers line) -> line of the table
        self.headers = headers    # folder -> its headers line ("FOLDER/*.h")
        self.reach = {f: self._closure(f) for f in folders}
        for folder, line in headers.items():
            self.reach[line] = self._closure(line) | {folder}

    def _closure(self, folder):
        seen = {folder}
        todo = [folder]
        while todo:
            for d in self.deps.get(todo.pop(), ()):
                if d not in seen:
                    seen.add(d)
                    todo.append(d)
        return seen

    def line_of(self, path):
        """The line path's file answers to: its folder's, or for a header
        the folder's headers line when it has one."""
        folder = self.folder_of(path)
        if folder in self.headers and Path(path).suffix in HEADER_SUFFIXES:
            return self.headers[folder]
        return folder

    def folder_of(self, path):
        """The longest folder of the table that holds path, or None."""
        best = None
        for folder in self.folders:
            if path == folder or path.startswith(folder + '/'):
                if best is None or len(folder) > len(best):
                    best = folder
        return best


def read_table(root, faults):
    path = root / TABLE
    try:
        lines = path.read_text().splitlines()
    except OSError as e:
        faults.append(f'{TABLE}:1: no layering table ({e.strerror})')
        return None
    folders, deps, where, headers = set(), {}, {}, {}
    for n, line in enumerate(lines, 1):
        text = line.split('#', 1)[0].strip()
        if not text:
            continue
        folder, colon, allowed = text.partition(':')
        folder = folder.strip()
        header_line = folder.endswith(HEADERS)
        if not header_line:
            folder = folder.rstrip('/')
        names = [d.rstrip('/') for d in allowed.split()]
        base = folder[:-len(HEADERS)] if header_line else folder
        bad = [name for name in [base] + names if not FOLDER.fullmatch(name)]
        if not colon or bad:
            faults.append(f'{TABLE}:{n}: not "FOLDER: ALLOWED...": {line.strip()}')
            continue
        if folder in where:
            faults.append(f'{TABLE}:{n}: {folder} has a line already ({TABLE}:{where[folder]})')
            continue
        if header_line:
            headers[base] = folder
        else:
            folders.add(folder)
        deps[folder] = set(names)
        where[folder] = n
    for folder, ds in deps.items():
        for d in sorted(ds - folders):
            faults.append(f'{TABLE}:{where[folder]}: {folder} may depend on {d}, which has no line')
    for base, line in sorted(headers.items()):
        if base not in folders:
            faults.append(f'{TABLE}:{where[line]}: {line} names the headers of {base}, which has no line')
    return Table(folders, deps, where, headers)


def our_files(root):
    for path in sorted(root.rglob('*')):
        rel = path.relative_to(root)
        if any(part in SKIPPED_DIRS for part in rel.parts) or not path.is_file():
            continue
        text = rel.as_posix()
        if text.startswith(SKIPPED_PREFIXES):
            continue
        yield text


def cmake_calls(text):
    """(command, [(argument, line)]) of every call in a CMake file."""
    text = re.sub(r'#[^\n]*', lambda m: ' ' * len(m.group(0)), text)
    for m in re.finditer(r'\b([A-Za-z_]\w*)\s*\(', text):
        depth, i = 1, m.end()
        while i < len(text) and depth:
            depth += {'(': 1, ')': -1}.get(text[i], 0)
            i += 1
        args = [(a.group(0), text.count('\n', 0, m.end() + a.start()) + 1)
                for a in re.finditer(r'"[^"]*"|[^\s()]+', text[m.end():i - 1])]
        yield m.group(1).lower(), args


KEYWORDS = {'PUBLIC', 'PRIVATE', 'INTERFACE', 'LINK_PUBLIC', 'LINK_PRIVATE', 'LINK_INTERFACE_LIBRARIES'}


def read_cmake(root, files):
    """Targets by name -> folder; module keys -> folder; link uses."""
    targets, modules, links = {}, {}, []
    for rel in files:
        if not (rel.endswith('CMakeLists.txt') or rel.endswith('.cmake')):
            continue
        folder = str(Path(rel).parent.as_posix())
        for command, placed in cmake_calls((root / rel).read_text()):
            args = [a for a, _ in placed]
            if command in ('add_library', 'add_executable') and args:
                if len(args) >= 3 and args[1] == 'ALIAS':
                    targets[args[0]] = targets.get(args[2], folder)
                else:
                    targets[args[0]] = folder
            elif command in ('vantor_add_test', 'vantor_schema_module'):
                named = keyword_args(placed)
                for name, _ in named.get('NAME', []) + named.get('TARGET', []):
                    targets[name] = folder
                peer = [ns.replace('::', '/') for ns, _ in named.get('NAMESPACE', [])]
                for key, _ in named.get('MODULE', []):
                    modules['/'.join(peer + [key])] = folder
                links.extend((rel, line, lib) for lib, line in named.get('LIBS', []))
            elif command == 'target_link_libraries' and args:
                links.extend((rel, line, lib) for lib, line in placed[1:] if lib not in KEYWORDS)
    return targets, modules, links


def keyword_args(placed):
    """Keyword -> [(argument, line)] of a call of our CMake functions."""
    out, key = {}, None
    for a, line in placed:
        if re.fullmatch(r'[A-Z_]+', a):
            key = a
            out.setdefault(key, [])
        elif key:
            out[key].append((a, line))
    return out


def include_target(root, rel, name, modules):
    """The path of the tree an include names, or None when it is not ours."""
    beside = os.path.normpath(os.path.join(os.path.dirname(rel), name))
    if (root / beside).is_file():
        return beside
    if (root / name).is_file():
        return name
    # The longest folder of generated headers that holds the include.
    parts = name.split('/')
    for n in range(len(parts) - 1, 0, -1):
        folder = modules.get('/'.join(parts[:n]))
        if folder is not None:
            return folder
    return None


def check(root):
    faults = []
    table = read_table(root, faults)
    if table is None:
        return faults, {}
    files = list(our_files(root))
    targets, modules, links = read_cmake(root, files)
    uses = {}

    def judge(rel, line, used_path, what):
        own = table.line_of(rel)
        other = table.folder_of(used_path)
        if own is None or other is None:
            return  # reported once per file below
        uses.setdefault(own, set()).add(other)
        if other not in table.reach[own]:
            label = own if own.endswith(HEADERS) else own + '/'
            faults.append(f'{rel}:{line}: {what} reaches {other}/, which {label} may not depend on '
                          f'({TABLE}:{table.lines[own]})')

    for rel in files:
        suffix = Path(rel).suffix
        is_cmake = rel.endswith('CMakeLists.txt') or suffix == '.cmake'
        if suffix not in SOURCE_SUFFIXES and not is_cmake:
            continue
        if '/' not in rel:
            continue  # the root's files only gather the folders
        if table.folder_of(rel) is None:
            faults.append(f'{rel}:1: no line of {TABLE} holds this file')
            continue
        if suffix in SOURCE_SUFFIXES:
            for n, text in enumerate((root / rel).read_text(errors='replace').splitlines(), 1):
                m = INCLUDE.match(text)
                if m:
                    target = include_target(root, rel, m.group(1), modules)
                    if target is not None:
                        judge(rel, n, target, f'#include "{m.group(1)}"')
    for rel, line, lib in links:
        if lib in targets:
            judge(rel, line, targets[lib] + '/CMakeLists.txt', f'linking {lib}')
    return faults, uses


def main(argv):
    graph = '--graph' in argv
    args = [a for a in argv if a != '--graph']
    root = Path(args[0] if args else Path(__file__).resolve().parents[2]).resolve()
    faults, uses = check(root)
    if graph:
        for folder in sorted(uses):
            print(f'{folder}: {", ".join(sorted(uses[folder] - {folder}))}')
    for fault in faults:
        print(fault)
    if faults:
        print(f'layering: {len(faults)} fault(s)', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
