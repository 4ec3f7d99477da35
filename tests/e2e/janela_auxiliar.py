"""A plain GTK window for end-to-end tests: prints "clique X Y" (root coordinates) for each button
press, goes full screen with --cheia, or covers the whole screen without asking the window manager
with --cobre. Run with Debian's /usr/bin/python3 (python3-gi)."""

import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


def main():
    cheia = "--cheia" in sys.argv
    cobre = "--cobre" in sys.argv
    titulo = "auxiliar-cheia" if cheia or cobre else "auxiliar-fundo"
    w = Gtk.Window(title=titulo)
    w.set_decorated(False)
    area = Gtk.EventBox()
    w.add(area)

    def clique(_w, ev):
        print(f"clique {int(ev.x_root)} {int(ev.y_root)}", flush=True)
        return True

    area.connect("button-press-event", clique)
    w.connect("destroy", Gtk.main_quit)
    if cheia:
        w.fullscreen()
    elif cobre:
        tela = w.get_screen()
        w.move(0, 0)
        w.set_default_size(tela.get_width(), tela.get_height())
    else:
        w.move(0, 0)
        w.set_default_size(1280, 700)
    w.show_all()
    print("pronta", flush=True)
    Gtk.main()


if __name__ == "__main__":
    main()
