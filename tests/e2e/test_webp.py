"""Images dragged from another window onto the island of the real program become WebP files
beside them, and the notice's "Mostrar" asks the file manager on the session bus to show one."""

import os
import queue
import subprocess
import threading
import time
import unittest

from gi.repository import GLib

from sessao import Sessao, esperar
from tela import VERDE, Tela

AQUI = os.path.dirname(os.path.abspath(__file__))
LARGURA = 1280


class Processo:
    """A helper script whose printed lines arrive in a queue."""

    def __init__(self, sessao, script, *args):
        self.p = subprocess.Popen(["/usr/bin/python3", os.path.join(AQUI, script), *args], env=sessao.env,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        sessao.processos.append(self.p)
        self.linhas = queue.Queue()
        threading.Thread(target=self._ler, daemon=True).start()

    def _ler(self):
        for linha in self.p.stdout:
            self.linhas.put(linha.strip())

    def proxima(self, limite=15.0, motivo="linha do processo auxiliar"):
        try:
            return self.linhas.get(timeout=limite)
        except queue.Empty:
            raise AssertionError(f"esperou {limite} s por: {motivo}")


def verde(tela, g):
    """The accent button's box on the island, when one is drawn."""
    q = tela.capturar(g["x"], g["y"], g["w"], g["h"])
    caixa = q.caixa(VERDE, 10)
    return caixa if caixa and caixa[2] - caixa[0] > 40 else None


def apertar(s, x, y):
    """One click on the island. The island takes input only once the pointer thread has seen the
    pointer over it (it polls every 40 to 150 ms) and the web view has seen the pointer arrive:
    on a loaded machine that needs a moment, so wait before pressing."""
    s.rodar(["xdotool", "mousemove", str(x), str(y)])
    time.sleep(0.4)
    s.rodar(["xdotool", "mousemove", str(x + 1), str(y)])
    time.sleep(0.6)
    s.rodar(["xdotool", "click", "1"])


def dispensar_boas_vindas(s, tela, g):
    """A fresh profile greets first; "Agora não" sits left of the green button."""
    caixa = esperar(lambda: verde(tela, g), 60, motivo="aviso de boas-vindas")
    apertar(s, caixa[0] - 30, (caixa[1] + caixa[3]) // 2)
    esperar(lambda: verde(tela, g) is None, motivo="boas-vindas dispensadas")
    s.rodar(["xdotool", "mousemove", "5", "700"])


def webp_completo(caminho):
    """The file exists and holds as many bytes as its RIFF header announces."""
    try:
        with open(caminho, "rb") as f:
            cabeca = f.read(12)
            tamanho = os.fstat(f.fileno()).st_size
    except FileNotFoundError:
        return False
    return len(cabeca) == 12 and int.from_bytes(cabeca[4:8], "little") + 8 == tamanho


def ler(caminho):
    with open(caminho, "rb") as f:
        return f.read()


def centro(s, titulo):
    janela = esperar(lambda: s.janelas(titulo, visiveis=True), motivo=f"{titulo} mapeada")[0]
    f = s.geometria(janela)
    return f["x"] + f["w"] // 2, f["y"] + f["h"] // 2


def arrastar(s, fonte, de, para, foto=None):
    """Presses at `de` on the source window, moves past GTK's threshold until the drag has begun,
    then in small steps to `para` (the island lets the pointer in only over itself), hovers and
    releases. Returns the moment of the release."""
    (x0, y0), (x1, y1) = de, para
    s.rodar(["xdotool", "mousemove", str(x0), str(y0)])
    time.sleep(0.3)
    s.rodar(["xdotool", "mousedown", "1"])
    for d in range(4, 40, 4):
        s.rodar(["xdotool", "mousemove", str(x0 + d), str(y0 - d)])
        time.sleep(0.05)
    x0, y0 = x0 + 36, y0 - 36
    if fonte.proxima(motivo="início do arrasto") != "inicio":
        raise AssertionError("o arrasto não começou")
    passos = 40
    for i in range(1, passos + 1):
        s.rodar(["xdotool", "mousemove", str(x0 + (x1 - x0) * i // passos), str(y0 + (y1 - y0) * i // passos)])
        time.sleep(0.03)
    for dx in (3, -3, 2, -2, 3, -3, 2, -2, 1, 0):
        s.rodar(["xdotool", "mousemove", str(x1 + dx), str(y1)])
        time.sleep(0.25)
    if foto:
        s.foto(foto)
    solto = time.monotonic()
    s.rodar(["xdotool", "mouseup", "1"])
    return solto


class Webp(unittest.TestCase):
    def test_arrastar_imagens_para_a_ilha(self):
        with Sessao(largura=LARGURA) as s:
            try:
                self.percorrer(s)
            except Exception:
                s.foto("webp-falha")
                raise

    def percorrer(self, s):
        pasta = os.path.join(s.casa, "Fotos de Férias")
        os.makedirs(pasta)
        png = os.path.join(pasta, "praia.png")
        jpg = os.path.join(pasta, "pôr do sol.jpg")
        for cmd in (["convert", "-size", "640x480", "gradient:#22aa66-#ee5533", png],
                    ["convert", "-size", "800x600", "plasma:fractal", "-quality", "92", jpg]):
            self.assertEqual(s.rodar(cmd).returncode, 0, cmd)
        originais = {p: ler(p) for p in (png, jpg)}

        gerenciador = Processo(s, "gerenciador_falso.py")
        self.assertEqual(gerenciador.proxima(motivo="gerenciador de arquivos falso"), "pronta")
        s.abrir_nimbra(env={"GTK_DEBUG": "dnd"})
        g = s.geometria(s.esperar_aberta())
        tela = Tela(s.env["DISPLAY"])
        meio = g["x"] + g["w"] // 2

        dispensar_boas_vindas(s, tela, g)
        fonte = Processo(s, "fonte_de_arrasto.py", png, jpg)
        self.assertEqual(fonte.proxima(motivo="janela de onde se arrasta"), "pronta")
        arrastar(s, fonte, centro(s, "fonte-de-arrasto"), (meio, 20), foto="webp-soltar")
        self.assertEqual(fonte.proxima(motivo="fim do arrasto"), "fim")

        # The WebP files appear next to the sources, whole and decodable; the sources are untouched.
        destinos = {png: (os.path.join(pasta, "praia.webp"), "640 x 480"),
                    jpg: (os.path.join(pasta, "pôr do sol.webp"), "800 x 600")}
        for origem, (destino, dimensoes) in destinos.items():
            esperar(lambda: webp_completo(destino), 60, motivo=f"{destino} gravado")
            with open(destino, "rb") as arq:
                cabeca = arq.read(12)
            self.assertEqual((cabeca[:4], cabeca[8:12]), (b"RIFF", b"WEBP"))
            saida = s.rodar(["dwebp", destino, "-o", os.path.join(s.pasta, "decodificado.png")])
            self.assertEqual(saida.returncode, 0, saida.stderr)
            self.assertIn(dimensoes, saida.stderr)
            self.assertEqual(ler(origem), originais[origem])
        self.assertEqual(sorted(os.listdir(pasta)), ["praia.png", "praia.webp", "pôr do sol.jpg", "pôr do sol.webp"])
        self.assertFalse([l for l in s.log() if l.startswith("tela: converter")])

        # The notice's "Mostrar" (the green button) shows the last file in the file manager.
        caixa = esperar(lambda: verde(tela, g), 20, motivo="aviso de conversão")
        s.foto("webp-convertido")
        apertar(s, (caixa[0] + caixa[2]) // 2, (caixa[1] + caixa[3]) // 2)
        linha = gerenciador.proxima(motivo="ShowItems no gerenciador de arquivos")
        self.assertTrue(linha.startswith("mostrar file:///"), linha)
        self.assertEqual(GLib.filename_from_uri(linha.split(" ", 1)[1])[0], destinos[jpg][0])
        tela.fechar()


if __name__ == "__main__":
    unittest.main()
