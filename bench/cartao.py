"""Permission card in the real program under Xvfb: hook POST -> card on screen, and click on
"Permitir" -> HTTP answer. Screen captures are polled, so the first figure is as fine as one
capture (printed as the resolution)."""

import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))

from sessao import Sessao, esperar  # noqa: E402
from tela import AMARELO  # noqa: E402
from test_cartao import Ilha, Pedido, corpo_do_pedido  # noqa: E402

VEZES = 10


def resumo(nome, valores):
    ms = sorted(v * 1000 for v in valores)
    print(f"{nome:34} mediana {statistics.median(ms):7.1f} ms   mín {ms[0]:7.1f}   máx {ms[-1]:7.1f}   (n={len(ms)})")


def main():
    aparece, completo, resposta, capturas, perdidos = [], [], [], [], []
    with Sessao() as s:
        s.abrir_nimbra()
        ilha = Ilha(s, s.esperar_aberta())
        verde = esperar(ilha.botao_verde, 20, motivo="aviso de boas-vindas")
        ilha.clicar_ate(verde[0] - 30, (verde[1] + verde[3]) // 2, lambda: ilha.botao_verde() is None)
        ilha.afastar_ponteiro()
        time.sleep(1.0)

        for _ in range(VEZES):
            pedido = Pedido(corpo_do_pedido())
            t0 = time.monotonic()
            pedido.start()
            primeiro = None
            while True:
                c0 = time.monotonic()
                q = ilha.quadro()
                if primeiro is None and q.caixa(AMARELO, 60):
                    primeiro = time.monotonic() - t0
                achado = ilha.cartao()
                capturas.append(time.monotonic() - c0)
                if achado:
                    completo.append(time.monotonic() - t0)
                    break
                if time.monotonic() - t0 > 20:
                    raise SystemExit("o cartão não apareceu")
            aparece.append(primeiro if primeiro is not None else completo[-1])
            _, verde = achado
            x, y = (verde[0] + verde[2]) // 2, (verde[1] + verde[3]) // 2
            s.rodar(["xdotool", "mousemove", str(x), str(y)])
            time.sleep(0.3)
            # A synthetic click can be lost under load: the figure counts from the one that worked.
            for _ in range(3):
                t1 = time.monotonic()
                s.rodar(["xdotool", "click", "1"])
                pedido.join(4)
                if not pedido.is_alive():
                    break
                perdidos.append(1)
            if pedido.status != 200:
                raise SystemExit(f"resposta inesperada: {pedido.status} {pedido.erro}")
            resposta.append(time.monotonic() - t1)
            ilha.afastar_ponteiro()
            esperar(lambda: ilha.cartao() is None, motivo="cartão fechado")
            time.sleep(0.5)

    resumo("POST -> primeiro quadro com o cartão", aparece)
    resumo("POST -> cartão completo (sem fade)", completo)
    resumo("clique em Permitir -> resposta HTTP", resposta)
    resumo("resolução (uma captura da tela)", capturas)
    print(f"cliques perdidos e repetidos: {len(perdidos)}")


if __name__ == "__main__":
    main()
