"""A 12-megapixel photo dropped on the island of the real program under Xvfb: from the release of
the drag to the WebP file written beside it, next to `cwebp -q 85` on the same file in the same
run (the floor: decoding and encoding alone, no transfer between page and core)."""

import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))

from sessao import Sessao, esperar  # noqa: E402
from tela import Tela  # noqa: E402
from test_webp import Processo, arrastar, centro, dispensar_boas_vindas, webp_completo  # noqa: E402

VEZES = 3


def mediana_ms(valores):
    return statistics.median(valores) * 1000


def main():
    gota, piso = [], []
    with Sessao() as s:
        pasta = os.path.join(s.casa, "fotos")
        os.makedirs(pasta)
        foto = os.path.join(pasta, "foto.jpg")
        # Photo-like content (noise and gradients, not flat colour): 4000 x 3000.
        s.rodar(["convert", "-size", "4000x3000", "plasma:fractal", "-blur", "0x1", "-quality", "90", foto], check=True)

        s.abrir_nimbra()
        g = s.geometria(s.esperar_aberta())
        tela = Tela(s.env["DISPLAY"])
        dispensar_boas_vindas(s, tela, g)
        fonte = Processo(s, "fonte_de_arrasto.py", foto)
        fonte.proxima(motivo="fonte pronta")
        de = centro(s, "fonte-de-arrasto")

        for vez in range(VEZES):
            destino = os.path.join(pasta, "foto.webp" if vez == 0 else f"foto ({vez + 1}).webp")
            solto = arrastar(s, fonte, de, (g["x"] + g["w"] // 2, 20))
            esperar(lambda: webp_completo(destino), 120, passo=0.01, motivo=f"{destino} gravado")
            gota.append(time.monotonic() - solto)
            fonte.proxima(motivo="fim do arrasto")
            s.rodar(["xdotool", "mousemove", "5", "700"])
            time.sleep(1.0)

            saida = os.path.join(s.pasta, "cwebp.webp")
            t0 = time.monotonic()
            subprocess.run(["cwebp", "-quiet", "-q", "85", foto, "-o", saida], check=True)
            piso.append(time.monotonic() - t0)
        tamanho = os.path.getsize(os.path.join(pasta, "foto.webp"))
        tela.fechar()

    n, c = mediana_ms(gota), mediana_ms(piso)
    print(f"foto 4000x3000 solta -> WebP gravado   mediana {n:8.1f} ms   ({', '.join(f'{v * 1000:.0f}' for v in gota)})")
    print(f"cwebp -q 85 no mesmo arquivo (piso)    mediana {c:8.1f} ms   ({', '.join(f'{v * 1000:.0f}' for v in piso)})")
    print(f"razão {n / c:.2f}x   (meta: até 1,5x)   WebP de {tamanho / 1024:.0f} KB")


if __name__ == "__main__":
    main()
