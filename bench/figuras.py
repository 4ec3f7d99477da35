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


def _threads(p):
    """{tid: ns on CPU} of a process's live threads."""
    r = {}
    try:
        tids = os.listdir(f"/proc/{p}/task")
    except OSError:
        return r
    for t in tids:
        try:
            with open(f"/proc/{p}/task/{t}/schedstat") as f:
                r[t] = int(f.read().split()[0])
        except OSError:
            pass
    return r


def _ticks(p):
    """(name, clock ticks on CPU) of a whole process, ended threads included."""
    with open(f"/proc/{p}/stat") as f:
        nome, resto = f.read().rsplit(")", 1)
    campos = resto.split()
    return nome.split("(", 1)[1], int(campos[11]) + int(campos[12])


# The process-wide counter (in /proc/PID/stat) comes in 10 ms ticks: over a 30 s window, three
# processes resting at 1-2 ms/s each could be off by a whole 1 ms/s. Each thread's own counter
# (schedstat) is in nanoseconds, but a thread that ends takes its count with it, so the threads are
# read every PASSO_S and a thread that ends loses at most its last step.
PASSO_S = 0.25


def cpu_por_processo(raiz, segundos):
    """CPU of `raiz` and its descendants in ms/s: the total and each process's share, by name."""
    pids = descendentes(raiz)
    inicio = {}
    for p in pids:
        try:
            inicio[p] = _ticks(p)
        except OSError:
            pass
    vistos = {p: _threads(p) for p in pids}
    fino = collections.Counter()
    t0 = time.monotonic()
    fim = t0 + segundos
    while (agora := time.monotonic()) < fim:
        time.sleep(min(PASSO_S, fim - agora))
        # The whole process table only at the end: a process started meanwhile counts whole.
        for p in descendentes(raiz) if time.monotonic() >= fim else list(vistos):
            antes = vistos.setdefault(p, {})
            for t, ns in _threads(p).items():
                # A thread not seen before began after the last step: all of it counts.
                fino[p] += ns - antes.get(t, 0)
                antes[t] = ns
    t1 = time.monotonic()
    partes = collections.Counter()
    for p in vistos:
        try:
            nome, tiques = _ticks(p)
        except OSError:
            continue
        gasto = fino[p] / 1e9
        grosso = (tiques - inicio.get(p, (nome, 0))[1]) / TICKS
        # Threads that came and went between two steps are only in the coarse count: when it is
        # more than a tick above the fine one, it is the better figure.
        partes[nome] += 1000 * (grosso if grosso - gasto > 1 / TICKS else gasto) / (t1 - t0)
    return sum(partes.values()), dict(partes)


def cpu_ms_por_s(raiz, segundos):
    """CPU of a process and all its descendants (web processes included), in ms per second."""
    return cpu_por_processo(raiz, segundos)[0]
