"""The real Codex CLI (the npm development dependency) against a local stand-in for the Responses
API, in tmux shown by an xterm on the private desktop, with the hooks the tray's "Ligar no Codex"
installs and trusted in Codex's own review screen: each request for approval becomes a card on
the island, answered with a real click, and Codex is seen to do what was decided."""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import test_claude_code as cc
from api_falsa_agentes import FIM, ApiCodex
from cli_real import SessaoDeCli, ligar_pela_bandeja
from sessao import esperar
from test_terminal import janela_ativa, janela_do_pid

RAIZ = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CODEX = os.path.join(RAIZ, "node_modules", ".bin", "codex")
PERGUNTA = "Would you like to run the following command?"


def config_do_codex(pasta, url, projeto):
    """Codex offline against the stand-in, asking before any command that wants out of its
    read-only sandbox, in a project it already trusts, past its first-run notices."""
    with open(os.path.join(pasta, "config.toml"), "w", encoding="utf-8") as f:
        f.write(f'''model = "gpt-5.5"
model_provider = "local"
approval_policy = "on-request"
sandbox_mode = "read-only"

[model_providers.local]
name = "local"
base_url = "{url}/v1"
env_key = "NIMBRA_CHAVE_FALSA"
wire_api = "responses"

[projects."{projeto}"]
trust_level = "trusted"

[tui]
screen_reader_detection_done = true

[tui.model_availability_nux]
"gpt-6.1-sol" = 1

[notice.model_migrations]
"gpt-5.5" = "gpt-6-sol"
''')


def ociosa(tela):
    """The composer waits for a prompt and no dialog of Codex is up."""
    return PERGUNTA not in tela and ("Ask Codex to do anything" in tela or re.search(r"^› *$", tela, re.M) is not None)


class Codex(SessaoDeCli):
    """One Codex session for all the cases, each from an idle prompt; they run in name order."""

    nome = "codex"

    @classmethod
    def setUpClass(cls):
        if subprocess.run([CODEX, "--version"], capture_output=True, timeout=60).returncode != 0:
            raise AssertionError("Codex não instalado: rode 'npm ci' (dependência de desenvolvimento)")
        # Codex keeps its home out of /tmp: under the build's test output when there is one.
        base = os.environ.get("NIMBRA_SAIDA") or "/var/tmp"
        os.makedirs(base, exist_ok=True)
        cls.codex_home = tempfile.mkdtemp(prefix="codex-", dir=base)
        super().setUpClass()

    @classmethod
    def abrir(cls):
        s = cls.s
        cls.api = ApiCodex().__enter__()
        cls.projeto = os.path.realpath(os.path.join(s.casa, "loja"))
        os.makedirs(cls.projeto)
        config_do_codex(cls.codex_home, cls.api.url, cls.projeto)

        # Codex has been used here (its folder exists), Gemini CLI has not: only Codex's item.
        cls.ilha = ligar_pela_bandeja(s, "Ligar no Codex", "Ligar no Gemini CLI", env={"CODEX_HOME": cls.codex_home})
        ganchos = os.path.join(cls.codex_home, "hooks.json")
        def instalado():
            with open(ganchos, encoding="utf-8") as f:
                return "PermissionRequest" in f.read()
        esperar(lambda: os.path.exists(ganchos) and instalado(), 10, motivo="ganchos no hooks.json")

        script = os.path.join(s.pasta, "codex.sh")
        with open(script, "w", encoding="utf-8") as f:
            f.write(f"export CODEX_HOME='{cls.codex_home}' NIMBRA_CHAVE_FALSA=chave-falsa TERM=xterm-256color\n")
            f.write(f"exec '{CODEX}'\n")
        cls.terminal = cc.Terminal(s, cls.projeto, f"bash {script}")
        # Shown by a terminal window of its own, so that "No terminal" has a window to bring up.
        cls.xterm = s.iniciar(["env", "-u", "TMUX", "-u", "TMUX_PANE", "xterm", "-geometry", "150x45+40+60",
                               "-e", *cls.terminal.base, "attach-session", "-t", "claude"], saida="xterm.log")
        cls.janela = esperar(lambda: janela_do_pid(s, cls.xterm.pid), 20, motivo="janela do xterm do Codex")
        cls.outra = s.iniciar(["xterm", "-geometry", "150x45+60+80", "-e", "sleep", "3600"])
        cls.janela_outra = esperar(lambda: janela_do_pid(s, cls.outra.pid), 20, motivo="janela da outra xterm")
        cls.terminal.esperar(lambda t: "OpenAI Codex" in t, 90, motivo="Codex aberto")

        # New hooks wait for the user's trust in Codex's own review screen, shown with the first
        # prompt; the hooks run only after it.
        cls.terminal.teclas("Escape")
        time.sleep(1)
        cls.terminal.digitar("oi")
        cls.terminal.esperar(lambda t: "Hooks need review" in t, 60, motivo="revisão dos ganchos")
        cls.terminal.teclas("2")
        time.sleep(0.3)
        cls.terminal.teclas("Enter")

        cls.terminal.esperar(lambda t: "Hooks need review" not in t, 20, motivo="revisão dos ganchos fechada")

        def primeiro_pedido():
            tela = cls.terminal.tela()
            # A notice of a newer model may come first: keep the configured one.
            if "Use existing model" in tela:
                cls.terminal.teclas("2")
                time.sleep(0.3)
                cls.terminal.teclas("Enter")
            # Depending on when the review closed, the prompt that opened it is sent on or put
            # back into the composer: then it is sent as a user would, with Enter.
            elif not cls.api.pedidos and re.search(r"^› oi\s*$", tela, re.M) and "Working" not in tela:
                cls.terminal.teclas("Enter")
            return cls.api.pedidos
        esperar(primeiro_pedido, 60, passo=3.0, motivo="primeiro pedido do Codex ao modelo")
        cls.terminal.esperar(lambda t: ociosa(t) and "Hooks need review" not in t, 60, motivo="primeiro turno do Codex")

    @classmethod
    def fechar(cls):
        super().fechar()
        shutil.rmtree(cls.codex_home, ignore_errors=True)

    def tearDown(self):
        for _ in range(3):
            if ociosa(self.terminal.tela()):
                return
            self.terminal.teclas("Escape")
            time.sleep(1.5)

    # --- helpers ------------------------------------------------------------------------------
    def ler(self, nome):
        try:
            with open(os.path.join(self.projeto, nome), encoding="utf-8") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def pedir(self, prompt):
        """Sends a prompt and waits for its card, fully drawn; (frame, green button box)."""
        self.terminal.esperar(ociosa, motivo="prompt livre")
        self.ilha.afastar_ponteiro()
        self.terminal.digitar(prompt)
        esperar(self.ilha.cartao, 60, motivo=f"cartão para {prompt!r}")
        time.sleep(0.5)
        return esperar(self.ilha.cartao, 10, motivo=f"cartão parado para {prompt!r}")

    def clicar(self, cartao, qual):
        """A real click on a button of a Codex card: "permitir" (green), "negar" right before it
        (Codex takes no "Sempre"), "no terminal" first."""
        quadro, verde = cartao
        y = (verde[1] + verde[3]) // 2
        blocos = [b for b in quadro.blocos(y) if b[1] < verde[0] - 2 and b[0] > quadro.x + 20]
        self.assertTrue(blocos, "botões à esquerda do verde")
        x = {"permitir": (verde[0] + verde[2]) // 2, "negar": sum(blocos[-1]) // 2, "no terminal": sum(blocos[0]) // 2}[qual]
        cc.clicar_em(self.s, self.ilha, x, y)

    def esperar_log(self, padrao):
        return esperar(lambda: [l for l in self.s.log() if re.fullmatch(padrao, l)], 20, motivo=f"log {padrao!r}")

    def fim_do_turno(self, n, motivo):
        esperar(lambda: len(self.api.saidas) >= n, 60, motivo=motivo)
        self.terminal.esperar(lambda t: FIM in t and ociosa(t), motivo=f"fim do turno: {motivo}")
        return self.api.saidas[n - 1]

    # --- cases ----------------------------------------------------------------------------------
    def test_1_permitir_roda_sem_perguntar_no_terminal(self):
        n = len(self.api.saidas)
        cartao = self.pedir("RUN[echo nimbra-permitido > prova]")
        # Codex waits on the hook before it shows its own dialog.
        self.assertNotIn(PERGUNTA, self.terminal.tela())
        self.s.foto("codex-cartao")
        self.clicar(cartao, "permitir")
        self.esperar_log(r"permissão p\d+: permitido em \d+ ms")
        self.fim_do_turno(n + 1, "resultado do comando permitido")
        self.assertEqual(self.ler("prova"), "nimbra-permitido\n")
        self.assertNotIn(PERGUNTA, self.terminal.tela())
        esperar(self.ilha.sem_cartao, 10, motivo="cartão fechado depois de permitir")

    def test_2_negar_recusa_o_comando(self):
        n = len(self.api.saidas)
        cartao = self.pedir("RUN[echo nimbra-negado > negado]")
        self.clicar(cartao, "negar")
        self.esperar_log(r"permissão p\d+: negado em \d+ ms")
        self.fim_do_turno(n + 1, "resultado do comando negado")
        self.assertIsNone(self.ler("negado"))
        self.assertNotIn(PERGUNTA, self.terminal.tela())

    def test_3_no_terminal_deixa_a_pergunta_e_traz_o_terminal(self):
        self.s.rodar(["xdotool", "windowactivate", "--sync", str(self.janela_outra)])
        esperar(lambda: janela_ativa(self.s) == self.janela_outra, 10, motivo="a outra xterm ativa")
        cartao = self.pedir("RUN[echo nimbra-terminal > terminal]")
        self.clicar(cartao, "no terminal")
        self.esperar_log(r"permissão p\d+: terminal em \d+ ms")
        esperar(lambda: janela_ativa(self.s) == self.janela, 10, motivo="xterm do Codex ativa")
        self.esperar_log(r"terminal: tmux .*")
        esperar(self.ilha.sem_cartao, 10, motivo="cartão fechado depois de No terminal")
        # Codex's own dialog still waits, and answers there.
        self.terminal.esperar(lambda t: PERGUNTA in t, 20, motivo="a pergunta do Codex no terminal")
        self.assertIsNone(self.ler("terminal"))
        self.terminal.teclas("y")
        esperar(lambda: self.ler("terminal") == "nimbra-terminal\n", 30, motivo="comando aprovado no terminal")


if __name__ == "__main__":
    unittest.main(verbosity=2)
