"""Permission card in the real program under Xvfb, beside a bare WebKitGTK window answering the
same kind of held request (bench/nua.py), in the same session: hook POST -> card fully drawn,
CPU of all processes while the card is shown, and click on the green button -> HTTP answer.
Screen captures are polled, so the first figure is as fine as one capture.

The CPU while the card stays up is set beside a bare window showing a comparable card (the
island's shadow, a blinking glowing dot and a shrinking deadline bar, stepped at the same moments),
and, as before, beside the bare window's still card. On a desktop without a GPU driver every change
on screen is rasterised in software, so a blinking card costs far more than a still one in any
window; the first floor is what the look itself costs."""

import json
import os
import statistics
import sys
import threading
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
sys.path.insert(0, os.path.dirname(__file__))

from figuras import cpu_ms_por_s, figura  # noqa: E402
from nua import Ponto, abrir_janela_nua  # noqa: E402
from sessao import Sessao, esperar  # noqa: E402
from tela import VERDE  # noqa: E402
from test_cartao import URL, Ilha, corpo_do_pedido  # noqa: E402

VEZES = 8
# A card's first seconds carry its arrival (the island's attention pulse, the guard); a card
# stays up for up to two minutes, so what it costs after them is measured apart.
CPU_CHEGADA_S = 3.0
CPU_S = 10.0
# "Permitir" during the card's guard time: the button at 40 % over the black card. The card
# counts as drawn in either shade: the bare window has no guard, so the figure is the drawing.
VERDE_NA_GUARDA = tuple(round(c * 0.4) for c in VERDE)


class Pedido(threading.Thread):
    def __init__(self, url, corpo):
        super().__init__(daemon=True)
        self.url, self.corpo, self.status = url, corpo, None

    def run(self):
        req = urllib.request.Request(self.url, data=self.corpo, method="POST",
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=150) as r:
            r.read()
            self.status = r.status


def medir(s, ilha, url, raiz):
    """Medians over VEZES cards: (POST -> card drawn ms, click -> answer ms), and the CPU
    (ms/s) of `raiz` and its children over the first card's arrival and after it."""
    desenho, resposta, cpu = [], [], (None, None)
    for n in range(VEZES):
        pedido = Pedido(url, corpo_do_pedido())
        t0 = time.monotonic()
        pedido.start()
        achado = esperar(lambda: ilha.cartao((VERDE, VERDE_NA_GUARDA)), 20, 0.005, "cartão")
        desenho.append(time.monotonic() - t0)
        if n == 0:
            cpu = (cpu_ms_por_s(raiz, CPU_CHEGADA_S), cpu_ms_por_s(raiz, CPU_S))
        esperar(ilha.cartao, 20, motivo="fim da guarda do cartão")
        time.sleep(0.3)
        _, verde = achado
        s.rodar(["xdotool", "mousemove", str((verde[0] + verde[2]) // 2), str((verde[1] + verde[3]) // 2)])
        time.sleep(0.3)
        t1 = time.monotonic()
        s.rodar(["xdotool", "click", "--delay", "0", "1"])
        pedido.join(10)
        if pedido.status != 200:
            raise SystemExit("o clique não teve resposta: um clique perdido")
        resposta.append(time.monotonic() - t1)
        ilha.afastar_ponteiro()
        esperar(ilha.sem_cartao, motivo="cartão fechado")
        time.sleep(0.5)
    return statistics.median(desenho) * 1000, statistics.median(resposta) * 1000, cpu


def main():
    with Sessao() as s:
        s.abrir_nimbra()
        ilha = Ilha(s, s.esperar_aberta())
        verde = esperar(ilha.botao_verde, 20, motivo="aviso de boas-vindas")
        ilha.clicar(verde[0] - 30, (verde[1] + verde[3]) // 2, lambda: ilha.botao_verde() != verde)
        time.sleep(1.0)
        n_desenho, n_resposta, n_cpu = medir(s, ilha, URL, s.nimbra.pid)
        s.fechar_nimbra()

        ponto = Ponto()
        nua = abrir_janela_nua(s, ponto, ilha.g["w"], ilha.g["h"], ilha.g["x"])
        janela = esperar(lambda: s.janelas("janela nua", visiveis=True), 60, motivo="janela nua")[0]
        time.sleep(2)
        base = Ilha(s, janela)
        b_desenho, b_resposta, b_cpu = medir(s, base, ponto.url + "pedido", nua.pid)
        nua.terminate()
        ponto.fechar()

        # The comparable card: the same look, blinking and shrinking as the island's does. A new
        # endpoint, because the closed window's long poll still waits on the old one's queue.
        ponto = Ponto()
        nua = abrir_janela_nua(s, ponto, ilha.g["w"], ilha.g["h"], ilha.g["x"], "vivo")
        janela = esperar(lambda: s.janelas("janela nua", visiveis=True), 60, motivo="janela nua")[0]
        time.sleep(2)
        base = Ilha(s, janela)
        pedido = Pedido(ponto.url + "pedido", corpo_do_pedido())
        pedido.start()
        esperar(base.cartao, 20, 0.005, "cartão da janela nua")
        time.sleep(CPU_CHEGADA_S)
        v_cpu = cpu_ms_por_s(nua.pid, CPU_S)
        nua.terminate()
        ponto.fechar()

    figura("POST -> cartão desenhado", n_desenho, b_desenho, "ms")
    figura("clique -> resposta HTTP", n_resposta, b_resposta, "ms")
    figura("CPU nos 3 s de chegada do cartão", n_cpu[0], b_cpu[0], "ms/s")
    figura("CPU com o cartão na tela, depois", n_cpu[1], v_cpu, "ms/s")
    figura("  o mesmo, piso de cartão parado", n_cpu[1], b_cpu[1], "ms/s")


if __name__ == "__main__":
    main()
