"""Local stand-ins for the model APIs of the Codex CLI (OpenAI's Responses API over server-sent
events) and of the Gemini CLI (Gemini's streamGenerateContent over server-sent events), enough for
each real CLI to work a turn offline: a prompt holding RUN[<command>] gets a call of the CLI's own
shell tool with that command, and once the tool's result comes back the turn ends with a short
text (FIM). Anything else gets a short text at once. Every request is recorded."""

import http.server
import json
import re
import threading
import uuid

from api_falsa import ServidorLocal, servir_a_mao

MARCA_RUN = re.compile(r"RUN\[([^\n\]]*)\]")
FIM = "FEITO"


class _Servidor(ServidorLocal):
    """`responder(h, caminho, corpo)` answers each request."""

    def __init__(self):
        self.pedidos = []  # (path, body) of every request, in order
        self.trava = threading.Lock()
        api = self

        class Tratador(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *_):
                pass

            def do_GET(self):
                api.json(self, 200, {"data": [], "models": []})

            def do_POST(self):
                n = int(self.headers.get("Content-Length") or 0)
                bruto = self.rfile.read(n) if n else b""
                try:
                    corpo = json.loads(bruto or b"{}")
                except ValueError:
                    corpo = {}
                caminho = self.path
                with api.trava:
                    api.pedidos.append((caminho, corpo))
                api.responder(self, caminho, corpo)

        self.servir(Tratador)

    @staticmethod
    def json(h, status, dado):
        b = json.dumps(dado).encode()
        h.send_response(status)
        h.send_header("Content-Type", "application/json")
        h.send_header("Content-Length", str(len(b)))
        h.end_headers()
        h.wfile.write(b)

    @staticmethod
    def sse(h, eventos):
        """`eventos`: (name or None, data) pairs."""
        texto = "".join((f"event: {nome}\n" if nome else "") + f"data: {json.dumps(dado)}\n\n"
                        for nome, dado in eventos).encode()
        h.send_response(200)
        h.send_header("Content-Type", "text/event-stream")
        h.send_header("Cache-Control", "no-cache")
        h.send_header("Content-Length", str(len(texto)))
        h.end_headers()
        h.wfile.write(texto)


def _textos(valor):
    """Every string under `valor`, depth first."""
    if isinstance(valor, str):
        yield valor
    elif isinstance(valor, list):
        for v in valor:
            yield from _textos(v)
    elif isinstance(valor, dict):
        for v in valor.values():
            yield from _textos(v)


class ApiCodex(_Servidor):
    """POST /v1/responses. The shell tool is `exec_command`; asking for escalation under a
    read-only sandbox with approvals on request makes the CLI ask the user first."""

    def __init__(self):
        super().__init__()
        self.saidas = []  # the outputs of the calls that ran, in order

    def responder(self, h, caminho, corpo):
        if not caminho.split("?", 1)[0].endswith("/responses"):
            self.json(h, 404, {"error": {"message": "nada aqui"}})
            return
        entrada = corpo.get("input") or []
        ultimo = entrada[-1] if entrada and isinstance(entrada[-1], dict) else {}
        ferramentas = {t.get("name") for t in corpo.get("tools") or [] if isinstance(t, dict)}
        itens = []
        if ultimo.get("type") == "function_call_output":
            saida = ultimo.get("output")
            with self.trava:
                self.saidas.append(saida if isinstance(saida, str) else json.dumps(saida))
            itens.append(self.mensagem(FIM))
        else:
            texto = "\n".join(_textos(ultimo.get("content"))) if ultimo.get("role") == "user" else ""
            m = MARCA_RUN.search(texto)
            if m and "exec_command" in ferramentas:
                args = {"cmd": m.group(1), "sandbox_permissions": "require_escalated",
                        "justification": "Grava a prova pedida"}
                itens.append({"type": "function_call", "id": "fc_" + uuid.uuid4().hex[:16],
                              "call_id": "call_" + uuid.uuid4().hex[:16], "name": "exec_command",
                              "arguments": json.dumps(args), "status": "completed"})
            else:
                itens.append(self.mensagem("ok"))
        rid = "resp_" + uuid.uuid4().hex[:16]
        eventos = [("response.created", {"type": "response.created", "response": {"id": rid}})]
        for i, item in enumerate(itens):
            eventos.append(("response.output_item.done", {"type": "response.output_item.done", "output_index": i, "item": item}))
        uso = {"input_tokens": 12, "input_tokens_details": {"cached_tokens": 0}, "output_tokens": 5,
               "output_tokens_details": {"reasoning_tokens": 0}, "total_tokens": 17}
        eventos.append(("response.completed", {"type": "response.completed", "response": {"id": rid, "usage": uso}}))
        self.sse(h, eventos)

    @staticmethod
    def mensagem(texto):
        return {"type": "message", "role": "assistant", "id": "msg_" + uuid.uuid4().hex[:16], "status": "completed",
                "content": [{"type": "output_text", "text": texto, "annotations": []}]}


class ApiGemini(_Servidor):
    """POST /v1beta/models/<model>:streamGenerateContent?alt=sse (and :generateContent, for the
    CLI's own quick calls, and :countTokens)."""

    def pedidos_de_turno(self):
        """The requests of a turn (streamed), not the CLI's own quick calls."""
        with self.trava:
            return [p for p in self.pedidos if ":streamGenerateContent" in p[0]]

    def responder(self, h, caminho, corpo):
        rota = caminho.split("?", 1)[0]
        if rota.endswith(":countTokens"):
            self.json(h, 200, {"totalTokens": 12})
            return
        if not (rota.endswith(":streamGenerateContent") or rota.endswith(":generateContent")):
            self.json(h, 404, {"error": {"code": 404, "message": "nada aqui", "status": "NOT_FOUND"}})
            return
        conteudos = [c for c in corpo.get("contents") or [] if isinstance(c, dict)]
        ultimo = conteudos[-1] if conteudos else {}
        partes = [p for p in ultimo.get("parts") or [] if isinstance(p, dict)]
        declaradas = {f.get("name") for t in corpo.get("tools") or [] if isinstance(t, dict)
                      for f in t.get("functionDeclarations") or [] if isinstance(f, dict)}
        if any("functionResponse" in p for p in partes):
            parte = {"text": FIM}
        else:
            m = MARCA_RUN.search("\n".join(p.get("text", "") for p in partes if isinstance(p.get("text"), str)))
            if m and "run_shell_command" in declaradas:
                parte = {"functionCall": {"name": "run_shell_command",
                                          "args": {"command": m.group(1), "description": "Roda o comando pedido"}}}
            else:
                parte = {"text": "ok"}
        resposta = {"candidates": [{"content": {"role": "model", "parts": [parte]}, "finishReason": "STOP", "index": 0}],
                    "usageMetadata": {"promptTokenCount": 12, "candidatesTokenCount": 5, "totalTokenCount": 17},
                    "modelVersion": "gemini-falso"}
        if rota.endswith(":generateContent"):
            self.json(h, 200, resposta)
        else:
            self.sse(h, [(None, resposta)])


if __name__ == "__main__":
    import sys
    servir_a_mao(ApiCodex if "codex" in sys.argv else ApiGemini)
