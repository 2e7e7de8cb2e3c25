#!/usr/bin/env python3
"""Fails on a call from a folder into a folder above it that is not listed.

The includes are checked by scripts/check_layers.sh; this check looks at what
the built objects call. For every object file of the two libraries (one per
source, so the build must not batch sources), `nm` gives the symbols it
defines and the ones it needs. A symbol needed in one folder and defined
(strongly: code or data, not an inline copy) in a folder above it in the
layer order is a call upward. The ones that exist today are listed in
scripts/call_exceptions.txt, one `caller -> callee: symbol` a line; any call
upward not listed fails, so the list only shrinks; a listed one that is
gone is named so that it can be taken out (not a failure: a build with other
optimisation may keep a call that this one folded away).

The mesh families stand on a floor: the element factories and the topology
primitives (FLOOR below). Their objects may call the folders below mesh/ and
each other, and no other mesh family; such a call fails and cannot be listed.

Usage: check_calls.py BUILD_DIR [--write]  (--write rewrites the list from
the present objects; use it only to take entries out.)
"""
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
LIST = os.path.join(HERE, "call_exceptions.txt")
LIBRARIES = ("morvex_core", "morvex_ui")
STRONG = set("TDBRGSu")  # defined here, not a weak or inline copy
# The sources the other mesh families stand on; they call only the folders
# below mesh/ and each other.
FLOOR = ("mesh/CvMMeshObjElements.cpp", "mesh/CvMMeshObjTopology.cpp")


def layer_levels():
    """The folder levels of scripts/check_layers.sh, lowest first."""
    with open(os.path.join(HERE, "check_layers.sh")) as f:
        text = f.read()
    body = re.search(r"^layers=\((.*?)^\)", text, re.S | re.M).group(1)
    levels = {}
    for i, line in enumerate(re.findall(r'"([^"]*)"', body)):
        for folder in line.split():
            levels[folder] = i
    return levels


def folder_of(path, levels):
    """The folder of a source path: the longest folder in the order."""
    best = None
    for folder in levels:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def objects(build, levels):
    """(folder, object path, source) of each object whose source still exists."""
    found = []
    for lib in LIBRARIES:
        top = os.path.join(build, "CMakeFiles", lib + ".dir")
        for dirpath, _, files in os.walk(top):
            for name in files:
                if not name.endswith(".o"):
                    continue
                obj = os.path.join(dirpath, name)
                source = os.path.relpath(obj, top)[: -len(".o")]
                if not os.path.exists(os.path.join(ROOT, source)):
                    continue  # left over from a source that was removed
                folder = folder_of(source, levels)
                if folder is not None:
                    found.append((folder, obj, source))
    return found


def nm(paths, flag):
    """{object: [(kind, mangled symbol)]} for a batch of objects."""
    out = {}
    for start in range(0, len(paths), 200):
        batch = paths[start : start + 200]
        text = subprocess.run(["nm", "-A", flag] + batch, check=True, capture_output=True, text=True).stdout
        for line in text.splitlines():
            obj, _, rest = line.partition(":")
            parts = rest.split()
            if len(parts) >= 2:
                out.setdefault(obj, []).append((parts[-2], parts[-1]))
    return out


def demangle(symbols):
    if not symbols:
        return {}
    text = subprocess.run(["c++filt"], input="\n".join(symbols), check=True, capture_output=True, text=True).stdout
    return dict(zip(symbols, text.splitlines()))


def unity_build(build):
    """Whether the build compiles its sources in batches (one object a batch)."""
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            return any(line.startswith("MORVEX_UNITY:") and line.strip().endswith("=ON") for line in f)
    except OSError:
        return False


def calls_upward(build):
    if unity_build(build):
        return None
    levels = layer_levels()
    objs = objects(build, levels)
    if not any(folder == "core" for folder, _, _ in objs):
        return None
    folder_of_obj = {obj: folder for folder, obj, _ in objs}
    source_of_obj = {obj: source for _, obj, source in objs}
    paths = [obj for _, obj, _ in objs]
    owner = {}
    source_owner = {}
    for obj, syms in nm(paths, "--defined-only").items():
        for kind, sym in syms:
            if kind in STRONG:
                owner.setdefault(sym, set()).add(folder_of_obj[obj])
                source_owner.setdefault(sym, set()).add(source_of_obj[obj])
    found = set()
    off_floor = {("(no object)", source, "") for source in FLOOR if source not in source_of_obj.values()}
    for obj, syms in nm(paths, "--undefined-only").items():
        caller = folder_of_obj[obj]
        on_floor = source_of_obj[obj] in FLOOR
        for _, sym in syms:
            for callee in owner.get(sym, ()):
                if levels[callee] > levels[caller]:
                    found.add((caller, callee, sym))
            if on_floor:
                for source in source_owner.get(sym, ()):
                    if source not in FLOOR and levels[folder_of(source, levels)] >= levels["mesh"]:
                        off_floor.add((source_of_obj[obj], source, sym))
    names = demangle(sorted({sym for _, _, sym in found | off_floor if sym}))
    names[""] = "the source is gone: name its successor in FLOOR"
    upward = {f"{caller} -> {callee}: {names[sym]}" for caller, callee, sym in found}
    floor = {f"{caller} -> {callee}: {names[sym]}" for caller, callee, sym in off_floor}
    return upward, floor


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    result = calls_upward(sys.argv[1])
    if result is None:
        print("No per-source objects of the core library in the build; the call check needs "
              "them (-DMORVEX_UNITY=OFF, built).", file=sys.stderr)
        return 77
    found, floor = result
    for entry in sorted(floor):
        print(f"floor of the mesh families calls above itself: {entry}", file=sys.stderr)
    if "--write" in sys.argv and not floor:
        with open(LIST, "w") as f:
            f.write("# Calls from a folder into one above it that exist today (scripts/check_calls.py).\n")
            f.write("# Take entries out as they go; never add one.\n")
            for entry in sorted(found):
                f.write(entry + "\n")
        print(f"{len(found)} calls upward written to {LIST}")
        return 0
    with open(LIST) as f:
        allowed = {l.rstrip("\n") for l in f if l.strip() and not l.startswith("#")}
    new = sorted(found - allowed)
    gone = sorted(allowed - found)
    for entry in new:
        print(f"new call upward: {entry}", file=sys.stderr)
    for entry in gone:
        print(f"no longer called, take it out of {os.path.relpath(LIST, ROOT)}: {entry}")
    if floor:
        print("The floor (" + ", ".join(FLOOR) + ") calls only the folders below mesh/ and itself.", file=sys.stderr)
    if new or floor:
        print("Layer order (lowest first): " + " ".join(sorted(layer_levels(), key=layer_levels().get)), file=sys.stderr)
        return 1
    print(f"Calls follow the layer order but for {len(found)} listed ones.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
