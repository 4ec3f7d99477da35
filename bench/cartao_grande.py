"""A huge permission request must show as quickly as a normal one and must not hold up the island:
in the real program under Xvfb, a request whose description is 2 MiB is posted and the time until
its card is on screen is measured, then a normal request's after it. The floor of both is a normal
request's card, measured in the same run; the goal is under 100 ms more than the floor."""

import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
sys.path.insert(0, os.path.dirname(__file__))

from figuras import figura  # noqa: E402
from sessao import Sessao, esperar  # noqa: E402
from test_cartao import Ilha, corpo_do_pedido  # noqa: E402
from test_cartao_troca import dispensar_boas_vindas, pedido_bruto  # noqa: E402

VEZES = 5
DOIS_MEGA = 2 * 1024 * 1024
# The deadline bar along the card's bottom: every card has it, drawn full in the card's first
# frame, so it marks the card laid out whole (a cut request has no green "Permitir").
VIVO = (0x3D, 0xF5, 0x8D)
LARGURA_DA_BARRA = 300


def corpo(descricao):
    return corpo_do_pedido(tool_input={"command": "npm run build -- --mode producao", "description": descricao})


def main():
    tempos = {"pequeno": [], "grande": []}
    proprio = {"pequeno": [], "grande": []}
    with Sessao() as s:
        s.abrir_nimbra()
        ilha = Ilha(s, s.esperar_aberta())
        dispensar_boas_vindas(s, ilha)

        # Later polls look only at the rows where a card's bar sits (a small capture is quick,
        # so the figures are fine-grained).
        c = pedido_bruto(corpo("Compila o site para publicar"))
        esperar(ilha.cartao, 20, motivo="primeiro cartão")
        barra = esperar(lambda: ilha.quadro().caixa(VIVO, 12), 20, motivo="barra do prazo")
        c.close()
        esperar(ilha.sem_cartao, 10, motivo="primeiro cartão fechado")
        g = ilha.g
        y0 = g["y"] + max(0, barra[1] - 40)
        h = min(g["h"] - (y0 - g["y"]), 80)

        def cartao_na_tela():
            caixa = ilha.tela.capturar(g["x"], y0, g["w"], h).caixa(VIVO, 12)
            return caixa is not None and caixa[2] - caixa[0] > LARGURA_DA_BARRA

        def ate_o_cartao(t0, limite=120):
            esperar(cartao_na_tela, limite, passo=0.002, motivo="cartão")
            return time.monotonic() - t0

        def fechar(cliente):
            cliente.close()
            esperar(lambda: not cartao_na_tela(), 120, passo=0.01, motivo="cartão fechado")
            time.sleep(0.7)

        grande = corpo("d" * DOIS_MEGA)
        pequeno = corpo("Compila o site para publicar")
        for volta in range(VEZES + 1):
            for nome, primeiro in (("pequeno", pequeno), ("grande", grande)):
                t0 = time.monotonic()
                p = pedido_bruto(primeiro)
                t_proprio = ate_o_cartao(t0)
                fechar(p)
                t0 = time.monotonic()
                r = pedido_bruto(pequeno)
                t = ate_o_cartao(t0)
                fechar(r)
                if volta > 0:  # the first round warms the page up
                    tempos[nome].append(t)
                    proprio[nome].append(t_proprio)

    ms = {k: statistics.median(v) * 1000 for k, v in tempos.items()}
    ms_proprio = {k: statistics.median(v) * 1000 for k, v in proprio.items()}
    print(f"pedido de {DOIS_MEGA // 1024} KiB -> o próprio cartão na tela   mediana {ms_proprio['grande']:7.1f} ms "
          f"(pedido normal: {ms_proprio['pequeno']:.1f} ms, n={VEZES})")
    print(f"depois do pedido grande: próximo cartão normal   mediana {ms['grande']:7.1f} ms "
          f"(depois de um normal: {ms['pequeno']:.1f} ms)")
    print(f"a mais: {ms_proprio['grande'] - ms_proprio['pequeno']:+.1f} ms e {ms['grande'] - ms['pequeno']:+.1f} ms "
          "(meta: menos de 100 ms)")
    figura("POST -> cartão de um pedido de 2 MiB", ms_proprio["grande"], ms_proprio["pequeno"], "ms")
    figura("  o cartão normal depois dele", ms["grande"], ms["pequeno"], "ms")


if __name__ == "__main__":
    main()
