#!/usr/bin/env python3
"""Reports comments that a reviewer would send back.

Two kinds of finding in C++ sources (.h, .hpp, .cpp, .cc, .c):
  long     a comment block of more than --max-lines lines (default 10): a run
           of // lines, or one /* */ comment. A comment says why in a few
           lines; the rest belongs in a design note or a commit message.
  history  a comment that describes the code against an earlier version of
           itself ("no longer", "used to", "previously", "the old code", "now
           ... rather than"). History belongs in the commit message.

Usage: check_comments.py [--max-lines N] [--quiet] FOLDER...
       check_comments.py --self-test
Prints one line per finding (file:line: kind: excerpt) and a count per
folder; exit status 1 on any finding, 2 on a usage error.
"""
import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")

# Phrases that only make sense against an earlier version of the code, each
# matched case-insensitively inside one sentence of a comment. "No longer",
# "any more", "instead of" and "rather than" mostly describe live state or
# contrast two live alternatives ("the socket can no longer be queried",
# "replies instead of waiting"), so they count only in the forms that speak
# of the code itself.
_BE = r"(?<!\bis )(?<!\bare )(?<!\bbe )(?<!\bbeen )(?<!\bbeing )(?<!\bwas )(?<!\bwere )(?<!\bget )(?<!\bgets )"
_CODE_VERBS = (r"(?:needed|used|called|necessary|required|supported|done|"
               r"copied|checked|kept|stored|set)")
HISTORY_PATTERNS = [
    re.compile(p, re.IGNORECASE) for p in (
        r"\bno longer (?:needs?|uses?|calls?|copies|copy|relies|rely|"
        r"depends?|goes through|exists?|happens?|does|do|has to|have to)\b",
        r"\b(?:is|are|be) no longer " + _CODE_VERBS + r"\b",
        r"\bnot " + _CODE_VERBS + r" any ?(?:more|longer)\b",
        r"\bnot any ?longer\b",
        _BE + r"\bused to (?!be able)\w+",
        r"\bpreviously\b(?! (?:received|sent|stored|saved|seen|selected|"
        r"loaded|opened|recorded|written|read|known|set|chosen|shown|"
        r"connected|given|found|reported|drawn|queued)\b)",
        r"\b(?:formerly|historically)\b",
        r"\b(?:was|were|has been|have been) (?:rewritten|refactored|"
        r"simplified|reworked)\b",
        r"\b(?:has|have) been (?:changed|replaced|removed|moved|renamed|"
        r"dropped) (?:to|by|in favou?r of|from)\b",
        r"\bthe (?:old|former|previous) (?:code|version|implementation|way|"
        r"behaviou?r|design|approach|scheme|method|logic)\b",
        r"\b(?:earlier|older|previous|prior) (?:version|revision|"
        r"implementation)s? of (?:this|the) (?:code|class|function|method|"
        r"program|application)\b",
        r"\b(?:before|until|since|after) this (?:change|fix|rewrite|"
        r"refactoring)\b",
        r"\bnow (?:[a-z]+s|[a-z]+ed|is|are|has|have|does|do|goes|go|"
        r"takes|keeps)\b[^.;]*\b(?:rather than|instead of|no longer)\b",
    )
]

# Lines the build reads ("// test-options: ..."), not prose.
DIRECTIVE = re.compile(r"\s*[a-z]+-options:")

LONG = "long"
HISTORY = "history"


class Comment:
    __slots__ = ("first", "last", "text", "block", "own_line")

    def __init__(self, first, last, text, block, own_line):
        self.first = first        # first line (1-based)
        self.last = last          # last line
        self.text = text          # the comment's words, markers removed
        self.block = block        # True for /* */
        self.own_line = own_line  # nothing but blanks before it on its line


def scan_comments(source):
    """Returns the comments of a C++ source, skipping strings, character
    literals and raw strings, so that "http://" is not a comment."""
    comments = []
    i, n, line = 0, len(source), 1
    line_start = 0
    while i < n:
        c = source[i]
        if c == "\n":
            line += 1
            i += 1
            line_start = i
        elif source.startswith("//", i):
            own = source[line_start:i].strip() == ""
            end = source.find("\n", i)
            end = n if end < 0 else end
            # A backslash at the end continues a // comment onto the next line.
            while end < n and source[end - 1] == "\\":
                nxt = source.find("\n", end + 1)
                end = n if nxt < 0 else nxt
            text = source[i:end]
            extra = text.count("\n")
            comments.append(Comment(line, line + extra, text.lstrip("/!"), False, own))
            line += extra
            i = end
        elif source.startswith("/*", i):
            own = source[line_start:i].strip() == ""
            end = source.find("*/", i + 2)
            end = n if end < 0 else end + 2
            text = source[i + 2:end - 2]
            extra = text.count("\n")
            lines = [re.sub(r"^\s*\*+ ?", "", t) for t in text.split("\n")]
            comments.append(Comment(line, line + extra, "\n".join(lines), True, own))
            line += extra
            i = end
            if extra:
                line_start = source.rfind("\n", 0, i) + 1
        elif c == "R" and source.startswith('R"', i) and (
                i == 0 or not (source[i - 1].isalnum() or source[i - 1] == "_")
                or source[i - 1] in "u8LU"):
            m = re.match(r'R"([^()\\\s]{0,16})\(', source[i:])
            if not m:
                i += 1
                continue
            close = ")" + m.group(1) + '"'
            end = source.find(close, i + m.end())
            end = n if end < 0 else end + len(close)
            line += source.count("\n", i, end)
            i = end
            line_start = source.rfind("\n", 0, i) + 1
        elif c in "\"'":
            # A quote between digits is a digit separator (1'000'000).
            if c == "'" and i > 0 and source[i - 1].isalnum() and i + 1 < n and source[i + 1].isalnum():
                i += 1
                continue
            j = i + 1
            while j < n and source[j] != c and source[j] != "\n":
                j += 2 if source[j] == "\\" else 1
            i = j + 1
        else:
            i += 1
    return comments


def comment_blocks(comments, source):
    """Groups // comments on consecutive lines into one block; a trailing //
    comment starts a block only when own-line comments continue it. Own-line
    comments with only blank lines between them are one block too: the
    paragraphs of one essay."""
    lines = source.split("\n")
    blocks = []
    for c in comments:
        if DIRECTIVE.match(c.text):
            continue
        if blocks and c.own_line:
            prev = blocks[-1][-1]
            gap = lines[prev.last:c.first - 1]
            adjacent = not gap and not prev.block and not c.block
            paragraph = gap and prev.own_line and all(not g.strip() for g in gap)
            if adjacent or paragraph:
                blocks[-1].append(c)
                continue
        blocks.append([c])
    return blocks


def sentences(text):
    flat = re.sub(r"\s+", " ", text)
    return re.split(r"(?<=[.;!?])\s+|\s*:\s+(?=[A-Z])", flat)


def check_file(path, max_lines):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            source = f.read()
    except OSError as e:
        return [(path, 0, "error", str(e))]
    findings = []
    for block in comment_blocks(scan_comments(source), source):
        first, last = block[0].first, block[-1].last
        length = last - first + 1
        text = "\n".join(c.text for c in block)
        if length > max_lines:
            findings.append((path, first, LONG, "%d lines" % length))
        for sentence in sentences(text):
            for pattern in HISTORY_PATTERNS:
                m = pattern.search(sentence)
                if m:
                    findings.append((path, first, HISTORY, sentence.strip()[:160]))
                    break
            else:
                continue
            break
    return findings


def source_files(folder):
    for root, dirs, files in os.walk(folder):
        dirs[:] = sorted(d for d in dirs if not d.startswith("."))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(root, name)


# Sentences the history check must and must not report: the contrast words
# in live use are the false hits that matter most.
SELF_TEST_SENTENCES = [
    ("The reader no longer copies the block.", True),
    ("This check is no longer needed.", True),
    ("The lock is not needed any more.", True),
    ("The parser used to read the header twice.", True),
    ("Previously the list was sorted here.", True),
    ("The loop was rewritten around a ring.", True),
    ("The old code waited 60 s.", True),
    ("The writer now uses QSaveFile rather than writing in place.", True),
    ("Since this change the cache holds frames.", True),
    ("The socket can no longer be queried.", False),
    ("No frame comes any more: flush and close.", False),
    ("The box is used to pick a sensor.", False),
    ("Replies at once instead of waiting for the time-out.", False),
    ("The previously received frame is kept.", False),
    ("Returns true when p itself was removed.", False),
    ("Lines sent before the change are kept.", False),
    ("A dock as wide as its contents need now: it grows instead of scrolling.", False),
    ("Keeps no more than 16 lists.", False),
]

SELF_TEST_SOURCE = r'''// test-options: NONE
// one

// two
int a; // trailing, alone
int b; // trailing
       // continued
const char *u = "http://host/*x*/"; const char *r = R"x(// not a comment)x";
int c = 1'000'000; /* a
   block */

// a second paragraph

int d;
'''


def self_test():
    failures = []
    for sentence, expected in SELF_TEST_SENTENCES:
        found = any(p.search(sentence) for p in HISTORY_PATTERNS)
        if found != expected:
            failures.append("%s: %r" % ("missed" if expected else "false hit", sentence))
    blocks = [(b[0].first, b[-1].last) for b in comment_blocks(scan_comments(SELF_TEST_SOURCE), SELF_TEST_SOURCE)]
    if blocks != [(2, 4), (5, 5), (6, 7), (9, 10), (12, 12)]:
        failures.append("blocks: %r" % blocks)
    for f in failures:
        print("self-test: " + f)
    print("self-test: %s" % ("failed" if failures else "passed"))
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--max-lines", type=int, default=10,
                        help="longest comment block allowed (default 10)")
    parser.add_argument("--quiet", action="store_true",
                        help="print only the counts per folder")
    parser.add_argument("--self-test", action="store_true",
                        help="check the checker against its own table of cases")
    parser.add_argument("folders", nargs="*")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    if not args.folders:
        parser.error("no folder given")

    total = 0
    for folder in args.folders:
        if not os.path.isdir(folder):
            print("check_comments: not a folder: %s" % folder, file=sys.stderr)
            return 2
        counts = {LONG: 0, HISTORY: 0}
        for path in source_files(folder):
            for f_path, line, kind, excerpt in check_file(path, args.max_lines):
                counts[kind] = counts.get(kind, 0) + 1
                if not args.quiet:
                    print("%s:%d: %s: %s" % (f_path, line, kind, excerpt))
        found = sum(counts.values())
        total += found
        print("%s: %d long, %d history" % (folder, counts[LONG], counts[HISTORY]))
    print("total: %d finding(s)" % total)
    return 1 if total else 0


if __name__ == "__main__":
    sys.exit(main())
