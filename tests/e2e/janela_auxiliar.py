"""A plain GTK window for end-to-end tests: prints "clique X Y" (root coordinates) for each button
press, or goes full screen with --cheia. Run with Debian's /usr/bin/python3 (python3-gi)."""

import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


def main():
    cheia = "--cheia" in sys.argv
    titulo = "auxiliar-cheia" if cheia else "auxiliar-fundo"
    w = Gtk.Window(title=titulo)
    w.set_decorated(False)
    w.add_events(0)
    area = Gtk.EventBox()
    w.add(area)

    def clique(_w, ev):
        print(f"clique {int(ev.x_root)} {int(ev.y_root)}", flush=True)
        return True

    area.connect("button-press-event", clique)
    w.connect("destroy", Gtk.main_quit)
    if cheia:
        w.fullscreen()
    else:
        w.move(0, 0)
        w.set_default_size(1280, 700)
    w.show_all()
    print("pronta", flush=True)
    Gtk.main()


if __name__ == "__main__":
    main()
