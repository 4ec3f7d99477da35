"""Back to a conversation's terminal: the real Claude Code CLI in tmux in a real xterm, another
xterm focused over it and the CLI's tmux pane, window and session out of sight. "No terminal" on
its card, and a click on its line in the panel, each make the CLI's xterm the active window and its
pane the active one, while the terminal's own dialog is left to answer there. Outside tmux, the
window is the one of the first ancestor of the hook's process that has one."""

import os
import re
import time
import unittest

import test_claude_code as cc
from sessao import BIN, ENDERECO, esperar
from test_cartao import Ilha

# The closed line shows a conversation's mark too, above this; the panel's lines are all below it.
ALTURA_DA_LINHA_FECHADA = 44
# From the island window's left edge: the column of the panel's conversation marks, which the
# closed line does not reach.
COLUNA_DAS_MARCAS = 34


def janela_do_pid(s, pid):
    """The top-level window that process `pid` put its id on, if any."""
    for w in s.rodar(["xdotool", "search", "--pid", str(pid)]).stdout.split():
        if f"= {pid}" in s.propriedade(int(w), "_NET_WM_PID"):
            return int(w)
    return None


def janela_ativa(s):
    m = re.search(r"window id # (0x[0-9a-f]+)", s.rodar(["xprop", "-root", "_NET_ACTIVE_WINDOW"]).stdout)
    return int(m.group(1), 16) if m else None


class TerminalNoXterm(cc.Terminal):
    """The CLI's tmux session, shown by a tmux client in an xterm; reads and keys go to the CLI's
    own pane, whichever pane is active."""

    def __init__(self, s, pasta, comando):
        super().__init__(s, pasta, comando)
        self.painel = self.tmux("display-message", "-p", "-t", "claude", "#{pane_id}").strip()
        # Another pane beside the CLI's (active), another window of its session, another session.
        self.tmux("split-window", "-v", "-l", "6", "-t", self.painel, "bash")
        self.outro_painel = self.tmux("display-message", "-p", "#{pane_id}").strip()
        self.tmux("new-window", "-d", "-t", "claude:", "bash")  # the session: its first window may be named "claude" too
        self.tmux("new-session", "-d", "-s", "outra", "bash")
        # Not nested in a tmux the tests themselves may run in: that one would refuse to attach.
        self.xterm = s.iniciar(["env", "-u", "TMUX", "-u", "TMUX_PANE", "xterm", "-geometry", "150x45+40+60",
                                "-T", "claude-no-xterm", "-e", *self.base, "attach-session", "-t", "claude"],
                               saida="xterm.log")
        self.janela = esperar(lambda: janela_do_pid(s, self.xterm.pid), 20, motivo="janela do xterm do Claude Code")

    def tmux(self, *args):
        r = self.s.rodar(self.base + list(args))
        if r.returncode != 0:
            raise AssertionError(f"tmux {args[0]}: {r.stderr}")
        return r.stdout

    def tela(self):
        return self.s.rodar(self.base + ["capture-pane", "-p", "-t", self.painel]).stdout

    def teclas(self, *teclas):
        self.s.rodar(self.base + ["send-keys", "-t", self.painel, *teclas])

    def digitar(self, texto):
        self.s.rodar(self.base + ["send-keys", "-t", self.painel, "-l", texto])
        time.sleep(0.3)
        self.teclas("Enter")

    def fora_de_vista(self):
        """The other pane, then the other window selected, and the xterm's client on the other
        session: the CLI's pane is seen nowhere."""
        self.tmux("select-pane", "-t", self.outro_painel)
        self.tmux("select-window", "-t", "claude:1")
        tty = esperar(lambda: self.tmux("list-clients", "-F", "#{client_tty}").strip(), 10, motivo="cliente do tmux")
        self.tmux("switch-client", "-c", tty, "-t", "outra")
        assert self.pane_a_vista() == "0 0 outra", self.pane_a_vista()

    def pane_a_vista(self):
        """'1 1 claude' when the CLI's window is its session's current one, its pane the active one,
        and the xterm's client shows that session."""
        painel = self.tmux("display-message", "-p", "-t", self.painel, "#{window_active} #{pane_active}").strip()
        return f"{painel} {self.tmux('list-clients', '-F', '#{session_name}').strip()}"


class SaltoAoTerminal(cc.ClaudeCode):
    @classmethod
    def abrir(cls, claude, modo):
        s = cls.s
        cls.api = cc.ApiFalsa().__enter__()
        cls.terminal = None
        # The hooks exactly as the tray item installs them: the island starts already listening.
        ganchos = s.rodar([BIN, "--ganchos"])
        ganchos.check_returncode()
        os.makedirs(os.path.join(s.casa, ".claude"))
        with open(os.path.join(s.casa, ".claude", "settings.json"), "w", encoding="utf-8") as f:
            f.write(ganchos.stdout)
        s.abrir_nimbra()
        cls.ilha = Ilha(s, s.esperar_aberta())

        cls.projeto = os.path.realpath(os.path.join(s.casa, "loja"))
        script = cc.script_do_cli(os.path.join(s.pasta, "claude.sh"), s.casa, cls.projeto, cls.api.url, claude, modo)
        cls.terminal = TerminalNoXterm(s, cls.projeto, f"bash {script}")
        cls.terminal.esperar(cc.ociosa, 90, motivo="Claude Code pronto")
        # Another window, focused over the CLI's.
        cls.outra = s.iniciar(["xterm", "-geometry", "150x45+60+80", "-T", "outra", "-e", "sleep", "3600"])
        cls.janela_outra = esperar(lambda: janela_do_pid(s, cls.outra.pid), 20, motivo="janela da outra xterm")

    def janela_ativa(self):
        return janela_ativa(self.s)

    def outra_por_cima(self):
        """The other xterm active, and the CLI's pane out of sight in its tmux."""
        self.terminal.fora_de_vista()
        self.s.rodar(["xdotool", "windowactivate", "--sync", str(self.janela_outra)])
        esperar(lambda: self.janela_ativa() == self.janela_outra, 10, motivo="a outra xterm ativa")

    def no_terminal_do_claude(self, motivo):
        """The CLI's xterm is the active window and its pane the one on show; the log says so."""
        esperar(lambda: self.janela_ativa() == self.terminal.janela, 10, motivo=f"xterm do Claude Code ativa ({motivo})")
        esperar(lambda: self.terminal.pane_a_vista() == "1 1 claude", 10, motivo=f"painel do Claude Code à vista ({motivo})")
        esperado = f"terminal: tmux {self.terminal.painel}, janela {hex(self.terminal.janela)} do pid {self.terminal.xterm.pid}"
        esperar(lambda: esperado in self.s.log(), 10, motivo=f"log {esperado!r}")
        # The island never takes the focus on the way.
        self.assertNotEqual(self.janela_ativa(), self.s.janela_ilha())

    def linha_da_conversa(self):
        """A point on the first (most recent) conversation's line in the open panel: the first
        thing drawn in the column of the conversations' marks under the panel's heading, whatever
        the mark (a live dot mid-blink, "pronto", a grey dot), with the panel's black under it
        again. None until the panel is open there (the closed line is narrower: the column then
        shows what lies under the island) and its content painted (until then the panel is a
        black shape, whose lower edge is no mark)."""
        g = self.ilha.g
        x0, topo = g["x"] + COLUNA_DAS_MARCAS, g["y"] + ALTURA_DA_LINHA_FECHADA
        q = self.ilha.tela.capturar(x0, topo, 16, g["h"] - ALTURA_DA_LINHA_FECHADA)

        def escuro(y):
            return y < topo + q.h and all(max(q.cor(x, y)) < 30 for x in range(x0, x0 + 16))
        if not escuro(topo):
            return None
        y = next((y for y in range(topo, topo + q.h) if not escuro(y)), None)
        if y is None or not any(escuro(abaixo) for abaixo in range(y + 1, y + 24)):
            return None
        return x0 + 60, y + 6

    def clicar_na_conversa(self):
        """Opens the panel with the pointer resting on the island and clicks the first conversation."""
        g = self.ilha.g
        self.s.rodar(["xdotool", "mousemove", str(g["x"] + g["w"] // 2), str(g["y"] + 14)])
        esperar(self.linha_da_conversa, 20, motivo="a conversa no painel")
        time.sleep(0.5)  # past the panel's opening transition
        x, y = esperar(self.linha_da_conversa, 10, motivo="a conversa no painel, parado")
        self.s.foto(f"terminal-painel-{self._testMethodName[:6]}")
        self.clicar_em(x, y)

    def test_1_no_terminal_traz_o_terminal_com_o_dialogo(self):
        n = len(self.api.resultados_de_texto())
        self.outra_por_cima()
        cartao = self.pedir("RUN[echo nimbra-salto > salto.txt]")
        self.clicar(cartao, "no terminal")
        self.esperar_log(r"permissão p\d+: terminal em \d+ ms")
        self.no_terminal_do_claude("No terminal")
        # The CLI asks there, and the answer given there runs the command.
        self.terminal.esperar(lambda t: "Do you want to proceed?" in t, 20, motivo="diálogo do terminal")
        self.sem_cartao("cartão fechado depois de No terminal")
        self.s.foto("terminal-no-terminal")
        self.assertIsNone(self.ler("salto.txt"))
        self.terminal.teclas("Enter")
        self.esperar_resultado(n + 1, "resultado do comando aceito no terminal")
        self.assertEqual(self.ler("salto.txt"), "nimbra-salto\n")

    def test_2_clique_na_conversa_do_painel_traz_o_terminal(self):
        self.terminal.esperar(cc.ociosa, motivo="prompt livre")
        self.outra_por_cima()
        self.clicar_na_conversa()
        self.no_terminal_do_claude("clique no painel")
        self.assertTrue(cc.ociosa(self.terminal.tela()), self.terminal.tela())

    def test_3_fora_do_tmux_a_janela_do_primeiro_ancestral_que_tem_uma(self):
        """A conversation outside tmux: its hooks come from a process that has no window of its
        own, whose parent, an xterm, has one."""
        postado = os.path.join(self.s.pasta, "fora-do-tmux-postado")
        gancho = (
            "import json, time, urllib.request\n"
            "corpo = json.dumps({'session_id': 'fora-do-tmux', 'cwd': '/tmp/fora', 'hook_event_name': 'UserPromptSubmit'})\n"
            f"urllib.request.urlopen(urllib.request.Request('http://{ENDERECO}/claude/evento', data=corpo.encode(),"
            " headers={'Content-Type': 'application/json'}), timeout=10).read()\n"
            f"open({postado!r}, 'w').close()\n"
            "time.sleep(3600)\n")
        xterm = self.s.iniciar(["env", "-u", "TMUX", "-u", "TMUX_PANE", "xterm", "-geometry", "80x20+300+300",
                                "-T", "fora-do-tmux", "-e", "python3", "-c", gancho])
        janela = esperar(lambda: janela_do_pid(self.s, xterm.pid), 20, motivo="janela do xterm fora do tmux")
        # Answered: the bridge has its process, and the conversation is the panel's first.
        esperar(lambda: os.path.exists(postado), 20, motivo="gancho da conversa fora do tmux")
        self.outra_por_cima()
        self.clicar_na_conversa()
        esperar(lambda: self.janela_ativa() == janela, 10, motivo="xterm fora do tmux ativa")
        esperado = f"terminal: janela {hex(janela)} do pid {xterm.pid}"
        esperar(lambda: esperado in self.s.log(), 10, motivo=f"log {esperado!r}")


# Only the jump's cases run here; the others are test_claude_code's.
for _nome in [n for n in dir(cc.ClaudeCode) if n.startswith("test_")]:
    setattr(SaltoAoTerminal, _nome, None)

if __name__ == "__main__":
    unittest.main()
