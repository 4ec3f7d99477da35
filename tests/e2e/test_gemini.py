"""The real Gemini CLI (the npm development dependency) against a local stand-in for Gemini's
API, in tmux on the private desktop, with the hooks the tray's "Ligar no Gemini CLI" installs:
its conversation shows on the island as it works, asks and finishes; its permission stays in its
terminal, where Gemini takes the answer, and the island says the terminal is asking."""

import json
import os
import re
import subprocess
import time
import unittest

import test_claude_code as cc
from api_falsa_agentes import FIM, ApiGemini
from cli_real import SessaoDeCli, ligar_pela_bandeja
from sessao import esperar
from tela import AMARELO

RAIZ = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
GEMINI = os.path.join(RAIZ, "node_modules", "@google", "gemini-cli", "bundle", "gemini.js")
VIVO = (0x3D, 0xF5, 0x8D)  # a live dot, and the mark of a finished turn
PERGUNTA = "Allow execution"


def ociosa(tela):
    return "Type your message" in tela and PERGUNTA not in tela and "esc to cancel" not in tela


class Gemini(SessaoDeCli):
    nome = "gemini"

    @classmethod
    def setUpClass(cls):
        if subprocess.run(["node", GEMINI, "--version"], capture_output=True, timeout=120).returncode != 0:
            raise AssertionError("Gemini CLI não instalado: rode 'npm ci' (dependência de desenvolvimento)")
        super().setUpClass()

    @classmethod
    def abrir(cls):
        s = cls.s
        cls.api = ApiGemini().__enter__()
        cls.projeto = os.path.realpath(os.path.join(s.casa, "site"))
        os.makedirs(cls.projeto)
        # The user's own settings: an API key sign-in, which installing must keep.
        cls.settings = os.path.join(s.casa, ".gemini", "settings.json")
        os.makedirs(os.path.dirname(cls.settings))
        with open(cls.settings, "w", encoding="utf-8") as f:
            json.dump({"security": {"auth": {"selectedType": "gemini-api-key"}}}, f)

        cls.ilha = ligar_pela_bandeja(s, "Ligar no Gemini CLI", "Ligar no Codex")

        def instalado():
            with open(cls.settings, encoding="utf-8") as f:
                d = json.load(f)
            return "BeforeTool" in d.get("hooks", {}) and d
        d = esperar(instalado, 10, motivo="ganchos no settings.json do Gemini")
        assert d["security"] == {"auth": {"selectedType": "gemini-api-key"}}, d

        script = os.path.join(s.pasta, "gemini.sh")
        env = {"HOME": s.casa, "GOOGLE_GEMINI_BASE_URL": cls.api.url, "GEMINI_API_KEY": "chave-falsa",
               "GEMINI_CLI_TRUST_WORKSPACE": "true", "TERM": "xterm-256color"}
        with open(script, "w", encoding="utf-8") as f:
            f.write("".join(f"export {k}='{v}'\n" for k, v in env.items()))
            f.write(f"exec node '{GEMINI}' -m gemini-2.5-flash\n")
        cls.terminal = cc.Terminal(s, cls.projeto, f"bash {script}")
        cls.terminal.esperar(ociosa, 120, motivo="Gemini CLI pronto")

    def cor_na_ilha(self, cor):
        return self.ilha.quadro().caixa(cor, 10) is not None

    def visto_em(self, cor, segundos=4.0):
        """The colour shows on the island within a few blink phases (dots dim now and then)."""
        fim = time.monotonic() + segundos
        while time.monotonic() < fim:
            if self.cor_na_ilha(cor):
                return True
            time.sleep(0.1)
        return False

    def test_a_conversa_trabalha_pede_no_terminal_e_termina(self):
        self.ilha.afastar_ponteiro()
        prompt = "RUN[echo nimbra-gemini > prova]"
        self.terminal.digitar(prompt)

        def enviado():
            # Gemini's input has been seen to keep a prompt typed in one burst in its composer,
            # the Enter after it lost (Codex's does the same at start): sent then as a user would.
            if not self.api.pedidos_de_turno() and re.search(r"^ > " + re.escape(prompt) + r"\s*$", self.terminal.tela(), re.M):
                self.terminal.teclas("Enter")
            return self.api.pedidos_de_turno()
        esperar(enviado, 30, passo=2.0, motivo="o prompt chegou ao modelo")
        # Gemini's own dialog: the conversation says the terminal is asking, and no card comes,
        # since Gemini would not take an answer from the island.
        self.terminal.esperar(lambda t: PERGUNTA in t, 90, motivo="a pergunta do Gemini no terminal")
        esperar(lambda: self.visto_em(AMARELO), 15, motivo="ilha esperando (ponto amarelo)")
        self.assertTrue(self.ilha.sem_cartao(), "nenhum cartão para o Gemini")
        self.ilha.s.rodar(["xdotool", "mousemove", str(self.ilha.g["x"] + self.ilha.g["w"] // 2), str(self.ilha.g["y"] + 12)])
        time.sleep(1.5)
        self.s.foto("gemini-painel-pedindo")
        self.ilha.afastar_ponteiro()

        # Answered where Gemini asks: the command runs and the turn ends, marked as done.
        self.terminal.teclas("Enter")
        esperar(lambda: self.ler_prova() == "nimbra-gemini\n", 30, motivo="comando permitido no terminal")
        self.terminal.esperar(lambda t: FIM in t and ociosa(t), 60, motivo="fim do turno")
        esperar(lambda: not self.visto_em(AMARELO, 2.0), 15, motivo="ilha sem ponto amarelo depois da resposta")
        self.assertTrue(self.visto_em(VIVO), "a marca de pronto na ilha")
        # Nothing about Gemini reached the bridge as a permission request.
        self.assertEqual([l for l in self.s.log() if re.match(r"permissão ", l)], [])

    def ler_prova(self):
        try:
            with open(os.path.join(self.projeto, "prova"), encoding="utf-8") as f:
                return f.read()
        except FileNotFoundError:
            return None


if __name__ == "__main__":
    unittest.main(verbosity=2)
