"""A media player on the session bus that publishes whatever the test tells it, as any program
may: org.mpris.MediaPlayer2.hostil, always playing. Each line on its standard input is a JSON
object {"titulo", "artista", "capa"} that becomes its current track (with a new track id and a
length, so it is announced at once); it prints "pronta" once it owns its name and "faixa N"
after announcing track N. Run with Debian's /usr/bin/python3 (python3-gi)."""

import json
import sys

from gi.repository import Gio, GLib

NOME = "org.mpris.MediaPlayer2.hostil"
CAMINHO = "/org/mpris/MediaPlayer2"
INTERFACE = """<node>
  <interface name="org.mpris.MediaPlayer2">
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="PlayPause"/><method name="Next"/><method name="Previous"/>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Position" type="x" access="read"/>
  </interface>
</node>"""


class Player:
    def __init__(self):
        self.con = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.no = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
        self.faixa = 0
        self.meta = self.metadados({"titulo": "", "artista": "", "capa": ""})
        for interface in self.no.interfaces:
            self.con.register_object(CAMINHO, interface, self.metodo, self.propriedade, None)
        Gio.bus_own_name_on_connection(self.con, NOME, Gio.BusNameOwnerFlags.NONE,
                                       lambda *_: print("pronta", flush=True), None)
        canal = GLib.IOChannel.unix_new(sys.stdin.fileno())
        GLib.io_add_watch(canal, GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, self.ler)

    def metadados(self, f):
        meta = {
            "mpris:trackid": GLib.Variant("o", f"/hostil/{self.faixa}"),
            "mpris:length": GLib.Variant("x", 180_000_000),
            "xesam:title": GLib.Variant("s", f["titulo"]),
            "xesam:artist": GLib.Variant("as", [f["artista"]]),
        }
        if f["capa"]:
            meta["mpris:artUrl"] = GLib.Variant("s", f["capa"])
        return GLib.Variant("a{sv}", meta)

    def propriedade(self, _con, _remetente, _caminho, interface, nome):
        if interface == "org.mpris.MediaPlayer2":
            return GLib.Variant("s", "hostil")
        return {"PlaybackStatus": GLib.Variant("s", "Playing"), "Metadata": self.meta,
                "Position": GLib.Variant("x", 0)}[nome]

    def metodo(self, _con, _remetente, _caminho, _interface, _metodo, _args, chamada):
        chamada.return_value(None)

    def ler(self, canal, condicao):
        linha = sys.stdin.readline()
        if not linha:
            GLib.MainLoop().quit()
            sys.exit(0)
        self.faixa += 1
        self.meta = self.metadados(json.loads(linha))
        mudadas = GLib.Variant("(sa{sv}as)", ("org.mpris.MediaPlayer2.Player",
                                              {"Metadata": self.meta, "PlaybackStatus": GLib.Variant("s", "Playing")}, []))
        self.con.emit_signal(None, CAMINHO, "org.freedesktop.DBus.Properties", "PropertiesChanged", mudadas)
        print(f"faixa {self.faixa}", flush=True)
        return True


if __name__ == "__main__":
    Player()
    GLib.MainLoop().run()
