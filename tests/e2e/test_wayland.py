"""The island on Wayland. Under a headless sway, a native layer surface beside native windows: at
the top centre, taking no click beside itself, its panel closing when the pointer jumps onto
another window, its card shown and answered over a full-screen window, and "No terminal" raising
the conversation's foot window. Under GNOME's mutter, which has no layer surfaces, an XWayland
window exactly the island's size."""

import json
import os
import select
import subprocess
import time
import unittest

from sessao import esperar
from sessao_wayland import SessaoMutter, SessaoSway
from tela import AMARELO, VERDE
from test_cartao import GUARDA_S, PERMITIDO, URL, Pedido, corpo_do_pedido

AUXILIAR = os.path.join(os.path.dirname(__file__), "janela_auxiliar.py")
PYTHON = "/usr/bin/python3"
# Where the island is looked for: the top of the output, a little wider than its window.
FAIXA = (380, 0, 900, 440)

# Posts one permission request from inside the terminal it runs in and writes the answer down,
# as Claude Code's hook does from the CLI's process.
POSTADOR = """
import sys, urllib.request
corpo = open(sys.argv[1], "rb").read()
req = urllib.request.Request(sys.argv[2], data=corpo, method="POST",
                             headers={"Content-Type": "application/json", "Connection": "keep-alive"})
with urllib.request.urlopen(req, timeout=150) as r:
    resposta = r.read()
with open(sys.argv[3], "wb") as f:
    f.write(b"%d " % r.status + resposta)
"""


class Ilha:
    """The island as the screen shows it, and as its page reported it."""

    def __init__(self, s):
        self.s = s
        # Where the island window's page starts: its 460 px at the top centre of the output.
        self.x0 = (s.largura - 460) // 2

    def quadro(self):
        return self.s.quadro(FAIXA)

    def caixa(self, q=None):
        """Bounding box of the island's black within the top band, or None."""
        return (q or self.quadro()).caixa((0, 0, 0), 8)

    def area(self):
        """The last rectangle the page reported, on the screen: (x0, y0, x1, y1)."""
        a = self.s.areas()[-1]
        return (self.x0 + a["x"], a["y"], self.x0 + a["x"] + a["w"], a["y"] + a["h"])

    def fechada(self):
        a = self.area()
        return a if a[3] - a[1] < 60 else None

    def aberta(self):
        a = self.area()
        return a if a[3] - a[1] > 100 else None

    @staticmethod
    def botao_verde(q):
        """The green button's box: the rows where green runs over 40 px (green text elsewhere on
        the island, "ligada", is no button)."""
        caixa = q.caixa(VERDE, 10)
        if not caixa:
            return None

        def verde(x, y):
            return all(abs(a - b) <= 10 for a, b in zip(q.cor(x, y), VERDE))
        linhas = [(y, [x for x in range(caixa[0], caixa[2] + 1) if verde(x, y)]) for y in range(caixa[1], caixa[3] + 1)]
        linhas = [(y, xs) for y, xs in linhas if len(xs) > 40]
        if not linhas:
            return None
        return (min(xs[0] for _, xs in linhas), linhas[0][0], max(xs[-1] for _, xs in linhas), linhas[-1][0])

    def cartao(self):
        """(frame, green button box) once a permission card is fully drawn."""
        q = self.quadro()
        ponto, verde = q.caixa(AMARELO, 10), self.botao_verde(q)
        if ponto and verde and verde[3] > ponto[3] + 40:
            return q, verde
        return None

    def botao_no_terminal(self, q, verde):
        """"No terminal" is the first run of drawn pixels on the buttons' row, inside the card."""
        y = (verde[1] + verde[3]) // 2
        x_da_ilha = self.area()[0]
        blocos = [b for b in q.blocos(y) if x_da_ilha + 20 < b[0] and b[1] < verde[0] - 2]
        assert blocos, "botões à esquerda do verde"
        return (blocos[0][0] + blocos[0][1]) // 2, y


class NoSway(unittest.TestCase):
    def abrir(self, s):
        s.instalar_ganchos()
        s.abrir_nimbra(env={"NIMBRA_DEPURAR": "1"})
        s.esperar_aberta()
        ilha = Ilha(s)
        esperar(lambda: s.areas() and ilha.fechada(), 20, motivo="ilha fechada")
        return ilha

    def auxiliar(self, s, *args):
        env = dict(s.env, GDK_BACKEND="wayland")
        p = subprocess.Popen([PYTHON, AUXILIAR, *args], env=env, stdout=subprocess.PIPE, text=True)
        s.processos.append(p)
        self.assertEqual(p.stdout.readline().strip(), "pronta")
        esperar(lambda: any(j.get("name") == "auxiliar-fundo" for j in s.janelas_do_sway()), 10,
                motivo="janela auxiliar no sway")
        return p

    def test_ilha_cliques_painel_e_cartao_sobre_tela_cheia(self):
        with SessaoSway() as s:
            aux = self.auxiliar(s)
            ilha = self.abrir(s)

            # Drawn at the top centre of the output where its page says, over the native window.
            a = ilha.fechada()
            c = esperar(ilha.caixa, 10, motivo="ilha desenhada")
            s.foto("ilha-fechada")
            self.assertLessEqual(abs((c[0] + c[2]) / 2 - s.largura / 2), 1.5, c)
            self.assertLessEqual(abs(c[1] - 8), 1, c)
            self.assertLessEqual(abs((a[0] + a[2]) / 2 - s.largura / 2), 1, a)
            self.assertEqual(a[1], 8, a)

            # A click 60 px beside the island reaches the window under it, where it was aimed.
            x, y = a[2] + 60, (a[1] + a[3]) // 2
            s.clicar(x, y)
            self.assertTrue(select.select([aux.stdout], [], [], 5)[0], "clique na janela de baixo")
            linha = aux.stdout.readline()
            _, cx, cy = linha.split()
            self.assertLessEqual(abs(int(cx) - x) + abs(int(cy) - y), 2, linha)

            # Resting on the island opens the panel without taking the keyboard from the window.
            s.mover((a[0] + a[2]) // 2, y)
            esperar(lambda: s.eventos("cursor")[-1] == {"dentro": True}, 5, motivo="ponteiro sobre a ilha")
            esperar(ilha.aberta, 10, motivo="painel aberto")
            time.sleep(0.5)
            s.foto("ilha-painel")
            self.assertEqual(s.focada()["name"], "auxiliar-fundo")

            # One jump onto the native window: the panel closes within a second.
            s.mover(s.largura // 2, s.altura - 100)
            esperar(lambda: s.eventos("cursor")[-1] == {"dentro": False}, 1.0, motivo="ponteiro fora em 1 s")
            esperar(ilha.fechada, 1.0, motivo="painel fechado em 1 s")

            # A full-screen native window covers the island, until a card lifts it above.
            s.swaymsg('[title="auxiliar-fundo"] fullscreen enable')
            esperar(lambda: ilha.caixa() is None, 5, motivo="ilha sob a tela cheia")
            pedido = Pedido(corpo_do_pedido())
            pedido.start()
            q, verde = esperar(ilha.cartao, 20, motivo="cartão sobre a tela cheia")
            s.foto("cartao-tela-cheia")
            self.assertTrue(s.focada()["fullscreen_mode"])
            time.sleep(GUARDA_S)
            s.clicar((verde[0] + verde[2]) // 2, (verde[1] + verde[3]) // 2)
            pedido.join(10)
            self.assertFalse(pedido.is_alive(), "pedido sem resposta")
            self.assertEqual((pedido.status, json.loads(pedido.resposta)), (200, PERMITIDO))
            s.mover(5, s.altura - 20)
            esperar(lambda: ilha.caixa() is None, 5, motivo="ilha de volta sob a tela cheia")

            # No panel of this session hosts a tray: the log says so, once.
            self.assertEqual(s.log().count("bandeja: nenhuma área de notificação nesta sessão"), 1)

    def test_no_terminal_foca_a_janela_do_foot(self):
        with SessaoSway() as s:
            ilha = self.abrir(s)
            corpo = os.path.join(s.pasta, "pedido.json")
            with open(corpo, "wb") as f:
                f.write(corpo_do_pedido(session_id="sessao-no-foot"))
            resposta = os.path.join(s.pasta, "resposta")
            foot = s.iniciar(["foot", "--title", "claude-no-foot", PYTHON, "-c", POSTADOR, corpo, URL, resposta],
                             saida="foot.log")
            esperar(ilha.cartao, 30, motivo="cartão do pedido feito no foot")
            # Another native window, focused over the terminal's.
            self.auxiliar(s)
            esperar(lambda: s.focada()["name"] == "auxiliar-fundo", 5, motivo="a outra janela focada")

            time.sleep(GUARDA_S)
            q, verde = esperar(ilha.cartao, 5, motivo="cartão")
            s.clicar(*ilha.botao_no_terminal(q, verde))
            esperar(lambda: os.path.exists(resposta) and open(resposta, "rb").read(), 10, motivo="resposta ao pedido")
            with open(resposta, "rb") as f:
                self.assertEqual(f.read(), b"200 ")  # empty: the terminal's own prompt asks
            janela = next(j for j in s.janelas_do_sway() if j["pid"] == foot.pid)
            esperado = f"terminal: janela {janela['id']} do sway, do pid {foot.pid}"
            esperar(lambda: esperado in s.log(), 10, motivo=f"log {esperado!r}")
            esperar(lambda: (s.focada() or {}).get("id") == janela["id"], 5,
                    motivo=f"foot focado ({s.focada()}, {janela})")


class NoMutter(unittest.TestCase):
    def test_janela_x_do_tamanho_da_ilha(self):
        with SessaoMutter() as s:
            s.instalar_ganchos()  # no welcome notice: the island starts closed
            aux = subprocess.Popen([PYTHON, AUXILIAR], env=dict(s.env, GDK_BACKEND="x11"), stdout=subprocess.PIPE,
                                   text=True)
            s.processos.append(aux)
            self.assertEqual(aux.stdout.readline().strip(), "pronta")
            s.abrir_nimbra()
            s.esperar_log("aberta, versão 0.1.0")
            janela = esperar(lambda: s.janela_ilha(mapeada=True), 30, motivo="ilha mapeada")

            def fechada():
                g = s.geometria(janela)
                return g if g["h"] < 60 and g["w"] < 200 else None

            # The X window is the closed island itself, at the top centre, 8 px down.
            g = esperar(fechada, 20, motivo="janela do tamanho da ilha fechada")
            self.assertLessEqual(abs(g["x"] + g["w"] / 2 - s.largura / 2), 1.5, g)
            self.assertEqual(g["y"], 8, g)

            # 60 px beside it there is no window of the program: the click is the other window's.
            x, y = g["x"] + g["w"] + 60, g["y"] + g["h"] // 2
            s.rodar(["xdotool", "mousemove", str(x), str(y), "click", "1"])
            self.assertTrue(select.select([aux.stdout], [], [], 5)[0], "clique na janela de baixo")
            self.assertEqual(aux.stdout.readline().split()[1:], [str(x), str(y)])

            # On the island the window grows with the panel, and shrinks back when the pointer leaves.
            s.rodar(["xdotool", "mousemove", str(g["x"] + g["w"] // 2), str(y)])
            esperar(lambda: s.geometria(janela)["h"] > 100, 10, motivo="janela do tamanho do painel")
            s.rodar(["xdotool", "mousemove", str(s.largura // 2), str(s.altura - 100)])
            esperar(fechada, 10, motivo="janela de volta ao tamanho da ilha")


if __name__ == "__main__":
    unittest.main()
