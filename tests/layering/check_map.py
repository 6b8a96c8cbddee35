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

The rows of "Names fixed by stored files" are checked further, by whole
names (`IP1` is not found in "IP1_"), so that a row never points where its
names are not: in a row of stored keys every file that reads or writes a key
holds it, and the store's file its organisation and application; in other
rows each name is held by one of the row's files. Names with placeholders
(`<name>.avi`, `IP1_<n>`..`IP4_<n>`, `*_dataStream.bin`) are matched by
their fixed words (see check_stored and holds).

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
# `IP1_<n>`..`IP4_<n>`: a range of names that differ in one number.
RANGE = re.compile(r"`([^`\n]*?)(\d+)([^`\n\d]*)`\.\.`\1(\d+)\3`")
# A name's placeholders: <what>, *, and ... at either end.
PLACEHOLDER = re.compile(r"<[^<>]*>|\*|^\.\.\.|\.\.\.$")
STORE_NAME = re.compile(r'(?:organisation|application)\s+"([^"\n]+)"')
CLAUSE_SPLIT = re.compile(r";|,\s+(?=the\b)")


def holds(text, name):
    """Whether text holds name as a whole name: not inside a longer
    identifier (`IP1` is not in "IP1_"). A name with placeholders (`<name>.avi`,
    `IP1_<n>`, `..._Delay`, `*_data.bin`) is held when each word of its fixed
    parts is, the word beside a placeholder free to go on into it: the code
    builds such names from pieces, so their order is not checked."""
    if not PLACEHOLDER.search(name):
        pattern = re.escape(name)
        if re.match(r"\w", name):
            pattern = r"(?<!\w)" + pattern
        if re.search(r"\w$", name):
            pattern += r"(?!\w)"
        return re.search(pattern, text) is not None
    pieces = PLACEHOLDER.split(name)
    for index, piece in enumerate(pieces):
        words = re.findall(r"\w+", piece)
        for w, word in enumerate(words):
            open_left = w == 0 and index > 0 and re.match(r"\w", piece)
            open_right = w == len(words) - 1 and index < len(pieces) - 1 and re.search(r"\w$", piece)
            pattern = ("" if open_left else r"(?<!\w)") + re.escape(word) + ("" if open_right else r"(?!\w)")
            if not re.search(pattern, text):
                return False
    return True


def expand_ranges(cell):
    def spans(m):
        first, last = int(m.group(2)), int(m.group(4))
        if last < first or last - first > 16:
            return m.group(0)
        return ", ".join("`%s%d%s`" % (m.group(1), i, m.group(3)) for i in range(first, last + 1))
    return RANGE.sub(spans, cell)


def clause_files(tree, clause, folder):
    """The files a clause names and the folder a bare name after it is in.
    A file named for a member (`dir/file.cpp:member`) is where that member
    lives; it is taken for the row's names only when the clause names no
    plain file."""
    plain, members = [], []
    for span in SPAN.findall(clause):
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
        (members if ":" in span else plain).extend(found)
    return (plain or members), folder


def stored_row_names(cell):
    names = QUOTED.findall(cell) + [s for s in SPAN.findall(cell)
                                    if not (PATHLIKE.match(s.split(":", 1)[0]) and "/" in s)]
    return [n.strip() for n in names if n.strip() and n.strip() != "..."]


def check_stored(tree, lines, doc):
    """Each row's names are held by the files it names. A stored key is read
    by one file and written by another, and a key renamed in one of them loses
    what the user stored: in a row of keys, every file a clause names ("the
    key in `a.cpp`, `b.cpp`") holds every key that clause is about (those it
    names, else all of the row's), and the store's clause ("the store in ...")
    holds the organisation, the application and the `SettingsStore::` name.
    In other rows (fixed names of files, made in one place or another) each
    name is held by one of the row's files."""
    problems = []
    row_keys = []
    inside = False
    for number, line in enumerate(lines, 1):
        if line.startswith("#"):
            inside = line.strip() == STORED_SECTION
            continue
        if not inside or not line.startswith("|") or set(line) <= set("|- "):
            continue
        cells = [expand_ranges(c.strip()) for c in line.strip().strip("|").split("|")]
        if len(cells) < 2 or cells[0] == "name":
            continue
        names = stored_row_names(cells[0])
        store = set(STORE_NAME.findall(cells[0])) | {n for n in names if n.startswith("SettingsStore::")}
        keys = [n for n in names if n not in store]
        keyed = re.search(r"\bkeys?\b", cells[0]) is not None
        if keyed and not keys:
            # Keys told in a later cell are not told apart from the code's
            # names there, and would go unchecked.
            problems.append("%s:%d: the row's stored keys are not named in its first cell" % (doc, number))
        if keyed:
            row_keys.extend(keys)
        clauses = []
        folder = None
        for clause in [cells[0]] + CLAUSE_SPLIT.split(" | ".join(cells[1:])):
            files, folder = clause_files(tree, clause, folder)
            if files:
                clauses.append((clause, files))
        if not clauses:
            problems.append("%s:%d: the row names no file that fixes its names" % (doc, number))
            continue
        found = set()
        for clause, files in clauses:
            if keyed and re.search(r"\bstore\b", clause):
                bound = [n for n in names if n in store]
            elif keyed and re.search(r"\bkeys?\b", clause):
                told = [n for n in keys if n in stored_row_names(clause)]
                bound = told or keys
            else:
                continue
            for name in bound:
                found.add(name)
                for f in files:
                    if not holds(tree.texts.get(f, ""), name):
                        problems.append("%s:%d: %s is not in %s" % (doc, number, name, f))
        all_files = sorted({f for _, fs in clauses for f in fs})
        for name in names:
            if name in found:
                continue
            if not any(holds(tree.texts.get(f, ""), name) for f in all_files):
                problems.append("%s:%d: %s is not in %s" % (doc, number, name, ", ".join(all_files)))
    return problems + check_settings_table(tree, row_keys, doc)


# An entry of the settings table (platform/settingskeys.h): its key.
TABLE_ENTRY = re.compile(r'registerSetting\(\{\s*SettingsStore::\w+,\s*QStringLiteral\("([^"]*)"\)')


def key_shape(key):
    """A key with its placeholders made alike: "IP1_%1" in the code is
    `IP1_<n>` in the map."""
    return re.sub(r"%\d|<[^<>]*>", "<>", key)


def check_settings_table(tree, row_keys, doc):
    """Every key of the settings table is named in a row of stored keys: a key
    added or renamed in the table alone is a stored name the map does not
    tell (the rows' own check finds a key the map names that the table no
    longer holds)."""
    named = {key_shape(k) for k in row_keys}
    problems = []
    for path, text in sorted(tree.texts.items()):
        if not path.endswith(".h"):
            continue
        for key in TABLE_ENTRY.findall(text):
            if key_shape(key) not in named:
                problems.append('%s: settings key "%s" of %s is named in no row of "%s"'
                                % (doc, key, path, STORED_SECTION.lstrip("# ")))
    return problems


# The stored-names rows of the self-test: each with the fault the check must
# report on its line, or None where it must pass.
STORED_CASES = [
    # the store in one file, a key written in one and read in another
    ('| settings organisation "Org", application "App" (`SettingsStore::Main`), key "folder" '
     '| the store in `app/store.cpp`, the key in `app/writer.cpp`, `reader.cpp` |', None),
    # a key renamed in its reader only: the writer still holds it
    ('| settings organisation "Org", application "App", key "last dir" '
     '| the store in `app/store.cpp`, the key in `app/writer.cpp`, `reader.cpp` |',
     "last dir is not in app/reader.cpp"),
    # a name held only inside a longer one ("IP9_", "checkBoxCheckUpdate")
    ('| settings organisation "Org", application "App", key `IP9` | the store in `app/store.cpp`, '
     'the key in `app/writer.cpp` |', "IP9 is not in app/writer.cpp"),
    ('| keys (`CheckUpdate`) | the keys in `app/reader.cpp` |', "CheckUpdate is not in app/reader.cpp"),
    # the store's names belong to the store's file, not to the key's files
    ('| settings organisation "Org", application "Other", key "folder" '
     '| the store in `app/store.cpp`, the key in `app/writer.cpp` |', "Other is not in app/store.cpp"),
    # patterns: a range, placeholders that a name's pieces fill
    ('| keys `IP1_<n>`..`IP2_<n>` | the keys in `app/writer.cpp`, `reader.cpp` |', None),
    ('| keys `IP1_<n>`..`IP3_<n>` | the keys in `app/writer.cpp`, `reader.cpp` |',
     "IP3_<n> is not in app/reader.cpp"),
    ('| `<name>.avi`, `..._Delay` | made beside it (`app/writer.cpp:nameFor`) |', None),
    ('| `<name>.bak` | made beside it (`app/writer.cpp:nameFor`) |', "<name>.bak is not in app/writer.cpp"),
    ('| `<n>_Delays` | made beside it (`app/writer.cpp:nameFor`) |', "<n>_Delays is not in app/writer.cpp"),
    # the settings table: every key the row names is in it, and every key
    # in it is named by a row (the table's "Unnamed" key has no row: found
    # once, on the header line)
    ('| settings organisation "Org", application "App", keys `Units`, `Addr<n>` '
     '| the store in `app/store.cpp`, the keys in `platform/table.h` |', None),
    # drift: a key renamed in the table, the row still naming the old one
    ('| settings organisation "Org", application "App", key `Speed` '
     '| the store in `app/store.cpp`, the keys in `platform/table.h` |', "Speed is not in platform/table.h"),
    # drift: the keys moved out of the row's first cell, where they go unchecked
    ('| settings organisation "Org", application "App", and its keys '
     '| the store in `app/store.cpp`, the keys `Units` in `platform/table.h` |',
     "stored keys are not named in its first cell"),
    # fixed names made in one file or another
    ('| `oem.dat`, `Sensor_Delay` | looked up (`app/worker.cpp`, `writer.cpp`) |', None),
    ('| "kStopMs" | a row naming no file |', "names no file"),
]


def self_test():
    """The checker on a small tree: what it must find and what it must pass."""
    import tempfile
    sources = {
        "app/worker.h": "class Worker {\n    static constexpr int kStopMs = 1000;\n    void run();\n};\n",
        "app/worker.cpp": 'void Worker::run() { open("oem.dat"); }\n',
        "app/store.cpp": 'case SettingsStore::Main: return {"Org", "App"};\n',
        "app/writer.cpp": 'QString nameFor() { return base + "bakx" + QStringLiteral("avi"); }\n'
                          'write("folder"); write("last dir"); write("IP9_"); write("IP1_" + n); write("IP2_" + n);\n'
                          'write("IP3_" + n); write("Sensor_Delay"); // a "XX_Delay"\n',
        "platform/table.h": 'inline const Setting &Units = registerSetting({SettingsStore::Main, QStringLiteral("Units"), 1});\n'
                            'inline const Setting &A = registerSetting({SettingsStore::Main, QStringLiteral("Addr%1"), 1});\n'
                            'inline const Setting &S = registerSetting({SettingsStore::Main, QStringLiteral("Speeds"), 1});\n'
                            'inline const Setting &U = registerSetting({SettingsStore::Main, QStringLiteral("Unnamed"), 1});\n',
        "app/reader.cpp": 'read("folder"); read("last dirs"); read("IP1_" + n); read("IP2_" + n); read("IPX3_");\n'
                          'box->checkBoxCheckUpdate;\n',
    }
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "docs"))
        for name, text in sources.items():
            os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
            with open(os.path.join(root, name), "w") as fh:
                fh.write(text)
        doc = os.path.join(root, "docs", "design.md")
        header = ("`app/worker.cpp:Worker::run` `Worker::run` `Worker::kStopMs` 1000 `worker.h` `oem.dat`\n"
                  "`QSettings::sync` `\"a text\"` `VMR6400_*` `Worker`\n"
                  "`Worker::stop` `app/gone.cpp` `Worker::kStopMs` 500 `app/worker.cpp:Worker::stop` `Gone`\n"
                  "`Work` `app/worker.cpp:Work`\n"
                  "### Names fixed by stored files\n"
                  "| name | fixed by |\n| --- | --- |\n")
        with open(doc, "w") as fh:
            fh.write(header + "\n".join(row for row, _ in STORED_CASES) + "\n")
        found = check(root, doc)
    first = header.count("\n") + 1
    expected = [("3", "no member Worker::stop"), ("3", "no file app/gone.cpp"), ("3", "kStopMs is not 500"),
                ("3", "does not hold Worker::stop"), ("3", "no name Gone"),
                ("4", "no name Work"), ("4", "does not hold Work")]
    expected += [(str(first + i), fault) for i, (_, fault) in enumerate(STORED_CASES) if fault]
    # drift: keys in the table that no row names (one added, one renamed)
    expected += [("", 'settings key "Unnamed"'), ("", 'settings key "Speeds"')]
    # the names no source holds whole, found by the check of every span too
    expected += [(str(first + 2), "no name IP9"), (str(first + 3), "no name CheckUpdate")]
    speed = next(i for i, (row, _) in enumerate(STORED_CASES) if "`Speed`" in row)
    expected += [(str(first + speed), "no name Speed")]
    def line_of(problem):
        # "doc:line: what", or "doc: what" for the table's keys
        parts = problem[len(doc):].split(":")
        return parts[1].strip() if len(parts) > 2 and parts[1].strip().isdigit() else ""
    wrong = [p for p in found if not any(line_of(p) == n and e in p for n, e in expected)]
    missing = [e for n, e in expected if not any(e in p and line_of(p) == n for p in found)]
    if wrong or missing or len(found) != len(expected):
        print("self-test: unexpected %s; not found: %s" % (wrong, missing))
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
