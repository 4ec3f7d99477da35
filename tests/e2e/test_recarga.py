"""The island's web process dies with two conversations listed and a card up: the page loaded
again draws what the core keeps, the conversations and the card, and a real click on the card's
"Permitir" answers the held hook request with an allow."""

import json
import os
import signal
import subprocess
import time
import unittest
import urllib.request

from sessao import BIN, ENDERECO, Sessao, esperar
from test_cartao import GUARDA_S, PERMITIDO, Ilha, Pedido, corpo_do_pedido, processos_da_pagina
from test_terminal import ALTURA_DA_LINHA_FECHADA, COLUNA_DAS_MARCAS

EVENTO = f"http://{ENDERECO}/claude/evento"
# The card's conversation (the fixture's) and another one.
CONVERSAS = [("8f3c2a1e-5b7d-4c9a-9e21-3d4f6a7b8c90", "/home/ana/loja"),
             ("2b6e9d41-0c3a-4f8e-b1d7-5a9c3e2f4d60", "/home/ana/api")]


def postar_evento(corpo):
    req = urllib.request.Request(EVENTO, data=json.dumps(corpo).encode(), method="POST",
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=10) as r:
        return r.status


def marcas(ilha):
    """How many separate marks the panel's mark column holds below the closed line: one per
    conversation line, beside whatever else the panel draws there."""
    g = ilha.g
    x0, topo = g["x"] + COLUNA_DAS_MARCAS, g["y"] + ALTURA_DA_LINHA_FECHADA
    q = ilha.tela.capturar(x0, topo, 16, g["h"] - ALTURA_DA_LINHA_FECHADA)
    n, antes = 0, False
    for y in range(topo, topo + q.h):
        aceso = any(max(q.cor(x, y)) >= 30 for x in range(x0, x0 + 16))
        if aceso and not antes:
            n += 1
        antes = aceso
    return n


def abrir_painel(s):
    """A second start opens the panel, and the tray's hold keeps it up for 8 s."""
    subprocess.run([BIN], env=s.env, capture_output=True, timeout=20)


class Recarga(unittest.TestCase):
    def test_a_pagina_que_para_volta_com_as_conversas_e_o_cartao(self):
        with Sessao() as s:
            try:
                self.percorrer(s)
            except Exception:
                s.foto("recarga-falha")
                raise

    def percorrer(self, s):
        s.abrir_nimbra()
        ilha = Ilha(s, s.esperar_aberta())
        ilha.dispensar_boas_vindas()
        ilha.afastar_ponteiro()

        # The panel without conversations ("Ligar no Claude Code" is its green button), once its
        # picture holds still.
        abrir_painel(s)
        esperar(ilha.botao_verde, motivo="painel vazio")
        time.sleep(0.8)
        vazio = marcas(ilha)

        for sessao, pasta in CONVERSAS:
            self.assertEqual(postar_evento({"session_id": sessao, "cwd": pasta, "hook_event_name": "UserPromptSubmit",
                                            "prompt": "oi"}), 200)
        abrir_painel(s)
        esperar(lambda: marcas(ilha) == vazio + 2, motivo="duas conversas no painel")
        s.foto("recarga-antes")

        pedido = Pedido(corpo_do_pedido())
        pedido.start()
        esperar(ilha.cartao, 20, motivo="cartão")
        paginas = processos_da_pagina(s.nimbra.pid)
        self.assertTrue(paginas, "processo da página")
        for pid in paginas:
            os.kill(pid, signal.SIGKILL)
        saida = os.path.join(s.pasta, "nimbra.stderr")
        esperar(lambda: "a página parou (falha); carregando de novo" in open(saida, encoding="utf-8").read(),
                motivo="página parada")

        # The card again, its guard counted anew from its first frame, which follows the page's
        # `pronta` (the window may still show the dead page's last frame until then); one click.
        s.esperar_log("página da ilha carregada de novo", 30)
        q, verde = esperar(ilha.cartao, 30, motivo="cartão depois de a página voltar")
        time.sleep(GUARDA_S + 0.3)
        s.foto("recarga-cartao")
        ilha.clicar((verde[0] + verde[2]) // 2, (verde[1] + verde[3]) // 2, lambda: not pedido.is_alive())
        pedido.join(20)
        self.assertIsNone(pedido.erro)
        self.assertEqual(pedido.status, 200)
        self.assertEqual(json.loads(pedido.resposta), PERMITIDO)
        esperar(lambda: any(l.startswith("permissão p0: permitido em ") for l in s.log()), motivo="linha de log")
        esperar(ilha.sem_cartao, motivo="cartão fechado")

        # Both conversations are still listed: the page drew them from the core.
        abrir_painel(s)
        esperar(lambda: marcas(ilha) == vazio + 2, motivo="as duas conversas depois de a página voltar")
        s.foto("recarga-depois")
        self.assertIsNone(s.nimbra.poll())


if __name__ == "__main__":
    unittest.main()
