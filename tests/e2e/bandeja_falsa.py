"""A fake StatusNotifierWatcher and tray host on a private session bus, for end-to-end tests.
Runs in the test's own process (Debian's /usr/bin/python3 with python3-gi): it records every item
that registers and reads an item's properties and menu the way a desktop panel does."""

import re
import time

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"
INTERFACE = """<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>"""


class BandejaFalsa:
    def __init__(self, endereco):
        self.con = Gio.DBusConnection.new_for_address_sync(
            endereco,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        self.registros = []  # (sender, service) per RegisterStatusNotifierItem
        self.no = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
        self.objeto = None
        self.dono = None

    # --- the watcher ------------------------------------------------------------------------
    def ligar(self):
        self.objeto = self.con.register_object(
            "/StatusNotifierWatcher", self.no.interfaces[0], self._metodo, self._propriedade, None)
        self.dono = Gio.bus_own_name_on_connection(self.con, WATCHER, Gio.BusNameOwnerFlags.NONE, None, None)
        self.girar(0.2)

    def desligar(self):
        Gio.bus_unown_name(self.dono)
        self.con.unregister_object(self.objeto)
        self.girar(0.2)

    def _metodo(self, con, remetente, caminho, interface, metodo, params, chamada):
        if metodo == "RegisterStatusNotifierItem":
            self.registros.append((remetente, params.unpack()[0]))
        chamada.return_value(None)

    def _propriedade(self, con, remetente, caminho, interface, nome):
        if nome == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [s for _, s in self.registros])
        if nome == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def girar(self, segundos=0.0):
        """Runs the test's main context for a while (the watcher answers from it)."""
        fim = time.monotonic() + segundos
        contexto = GLib.MainContext.default()
        while True:
            while contexto.iteration(False):
                pass
            if time.monotonic() >= fim:
                return
            time.sleep(0.02)

    def esperar_registros(self, n, limite=20.0):
        fim = time.monotonic() + limite
        while len(self.registros) < n:
            if time.monotonic() > fim:
                raise AssertionError(f"esperou {limite} s por {n} registro(s) do ícone; houve {self.registros}")
            self.girar(0.05)
        return self.registros[n - 1]

    # --- the host side ----------------------------------------------------------------------------
    def _chamar(self, destino, caminho, interface, metodo, params, tipo=None):
        return self.con.call_sync(destino, caminho, interface, metodo, params,
                                  GLib.VariantType(tipo) if tipo else None, Gio.DBusCallFlags.NONE, 5000, None)

    def propriedades(self, servico):
        r = self._chamar(servico, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
                         GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), "(a{sv})")
        return r.unpack()[0]

    def ativar(self, servico):
        self._chamar(servico, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                     GLib.Variant("(ii)", (0, 0)))

    def menu(self, servico, caminho):
        """The menu's top level as (id, properties) pairs."""
        r = self._chamar(servico, caminho, "com.canonical.dbusmenu", "GetLayout",
                         GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        _, (_, _, filhos) = r.unpack()
        return [(f[0], f[1]) for f in filhos]

    def clicar(self, servico, caminho, id_item, sem_resposta=False):
        """sem_resposta: the click ends the program, which may go before its answer does."""
        try:
            self._chamar(servico, caminho, "com.canonical.dbusmenu", "Event",
                         GLib.Variant("(isvu)", (id_item, "clicked", GLib.Variant("i", 0), 0)))
        except GLib.Error as e:
            if not (sem_resposta and "NoReply" in e.message):
                raise


def icone_nitido(largura, altura, alfa):
    """Whether an icon was drawn at this size rather than scaled to it: straight down its middle
    (the pill's straight part) every pixel is wholly there or wholly not; a scaled drawing leaves
    half-covered pixels along the pill's top and bottom edges. `alfa(x, y)` reads a pixel's alpha."""
    coluna = [alfa(largura // 2, y) for y in range(altura)]
    return largura == altura and 255 in coluna and set(coluna) <= {0, 255}


def janelas_xembed(s, ilha):
    """The program's other small viewable windows, as geometries: the icon in an XEmbed tray (it
    has no class of its own; same X client as the island, so the same resource id base) and,
    while it is open, its menu."""
    base = ilha & ~0x1FFFFF
    arvore = s.rodar(["xwininfo", "-root", "-tree"]).stdout
    r = []
    for w in {int(t, 16) for t in re.findall(r"0x[0-9a-f]+", arvore)}:
        if w != ilha and w & ~0x1FFFFF == base:
            g = s.geometria(w)
            if g.get("mapa") == "IsViewable" and 8 <= g.get("w", 0) < 600:
                r.append(g)
    return r
