"""A local stand-in for the model's Messages API, enough for the real Claude Code CLI to work a
turn: the prompt names the tool call it wants, the stand-in streams that call back as server-sent
events, and once the tool's result comes back it ends the turn with a short text.

Markers in the user's prompt:
    RUN[<command>]  a Bash call with that command
    EDIT[<absolute path>|<old>|<new>]
                    a Read of that file (the CLI edits only files read first), then an Edit of
                    it; "\\n" in <old> and <new> stands for a line break
    WRITE[<absolute path>|<content>]
                    a Write of that file ("\\n" as above)
    PLAN[]          a Write of a short plan into the plan file the CLI names, then an
                    ExitPlanMode call with that plan (leaving plan mode)
    PLANTEXT[]      an ExitPlanMode call with a plan (PLANO_DA_CONVERSA) in its input and no plan
                    file written: the CLI then sends its request without the plan
    ASK[]           an AskUserQuestion call: one question, three options (PERGUNTA)
Anything else, and every request that offers no such tool (titles, summaries and other quick
calls the CLI makes on its own), gets a short text. Token counting answers a small count.
Every request is recorded, so a test can read what the CLI sent back as a tool's result."""

import http.server
import json
import re
import threading
import uuid

MARCA_RUN = re.compile(r"RUN\[([^\n]*)\]")
MARCA_EDIT = re.compile(r"EDIT\[([^|\n]+)\|([^|\n]*)\|([^\]\n]*)\]")
MARCA_WRITE = re.compile(r"WRITE\[([^|\n]+)\|([^\]\n]*)\]")
# In plan mode the CLI names the file the plan goes into; leaving plan mode needs it written.
ARQUIVO_DO_PLANO = re.compile(r"(/[^\s\"'`]+/plans/[^\s\"'`]+\.md)")
FIM = "FEITO"
PLANO = "# Plano\n\n1. Rodar os testes.\n"
PLANO_DA_CONVERSA = ("# Plano da conversa\n\n1. Ler o README.\n2. Rodar os testes.\n3. Corrigir o que falhar.\n"
                     "4. Rodar os testes de novo.\n")
# The question the CLI's own capture carried.
PERGUNTA = {"question": "Qual cor usar no tema?", "header": "Nimbra", "multiSelect": False,
            "options": [{"label": c, "description": f"Option {c}"} for c in ("Azul", "Verde", "Roxo")]}


def _textos(conteudo):
    if isinstance(conteudo, str):
        return [conteudo]
    if not isinstance(conteudo, list):
        return []
    r = []
    for bloco in conteudo:
        if isinstance(bloco, dict) and bloco.get("type") == "text" and isinstance(bloco.get("text"), str):
            r.append(bloco["text"])
    return r


def _ultimo_pedido(conteudo):
    """What the user's message asks for last: ("resultado", tool_result block), ("texto", text)
    of a block with a marker, or None. After an interrupted call the CLI sends the refused call's
    result and the next prompt in one message: the prompt, coming later, wins."""
    if isinstance(conteudo, str):
        conteudo = [{"type": "text", "text": conteudo}]
    if not isinstance(conteudo, list):
        return None
    ultimo = None
    for bloco in conteudo:
        if not isinstance(bloco, dict):
            continue
        if bloco.get("type") == "tool_result":
            ultimo = ("resultado", bloco)
        elif bloco.get("type") == "text" and isinstance(bloco.get("text"), str):
            if any(m.search(bloco["text"]) for m in (MARCA_RUN, MARCA_EDIT, MARCA_WRITE)) or any(m in bloco["text"] for m in ("PLAN[]", "PLANTEXT[]", "ASK[]")):
                ultimo = ("texto", bloco["text"])
    return ultimo


def texto_do_resultado(bloco):
    c = bloco.get("content")
    if isinstance(c, str):
        return c
    return "\n".join(_textos(c))


class ServidorLocal:
    """A threaded HTTP server on a free loopback port, serving from `with` until its end."""

    def servir(self, tratador):
        self.servidor = http.server.ThreadingHTTPServer(("127.0.0.1", 0), tratador)
        self.servidor.daemon_threads = True
        self.thread = threading.Thread(target=self.servidor.serve_forever, daemon=True)

    @property
    def url(self):
        return f"http://127.0.0.1:{self.servidor.server_address[1]}"

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *_):
        self.servidor.shutdown()
        self.servidor.server_close()


class ApiFalsa(ServidorLocal):
    def __init__(self):
        self.pedidos = []        # (path, body) of every request, in order
        self.resultados = []     # tool_result blocks received, in order (not the plan's own write)
        self.planos = set()      # ids of the calls that wrote a plan
        self.seguintes = {}      # id of a call -> the call that follows its result (an Edit after its Read)
        self.trava = threading.Lock()
        api = self

        class Tratador(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *_):
                pass

            def do_GET(self):
                self._json(200, {"data": [], "has_more": False})

            def do_HEAD(self):
                self.send_response(200)
                self.send_header("Content-Length", "0")
                self.end_headers()

            def do_POST(self):
                n = int(self.headers.get("Content-Length") or 0)
                bruto = self.rfile.read(n) if n else b""
                try:
                    corpo = json.loads(bruto or b"{}")
                except ValueError:
                    corpo = {}
                caminho = self.path.split("?", 1)[0]
                with api.trava:
                    api.pedidos.append((caminho, corpo))
                if caminho.endswith("/count_tokens"):
                    self._json(200, {"input_tokens": 12})
                elif caminho.endswith("/v1/messages"):
                    api.responder(self, corpo)
                else:
                    self._json(404, {"type": "error", "error": {"type": "not_found_error", "message": "nada aqui"}})

            def _json(self, status, dado):
                b = json.dumps(dado).encode()
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(b)))
                self.end_headers()
                self.wfile.write(b)

        self.servir(Tratador)

    # --- what to answer ---------------------------------------------------------------------
    def escolher(self, corpo):
        """The content blocks of the answer and its stop reason."""
        # Reminders the CLI adds may come after the user's message, with a role of their own.
        mensagens = [m for m in corpo.get("messages") or [] if isinstance(m, dict) and m.get("role") != "system"]
        ultima = mensagens[-1] if mensagens else {}
        ferramentas = {t.get("name") for t in corpo.get("tools") or [] if isinstance(t, dict)}
        pedido = _ultimo_pedido(ultima.get("content")) if ultima.get("role") == "user" else None
        if pedido and pedido[0] == "resultado":
            resultado = pedido[1]
            if resultado.get("tool_use_id") in self.planos:
                return [self.chamada("ExitPlanMode", {"plan": PLANO})], "tool_use"
            with self.trava:
                seguinte = self.seguintes.pop(resultado.get("tool_use_id"), None)
            if seguinte:
                return [seguinte], "tool_use"
            with self.trava:
                self.resultados.append(resultado)
            return [{"type": "text", "text": f"{FIM}: {texto_do_resultado(resultado)[:80]}"}], "end_turn"
        texto = pedido[1] if pedido else ""
        m = MARCA_RUN.search(texto)
        if m and "Bash" in ferramentas:
            return [self.chamada("Bash", {"command": m.group(1), "description": "Roda o comando pedido"})], "tool_use"
        m = MARCA_EDIT.search(texto)
        if m and {"Read", "Edit"} <= ferramentas:
            linhas = lambda t: t.replace("\\n", "\n")
            leitura = self.chamada("Read", {"file_path": m.group(1)})
            with self.trava:
                self.seguintes[leitura["id"]] = self.chamada("Edit", {
                    "file_path": m.group(1), "old_string": linhas(m.group(2)), "new_string": linhas(m.group(3)),
                    "replace_all": False})
            return [leitura], "tool_use"
        m = MARCA_WRITE.search(texto)
        if m and "Write" in ferramentas:
            return [self.chamada("Write", {"file_path": m.group(1), "content": m.group(2).replace("\\n", "\n")})], "tool_use"
        # Leaving plan mode is one of the tools the CLI only lists on demand: any main-loop request
        # (one that offers tools at all) may call it.
        if "PLANTEXT[]" in texto and ferramentas:
            return [self.chamada("ExitPlanMode", {"plan": PLANO_DA_CONVERSA})], "tool_use"
        if "PLAN[]" in texto and ferramentas:
            arquivo = ARQUIVO_DO_PLANO.search(json.dumps(corpo).replace("\\/", "/"))
            if arquivo and "Write" in ferramentas:
                chamada = self.chamada("Write", {"file_path": arquivo.group(1), "content": PLANO})
                self.planos.add(chamada["id"])
                return [chamada], "tool_use"
            return [self.chamada("ExitPlanMode", {"plan": PLANO})], "tool_use"
        # Also listed on demand only.
        if "ASK[]" in texto and ferramentas:
            return [self.chamada("AskUserQuestion", {"questions": [PERGUNTA]})], "tool_use"
        return [{"type": "text", "text": "ok"}], "end_turn"

    @staticmethod
    def chamada(nome, entrada):
        return {"type": "tool_use", "id": "toolu_" + uuid.uuid4().hex[:20], "name": nome, "input": entrada}

    def responder(self, h, corpo):
        blocos, parada = self.escolher(corpo)
        modelo = corpo.get("model") or "modelo-falso"
        mensagem = {"id": "msg_" + uuid.uuid4().hex[:20], "type": "message", "role": "assistant", "model": modelo,
                    "content": [], "stop_reason": None, "stop_sequence": None,
                    "usage": {"input_tokens": 12, "output_tokens": 1}}
        if not corpo.get("stream"):
            mensagem.update(content=blocos, stop_reason=parada, usage={"input_tokens": 12, "output_tokens": 5})
            b = json.dumps(mensagem).encode()
            h.send_response(200)
            h.send_header("Content-Type", "application/json")
            h.send_header("Content-Length", str(len(b)))
            h.end_headers()
            h.wfile.write(b)
            return
        eventos = [("message_start", {"type": "message_start", "message": mensagem})]
        for i, bloco in enumerate(blocos):
            if bloco["type"] == "text":
                inicio = {"type": "text", "text": ""}
                delta = {"type": "text_delta", "text": bloco["text"]}
            else:
                inicio = {"type": "tool_use", "id": bloco["id"], "name": bloco["name"], "input": {}}
                delta = {"type": "input_json_delta", "partial_json": json.dumps(bloco["input"])}
            eventos += [("content_block_start", {"type": "content_block_start", "index": i, "content_block": inicio}),
                        ("content_block_delta", {"type": "content_block_delta", "index": i, "delta": delta}),
                        ("content_block_stop", {"type": "content_block_stop", "index": i})]
        eventos += [("message_delta", {"type": "message_delta", "delta": {"stop_reason": parada, "stop_sequence": None},
                                       "usage": {"output_tokens": 5}}),
                    ("message_stop", {"type": "message_stop"})]
        texto = "".join(f"event: {nome}\ndata: {json.dumps(dado)}\n\n" for nome, dado in eventos).encode()
        h.send_response(200)
        h.send_header("Content-Type", "text/event-stream")
        h.send_header("Cache-Control", "no-cache")
        h.send_header("Content-Length", str(len(texto)))
        h.end_headers()
        h.wfile.write(texto)

    def resultados_de_texto(self):
        with self.trava:
            return [texto_do_resultado(r) for r in self.resultados]


def servir_a_mao(classe):
    """Runs a stand-in by hand: prints its address and, with -v, each request it gets."""
    import sys
    import time
    with classe() as api:
        print(api.url, flush=True)
        try:
            while True:
                time.sleep(1)
                if "-v" in sys.argv:
                    with api.trava:
                        while api.pedidos:
                            caminho, corpo = api.pedidos.pop(0)
                            print(caminho, json.dumps(corpo), flush=True)
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    servir_a_mao(ApiFalsa)
