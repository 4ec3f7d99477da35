"""The real program under Xvfb following a real mpv (MPRIS plug-in) on the private session bus:
`midia` events the island gets per track change, over next/previous on a two-file playlist. The
floor is the one event a change needs."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from figuras import figura  # noqa: E402
from sessao import Sessao, esperar  # noqa: E402
from test_midia import MPRIS, PLAYER, fazer_faixa  # noqa: E402

TROCAS = 20


def eventos(s):
    with open(os.path.join(s.pasta, "nimbra.stderr"), encoding="utf-8", errors="replace") as f:
        return sum(1 for l in f if l.startswith("evento * midia "))


def main():
    with Sessao(compositor=False) as s:
        faixas = [os.path.join(s.pasta, f"faixa{i}.ogg") for i in (1, 2)]
        for i, f in enumerate(faixas):
            fazer_faixa(f, f"Faixa {i + 1}")
        s.iniciar(["mpv", "--no-config", "--ao=null", "--vo=null", "--idle=no", f"--script={MPRIS}", *faixas],
                  saida="mpv.log")

        def chamar(metodo, *args):
            return s.rodar(["gdbus", "call", "--session", "--dest", PLAYER, "--object-path", "/org/mpris/MediaPlayer2",
                            "--method", metodo, *args]).stdout

        esperar(lambda: "Playing" in chamar("org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2.Player",
                                            "PlaybackStatus"), 20, motivo="mpv tocando")
        s.abrir_nimbra(env={"NIMBRA_DEPURAR": "1"})
        s.esperar_aberta()
        esperar(lambda: eventos(s) >= 1, 20, motivo="primeiro evento")
        time.sleep(2)
        por_troca = []
        for i in range(TROCAS):
            n = eventos(s)
            chamar("org.mpris.MediaPlayer2.Player." + ("Next" if i % 2 == 0 else "Previous"))
            esperar(lambda: eventos(s) > n, 15, motivo="evento da troca")
            time.sleep(1.5)  # anything more the change would bring
            por_troca.append(eventos(s) - n)

    media = sum(por_troca) / len(por_troca)
    print(f"{'eventos midia por troca de faixa (mpv, ' + str(TROCAS) + ' trocas)':44} {media:9.2f} eventos  "
          f"piso {1:9.2f}   razão {media:.2f}   (máx {max(por_troca)})")
    figura("eventos midia por troca de faixa", media, 1, "evt")


if __name__ == "__main__":
    main()
