"""Pictures of the real program for the README, taken on the end-to-end desktop: the closed island
with a conversation at work, the panel (and its conversation under the pointer), a permission
card, an edit's card with its diff, and the tray icon with its menu. Usage: capturas.py FOLDER
(scripts/capturas writes them into docs/). Run with Debian's /usr/bin/python3 (python3-gi)."""

import json
import os
import sys
import time
import urllib.request

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GdkPixbuf  # noqa: E402

from bandeja_falsa import BandejaFalsa, janelas_xembed  # noqa: E402
from sessao import ENDERECO, Sessao, esperar  # noqa: E402
from test_cartao import Ilha, Pedido, corpo_do_pedido  # noqa: E402

VIVO = (0x3D, 0xF5, 0x8D)  # a conversation's live dot
GANCHOS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "ganchos")
MARGEM = 18


def evento(nome):
    with open(os.path.join(GANCHOS, nome), "rb") as f:
        corpo = f.read()
    req = urllib.request.Request(f"http://{ENDERECO}/claude/evento", data=corpo, method="POST",
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=10) as r:
        r.read()


def caixa_desenhada(ilha):
    """What the island draws inside its window, as (x0, y0, x1, y1): the pixels that differ from
    the backdrop, which shows through the window's transparent corners."""
    q = ilha.quadro()
    fundo = q.cor(q.x + 1, q.y + q.h - 2)
    x0 = y0 = 1 << 30
    x1 = y1 = -1
    for y in range(q.y, q.y + q.h):
        for x in range(q.x, q.x + q.w, 2):
            if any(abs(a - b) > 8 for a, b in zip(q.cor(x, y), fundo)):
                x0, y0, x1, y1 = min(x0, x), min(y0, y), max(x1, x), max(y1, y)
    return (x0, y0, x1, y1) if x1 >= 0 else None


def texto_claro(ilha):
    """How many light pixels (text, icons) the island shows, lighter than the desktop's grey: a
    page that has not painted its content yet shows a black shape only."""
    q = ilha.quadro()
    return sum(1 for y in range(q.y, q.y + q.h, 2) for x in range(q.x, q.x + q.w, 2)
               if min(q.cor(x, y)) > 150)


def pronta_para_foto(ilha, condicao, motivo):
    """Until the island shows what is wanted, then a moment more for its transitions: on a busy
    machine the web view paints seconds after the page changed."""
    esperar(lambda: caixa_desenhada(ilha) and condicao(), 60, passo=0.5, motivo=motivo)
    time.sleep(1.5)


def guardar(ilha, caminho):
    """The island with a margin of backdrop around it, cut out of the screen."""
    x0, y0, x1, y1 = caixa_desenhada(ilha)
    g = ilha.g
    x0, y0 = max(g["x"], x0 - MARGEM), max(0, y0 - MARGEM)
    x1, y1 = min(g["x"] + g["w"] - 1, x1 + MARGEM), min(g["y"] + g["h"] - 1, y1 + MARGEM)
    ilha.tela.display.sync()
    pixbuf = Gdk.pixbuf_get_from_window(ilha.tela.raiz, x0, y0, x1 - x0 + 1, y1 - y0 + 1)
    pixbuf.savev(caminho, "png", [], [])
    print(caminho, f"{x1 - x0 + 1}x{y1 - y0 + 1}")


def ligar_no_claude(s, claude):
    """Through the tray, as a user would: with the hooks in place the first start shows no
    welcome notice."""
    host = BandejaFalsa(s.env["DBUS_SESSION_BUS_ADDRESS"])
    host.ligar()
    s.abrir_nimbra(env={"CLAUDE_CONFIG_DIR": claude})
    s.esperar_aberta()
    _, servico = host.esperar_registros(1)
    menu = host.propriedades(servico)["Menu"]
    ids = {p.get("label"): i for i, p in host.menu(servico, menu)}
    host.clicar(servico, menu, ids["Ligada no Claude Code"])

    def marcada():
        return any(p.get("label") == "Ligada no Claude Code" and p.get("toggle-state") == 1
                   for _, p in host.menu(servico, menu))
    esperar(marcada, motivo="ganchos gravados")
    s.fechar_nimbra()
    host.desligar()


def main(pasta):
    os.makedirs(pasta, exist_ok=True)
    for passo in (capturar_bandeja, capturar):
        with Sessao() as s:
            try:
                passo(s, pasta)
            except Exception:
                print("tela inteira em", s.foto("capturas-falha"), file=sys.stderr)
                raise


def capturar_bandeja(s, pasta):
    """The icon in a panel's tray (XEmbed, trayer) and the menu its right click opens, cut out
    of the screen around the two."""
    s.iniciar(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
               "--height", "32", "--SetDockType", "true"])
    s.abrir_nimbra()
    ilha = s.esperar_aberta()
    icone = esperar(lambda: next((g for g in janelas_xembed(s, ilha) if g["w"] < 100), None), 15.0,
                    motivo="ícone na bandeja XEmbed")
    s.rodar(["xdotool", "mousemove", str(icone["x"] + icone["w"] // 2), str(icone["y"] + icone["h"] // 2)])
    s.rodar(["xdotool", "click", "3"])
    menu = esperar(lambda: next((g for g in janelas_xembed(s, ilha) if g["w"] >= 100), None), 15.0,
                   motivo="menu da bandeja")
    # Away from the menu, so that no entry is lit.
    s.rodar(["xdotool", "mousemove", str(icone["x"] + icone["w"] // 2), str(icone["y"] + icone["h"] - 1)])
    time.sleep(1.0)
    # From a screenshot file: a display connection of this process would outlive the session.
    tela = GdkPixbuf.Pixbuf.new_from_file(s.foto("bandeja-menu-tela"))
    x0 = max(0, min(icone["x"], menu["x"]) - MARGEM)
    y0 = max(0, min(icone["y"], menu["y"]) - MARGEM)
    x1 = min(tela.get_width(), max(icone["x"] + icone["w"], menu["x"] + menu["w"]) + MARGEM)
    y1 = min(tela.get_height(), max(icone["y"] + icone["h"], menu["y"] + menu["h"]) + MARGEM)
    caminho = os.path.join(pasta, "bandeja-menu.png")
    tela.new_subpixbuf(x0, y0, x1 - x0, y1 - y0).savev(caminho, "png", [], [])
    print(caminho, f"{x1 - x0}x{y1 - y0}")
    s.rodar(["xdotool", "key", "Escape"])
    s.fechar_nimbra()


def capturar(s, pasta):
    claude = os.path.join(s.pasta, "claude")
    os.makedirs(claude)
    ligar_no_claude(s, claude)

    s.abrir_nimbra(env={"CLAUDE_CONFIG_DIR": claude})
    ilha = Ilha(s, s.esperar_aberta())
    s.esperar_log(f"ponte ouvindo em {ENDERECO}")
    ilha.afastar_ponteiro()
    evento("user_prompt_submit.json")
    evento("pre_tool_use.json")
    # The closed line widens from the clock to name the conversation at work.
    def largura():
        caixa = caixa_desenhada(ilha)
        return caixa[2] - caixa[0] if caixa else 0
    pronta_para_foto(ilha, lambda: largura() > 180 and texto_claro(ilha) > 20, "linha da conversa")
    guardar(ilha, os.path.join(pasta, "ilha-fechada.png"))

    # The panel opens while the pointer rests on the island, and stays open as long as it does
    # (the pointer itself is not in the picture); near the top edge it is over no button.
    def altura():
        caixa = caixa_desenhada(ilha)
        return caixa[3] - caixa[1] if caixa else 0
    fechada, claro = altura(), texto_claro(ilha)
    s.rodar(["xdotool", "mousemove", str(ilha.g["x"] + ilha.g["w"] // 2), str(ilha.g["y"] + 14)])
    pronta_para_foto(ilha, lambda: altura() > fechada + 60 and texto_claro(ilha) > 2 * claro, "painel aberto")
    guardar(ilha, os.path.join(pasta, "painel.png"))

    # The pointer on the first conversation's line, which lights up: a click there brings that
    # conversation's terminal to the front. Its live dot is the topmost live green on the left.
    def primeira_conversa():
        g = ilha.g
        marca = ilha.tela.capturar(g["x"], g["y"], g["w"] // 2, g["h"]).caixa(VIVO, 40)
        return (marca[2] + 60, marca[1] + 4) if marca else None
    x, y = esperar(primeira_conversa, 10, motivo="a primeira conversa no painel")

    def regiao():
        return bytes(ilha.tela.capturar(x + 100, y - 4, 40, 8).dados)
    antes = regiao()
    s.rodar(["xdotool", "mousemove", str(x), str(y)])
    esperar(lambda: regiao() != antes, 10, motivo="a conversa acesa sob o ponteiro")
    guardar(ilha, os.path.join(pasta, "painel-terminal.png"))
    s.rodar(["xdotool", "mousemove", str(ilha.g["x"] + ilha.g["w"] // 2), str(ilha.g["y"] + 14)])

    pedido = Pedido(corpo_do_pedido())
    pedido.start()
    pronta_para_foto(ilha, ilha.cartao, "cartão de permissão")
    guardar(ilha, os.path.join(pasta, "cartao-permissao.png"))

    # Answered (past its guard), the card gives way to an edit's, which shows the change itself.
    _, verde = esperar(ilha.cartao, 10, motivo="cartão de permissão para responder")
    ilha.clicar((verde[0] + verde[2]) // 2, (verde[1] + verde[3]) // 2, lambda: pedido.status is not None)
    edicao = Pedido(corpo_do_pedido(
        tool_name="Edit",
        tool_input={"file_path": "/home/ana/loja/src/carrinho.js",
                    "old_string": "const desconto = 0.1;\nconst total = preco - desconto;",
                    "new_string": "const desconto = 0.15;\nconst total = preco * (1 - desconto);",
                    "replace_all": False},
        permission_suggestions=[{"type": "setMode", "mode": "acceptEdits", "destination": "session"}]))
    edicao.start()
    time.sleep(1)
    pronta_para_foto(ilha, ilha.cartao, "cartão de edição")
    guardar(ilha, os.path.join(pasta, "cartao-edicao.png"))
    s.fechar_nimbra()


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("uso: capturas.py PASTA")
    main(os.path.abspath(sys.argv[1]))
