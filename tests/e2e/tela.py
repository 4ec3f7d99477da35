"""Reading the screen of the private desktop: what the island draws, found by its colours."""

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import Gdk  # noqa: E402

VERDE = (0x72, 0xBA, 0x91)     # accent button ("Permitir", "Ligar no Claude Code")
AMARELO = (0xFF, 0xD1, 0x66)   # waiting dot


class Quadro:
    """One capture of a screen rectangle, with pixel access in screen coordinates."""

    def __init__(self, pixbuf, x, y):
        self.x, self.y = x, y
        self.w, self.h = pixbuf.get_width(), pixbuf.get_height()
        self.passo = pixbuf.get_rowstride()
        self.canais = pixbuf.get_n_channels()
        self.dados = pixbuf.get_pixels()

    def cor(self, x, y):
        i = (y - self.y) * self.passo + (x - self.x) * self.canais
        return tuple(self.dados[i:i + 3])

    def caixa(self, cor, tolerancia=12):
        """Bounding box (x0, y0, x1, y1) of the pixels of this colour, or None."""
        # Whole-buffer operations instead of a loop over each pixel in Python, which took ~90 ms
        # for the island's window, as coarse as the timings the benchmarks read from it. Each
        # channel's range becomes a 0/1 byte mask; shifted onto the pixel's first byte and ANDed
        # (with a mask of first bytes inside each row) they mark the pixels of this colour.
        n = len(self.dados)
        marca = 0
        for k, c in enumerate(cor):
            tabela = bytes(1 if abs(v - c) <= tolerancia else 0 for v in range(256))
            canal = int.from_bytes(self.dados.translate(tabela), "big") << (8 * k)
            marca = canal if k == 0 else marca & canal
        linha = (b"\x01" + bytes(self.canais - 1)) * self.w
        linha += bytes(self.passo - len(linha))
        inicios = (linha * (n // self.passo + 1))[:n]
        marca &= int.from_bytes(inicios, "big")
        if not marca:
            return None
        pixels = marca.to_bytes(n, "big")
        x0 = y0 = 1 << 30
        x1 = y1 = -1
        for yy in range(self.h):
            base = yy * self.passo
            i = pixels.find(1, base, base + self.w * self.canais)
            if i < 0:
                continue
            j = pixels.rfind(1, base, base + self.w * self.canais)
            x0, x1 = min(x0, (i - base) // self.canais), max(x1, (j - base) // self.canais)
            y0, y1 = min(y0, yy), max(y1, yy)
        return (x0 + self.x, y0 + self.y, x1 + self.x, y1 + self.y)

    def blocos(self, y, fundo=(0, 0, 0), tolerancia=6, folga=3):
        """Runs of non-background pixels along row y: [(x0, x1)], merging gaps up to `folga`."""
        runs = []
        for x in range(self.x, self.x + self.w):
            c = self.cor(x, y)
            fora = any(abs(c[k] - fundo[k]) > tolerancia for k in range(3))
            if fora:
                if runs and x - runs[-1][1] <= folga + 1:
                    runs[-1][1] = x
                else:
                    runs.append([x, x])
        return [tuple(r) for r in runs]


class Tela:
    def __init__(self, display):
        self.display = Gdk.Display.open(display)
        if self.display is None:
            raise RuntimeError(f"não abriu a tela {display}")
        self.raiz = self.display.get_default_screen().get_root_window()

    def capturar(self, x, y, w, h):
        self.display.sync()
        pixbuf = Gdk.pixbuf_get_from_window(self.raiz, x, y, w, h)
        return Quadro(pixbuf, x, y)

    def fechar(self):
        self.display.close()
