#!/usr/bin/env python3
"""Checks that what docs/design.md names in `backticks` is in the code.

The map is read by newcomers who then look for what it names; a name that a
change renamed or removed sends them nowhere. Every span in backticks is one
of these, and each must be found:
  - a file or folder (`app/objecttable.cpp`, `tests/common/`): it exists; a
    bare file name (`mainwindow_tracker.cpp`) exists somewhere in the tree;
  - `file:name`: the file exists and holds the name;
  - `Class::member`: some source holds "Class::member", or a file that
    declares the class (or namespace) holds the member;
  - a plain identifier (a class, function, constant, switch): it is a word of
    the sources; a constant followed by its value (`kFlushMs` 30) is defined
    with that value somewhere.
Spans that are none of these (quoted texts, commands, patterns with * or <>)
are left alone.

The rows of "Names fixed by stored files" are checked further: each names the
files that fix its names, and every name of its first column (a "quoted" text
or a span in backticks, patterns with * or <> left alone) is found in one of
those files, so that a row never points where its names are not.

Usage: check_map.py [source folder] | --self-test   (exit status 1 on any name not found)
"""
import os
import re
import sys

SOURCE_EXT = (".h", ".hpp", ".cpp", ".c", ".py", ".sh", ".cmake", ".txt", ".json",
              ".ui", ".qrc", ".supp", ".in", ".conf")
SKIP_DIRS = {".git", "docs"}

SPAN = re.compile(r"`([^`\n]+)`")
IDENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
QUALIFIED = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_~][A-Za-z0-9_]*)+(\(\))?$")
PATHLIKE = re.compile(r"^[A-Za-z0-9_./-]+\.[A-Za-z0-9]+$|^[A-Za-z0-9_.-]+(/[A-Za-z0-9_.-]+)*/$")
# A constant's value as the map states it: `name` 80
VALUE_AFTER = re.compile(r"`([A-Za-z_][A-Za-z0-9_:]*)`\s+(\d+)\b")
CONSTANT = re.compile(r"^(k[A-Z]\w*|\w*(Ms|Bytes|Seconds|Attempts))$")
# Qt's own classes are not ours to find.
QT_CLASS = re.compile(r"^Q[A-Z]\w*::")
WORD = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def is_build_dir(name):
    return name == "build" or name.startswith("build-")


class Tree:
    def __init__(self, root):
        self.root = root
        self.texts = {}       # relative path -> text
        self.basenames = set()
        self.paths = set()    # files and folders, relative, folders end in /
        for dirpath, dirnames, files in os.walk(root):
            dirnames[:] = [d for d in dirnames if d not in SKIP_DIRS and not is_build_dir(d)]
            rel = os.path.relpath(dirpath, root).replace(os.sep, "/")
            if rel != ".":
                self.paths.add(rel + "/")
            for f in files:
                relf = f if rel == "." else rel + "/" + f
                self.paths.add(relf)
                self.basenames.add(f)
                full = os.path.join(dirpath, f)
                if (f.endswith(SOURCE_EXT) or f in ("CMakeLists.txt", "run")) and os.path.getsize(full) < 1 << 20:
                    try:
                        with open(full, encoding="utf-8", errors="replace") as fh:
                            self.texts[relf] = fh.read()
                    except OSError:
                        pass
        self.words = set()
        for t in self.texts.values():
            self.words.update(WORD.findall(t))
        self.everything = "\n".join(self.texts.values())
        self.qualified = set(re.findall(r"[A-Za-z_]\w*(?:::[A-Za-z_~]\w*)+", self.everything))

    def file_exists(self, name):
        name = name.rstrip("/") + ("/" if name.endswith("/") else "")
        if "/" in name.rstrip("/"):
            return name in self.paths or any(p.endswith("/" + name) for p in self.paths)
        return name in self.basenames or (name.endswith("/") and name in self.paths)

    def files_named(self, name):
        if "/" in name:
            return [p for p in self.texts if p == name or p.endswith("/" + name)]
        return [p for p in self.texts if os.path.basename(p) == name]

    def has_member(self, qualified):
        qualified = qualified.replace("()", "")
        if any(q == qualified or q.endswith("::" + qualified) for q in self.qualified):
            return True
        parts = qualified.split("::")
        owner, member = parts[-2], parts[-1]
        decl = re.compile(r"\b(class|struct|namespace|enum class|enum)\s+(\w+\s+)?(\w+::)*"
                          + re.escape(owner) + r"\b")
        member_re = re.compile(r"\b" + re.escape(member) + r"\b")
        return any(decl.search(t) and member_re.search(t) for t in self.texts.values())

    def has_value(self, name, value):
        name = name.split("::")[-1]
        pattern = re.compile(r"\b" + re.escape(name) + r"\b[^;\n]{0,40}?[={(\s]\s*" + re.escape(value) + r"\b")
        return bool(pattern.search(self.everything))


def check(root, doc):
    tree = Tree(root)
    with open(doc, encoding="utf-8") as fh:
        lines = fh.read().split("\n")
    problems = []
    for number, line in enumerate(lines, 1):
        for span in SPAN.findall(line):
            span = span.strip()
            what = None
            if ":" in span and "::" not in span.split(":", 1)[0] and PATHLIKE.match(span.split(":", 1)[0]):
                path, name = span.split(":", 1)
                files = tree.files_named(path)
                if not files:
                    what = "no file " + path
                elif not any(re.search(r"\b" + re.escape(name.split("::")[-1]) + r"\b", tree.texts[f])
                             for f in files):
                    what = "%s does not hold %s" % (path, name)
            elif PATHLIKE.match(span) and ("/" in span or re.search(r"\.(h|cpp|py|sh|md|ui|json|cmake)$", span)):
                # A file the program looks up or makes (`oem.dat`, `build-asan/`)
                # is named in its code instead.
                if not tree.file_exists(span) and span.rstrip("/") not in tree.everything:
                    what = "no file " + span
            elif QUALIFIED.match(span):
                if not QT_CLASS.match(span) and not tree.has_member(span):
                    what = "no member " + span
            elif IDENT.match(span):
                if span not in tree.words:
                    what = "no name " + span
            if what:
                problems.append("%s:%d: %s" % (doc, number, what))
        for name, value in VALUE_AFTER.findall(line):
            if CONSTANT.match(name.split("::")[-1]) and not tree.has_value(name, value):
                problems.append("%s:%d: %s is not %s in the code" % (doc, number, name, value))
    return problems + check_stored(tree, lines, doc)


STORED_SECTION = "### Names fixed by stored files"
QUOTED = re.compile(r'"([^"\n]+)"')


def stored_row_files(tree, cells):
    """The files a row of the stored-names table names: `dir/file.ext`
    (or `dir/file.ext:name`), and bare names after it in that folder."""
    files = []
    folder = None
    for cell in cells:
        for span in SPAN.findall(cell):
            path = span.split(":", 1)[0].strip()
            if not PATHLIKE.match(path) or path.endswith("/") or "." not in os.path.basename(path):
                continue
            if "/" in path:
                folder = path.rsplit("/", 1)[0]
                found = tree.files_named(path)
            else:
                found = tree.files_named(folder + "/" + path) if folder else []
                if not found:
                    found = tree.files_named(path)
            files.extend(found)
    return files


def stored_row_names(cell):
    names = QUOTED.findall(cell) + [s for s in SPAN.findall(cell)
                                    if not (PATHLIKE.match(s.split(":", 1)[0]) and "/" in s)]
    out = []
    for name in names:
        name = name.strip().strip(".").strip() if name.startswith("...") or name.endswith("...") else name.strip()
        if not name or re.search(r"[<>*]", name) or name in ("...", "..."):
            continue
        out.append(name)
    return out


def check_stored(tree, lines, doc):
    problems = []
    inside = False
    for number, line in enumerate(lines, 1):
        if line.startswith("#"):
            inside = line.strip() == STORED_SECTION
            continue
        if not inside or not line.startswith("|") or set(line) <= set("|- "):
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 2 or cells[0] == "name":
            continue
        files = stored_row_files(tree, cells)
        if not files:
            problems.append("%s:%d: the row names no file that fixes its names" % (doc, number))
            continue
        text = "\n".join(tree.texts.get(f, "") for f in files)
        for name in stored_row_names(cells[0]):
            if name not in text:
                problems.append("%s:%d: %s is not in %s" % (doc, number, name, ", ".join(sorted(set(files)))))
    return problems


def self_test():
    """The checker on a small tree: what it must find and what it must pass."""
    import tempfile
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "app"))
        os.makedirs(os.path.join(root, "docs"))
        with open(os.path.join(root, "app", "worker.h"), "w") as fh:
            fh.write("class Worker {\n    static constexpr int kStopMs = 1000;\n    void run();\n};\n")
        with open(os.path.join(root, "app", "worker.cpp"), "w") as fh:
            fh.write('void Worker::run() { open("oem.dat"); }\n')
        doc = os.path.join(root, "docs", "design.md")
        with open(doc, "w") as fh:
            fh.write("`app/worker.cpp:Worker::run` `Worker::run` `Worker::kStopMs` 1000 `worker.h` `oem.dat`\n"
                     "`QSettings::sync` `\"a text\"` `VMR6400_*` `Worker`\n"
                     "`Worker::stop` `app/gone.cpp` `Worker::kStopMs` 500 `app/worker.cpp:Worker::stop` `Gone`\n"
                     "### Names fixed by stored files\n"
                     "| name | fixed by |\n| --- | --- |\n"
                     "| `oem.dat`, `<name>.x` | looked up (`app/worker.cpp`, `worker.h`) |\n"
                     "| \"kStopMs\" | a row naming no file |\n"
                     "| key \"oem.dat\", `kStopMs` | (`app/worker.cpp`) |\n")
        found = check(root, doc)
    expected = [("3", "no member Worker::stop"), ("3", "no file app/gone.cpp"), ("3", "kStopMs is not 500"),
                ("3", "does not hold Worker::stop"), ("3", "no name Gone"),
                ("8", "names no file"), ("9", "kStopMs is not in app/worker.cpp")]
    wrong = [p for p in found if not any(p.split(":", 2)[1] == n and e in p for n, e in expected)]
    missing = [e for n, e in expected if not any(e in p and p.split(":", 2)[1] == n for p in found)]
    if wrong or missing or len(found) != len(expected):
        print("self-test: found %s; expected: %s" % (found, expected))
        return 1
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
    problems = check(root, os.path.join(root, "docs", "design.md"))
    for p in problems:
        print(p)
    if problems:
        print("%d name(s) of the map not found in the code" % len(problems))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
