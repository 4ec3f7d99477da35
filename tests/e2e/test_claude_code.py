"""The real Claude Code CLI (the npm development dependency) against a local stand-in for the
model's API, in tmux on the private desktop, with the hooks the tray's item installs: each card it
raises on the island is answered with a real click, or in the terminal, and the CLI is seen to do
what was decided."""

import glob
import json
import os
import re
import subprocess
import time
import unittest

from api_falsa import FIM, ApiFalsa
from bandeja_falsa import BandejaFalsa
from sessao import Sessao, esperar
from tela import AMARELO
from test_cartao import Ilha

RAIZ = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CHAVE = "sk-ant-api03-nimbra-e2e-falsa-0000000000000000000000000000000000000000-AAAAAAAA"
NEGADO = "Negado na Nimbra ZORVANE."


def binario_do_claude():
    """The CLI's native program: the package's own launcher, or the platform package's binary
    when the launcher was not put in place by the install."""
    for caminho in (os.path.join(RAIZ, "node_modules", ".bin", "claude"),
                    os.path.join(RAIZ, "node_modules", "@anthropic-ai", "claude-code-linux-x64", "claude")):
        if os.path.exists(caminho):
            try:
                if subprocess.run([caminho, "--version"], capture_output=True, timeout=60).returncode == 0:
                    return caminho
            except (OSError, subprocess.TimeoutExpired):
                pass
    return None


def script_do_cli(script, casa, projeto, url, claude, modo):
    """Makes `projeto` (under `casa`) a trusted project that the CLI opens without asking, and
    writes `script`, which starts the CLI there with that HOME, against the model stand-in at `url`."""
    os.makedirs(projeto)
    with open(os.path.join(casa, ".claude.json"), "w", encoding="utf-8") as f:
        json.dump({"hasCompletedOnboarding": True,
                   "projects": {projeto: {"hasTrustDialogAccepted": True}},
                   "customApiKeyResponses": {"approved": [CHAVE[-20:]], "rejected": []}}, f)
    env = {"HOME": casa, "ANTHROPIC_BASE_URL": url, "ANTHROPIC_API_KEY": CHAVE,
           "DISABLE_AUTOUPDATER": "1", "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": "1",
           "TERM": "xterm-256color"}
    with open(script, "w", encoding="utf-8") as f:
        f.write("".join(f"export {k}='{v}'\n" for k, v in env.items()))
        f.write(f"exec '{claude}' --permission-mode {modo}\n")
    return script


class Terminal:
    """The CLI in a tmux session of its own (private server socket), read as text."""

    def __init__(self, s, pasta, comando):
        self.s = s
        self.socket = os.path.join(s.pasta, "tmux.sock")
        self.base = ["tmux", "-S", self.socket, "-f", "/dev/null"]
        # A user's terminal is not a CI job: ink-based CLIs (Gemini's) draw nothing until they
        # exit when they see a CI marker, and a CI runner exports one to this test.
        env = {k: v for k, v in s.env.items()
               if k not in ("CI", "CONTINUOUS_INTEGRATION", "BUILD_NUMBER", "RUN_ID") and not k.startswith("CI_")}
        r = subprocess.run(self.base + ["new-session", "-d", "-s", "claude", "-x", "150", "-y", "45", "-c", pasta, comando],
                           env=env, capture_output=True, text=True)
        if r.returncode != 0:
            raise AssertionError(f"tmux não abriu: {r.stderr}")

    def tela(self):
        return self.s.rodar(self.base + ["capture-pane", "-p", "-t", "claude"]).stdout

    def teclas(self, *teclas):
        self.s.rodar(self.base + ["send-keys", "-t", "claude", *teclas])

    def digitar(self, texto):
        self.s.rodar(self.base + ["send-keys", "-t", "claude", "-l", texto])
        time.sleep(0.3)
        self.teclas("Enter")

    def esperar(self, condicao, limite=60.0, motivo="tela do terminal"):
        try:
            return esperar(lambda: condicao(self.tela()), limite, 0.2, motivo)
        except AssertionError:
            raise AssertionError(f"esperou por: {motivo}\n--- terminal ---\n{self.tela()}") from None

    def fechar(self):
        self.s.rodar(self.base + ["kill-server"])


def clicar_em(s, ilha, x, y):
    """One click, once the island shows the button under the pointer: the click is not let
    through to the desktop before the island has taken the pointer."""
    tela = ilha.tela

    def regiao():
        return bytes(tela.capturar(x - 20, y - 6, 40, 12).dados)

    antes = regiao()
    s.rodar(["xdotool", "mousemove", str(x), str(y)])
    esperar(lambda: regiao() != antes, 10, motivo="botão sob o ponteiro")
    # The pointer rests on the button until its label's hover shuffle is over: a press while
    # the label changes has been seen to go without a click now and then.
    time.sleep(0.8)
    s.rodar(["xdotool", "mousedown", "1"])
    time.sleep(0.08)
    s.rodar(["xdotool", "mouseup", "1"])
    ilha.afastar_ponteiro()


def ociosa(tela):
    """An empty prompt, no turn running and no dialog, whatever the permission mode."""
    return (re.search(r"^❯\s*$", tela, re.M) is not None and "esc to interrupt" not in tela
            and "Do you want to proceed?" not in tela)


class ClaudeCode(unittest.TestCase):
    """One CLI session for all the cases, each from an idle prompt; they run in name order."""

    @classmethod
    def setUpClass(cls):
        claude = binario_do_claude()
        if claude is None:
            raise AssertionError("Claude Code não instalado: rode 'npm ci' (dependência de desenvolvimento)")
        ajuda = subprocess.run([claude, "--help"], capture_output=True, text=True, timeout=60).stdout
        # The asking mode is "manual" where the CLI has it; older ones ask in "default".
        escolhas = re.search(r"--permission-mode.*?\(choices:([^)]*)\)", ajuda, re.S)
        modo = "manual" if escolhas and '"manual"' in escolhas.group(1) else "default"

        cls.s = Sessao().__enter__()
        try:
            cls.abrir(claude, modo)
        except BaseException:
            cls.s.foto("claude-code-inicio-falha")
            cls.fechar()
            raise

    @classmethod
    def abrir(cls, claude, modo):
        s = cls.s
        cls.api = ApiFalsa().__enter__()
        cls.terminal = None
        host = BandejaFalsa(s.env["DBUS_SESSION_BUS_ADDRESS"])
        host.ligar()
        s.abrir_nimbra()
        cls.ilha = Ilha(s, s.esperar_aberta())
        # The welcome notice of a fresh profile offers to switch the hooks on...
        esperar(cls.ilha.botao_verde, 20, motivo="aviso de boas-vindas")

        # ... and switching them on from the tray answers it.
        _, servico = host.esperar_registros(1)
        caminho_menu = host.propriedades(servico)["Menu"]
        ids = {p.get("label"): i for i, p in host.menu(servico, caminho_menu)}
        host.clicar(servico, caminho_menu, ids["Ligada no Claude Code"])
        settings = os.path.join(s.casa, ".claude", "settings.json")

        def ganchos():
            try:
                with open(settings, encoding="utf-8") as f:
                    return "PermissionRequest" in f.read()
            except FileNotFoundError:
                return False

        esperar(ganchos, 10, motivo="ganchos no settings.json")
        esperar(lambda: cls.ilha.botao_verde() is None, 10, motivo="boas-vindas fora depois de ligar pela bandeja")

        cls.projeto = os.path.realpath(os.path.join(s.casa, "loja"))
        script = script_do_cli(os.path.join(s.pasta, "claude.sh"), s.casa, cls.projeto, cls.api.url, claude, modo)
        cls.terminal = Terminal(s, cls.projeto, f"bash {script}")
        cls.terminal.esperar(ociosa, 90, motivo="Claude Code pronto")

    @classmethod
    def tearDownClass(cls):
        cls.fechar()

    @classmethod
    def fechar(cls):
        if getattr(cls, "terminal", None):
            cls.terminal.fechar()
        if getattr(cls, "api", None):
            cls.api.__exit__(None, None, None)
        cls.s.__exit__(None, None, None)

    def tearDown(self):
        # A case that failed half-way must not leave a dialog or a turn to the next one.
        for vez in range(3):
            if ociosa(self.terminal.tela()):
                return
            if vez == 0:
                self.s.foto(f"claude-code-{self._testMethodName}-antes-do-esc")
            self.terminal.teclas("Escape")
            time.sleep(1.5)

    def run(self, result=None):
        falhas = len(result.failures) + len(result.errors) if result else 0
        r = super().run(result)
        if result and len(result.failures) + len(result.errors) > falhas:
            self.s.foto(f"claude-code-{self._testMethodName}")
            print(self.terminal.tela())
            print("\n".join(self.s.log()[-15:]))
            with open(os.path.join(self.s.pasta, "nimbra.stderr"), encoding="utf-8", errors="replace") as f:
                print(f.read()[-3000:])
        return r

    # --- helpers ------------------------------------------------------------------------------
    def arquivo(self, nome):
        return os.path.join(self.projeto, nome)

    def ler(self, nome):
        try:
            with open(self.arquivo(nome), encoding="utf-8") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def linhas_de_permissao(self):
        return [l for l in self.s.log() if l.startswith("permissão ")]

    def pedir(self, prompt):
        """Sends a prompt and waits for its card; (frame, green button box)."""
        self.terminal.esperar(ociosa, motivo="prompt livre")
        self.ilha.afastar_ponteiro()
        self.terminal.digitar(prompt)
        esperar(self.ilha.cartao, 60, motivo=f"cartão para {prompt!r}")
        time.sleep(0.5)  # past the card's entering transition
        return esperar(self.ilha.cartao, 10, motivo=f"cartão parado para {prompt!r}")

    def botao(self, quadro, verde, qual):
        """Centre of a card button: "permitir" (green), or counted from the left of the green one:
        "no terminal" first, "negar" and "sempre" right before the green button."""
        y = (verde[1] + verde[3]) // 2
        if qual == "permitir":
            return (verde[0] + verde[2]) // 2, y
        blocos = [b for b in quadro.blocos(y) if b[1] < verde[0] - 2 and b[0] > quadro.x + 20]
        self.assertTrue(blocos, "botões à esquerda do verde")
        b = {"no terminal": blocos[0], "sempre": blocos[-1], "negar": blocos[-2]}[qual]
        return (b[0] + b[1]) // 2, y

    def clicar(self, cartao, qual):
        quadro, verde = cartao
        self.clicar_em(*self.botao(quadro, verde, qual))

    def clicar_em(self, x, y):
        clicar_em(self.s, self.ilha, x, y)

    def esperar_resultado(self, n, motivo):
        """Until the stand-in has received the n-th tool result and the turn has ended."""
        esperar(lambda: len(self.api.resultados_de_texto()) >= n, 60, motivo=motivo)
        self.terminal.esperar(lambda t: FIM in t and ociosa(t), motivo=f"fim do turno: {motivo}")
        return self.api.resultados_de_texto()[n - 1]

    def esperar_log(self, padrao):
        return esperar(lambda: [l for l in self.linhas_de_permissao() if re.fullmatch(padrao, l)],
                       20, motivo=f"log {padrao!r}")

    def sem_cartao(self, motivo, limite=10):
        esperar(self.ilha.sem_cartao, limite, motivo=motivo)

    def pilula_sem_amarelo(self, segundos=2.0):
        """The closed island shows no waiting dot over a few blink phases."""
        fim = time.monotonic() + segundos
        while time.monotonic() < fim:
            if self.ilha.quadro().caixa(AMARELO, 10) is not None:
                return False
            time.sleep(0.25)
        return True

    def tons_do_diff(self, cartao):
        """(red rows, green rows) of the card above its buttons: the removed and added lines of a
        diff, tinted as a diff is. Nothing else on a card is red or green above its buttons."""
        quadro, verde = cartao
        vermelhas = verdes = 0
        for y in range(quadro.y, verde[1] - 4):
            tons = set()
            for x in range(quadro.x + 8, quadro.x + quadro.w - 8, 2):
                r, g, b = quadro.cor(x, y)
                if r - g > 30 and abs(g - b) < 25:
                    tons.add("-")
                elif g - r > 30 and g - b > 10:
                    tons.add("+")
            vermelhas += "-" in tons
            verdes += "+" in tons
        return vermelhas, verdes

    def faixas_de_texto(self, cartao):
        """Bands of rows holding light text above the card's buttons, inside the card (the desktop
        around the island is light grey): one per line drawn."""
        quadro, verde = cartao
        faixas, dentro = 0, False
        for y in range(quadro.y, verde[1] - 4):
            claro = any(min(quadro.cor(x, y)) > 120 for x in range(max(quadro.x, verde[2] - 370), verde[2] - 8, 2))
            faixas += claro and not dentro
            dentro = claro
        return faixas

    # --- cases ----------------------------------------------------------------------------------
    def test_1_permitir_roda_o_comando(self):
        n = len(self.api.resultados_de_texto())
        cartao = self.pedir("RUN[echo nimbra-permitido > permitido.txt]")
        self.clicar(cartao, "permitir")
        self.esperar_log(r"permissão p\d+: permitido em \d+ ms")
        self.esperar_resultado(n + 1, "resultado do comando permitido")
        self.assertEqual(self.ler("permitido.txt"), "nimbra-permitido\n")
        self.sem_cartao("cartão fechado depois de permitir")

    def test_2_negar_nega_e_o_turno_continua(self):
        n = len(self.api.resultados_de_texto())
        cartao = self.pedir("RUN[echo nimbra-negado > negado.txt]")
        self.clicar(cartao, "negar")
        self.esperar_log(r"permissão p\d+: negado em \d+ ms")
        resultado = self.esperar_resultado(n + 1, "resultado da negação")
        self.assertIn(NEGADO, resultado)
        self.assertIsNone(self.ler("negado.txt"))

    def test_3_no_terminal_deixa_o_dialogo_do_terminal(self):
        n = len(self.api.resultados_de_texto())
        cartao = self.pedir("RUN[echo nimbra-terminal > terminal.txt]")
        self.clicar(cartao, "no terminal")
        self.esperar_log(r"permissão p\d+: terminal em \d+ ms")
        self.sem_cartao("cartão fechado depois de No terminal")
        # The CLI's own dialog is still there, and answering it runs the command.
        self.terminal.esperar(lambda t: "Do you want to proceed?" in t, 20, motivo="diálogo do terminal")
        self.assertIsNone(self.ler("terminal.txt"))
        self.terminal.teclas("Enter")
        self.esperar_resultado(n + 1, "resultado do comando aceito no terminal")
        self.assertEqual(self.ler("terminal.txt"), "nimbra-terminal\n")

    def test_4_respondido_no_terminal_o_cartao_sai_com_o_stop(self):
        n = len(self.api.resultados_de_texto())
        self.pedir("RUN[echo nimbra-no-terminal > respondido.txt]")
        self.terminal.esperar(lambda t: "Do you want to proceed?" in t, 20, motivo="diálogo do terminal")
        self.terminal.teclas("Enter")
        self.esperar_resultado(n + 1, "resultado do comando aceito no terminal")
        self.assertEqual(self.ler("respondido.txt"), "nimbra-no-terminal\n")
        # The held request is settled by the turn's Stop, not by the two-minute limit.
        self.sem_cartao("cartão fora logo depois do Stop", limite=8)
        linhas = self.esperar_log(r"permissão p\d+: terminal em \d+ ms")
        ms = int(linhas[-1].rsplit(" ", 2)[1])
        self.assertLess(ms, 60000, linhas[-1])

    def test_5_esc_tira_o_cartao_e_a_pilula_para_de_pedir(self):
        antes = len(self.linhas_de_permissao())
        self.pedir("RUN[echo nimbra-esc > esc.txt]")
        self.terminal.esperar(lambda t: "Do you want to proceed?" in t, 20, motivo="diálogo do terminal")
        self.terminal.teclas("Escape")
        self.sem_cartao("cartão fora depois de Esc")
        self.terminal.esperar(ociosa, 30, motivo="prompt livre depois de Esc")
        # Past the CLI's own reminder of the waiting prompt, the pill still does not ask.
        time.sleep(7)
        self.assertTrue(self.pilula_sem_amarelo(), "a pílula ainda pede permissão")
        # Cancelled by its client: no answer, no log line.
        self.assertEqual(len(self.linhas_de_permissao()), antes)
        self.assertIsNone(self.ler("esc.txt"))

    def test_6_sempre_grava_a_regra_e_nao_pergunta_de_novo(self):
        n = len(self.api.resultados_de_texto())
        comando = "node -e \"require('fs').appendFileSync('sempre.txt', 'x')\""
        cartao = self.pedir(f"RUN[{comando}]")
        self.clicar(cartao, "sempre")
        self.esperar_log(r"permissão p\d+: sempre em \d+ ms")
        self.esperar_resultado(n + 1, "resultado do comando de Sempre")
        self.assertEqual(self.ler("sempre.txt"), "x")
        local = os.path.join(self.projeto, ".claude", "settings.local.json")
        with open(local, encoding="utf-8") as f:
            regras = json.load(f).get("permissions", {}).get("allow", [])
        self.assertTrue(any(r.startswith("Bash(") for r in regras), regras)

        # The same command again runs without asking.
        antes = len(self.linhas_de_permissao())
        self.terminal.esperar(ociosa, motivo="prompt livre")
        self.terminal.digitar(f"RUN[{comando}]")
        self.esperar_resultado(n + 2, "resultado do mesmo comando sem pedido")
        self.assertEqual(self.ler("sempre.txt"), "xx")
        self.assertEqual(len(self.linhas_de_permissao()), antes)

    def opcoes_da_pergunta(self):
        """(frame, [option boxes]) of a question card: the rows of the card's middle column in
        the options' grey, top to bottom; None until the card and three options are drawn."""
        q = self.ilha.quadro()
        if q.caixa(AMARELO, 10) is None:
            return None
        x = q.x + q.w // 2
        caixas, inicio = [], None
        for y in range(q.y, q.y + q.h):
            r, g, b = q.cor(x, y)
            cinza = 14 <= r <= 60 and abs(r - g) <= 4 and abs(g - b) <= 4
            if cinza and inicio is None:
                inicio = y
            elif not cinza and inicio is not None:
                if y - inicio >= 18:
                    caixas.append((inicio, y))
                inicio = None
        return (q, [(x, (a + b) // 2) for a, b in caixas]) if len(caixas) >= 3 else None

    def modo_padrao(self):
        """Back to the asking mode, whatever mode a case left the session in: shift+tab cycles
        through the others ("accept edits on", "plan mode on", "auto mode on"), whose footer
        says so; the asking mode's does not."""
        for _ in range(8):
            if "(shift+tab to cycle)" not in self.terminal.tela():
                return
            self.terminal.teclas("BTab")
            time.sleep(0.8)
        self.fail(f"modo padrão não voltou\n{self.terminal.tela()}")

    def test_6a_pergunta_respondida_com_um_clique_na_ilha(self):
        n = len(self.api.resultados_de_texto())
        self.terminal.esperar(ociosa, motivo="prompt livre")
        self.ilha.afastar_ponteiro()
        self.terminal.digitar("ASK[]")
        esperar(self.opcoes_da_pergunta, 60, motivo="cartão da pergunta")
        time.sleep(0.5)  # past the card's entering transition
        _, opcoes = esperar(self.opcoes_da_pergunta, 10, motivo="cartão da pergunta parado")
        self.assertEqual(len(opcoes), 3, "Azul, Verde e Roxo")
        self.s.foto("claude-code-cartao-pergunta")
        self.clicar_em(*opcoes[1])
        self.esperar_log(r'permissão p\d+: respondido 2 "Verde" em \d+ ms')
        resultado = self.esperar_resultado(n + 1, "resposta da pergunta")
        # The model's next turn has the option picked on the island, and the terminal no longer
        # asks: its prompt is free again.
        self.assertIn("Verde", resultado)
        self.assertNotIn("Azul", resultado)
        self.assertTrue(ociosa(self.terminal.tela()), self.terminal.tela())
        self.sem_cartao("cartão fechado depois da resposta")

    def test_7_plano_aprovado_pela_ilha_aceitando_edicoes(self):
        n = len(self.api.resultados_de_texto())
        self.terminal.esperar(ociosa, motivo="prompt livre")
        self.modo_de_plano()
        # The card's green button: approve and accept edits.
        cartao = self.pedir("PLAN[]")
        self.s.foto("claude-code-cartao-plano")
        self.clicar(cartao, "permitir")
        self.esperar_log(r"permissão p\d+: plano aprovado, aceitando edições em \d+ ms")
        self.esperar_resultado(n + 1, "resultado de sair do modo de plano")
        tela = self.terminal.tela()
        self.assertNotIn("plan mode on", tela)
        self.assertIn("accept edits on", tela)
        self.sem_cartao("cartão fechado depois de sair do modo de plano")
        self.modo_padrao()

    def test_7b_plano_que_o_pedido_nao_traz_aprovado_pela_ilha(self):
        """The model writes its plan only in its call to leave plan mode, with no plan file: the CLI
        sends the request without the plan, and its own dialog asks "Exit plan mode?" with nothing
        to read. The card shows the plan from the conversation, and its approval leaves plan mode
        for the asking mode, as the terminal's "yes" does: the model's next turn comes, and the
        terminal asks nothing."""
        n = len(self.api.resultados_de_texto())
        for arquivo in glob.glob(os.path.join(self.s.casa, ".claude", "plans", "*.md")):
            os.remove(arquivo)
        self.terminal.esperar(ociosa, motivo="prompt livre")
        self.modo_de_plano()
        cartao = self.pedir("PLANTEXT[]")
        self.s.foto("claude-code-cartao-plano-da-conversa")
        # Top line, title, the plan's heading and four steps, where it came from, the note.
        self.assertGreaterEqual(self.faixas_de_texto(cartao), 9, "o plano da conversa no cartão")
        self.clicar(cartao, "permitir")
        self.esperar_log(r"permissão p\d+: plano aprovado em \d+ ms")
        self.esperar_resultado(n + 1, "resultado de sair do modo de plano")
        tela = self.terminal.tela()
        self.assertNotIn("plan mode on", tela)
        self.assertNotIn("Exit plan mode?", tela)
        self.assertTrue(ociosa(tela), tela)
        self.sem_cartao("cartão fechado depois de sair do modo de plano")
        self.modo_padrao()

    def modo_de_plano(self):
        for _ in range(6):
            if "plan mode on" in self.terminal.tela():
                break
            self.terminal.teclas("BTab")
            time.sleep(0.8)
        self.terminal.esperar(lambda t: "plan mode on" in t, 10, motivo="modo de plano")

    def test_6b_editar_pela_ilha_depois_de_ver_o_diff(self):
        n = len(self.api.resultados_de_texto())
        with open(self.arquivo("notas.txt"), "w", encoding="utf-8") as f:
            f.write("alfa\nbeta\ngama\n")
        cartao = self.pedir(f"EDIT[{self.arquivo('notas.txt')}|beta\\ngama|BETA-NIMBRA\\nGAMA-NIMBRA]")
        # The change is on the card before the click: two removed lines, two added ones.
        vermelhas, verdes = self.tons_do_diff(cartao)
        self.assertGreaterEqual(vermelhas, 12, "linhas removidas no cartão")
        self.assertGreaterEqual(verdes, 12, "linhas acrescentadas no cartão")
        self.s.foto("claude-code-cartao-edit")
        self.clicar(cartao, "permitir")
        self.esperar_log(r"permissão p\d+: permitido em \d+ ms")
        self.esperar_resultado(n + 1, "resultado da edição permitida")
        self.assertEqual(self.ler("notas.txt"), "alfa\nBETA-NIMBRA\nGAMA-NIMBRA\n")
        self.sem_cartao("cartão fechado depois de permitir a edição")

    def test_6c_escrever_pela_ilha_depois_de_ver_o_conteudo(self):
        n = len(self.api.resultados_de_texto())
        cartao = self.pedir(f"WRITE[{self.arquivo('novo.txt')}|primeira linha\\nsegunda linha\\nterceira linha]")
        # Top line, title, path and the three lines of content (the quieter "Sempre" line is not
        # counted); no diff tints.
        self.assertGreaterEqual(self.faixas_de_texto(cartao), 6)
        self.assertEqual(self.tons_do_diff(cartao), (0, 0))
        self.clicar(cartao, "permitir")
        self.esperar_log(r"permissão p\d+: permitido em \d+ ms")
        self.esperar_resultado(n + 1, "resultado da escrita permitida")
        self.assertEqual(self.ler("novo.txt"), "primeira linha\nsegunda linha\nterceira linha")

    def test_6d_sempre_numa_edicao_aceita_edicoes_e_comandos_de_arquivo(self):
        """The card's "Sempre" line for an Edit says that edits and common file commands will be
        approved without asking in this session; this is what the CLI then does. (Leaving plan
        mode also leaves the session accepting edits, so the edits come before it.)"""
        n = len(self.api.resultados_de_texto())
        with open(self.arquivo("sempre-edicao.txt"), "w", encoding="utf-8") as f:
            f.write("um\n")
        cartao = self.pedir(f"EDIT[{self.arquivo('sempre-edicao.txt')}|um|UM]")
        self.clicar(cartao, "sempre")
        self.esperar_log(r"permissão p\d+: sempre em \d+ ms")
        self.esperar_resultado(n + 1, "resultado da edição de Sempre")
        self.assertEqual(self.ler("sempre-edicao.txt"), "UM\n")

        antes = len(self.linhas_de_permissao())
        self.terminal.esperar(ociosa, motivo="prompt livre")
        self.terminal.digitar(f"EDIT[{self.arquivo('sempre-edicao.txt')}|UM|dois]")
        self.esperar_resultado(n + 2, "outra edição, sem pedido")
        self.assertEqual(self.ler("sempre-edicao.txt"), "dois\n")
        with open(self.arquivo("apagar.txt"), "w", encoding="utf-8") as f:
            f.write("x")
        self.terminal.esperar(ociosa, motivo="prompt livre")
        self.terminal.digitar("RUN[rm apagar.txt]")
        self.esperar_resultado(n + 3, "rm de um arquivo do projeto, sem pedido")
        self.assertIsNone(self.ler("apagar.txt"))
        self.assertEqual(len(self.linhas_de_permissao()), antes)


if __name__ == "__main__":
    unittest.main()
