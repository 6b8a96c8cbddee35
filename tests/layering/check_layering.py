#!/usr/bin/env python3
"""Checks the include graph between the subsystem folders.

Every #include of a production folder is mapped to the folder that owns the
header; an edge that is not in ALLOWED fails the check. The table is the
layering of the build: platform, sensorapi and the tracker at the bottom, the
views and services in the middle, app on top. A new edge between two folders
is a design decision: add it here, in the same change, where a reviewer sees it.

The forms (forms/<name>.ui) are checked too: a form belongs to the folder
that holds its class's header (<name>.h), its generated ui_<name>.h counts
as a header of that folder, and what the form names (custom widgets'
headers, resource files) counts as an include of that folder.

Inside app, only the main window's own files (mainwindow*.cpp) include its
form, and only they and the files that build and host it include its class.

Usage: check_layering.py [source folder]   (exit status 1 on any violation)
"""
import os
import re
import sys

# Folders whose sources are checked. Tests, benchmarks and fuzz harnesses sit
# above everything and may include what they test.
FOLDERS = [
    "platform", "drawing", "sensorapi", "tracker", "tracker/types", "sim",
    "plotwidget", "siteplan", "project", "cameras", "recording",
    "maintenance", "workbench", "wizard",
    "discovery", "eventmessages",
    "app",
]

# Who may include whom. A folder may always include its own headers.
ALLOWED = {
    "platform": set(),
    # Fast drawing on Qt's public API, fenced: the views use it, it uses none.
    "drawing": set(),
    # The sensor's client library and the tracker are plain C++: nothing of ours.
    "sensorapi": set(),
    "tracker": {"tracker/types"},
    "tracker/types": set(),
    # The simulated sensor speaks the wire records of the client library and
    # runs its threads with the worker lifecycle.
    "sim": {"sensorapi", "platform"},
    "plotwidget": {"drawing"},
    # The site plan uses only the tracker's record types, none of its code.
    "siteplan": {"platform", "sensorapi", "tracker/types"},
    "project": {"platform", "sensorapi", "siteplan"},
    "cameras": {"platform"},
    "recording": {"platform", "sensorapi", "cameras"},
    "maintenance": {"platform"},
    "workbench": {"platform", "drawing", "plotwidget", "tracker", "tracker/types"},
    "wizard": {"platform", "sensorapi", "siteplan", "project"},
    # Sensor discovery: sockets and DNS-SD messages, under the connect dialog.
    "discovery": {"platform"},
    # Receiving, cutting and counting event lines, and their list and table
    # pieces; the local tracker's lines come as its record type.
    "eventmessages": {"platform", "drawing", "sensorapi", "tracker/types"},
    # The application shell may use everything below it; nothing includes it.
    "app": {"platform", "drawing", "sensorapi", "tracker", "tracker/types", "plotwidget",
            "siteplan", "project", "cameras", "recording", "maintenance",
            "workbench", "wizard",
            "discovery", "eventmessages"},
}

# Folders that must not include Qt at all.
NO_QT = {"sensorapi", "tracker", "tracker/types"}

# The main window's headers inside app: the owners beside the window get what
# they need through interfaces of their own, so only the window's own files
# include its form, and besides them only the files that build and host it
# include its class.
WINDOW_HEADERS = {
    "mainwindow.h": r'^(mainwindow\w*|main|composition|mainwrapper)\.cpp$',
    "ui_mainwindow.h": r'^mainwindow\w*\.cpp$',
}

FORM_HEADER = re.compile(r'<header[^>]*>\s*([^<\s]+)\s*</header>')
FORM_RESOURCE = re.compile(r'<include\s+location="([^"]+)"')
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
# <QString>, <QtCore/QString>, <qglobal.h>, <qwt_plot.h>
QT_HEADER = re.compile(r'^(Q[A-Za-z0-9]*$|Qt[A-Za-z]*/|q[a-z0-9]+\.h$|qwt)')


def owner_of(path, root):
    """The checked folder a file lies in (the deepest match), or None."""
    rel = os.path.relpath(path, root).replace(os.sep, "/")
    best = None
    for f in FOLDERS:
        if rel.startswith(f + "/") and (best is None or len(f) > len(best)):
            best = f
    return best


def source_files(root, folder):
    top = os.path.join(root, folder)
    for dirpath, dirnames, files in os.walk(top):
        # Subfolders that are checked folders of their own are walked as such.
        dirnames[:] = [d for d in dirnames
                       if owner_of(os.path.join(dirpath, d, "x"), root) == folder]
        for name in files:
            if name.endswith((".h", ".hpp", ".cpp", ".cc")):
                yield os.path.join(dirpath, name)


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), "..", ".."))
    owners = {}  # header base name -> set of folders holding it
    files = {f: list(source_files(root, f)) for f in FOLDERS}
    for folder, paths in files.items():
        for p in paths:
            if p.endswith((".h", ".hpp")):
                owners.setdefault(os.path.basename(p), set()).add(folder)

    problems = []
    edges = 0

    # Each form joins the folder of its class; its generated header is that
    # folder's, and what it names is included from there.
    form_includes = []  # (folder, where, included name)
    forms_dir = os.path.join(root, "forms")
    for name in sorted(os.listdir(forms_dir)) if os.path.isdir(forms_dir) else []:
        if not name.endswith(".ui"):
            continue
        form = os.path.join(forms_dir, name)
        homes = owners.get(name[:-3] + ".h", set())
        where = os.path.relpath(form, root)
        if len(homes) != 1:
            problems.append("%s: a form belongs to the one folder that holds %s.h (found: %s)"
                            % (where, name[:-3], ", ".join(sorted(homes)) or "none"))
            continue
        home = next(iter(homes))
        owners.setdefault("ui_" + name[:-3] + ".h", set()).add(home)
        with open(form, encoding="utf-8", errors="replace") as fh:
            for lineno, line in enumerate(fh, 1):
                for inc in FORM_HEADER.findall(line):
                    form_includes.append((home, "%s:%d" % (where, lineno), inc))
                for location in FORM_RESOURCE.findall(line):
                    target = owner_of(os.path.normpath(os.path.join(forms_dir, location)), root)
                    if target and target != home:
                        edges += 1
                        if target not in ALLOWED[home]:
                            problems.append("%s:%d: a form of %s may not use %s's resources (%s)"
                                            % (where, lineno, home, target, location))
    for home, where, inc in form_includes:
        targets = owners.get(os.path.basename(inc), set())
        if home in targets:
            continue
        for t in sorted(targets):
            edges += 1
            if t not in ALLOWED[home]:
                problems.append("%s: a form of %s may not include %s (%s)" % (where, home, t, inc))

    for folder, paths in files.items():
        for p in paths:
            with open(p, encoding="utf-8", errors="replace") as fh:
                for lineno, line in enumerate(fh, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    inc = m.group(2)
                    where = "%s:%d" % (os.path.relpath(p, root), lineno)
                    allowed = WINDOW_HEADERS.get(os.path.basename(inc))
                    if folder == "app" and allowed and not re.match(allowed, os.path.basename(p)):
                        problems.append("%s: only the main window's own files may include %s"
                                        % (where, inc))
                    if folder in NO_QT and QT_HEADER.match(inc):
                        problems.append("%s: %s includes Qt (%s)" % (where, folder, inc))
                        continue
                    # A header next to the including file is its own.
                    if os.path.exists(os.path.join(os.path.dirname(p), inc)):
                        continue
                    targets = owners.get(os.path.basename(inc), set())
                    if folder in targets:
                        continue
                    for t in sorted(targets):
                        edges += 1
                        if t not in ALLOWED[folder]:
                            problems.append("%s: %s may not include %s (%s)"
                                            % (where, folder, t, inc))
    for p in problems:
        print(p)
    print("layering: %d folders and their forms, %d includes across folders, %d violation(s)"
          % (len(FOLDERS), edges, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
