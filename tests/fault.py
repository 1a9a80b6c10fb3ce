#!/usr/bin/env python3
"""Plants and takes out the faults of tests/faults/, each anchored on the text
it changes rather than on line numbers, so that an edit elsewhere in a file
never breaks a fault, and one that moves a fault's text breaks it at once.

A fault file: a header of "Planted: ...", "preset: ..." and "tests: ..."
lines, then for each file it changes a line "--- <path>" and one or more
blocks

    <<<
    the text as it stands, found exactly once in the file (its last line
    whole, to the line's end)
    ===
    the text that takes its place, found once in the file so planted
    >>>

Usage: fault.py check FAULT...   (every block's text found once: planted,
                                  it can be taken out again)
       fault.py plant FAULT
       fault.py remove FAULT     (the planted text put back)
Exits 1, naming the fault and the file, where a text is missing or found
more than once; nothing is written then.
"""
import sys


def parse(path):
    """The fault's changes: (file, search, replacement) in order."""
    changes = []
    target = None
    block = None
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for number, line in enumerate(lines, 1):
        if block is not None:
            if line == "===" and "replace" not in block:
                block["replace"] = []
            elif line == ">>>":
                if "replace" not in block:
                    raise SystemExit(f"{path}:{number}: a block without its '==='")
                changes.append((target, "".join(block["search"]), "".join(block["replace"])))
                block = None
            else:
                block["replace" if "replace" in block else "search"].append(line + "\n")
        elif line.startswith("--- "):
            target = line[4:]
        elif line == "<<<":
            if target is None:
                raise SystemExit(f"{path}:{number}: a block before any '--- <path>'")
            block = {"search": []}
    if block is not None:
        raise SystemExit(f"{path}: a block without its '>>>'")
    if not changes:
        raise SystemExit(f"{path}: no change")
    return changes


def read_texts(path, changes):
    """The text of each file the changes name, or a reason."""
    texts = {}
    for target, _, _ in changes:
        if target not in texts:
            try:
                with open(target, encoding="utf-8", newline="") as f:
                    texts[target] = f.read()
            except OSError as error:
                return None, f"{path}: {target}: {error.strerror}"
    return texts, None


def make_changes(path, texts, changes):
    """The texts with each change made in turn, each search found once, or a
    reason."""
    texts = dict(texts)
    for target, search, replace in changes:
        found = texts[target].count(search)
        if found != 1:
            where = "not found" if found == 0 else f"found {found} times"
            first = search.split("\n", 1)[0]
            return None, f"{path}: {target}: the text is {where}: {first}"
        texts[target] = texts[target].replace(search, replace)
    return texts, None


def undone(changes):
    """The changes that take `changes` out again, last first."""
    return [(target, replace, search) for target, search, replace in reversed(changes)]


def run(command, path):
    """Checks, plants or removes the fault at `path`; a reason where it can't."""
    changes = parse(path)
    texts, reason = read_texts(path, changes)
    if texts is None:
        return reason
    if command == "remove":
        changed, reason = make_changes(path, texts, undone(changes))
    else:
        changed, reason = make_changes(path, texts, changes)
        # Planted, the fault must come out again to the same text.
        if changed is not None and make_changes(path, changed, undone(changes))[0] != texts:
            return f"{path}: planted, the fault cannot be taken out"
    if changed is None:
        return reason
    if command != "check":
        for target, text in changed.items():
            with open(target, "w", encoding="utf-8", newline="") as f:
                f.write(text)
    return None


def main(argv):
    if len(argv) < 3 or argv[1] not in ("check", "plant", "remove"):
        raise SystemExit(__doc__)
    if argv[1] != "check" and len(argv) != 3:
        raise SystemExit(__doc__)
    failed = False
    for path in argv[2:]:
        reason = run(argv[1], path)
        if reason is not None:
            print(reason, file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
