"""An edit's card with a long diff on screen must cost what a short one does: in the real program
under Xvfb, the CPU of the program and its web processes while an Edit card stays up, once with a
two-line change and once with a change of hundreds of lines (the diff scrolls inside the card).
The floor is the short diff, measured in the same session; each figure is the median of three 5 s
windows after the card's arrival is over."""

import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
sys.path.insert(0, os.path.dirname(__file__))

from figuras import cpu_ms_por_s, figura  # noqa: E402
from sessao import Sessao, esperar  # noqa: E402
from test_cartao import Ilha, corpo_do_pedido  # noqa: E402
from test_cartao_troca import dispensar_boas_vindas, pedido_bruto  # noqa: E402

CHEGADA_S = 3
JANELA_S = 5
# Just under the bridge's cut per text (16 384 characters): the whole diff reaches the card.
LINHAS = 380


def edicao(linhas):
    antes = "\n".join(f"const valor{i} = {i};" for i in range(linhas))
    depois = "\n".join(f"const valor{i} = {i * 2};" for i in range(linhas))
    return corpo_do_pedido(tool_name="Edit", tool_input={
        "file_path": "/home/ana/loja/src/valores.js", "old_string": antes, "new_string": depois, "replace_all": False})


def cpu_com_cartao(s, ilha, corpo):
    cliente = pedido_bruto(corpo)
    esperar(ilha.cartao, 30, motivo="cartão de edição")
    time.sleep(CHEGADA_S)
    ms = statistics.median(cpu_ms_por_s(s.nimbra.pid, JANELA_S) for _ in range(3))
    cliente.close()  # the client leaving takes the card away
    esperar(ilha.sem_cartao, 20, motivo="cartão fechado")
    time.sleep(1.0)
    return ms


def main():
    with Sessao() as s:
        s.abrir_nimbra()
        ilha = Ilha(s, s.esperar_aberta())
        dispensar_boas_vindas(s, ilha)
        time.sleep(1.0)
        cpu_com_cartao(s, ilha, edicao(2))  # warms the page up
        curto = cpu_com_cartao(s, ilha, edicao(2))
        longo = cpu_com_cartao(s, ilha, edicao(LINHAS))
    figura(f"CPU com diff de {LINHAS} linhas na tela", longo, curto, "ms/s")


if __name__ == "__main__":
    main()
