"""Error messages of the schema tools, each naming a file and a line."""

from __future__ import annotations

import difflib
from dataclasses import dataclass

from .model import Location


@dataclass(frozen=True)
class Diagnostic:
    loc: Location
    message: str

    def __str__(self) -> str:
        return f"{self.loc}: {self.message}"


class Diagnostics:
    """Collects every error of one run, so that a run reports them all."""

    def __init__(self) -> None:
        self.items: list[Diagnostic] = []

    def error(self, loc: Location, message: str) -> None:
        self.items.append(Diagnostic(loc, message))

    def __bool__(self) -> bool:
        return bool(self.items)

    def __len__(self) -> int:
        return len(self.items)

    def sorted(self) -> list[Diagnostic]:
        return sorted(self.items, key=lambda d: (d.loc.path, d.loc.line))


class SchemaError(Exception):
    """Raised by ``load`` when the files hold errors."""

    def __init__(self, diagnostics: list[Diagnostic]) -> None:
        self.diagnostics = diagnostics
        super().__init__("\n".join(str(d) for d in diagnostics))


def did_you_mean(word: str, known) -> str:
    """' (did you mean 'x'?)' naming the known word nearest to a misspelt
    one, or '' when none is near."""
    near = difflib.get_close_matches(word, sorted(set(known)), n=1, cutoff=0.6)
    return f" (did you mean '{near[0]}'?)" if near else ""
