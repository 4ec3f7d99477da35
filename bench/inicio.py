"""Start-up and idle cost: start -> the island's first frame on screen (median of 5 warm starts),
then idle CPU and total PSS of all Nimbra processes (core + web processes) over 30 s with the
island closed, beside the same figures for a bare WebKitGTK window, measured in the same run.

Start is timed to the first screen capture in which anything of the page shows where the window
sits: the island maps its window only once its page is ready, while a bare window maps at once and
paints its page later, so "mapped" would not compare the same moment. The bare window for that
figure is the one of bench/nua.py showing its lyric line (text on a black card, like the island's
first frame); the idle figures keep the island's own page in it."""

import os
import signal
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from sessao import Sessao, esperar  # noqa: E402

sys.path.insert(0, os.path.dirname(__file__))
from figuras import cpu_ms_por_s, descendentes, figura  # noqa: E402
from nua import Ponto, abrir_janela_nua  # noqa: E402
from tela import Tela  # noqa: E402

JANELA_NUA = r'''
import sys, gi
gi.require_version("Gtk", "3.0"); gi.require_version("WebKit2", "4.1")
from gi.repository import Gtk, Gdk, WebKit2
w = Gtk.Window(title="janela nua"); w.set_default_size(460, 400); w.set_decorated(False)
v = w.get_screen().get_rgba_visual()
if v: w.set_visual(v)
w.set_app_paintable(True)
wv = WebKit2.WebView(); wv.set_background_color(Gdk.RGBA(0, 0, 0, 0))
s = wv.get_settings(); s.set_allow_file_access_from_file_urls(True); s.set_allow_universal_access_from_file_urls(True)
w.add(wv); wv.load_uri("file://" + sys.argv[1]); w.show_all(); Gtk.main()
'''

SEGUNDOS = float(os.environ.get("NIMBRA_BENCH_SEGUNDOS", "30"))


def pss_mb(pids):
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for linha in f:
                    if linha.startswith("Pss:"):
                        total += int(linha.split()[1])
        except OSError:
            pass
    return total / 1024


def ocioso(raiz):
    """(CPU in ms/s, PSS in MB, number of processes) of `raiz` and its descendants."""
    cpu = cpu_ms_por_s(raiz, SEGUNDOS)
    pids = descendentes(raiz)
    return cpu, pss_mb(pids), len(pids)


def ate_o_primeiro_quadro(tela, x, iniciar):
    """Seconds from `iniciar()` to the first capture of the 460 x 400 window at (x, 0) in which
    more than a few pixels changed from the still screen before it; what `iniciar` returned."""
    captura = lambda: tela.capturar(x, 0, 460, 400).dados  # noqa: E731
    antes = captura()
    # What the last window left (its closing, the compositor's fade) is over first.
    for _ in range(200):
        time.sleep(0.05)
        agora = captura()
        if agora == antes:
            break
        antes = agora
    fundo = int.from_bytes(antes, "big")

    def pintado():
        diferenca = (int.from_bytes(captura(), "big") ^ fundo).to_bytes(len(antes), "big")
        return len(diferenca) - diferenca.count(0) > 50

    inicio = time.monotonic()
    processo = iniciar()
    esperar(pintado, 60, 0.005, "primeiro quadro")
    return time.monotonic() - inicio, processo


def main():
    with Sessao() as s:
        tela = Tela(s.env["DISPLAY"])
        s.abrir_nimbra()
        x = s.geometria(s.esperar_aberta(60))["x"]
        s.fechar_nimbra()
        tempos = []
        for _ in range(5):
            t, _ = ate_o_primeiro_quadro(tela, x, s.abrir_nimbra)
            tempos.append(t)
            s.fechar_nimbra()
        print(f"início -> primeiro quadro da ilha: mediana {statistics.median(tempos) * 1000:.0f} ms "
              f"(de {', '.join(f'{t * 1000:.0f}' for t in tempos)} ms)")

        s.abrir_nimbra()
        s.esperar_aberta(60)
        time.sleep(3)
        cpu_n, pss_n, n = ocioso(s.nimbra.pid)
        print(f"nimbra ociosa {SEGUNDOS:.0f} s: CPU {cpu_n:.2f} ms/s, PSS {pss_n:.1f} MB em {n} processos")
        s.fechar_nimbra()

        pagina = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", "ui", "index.html"))
        ponto = Ponto()
        nuas = []
        for _ in range(5):
            t, nua = ate_o_primeiro_quadro(tela, x, lambda: abrir_janela_nua(s, ponto, 460, 400, x, "letra"))
            nuas.append(t)
            nua.send_signal(signal.SIGTERM)
            nua.wait(10)
        ponto.fechar()
        print(f"início -> primeiro quadro da janela nua: mediana {statistics.median(nuas) * 1000:.0f} ms "
              f"(de {', '.join(f'{t * 1000:.0f}' for t in nuas)} ms)")
        nua = s.iniciar(["/usr/bin/python3", "-c", JANELA_NUA, pagina])
        esperar(lambda: s.janelas("janela nua", visiveis=True), 60, motivo="janela nua")
        time.sleep(3)
        cpu_b, pss_b, n = ocioso(nua.pid)
        print(f"janela WebKitGTK nua {SEGUNDOS:.0f} s: CPU {cpu_b:.2f} ms/s, PSS {pss_b:.1f} MB em {n} processos")
        nua.send_signal(signal.SIGTERM)

    figura("início -> primeiro quadro na tela", statistics.median(tempos) * 1000, statistics.median(nuas) * 1000, "ms")
    figura("CPU ociosa, ilha fechada", cpu_n, cpu_b, "ms/s")
    figura("PSS de todos os processos", pss_n, pss_b, "MB")


if __name__ == "__main__":
    main()
