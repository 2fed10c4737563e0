#!/usr/bin/env python3
"""Writes manual pages from the words the sources already hold.

  manpages.py header HEADER OUTDIR --version V [--date D]
      A section-3 page for a public C header, HEADER's stem (tarn_ci_inspect.h
      gives man3/tarn_ci_inspect.3), from the header's own comments: its
      opening comment is the description, each banner comment a subsection,
      each declaration shown with the comment above it. Every function it
      declares gets a page man3/<function>.3 that sources it (.so), and is
      named in NAME, so that `man 3 <function>` and whatis find it.

  manpages.py functions HEADER
      The functions HEADER declares, one a line: the pages the above writes
      beside the header's own.

  manpages.py tool HELPFILE DOC OUTPAGE --name N --version V [--date D]
                   [--section TITLE]... [--see-also PAGE]...
      A section-1 page for a command line from its --help text (usage lines,
      the first paragraph, the options, the exit status) and the named
      sections of its Markdown document DOC.

D is a date (YYYY-MM-DD); without it SOURCE_DATE_EPOCH gives it, and with
neither the page has no date, so that the pages never depend on when they
were made.
"""
import argparse
import datetime
import os
import re
import sys


def page_date(given):
    if given:
        return given
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if epoch:
        stamp = datetime.datetime.fromtimestamp(int(epoch), tz=datetime.timezone.utc)
        return stamp.strftime("%Y-%m-%d")
    return ""


def escape(text):
    """Plain text as roff: backslashes, minus signs, and a control
    character at the start of a line."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return re.sub(r"(?m)^([.'])", r"\\&\1", text)


def title_header(name, section, version, date, source, manual):
    return [
        '.TH "%s" "%s" "%s" "%s %s" "%s"' % (name.upper() if section == "1" else name, section,
                                          date, source, version, manual),
        ".\\\" Made by scripts/manpages.py from the sources' own words; do not edit.",
        ".nh",
    ]


def code_block(lines):
    out = [".PP", ".RS 4", ".nf"]
    # An empty input line would be a blank line of roff, which some
    # formatters warn about.
    out += [escape(line) if line.strip() else "\\&" for line in lines]
    out += [".fi", ".RE"]
    return out


# ---------------------------------------------------------------- headers

def comment_text(block):
    """The lines of a /* ... */ comment without its frame."""
    lines = block.split("\n")
    out = []
    for i, line in enumerate(lines):
        line = line.rstrip()
        if i == 0:
            line = re.sub(r"^\s*/\*+", "", line)
        else:
            line = re.sub(r"^\s*\*(?!/)", "", line, count=1)
        line = re.sub(r"\s*\*+/\s*$", "", line)
        out.append(line[1:] if line.startswith(" ") else line)
    while out and not out[0].strip():
        out.pop(0)
    while out and not out[-1].strip():
        out.pop()
    return out


def prose(lines):
    """Comment lines as roff: paragraphs, "- " lists (nested by indent), and
    lines indented past their paragraph as literal text."""
    out = []
    level = 0  # open .RS levels for nested lists
    item = None  # (kind, indent, words)

    def flush():
        nonlocal item
        if item is None:
            return
        kind, _, words = item
        text = escape(" ".join(words))
        if kind == "para":
            out.extend([".PP", text])
        elif kind == "bullet":
            out.extend([".IP \\(bu 2", text])
        else:
            out.extend([".PP", ".RS 4", ".nf"] + [escape(w) for w in words] + [".fi", ".RE"])
        item = None

    def set_level(want):
        nonlocal level
        while level < want:
            out.append(".RS 2")
            level += 1
        while level > want:
            out.append(".RE")
            level -= 1

    for line in lines:
        if not line.strip():
            flush()
            set_level(0)
            continue
        indent = len(line) - len(line.lstrip())
        body = line.strip()
        bullet = re.match(r"- (.*)", body)
        if bullet:
            flush()
            set_level(indent // 2)
            item = ("bullet", indent, [bullet.group(1)])
        elif item and item[0] in ("para", "bullet") and indent <= item[1] + 2 and \
                not (item[0] == "para" and indent > item[1]):
            item[2].append(body)
        elif item and item[0] == "literal" and indent >= item[1]:
            item[2].append(line[item[1]:])
        elif item and indent >= item[1] + 4:
            flush()
            item = ("literal", indent, [body])
        else:
            flush()
            set_level(indent // 2 if indent else 0)
            item = ("para", indent, [body])
    flush()
    set_level(0)
    return out


def header_items(text):
    """The header as ("intro", lines), ("banner", lines), ("note", lines)
    and ("decl", comment lines, code lines) items, without include guards, export macros,
    C++-only branches and the layout checks after the C interface."""
    items = []
    pending = None  # the comment before the code that follows it
    code = []
    skip_depth = 0  # inside a C++-only branch
    depth = 0  # preprocessor nesting inside that branch
    lines = text.split("\n")
    i = 0
    first = True

    def close():
        nonlocal pending, code
        if code:
            items.append(("decl", pending or [], code))
        elif pending:
            items.append(("note", pending))
        pending, code = None, []

    while i < len(lines):
        line = lines[i]
        stripped = line.strip()
        if stripped.startswith("/*") and not skip_depth:
            block = [line]
            while "*/" not in block[-1]:
                i += 1
                if i == len(lines):
                    sys.exit("manpages.py: a comment is not closed")
                block.append(lines[i])
            i += 1
            body = "\n".join(block)
            # A comment that starts a line documents what follows it; one
            # inside a declaration (indented) is part of its code.
            if line.startswith("/*") or not code:
                close()
                words = comment_text(body)
                if first:
                    items.append(("intro", words))
                    first = False
                elif words and set(words[0].strip()) == {"="}:
                    items.append(("banner", [w for w in words if set(w.strip()) != {"="}]))
                else:
                    pending = words
                continue
            code.extend(block)
            continue
        i += 1
        if skip_depth:
            if re.match(r"#\s*if", stripped):
                depth += 1
            elif re.match(r"#\s*endif", stripped):
                if depth == 0:
                    skip_depth = 0
                else:
                    depth -= 1
            elif re.match(r"#\s*else", stripped) and depth == 0:
                skip_depth = 0
            continue
        if re.match(r"#\s*(ifdef\s+__cplusplus|if\s+defined\s*\(\s*__cplusplus\s*\))", stripped):
            # A C++ branch: skip it (a C one follows after #else, if any),
            # unless it only opens or closes extern "C".
            if i < len(lines) and re.match(r'(extern "C" \{|\})', lines[i].strip()):
                continue
            skip_depth, depth = 1, 0
            continue
        if not stripped:
            close()
            continue
        if re.match(r"^\}\s*(/\*.*\*/)?$", stripped):
            close()
            break  # the end of extern "C": what follows checks the layout
        if re.match(r"#\s*(if|ifdef|ifndef|else|elif|endif|include|error)\b", stripped):
            continue
        if re.match(r'extern "C"', stripped):
            continue
        define = re.match(r"#\s*define\s+(\w+)(.*)", stripped)
        if define and (not define.group(2).strip() or define.group(1).endswith("_API")):
            continue  # include guards and the export macro
        code.append(line)
    close()
    return items


def count_lead(lines):
    """The number of lines of a banner's first paragraph."""
    for index, line in enumerate(lines):
        if not line.strip():
            return index
    return len(lines)


def api_macro(text):
    found = re.search(r"#\s*ifndef\s+(\w+_API)\b", text)
    return found.group(1) if found else None


def functions_of(code, macro):
    names = []
    for line in code:
        if macro and line.lstrip().startswith(macro):
            found = re.search(r"(\w+)\s*\(", line[len(macro) + line.find(macro):])
            if found:
                names.append(found.group(1))
    return names


def without_macro(code, macro):
    """Declarations without the export macro, their continuation lines
    moved left by as much."""
    out = []
    shift = 0
    for line in code:
        if macro and line.startswith(macro + " "):
            line = line[len(macro) + 1:]
            shift = len(macro) + 1
        elif shift and line.startswith(" " * shift):
            line = line[shift:]
        else:
            shift = 0
        out.append(line)
    return out


def read_header(path):
    """The header's items, its export macro and its functions."""
    text = open(path, encoding="utf-8").read()
    macro = api_macro(text)
    items = header_items(text)
    functions = []
    for item in items:
        if item[0] == "decl":
            functions += functions_of(item[2], macro)
    if not functions:
        sys.exit("manpages.py: %s declares no %s function" % (path, macro))
    return items, macro, functions


def header_page(args):
    items, macro, functions = read_header(args.header)
    header = os.path.basename(args.header)
    stem = header.rsplit(".", 1)[0]
    intro = items[0][1] if items and items[0][0] == "intro" else []
    summary = re.sub(r"^\S+\s+-\s+", "", intro[0]) if intro else stem
    out = title_header(stem, "3", args.version, page_date(args.date), "tarn_ci_compiler",
                       "Library Functions Manual")
    out += [".SH NAME", escape("%s, %s - %s" % (stem, ", ".join(functions), summary))]
    out += [".SH SYNOPSIS", ".nf", escape("#include <%s>" % header), ".fi"]
    out += [".SH DESCRIPTION"] + prose(intro[1:])
    out += [".SH INTERFACE"]
    for item in items[1:]:
        if item[0] == "banner":
            words = [w for w in item[1] if w.strip()]
            if not words:
                continue
            # The banner's first sentence is the subsection's title.
            lead = []
            for line in item[1]:
                if not line.strip():
                    break
                lead.append(line.strip())
            lead = " ".join(lead)
            title, _, rest = lead.partition(". ")
            out += [".SS " + escape(title.rstrip("."))]
            out += prose(([rest, ""] if rest else []) + item[1][count_lead(item[1]):])
        elif item[0] == "note":
            out += prose(item[1])
        elif item[0] == "decl":
            code = without_macro(item[2], macro)
            out += code_block(code) + prose(item[1])
    see = [page for page in args.see_also if page != stem + "(3)"]
    if see:
        out += [".SH SEE ALSO", escape(", ".join(see))]
    man3 = os.path.join(args.outdir, "man3")
    os.makedirs(man3, exist_ok=True)
    write(os.path.join(man3, stem + ".3"), out)
    for name in functions:
        write(os.path.join(man3, name + ".3"), [".so man3/%s.3" % stem])


# ---------------------------------------------------------------- tools

def inline_markdown(text):
    """Markdown's inline forms as roff, on escaped text. A link is its
    text alone, code spans in it included."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    parts = re.split(r"(`[^`]*`)", text)
    out = []
    for part in parts:
        if part.startswith("`") and part.endswith("`") and len(part) >= 2:
            out.append("\\fB" + escape(part[1:-1]) + "\\fR")
            continue
        part = escape(part)
        part = re.sub(r"\*\*([^*]+)\*\*", r"\\fB\1\\fR", part)
        part = re.sub(r"(?<![\w*])\*([^*\s][^*]*)\*(?![\w*])", r"\\fI\1\\fR", part)
        out.append(part)
    text = "".join(out)
    return re.sub(r"(?m)^([.'])", r"\\&\1", text)


def markdown_sections(path, titles):
    """The sections of a Markdown file with the given titles, in the order
    given, as roff."""
    text = open(path, encoding="utf-8").read().split("\n")
    sections = {}
    current = None
    for line in text:
        heading = re.match(r"^## (.*)", line)
        if heading:
            current = heading.group(1).strip()
            sections[current] = []
        elif current is not None:
            sections[current].append(line)
    out = []
    for title in titles:
        if title not in sections:
            sys.exit("manpages.py: %s has no section '%s'" % (path, title))
        out += [".SH " + escape(title.upper())] + markdown_body(sections[title])
    return out


def table_cells(line):
    return [cell.strip() for cell in line.strip().strip("|").split("|")]


def markdown_body(lines):
    out = []
    i = 0
    while i < len(lines):
        line = lines[i]
        if not line.strip():
            i += 1
        elif line.startswith("```"):
            block = []
            i += 1
            while i < len(lines) and not lines[i].startswith("```"):
                block.append(lines[i])
                i += 1
            i += 1
            out += code_block(block)
        elif line.startswith("### "):
            out.append(".SS " + inline_markdown(line[4:].strip()))
            i += 1
        elif line.startswith("|"):
            rows = []
            while i < len(lines) and lines[i].startswith("|"):
                rows.append(table_cells(lines[i]))
                i += 1
            head, body = rows[0], [r for r in rows[2:]]
            for row in body:
                out += [".TP", inline_markdown(row[0])]
                described = []
                for name, cell in zip(head[1:], row[1:]):
                    if cell:
                        described.append("\\fI" + inline_markdown(name) + "\\fR: " +
                                         inline_markdown(cell))
                out.append("\n.br\n".join(described))
        elif re.match(r"- ", line):
            words = [line[2:].strip()]
            i += 1
            while i < len(lines) and lines[i].startswith("  ") and lines[i].strip():
                words.append(lines[i].strip())
                i += 1
            out += [".IP \\(bu 2", inline_markdown(" ".join(words))]
        else:
            words = []
            while i < len(lines) and lines[i].strip() and not lines[i].startswith(("```", "|", "- ", "#")):
                words.append(lines[i].strip())
                i += 1
            out += [".PP", inline_markdown(" ".join(words))]
    return out


def help_page(args):
    text = open(args.helpfile, encoding="utf-8").read().rstrip("\n").split("\n")
    blocks = []
    block = []
    for line in text:
        if line.strip():
            block.append(line)
        elif block:
            blocks.append(block)
            block = []
    if block:
        blocks.append(block)
    if not blocks or not blocks[0][0].startswith("usage: "):
        sys.exit("manpages.py: %s does not start with a usage line" % args.helpfile)
    usage = [re.sub(r"^(usage: |\s+)", "", line) for line in blocks[0]]
    out = title_header(args.name, "1", args.version, page_date(args.date), args.name,
                       "User Commands")
    summary = " ".join(blocks[1]) if len(blocks) > 1 else args.name
    summary = re.sub(r"^Shows", "show", summary.split(":")[0].split(".")[0])
    out += [".SH NAME", escape("%s - %s" % (args.name, summary))]
    out += [".SH SYNOPSIS"]
    for line in usage:
        out += [".nf", escape(line), ".fi"]
    description, options, status = [], [], []
    for block in blocks[1:]:
        if all(re.match(r"\s", line) for line in block):
            options.append(block)
        elif block[0].startswith("Exit status:"):
            status.append(block)
        else:
            description.append(block)
    out += [".SH DESCRIPTION"]
    for block in description:
        out += [".PP", escape(" ".join(line.strip() for line in block))]
    if options:
        out += [".SH OPTIONS"]
        for block in options:
            for line in block:
                option = re.match(r"^\s{1,3}(\S.*?)(?:\s{2,}(.*))?$", line)
                if option and not line.startswith("    "):
                    out += [".TP", "\\fB" + escape(option.group(1)) + "\\fR"]
                    if option.group(2):
                        out.append(escape(option.group(2)))
                else:
                    out.append(escape(line.strip()))
    for block in status:
        words = " ".join(line.strip() for line in block)
        out += [".SH EXIT STATUS", ".PP", escape(re.sub(r"^Exit status:\s*", "", words))]
    out += markdown_sections(args.doc, args.section)
    if args.see_also:
        out += [".SH SEE ALSO", escape(", ".join(args.see_also))]
    os.makedirs(os.path.dirname(os.path.abspath(args.outpage)), exist_ok=True)
    write(args.outpage, out)


def write(path, lines):
    text = "\n".join(lines) + "\n"
    # Rewritten only when it changes, so that a build does not redo what
    # depends on it.
    if os.path.exists(path) and open(path, encoding="utf-8").read() == text:
        return
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


def main():
    parser = argparse.ArgumentParser(description="Writes manual pages from the sources.")
    sub = parser.add_subparsers(dest="kind", required=True)
    header = sub.add_parser("header")
    header.add_argument("header")
    header.add_argument("outdir")
    functions = sub.add_parser("functions")
    functions.add_argument("header")
    tool = sub.add_parser("tool")
    tool.add_argument("helpfile")
    tool.add_argument("doc")
    tool.add_argument("outpage")
    tool.add_argument("--name", required=True)
    tool.add_argument("--section", action="append", default=[])
    for each in (header, tool):
        each.add_argument("--version", required=True)
        each.add_argument("--date", default="")
        each.add_argument("--see-also", action="append", default=[])
    args = parser.parse_args()
    if args.kind == "functions":
        print("\n".join(read_header(args.header)[2]))
    elif args.kind == "header":
        header_page(args)
    else:
        help_page(args)


if __name__ == "__main__":
    main()
