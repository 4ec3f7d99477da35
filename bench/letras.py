"""The real program under Xvfb with a real mpv (MPRIS plug-in) playing a long tagged track and the
panel open on its synced, word-tagged lyrics: CPU of all Nimbra processes while the sung word moves,
beside a bare WebKitGTK window (bench/nua.py) showing a lyric line lit the same way, in the same
run; then the lyrics lookups per track over pauses, seeks and a track change (the cache must hold).

The page's own lookup code runs against the lyrics service's real address: the script runs itself
again in private network and mount namespaces where that name is this machine, answered by a local
stand-in over TLS with a certificate from an authority made here and trusted only in there.
NIMBRA_BENCH_SEGUNDOS shortens the CPU windows for quick tries."""

import collections
import http.server
import json
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from figuras import cpu_por_processo, figura  # noqa: E402
from nua import Ponto, abrir_janela_nua  # noqa: E402
from sessao import Sessao, esperar  # noqa: E402
from test_cartao import Ilha  # noqa: E402
from test_midia import MPRIS, PLAYER, fazer_faixa  # noqa: E402

SEGUNDOS = float(os.environ.get("NIMBRA_BENCH_SEGUNDOS", 60))
SERVICO = "lrclib.net"
CONFIANCA = "/etc/ssl/certs/ca-certificates.crt"
ISOLADO = "NIMBRA_BENCH_LETRAS_ISOLADO"
VIVO = (0x3D, 0xF5, 0x8D)  # the sung word


def isolar():
    """Runs this script again in its own namespaces; returns only when already in them."""
    if os.environ.get(ISOLADO):
        return
    env = dict(os.environ, **{ISOLADO: "1"})
    sys.stdout.flush()
    r = subprocess.run(["unshare", "-rnm", "--propagation", "private", sys.executable, os.path.abspath(sys.argv[0]), *sys.argv[1:]],
                       env=env)
    sys.exit(r.returncode)


def preparar_rede(pasta):
    """Loopback up, the service's name on it, and an authority of our own trusted for its
    certificate; everything bound over the system files in this mount namespace only."""
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    # The web view's name lookups ask only for the address families the machine has beyond
    # loopback: one private address makes IPv4 count.
    subprocess.run(["ip", "addr", "add", "10.213.0.1/32", "dev", "lo"], check=True)
    ca, chave_ca = os.path.join(pasta, "ca.pem"), os.path.join(pasta, "ca.key")
    cert, chave = os.path.join(pasta, "servico.pem"), os.path.join(pasta, "servico.key")
    pedido = os.path.join(pasta, "servico.csr")
    extra = os.path.join(pasta, "ext.cnf")
    quieto = {"check": True, "capture_output": True}
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", chave_ca, "-out", ca,
                    "-days", "2", "-subj", "/CN=autoridade do banco de testes"], **quieto)
    subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", chave, "-out", pedido,
                    "-subj", f"/CN={SERVICO}"], **quieto)
    with open(extra, "w") as f:
        f.write(f"subjectAltName=DNS:{SERVICO}\n")
    subprocess.run(["openssl", "x509", "-req", "-in", pedido, "-CA", ca, "-CAkey", chave_ca, "-CAcreateserial",
                    "-out", cert, "-days", "2", "-extfile", extra], **quieto)
    confianca = os.path.join(pasta, "confianca.pem")
    with open(confianca, "w") as f:
        f.write(open(CONFIANCA).read() + open(ca).read())
    hosts = os.path.join(pasta, "hosts")
    with open(hosts, "w") as f:
        f.write(f"127.0.0.1 localhost {SERVICO}\n::1 localhost\n")
    for arquivo, sobre in ((confianca, CONFIANCA), (hosts, "/etc/hosts")):
        subprocess.run(["mount", "--bind", arquivo, sobre], check=True)
    return cert, chave


def lrc(segundos):
    """One line every 2.5 s, each word tagged 450 ms after the one before: the service's richest kind."""
    def tempo(ms):
        return f"{ms // 60000:02d}:{ms // 1000 % 60:02d}.{ms // 10 % 100:02d}"
    linhas = []
    for ms in range(0, segundos * 1000, 2500):
        palavras = "".join(f"<{tempo(ms + i * 450)}>{p} " for i, p in enumerate(["uma", "linha", "que", "canta", "devagar"]))
        linhas.append(f"[{tempo(ms)}]{palavras}")
    return "\n".join(linhas)


class Servico:
    """The lyrics service's stand-in on port 443: every song has word-tagged lyrics; it counts the
    lookups by track name."""

    def __init__(self, cert, chave):
        self.consultas = collections.Counter()
        servico = self

        class Tratador(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *_):
                pass

            def do_GET(self):
                u = urllib.parse.urlsplit(self.path)
                q = urllib.parse.parse_qs(u.query)
                titulo = q.get("track_name", [""])[0]
                servico.consultas[titulo] += 1
                registro = {"id": 1, "trackName": titulo, "artistName": q.get("artist_name", [""])[0],
                            "duration": int(q.get("duration", ["0"])[0] or 0), "syncedLyrics": lrc(600)}
                corpo = json.dumps([registro] if u.path == "/api/search" else registro).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Content-Length", str(len(corpo)))
                self.end_headers()
                self.wfile.write(corpo)

        self.servidor = http.server.ThreadingHTTPServer(("127.0.0.1", 443), Tratador)
        self.servidor.daemon_threads = True
        contexto = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        contexto.load_cert_chain(cert, chave)
        self.servidor.socket = contexto.wrap_socket(self.servidor.socket, server_side=True)
        threading.Thread(target=self.servidor.serve_forever, daemon=True).start()

    def fechar(self):
        self.servidor.shutdown()


def repousar(s, g):
    s.rodar(["xdotool", "mousemove", str(g["x"] + g["w"] // 2), str(g["y"] + 20)])


def main():
    isolar()
    pasta = tempfile.mkdtemp(prefix="nimbra-letras-")
    try:
        servico = Servico(*preparar_rede(pasta))
        with Sessao() as s:
            faixas = [os.path.join(s.pasta, n) for n in ("faixa1.ogg", "faixa2.ogg")]
            fazer_faixa(faixas[0], "Faixa Um", int(SEGUNDOS) + 120)
            fazer_faixa(faixas[1], "Faixa Dois", 60)
            s.iniciar(["mpv", "--no-config", "--ao=null", "--vo=null", "--idle=no", f"--script={MPRIS}", *faixas],
                      saida="mpv.log")

            def mpv(metodo, *args):
                return s.rodar(["gdbus", "call", "--session", "--dest", PLAYER, "--object-path",
                                "/org/mpris/MediaPlayer2", "--method", metodo, *args]).stdout

            esperar(lambda: "Playing" in mpv("org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2.Player",
                                             "PlaybackStatus"), 20, motivo="mpv tocando")
            s.abrir_nimbra()
            ilha = Ilha(s, s.esperar_aberta())
            ilha.dispensar_boas_vindas()
            time.sleep(1.0)

            # The panel, opened by the pointer resting on the island, with the sung word lit.
            repousar(s, ilha.g)

            def palavra():
                # The progress bar has the same green, a few pixels tall; the sung word lies below it.
                caixa = ilha.quadro().caixa(VIVO, 12)
                return caixa if caixa and caixa[3] - caixa[1] > 12 else None
            try:
                esperar(palavra, 30, motivo="letra no painel")
            except AssertionError as e:
                print(f"consultas ao serviço de letras: {dict(servico.consultas)}")
                raise SystemExit(f"{e}: {s.foto('letras-painel')}") from None
            time.sleep(3)
            n_cpu, n_partes = cpu_por_processo(s.nimbra.pid, SEGUNDOS)
            foto = s.foto("letras-painel")
            ilha.afastar_ponteiro()

            # Lookups per track: pauses, seeks and a track change, each told to the island.
            player = "org.mpris.MediaPlayer2.Player."
            for metodo, *args in (("Pause",), ("Play",), ("Seek", "20000000"), ("Seek", "-10000000"), ("Pause",),
                                  ("Play",), ("Next",), ("Pause",), ("Play",), ("Seek", "5000000")):
                mpv(player + metodo, *args)
                time.sleep(0.8)
            time.sleep(1.5)
            consultas = dict(servico.consultas)
            s.fechar_nimbra()

            ponto = Ponto()
            nua = abrir_janela_nua(s, ponto, ilha.g["w"], ilha.g["h"], ilha.g["x"], pagina="letra")
            janela = esperar(lambda: s.janelas("janela nua", visiveis=True), 60, motivo="janela nua")[0]
            repousar(s, s.geometria(janela))
            time.sleep(3)
            b_cpu, b_partes = cpu_por_processo(nua.pid, SEGUNDOS)
            nua.terminate()
            ponto.fechar()
        servico.fechar()
    finally:
        shutil.rmtree(pasta, ignore_errors=True)

    print(f"painel com a letra: {foto}")
    for nome, partes in (("Nimbra", n_partes), ("janela nua", b_partes)):
        print(f"CPU por processo, {nome} (ms/s): " + ", ".join(f"{k} {v:.1f}" for k, v in sorted(partes.items())))
    print(f"consultas ao serviço de letras por título: {consultas}")
    figura(f"CPU, letra sincronizada ({SEGUNDOS:.0f} s)", n_cpu, b_cpu, "ms/s")
    figura("consultas de letra por faixa", sum(consultas.values()) / 2, 1, "cons")


if __name__ == "__main__":
    main()
