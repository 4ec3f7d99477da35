"""Claude Code on another machine: a real OpenSSH server on the loopback of a network namespace of
the test's own (the "remote" machine), reached with a key made at run time; `ssh -N -R` carries the
bridge's port there. The real CLI runs inside that namespace with another HOME and the hooks that
`nimbra --ganchos` prints; its card appears on the island here and a real click answers it."""

import json
import os
import subprocess
import time
import unittest

import test_claude_code as cc
from sessao import BIN, PORTA, esperar
from test_cartao import FIXTURES, Ilha
from test_terminal import janela_ativa, janela_do_pid

# This process's own: the same test may be running in another checkout.
NS = f"nimbra-e2e-remota-{os.getpid()}"

# The ssh client reaches the server on the namespace's loopback through this relay, which runs
# inside the namespace with its standard input and output as the connection.
RELE = """
import os, select, socket, sys
c = socket.create_connection((sys.argv[1], int(sys.argv[2])))
fontes = [0, c]
while True:
    prontos, _, _ = select.select(fontes, [], [])
    if 0 in prontos:
        d = os.read(0, 65536)
        if d:
            c.sendall(d)
        else:
            c.shutdown(socket.SHUT_WR)
            fontes.remove(0)
    if c in prontos:
        d = c.recv(65536)
        if not d:
            break
        os.write(1, d)
"""


def no_ns(*cmd):
    return ["ip", "netns", "exec", NS, *cmd]


class TerminalRemoto(cc.Terminal):
    """The CLI's tmux server started inside the namespace; talking to it goes through its socket."""

    def __init__(self, s, pasta, comando):
        self.s = s
        self.socket = os.path.join(s.pasta, "tmux-remoto.sock")
        self.base = ["tmux", "-S", self.socket, "-f", "/dev/null"]
        r = s.rodar(no_ns(*self.base, "new-session", "-d", "-s", "claude", "-x", "150", "-y", "45", "-c", pasta, comando))
        if r.returncode != 0:
            raise AssertionError(f"tmux não abriu: {r.stderr}")


class Remota(cc.ClaudeCode):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("criar um namespace de rede (ip netns) pede root")
        subprocess.run(["ip", "netns", "delete", NS], capture_output=True)  # a killed run's with the same process id
        if subprocess.run(["ip", "netns", "add", NS], capture_output=True).returncode != 0:
            raise AssertionError("ip netns add falhou")
        subprocess.run(no_ns("ip", "link", "set", "lo", "up"), check=True)
        try:
            super().setUpClass()
        except BaseException:
            subprocess.run(["ip", "netns", "delete", NS], capture_output=True)
            raise

    @classmethod
    def fechar(cls):
        try:
            super().fechar()
        finally:
            subprocess.run(["ip", "netns", "delete", NS], capture_output=True)

    @classmethod
    def abrir(cls, claude, modo):
        s = cls.s
        cls.api = cc.ApiFalsa().__enter__()
        cls.terminal = None
        s.abrir_nimbra()
        cls.ilha = Ilha(s, s.esperar_aberta())
        cls.ilha.dispensar_boas_vindas()  # the hooks here stay off: only the remote ones post

        # The remote machine's OpenSSH server, on its own loopback, with keys made now.
        pasta = os.path.join(s.pasta, "ssh")
        os.makedirs(pasta, mode=0o700)
        for nome in ("host", "cliente"):
            s.rodar(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", os.path.join(pasta, nome)]).check_returncode()
        with open(os.path.join(pasta, "host.pub"), encoding="utf-8") as f:
            chave_do_host = f.read().split()[:2]
        with open(os.path.join(pasta, "known_hosts"), "w", encoding="utf-8") as f:
            f.write(f"remota {' '.join(chave_do_host)}\n")
        config = os.path.join(pasta, "sshd_config")
        with open(config, "w", encoding="utf-8") as f:
            f.write(f"""ListenAddress 127.0.0.1:22
HostKey {pasta}/host
AuthorizedKeysFile {pasta}/cliente.pub
PidFile {pasta}/sshd.pid
StrictModes no
UsePAM no
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
AllowTcpForwarding remote
X11Forwarding no
""")
        os.makedirs("/run/sshd", mode=0o755, exist_ok=True)  # its privilege separation folder
        s.iniciar(no_ns("/usr/sbin/sshd", "-D", "-e", "-f", config), saida="sshd.log")
        rele = os.path.join(pasta, "rele.py")
        with open(rele, "w", encoding="utf-8") as f:
            f.write(RELE)

        porta_api = cls.api.url.rsplit(":", 1)[1]
        # The user's own ssh client, on this side, in a terminal of its own: the bridge sees its
        # forwarded connections come from a process of the same user, as with any local hook, and
        # that terminal is the conversation's.
        ssh = ["ssh", "-N", "-F", "/dev/null", "-i", os.path.join(pasta, "cliente"), "-E", os.path.join(s.pasta, "ssh.log"),
               "-o", "BatchMode=yes", "-o", "ExitOnForwardFailure=yes", "-o", "StrictHostKeyChecking=yes",
               "-o", f"UserKnownHostsFile={pasta}/known_hosts", "-o", "GlobalKnownHostsFile=/dev/null",
               "-o", "HostKeyAlias=remota", "-o", f"ProxyCommand={' '.join(no_ns('python3', rele, '127.0.0.1', '22'))}",
               "-R", f"{PORTA}:127.0.0.1:{PORTA}", "-R", f"{porta_api}:127.0.0.1:{porta_api}",
               "root@remota"]
        cls.xterm_ssh = s.iniciar(["env", "-u", "TMUX", "-u", "TMUX_PANE", "xterm", "-T", "ssh", "-e", *ssh])

        # The hooks exactly as `nimbra --ganchos` prints them for pasting there, with the secret
        # the bridge asks of every forwarded connection.
        ganchos = s.rodar([BIN, "--ganchos"])
        ganchos.check_returncode()
        cls.segredo = json.loads(ganchos.stdout)["hooks"]["Stop"][0]["hooks"][0]["headers"]["X-Nimbra-Segredo"]

        def saude_pelo_tunel():
            return cls.pelo_tunel("GET", "/saude", cls.segredo) == 200

        try:
            esperar(saude_pelo_tunel, 30, 0.3, motivo="a ponte pelo túnel do ssh")
        except AssertionError:
            for nome in ("sshd.log", "ssh.log"):
                with open(os.path.join(s.pasta, nome), encoding="utf-8", errors="replace") as f:
                    print(f"--- {nome}\n{f.read()}")
            raise

        # The remote HOME.
        casa = os.path.join(s.pasta, "casa-remota")
        os.makedirs(os.path.join(casa, ".claude"))
        with open(os.path.join(casa, ".claude", "settings.json"), "w", encoding="utf-8") as f:
            f.write(ganchos.stdout)
        cls.projeto = os.path.realpath(os.path.join(casa, "loja"))
        script = cc.script_do_cli(os.path.join(s.pasta, "claude-remoto.sh"), casa, cls.projeto, cls.api.url, claude, modo)
        cls.terminal = TerminalRemoto(s, cls.projeto, f"bash {script}")
        cls.terminal.esperar(cc.ociosa, 90, motivo="Claude Code pronto")

    @classmethod
    def pelo_tunel(cls, metodo, rota, segredo=None, corpo=None):
        """The status a request from the remote machine gets through the forward (0: none)."""
        script = ("import sys, urllib.request as u, urllib.error as e\n"
                  "h = {'Content-Type': 'application/json'}\n"
                  "if sys.argv[3]: h['X-Nimbra-Segredo'] = sys.argv[3]\n"
                  "d = sys.argv[4].encode() if sys.argv[4] else None\n"
                  f"try: print(u.urlopen(u.Request('http://127.0.0.1:{PORTA}' + sys.argv[2], data=d, headers=h,"
                  " method=sys.argv[1]), timeout=5).status)\n"
                  "except e.HTTPError as x: print(x.code)\n"
                  "except Exception: print(0)\n")
        r = cls.s.rodar(no_ns("python3", "-c", script, metodo, rota, segredo or "", corpo or ""))
        return int(r.stdout.strip() or 0)

    def test_remota_sem_o_segredo_recusada_e_sem_cartao(self):
        """Anyone on the remote machine reaches its end of the forward: without the secret, 403 on
        every route and no card."""
        with open(os.path.join(FIXTURES, "cartao-permissao.json"), encoding="utf-8") as f:
            pedido = f.read()
        errado = self.segredo[:-1] + ("0" if self.segredo[-1] != "0" else "1")
        for segredo in (None, errado, ""):
            with self.subTest(segredo=segredo):
                self.assertEqual(self.pelo_tunel("POST", "/claude/permissao", segredo, pedido), 403)
                self.assertEqual(self.pelo_tunel("POST", "/claude/evento", segredo, '{"hook_event_name":"Stop"}'), 403)
                self.assertEqual(self.pelo_tunel("GET", "/saude", segredo), 403)
        time.sleep(1.5)
        self.assertTrue(self.ilha.sem_cartao())

    def test_remota_cartao_na_ilha_e_clique_responde(self):
        n = len(self.api.resultados_de_texto())
        cartao = self.pedir("RUN[echo nimbra-remota > remota.txt]")
        self.clicar(cartao, "permitir")
        self.esperar_log(r"permissão p\d+: permitido em \d+ ms")
        self.esperar_resultado(n + 1, "resultado do comando permitido na máquina remota")
        self.assertEqual(self.ler("remota.txt"), "nimbra-remota\n")
        self.sem_cartao("cartão fechado depois de permitir")

    def test_remota_no_terminal_traz_o_terminal_do_ssh(self):
        """"No terminal" on the remote conversation's card brings up the terminal running ssh."""
        janela_ssh = esperar(lambda: janela_do_pid(self.s, self.xterm_ssh.pid), 20, motivo="janela do xterm do ssh")
        outra = self.s.iniciar(["xterm", "-T", "outra", "-e", "sleep", "3600"])
        janela_outra = esperar(lambda: janela_do_pid(self.s, outra.pid), 20, motivo="janela da outra xterm")
        self.s.rodar(["xdotool", "windowactivate", "--sync", str(janela_outra)])
        esperar(lambda: janela_ativa(self.s) == janela_outra, 10, motivo="a outra xterm ativa")
        cartao = self.pedir("RUN[echo nimbra-remota-terminal > remota-terminal.txt]")
        self.clicar(cartao, "no terminal")
        self.esperar_log(r"permissão p\d+: terminal em \d+ ms")
        esperar(lambda: janela_ativa(self.s) == janela_ssh, 10, motivo="xterm do ssh ativa")
        esperado = f"terminal: janela {hex(janela_ssh)} do pid {self.xterm_ssh.pid}"
        esperar(lambda: esperado in self.s.log(), 10, motivo=f"log {esperado!r}")
        self.terminal.esperar(lambda t: "Do you want to proceed?" in t, 20, motivo="diálogo do terminal remoto")


# Only the remote cases run here; the local ones are test_claude_code's.
for _nome in [n for n in dir(cc.ClaudeCode) if n.startswith("test_")]:
    setattr(Remota, _nome, None)

if __name__ == "__main__":
    unittest.main()
