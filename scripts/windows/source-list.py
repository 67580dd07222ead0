#!/usr/bin/env python3
"""Prints a one-line-style apt source list of "deb-src" entries made from this
machine's Debian "deb" entries (sources.list, *.list and deb822 *.sources).

Only Debian's own archives are taken: entries signed by Debian's archive
keyring, or whose address ends in /debian or /debian-security. Third-party
archives rarely publish sources, and the Windows toolchain needs only
Debian's."""
import glob
import os
import re

ROOT = os.environ.get("VELTRIN_APT_ROOT", "/etc/apt")


def is_debian(uri, signed_by):
    if signed_by and "debian-archive" in signed_by:
        return True
    return re.search(r"/debian(-security)?/?$", uri) is not None


def one_line_entries(path):
    with open(path, encoding="utf-8", errors="replace") as handle:
        for line in handle:
            line = line.split("#", 1)[0].strip()
            if not line.startswith("deb "):
                continue
            words = line.split()[1:]
            options = ""
            if words and words[0].startswith("["):
                option_words = []
                while words:
                    word = words.pop(0)
                    option_words.append(word)
                    if word.endswith("]"):
                        break
                options = " ".join(option_words)
            if len(words) < 2:
                continue
            signed = re.search(r"signed-by=(\S+?)\]?(\s|$)", options)
            yield options, words[0], [words[1]], words[2:], signed.group(1) if signed else ""


def deb822_entries(path):
    with open(path, encoding="utf-8", errors="replace") as handle:
        text = handle.read()
    for stanza in re.split(r"\n\s*\n", text):
        fields = {}
        key = None
        for line in stanza.splitlines():
            if line.startswith("#"):
                continue
            if line[:1] in (" ", "\t") and key:
                fields[key] += " " + line.strip()
                continue
            if ":" in line:
                key, value = line.split(":", 1)
                key = key.strip().lower()
                fields[key] = value.strip()
        if "deb" not in fields.get("types", "").split():
            continue
        if fields.get("enabled", "yes").lower() == "no":
            continue
        signed = fields.get("signed-by", "")
        options = f"[signed-by={signed}]" if signed.startswith("/") else ""
        for uri in fields.get("uris", "").split():
            yield options, uri, fields.get("suites", "").split(), fields.get("components", "").split(), signed


def main():
    paths = [os.path.join(ROOT, "sources.list")] + sorted(glob.glob(os.path.join(ROOT, "sources.list.d", "*")))
    seen = set()
    for path in paths:
        if not os.path.isfile(path):
            continue
        if path.endswith(".sources"):
            entries = deb822_entries(path)
        elif path.endswith(".list"):
            entries = one_line_entries(path)
        else:
            continue
        for options, uri, suites, components, signed in entries:
            if not is_debian(uri, signed):
                continue
            for suite in suites:
                line = " ".join(part for part in ["deb-src", options, uri, suite] + components if part)
                if line not in seen:
                    seen.add(line)
                    print(line)


if __name__ == "__main__":
    main()
