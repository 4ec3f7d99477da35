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
        x0 = y0 = 1 << 30
        x1 = y1 = -1
        for yy in range(self.h):
            base = yy * self.passo
            linha = self.dados[base:base + self.w * self.canais]
            for xx in range(self.w):
                i = xx * self.canais
                if (abs(linha[i] - cor[0]) <= tolerancia and abs(linha[i + 1] - cor[1]) <= tolerancia
                        and abs(linha[i + 2] - cor[2]) <= tolerancia):
                    x0, y0, x1, y1 = min(x0, xx), min(y0, yy), max(x1, xx), max(y1, yy)
        if x1 < 0:
            return None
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
