"""Idle CPU of all Nimbra processes with nothing live, the pointer far from the island and then
resting on it, beside a bare WebKitGTK window of the same size (bench/nua.py) with the pointer far
and resting on it, in the same session."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from figuras import cpu_ms_por_s, figura  # noqa: E402
from nua import Ponto, abrir_janela_nua  # noqa: E402
from sessao import Sessao, esperar  # noqa: E402

# At rest, a web process wakes now and then for its own housekeeping, up to some 20 ms each time,
# in any window. Its look at its memory comes every 2 min in Nimbra (every 30 s in the bare
# window): a window of a whole number of those periods gives each side its fair share of them.
JANELA_S = 120.0
# Start-up (the first page's fonts, the welcome notice coming in) is over well before this; what is
# measured after it is what waiting costs.
ASSENTAR_S = 10.0


def longe_e_perto(s, raiz, g):
    s.rodar(["xdotool", "mousemove", "20", "700"])
    longe = cpu_ms_por_s(raiz, JANELA_S)
    s.rodar(["xdotool", "mousemove", str(g["x"] + g["w"] // 2), str(g["y"] + 20)])
    # Resting: what the arrival sets off (the island's panel opening) is not part of it.
    time.sleep(2)
    perto = cpu_ms_por_s(raiz, JANELA_S)
    s.rodar(["xdotool", "mousemove", "20", "700"])
    return longe, perto


def main():
    with Sessao() as s:
        s.abrir_nimbra()
        g = s.geometria(s.esperar_aberta())
        time.sleep(ASSENTAR_S)
        n_longe, n_perto = longe_e_perto(s, s.nimbra.pid, g)
        s.fechar_nimbra()

        ponto = Ponto()
        nua = abrir_janela_nua(s, ponto, g["w"], g["h"], g["x"])
        janela = esperar(lambda: s.janelas("janela nua", visiveis=True), 60, motivo="janela nua")[0]
        time.sleep(ASSENTAR_S)
        b_longe, b_perto = longe_e_perto(s, nua.pid, s.geometria(janela))
        nua.terminate()
        ponto.fechar()

    figura("CPU ociosa, ponteiro longe", n_longe, b_longe, "ms/s")
    figura("CPU ociosa, ponteiro na ilha", n_perto, b_perto, "ms/s")


if __name__ == "__main__":
    main()
