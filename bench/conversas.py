"""Live Claude Code conversations on the island of the real program under Xvfb, beside a bare
WebKitGTK window (bench/nua.py's window) in the same session:

- CPU of all Nimbra processes (core and web processes) while 100 conversations send 5 hook events
  a second each (UserPromptSubmit, PreToolUse, PostToolUse and a permission Notification, in the
  shapes of tests/fixtures/ganchos), 500 POSTs a second to /claude/evento;
- idle CPU with 3 conversations live (their dot blinking) and no events arriving.

The floor: the bare window's page long-polls a loopback endpoint that receives the SAME POSTs;
each answer is the batch of raw hook bodies that arrived meanwhile, and the page parses them,
keeps a record per conversation (folder, state, a phrase for the tool) and re-renders its whole
list of conversations, newest first, once per batch. Every row has a live dot that its own timer
dims for 600 ms every 1.8 s, as the island's dot does. The endpoint, like the load generator, runs
in this script's process, outside what is measured on either side; Nimbra's bridge is inside.

The load comes from one asyncio thread here with 8 connections, kept alive wherever the server
allows it (the bridge closes each one after its answer, as it does for Claude Code).
The script runs itself again in a private network namespace, so the bridge's fixed port is its
own. NIMBRA_BENCH_SEGUNDOS sets the measured windows (default 25 s and 30 s)."""

import asyncio
import collections
import copy
import json
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from figuras import cpu_por_processo, figura  # noqa: E402
from nua import abrir_janela_nua  # noqa: E402
from sessao import PORTA, Sessao, esperar  # noqa: E402
from test_cartao import Ilha  # noqa: E402

GANCHOS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures", "ganchos")
CONVERSAS = 100
POR_SEGUNDO = 5  # events a second from each conversation
CONEXOES = 8
AQUECER_S = 5.0
SEGUNDOS_CARGA = float(os.environ.get("NIMBRA_BENCH_SEGUNDOS", 25))
SEGUNDOS_OCIOSA = float(os.environ.get("NIMBRA_BENCH_SEGUNDOS", 30))
VIVAS = 3
# Start-up and what the island does when conversations arrive (their line coming in) are over by
# then: what is measured after it is what live conversations cost while nothing happens.
ASSENTAR_S = 10.0
ISOLADO = "NIMBRA_BENCH_CONVERSAS_ISOLADO"


def isolar():
    """Runs this script again in its own network namespace; returns only when already in it."""
    if os.environ.get(ISOLADO):
        return
    env = dict(os.environ, **{ISOLADO: "1"})
    sys.stdout.flush()
    r = subprocess.run(["unshare", "-rn", "sh", "-c", 'ip link set lo up && exec "$0" "$@"', sys.executable,
                        os.path.abspath(sys.argv[0]), *sys.argv[1:]], env=env)
    sys.exit(r.returncode)


# --- the hook events ----------------------------------------------------------------------------

def _fixture(nome):
    with open(os.path.join(GANCHOS, nome), encoding="utf-8") as f:
        return json.load(f)


def _roteiro():
    """One turn of a conversation: the bodies in the order it sends them, before the session's
    own ids and folder are put in."""
    pedido, pre, pos = _fixture("user_prompt_submit.json"), _fixture("pre_tool_use.json"), _fixture("post_tool_use_edit.json")
    nota = _fixture("notification.json")

    def ferramenta(base, evento, nome, entrada):
        c = copy.deepcopy(base)
        c.update(hook_event_name=evento, tool_name=nome, tool_input=entrada)
        return c

    ler = {"file_path": "/home/ana/{pasta}/src/index.ts"}
    buscar = {"pattern": "TODO", "path": "/home/ana/{pasta}"}
    editar = pos["tool_input"]
    bash = pre["tool_input"]
    return [pedido,
            ferramenta(pre, "PreToolUse", "Read", ler), ferramenta(pos, "PostToolUse", "Read", ler),
            ferramenta(pre, "PreToolUse", "Grep", buscar), ferramenta(pos, "PostToolUse", "Grep", buscar),
            ferramenta(pre, "PreToolUse", "Edit", editar), ferramenta(pos, "PostToolUse", "Edit", editar),
            ferramenta(pre, "PreToolUse", "Bash", bash), nota,
            ferramenta(pos, "PostToolUse", "Bash", bash)]


def _corpos(n_conversas):
    """corpos[k][i]: the bytes of step i of conversation k's turn."""
    roteiro = _roteiro()
    todos = []
    for k in range(n_conversas):
        sessao = f"{k:08x}-7b7d-4c1e-9a51-0c2f3d4e5a6b"
        pasta = f"projeto-{k:03d}"
        passos = []
        for c in roteiro:
            texto = json.dumps(c, ensure_ascii=False).replace("/home/ana/loja", "/home/ana/{pasta}").replace(
                "/home/ana/site", "/home/ana/{pasta}").replace("{pasta}", pasta)
            c = json.loads(texto)
            c["session_id"] = sessao
            c["transcript_path"] = f"/home/ana/.claude/projects/-home-ana-{pasta}/{sessao}.jsonl"
            passos.append(json.dumps(c, ensure_ascii=False).encode())
        todos.append(passos)
    return todos


def _fim_de_sessao(k):
    c = _fixture("session_end.json")
    c["session_id"] = f"{k:08x}-7b7d-4c1e-9a51-0c2f3d4e5a6b"
    return json.dumps(c).encode()


# --- the load: one asyncio loop in a thread --------------------------------------------------------

class Carga:
    """Sends hook bodies to 127.0.0.1:`porta` at a steady rate from one asyncio thread; it also
    serves the floor's endpoint when given one."""

    def __init__(self, porta, ponto=None):
        self.porta = porta
        self.ponto = ponto
        self.enviados = 0
        self.falhas = collections.Counter()
        self.fila = None
        self.laco = asyncio.new_event_loop()
        self.pronto = threading.Event()
        threading.Thread(target=self._rodar, daemon=True).start()
        self.pronto.wait()

    def _rodar(self):
        asyncio.set_event_loop(self.laco)
        self.fila = asyncio.Queue()
        for _ in range(CONEXOES):
            self.laco.create_task(self._trabalhador())
        if self.ponto:
            self.laco.run_until_complete(self.ponto.abrir())
        self.pronto.set()
        self.laco.run_forever()

    async def _trabalhador(self):
        leitor = escritor = None
        while True:
            corpo, feito = await self.fila.get()
            try:
                if escritor is None:
                    leitor, escritor = await asyncio.open_connection("127.0.0.1", self.porta)
                escritor.write(b"POST /claude/evento HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
                               b"Content-Type: application/json\r\nConnection: keep-alive\r\n"
                               b"Content-Length: %d\r\n\r\n%s" % (self.porta, len(corpo), corpo))
                cabeca = (await leitor.readuntil(b"\r\n\r\n")).decode("latin-1").lower()
                tamanho = 0
                for linha in cabeca.split("\r\n"):
                    if linha.startswith("content-length:"):
                        tamanho = int(linha.split(":", 1)[1])
                if tamanho:
                    await leitor.readexactly(tamanho)
                status = cabeca.split(" ", 2)[1]
                if status == "200":
                    self.enviados += 1
                else:
                    self.falhas[status] += 1
                if "connection: close" in cabeca:
                    escritor.close()
                    leitor = escritor = None
            except (OSError, asyncio.IncompleteReadError) as e:
                self.falhas[type(e).__name__] += 1
                if escritor:
                    escritor.close()
                leitor = escritor = None
            if feito:
                feito.set_result(None)

    def enviar(self, corpos):
        """Sends these bodies now and returns once all were answered."""
        async def tudo():
            feitos = []
            for c in corpos:
                f = self.laco.create_future()
                feitos.append(f)
                self.fila.put_nowait((c, f))
            await asyncio.gather(*feitos)
        asyncio.run_coroutine_threadsafe(tudo(), self.laco).result(60)

    def fluxo(self, corpos, por_segundo, parar):
        """Sends corpos[k][i] round after round (each conversation one step a round) at
        `por_segundo` rounds a second until `parar` is set; returns the seconds it ran."""
        async def tocar():
            t0 = time.monotonic()
            n = 0
            total = len(corpos) * por_segundo
            while not parar.is_set():
                devidos = int((time.monotonic() - t0) * total)
                while n < devidos:
                    k, volta = n % len(corpos), n // len(corpos)
                    passos = corpos[k]
                    # Conversations are at different steps of their turn.
                    self.fila.put_nowait((passos[(volta + k) % len(passos)], None))
                    n += 1
                await asyncio.sleep(0.01)
            return time.monotonic() - t0
        return asyncio.run_coroutine_threadsafe(tocar(), self.laco)

    def fechar(self):
        # Workers and the floor's connections end here, not as pending tasks at the exit.
        async def parar():
            tarefas = [t for t in asyncio.all_tasks() if t is not asyncio.current_task()]
            for t in tarefas:
                t.cancel()
            await asyncio.gather(*tarefas, return_exceptions=True)
        asyncio.run_coroutine_threadsafe(parar(), self.laco).result(10)
        self.laco.call_soon_threadsafe(self.laco.stop)


# --- the floor ------------------------------------------------------------------------------------

PAGINA = '''<!doctype html><meta charset="utf-8"><style>
html,body{margin:0;background:transparent;font:13px sans-serif;color:#eee;overflow:hidden}
#c{margin:8px auto;width:380px;max-height:360px;overflow:hidden;background:#000;border-radius:22px;padding:6px 14px}
.l{display:flex;align-items:center;gap:8px;height:24px;white-space:nowrap;overflow:hidden}
.p{flex:none;width:8px;height:8px;border-radius:4px;background:#3df58d;box-shadow:0 0 10px #3df58d}
.p.e{background:#ffd166;box-shadow:0 0 10px #ffd166bf}.p.a{opacity:.3}
em{color:#8a8a8a;font-style:normal;overflow:hidden;text-overflow:ellipsis}
</style><body><div id="c"></div><script>
const c = document.getElementById('c');
const sessoes = new Map();
let apagado = false;
const esc = (t) => String(t).replace(/[&<>"']/g, (x) => `&#${x.charCodeAt(0)};`);
function frase(e) {
  const i = e.tool_input || {};
  const alvo = i.command || i.file_path || i.pattern || '';
  return `${e.tool_name} ${alvo}`.slice(0, 120);
}
function receber(e) {
  if (!e.session_id) return;
  let s = sessoes.get(e.session_id);
  if (!s) sessoes.set(e.session_id, (s = { pasta: '', estado: '', acao: '', ts: 0 }));
  s.pasta = String(e.cwd || '').split('/').pop();
  s.ts = Date.now();
  if (e.hook_event_name === 'UserPromptSubmit') { s.estado = 'vivo'; s.acao = 'pensando'; }
  else if (e.hook_event_name === 'PreToolUse') { s.estado = 'vivo'; s.acao = frase(e); }
  else if (e.hook_event_name === 'Notification') { s.estado = 'espera'; s.acao = 'pedindo permissão no terminal'; }
  else if (e.hook_event_name === 'SessionEnd') sessoes.delete(e.session_id);
}
function desenhar() {
  const lista = [...sessoes.values()].sort((a, b) => b.ts - a.ts);
  c.innerHTML = lista.map((s) => `<div class="l"><span class="p${s.estado === 'espera' ? ' e' : ''}${apagado ? ' a' : ''}"></span>${esc(s.pasta)} <em>\\u00b7 ${esc(s.acao)}</em></div>`).join('');
}
// The dim beat of 600 ms every 1.8 s, stepped by a timer at the moments it changes.
function piscar() {
  const t = Date.now() % 6000;
  apagado = t >= 5000;
  for (const p of c.querySelectorAll('.p')) p.classList.toggle('a', apagado);
  setTimeout(piscar, (apagado ? 6000 : 5000) - t + 10);
}
async function ouvir() {
  for (;;) {
    const lote = await (await fetch('/eventos')).json();
    for (const e of lote) receber(e);
    desenhar();
  }
}
piscar();
ouvir();
</script>'''.encode()


class PontoDoPiso:
    """The floor's endpoint, on the load's asyncio loop: POST /claude/evento keeps the body for
    the page, GET /eventos answers with what came since the last one (or waits for it)."""

    def __init__(self):
        self.guardados = []
        self.chegou = None
        self.porta = None

    async def abrir(self):
        self.chegou = asyncio.Event()
        servidor = await asyncio.start_server(self._conexao, "127.0.0.1", 0)
        self.porta = servidor.sockets[0].getsockname()[1]

    @property
    def url(self):
        return f"http://127.0.0.1:{self.porta}/"

    async def _conexao(self, leitor, escritor):
        try:
            while True:
                cabeca = (await leitor.readuntil(b"\r\n\r\n")).decode("latin-1")
                linha = cabeca.split("\r\n", 1)[0].split(" ")
                tamanho = 0
                for h in cabeca.lower().split("\r\n"):
                    if h.startswith("content-length:"):
                        tamanho = int(h.split(":", 1)[1])
                corpo = await leitor.readexactly(tamanho) if tamanho else b""
                if linha[0] == "POST":
                    self.guardados.append(corpo)
                    self.chegou.set()
                    resposta, tipo = b"", "application/json"
                elif linha[1] == "/eventos":
                    while not self.guardados:
                        self.chegou.clear()
                        await self.chegou.wait()
                    resposta, tipo = b"[" + b",".join(self.guardados) + b"]", "application/json"
                    self.guardados = []
                else:
                    resposta, tipo = PAGINA, "text/html; charset=utf-8"
                escritor.write(b"HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %d\r\n\r\n%s"
                               % (tipo.encode(), len(resposta), resposta))
                await escritor.drain()
        except (OSError, asyncio.IncompleteReadError):
            escritor.close()


# --- the measures -------------------------------------------------------------------------------------

def medir(carga, raiz, corpos):
    """(idle CPU with VIVAS conversations live, CPU under the full load), each (total, by process)."""
    vivas = [passos[1] for passos in corpos[:VIVAS]]  # each at a PreToolUse: working, dot blinking
    carga.enviar([passos[0] for passos in corpos[:VIVAS]])
    carga.enviar(vivas)
    time.sleep(ASSENTAR_S)
    ociosa = cpu_por_processo(raiz, SEGUNDOS_OCIOSA)

    parar = threading.Event()
    antes = carga.enviados
    rodando = carga.fluxo(corpos, POR_SEGUNDO, parar)
    time.sleep(AQUECER_S)
    sob_carga = cpu_por_processo(raiz, SEGUNDOS_CARGA)
    parar.set()
    segundos = rodando.result(30)
    taxa = (carga.enviados - antes) / segundos
    carga.enviar([_fim_de_sessao(k) for k in range(len(corpos))])
    return ociosa, sob_carga, taxa


def main():
    isolar()
    corpos = _corpos(CONVERSAS)
    with Sessao() as s:
        s.abrir_nimbra()
        ilha = Ilha(s, s.esperar_aberta())
        ilha.dispensar_boas_vindas()
        time.sleep(1.0)
        carga = Carga(PORTA)
        n_ociosa, n_carga, n_taxa = medir(carga, s.nimbra.pid, corpos)
        n_falhas = dict(carga.falhas)
        carga.fechar()
        s.fechar_nimbra()

        ponto = PontoDoPiso()
        carga = Carga(None, ponto)
        carga.porta = ponto.porta
        nua = abrir_janela_nua(s, ponto, ilha.g["w"], ilha.g["h"], ilha.g["x"])
        esperar(lambda: s.janelas("janela nua", visiveis=True), 60, motivo="janela nua")
        time.sleep(3)
        b_ociosa, b_carga, b_taxa = medir(carga, nua.pid, corpos)
        b_falhas = dict(carga.falhas)
        carga.fechar()
        nua.terminate()

    for nome, taxa, falhas in (("Nimbra", n_taxa, n_falhas), ("janela nua", b_taxa, b_falhas)):
        print(f"eventos por segundo entregues, {nome}: {taxa:.0f} (falhas: {falhas or 'nenhuma'})")
    for medida, n, b in (("ociosa", n_ociosa, b_ociosa), ("sob carga", n_carga, b_carga)):
        for nome, (_, partes) in (("Nimbra", n), ("janela nua", b)):
            print(f"CPU por processo, {medida}, {nome} (ms/s): "
                  + ", ".join(f"{k} {v:.1f}" for k, v in sorted(partes.items())))
    figura(f"CPU, {CONVERSAS} conversas × {POR_SEGUNDO} eventos/s", n_carga[0], b_carga[0], "ms/s")
    figura(f"CPU ociosa, {VIVAS} conversas vivas", n_ociosa[0], b_ociosa[0], "ms/s")


if __name__ == "__main__":
    main()
