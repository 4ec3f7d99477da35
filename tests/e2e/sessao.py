"""A private desktop for end-to-end tests: Xvfb, openbox, xcompmgr and a private D-Bus session
bus, with HOME and the XDG folders in a temporary folder, and the real program started in it."""

import atexit
import fcntl
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

BIN = os.environ.get("NIMBRA_BIN", os.path.join(os.path.dirname(__file__), "..", "..", "build", "nimbra"))
SAIDA = os.environ.get("NIMBRA_SAIDA", os.path.join(tempfile.gettempdir(), "nimbra-saida-testes"))

# What the program reads to move its bridge, its hooks and its relay off the fixed port.
VARIAVEL_DA_PORTA = "NIMBRA_PORTA"
# Below the kernel's range for outgoing connections (32768 and up): no client socket takes one
# between the check here and the program's bind.
PORTAS_DE_TESTE = range(23100, 23500)


def reservar_porta():
    """A port for this test process's sessions, held until it exits: a lock file for each port
    makes every test of every checkout on this machine take a different one, and a bind leaves
    out one that something else listens on or whose closed connections still linger."""
    for porta in PORTAS_DE_TESTE:
        trava = open(os.path.join(tempfile.gettempdir(), f"nimbra-e2e-porta-{porta}.lock"), "w")
        try:
            fcntl.flock(trava, fcntl.LOCK_EX | fcntl.LOCK_NB)
            with socket.socket() as prova:
                prova.bind(("127.0.0.1", porta))
        except OSError:
            trava.close()
            continue
        return porta, trava
    raise RuntimeError(f"nenhuma porta livre entre {PORTAS_DE_TESTE.start} e {PORTAS_DE_TESTE.stop - 1}")


# Taken on import, so that every helper of a test and every process it starts (the program, the
# agents' CLIs and the relay they run) agree on it through the environment.
PORTA, _TRAVA_DA_PORTA = reservar_porta()
atexit.register(_TRAVA_DA_PORTA.close)
os.environ[VARIAVEL_DA_PORTA] = str(PORTA)
ENDERECO = f"127.0.0.1:{PORTA}"


def esperar(condicao, limite=15.0, passo=0.05, motivo="condição"):
    fim = time.monotonic() + limite
    while time.monotonic() < fim:
        valor = condicao()
        if valor:
            return valor
        time.sleep(passo)
    raise AssertionError(f"esperou {limite} s por: {motivo}")


class Sessao:
    def __init__(self, compositor=True, largura=1280, altura=800):
        self.compositor = compositor
        self.tamanho = f"{largura}x{altura}x24"
        self.processos = []
        self.nimbra = None

    # --- desktop ---------------------------------------------------------------------------
    def __enter__(self):
        try:
            return self.abrir_sessao()
        except BaseException:
            self.__exit__(None, None, None)
            raise

    def casa_privada(self, prefixo, sem=(), **ambiente):
        """Makes HOME, the XDG folders and the environment of a private desktop; returns the runtime
        folder. `sem` names more variables of ours to leave out."""
        self.pasta = tempfile.mkdtemp(prefix=prefixo)
        casa = os.path.join(self.pasta, "casa")
        run = os.path.join(self.pasta, "run")
        os.makedirs(casa)
        os.makedirs(run, mode=0o700)
        self.env = dict(os.environ)
        for k in ("CLAUDE_CONFIG_DIR", "USERPROFILE", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", *sem):
            self.env.pop(k, None)
        self.env.update(
            HOME=casa,
            XDG_CONFIG_HOME=os.path.join(casa, ".config"),
            XDG_DATA_HOME=os.path.join(casa, ".local", "share"),
            XDG_CACHE_HOME=os.path.join(casa, ".cache"),
            XDG_RUNTIME_DIR=run,
            NO_AT_BRIDGE="1",
            **ambiente,
        )
        return run

    def abrir_sessao(self):
        self.casa_privada("nimbra-e2e-", GDK_BACKEND="x11")
        leitor, escritor = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(escritor), "-screen", "0", self.tamanho, "-nolisten", "tcp", "+extension", "Composite"],
            pass_fds=(escritor,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(escritor)
        self.processos.append(xvfb)
        numero = b""
        while not numero.endswith(b"\n"):
            pedaco = os.read(leitor, 16)
            if not pedaco:
                raise RuntimeError("Xvfb não abriu")
            numero += pedaco
        os.close(leitor)
        self.env["DISPLAY"] = ":" + numero.decode().strip()

        dbus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env)
        self.processos.append(dbus)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = dbus.stdout.readline().decode().strip()

        # On a loaded machine openbox has been seen not to come up now and then: try it afresh.
        for tentativa in range(3):
            self.gerenciador = self.iniciar(["openbox", "--sm-disable"], saida="openbox.log")
            try:
                esperar(self.gerenciador_pronto, limite=20, motivo="openbox")
                break
            except AssertionError:
                if tentativa == 2:
                    raise
                self.gerenciador.kill()
                self.gerenciador.wait()
        if self.compositor:
            self.iniciar(["xcompmgr"])
            time.sleep(0.3)
        return self

    def __exit__(self, tipo=None, *_):
        if tipo is not None:
            self.contar_o_que_houve()
        if self.nimbra and self.nimbra.poll() is None:
            self.nimbra.kill()
            self.nimbra.wait()
        for p in reversed(self.processos):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
            if p.stdout:
                p.stdout.close()
        if getattr(self, "saida_nimbra", None):
            self.saida_nimbra.close()
        shutil.rmtree(self.pasta, ignore_errors=True)

    def contar_o_que_houve(self, linhas=80):
        """A failed test prints the end of the program's log and output: a run on another machine
        leaves nothing else behind to read."""
        if not hasattr(self, "env"):
            return
        if self.nimbra and self.nimbra.poll() is not None:
            print(f"--- nimbra saiu com {self.nimbra.returncode}", file=sys.stderr)
        for titulo, caminho in (("log", self.arquivo_log), ("saída", os.path.join(self.pasta, "nimbra.stderr"))):
            try:
                with open(caminho, encoding="utf-8", errors="replace") as f:
                    fim = f.readlines()[-linhas:]
            except FileNotFoundError:
                continue
            print(f"--- nimbra: {titulo} ({caminho})", file=sys.stderr)
            sys.stderr.write("".join(fim))
        sys.stderr.flush()

    def gerenciador_pronto(self):
        if self.gerenciador.poll() is not None:
            with open(os.path.join(self.pasta, "openbox.log"), encoding="utf-8", errors="replace") as f:
                raise AssertionError(f"openbox saiu com {self.gerenciador.returncode}: {f.read()}")
        return "window id" in self.rodar(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]).stdout

    def iniciar(self, cmd, saida=None, **kw):
        destino = open(os.path.join(self.pasta, saida), "wb") if saida else subprocess.DEVNULL
        p = subprocess.Popen(cmd, env=self.env, stdout=destino, stderr=subprocess.STDOUT, **kw)
        if saida:
            destino.close()
        self.processos.append(p)
        return p

    def rodar(self, cmd, **kw):
        return subprocess.run(cmd, env=self.env, capture_output=True, text=True, **kw)

    # --- paths -----------------------------------------------------------------------------
    @property
    def casa(self):
        return self.env["HOME"]

    @property
    def arquivo_log(self):
        return os.path.join(self.env["XDG_DATA_HOME"], "com.zorvane.nimbra", "logs", "nimbra.log")

    @property
    def pasta_config(self):
        return os.path.join(self.env["XDG_CONFIG_HOME"], "com.zorvane.nimbra")

    @property
    def autostart(self):
        return os.path.join(self.env["XDG_CONFIG_HOME"], "autostart", "com.zorvane.nimbra.desktop")

    def log(self):
        try:
            with open(self.arquivo_log, encoding="utf-8") as f:
                return [linha.rstrip("\n").split(" ", 1)[1] for linha in f if " " in linha]
        except FileNotFoundError:
            return []

    def esperar_log(self, texto, limite=20.0):
        return esperar(lambda: texto in self.log(), limite, motivo=f"linha de log {texto!r}")

    # --- the program ---------------------------------------------------------------------------
    def abrir_nimbra(self, *args, env=None):
        e = dict(self.env)
        e.update(env or {})
        if getattr(self, "saida_nimbra", None):
            self.saida_nimbra.close()
        self.saida_nimbra = open(os.path.join(self.pasta, "nimbra.stderr"), "ab")
        self.nimbra = subprocess.Popen([BIN, *args], env=e, stdout=self.saida_nimbra, stderr=subprocess.STDOUT)
        return self.nimbra

    def esperar_aberta(self, limite=30.0):
        """Until start-up has finished and the island page has called pronta (island mapped)."""
        self.esperar_log("aberta, versão 0.1.0", limite)
        return esperar(lambda: self.janela_ilha(mapeada=True), limite, motivo="ilha mapeada")

    def fechar_nimbra(self, sinal=signal.SIGTERM, limite=10.0):
        self.nimbra.send_signal(sinal)
        return self.nimbra.wait(limite)

    # --- X11 -----------------------------------------------------------------------------------
    def janelas(self, nome="Nimbra ZORVANE", visiveis=False):
        cmd = ["xdotool", "search"] + (["--onlyvisible"] if visiveis else []) + ["--name", f"^{nome}$"]
        return [int(x) for x in self.rodar(cmd).stdout.split()]

    def janela_ilha(self, mapeada=False):
        for w in self.janelas(visiveis=mapeada):
            tipo = self.rodar(["xprop", "-id", str(w), "_NET_WM_WINDOW_TYPE"]).stdout
            if "DOCK" in tipo:
                return w
        return None

    def propriedade(self, janela, nome):
        return self.rodar(["xprop", "-id", str(janela), nome]).stdout

    def geometria(self, janela):
        saida = self.rodar(["xwininfo", "-id", str(janela)]).stdout
        valores = {}
        for linha in saida.splitlines():
            linha = linha.strip()
            for chave, nome in (("Absolute upper-left X:", "x"), ("Absolute upper-left Y:", "y"),
                                ("Width:", "w"), ("Height:", "h")):
                if linha.startswith(chave):
                    valores[nome] = int(linha.split(":")[1])
            if linha.startswith("Map State:"):
                valores["mapa"] = linha.split(":")[1].strip()
        return valores

    def apertar(self, x, y):
        """One click with the primary button. The island takes input only once the pointer thread
        has seen the pointer over it (it polls every 40 to 150 ms) and a web view acts on a press
        only after it has seen the pointer arrive: on a loaded machine that takes a moment."""
        self.rodar(["xdotool", "mousemove", str(x), str(y)])
        time.sleep(0.4)
        self.rodar(["xdotool", "mousemove", str(x + 1), str(y)])
        time.sleep(0.6)
        self.rodar(["xdotool", "click", "1"])

    def foto(self, nome):
        os.makedirs(SAIDA, exist_ok=True)
        caminho = os.path.join(SAIDA, nome + ".png")
        self.rodar(["import", "-window", "root", caminho])
        return caminho
