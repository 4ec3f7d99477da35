"""A player on the real program's private bus publishes what an attacker would: a title of
megabytes, covers that are a FIFO, a process's environment under /proc (directly and through a
link), and http covers on this machine. The media thread must go on following players, every text
reaches the island cut, no cover leaves a regular file or a public address, a permission card sent
meanwhile appears in its usual time, and the program's memory stays bounded."""

import http.server
import json
import os
import queue
import subprocess
import threading
import time
import unittest

from sessao import Sessao, esperar
from test_cartao import Ilha, Pedido, corpo_do_pedido

AQUI = os.path.dirname(os.path.abspath(__file__))
# The card normally shows within a second or two; an island frozen by a page parser took a minute.
PRAZO_DO_CARTAO_S = 15


class Player:
    """player_hostil.py, fed tracks on its standard input."""

    def __init__(self, sessao):
        self.p = subprocess.Popen(["/usr/bin/python3", os.path.join(AQUI, "player_hostil.py")], env=sessao.env,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        sessao.processos.append(self.p)
        self.linhas = queue.Queue()
        threading.Thread(target=lambda: [self.linhas.put(l.strip()) for l in self.p.stdout], daemon=True).start()
        self.esperar("pronta")

    def esperar(self, linha):
        try:
            obtida = self.linhas.get(timeout=15)
        except queue.Empty:
            raise AssertionError(f"o player não disse {linha!r}") from None
        if obtida != linha:
            raise AssertionError(f"o player disse {obtida!r} em vez de {linha!r}")

    def tocar(self, n, titulo, capa="", artista="Banda"):
        self.p.stdin.write(json.dumps({"titulo": titulo, "artista": artista, "capa": capa}) + "\n")
        self.p.stdin.flush()
        self.esperar(f"faixa {n}")


class ServidorDeCapas(http.server.ThreadingHTTPServer):
    """Serves a PNG, or a redirect to itself, on loopback, and counts every request."""

    def __init__(self, png):
        self.pedidos = []
        servidor = self

        class Pedido(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                servidor.pedidos.append(self.path)
                if self.path == "/desvio":
                    self.send_response(302)
                    self.send_header("Location", "/capa.png")
                    self.end_headers()
                    return
                self.send_response(200)
                self.send_header("Content-Type", "image/png")
                self.end_headers()
                self.wfile.write(png)

            def log_message(self, *_):
                pass

        super().__init__(("127.0.0.1", 0), Pedido)
        threading.Thread(target=self.serve_forever, daemon=True).start()


def memoria_de_pico_kb(pid):
    with open(f"/proc/{pid}/status", encoding="utf-8") as f:
        return next(int(l.split()[1]) for l in f if l.startswith("VmHWM:"))


class MidiaHostil(unittest.TestCase):
    def test_player_hostil_nao_trava_nem_vaza(self):
        with Sessao() as s:
            try:
                self.percorrer(s)
            except Exception:
                s.foto("midia-hostil-falha")
                raise

    def eventos(self, s):
        with open(os.path.join(s.pasta, "nimbra.stderr"), encoding="utf-8", errors="replace") as f:
            linhas = f.read().splitlines()
        return [json.loads(l.split(" ", 3)[3]) for l in linhas if l.startswith("evento * midia ")]

    def evento_de(self, s, titulo):
        """The first `midia` event whose title starts with `titulo`."""
        def achar():
            return next(([e] for e in self.eventos(s) if e and e["titulo"].startswith(titulo)), None)
        return esperar(achar, 20, motivo=f"evento de mídia de {titulo!r}")[0]

    def percorrer(self, s):
        png = os.path.join(s.pasta, "capa.png")
        subprocess.run(["convert", "-size", "8x8", "xc:#ff00ff", png], check=True)
        with open(png, "rb") as f:
            servidor = ServidorDeCapas(f.read())
        self.addCleanup(servidor.shutdown)
        porta = servidor.server_address[1]
        fifo = os.path.join(s.pasta, "capa-fifo.png")
        os.mkfifo(fifo)
        link = os.path.join(s.pasta, "capa-link.png")
        os.symlink("/proc/self/environ", link)

        nimbra = s.abrir_nimbra(env={"NIMBRA_DEPURAR": "1"})
        ilha = Ilha(s, s.esperar_aberta())
        ilha.dispensar_boas_vindas()
        ilha.afastar_ponteiro()
        player = Player(s)
        self.addCleanup(player.p.stdout.close)
        self.addCleanup(player.p.stdin.close)

        # 20 MB of words as the title, with a FIFO for a cover; a permission card meanwhile.
        enorme = "palavra " * (20 * 1024 * 1024 // 8)
        player.tocar(1, enorme, "file://" + fifo, artista=" " * 100000 + "x")
        pedido = Pedido(corpo_do_pedido())
        inicio = time.monotonic()
        pedido.start()
        esperar(ilha.cartao, PRAZO_DO_CARTAO_S, motivo="cartão enquanto o título enorme chega")
        self.assertLess(time.monotonic() - inicio, PRAZO_DO_CARTAO_S)
        e = self.evento_de(s, "palavra palavra")
        self.assertEqual(len(e["titulo"]), 300)
        self.assertTrue(e["titulo"].endswith("…"), e["titulo"][-10:])
        self.assertLessEqual(len(e["artista"]), 300)
        self.assertIsNone(e["capa"])

        # Each cover below is refused; the thread is not stuck on the FIFO, since each track is seen.
        casos = [
            ("proc", "file:///proc/self/environ"),
            ("link para o proc", "file://" + link),
            ("dispositivo", "file:///dev/zero"),
            ("http no loopback", f"http://127.0.0.1:{porta}/capa.png"),
            ("http pelo nome local", f"http://localhost:{porta}/desvio"),
        ]
        for n, (nome, capa) in enumerate(casos, start=2):
            player.tocar(n, f"Faixa {nome}", capa)
            self.assertIsNone(self.evento_de(s, f"Faixa {nome}")["capa"], nome)
        self.assertEqual(servidor.pedidos, [])

        # A regular file is still a cover.
        player.tocar(len(casos) + 2, "Faixa comum", "file://" + png)
        self.assertTrue(self.evento_de(s, "Faixa comum")["capa"].startswith("data:image/png;base64,"))

        # A title of 20 MB read a few times over would show here; the program needs far less.
        self.assertLess(memoria_de_pico_kb(nimbra.pid), 600 * 1024)


if __name__ == "__main__":
    unittest.main()
