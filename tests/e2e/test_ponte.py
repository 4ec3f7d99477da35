"""The bridge in the real program: the health check, the port already taken, a quick restart,
and a client of another user of the machine refused."""

import os
import shutil
import signal
import socket
import subprocess
import sys
import unittest

from sessao import BIN, ENDERECO, PORTA, Sessao, esperar

SAUDE = b'{"app":"nimbra-zorvane","versao":"0.1.0"}'


def trocar(pedido, limite=10.0):
    with socket.create_connection(("127.0.0.1", PORTA), timeout=limite) as s:
        s.sendall(pedido)
        partes = []
        while True:
            parte = s.recv(65536)
            if not parte:
                return b"".join(partes)
            partes.append(parte)


def resposta(status, corpo=b""):
    return (b"HTTP/1.1 " + status + b"\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: "
            + str(len(corpo)).encode() + b"\r\nConnection: close\r\n\r\n" + corpo)


class Ponte(unittest.TestCase):
    def test_saude_e_reinicio_logo_depois_de_trafego(self):
        with Sessao() as s:
            s.abrir_nimbra()
            s.esperar_aberta()
            s.esperar_log(f"ponte ouvindo em {ENDERECO}")
            self.assertEqual(trocar(b"GET /saude HTTP/1.1\r\nHost: " + ENDERECO.encode() + b"\r\n\r\n"),
                             resposta(b"200 OK", SAUDE))
            self.assertEqual(trocar(b"GET /saude HTTP/1.1\r\nOrigin: null\r\n\r\n"), resposta(b"403 Forbidden"))
            with open("../fixtures/ganchos/pre_tool_use.json", "rb") as f:
                corpo = f.read()
            self.assertEqual(trocar(b"POST /claude/evento HTTP/1.1\r\nHost: " + ENDERECO.encode() + b"\r\n"
                                    b"Content-Type: application/json\r\n"
                                    b"Connection: keep-alive\r\nContent-Length: " + str(len(corpo)).encode()
                                    + b"\r\n\r\n" + corpo), resposta(b"200 OK"))
            self.assertEqual(s.fechar_nimbra(signal.SIGTERM), 0)

            # The bridge closed those connections first, so they linger in TIME_WAIT on its port:
            # a start right away must still get the port.
            s.abrir_nimbra()
            s.esperar_aberta()
            esperar(lambda: s.log().count(f"ponte ouvindo em {ENDERECO}") == 2, motivo="segunda ponte")
            self.assertFalse([l for l in s.log() if l.startswith(f"porta {PORTA} ocupada")])
            self.assertEqual(trocar(b"GET /saude HTTP/1.1\r\nHost: localhost:%d\r\n\r\n" % PORTA), resposta(b"200 OK", SAUDE))
            self.assertEqual(s.fechar_nimbra(signal.SIGTERM), 0)

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "precisa de root para ser outro usuário")
    def test_outro_usuario_recusado(self):
        # The same request from a process of another user: the bridge finds the owner of the
        # client's end of the connection as it accepts it, and closes it before reading a byte.
        cliente = ("import socket,sys\n"
                   f"s=socket.create_connection(('127.0.0.1',{PORTA}),timeout=10)\n"
                   f"s.sendall(b'GET /saude HTTP/1.1\\r\\nHost: {ENDERECO}\\r\\n\\r\\n')\n"
                   "sys.stdout.buffer.write(s.recv(4096))\n")
        with Sessao() as s:
            s.abrir_nimbra()
            s.esperar_aberta()
            s.esperar_log(f"ponte ouvindo em {ENDERECO}")
            outro = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                    sys.executable, "-c", cliente], capture_output=True, timeout=30, cwd="/")
            self.assertEqual(outro.stdout, b"", outro.stderr)
            s.esperar_log("ponte: 1 conexão recusada de outro usuário no último minuto")
            self.assertEqual(trocar(b"GET /saude HTTP/1.1\r\nHost: " + ENDERECO.encode() + b"\r\n\r\n"), resposta(b"200 OK", SAUDE))

    def test_porta_ocupada_a_nimbra_segue(self):
        with Sessao() as s:
            outro = socket.socket()
            outro.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            outro.bind(("127.0.0.1", PORTA))
            outro.listen(1)
            try:
                s.abrir_nimbra()
                s.esperar_aberta()
                s.esperar_log(f"porta {PORTA} ocupada: Address already in use")
                self.assertNotIn(f"ponte ouvindo em {ENDERECO}", s.log())
                # Everything else runs on: the process lives and still answers a second start.
                self.assertIsNone(s.nimbra.poll())
                segunda = subprocess.run([BIN], env=s.env, capture_output=True, timeout=20)
                self.assertEqual(segunda.returncode, 0)
                self.assertIsNone(s.nimbra.poll())
                self.assertEqual(s.fechar_nimbra(signal.SIGTERM), 0)
            finally:
                outro.close()


if __name__ == "__main__":
    unittest.main()
