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


def _amostra(pids):
    """{pid: (name, ns on CPU by its live threads, the process's clock ticks)}.

    The process-wide counter (in /proc/PID/stat) comes in 10 ms ticks: over a 30 s window, three
    processes resting at 1-2 ms/s each could be off by a whole 1 ms/s. Each thread's own counter
    (schedstat) is in nanoseconds, but a thread that ends takes its count with it; the ticks are
    kept to notice that."""
    r = {}
    for p in pids:
        try:
            with open(f"/proc/{p}/stat") as f:
                nome, resto = f.read().rsplit(")", 1)
            campos = resto.split()
            ns = 0
            for t in os.listdir(f"/proc/{p}/task"):
                try:
                    with open(f"/proc/{p}/task/{t}/schedstat") as f:
                        ns += int(f.read().split()[0])
                except OSError:
                    pass
            r[p] = (nome.split("(", 1)[1], ns, int(campos[11]) + int(campos[12]))
        except OSError:
            pass
    return r


def _gasto_s(antes, depois):
    """{name: CPU seconds} each process spent between two samples."""
    partes = collections.Counter()
    for p, (nome, ns, tiques) in depois.items():
        _, ns0, tiques0 = antes.get(p, (nome, 0, 0))
        fino, grosso = (ns - ns0) / 1e9, (tiques - tiques0) / TICKS
        # Threads that ended in between left only the coarse count behind: when it is more than
        # a tick above the fine one, it is the better figure.
        partes[nome] += grosso if grosso - fino > 1 / TICKS else max(fino, 0.0)
    return partes


def cpu_ms_por_s(raiz, segundos):
    """CPU of a process and all its descendants (web processes included), in ms per second."""
    return cpu_por_processo(raiz, segundos)[0]


def cpu_por_processo(raiz, segundos):
    """CPU of `raiz` and its descendants in ms/s: the total and each process's share, by name."""
    a, t0 = _amostra(descendentes(raiz)), time.monotonic()
    time.sleep(segundos)
    b, t1 = _amostra(descendentes(raiz)), time.monotonic()
    partes = {nome: 1000 * s / (t1 - t0) for nome, s in _gasto_s(a, b).items()}
    return sum(partes.values()), partes
