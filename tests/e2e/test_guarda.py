"""The real program under what another local user, a settings file in a strange state or a hostile
cover server can do to it: `nobody` holding hundreds of idle connections and knocking tens of
thousands of times while the user's hooks keep coming; a FIFO and a link to /dev/zero in place of
Claude Code's settings.json at start; a cover server that sends its headers a byte at a time."""

import json
import os
import queue
import socket
import subprocess
import threading
import time
import unittest

from sessao import BIN, PORTA, Sessao, esperar
from test_cartao import Ilha, Pedido, corpo_do_pedido

AQUI = os.path.dirname(os.path.abspath(__file__))
PRAZO_DO_CARTAO_S = 15
# The cover server is a test host of a network namespace of this test's own, at an address the
# program takes for a public one; nothing leaves the namespace.
# This process's own: the same test may be running in another checkout.
NS = f"nimbra-e2e-guarda-{os.getpid()}"
ENDERECO = "203.0.114.7"

# Serves /rapida.png at once and /lenta.png a byte of its headers every two seconds; prints each
# request's path.
SERVIDOR_DE_CAPAS = r"""
import socket, sys, threading, time
png = open(sys.argv[2], "rb").read()
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind((sys.argv[1], 8080))
s.listen()
print("ouvindo", flush=True)
def atender(c):
    pedido = c.recv(65536).decode(errors="replace").split(" ")
    caminho = pedido[1] if len(pedido) > 1 else ""
    print("pedido " + caminho, flush=True)
    cabeca = b"HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: %d\r\n\r\n" % len(png)
    try:
        if caminho == "/lenta.png":
            for b in cabeca:
                c.send(bytes([b]))
                time.sleep(2)
        c.sendall(cabeca + png if caminho != "/lenta.png" else png)
    except OSError:
        pass
    c.close()
while True:
    c, _ = s.accept()
    threading.Thread(target=atender, args=(c,), daemon=True).start()
"""

# Run as `nobody`, given `ociosas` and the bridge's port: holds `ociosas` connections to the bridge
# open without a byte, reopening each one the bridge drops, until its standard input closes; after
# "bater N" on its input it opens and closes N connections as fast as it can and prints "bateu".
INVASOR = r"""
import socket, sys, threading, time
ociosas, PORTA = int(sys.argv[1]), int(sys.argv[2])
abertas = []
parar = False
def segurar():
    while not parar:
        for i, c in enumerate(abertas):
            try:
                if c.recv(1, socket.MSG_DONTWAIT) == b"":
                    raise OSError
            except BlockingIOError:
                continue
            except OSError:
                c.close()
                try:
                    abertas[i] = socket.create_connection(("127.0.0.1", PORTA))
                except OSError:
                    pass
        time.sleep(0.05)
for _ in range(ociosas):
    abertas.append(socket.create_connection(("127.0.0.1", PORTA)))
threading.Thread(target=segurar, daemon=True).start()
print("segurando", flush=True)
for linha in sys.stdin:
    if linha.startswith("bater"):
        for _ in range(int(linha.split()[1])):
            try:
                socket.create_connection(("127.0.0.1", PORTA)).close()
            except OSError:
                pass
        print("bateu", flush=True)
parar = True
"""


class Invasor:
    def __init__(self, sessao, ociosas):
        self.p = subprocess.Popen(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                   "/usr/bin/python3", "-c", INVASOR, str(ociosas), str(PORTA)],
                                  cwd="/", stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  text=True)
        sessao.processos.append(self.p)
        self.linhas = queue.Queue()
        threading.Thread(target=lambda: [self.linhas.put(l.strip()) for l in self.p.stdout], daemon=True).start()
        self.esperar("segurando", 30)

    def esperar(self, linha, limite):
        try:
            obtida = self.linhas.get(timeout=limite)
        except queue.Empty:
            raise AssertionError(f"o invasor não disse {linha!r}") from None
        if obtida != linha:
            raise AssertionError(f"o invasor disse {obtida!r} em vez de {linha!r}")

    def bater(self, n):
        self.p.stdin.write(f"bater {n}\n")
        self.p.stdin.flush()
        self.esperar("bateu", 240)

    def fechar(self):
        self.p.stdin.close()
        self.p.wait(10)


def no_ns(*cmd):
    return ["ip", "netns", "exec", NS, *cmd]


class Linhas:
    """A process's output lines, read on a thread of their own."""

    def __init__(self, p):
        self.p = p
        self.fila = queue.Queue()
        self.todas = []
        threading.Thread(target=self.ler, daemon=True).start()

    def ler(self):
        for l in self.p.stdout:
            self.todas.append(l.strip())
            self.fila.put(l.strip())

    def esperar(self, linha, limite=15):
        fim = time.monotonic() + limite
        while time.monotonic() < fim:
            try:
                if self.fila.get(timeout=max(0.01, fim - time.monotonic())) == linha:
                    return
            except queue.Empty:
                break
        raise AssertionError(f"não veio {linha!r}")


class Guarda(unittest.TestCase):
    def test_outro_usuario_nao_cala_a_ponte_nem_apaga_o_log(self):
        if os.geteuid() != 0:
            raise unittest.SkipTest("agir como outro usuário (setpriv) pede root")
        with Sessao() as s:
            s.abrir_nimbra()
            ilha = Ilha(s, s.esperar_aberta())
            ilha.dispensar_boas_vindas()
            ilha.afastar_ponteiro()
            invasor = Invasor(s, 300)
            desde = time.monotonic()
            self.addCleanup(invasor.p.stdout.close)

            # Every card of the user's still appears while the other user holds its connections.
            for n in range(3):
                pedido = Pedido(corpo_do_pedido(session_id=f"sessao-{n}"))
                inicio = time.monotonic()
                pedido.start()
                q, verde = esperar(ilha.cartao, PRAZO_DO_CARTAO_S, motivo=f"cartão {n} com 300 conexões alheias")
                self.assertLess(time.monotonic() - inicio, PRAZO_DO_CARTAO_S)
                time.sleep(0.8)  # the card's guard time
                ilha.clicar((verde[0] + verde[2]) // 2, (verde[1] + verde[3]) // 2, lambda: not pedido.is_alive())
                pedido.join(10)
                self.assertEqual(pedido.status, 200, pedido.erro)
                self.assertIn(b'"behavior":"allow"', pedido.resposta)
                esperar(ilha.sem_cartao, 10, motivo=f"cartão {n} fechado")

            # Tens of thousands of knocks cost a line a minute, not a line each.
            invasor.bater(40000)
            invasor.fechar()
            linhas = s.log()
            self.assertIn("aberta, versão 0.1.0", linhas)
            self.assertTrue(any(l.startswith("permissão p2: permitido em ") for l in linhas), linhas[-5:])
            recusas = [l for l in linhas if "recusad" in l]
            self.assertTrue(recusas, linhas[-10:])
            # The first refusal at once, then one line a minute at most.
            self.assertLessEqual(len(recusas), 2 + int((time.monotonic() - desde) / 60), recusas)
            self.assertFalse(os.path.exists(s.arquivo_log + ".1"))

    def test_settings_que_nao_e_arquivo_comum_nao_impede_a_abertura(self):
        casos = [
            ("FIFO", lambda caminho: os.mkfifo(caminho)),
            ("link para /dev/zero", lambda caminho: os.symlink("/dev/zero", caminho)),
        ]
        for nome, por in casos:
            with self.subTest(nome), Sessao() as s:
                pasta = os.path.join(s.casa, ".claude")
                os.makedirs(pasta)
                arquivo = os.path.join(pasta, "settings.json")
                por(arquivo)
                s.abrir_nimbra()
                s.esperar_aberta()
                s.esperar_log(f"claude: não consegui abrir o {arquivo} (não é um arquivo comum)")
                # Still there as it was: nothing replaced it.
                self.assertEqual(os.path.islink(arquivo), nome != "FIFO")

    def test_capa_que_pinga_nao_atrasa_a_faixa_seguinte(self):
        if os.geteuid() != 0:
            raise unittest.SkipTest("criar um namespace de rede (ip netns) pede root")
        subprocess.run(["ip", "netns", "delete", NS], capture_output=True)  # a killed run's with the same process id
        subprocess.run(["ip", "netns", "add", NS], check=True)
        self.addCleanup(subprocess.run, ["ip", "netns", "delete", NS], capture_output=True)
        subprocess.run(no_ns("ip", "link", "set", "lo", "up"), check=True)
        subprocess.run(no_ns("ip", "addr", "add", ENDERECO + "/32", "dev", "lo"), check=True)
        with Sessao() as s:
            png = os.path.join(s.pasta, "capa.png")
            subprocess.run(["convert", "-size", "8x8", "xc:#ff00ff", png], check=True)
            # A bus of its own on a path (the session's may listen on an abstract socket, which
            # belongs to the other network namespace).
            bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                                    "--address=unix:path=" + os.path.join(s.pasta, "bus")],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=s.env)
            s.processos.append(bus)
            env = dict(s.env, DBUS_SESSION_BUS_ADDRESS=bus.stdout.readline().decode().strip(), NIMBRA_DEPURAR="1")
            servidor = subprocess.Popen(no_ns("/usr/bin/python3", "-u", "-c", SERVIDOR_DE_CAPAS, ENDERECO, png),
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            s.processos.append(servidor)
            pedidos = Linhas(servidor)
            pedidos.esperar("ouvindo")

            s.saida_nimbra = open(os.path.join(s.pasta, "nimbra.stderr"), "ab")
            s.nimbra = subprocess.Popen(no_ns(BIN), env=env, stdout=s.saida_nimbra, stderr=subprocess.STDOUT)
            s.esperar_aberta()
            player = subprocess.Popen(["/usr/bin/python3", os.path.join(AQUI, "player_hostil.py")], env=env,
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            s.processos.append(player)
            self.addCleanup(player.stdin.close)
            saida = Linhas(player)
            saida.esperar("pronta")

            def tocar(n, titulo, caminho):
                player.stdin.write(json.dumps({"titulo": titulo, "artista": "Banda",
                                               "capa": f"http://{ENDERECO}:8080{caminho}"}) + "\n")
                player.stdin.flush()
                saida.esperar(f"faixa {n}")

            def evento(titulo, com_capa, limite):
                """The first `midia` event of that title, with or without a cover, within `limite`."""
                def achar():
                    with open(os.path.join(s.pasta, "nimbra.stderr"), encoding="utf-8", errors="replace") as f:
                        for l in f:
                            if l.startswith("evento * midia "):
                                e = json.loads(l.split(" ", 3)[3])
                                if e and e["titulo"] == titulo and (e["capa"] is not None) == com_capa:
                                    return [e]
                    return None
                return esperar(achar, limite, motivo=f"mídia {titulo!r}")[0]

            tocar(1, "Faixa lenta", "/lenta.png")
            evento("Faixa lenta", False, 5)
            # The next track's title and cover come while the slow one still trickles.
            tocar(2, "Faixa seguinte", "/rapida.png")
            self.assertTrue(evento("Faixa seguinte", True, 5)["capa"].startswith("data:image/png;base64,"))
            # The slow address is asked once, not again at each update.
            tocar(3, "Faixa lenta de novo", "/lenta.png")
            evento("Faixa lenta de novo", False, 5)
            time.sleep(6)  # past the cover's own deadline
            tocar(4, "Faixa lenta outra vez", "/lenta.png")
            evento("Faixa lenta outra vez", False, 5)
            self.assertEqual(pedidos.todas.count("pedido /lenta.png"), 1, pedidos.todas)


if __name__ == "__main__":
    unittest.main()
