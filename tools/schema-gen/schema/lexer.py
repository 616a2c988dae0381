"""Splits one schema line into tokens.

A token is a run of characters without white space. It may end in a
double-quoted text (``default="a b"``, ``engine=handwritten:"x/Y.h"``), in
which white space and ``#`` are literal and ``\\"`` and ``\\\\`` are the
only escapes. Outside quotes, ``#`` starts a comment.
"""

from __future__ import annotations

from dataclasses import dataclass


@dataclass(frozen=True)
class Token:
    bare: str
    quoted: str | None = None  # the unescaped text of a closing quoted part

    def __str__(self) -> str:
        if self.quoted is None:
            return self.bare
        escaped = self.quoted.replace("\\", "\\\\").replace('"', '\\"')
        return f'{self.bare}"{escaped}"'


class LexError(Exception):
    pass


def tokenize(line: str) -> list[Token]:
    tokens: list[Token] = []
    i, n = 0, len(line)
    while i < n:
        c = line[i]
        if c in " \t\r\n":
            i += 1
            continue
        if c == "#":
            break
        start = i
        while i < n and line[i] not in ' \t\r\n#"':
            i += 1
        bare = line[start:i]
        quoted = None
        if i < n and line[i] == '"':
            i += 1
            chars: list[str] = []
            while True:
                if i >= n:
                    raise LexError("unterminated quoted text")
                c = line[i]
                if c == "\\":
                    if i + 1 >= n or line[i + 1] not in '"\\':
                        raise LexError('unknown escape in quoted text (only \\" and \\\\)')
                    chars.append(line[i + 1])
                    i += 2
                    continue
                if c == '"':
                    i += 1
                    break
                chars.append(c)
                i += 1
            quoted = "".join(chars)
            if i < n and line[i] not in " \t\r\n#":
                raise LexError("quoted text must end its token")
        tokens.append(Token(bare, quoted))
    return tokens
