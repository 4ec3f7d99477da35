"""A fake file manager on the private session bus: owns org.freedesktop.FileManager1 and prints
"mostrar {uri}" for every URI it is asked to show. Prints "pronta" once the name is its own. Run
with Debian's /usr/bin/python3 (python3-gi)."""

from gi.repository import Gio, GLib

INTERFACE = """<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItemProperties"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>"""


def metodo(_con, _remetente, _caminho, _interface, nome, params, chamada):
    if nome == "ShowItems":
        for uri in params.unpack()[0]:
            print("mostrar", uri, flush=True)
    chamada.return_value(None)


def no_barramento(con, _nome):
    no = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    con.register_object("/org/freedesktop/FileManager1", no.interfaces[0], metodo, None, None)


def main():
    laco = GLib.MainLoop()
    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.FileManager1", Gio.BusNameOwnerFlags.NONE,
                     no_barramento, lambda *_: print("pronta", flush=True), lambda *_: laco.quit())
    laco.run()


if __name__ == "__main__":
    main()
