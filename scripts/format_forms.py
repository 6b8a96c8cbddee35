#!/usr/bin/env python3
"""Writes Qt Designer forms (.ui) one element a line, indented one space a
level, as Designer saves them, so that a change to a form shows as the lines
it changed. Content and attribute order are kept: uic makes the same code of
the form before and after.

Usage: format_forms.py FILE...           rewrite each file in place
       format_forms.py --check FILE...   list the files with a line that opens
                                         more than one element (exit 1)
The check takes Designer's own output too (it escapes a few characters this
script leaves as they are).
"""
import re
import sys
import xml.etree.ElementTree as ET


def esc_text(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def esc_attr(s):
    return esc_text(s).replace('"', "&quot;")


def write(el, depth, out):
    pad = " " * depth
    attrs = "".join(' %s="%s"' % (k, esc_attr(v)) for k, v in el.attrib.items())
    kids = list(el)
    text = el.text or ""
    if not kids:
        if text:
            out.append("%s<%s%s>%s</%s>" % (pad, el.tag, attrs, esc_text(text), el.tag))
        else:
            out.append("%s<%s%s/>" % (pad, el.tag, attrs))
        return
    if text.strip():
        raise ValueError("text before the children of <%s>" % el.tag)
    out.append("%s<%s%s>" % (pad, el.tag, attrs))
    for k in kids:
        write(k, depth + 1, out)
        if (k.tail or "").strip():
            # An icon names its file after its first state, as Designer writes it.
            out[-1] += esc_text(k.tail)
    if (kids[-1].tail or "").strip():
        out[-1] += "</%s>" % el.tag
    else:
        out.append("%s</%s>" % (pad, el.tag))


START_TAG = re.compile(r"<[A-Za-z]")


def formatted(path):
    out = ['<?xml version="1.0" encoding="UTF-8"?>']
    write(ET.parse(path).getroot(), 0, out)
    return "\n".join(out) + "\n"


def main(args):
    check = args[:1] == ["--check"]
    files = args[1:] if check else args
    if not files:
        print(__doc__)
        return 2
    unformatted = []
    for path in files:
        if check:
            with open(path, encoding="utf-8") as fh:
                crowded = [n for n, line in enumerate(fh, 1) if len(START_TAG.findall(line)) > 1]
            if crowded:
                unformatted.append("%s:%d" % (path, crowded[0]))
            continue
        text = formatted(path)
        with open(path, "w", encoding="utf-8") as fh:
            fh.write(text)
    for path in unformatted:
        print("%s: more than one element on the line (python3 scripts/format_forms.py %s, or save it in "
              "Designer)" % (path, path.rsplit(":", 1)[0]))
    return 1 if unformatted else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
