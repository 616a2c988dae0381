"""C++ emitters: each takes a validated ``Schema`` and writes generated code
into the build tree. None exists yet; see README.md."""
