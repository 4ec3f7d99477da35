"""Permission card in the real program under Xvfb, beside a bare WebKitGTK window answering the
same kind of held request (bench/nua.py), in the same session. Figures:
- POST -> card's first frame: from the hook's POST to the first screen capture in which anything
  of the card shows below the closed island (the island growing, or the card fading in). This is
  the program's own delay before the card's entrance starts: bridge, core, event to the page,
  render, first frame. Its floor is the bare window's POST -> card drawn.
- POST -> card drawn: to the first capture with the card whole (the waiting dot, lit or in its dim
  beat, and the green button, dimmed during the guard time or lit). It includes whatever entrance
  motion the island gives the card, which the bare window does not have.
- CPU over the card's first 3 s (its arrival) and after them (the median of three 5 s windows).
  Both are set beside a bare window showing a comparable card (coming in with the island's fade
  and attention pulse, then the island's shadow, a blinking glowing dot and a shrinking deadline
  bar, stepped at the same moments) and, as before, beside the bare window's still card. On a
  desktop without a GPU driver every change on screen is rasterised in software, so a blinking
  card costs far more than a still one in any window: the first floor is what the look itself
  costs.
- POST -> card drawn for a command of 8,000 letters each followed by a hidden character (U+202E),
  beside the ordinary card of the same run: the markers of hidden characters must cost the card
  what as many letters do.
- click -> HTTP answer: on "Permitir", an XTest button press held for 80 ms, as a quick click by
  hand is, timed from its release (when a click takes effect) to the answer of the held request.
  Also with the press and the release sent together: the island's button shrinks when pressed,
  and the frame that starts it is then drawn between the two; a hand that holds the button
  longer lets it be drawn before the release.
Screen captures are polled, so the drawing figures are as fine as one capture (a few ms); each
time is taken when the capture returns. The hook's client runs in this process, so the loop that
waits for the card does little work in Python between captures."""

import ctypes
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
sys.path.insert(0, os.path.dirname(__file__))

from figuras import cpu_ms_por_s, figura  # noqa: E402
from nua import Ponto, abrir_janela_nua  # noqa: E402
from sessao import Sessao, esperar  # noqa: E402
from tela import AMARELO, VERDE  # noqa: E402
from test_cartao import URL, Ilha, Pedido, corpo_do_pedido  # noqa: E402

# Even cards are clicked as by hand, odd ones with the press and the release together.
VEZES = 12
# A quick click by hand holds the button for some 60 to 120 ms.
SEGURAR_S = 0.08
# A card's first seconds carry its arrival (the island's attention pulse, the guard); a card
# stays up for up to two minutes, so what it costs after them is measured apart.
CPU_CHEGADA_S = 3.0
# After them: the median of three windows. On a shared machine a neighbour's burst makes the
# same frames cost more for a while, and one window of three may catch it.
CPU_S = 5.0


def cpu_do_cartao(raiz):
    """CPU (ms/s) of `raiz` and its children over a card's arrival and after it."""
    chegada = cpu_ms_por_s(raiz, CPU_CHEGADA_S)
    return chegada, statistics.median(cpu_ms_por_s(raiz, CPU_S) for _ in range(3))
# "Permitir" during the card's guard time: the button at 40 % over the black card. The card
# counts as drawn in either shade: the bare window has no guard, so the figure is the drawing.
VERDE_NA_GUARDA = tuple(round(c * 0.4) for c in VERDE)
# The waiting dot blinks, dimmed to 30 % for 600 ms of every 1.8 s: a card that arrives in the dim
# beat is drawn all the same. Without this shade the figure waited up to 600 ms for the beat.
AMARELO_APAGADO = tuple(round(c * 0.3) for c in AMARELO)
# Rows of the window below the closed island (8 px from the top, 34 px tall) and a margin: the
# first change there is the card's first frame. The closed line's own blink stays above it.
ABAIXO_DA_ILHA = 8 + 34 + 6
# Between captures: each one keeps the X server busy for a moment, and a loop with no pause would
# slow down whichever window talks to the server more.
PAUSA_S = 0.008
# Changed bits that make a new picture: a card changes hundreds of thousands.
BITS_DE_UM_QUADRO = 20000


class Clique:
    """A button press and release sent with XTest on its own connection: no helper process starts
    between the clock and the click."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.tela = self.x11.XOpenDisplay(display.encode())
        if not self.tela:
            raise RuntimeError(f"não abriu a tela {display}")

    def clicar(self, segurar_s=0.0):
        """Presses, holds for `segurar_s` and releases; the monotonic time of the release (with no
        hold, both go in one flush, so that is also the time of the press)."""
        self.xtst.XTestFakeButtonEvent(self.tela, 1, 1, 0)
        if segurar_s:
            self.x11.XFlush(self.tela)
            time.sleep(segurar_s)
        t = time.monotonic()
        self.xtst.XTestFakeButtonEvent(self.tela, 1, 0, 0)
        self.x11.XFlush(self.tela)
        return t

    def fechar(self):
        self.x11.XCloseDisplay(self.tela)


def quieta(ilha, corte, limite=5.0):
    """The window's rows from `corte` down once two captures 0.1 s apart agree: the last card's
    exit and the island's shrinking are over."""
    antes = ilha.quadro().dados[corte:]
    fim = time.monotonic() + limite
    while time.monotonic() < fim:
        time.sleep(0.1)
        agora = ilha.quadro().dados[corte:]
        if agora == antes:
            return agora
        antes = agora
    raise AssertionError("a janela não parou de mudar")


def mudou(agora, antes):
    """Whether a capture shows something new: more than a few pixels changed. The compositor
    now and then redraws a stray pixel or two, which is not the card."""
    if agora == antes:
        return False
    return (int.from_bytes(agora, "big") ^ int.from_bytes(antes, "big")).bit_count() > BITS_DE_UM_QUADRO


def desenho(ilha, t0, base, corte, limite=20.0):
    """(s to the first frame that differs from `base` below `corte`, s to the card whole, the
    card's (frame, green box)), from `t0`."""
    primeiro = None
    fim = t0 + limite
    while time.monotonic() < fim:
        q = ilha.quadro()
        t = time.monotonic() - t0
        if primeiro is None:
            if not mudou(q.dados[corte:], base):
                time.sleep(PAUSA_S)
                continue
            primeiro = t
        achado = ilha.cartao((VERDE, VERDE_NA_GUARDA), q, (AMARELO, AMARELO_APAGADO))
        if achado:
            return primeiro, t, achado
        time.sleep(PAUSA_S)
    raise AssertionError(f"esperou {limite} s pelo cartão")


# A command whose every letter is followed by a hidden direction mark.
OCULTOS = {"command": "a\u202e" * 8000, "description": "Oito mil caracteres invisíveis"}


def medir(s, ilha, url, raiz, clique, corpo=None, vezes=VEZES):
    """Medians over `vezes` cards of `corpo` (the fixture's by default): (POST -> card's first
    frame ms, POST -> card drawn ms, held click -> answer ms, instant click -> answer ms), and the
    CPU (ms/s) of `raiz` and its children over the first card's arrival and after it."""
    primeiro, inteiro, segurado, junto, cpu = [], [], [], [], (None, None)
    corte = ABAIXO_DA_ILHA * ilha.quadro().passo
    for n in range(vezes):
        base = quieta(ilha, corte)
        pedido = Pedido(corpo or corpo_do_pedido(), url)
        t0 = time.monotonic()
        pedido.start()
        p, d, achado = desenho(ilha, t0, base, corte)
        primeiro.append(p)
        inteiro.append(d)
        if n == 0:
            cpu = cpu_do_cartao(raiz)
        esperar(ilha.cartao, 20, motivo="fim da guarda do cartão")
        time.sleep(0.3)
        _, verde = achado
        s.rodar(["xdotool", "mousemove", str((verde[0] + verde[2]) // 2), str((verde[1] + verde[3]) // 2)])
        time.sleep(0.3)
        t1 = clique.clicar(SEGURAR_S if n % 2 == 0 else 0.0)
        pedido.join(10)
        if pedido.status != 200:
            raise SystemExit("o clique não teve resposta: um clique perdido")
        (segurado if n % 2 == 0 else junto).append(time.monotonic() - t1)
        ilha.afastar_ponteiro()
        esperar(ilha.sem_cartao, motivo="cartão fechado")
        time.sleep(0.7)  # the island's shrinking, before the next capture of the window at rest
    mediana = lambda v: statistics.median(v) * 1000  # noqa: E731
    return mediana(primeiro), mediana(inteiro), (mediana(segurado), mediana(junto)), cpu


def main():
    with Sessao() as s:
        clique = Clique(s.env["DISPLAY"])
        s.abrir_nimbra()
        ilha = Ilha(s, s.esperar_aberta())
        ilha.dispensar_boas_vindas()
        time.sleep(1.0)
        n_primeiro, n_desenho, n_resposta, n_cpu = medir(s, ilha, URL, s.nimbra.pid, clique)
        _, o_desenho, _, _ = medir(s, ilha, URL, s.nimbra.pid, clique, corpo_do_pedido(tool_input=OCULTOS), 4)
        s.fechar_nimbra()

        ponto = Ponto()
        nua = abrir_janela_nua(s, ponto, ilha.g["w"], ilha.g["h"], ilha.g["x"])
        janela = esperar(lambda: s.janelas("janela nua", visiveis=True), 60, motivo="janela nua")[0]
        time.sleep(2)
        base = Ilha(s, janela)
        _, b_desenho, b_resposta, b_cpu = medir(s, base, ponto.url + "pedido", nua.pid, clique)
        nua.terminate()
        ponto.fechar()
        clique.fechar()

        # The comparable card: the same look, blinking and shrinking as the island's does. A new
        # endpoint, because the closed window's long poll still waits on the old one's queue.
        ponto = Ponto()
        nua = abrir_janela_nua(s, ponto, ilha.g["w"], ilha.g["h"], ilha.g["x"], "vivo")
        janela = esperar(lambda: s.janelas("janela nua", visiveis=True), 60, motivo="janela nua")[0]
        time.sleep(2)
        base = Ilha(s, janela)
        pedido = Pedido(corpo_do_pedido(), ponto.url + "pedido")
        pedido.start()
        esperar(base.cartao, 20, 0.005, "cartão da janela nua")
        v_cpu = cpu_do_cartao(nua.pid)
        nua.terminate()
        ponto.fechar()

    # The bare card has no entrance: drawn whole in its first frame, it is the floor of both.
    figura("POST -> primeiro quadro do cartão", n_primeiro, b_desenho, "ms")
    figura("POST -> cartão desenhado", n_desenho, b_desenho, "ms")
    figura("POST -> cartão desenhado, 8.000 invisíveis", o_desenho, n_desenho, "ms")
    figura("clique -> resposta HTTP", n_resposta[0], b_resposta[0], "ms")
    figura("  o mesmo, soltar junto do apertar", n_resposta[1], b_resposta[1], "ms")
    figura("CPU nos 3 s de chegada do cartão", n_cpu[0], v_cpu[0], "ms/s")
    figura("  o mesmo, piso de cartão parado", n_cpu[0], b_cpu[0], "ms/s")
    figura("CPU com o cartão na tela, depois", n_cpu[1], v_cpu[1], "ms/s")
    figura("  o mesmo, piso de cartão parado", n_cpu[1], b_cpu[1], "ms/s")


if __name__ == "__main__":
    main()
