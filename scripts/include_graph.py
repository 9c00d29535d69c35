#!/usr/bin/env python3
"""The include graph of the program's folders, and what it must never show.

Each folder of common/, platform/ and app/ is a node, its gui/ subfolder a node of its own
("goals" and "goals/gui"), and so are the files of its pure rules library, named in its
rules.cmake ("goals/rules"). An arrow goes from a folder to every folder one of its files includes.
The graph must have no cycle, no logic folder may include widgets, and the widgets of a folder are
included only by that folder's own widgets and the shell's (the shared widgets of common/gui by
any widgets). Prints the arrows with --print;
exits 1 naming what it found wrong.
"""
import os
import re
import sys

ROOTS = ["common", "platform", "app"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


RULES = {}


def read_rules():
    for root in ROOTS:
        for folder, _, files in os.walk(root):
            if "rules.cmake" in files:
                name = os.path.basename(folder)
                with open(os.path.join(folder, "rules.cmake"), encoding="utf-8") as f:
                    for file in re.findall(r"\$\{CMAKE_CURRENT_LIST_DIR\}/([\w.]+)", f.read()):
                        RULES[name + "/" + os.path.splitext(file)[0]] = name + "/rules"


def classify(parts):
    if len(parts) >= 3 and parts[1] == "gui":
        return parts[0] + "/gui"
    if len(parts) == 2:
        return RULES.get(parts[0] + "/" + os.path.splitext(parts[1])[0], parts[0])
    return parts[0]


def node_of(path):
    parts = path.split(os.sep)
    if parts[0] == "app":
        parts = parts[1:]
    return classify(parts) if len(parts) >= 2 else None


def included_node(include):
    parts = include.split("/")
    return classify(parts) if len(parts) >= 2 else None


def main():
    top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    os.chdir(top)
    read_rules()
    nodes = set()
    for root in ROOTS:
        for folder, _, files in os.walk(root):
            for name in files:
                path = os.path.join(folder, name)
                node = node_of(os.path.relpath(path))
                if node:
                    nodes.add(node)
    arrows = {}
    for root in ROOTS:
        for folder, _, files in os.walk(root):
            for name in files:
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.relpath(os.path.join(folder, name))
                source = node_of(path)
                if not source:
                    continue
                with open(path, encoding="utf-8") as f:
                    for include in INCLUDE.findall(f.read()):
                        target = included_node(include)
                        if target and target in nodes and target != source:
                            arrows.setdefault(source, set()).add(target)
    faults = []
    for source, targets in sorted(arrows.items()):
        for target in sorted(targets):
            if target.endswith("/gui") and not source.endswith("/gui"):
                faults.append(f"logic includes widgets: {source} -> {target}")
            elif target.endswith("/gui") and target != "common/gui" and source != "shell/gui":
                faults.append(f"widgets of another folder: {source} -> {target}")
    # Cycles, by depth-first search.
    state = {}
    stack = []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for target in sorted(arrows.get(node, ())):
            if state.get(target) == 1:
                faults.append("cycle: " + " -> ".join(stack[stack.index(target):] + [target]))
            elif target not in state:
                visit(target)
        stack.pop()
        state[node] = 2

    for node in sorted(nodes):
        if node not in state:
            visit(node)
    if "--print" in sys.argv:
        for source, targets in sorted(arrows.items()):
            print(f"{source} -> {', '.join(sorted(targets))}")
    for fault in faults:
        print(fault)
    print(f"include graph: {len(nodes)} folders, {sum(len(t) for t in arrows.values())} arrows, "
          f"{len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
