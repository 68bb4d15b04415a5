#!/usr/bin/env python3
"""Groups a target's sources into unity batches that share no file-local name.

Batched sources see each other's anonymous namespaces, static functions,
using-declarations and macros. A repeated name is mostly a compile error, but
two overloads of one helper compile and silently call the wrong one, so a
source starts a new batch when it defines a file-local name the batch already
has, or uses a name another source of the batch keeps to itself. A source
with a file-scope using-directive ends its batch, since what it brings in
cannot be listed.

usage: unity_plan.py BATCH SOURCE...  prints one batch per line, sources
separated by "|", in the given order.
"""
import re
import sys

TOKEN = re.compile(r"[A-Za-z_]\w*|::|\S")
KEYWORDS = {
    "const", "constexpr", "consteval", "constinit", "static", "inline", "extern", "thread_local",
    "volatile", "mutable", "auto", "void", "int", "char", "bool", "double", "float", "long",
    "short", "unsigned", "signed", "typename", "template", "noexcept", "override", "final",
    "return", "decltype", "sizeof", "operator", "friend", "virtual", "explicit", "std",
}


def strip(text):
    """Blanks comments and literals; keeps #define names as a list."""
    out, macros, i, n = [], [], 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c == "#":
            j = i
            while j < n and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            m = re.match(r"#\s*define\s+(\w+)", text[i:j])
            if m:
                macros.append(m.group(1))
            out.append(" ")
            i = j
            continue
        if c == "/" and text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
            continue
        if c == "/" and text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
            out.append(" ")
            continue
        m = re.match(r'R"([^(\s]*)\(', text[i:i + 20]) if c == "R" else None
        if m and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            end = text.find(")" + m.group(1) + '"', i)
            i = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""')
            continue
        if c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():  # digit separator
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append('""')
            i = j + 1
            continue
        if c == "\n":
            line_start = True
        elif not c.isspace():
            line_start = False
        out.append(c)
        i += 1
    return "".join(out), macros


def skip_group(toks, i, open_, close):
    depth = 0
    while i < len(toks):
        if toks[i] == open_:
            depth += 1
        elif toks[i] == close:
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return i


def declared_name(decl):
    """The name a namespace-scope declaration introduces, or None."""
    if not decl:
        return None
    i = 0
    while i < len(decl) and decl[i] == "template":
        i = skip_group(decl, i + 1, "<", ">")
    decl = decl[i:]
    if not decl:
        return None
    if decl[0] == "using" or (decl[0] == "namespace" and "=" in decl):
        if decl[:2] == ["using", "namespace"]:
            return None
        if len(decl) > 2 and decl[2] == "=":
            return decl[1]
        ident = [t for t in decl[1:] if t[0].isalpha() or t[0] == "_"]
        return ident[-1] if ident else None
    for k, t in enumerate(decl):
        if t in ("(", "=", "[", ":"):
            break
        if t in ("struct", "class", "union", "enum", "concept"):
            rest = [x for x in decl[k + 1:] if x not in ("class", "struct")]
            return rest[0] if rest and (rest[0][0].isalpha() or rest[0][0] == "_") else None
    depth = 0
    for k, t in enumerate(decl):
        if t == "<":
            depth += 1
        elif t == ">":
            depth = max(0, depth - 1)
        elif depth == 0 and t in ("=", "(", "{", "[", ";"):
            prev = decl[k - 1] if k else ""
            if k >= 2 and decl[k - 2] in ("::", "operator", "~"):
                return None
            if prev and (prev[0].isalpha() or prev[0] == "_") and prev not in KEYWORDS:
                return prev
            return None
    last = decl[-1]
    return last if (last[0].isalpha() or last[0] == "_") and last not in KEYWORDS else None


def local_names(path):
    """File-local names of a source and whether it has a file-scope using-directive."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text, macros = strip(f.read())
    toks = TOKEN.findall(text)
    names = {m: path for m in macros}
    directive = False
    scopes = []  # "anon", "ns" or "other"
    decl = []
    i = 0
    while i < len(toks):
        t = toks[i]
        at_ns = all(s != "other" for s in scopes)
        if t == "{":
            kind = "other"
            if decl and decl[0] in ("namespace", "inline") and "namespace" in decl[:2]:
                kind = "ns" if decl[-1] != "namespace" else "anon"
            elif decl[:2] == ["extern", '"']:
                kind = "ns"
            if at_ns and kind == "other" and decl != ["MACRO"]:
                name = declared_name(decl + ["{"])
                if name and ("anon" in scopes or "static" in decl):
                    names[name] = path
            scopes.append(kind)
            decl = []
        elif t == "}":
            if scopes:
                scopes.pop()
            decl = []
        elif at_ns and t == ";":
            if decl[:2] == ["using", "namespace"] and not decl[-1].endswith("literals"):
                directive = True
            name = declared_name(decl + [";"])
            alias = decl[:1] == ["using"] or (decl[:1] == ["namespace"] and "=" in decl)
            if name and ("anon" in scopes or "static" in decl or alias):
                # The same alias or using-declaration twice is allowed and harmless.
                names[name] = " ".join(decl) if alias else path
            decl = []
        elif at_ns:
            # A macro call at namespace scope (TEST(...) {...}, or one without a
            # semicolon) is not a declaration; a test's suite and name are.
            if not decl and re.fullmatch(r"[A-Z][A-Z0-9_]*", t) and i + 1 < len(toks) and toks[i + 1] == "(":
                end = skip_group(toks, i + 1, "(", ")")
                if "anon" in scopes:
                    args = [x for x in toks[i + 2:end - 1] if x != ","]
                    names[t + ":" + ".".join(args)] = path
                if end < len(toks) and toks[end] == "{":
                    decl = ["MACRO"]
                i = end
                continue
            decl.append(t)
        i += 1
    return names, set(toks), directive


def main():
    batch = int(sys.argv[1])
    units, current, seen = [], [], {}
    for path in sys.argv[2:]:
        names, tokens, directive = local_names(path)
        # A name an earlier source keeps to itself must not appear in a later
        # one at all: a local variable of that name shadows it (-Wshadow),
        # and a call of a same-named function may reach it.
        clash = any(t in seen and names.get(t) != seen[t] for t in tokens)
        if current and (len(current) >= batch or clash):
            units.append(current)
            current, seen = [], {}
        current.append(path)
        seen.update(names)
        if directive:
            units.append(current)
            current, seen = [], {}
    if current:
        units.append(current)
    for u in units:
        print("|".join(u))


if __name__ == "__main__":
    main()
