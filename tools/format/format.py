#!/usr/bin/env python3
"""Formats our own C and C++ sources with the repository's .clang-format.

usage: tools/format/format.py [--check] [PATH...]
Without PATH: every tracked source file (git ls-files), so generated code in the
build tree is never touched. --check changes nothing and fails, naming each
file clang-format would change.
"""
import os
import re
import subprocess
import sys
from pathlib import Path

SUFFIXES = ('.h', '.hpp', '.c', '.cc', '.cpp')
ROOT = Path(__file__).resolve().parents[2]


def clang_format():
    for name in ('clang-format-14', 'clang-format'):
        for folder in os.environ.get('PATH', '').split(os.pathsep):
            candidate = Path(folder) / name
            if candidate.is_file() and os.access(candidate, os.X_OK):
                return str(candidate)
    sys.exit('format: clang-format not found (scripts/deps.sh installs it)')


def sources(paths):
    if paths:
        return [p for p in paths if p.endswith(SUFFIXES)]
    listed = subprocess.run(['git', '-C', str(ROOT), 'ls-files', '-z'], check=True,
                            capture_output=True).stdout.decode().split('\0')
    return [str(ROOT / p) for p in listed if p.endswith(SUFFIXES) and (ROOT / p).is_file()]


def main(argv):
    check = '--check' in argv
    files = sources([a for a in argv if a != '--check'])
    tool = clang_format()
    failed = []
    for start in range(0, len(files), 200):
        batch = files[start:start + 200]
        if check:
            result = subprocess.run([tool, '--dry-run', '-Werror'] + batch, capture_output=True, text=True)
            for line in result.stderr.splitlines():
                match = re.match(r'(.+?):\d+:\d+: error:', line)
                if match:
                    name = os.path.relpath(match.group(1), ROOT)
                    if name not in failed:
                        failed.append(name)
        else:
            subprocess.run([tool, '-i'] + batch, check=True)
    for f in failed:
        print(f'{f}: not formatted (run tools/format/format.py {f})')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
