#!/usr/bin/python3
"""The program as a screen reader sees it, over the AT-SPI bus.

Started with the process id of the program; reads one command per line on standard
input and answers each with its lines and a final line holding only ".":

  dump                      every visible object of the program, one per line:
                            depth, role, name, description, states, x,y,w,h, actions
                            (tab-separated; tabs and line breaks inside texts are spaces)
  press ROLE<TAB>NAME       runs the first action of the first showing object with that
                            role and name; answers "ok" or "missing"
  settext NAME<TAB>TEXT     sets the text of the first showing editable object of that
                            name; answers "ok" or "missing"
  events                    what a screen reader was told since the last "events", one
                            per line: "focus", role, name for an object that took the
                            focus; "alert", name for an alert that showed
  quit

Lines that start with "error" report what went wrong. Nothing is cached between
commands: every dump asks the program afresh.
"""

import select
import sys
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# The bindings call some of their own accessors deprecated; their answers are the same.
warnings.filterwarnings("ignore", category=DeprecationWarning)

STATES = [
    ("focusable", Atspi.StateType.FOCUSABLE),
    ("focused", Atspi.StateType.FOCUSED),
    ("showing", Atspi.StateType.SHOWING),
    ("visible", Atspi.StateType.VISIBLE),
    ("enabled", Atspi.StateType.ENABLED),
    ("editable", Atspi.StateType.EDITABLE),
    ("checked", Atspi.StateType.CHECKED),
]


def flat(text):
    return (text or "").replace("\t", " ").replace("\r", " ").replace("\n", " ")


def application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def fresh(node):
    try:
        node.clear_cache()
    except Exception:
        pass


def states(node):
    state_set = node.get_state_set()
    return [name for name, state in STATES if state_set.contains(state)]


def actions(node):
    action = node.get_action_iface()
    if action is None:
        return []
    return [flat(action.get_action_name(i)) for i in range(action.get_n_actions())]


def walk(node, depth, visit):
    """Calls visit(node, depth, states) for node and its visible descendants."""
    fresh(node)
    node_states = states(node)
    if depth > 0 and "visible" not in node_states:
        return
    if visit(node, depth, node_states):
        return True
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None and walk(child, depth + 1, visit):
            return True
    return False


def dump(app, out):
    def visit(node, depth, node_states):
        try:
            rect = node.get_extents(Atspi.CoordType.SCREEN)
            extents = "%d,%d,%d,%d" % (rect.x, rect.y, rect.width, rect.height)
        except Exception:
            extents = "0,0,0,0"
        out.append(
            "\t".join(
                [
                    str(depth),
                    flat(node.get_role_name()),
                    flat(node.get_name()),
                    flat(node.get_description()),
                    ",".join(node_states),
                    extents,
                    ",".join(actions(node)),
                ]
            )
        )
        return False

    walk(app, 0, visit)


def find(app, accept):
    found = []

    def visit(node, depth, node_states):
        if "showing" in node_states and accept(node, node_states):
            found.append(node)
            return True
        return False

    walk(app, 0, visit)
    return found[0] if found else None


def press(app, role, name, out):
    node = find(app, lambda n, s: n.get_role_name() == role and flat(n.get_name()) == name)
    action = node.get_action_iface() if node is not None else None
    if action is None or action.get_n_actions() < 1:
        out.append("missing")
        return
    action.do_action(0)
    out.append("ok")


def settext(app, name, text, out):
    node = find(app, lambda n, s: "editable" in s and flat(n.get_name()) == name)
    editable = node.get_editable_text_iface() if node is not None else None
    if editable is None:
        out.append("missing")
        return
    editable.set_text_contents(text)
    out.append("ok")


class Listener:
    """Collects the events a screen reader speaks on: the focus moving, an alert showing."""

    def __init__(self, pid):
        self.pid = pid
        self.lines = []
        self.listener = Atspi.EventListener.new(self.heard)
        # One registration: the bindings hand an event to every registration it matches.
        self.listener.register("object:state-changed")

    def heard(self, event):
        try:
            source = event.source
            kind = event.type.split(":")[-1]
            if kind not in ("focused", "showing") or event.detail1 != 1:
                return
            if source.get_process_id() != self.pid:
                return
            fresh(source)
            role = source.get_role_name()
            if kind == "focused":
                self.lines.append("\t".join(["focus", flat(role), flat(source.get_name())]))
            elif role == "alert":
                self.lines.append("\t".join(["alert", flat(source.get_name())]))
        except Exception as e:  # the object went away before it could be read
            self.lines.append("error " + flat(str(e)))

    def take(self, out):
        out.extend(self.lines)
        self.lines = []


def commands():
    """Lines of standard input, while the events keep being delivered in between."""
    context = GLib.MainContext.default()
    pending = ""
    while True:
        while context.pending():
            context.iteration(False)
        ready, _, _ = select.select([sys.stdin], [], [], 0.02)
        if not ready:
            continue
        chunk = sys.stdin.readline()
        if not chunk:
            return
        pending += chunk
        if pending.endswith("\n"):
            # Events sent before the command are delivered before it is answered.
            while context.pending():
                context.iteration(False)
            yield pending
            pending = ""


def main():
    pid = int(sys.argv[1])
    listener = Listener(pid)
    for line in commands():
        command, _, rest = line.rstrip("\n").partition(" ")
        if command == "quit":
            break
        out = []
        try:
            app = application(pid)
            if app is None:
                out.append("error no application with process id %d" % pid)
            elif command == "dump":
                dump(app, out)
            elif command == "press":
                role, _, name = rest.partition("\t")
                press(app, role, name, out)
            elif command == "settext":
                name, _, text = rest.partition("\t")
                settext(app, name, text, out)
            elif command == "events":
                listener.take(out)
            else:
                out.append("error unknown command " + command)
        except Exception as e:  # the bus or the program went away mid-walk
            out.append("error " + flat(str(e)))
        sys.stdout.write("\n".join(out + ["."]) + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
