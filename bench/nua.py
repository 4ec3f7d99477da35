"""The floor for the island's figures: a bare transparent WebKitGTK window of the island's size
showing a tiny page, and a loopback endpoint that holds a request until the page's button is
clicked. The page draws a card with the island's yellow dot and green button, so the same pixel
probes find it."""

import http.server
import queue
import threading

JANELA = r'''
import sys, gi
gi.require_version("Gtk", "3.0"); gi.require_version("WebKit2", "4.1")
from gi.repository import Gtk, Gdk, WebKit2
w = Gtk.Window(title="janela nua"); w.set_default_size(int(sys.argv[2]), int(sys.argv[3]))
w.set_decorated(False); w.move(int(sys.argv[4]), 0)
v = w.get_screen().get_rgba_visual()
if v: w.set_visual(v)
w.set_app_paintable(True)
wv = WebKit2.WebView(); wv.set_background_color(Gdk.RGBA(0, 0, 0, 0))
w.add(wv); wv.load_uri(sys.argv[1]); w.show_all(); Gtk.main()
'''

PAGINA = b'''<!doctype html><meta charset="utf-8"><style>
html,body{margin:0;background:transparent;font:13px sans-serif;color:#eee}
#c{margin:8px auto;width:380px;background:#000;border-radius:22px;padding:14px}
.p{display:inline-block;width:8px;height:8px;border-radius:4px;background:#FFD166}
button{display:block;margin:48px 0 0 auto;width:96px;height:30px;border:0;border-radius:9px;background:#72BA91}
</style><body><script>
async function ciclo() {
  for (;;) {
    const id = await (await fetch('/espera')).text();
    document.body.insertAdjacentHTML('beforeend',
      `<div id="c"><span class="p"></span> Claude Code quer rodar npm test<button>Permitir</button></div>`);
    document.querySelector('button').onclick = () => {
      fetch('/decidir?id=' + id, { method: 'POST' });
      document.getElementById('c').remove();
    };
  }
}
ciclo();
</script>'''


# A lyric line as the island's panel shows it: the sung word lit, one word every 450 ms, a new line
# every 2.5 s, the next line dim below.
PAGINA_LETRA = b'''<!doctype html><meta charset="utf-8"><style>
html,body{margin:0;background:transparent;font:13px sans-serif;color:#fff}
#c{margin:8px auto;width:380px;background:#000;border-radius:22px;padding:14px}
.agora{font-size:15px;font-weight:500;line-height:1.3}.depois{color:#6a6a6a;font-size:12.5px;margin-top:3px}
.w{color:#6a6a6a}.w.dita{color:#fff}.w.atual{color:#3df58d}
</style><body><div id="c"><div class="agora"></div><div class="depois">uma linha que canta devagar</div></div><script>
const agora = document.querySelector('.agora');
let palavra = 0;
function passo() {
  if (palavra === 0) agora.innerHTML = ['uma ', 'linha ', 'que ', 'canta ', 'devagar'].map((p) => `<span class="w">${p}</span>`).join('');
  [...agora.children].forEach((w, k) => { w.classList.toggle('dita', k < palavra); w.classList.toggle('atual', k === palavra); });
  setTimeout(passo, palavra === 4 ? 2500 - 4 * 450 : 450);
  palavra = (palavra + 1) % 5;
}
passo();
</script>'''


class Ponto:
    """The endpoint: POST /pedido waits for the page's decision; the page long-polls /espera."""

    def __init__(self):
        self.fila = queue.Queue()
        self.decisoes = {}
        self.trava = threading.Lock()
        self.proximo = 0
        ponto = self

        class Tratador(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *_):
                pass

            def responder(self, corpo):
                self.send_response(200)
                self.send_header("Content-Length", str(len(corpo)))
                self.end_headers()
                self.wfile.write(corpo)

            def do_GET(self):
                if self.path == "/":
                    self.responder(PAGINA)
                elif self.path == "/letra":
                    self.responder(PAGINA_LETRA)
                elif self.path == "/espera":
                    self.responder(ponto.fila.get().encode())

            def do_POST(self):
                self.rfile.read(int(self.headers.get("Content-Length") or 0))
                if self.path == "/pedido":
                    with ponto.trava:
                        id_ = str(ponto.proximo)
                        ponto.proximo += 1
                        evento = ponto.decisoes[id_] = threading.Event()
                    ponto.fila.put(id_)
                    evento.wait(150)
                    self.responder(b"{}")
                elif self.path.startswith("/decidir?id="):
                    with ponto.trava:
                        evento = ponto.decisoes.pop(self.path.split("=", 1)[1], None)
                    if evento:
                        evento.set()
                    self.responder(b"")

        self.servidor = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Tratador)
        self.servidor.daemon_threads = True
        self.porta = self.servidor.server_address[1]
        threading.Thread(target=self.servidor.serve_forever, daemon=True).start()

    @property
    def url(self):
        return f"http://127.0.0.1:{self.porta}/"

    def fechar(self):
        self.servidor.shutdown()


def abrir_janela_nua(s, ponto, largura=460, altura=400, x=410, pagina=""):
    """Starts the bare window in session `s` on the card page (or `pagina`, e.g. "letra"); its process."""
    return s.iniciar(["/usr/bin/python3", "-c", JANELA, ponto.url + pagina, str(largura), str(altura), str(x)])
