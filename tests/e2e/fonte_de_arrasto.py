"""A window that files can be dragged from, as from a file manager: pressing on it and moving
starts an XDND drag offering text/uri-list with the paths given as arguments (a path that is not
UTF-8 as "hex:" and its bytes in hexadecimal). Prints "pronta" when shown, "inicio" when a drag
starts and "fim" when it ends. Run with Debian's /usr/bin/python3 (python3-gi)."""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    # "hex:…" names a path by its bytes: GTK cannot start with an argument that is not UTF-8.
    uris = [GLib.filename_to_uri(bytes.fromhex(p[4:]) if p.startswith("hex:") else p) for p in sys.argv[1:]]
    w = Gtk.Window(title="fonte-de-arrasto")
    w.set_decorated(False)
    w.set_default_size(200, 160)
    w.move(60, 420)
    caixa = Gtk.EventBox()
    caixa.add(Gtk.Label(label="arraste daqui"))
    w.add(caixa)
    caixa.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    caixa.drag_source_add_uri_targets()
    caixa.connect("drag-data-get", lambda _w, _ctx, dados, _info, _t: dados.set_uris(uris))
    caixa.connect("drag-begin", lambda *_: print("inicio", flush=True))
    caixa.connect("drag-end", lambda *_: print("fim", flush=True))
    w.connect("map-event", lambda *_: print("pronta", flush=True))
    w.connect("destroy", Gtk.main_quit)
    w.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
