"""The widget window of the real program: opened by a second start with --widget, moved with the
pointer tools, kept across a quit from the tray's "Sair", and closed from its own button."""

import json
import os
import subprocess
import time
import unittest

from bandeja_falsa import BandejaFalsa
from sessao import BIN, Sessao, esperar


def janela_widget(s, mapeada=True):
    for w in s.janelas(visiveis=mapeada):
        if '"widget"' in s.propriedade(w, "WM_WINDOW_ROLE"):
            return w
    return None


def estado(s):
    try:
        with open(os.path.join(s.pasta_config, "widget.json"), encoding="utf-8") as f:
            return json.load(f)
    except (FileNotFoundError, json.JSONDecodeError):
        return None


class Widget(unittest.TestCase):
    def test_abrir_mover_sair_voltar_e_fechar(self):
        with Sessao(largura=1280, altura=800) as s:
            host = BandejaFalsa(s.env["DBUS_SESSION_BUS_ADDRESS"])
            host.ligar()
            s.abrir_nimbra()
            s.esperar_aberta()
            _, servico = host.esperar_registros(1)

            # A second start with --widget hands over and ends; the running one opens the widget
            # at the top right of the screen (28 and 84 pixels in at scale 1).
            segunda = subprocess.run([BIN, "--widget"], env=s.env, timeout=30)
            self.assertEqual(segunda.returncode, 0)
            w = esperar(lambda: janela_widget(s), 20, motivo="widget mapeado")
            g = s.geometria(w)
            self.assertEqual((g["x"], g["y"], g["w"], g["h"]), (1280 - 380 - 28, 84, 380, 480))
            # (Being placed is a move too, so the geometry may already be saved.)
            e = esperar(lambda: estado(s), 10, motivo="widget.json")
            self.assertEqual((e["fixo"], e["aberto"]), (True, True))
            self.assertIn("_NET_WM_STATE_ABOVE", s.propriedade(w, "_NET_WM_STATE"))

            # Moved by the window tools: saved once the moves settle.
            s.rodar(["xdotool", "windowmove", str(w), "140", "220"])
            esperar(lambda: (estado(s) or {}).get("posicao") == [140, 220], 10, motivo="posição gravada")
            self.assertEqual(estado(s)["tamanho"], [380, 480])

            # "Sair" from the tray: the program ends, the widget stays recorded open.
            caminho_menu = host.propriedades(servico)["Menu"]
            ids = {p.get("label"): i for i, p in host.menu(servico, caminho_menu)}
            host.clicar(servico, caminho_menu, ids["Sair"], sem_resposta=True)
            self.assertEqual(s.nimbra.wait(10), 0)
            self.assertEqual(estado(s), {"posicao": [140, 220], "tamanho": [380, 480], "fixo": True, "aberto": True})

            # The next start puts it back where it was.
            s.abrir_nimbra()
            s.esperar_aberta()
            w = esperar(lambda: janela_widget(s), 20, motivo="widget reaberto")
            esperar(lambda: (s.geometria(w)["x"], s.geometria(w)["y"]) == (140, 220), 10, motivo="no mesmo lugar")

            # Its close button, at the right end of the header.
            g = s.geometria(w)
            time.sleep(1.0)  # the page draws its header once loaded
            s.rodar(["xdotool", "mousemove", str(g["x"] + g["w"] - 22), str(g["y"] + 20)])
            time.sleep(0.3)
            s.rodar(["xdotool", "click", "1"])
            esperar(lambda: janela_widget(s, mapeada=False) is None, 10, motivo="widget fechado")
            self.assertEqual(estado(s), {"posicao": [140, 220], "tamanho": [380, 480], "fixo": True, "aberto": False})
            self.assertTrue(s.nimbra.poll() is None)


if __name__ == "__main__":
    unittest.main()
