"""A long diff scrolls inside its card under a real wheel, on the page's own thread (the program
turns the engine's threaded box scrolling off), and the card around it stays put: the buttons do
not move and the one under the pointer still answers the request."""

import json
import time
import unittest

from sessao import Sessao, esperar
from test_cartao import PERMITIDO, Ilha, Pedido, corpo_do_pedido
from test_cartao_troca import dispensar_boas_vindas


def edicao_longa(linhas=120):
    antes = "\n".join(f"linha {i} antes" for i in range(linhas))
    depois = "\n".join(f"linha {i} depois, com outro texto" for i in range(linhas))
    return corpo_do_pedido(tool_name="Edit", tool_input={
        "file_path": "/home/ana/loja/notas.txt", "old_string": antes, "new_string": depois, "replace_all": False})


class RolagemDoCartao(unittest.TestCase):
    def test_a_roda_rola_o_diff_e_o_cartao_fica(self):
        with Sessao() as s:
            try:
                self.percorrer(s)
            except Exception:
                s.foto("rolagem-falha")
                print("\n".join(s.log()))
                raise

    def percorrer(self, s):
        s.abrir_nimbra()
        ilha = Ilha(s, s.esperar_aberta())
        dispensar_boas_vindas(s, ilha)
        g = ilha.g

        pedido = Pedido(edicao_longa())
        pedido.start()
        _, verde = esperar(ilha.cartao, 20, motivo="cartão da edição")
        time.sleep(1.0)  # the card's entrance is over
        _, verde = ilha.cartao()
        # The diff's box sits above the buttons, across the card.
        caixa = (g["x"] + 30, verde[1] - 150, g["w"] - 60, 110)

        def texto_do_diff():
            return ilha.tela.capturar(*caixa).dados

        antes = texto_do_diff()
        meio_x = caixa[0] + caixa[2] // 2
        s.rodar(["xdotool", "mousemove", str(meio_x), str(caixa[1] + caixa[3] // 2)])
        time.sleep(0.5)
        s.rodar(["xdotool", "click", "--repeat", "3", "--delay", "60", "5"])
        esperar(lambda: texto_do_diff() != antes, 5, motivo="o diff rolou")
        self.assertEqual(ilha.cartao()[1], verde, "os botões mudaram de lugar com a rolagem")

        x, y = (verde[0] + verde[2]) // 2, (verde[1] + verde[3]) // 2
        ilha.clicar(x, y, lambda: not pedido.is_alive())
        self.assertIsNone(pedido.erro)
        self.assertEqual(json.loads(pedido.resposta), PERMITIDO)


if __name__ == "__main__":
    unittest.main()
