#!/usr/bin/env python3
"""Derives source-package entries from the machine's own binary APT entries: the same
URIs, suites, components and keyrings, with the type changed to deb-src. Reads the
one-line entries of sources.list and sources.list.d/*.list and the deb822 stanzas of
sources.list.d/*.sources; writes tavrin-src.list and tavrin-src.sources into OUT_DIR
(only the kinds that have entries). Disabled and source-only entries give nothing.

usage: apt-source-entries.py SOURCE_LIST SOURCE_PARTS_DIR OUT_DIR
Prints the number of entries written; exits 1 when there is none.
"""
import pathlib
import sys

# Options that concern binary packages only.
BINARY_ONLY_OPTIONS = {"arch", "lang", "target"}
BINARY_ONLY_FIELDS = {"architectures", "languages", "targets"}


def one_line_entries(text):
    """deb-src lines for the deb lines of a one-line file."""
    entries = []
    for line in text.splitlines():
        words = line.split("#", 1)[0].split()
        if not words or words[0] != "deb":
            continue
        words = words[1:]
        options = []
        if words and words[0].startswith("["):
            # "[ a=b c=d ]" or "[a=b c=d]": options run to the word that ends with "]".
            option_words = []
            while words:
                word = words.pop(0)
                option_words.append(word)
                if word.endswith("]"):
                    break
            joined = " ".join(option_words).strip("[] ")
            options = [o for o in joined.split()
                       if o.split("=", 1)[0].rstrip("+-") not in BINARY_ONLY_OPTIONS]
        if len(words) < 2:
            continue
        parts = ["deb-src"]
        if options:
            parts.append("[ " + " ".join(options) + " ]")
        entries.append(" ".join(parts + words))
    return entries


def deb822_stanzas(text):
    """Stanzas as lists of fields; a field is its lines (continuation lines included)."""
    stanzas, fields = [], []
    for line in text.splitlines():
        if line.startswith("#"):
            continue
        if not line.strip():
            if fields:
                stanzas.append(fields)
                fields = []
        elif line[0] in " \t" and fields:
            fields[-1].append(line)
        else:
            fields.append([line])
    if fields:
        stanzas.append(fields)
    return stanzas


def deb822_entries(text):
    """deb-src stanzas for the enabled stanzas of a .sources file whose types include deb."""
    entries = []
    for fields in deb822_stanzas(text):
        named = {f[0].split(":", 1)[0].strip().lower(): f for f in fields}
        types = named.get("types", [""])[0].split(":", 1)[-1].split()
        enabled = named.get("enabled", ["Enabled: yes"])[0].split(":", 1)[-1].strip().lower()
        if "deb" not in types or enabled == "no" or "uris" not in named or "suites" not in named:
            continue
        lines = []
        for field in fields:
            name = field[0].split(":", 1)[0].strip().lower()
            if name == "types":
                lines.append("Types: deb-src")
            elif name not in BINARY_ONLY_FIELDS:
                lines.extend(field)
        entries.append("\n".join(lines))
    return entries


def derive(source_list, source_parts):
    """(one-line entries, deb822 stanzas) derived from the given APT configuration."""
    source_list, source_parts = pathlib.Path(source_list), pathlib.Path(source_parts)
    lines, stanzas = [], []
    list_files = [source_list] if source_list.is_file() else []
    if source_parts.is_dir():
        list_files += sorted(source_parts.glob("*.list"))
        for path in sorted(source_parts.glob("*.sources")):
            stanzas += deb822_entries(path.read_text(errors="replace"))
    for path in list_files:
        lines += one_line_entries(path.read_text(errors="replace"))
    return lines, stanzas


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    lines, stanzas = derive(argv[1], argv[2])
    out = pathlib.Path(argv[3])
    out.mkdir(parents=True, exist_ok=True)
    if lines:
        (out / "tavrin-src.list").write_text("\n".join(lines) + "\n")
    if stanzas:
        (out / "tavrin-src.sources").write_text("\n\n".join(stanzas) + "\n")
    print(len(lines) + len(stanzas))
    return 0 if lines or stanzas else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
