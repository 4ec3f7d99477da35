"""What every benchmark reports: one figure beside its floor measured in the same run. Each is
printed as a tab-separated FIGURA line, which scripts/bench gathers into one table."""

import collections
import os
import time

TICKS = os.sysconf("SC_CLK_TCK")


def figura(nome, valor, piso, unidade):
    print(f"FIGURA\t{nome}\t{valor:.2f}\t{piso:.2f}\t{unidade}", flush=True)


def descendentes(raiz):
    filhos = {}
    for p in os.listdir("/proc"):
        if p.isdigit():
            try:
                with open(f"/proc/{p}/stat") as f:
                    campos = f.read().rsplit(")", 1)[1].split()
                filhos.setdefault(int(campos[1]), []).append(int(p))
            except OSError:
                pass
    todos, fila = [], [raiz]
    while fila:
        p = fila.pop()
        todos.append(p)
        fila.extend(filhos.get(p, []))
    return todos


def cpu_s(pids):
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/stat") as f:
                campos = f.read().rsplit(")", 1)[1].split()
            total += int(campos[11]) + int(campos[12])
        except OSError:
            pass
    return total / TICKS


def cpu_ms_por_s(raiz, segundos):
    """CPU of a process and all its descendants (web processes included), in ms per second."""
    c0, t0 = cpu_s(descendentes(raiz)), time.monotonic()
    time.sleep(segundos)
    c1, t1 = cpu_s(descendentes(raiz)), time.monotonic()
    return 1000 * (c1 - c0) / (t1 - t0)


def cpu_por_processo(raiz, segundos):
    """CPU of `raiz` and its descendants in ms/s: the total and each process's share, by name."""
    def amostra():
        r = {}
        for p in descendentes(raiz):
            try:
                with open(f"/proc/{p}/stat") as f:
                    nome, resto = f.read().rsplit(")", 1)
                campos = resto.split()
                r[p] = (nome.split("(", 1)[1], int(campos[11]) + int(campos[12]))
            except OSError:
                pass
        return r
    a, t0 = amostra(), time.monotonic()
    time.sleep(segundos)
    b, t1 = amostra(), time.monotonic()
    partes = collections.Counter()
    for p, (nome, tiques) in b.items():
        partes[nome] += 1000 * (tiques - a.get(p, (nome, 0))[1]) / TICKS / (t1 - t0)
    return sum(partes.values()), dict(partes)
