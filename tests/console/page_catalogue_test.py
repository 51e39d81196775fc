#!/usr/bin/python3
"""The console page's text catalogues against the page's code: no browser.

Fails when a key the markup (data-i18n, data-i18n-placeholder, -title,
-aria-label) or the script (t('...'), fill(node, '...')) uses is missing from
a catalogue, when a catalogue text is empty, when a catalogue's key set
differs from the Chinese one's, when the language switch does not offer
exactly the catalogues' languages, when the markup's own Chinese differs from
the Chinese catalogue, when the script looks a text up by a key that is not
written out (so this test could not see it), or when a catalogue is not
compiled into the program.

Usage: page_catalogue_test.py [PAGE_DIR]   (default: console/page of this tree)
"""
import json
import os
import re
import sys

BASE = "zh-CN"  # the page's own language: every other catalogue is held against it


def markup_keys(html):
    return set(re.findall(r'\bdata-i18n(?:-placeholder|-title|-aria-label)?="([^"]*)"', html))


def markup_texts(html):
    """The markup's own text of each data-i18n element that holds only text:
    what shows before the script has run."""
    return re.findall(r'<[^>]*\bdata-i18n="([^"]+)"[^>]*>([^<]*)</', html)


def script_keys(script):
    """The keys the script looks up, and the look-ups whose key is not a
    plain string (which no catalogue check can follow)."""
    keys = set()
    unreadable = []
    script = re.sub(r"(?m)^\s*//.*$", "", script)  # comment lines, which may name t() in words
    for call in re.finditer(r'(?<![\w.])(t\(|fill\([^,()]+,\s*)', script):
        if script[max(0, call.start() - 9):call.start()] == "function ":
            continue
        literal = re.match(r"'([^'\\]+)'\s*[,)]", script[call.end():])
        if literal:
            keys.add(literal.group(1))
        else:
            line = script.count("\n", 0, call.start()) + 1
            unreadable.append(f"console.js:{line}: {script[call.start():call.end() + 30].splitlines()[0]}")
    return keys, unreadable


def problems_of(page_dir):
    problems = []
    with open(os.path.join(page_dir, "index.html"), encoding="utf-8") as f:
        html = f.read()
    used = markup_keys(html)
    with open(os.path.join(page_dir, "console.js"), encoding="utf-8") as f:
        from_script, unreadable = script_keys(f.read())
    used |= from_script
    problems += [f"a text looked up by a key that is not written out: {u}" for u in unreadable]
    if not used:
        problems.append("no text keys found in the page: the scan itself is broken")

    languages = sorted(name[:-len(".json")] for name in os.listdir(os.path.join(page_dir, "i18n")) if name.endswith(".json"))
    switch = re.findall(r'data-language="([^"]+)"', html)
    if BASE not in languages or "en" not in languages:
        problems.append(f"the catalogues {languages} lack {BASE} or en")
    if sorted(switch) != languages:
        problems.append(f"the language switch offers {switch}, the catalogues are {languages}")
    catalogues = {}
    for language in languages:
        path = os.path.join(page_dir, "i18n", f"{language}.json")
        try:
            with open(path, encoding="utf-8") as f:
                catalogue = json.load(f)
        except (OSError, ValueError) as error:
            problems.append(f"{language}.json: {error}")
            continue
        if not isinstance(catalogue, dict):
            problems.append(f"{language}.json: not a JSON object")
            continue
        catalogues[language] = catalogue
        for key, text in sorted(catalogue.items()):
            if not isinstance(text, str) or not text.strip():
                problems.append(f"{language}.json: {key} has no text")
        for key in sorted(used - catalogue.keys()):
            problems.append(f"{language}.json: {key} is used by the page but missing")

    # The markup is the Chinese page before the script runs: the same texts.
    for key, text in markup_texts(html):
        chinese = catalogues.get("zh-CN", {}).get(key)
        if chinese is not None and text != chinese:
            problems.append(f"index.html: {key} reads {text!r}, zh-CN.json {chinese!r}")

    base = catalogues.get(BASE)
    for language, catalogue in catalogues.items():
        if base is None or language == BASE:
            continue
        for key in sorted(base.keys() - catalogue.keys()):
            problems.append(f"{key} is in {BASE}.json but not in {language}.json")
        for key in sorted(catalogue.keys() - base.keys()):
            problems.append(f"{key} is in {language}.json but not in {BASE}.json")

    with open(os.path.join(page_dir, "console.qrc"), encoding="utf-8") as f:
        compiled = set(re.findall(r"<file>([^<]+)</file>", f.read()))
    for language in languages:
        if f"i18n/{language}.json" not in compiled:
            problems.append(f"i18n/{language}.json is not in console.qrc: the program would not serve it")
    return problems, len(used)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    page_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "console", "page")
    problems, used = problems_of(page_dir)
    for problem in problems:
        print(problem, file=sys.stderr)
    print(f"page catalogues: {used} keys used by the page; {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
