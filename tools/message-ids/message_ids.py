#!/usr/bin/env python3
"""Holds each model/node pair of the engine to one declaration of its ids.

    message_ids.py [ROOT]           check; exit 1 with "path:line: message" per fault
    message_ids.py --pairs [ROOT]   print the pairs found, "EngineClass -> NodeClass"

A pair is an engine class and a node class its createNode makes
(`new Node(...)` or `std::make_unique<Node>(...)`; made from `*x` where
`x = dynamic_cast<Other*>(this)`, the pair is Other's). The ids a pair speaks,
the class-scope integer constants named kXxxMessage, kXxxReport or
kXxxContainer, are declared once, in the pair's messages header beside the
node (engine/nodes/<area>/XxxMessages.h), which both sides include: a name
that both classes of a pair declare is a fault, named at the node's line.
So is an id that restates the formula of a forwarded value (0x40000000 +
member id): the generated data class names it (kForwardedXxx). Checked are
the C++ files under engine/, tests left out.
"""
import re
import sys
from pathlib import Path

SUFFIXES = {'.h', '.cpp'}
ID = re.compile(r'^[ \t]*static\s+constexpr\s+(?:u?int32_t|int)\s+(k\w+(?:Message|Report|Container))\s*=', re.M)
FORWARDED = re.compile(r'constexpr\s+(?:u?int32_t|int)\s+(k\w+)\s*=\s*(?:0x4000[0-9A-Fa-f]{4}\b|0x40000000\s*\+)')
CLASS = re.compile(r'^[ \t]*(?:class|struct)\s+(?:alignas\(\d+\)\s+)?(\w+)(?:\s+final)?\s*(?::[^;{]*)?\{', re.M)
FACTORY = re.compile(r'(\w+)::createNode\(\)[^{;]*\{')
MADE = re.compile(r'(?:\bnew\s+(?:\([^)]*\)\s*)?(\w+)\s*[({]|make_unique<\s*(\w+)\s*>\s*\()\s*(\*\s*(\w+))?')
CAST = re.compile(r'(\w+)\s*=\s*dynamic_cast<\s*(\w+)\s*\*\s*>\s*\(\s*this\s*\)')


def sources(root):
    for path in sorted((root / 'engine').rglob('*')):
        rel = path.relative_to(root)
        if path.suffix in SUFFIXES and 'tests' not in rel.parts and 'build' not in rel.parts and path.is_file():
            yield rel.as_posix(), path.read_text(errors='replace')


def braced(text, start):
    """The end of the block whose opening brace is just before start."""
    depth, i = 1, start
    while depth and i < len(text):
        depth += {'{': 1, '}': -1}.get(text[i], 0)
        i += 1
    return i


def line_of(text, index):
    return text.count('\n', 0, index) + 1


def classes(files):
    """Class name -> (path, {id name: line}) of its first definition."""
    found = {}
    for rel, text in files:
        if not rel.endswith('.h'):
            continue
        for m in CLASS.finditer(text):
            if m.group(1) in found:
                continue
            end = braced(text, m.end())
            body = text[m.end():end]
            # only the class's own scope, not its nested classes
            flat = re.sub(r'\{[^{}]*\}', lambda b: re.sub(r'[^\n]', ' ', b.group(0)), body)
            while re.search(r'\{[^{}]*\}', flat):
                flat = re.sub(r'\{[^{}]*\}', lambda b: re.sub(r'[^\n]', ' ', b.group(0)), flat)
            ids = {i.group(1): line_of(text, m.end() + i.start(1)) for i in ID.finditer(flat)}
            found[m.group(1)] = (rel, ids)
    return found


def pairs(files):
    """(engine class, node class) for every node a createNode makes."""
    out = set()
    for rel, text in files:
        if not rel.endswith('.cpp'):
            continue
        for f in FACTORY.finditer(text):
            body = text[f.end():braced(text, f.end())]
            casts = list(CAST.finditer(body))
            for made in MADE.finditer(body):
                # the nearest cast before the node is made that names its argument
                node = made.group(1) or made.group(2)
                named = [c.group(2) for c in casts if c.group(1) == made.group(4) and c.start() < made.start()]
                out.add((named[-1] if named else f.group(1), node))
    return out


def check(root):
    files = list(sources(root))
    known = classes(files)
    faults = []
    found = sorted(p for p in pairs(files) if p[0] in known and p[1] in known and p[0] != p[1])
    for model, node in found:
        model_path, model_ids = known[model]
        node_path, node_ids = known[node]
        for name in sorted(set(model_ids) & set(node_ids)):
            faults.append(f'{node_path}:{node_ids[name]}: {node} declares {name}, which its engine class {model} '
                          f'declares too ({model_path}:{model_ids[name]}); the pair\'s ids belong in its messages header')
    for rel, text in files:
        for m in FORWARDED.finditer(text):
            faults.append(f'{rel}:{line_of(text, m.start(1))}: {m.group(1)} restates a forwarded value\'s id; '
                          'use the data class\'s kForwardedXxx')
    return faults, found


def main(argv):
    show = '--pairs' in argv
    args = [a for a in argv if a != '--pairs']
    root = Path(args[0] if args else Path(__file__).resolve().parents[2]).resolve()
    faults, found = check(root)
    if show:
        for model, node in found:
            print(f'{model} -> {node}')
    for fault in faults:
        print(fault)
    if faults:
        print(f'message ids: {len(faults)} fault(s)', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
