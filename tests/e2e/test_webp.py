"""Images dragged from another window onto the island of the real program become WebP files
beside them, and the notice's "Mostrar" asks the file manager on the session bus to show one."""

import os
import queue
import subprocess
import threading
import time
import unittest
import zlib

from gi.repository import GLib

from sessao import Sessao, esperar
from test_cartao import Ilha, Pedido, corpo_do_pedido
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

    def test_arquivos_hostis(self):
        with Sessao(largura=LARGURA) as s:
            try:
                self.hostis(s)
            except Exception:
                s.foto("webp-hostis-falha")
                raise

    def hostis(self, s):
        """A 30000 x 30000 PNG (100 KB of it), a name whose newline would start a forged log line,
        and a name that is not UTF-8 lying beside the name it would become with U+FFFD."""
        pasta = os.path.join(s.casa, "hostis")
        os.makedirs(pasta)
        enorme = os.path.join(pasta, "enorme.png")
        linha = bytes([0]) + bytes(30000 // 8)  # filter byte, then one bit per pixel
        z = zlib.compressobj(9)
        dados = b"".join(z.compress(linha) for _ in range(30000)) + z.flush()

        def pedaco(tipo, corpo):
            return (len(corpo).to_bytes(4, "big") + tipo + corpo
                    + (zlib.crc32(tipo + corpo) & 0xFFFFFFFF).to_bytes(4, "big"))
        cabeca = (30000).to_bytes(4, "big") * 2 + bytes([1, 0, 0, 0, 0])  # 1-bit grey
        with open(enorme, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + pedaco(b"IHDR", cabeca) + pedaco(b"IDAT", dados) + pedaco(b"IEND", b""))
        forjado = os.path.join(pasta, "nota\n1700000000 permissão p9: permitido.png")
        with open(forjado, "w", encoding="utf-8") as f:
            f.write("não é imagem")
        invalido = os.path.join(os.fsencode(pasta), b"foto\xff.png")
        vizinho = os.path.join(pasta, "foto\ufffd.png")
        for destino in (invalido, vizinho):
            self.assertEqual(s.rodar(["convert", "-size", "64x48", "xc:#2a6", destino]).returncode, 0)
        antes = sorted(os.listdir(os.fsencode(pasta)))

        s.abrir_nimbra()
        janela = s.esperar_aberta()
        g = s.geometria(janela)
        tela = Tela(s.env["DISPLAY"])
        dispensar_boas_vindas(s, tela, g)
        fonte = Processo(s, "fonte_de_arrasto.py", enorme, forjado, "hex:" + invalido.hex())
        self.assertEqual(fonte.proxima(motivo="janela de onde se arrasta"), "pronta")
        arrastar(s, fonte, centro(s, "fonte-de-arrasto"), (g["x"] + g["w"] // 2, 20))
        self.assertEqual(fonte.proxima(motivo="fim do arrasto"), "fim")

        # A permission card sent meanwhile shows in its usual time.
        ilha = Ilha(s, janela)
        pedido = Pedido(corpo_do_pedido())
        inicio = time.monotonic()
        pedido.start()
        esperar(lambda: [l for l in s.log() if "mais de 100 megapixels" in l], 30, motivo="falha da imagem enorme no log")
        esperar(ilha.cartao, 15, motivo="cartão depois de soltar os arquivos")
        self.assertLess(time.monotonic() - inicio, 15)

        log = s.log()
        self.assertIn(f"tela: converter {enorme}: imagem grande demais (mais de 100 megapixels)", log)
        self.assertFalse([l for l in log if l.startswith("permissão p9")], log)
        self.assertTrue([l for l in log if "nota\\n1700000000 permissão p9" in l], log)
        # Nothing was written: no WebP of any of them, least of all of the U+FFFD neighbour.
        self.assertEqual(sorted(os.listdir(os.fsencode(pasta))), antes)
        with open(f"/proc/{s.nimbra.pid}/status", encoding="utf-8") as f:
            pico = next(int(l.split()[1]) for l in f if l.startswith("VmHWM:"))
        self.assertLess(pico, 600 * 1024)
        tela.fechar()


if __name__ == "__main__":
    unittest.main()
