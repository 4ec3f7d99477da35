"""The tray icon on a private session bus: a fake watcher and host see the item register (again
when the watcher restarts), read its menu, and click it as a panel would."""

import json
import os
import time
import unittest

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

from bandeja_falsa import BandejaFalsa, icone_nitido, janelas_xembed  # noqa: E402
from sessao import ENDERECO, Sessao, esperar  # noqa: E402


def resumo(menu):
    """(label or None for a separator, check state or None) per entry."""
    r = []
    for _, p in menu:
        if p.get("type") == "separator":
            r.append((None, None))
        else:
            marca = p.get("toggle-state") if p.get("toggle-type") == "checkmark" else None
            r.append((p.get("label"), marca))
    return r


class Bandeja(unittest.TestCase):
    def test_registro_menu_e_cliques(self):
        with Sessao() as s:
            claude = os.path.join(s.pasta, "claude")
            os.makedirs(claude)
            settings = os.path.join(claude, "settings.json")
            with open(settings, "w", encoding="utf-8") as f:
                f.write("{}\n")
            host = BandejaFalsa(s.env["DBUS_SESSION_BUS_ADDRESS"])
            host.ligar()
            s.abrir_nimbra(env={"CLAUDE_CONFIG_DIR": claude})
            s.esperar_aberta()
            remetente, servico = host.esperar_registros(1)

            p = host.propriedades(servico)
            self.assertEqual((p["Id"], p["Title"], p["Status"], p["ItemIsMenu"]),
                             ("bandeja", "Nimbra ZORVANE", "Active", False))
            self.assertEqual(p["ToolTip"][2], "Nimbra ZORVANE")
            # The icon as drawn for each side a panel asks for (2x included), none of them scaled.
            self.assertEqual([(w, h) for w, h, _ in p["IconPixmap"]], [(n, n) for n in (16, 22, 24, 32, 44, 48, 64)])
            for w, h, px in p["IconPixmap"]:
                self.assertEqual(len(px), w * h * 4)
                self.assertTrue(icone_nitido(w, h, lambda x, y: px[(y * w + x) * 4]), f"ícone de {w} px borrado")
            caminho_menu = p["Menu"]

            # First start: widget closed, hooks absent; the first run turned start-at-login on.
            self.assertEqual(resumo(host.menu(servico, caminho_menu)),
                             [("Abrir o painel", None), ("Widget (a nimbra numa janela)", 0),
                              ("Ver os avisos", None), (None, None), ("Ligada no Claude Code", 0),
                              ("Abrir ao entrar na sessão", 1), ("Sons", 1), (None, None), ("Página do projeto", None),
                              ("Sair", None)])
            ids = {p.get("label"): i for i, p in host.menu(servico, caminho_menu)}

            host.ativar(servico)  # the panel opens; no menu, no error

            def marca(rotulo):
                for _, p in host.menu(servico, caminho_menu):
                    if p.get("label") == rotulo:
                        return p.get("toggle-state")

            # Start at login follows the mark both ways.
            host.clicar(servico, caminho_menu, ids["Abrir ao entrar na sessão"])
            esperar(lambda: not os.path.exists(s.autostart), 10.0, motivo="autostart removido")
            self.assertEqual(marca("Abrir ao entrar na sessão"), 0)
            host.clicar(servico, caminho_menu, ids["Abrir ao entrar na sessão"])
            esperar(lambda: os.path.exists(s.autostart), 10.0, motivo="autostart criado")
            self.assertEqual(marca("Abrir ao entrar na sessão"), 1)

            # Claude Code: the click writes the six hooks and checks the item; a second click
            # takes them out again and clears it.
            def ganchos():
                with open(settings, encoding="utf-8") as f:
                    return [e for e, lista in json.load(f).get("hooks", {}).items()
                            if ENDERECO in json.dumps(lista)]

            eventos = ["UserPromptSubmit", "PreToolUse", "PermissionRequest", "Notification", "Stop", "SessionEnd"]
            host.clicar(servico, caminho_menu, ids["Ligada no Claude Code"])
            esperar(lambda: marca("Ligada no Claude Code") == 1, 10.0, motivo="marca do Claude Code")
            self.assertEqual(ganchos(), eventos)
            host.clicar(servico, caminho_menu, ids["Ligada no Claude Code"])
            esperar(lambda: marca("Ligada no Claude Code") == 0, 10.0, motivo="marca desligada")
            self.assertEqual(ganchos(), [])

            host.clicar(servico, caminho_menu, ids["Sair"], sem_resposta=True)
            self.assertEqual(s.nimbra.wait(10), 0)

    def test_registra_de_novo_quando_o_vigia_aparece(self):
        with Sessao() as s:
            host = BandejaFalsa(s.env["DBUS_SESSION_BUS_ADDRESS"])
            s.abrir_nimbra()
            s.esperar_aberta()  # no watcher yet, and no XEmbed tray either: the log says so
            sem_area = "bandeja: nenhuma área de notificação nesta sessão"
            s.esperar_log(sem_area)
            host.ligar()
            _, primeiro = host.esperar_registros(1)
            host.desligar()  # the panel restarts
            host.ligar()
            _, segundo = host.esperar_registros(2)
            self.assertEqual(primeiro, segundo)
            self.assertEqual(host.propriedades(segundo)["Id"], "bandeja")
            self.assertTrue(s.nimbra.poll() is None)
            self.assertEqual(s.log().count(sem_area), 1)  # once, not at every restart of the panel

    def test_sem_vigia_icone_xembed_com_o_mesmo_menu(self):
        with Sessao() as s:
            s.iniciar(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                       "--height", "32", "--SetDockType", "true"])
            s.abrir_nimbra()
            ilha = s.esperar_aberta()

            def icone():
                return next((g for g in janelas_xembed(s, ilha) if g["w"] < 100), None)

            g = esperar(icone, 15.0, motivo="ícone na bandeja XEmbed")
            x, y = g["x"] + g["w"] // 2, g["y"] + g["h"] // 2

            # Sharp in whatever slot the tray gives: straight down its middle only the tray's
            # colour, the pill's grey edge and its black, nothing blended between them. (Read from
            # a screenshot file: a display connection of this process would outlive the session.)
            def coluna():
                p = GdkPixbuf.Pixbuf.new_from_file(s.foto("bandeja-xembed-icone"))
                px, passo, canais = p.get_pixels(), p.get_rowstride(), p.get_n_channels()
                inicios = (yy * passo + x * canais for yy in range(g["y"], g["y"] + g["h"]))
                cores = [tuple(px[i:i + 3]) for i in inicios]
                return cores if (0, 0, 0) in cores else None

            cores = esperar(coluna, 10.0, passo=0.5, motivo="ícone desenhado na bandeja")
            self.assertLessEqual(set(cores) - {cores[0]}, {(0x55, 0x55, 0x55), (0, 0, 0)}, (g, cores))

            s.rodar(["xdotool", "mousemove", str(x), str(y)])

            # Right click: the menu; the fifth entry (separators are skipped) is start-at-login,
            # switched on by the first run.
            self.assertTrue(os.path.exists(s.autostart))
            s.rodar(["xdotool", "click", "3"])
            time.sleep(0.5)
            s.foto("bandeja-xembed-menu")
            s.rodar(["xdotool", "key", "Down", "Down", "Down", "Down", "Down", "Return"])
            esperar(lambda: not os.path.exists(s.autostart), 10.0, motivo="autostart removido pelo menu")

            # The last entry ends the program.
            s.rodar(["xdotool", "click", "3"])
            time.sleep(0.5)
            s.rodar(["xdotool", "key", "Up", "Return"])
            self.assertEqual(s.nimbra.wait(10), 0)


if __name__ == "__main__":
    unittest.main()
