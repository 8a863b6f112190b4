#!/usr/bin/env python3
"""Checks the include graph of src/: every #include "..." runs from a layer to itself or to a
layer below it, no header or source includes itself through others (no cycle), Qt appears only
in the layers with windows, ICU only in the Unicode module, toml++ only in the .cpp files of
the map layer, zlib and pugixml only in the engine's layers that use them and never
in what the engine's users include, and the embedded engine is named above word/ only where a
program chooses its backend.

Usage: check_layers.py SOURCE_DIR. Prints every violation and exits 1 when there is one."""

import pathlib
import re
import sys

# Each layer (a folder of src/) and the layers its files may include besides its own.
LAYERS = {
    "text": set(),
    "unicodemodule": {"text"},
    "word": {"unicodemodule"},  # the case of "Да" and "Нет" in a typed value
    "speller": {"text", "unicodemodule"},
    "props": {"word", "text", "unicodemodule"},
    "maps": {"word", "props", "text", "unicodemodule"},
    "engine/core": {"word", "text", "unicodemodule"},
    "io": {"word", "text", "unicodemodule"},
    "engine/zip": {"word", "text", "engine/core", "io"},
    "engine/opc": {"word", "text", "unicodemodule", "engine/core", "io", "engine/zip"},
    "engine/fields": {"word", "text", "engine/core", "unicodemodule"},
    "engine": {"word", "speller", "engine/core", "io", "engine/zip", "engine/opc",
               "engine/fields"},
    # engine/zip: LibreOffice's output goes through the engine's one commit (ArchiveSource);
    # engine/fields for the field-text rules: both backends make a field show the same text.
    "office": {"word", "unicodemodule", "io", "engine/zip", "engine/fields"},
    # The documents' provider of both programs: the router over the two backends and the maps.
    "backends": {"word", "maps"},
    "orfo": {"word", "props", "text"},
    "shell": {"word", "props"},
    "dialogs/DIALOGOpen": set(),
    "ui/Form1": {"word", "props", "shell"},
    "ui/dlgOrfo": {"word", "props", "orfo", "shell"},
    "tables": {"word", "text", "props", "engine/core", "io", "engine/zip",  # props: key names
               "unicodemodule"},
    # io: the file identity of rows; backends: the documents' provider.
    "cli": {"word", "props", "maps", "orfo", "speller", "tables", "text", "io", "backends"},
    "app": {"word", "props", "maps", "orfo", "speller", "shell", "dialogs/DIALOGOpen", "ui/Form1",
            "ui/dlgOrfo", "backends"},
}

# Layers whose files may include Qt.
QT_LAYERS = {"shell", "dialogs/DIALOGOpen", "ui/Form1", "ui/dlgOrfo", "app"}

# Third-party headers and the layers that may include them. Their types stay inside: a file
# outside the engine that includes an engine header must not reach one of these through it.
LIBRARY_HEADERS = {
    "zlib.h": {"engine/zip"},
    "pugixml.hpp": {"engine/core", "engine/opc", "engine/fields", "engine", "tables"},
    "uchardet/uchardet.h": {"unicodemodule"},
    "toml++/toml.h": {"maps"},
}

# Third-party headers that only a layer's .cpp files may include: no header of the layer
# hands their types on.
SOURCE_ONLY_HEADERS = {"toml++/toml.h"}

# The files that pick the backend a program serves documents with: the only ones above word/
# that may name a backend, and only its provider (engine/EmbeddedProvider.h, office/*Provider.h).
BACKEND_CHOICE = {"backends/ProgramProvider.h", "backends/ProgramProvider.cpp", "cli/Provider.cpp"}
BACKEND_PROVIDER = re.compile(r"^(engine|office)/[A-Za-z]*Provider\.h$")

# LibreOffice's UNO headers (generated ones and the SDK's): only the office backend includes
# them, and what it offers to others reaches none of them.
UNO_PREFIXES = ("com/sun/star/", "cppu/", "cppuhelper/", "osl/", "rtl/", "sal/", "uno/")

# ICU's headers: only the Unicode module includes them (UTF-8 itself is the text toolbox's).
ICU_PREFIX = "unicode/"
ICU_MODULE_FILES = {"unicodemodule/ModuleEntry.cpp"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)


def layer_of(relative):
    """The longest layer name that is a folder prefix of the path relative to src/."""
    parts = pathlib.PurePosixPath(relative).parts[:-1]
    for length in range(len(parts), 0, -1):
        name = "/".join(parts[:length])
        if name in LAYERS:
            return name
    return None


def main():
    src = pathlib.Path(sys.argv[1]) / "src"
    files = sorted(p for p in src.rglob("*") if p.suffix in {".h", ".cpp"})
    problems = []
    graph = {}
    libraries = {}  # file -> third-party headers it includes
    for path in files:
        relative = path.relative_to(src).as_posix()
        layer = layer_of(relative)
        if layer is None:
            problems.append(f"{relative}: in no layer of {pathlib.Path(__file__).name}")
            continue
        text = path.read_text(encoding="utf-8")
        edges = graph.setdefault(relative, [])
        for kind, target in INCLUDE.findall(text):
            if kind == "<":
                if target.startswith("Q") and layer not in QT_LAYERS:
                    problems.append(f"{relative}: includes Qt's <{target}> below the windows")
                if target.startswith(UNO_PREFIXES):
                    libraries.setdefault(relative, set()).add(target)
                    if layer != "office":
                        problems.append(f"{relative}: includes UNO's <{target}> outside office/")
                if target.startswith(ICU_PREFIX) and relative not in ICU_MODULE_FILES:
                    problems.append(f"{relative}: includes ICU's <{target}> outside its module")
                if target in LIBRARY_HEADERS:
                    libraries.setdefault(relative, set()).add(target)
                    if layer not in LIBRARY_HEADERS[target]:
                        problems.append(f"{relative}: includes <{target}> outside its layers")
                    if target in SOURCE_ONLY_HEADERS and not relative.endswith(".cpp"):
                        problems.append(f"{relative}: a header includes <{target}>")
                continue
            if not (src / target).exists():
                continue  # a header of the same folder named without it, or generated
            edges.append(target)
            target_layer = layer_of(target)
            allowed = target_layer == layer or target_layer in LAYERS[layer]
            if relative in BACKEND_CHOICE and BACKEND_PROVIDER.match(target):
                allowed = True
            if not allowed:
                problems.append(f"{relative}: includes {target} ({layer} -> {target_layer})")

    # Cycles: a depth-first walk that meets a file still on its path.
    state = {}

    def visit(node, trail):
        state[node] = "open"
        trail.append(node)
        for target in graph.get(node, []):
            if state.get(target) == "open":
                cycle = trail[trail.index(target):] + [target]
                problems.append("include cycle: " + " -> ".join(cycle))
            elif target not in state:
                visit(target, trail)
        trail.pop()
        state[node] = "done"

    for node in graph:
        if node not in state:
            visit(node, [])

    # The engine headers included from outside the engine bring no library type along.
    def reached(node, seen):
        for target in graph.get(node, []):
            if target not in seen:
                seen.add(target)
                reached(target, seen)
        return seen

    for node, targets in graph.items():
        for target in targets:
            if layer_of(target) == "office" and layer_of(node) != "office":
                for header in sorted(reached(target, {target})):
                    for library in sorted(libraries.get(header, ())):
                        if library.startswith(UNO_PREFIXES):
                            problems.append(f"{node}: reaches UNO's <{library}> through {target}")
        if layer_of(node).startswith("engine"):
            continue
        for target in targets:
            if not layer_of(target).startswith("engine"):
                continue
            for header in sorted(reached(target, {target})):
                for library in sorted(libraries.get(header, ())):
                    problems.append(f"{node}: reaches <{library}> through {target} ({header})")

    for problem in problems:
        print(problem)
    print(f"{len(graph)} files, {sum(len(e) for e in graph.values())} includes, "
          f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
