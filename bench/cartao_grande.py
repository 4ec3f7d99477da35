"""One huge permission request must not hold up the island: in the real program under Xvfb, a
request whose description is 2 MB is shown and leaves, then a normal request is posted and the
time until its card is on screen is measured. The floor is the same road with a small first
request, measured in the same run; the goal is under 100 ms more than the floor."""

import json
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))

from sessao import Sessao, esperar  # noqa: E402
from tela import VERDE  # noqa: E402
from test_cartao import Ilha, corpo_do_pedido  # noqa: E402
from test_cartao_troca import dispensar_boas_vindas, pedido_bruto  # noqa: E402

VEZES = 5
DOIS_MEGA = 2 * 1024 * 1024


def corpo(descricao):
    return corpo_do_pedido(tool_input={"command": "npm run build -- --mode producao", "description": descricao})


def main():
    tempos = {"pequeno": [], "grande": []}
    proprio = {"pequeno": [], "grande": []}
    with Sessao() as s:
        s.abrir_nimbra()
        ilha = Ilha(s, s.esperar_aberta())
        dispensar_boas_vindas(s, ilha)

        # Where the green button of a card sits: later polls look only there (a small capture is
        # quick, so the figures are fine-grained).
        c = pedido_bruto(corpo("Compila o site para publicar"))
        _, verde = esperar(ilha.cartao, 20, motivo="primeiro cartão")
        c.close()
        esperar(ilha.sem_cartao, 10, motivo="primeiro cartão fechado")
        x0, y0 = verde[0] - 2, verde[1] - 2
        w, h = verde[2] - verde[0] + 5, verde[3] - verde[1] + 5

        def botao_na_tela():
            return ilha.tela.capturar(x0, y0, w, h).caixa(VERDE, 10) is not None

        def ate_o_cartao(t0, limite=120):
            esperar(botao_na_tela, limite, passo=0.002, motivo="cartão")
            return time.monotonic() - t0

        def fechar(cliente):
            cliente.close()
            esperar(lambda: not botao_na_tela(), 120, passo=0.01, motivo="cartão fechado")
            time.sleep(0.5)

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
          f"(pedido pequeno: {ms_proprio['pequeno']:.1f} ms)")
    print(f"depois do pedido grande: próximo cartão normal   mediana {ms['grande']:7.1f} ms   (n={VEZES})")
    print(f"piso, depois de um pedido pequeno                 mediana {ms['pequeno']:7.1f} ms   (n={VEZES})")
    print(f"razão {ms['grande'] / ms['pequeno']:.2f}; a mais {ms['grande'] - ms['pequeno']:+.1f} ms (meta: menos de 100 ms)")
    print(json.dumps({"grande_ms": round(ms["grande"], 1), "piso_ms": round(ms["pequeno"], 1)}))


if __name__ == "__main__":
    main()
