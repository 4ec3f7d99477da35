"""Idle CPU of the core process while the pointer thread polls: pointer far from the island
(150 ms cycles) and near it (40 ms cycles), beside a bare process that only sleeps."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from sessao import Sessao  # noqa: E402

JANELA_S = 10.0
TIQUE = os.sysconf("SC_CLK_TCK")


def cpu_s(pid):
    with open(f"/proc/{pid}/stat") as f:
        campos = f.read().rsplit(")", 1)[1].split()
    return (int(campos[11]) + int(campos[12])) / TIQUE  # utime + stime


def medir(pid):
    antes, t0 = cpu_s(pid), time.monotonic()
    time.sleep(JANELA_S)
    return (cpu_s(pid) - antes) / (time.monotonic() - t0)


def main():
    with Sessao() as s:
        s.abrir_nimbra()
        s.esperar_aberta()
        time.sleep(3)  # let start-up work settle
        pid = s.nimbra.pid
        s.rodar(["xdotool", "mousemove", "20", "700"])
        longe = medir(pid)
        s.rodar(["xdotool", "mousemove", "640", "300"])  # in the window, outside the island: near
        perto = medir(pid)
        dorme = subprocess.Popen(["sleep", str(JANELA_S + 5)])
        base = medir(dorme.pid)
        dorme.kill()
    for nome, v in (("ponteiro longe (150 ms)", longe), ("ponteiro perto (40 ms)", perto),
                    ("processo que só dorme", base)):
        print(f"{nome:28s} CPU {v * 1000:7.2f} ms/s ({v * 100:.3f} % de um núcleo)")


if __name__ == "__main__":
    main()
