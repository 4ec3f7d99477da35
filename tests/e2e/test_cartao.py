"""A permission request from Claude Code answered on the island of the real program: the card is
drawn, its buttons are clicked with the pointer, and the held hook request gets the answer."""

import json
import os
import signal
import subprocess
import threading
import time
import unittest
import urllib.request

from sessao import BIN, ENDERECO, Sessao, esperar
from tela import AMARELO, VERDE, Tela

FIXTURES = os.path.join(os.path.dirname(__file__), "..", "fixtures")
URL = f"http://{ENDERECO}/claude/permissao"
# The card's guard time and a frame's margin.
GUARDA_S = 0.8

PERMITIDO = {"hookSpecificOutput": {"hookEventName": "PermissionRequest", "decision": {"behavior": "allow"}}}
NEGADO = {"hookSpecificOutput": {"hookEventName": "PermissionRequest",
                                 "decision": {"behavior": "deny", "message": "Negado na Nimbra ZORVANE."}}}


def corpo_do_pedido(**mudancas):
    with open(os.path.join(FIXTURES, "cartao-permissao.json"), encoding="utf-8") as f:
        corpo = json.load(f)
    corpo.update(mudancas)
    return json.dumps(corpo).encode()


def processos_da_pagina(pai):
    """The web processes WebKit started for the program's pages."""
    achados = []
    for nome in os.listdir("/proc"):
        if not nome.isdigit():
            continue
        try:
            with open(f"/proc/{nome}/stat", encoding="utf-8") as f:
                campos = f.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{nome}/comm", encoding="utf-8") as f:
                comando = f.read().strip()
        except OSError:
            continue
        if int(campos[1]) == pai and comando.startswith("WebKitWebProces"):
            achados.append(int(nome))
    return achados


class Pedido(threading.Thread):
    """One hook call held open by the bridge until the island answers it (or, for the benchmarks,
    by another endpoint at `url`)."""

    def __init__(self, corpo, url=URL):
        super().__init__(daemon=True)
        self.corpo = corpo
        self.url = url
        self.status = None
        self.resposta = None
        self.erro = None

    def run(self):
        req = urllib.request.Request(self.url, data=self.corpo, method="POST",
                                     headers={"Content-Type": "application/json", "Connection": "keep-alive"})
        try:
            with urllib.request.urlopen(req, timeout=150) as r:
                self.status = r.status
                self.resposta = r.read()
        except Exception as e:  # noqa: BLE001 - reported by the test
            self.erro = e


class Ilha:
    """The island window's pixels: finds the card and its buttons by their colours."""

    def __init__(self, sessao, janela):
        self.s = sessao
        self.tela = Tela(sessao.env["DISPLAY"])
        self.g = sessao.geometria(janela)

    def quadro(self):
        g = self.g
        return self.tela.capturar(g["x"], g["y"], g["w"], g["h"])

    def cartao(self, cores=(VERDE,), quadro=None, pontos=(AMARELO,)):
        """(frame, green button box) when a permission card is fully drawn in `quadro` (a new
        capture when None), else None; `cores` are the shades the green button may have, `pontos`
        those of the waiting dot."""
        q = quadro or self.quadro()
        ponto = None
        for cor in pontos:
            ponto = ponto or q.caixa(cor, 10)
        for cor in cores:
            verde = q.caixa(cor, 10)
            if ponto and verde and verde[3] > ponto[3] + 40 and verde[2] - verde[0] > 40:
                return q, verde
        return None

    def sem_cartao(self):
        """No card is drawn. Not `cartao() is None`: the waiting dot blinks, so that also holds
        for a moment while a card is fully up, and a card captured next may be the old one."""
        return self.botao_verde() is None

    def botao_verde(self):
        q = self.quadro()
        verde = q.caixa(VERDE, 10)
        return verde if verde and verde[2] - verde[0] > 40 else None

    def dispensar_boas_vindas(self):
        """Waits for the welcome notice and dismisses it with the button left of its green one."""
        verde = esperar(self.botao_verde, 20, motivo="aviso de boas-vindas")
        self.clicar(verde[0] - 30, (verde[1] + verde[3]) // 2, lambda: self.botao_verde() != verde)

    def clicar(self, x, y, feito):
        """One click straight after the pointer arrives, as a quick hand does; `feito` must then
        hold. Nothing waits for the program to notice the pointer first."""
        self.s.rodar(["xdotool", "mousemove", str(x), str(y), "click", "--delay", "0", "1"])
        try:
            esperar(feito, 10, motivo="efeito do clique")
        finally:
            # Away again, so that hovering does not open the panel over what comes next.
            self.afastar_ponteiro()

    def afastar_ponteiro(self):
        self.s.rodar(["xdotool", "mousemove", "5", str(self.g["y"] + self.g["h"] + 150)])


class Cartao(unittest.TestCase):
    def test_permitir_negar_e_no_terminal_pela_ilha(self):
        with Sessao() as s:
            try:
                self.percorrer(s)
            except Exception:
                s.foto("ilha-falha")
                raise

    def test_boas_vindas_dispensadas_continuam_dispensadas(self):
        # The pages keep their settings in the web view's storage: it must survive a restart.
        with Sessao() as s:
            s.abrir_nimbra()
            ilha = Ilha(s, s.esperar_aberta())
            ilha.dispensar_boas_vindas()
            time.sleep(0.5)
            self.assertEqual(s.fechar_nimbra(), 0)

            s.abrir_nimbra()
            ilha = Ilha(s, s.esperar_aberta())
            time.sleep(4)
            self.assertIsNone(ilha.botao_verde(), "boas-vindas de novo depois de dispensadas")

    def test_a_pagina_que_para_volta_e_mostra_o_pedido(self):
        # A dead web process left the island empty for good; the page is loaded again.
        with Sessao() as s:
            s.abrir_nimbra()
            ilha = Ilha(s, s.esperar_aberta())
            paginas = processos_da_pagina(s.nimbra.pid)
            self.assertTrue(paginas, "processo da página")
            for pid in paginas:
                os.kill(pid, signal.SIGKILL)
            saida = os.path.join(s.pasta, "nimbra.stderr")
            esperar(lambda: "a página parou (falha); carregando de novo" in open(saida, encoding="utf-8").read(),
                    motivo="página parada")
            pedido = Pedido(corpo_do_pedido())
            pedido.start()
            esperar(ilha.cartao, 30, motivo="cartão depois de a página voltar")
            self.assertIsNone(s.nimbra.poll())

    def percorrer(self, s):
        """Welcome notice, closed line, panel, then three requests answered three ways."""
        s.abrir_nimbra()
        ilha = Ilha(s, s.esperar_aberta())

        # A fresh profile without hooks gets the welcome notice; "Agora não" sits left of the
        # green button. Once it is gone the pointer, still resting there, opens the panel, whose
        # own green button ("Ligar no Claude Code") sits elsewhere: the notice's must be gone.
        verde = esperar(ilha.botao_verde, 20, motivo="aviso de boas-vindas")
        s.foto("ilha-boas-vindas")
        ilha.clicar(verde[0] - 30, (verde[1] + verde[3]) // 2, lambda: ilha.botao_verde() != verde)
        ilha.afastar_ponteiro()
        time.sleep(1.0)
        s.foto("ilha-fechada")

        # A second start opens the panel (hooks not installed: it offers the green button).
        subprocess.run([BIN], env=s.env, capture_output=True, timeout=20)
        esperar(ilha.botao_verde, motivo="painel")
        time.sleep(0.8)
        s.foto("ilha-painel")

        casos = [
            ("permitir", {}, PERMITIDO, "p0: permitido em "),
            ("negar", {"permission_suggestions": []}, NEGADO, "p1: negado em "),
            ("terminal", {"permission_suggestions": [], "tool_name": "Read",
                          "tool_input": {"file_path": "/home/ana/loja/.env"}}, None, "p2: terminal em "),
        ]
        for n, (acao, mudancas, esperado, linha) in enumerate(casos):
            pedido = Pedido(corpo_do_pedido(**mudancas))
            pedido.start()
            q, verde = esperar(ilha.cartao, 20, motivo=f"cartão do pedido {n}")
            # A fresh card ignores clicks for its guard time (0.7 s from its first frame).
            time.sleep(GUARDA_S)
            if n == 0:
                s.foto("ilha-cartao")
            y = (verde[1] + verde[3]) // 2
            if acao == "permitir":
                x = (verde[0] + verde[2]) // 2
            else:
                # Runs of drawn pixels on the button row: "No terminal" (text only) first,
                # "Negar" (grey box) just left of the green one.
                blocos = [b for b in q.blocos(y) if b[1] < verde[0] - 2 and b[0] > q.x + 20]
                self.assertTrue(blocos, "botões à esquerda do verde")
                b = blocos[-1] if acao == "negar" else blocos[0]
                x = (b[0] + b[1]) // 2
            ilha.clicar(x, y, lambda: not pedido.is_alive())
            pedido.join(20)
            self.assertFalse(pedido.is_alive(), f"pedido {n} sem resposta")
            self.assertIsNone(pedido.erro)
            self.assertEqual(pedido.status, 200)
            if esperado is None:
                self.assertEqual(pedido.resposta, b"")
            else:
                self.assertEqual(json.loads(pedido.resposta), esperado)
            esperar(lambda: any(l.startswith("permissão " + linha) for l in s.log()),
                    motivo=f"linha de log {linha!r}")
            ilha.afastar_ponteiro()
            esperar(ilha.sem_cartao, motivo=f"cartão {n} fechado")

        time.sleep(1.0)
        s.foto("ilha-depois")
        tempos = [l for l in s.log() if l.startswith("permissão ")]
        self.assertEqual(len(tempos), 3, tempos)
        for l in tempos:
            self.assertRegex(l, r"^permissão p\d: (permitido|negado|terminal) em \d+ ms$")


if __name__ == "__main__":
    unittest.main()
