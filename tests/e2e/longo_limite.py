"""The real Claude Code CLI with a request nobody answers on the island: after the bridge's two
minutes the card goes, the CLI's own dialog still waits in the terminal, and the island's closed
line says the conversation asks there (the same words "No terminal" leaves). Over two minutes
long, so it runs under a label of its own (`ctest -L longo`)."""

import time
import unittest

from sessao import esperar
from test_claude_code import ClaudeCode

PRETO = (0, 0, 0)


class Limite(ClaudeCode):
    def largura_da_linha(self):
        """Width of the closed island (its black pill), once it is drawn and settled."""
        def medir():
            q = self.ilha.quadro()
            caixa = q.caixa(PRETO, 4)
            return None if caixa is None or self.ilha.botao_verde() else caixa[2] - caixa[0]

        # The island's size moves with a spring: the width counts once it held for 2 s.
        leituras = []
        for _ in range(60):
            leituras.append(esperar(medir, 10, motivo="linha fechada da ilha"))
            if len(leituras) >= 5 and len(set(leituras[-5:])) == 1:
                return leituras[-1]
            time.sleep(0.4)
        self.fail(f"a linha fechada não parou: {leituras[-5:]}")

    def test_sem_resposta_o_pedido_fica_no_terminal(self):
        antes = len(self.linhas_de_permissao())
        self.pedir("RUN[echo nimbra-limite > limite.txt]")
        self.terminal.esperar(lambda t: "Do you want to proceed?" in t, 20, motivo="diálogo do terminal")
        # Nobody answers: the bridge lets go at its limit, and the terminal keeps asking.
        self.sem_cartao("cartão fora depois do limite", limite=140)
        linha = self.esperar_log(r"permissão p\d+: terminal em 12\d{4} ms")[-1]
        self.assertEqual(len(self.linhas_de_permissao()), antes + 1, linha)
        self.ilha.afastar_ponteiro()
        esgotado = self.largura_da_linha()
        self.s.foto("limite-esgotado")
        self.assertIn("Do you want to proceed?", self.terminal.tela())
        self.terminal.teclas("Escape")
        self.terminal.esperar(lambda t: "Do you want to proceed?" not in t, 20, motivo="diálogo fechado")

        # The same conversation handed to the terminal with "No terminal" reads the same.
        cartao = self.pedir("RUN[echo nimbra-limite-2 > limite.txt]")
        self.clicar(cartao, "no terminal")
        self.esperar_log(r"permissão p\d+: terminal em \d{1,5} ms")
        self.sem_cartao("cartão fora depois de No terminal")
        self.ilha.afastar_ponteiro()
        no_terminal = self.largura_da_linha()
        self.s.foto("limite-no-terminal")
        self.assertEqual(no_terminal, esgotado)
        self.assertIsNone(self.ler("limite.txt"))


def load_tests(loader, testes, padrao):
    # Only this case: the ones of the class it builds on run under their own test.
    return unittest.TestSuite([Limite("test_sem_resposta_o_pedido_fica_no_terminal")])


if __name__ == "__main__":
    unittest.main()
