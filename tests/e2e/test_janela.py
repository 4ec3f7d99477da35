"""The island window on a real X desktop: placement, click-through that follows the pointer,
hiding while a full-screen window is active, and the shape used without a compositor."""

import os
import queue
import socket
import subprocess
import threading
import time
import unittest

from sessao import PORTA, ENDERECO, Sessao, esperar

AUXILIAR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "janela_auxiliar.py")
LARGURA, ALTURA = 1280, 800
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")


class Auxiliar:
    """A helper window whose printed lines arrive in a queue."""

    def __init__(self, sessao, *args):
        self.p = subprocess.Popen(["/usr/bin/python3", AUXILIAR, *args], env=sessao.env,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        sessao.processos.append(self.p)
        self.linhas = queue.Queue()
        threading.Thread(target=self._ler, daemon=True).start()
        self.proxima(motivo="janela auxiliar pronta")

    def _ler(self):
        for linha in self.p.stdout:
            self.linhas.put(linha.strip())

    def proxima(self, limite=10.0, motivo="linha da janela auxiliar"):
        try:
            return self.linhas.get(timeout=limite)
        except queue.Empty:
            raise AssertionError(f"esperou {limite} s por: {motivo}")

    def fechar(self):
        self.p.terminate()
        self.p.wait(5)


def mapeada(s, janela):
    return s.geometria(janela).get("mapa") == "IsViewable"


class Janela(unittest.TestCase):
    def test_posicao_topo_e_clique_que_atravessa(self):
        with Sessao(largura=LARGURA, altura=ALTURA) as s:
            fundo = Auxiliar(s)
            s.abrir_nimbra()
            ilha = s.esperar_aberta()

            g = s.geometria(ilha)
            self.assertEqual((g["x"], g["y"], g["w"], g["h"]), ((LARGURA - 460) // 2, 0, 460, 400))
            pilha = s.rodar(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"]).stdout
            ids = [int(x, 16) for x in pilha.split("#", 1)[1].replace(",", " ").split()]
            fundo_id = s.janelas("auxiliar-fundo")[0]
            self.assertGreater(ids.index(ilha), ids.index(fundo_id), "a ilha fica acima das outras janelas")

            meio = LARGURA // 2
            # Inside the window but far from the island: the click reaches the window underneath.
            s.rodar(["xdotool", "mousemove", str(meio), "300"])
            time.sleep(0.5)
            s.rodar(["xdotool", "click", "1"])
            self.assertEqual(fundo.proxima(motivo="clique atravessando a ilha"), f"clique {meio} 300")

            # Over the island (the page reported its rectangle): the island takes the click.
            s.rodar(["xdotool", "mousemove", str(meio), "20"])
            time.sleep(0.5)
            s.rodar(["xdotool", "click", "1"])
            s.foto("janela-ponteiro-na-ilha")
            # Away again: click-through is back, and the first click never reached the window.
            s.rodar(["xdotool", "mousemove", str(meio + 100), "300"])
            time.sleep(0.5)
            s.rodar(["xdotool", "click", "1"])
            self.assertEqual(fundo.proxima(motivo="clique depois de sair da ilha"), f"clique {meio + 100} 300")

    def test_tela_cheia_esconde_e_volta(self):
        with Sessao(largura=LARGURA, altura=ALTURA) as s:
            s.abrir_nimbra()
            ilha = s.esperar_aberta()
            # Full screen through the window manager, then a window that just covers the screen.
            for modo in ("--cheia", "--cobre"):
                cheia = Auxiliar(s, modo)
                esperar(lambda: not mapeada(s, ilha), 6.0, motivo=f"ilha escondida ({modo})")
                cheia.fechar()
                esperar(lambda: mapeada(s, ilha), 6.0, motivo=f"ilha de volta ({modo})")

    def test_pedido_mostra_a_ilha_sobre_a_tela_cheia(self):
        with Sessao(largura=LARGURA, altura=ALTURA) as s:
            s.abrir_nimbra()
            ilha = s.esperar_aberta()
            Auxiliar(s, "--cheia")
            esperar(lambda: not mapeada(s, ilha), 6.0, motivo="ilha escondida")

            # A held permission request: the bridge shows the island at once, and it stays shown
            # across full-screen checks while the request waits.
            with open(os.path.join(FIXTURES, "ganchos", "permission_request.json"), "rb") as f:
                corpo = f.read()
            cliente = socket.create_connection(("127.0.0.1", PORTA), timeout=10)
            cliente.sendall(b"POST /claude/permissao HTTP/1.1\r\nHost: " + ENDERECO.encode() + b"\r\n"
                            b"Content-Type: application/json\r\nConnection: keep-alive\r\n"
                            b"Content-Length: " + str(len(corpo)).encode() + b"\r\n\r\n" + corpo)
            esperar(lambda: mapeada(s, ilha), 3.0, motivo="ilha mostrada pelo pedido")
            time.sleep(3.5)
            self.assertTrue(mapeada(s, ilha), "a ilha sumiu com o pedido esperando")

            # Claude Code gives up: the request ends, the page drops urgente, the island hides again.
            cliente.close()
            esperar(lambda: not mapeada(s, ilha), 6.0, motivo="ilha escondida de novo")

    def test_sem_compositor_so_a_ilha_aparece(self):
        with Sessao(compositor=False, largura=LARGURA, altura=ALTURA) as s:
            s.abrir_nimbra()
            ilha = s.esperar_aberta()

            def extensao():
                saida = s.rodar(["xwininfo", "-shape", "-id", str(ilha)]).stdout
                for linha in saida.splitlines():
                    if "Window shape extents:" in linha:
                        return linha.split(":", 1)[1].strip()
                return None

            # The window shows only the reported island rectangle (centred, 8 px down), no black box.
            esperar(lambda: extensao() not in (None, "460x400+0+0"), 10.0, motivo="forma da ilha")
            tamanho, x, y = extensao().split("+")
            w, h = (int(v) for v in tamanho.split("x"))
            self.assertEqual(int(y), 8)
            self.assertLess(w, 460)
            self.assertLess(h, 400)
            self.assertLessEqual(abs(int(x) + w / 2 - 230), 1)
            s.foto("janela-sem-compositor")


if __name__ == "__main__":
    unittest.main()
