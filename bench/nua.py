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


# The same card as the island draws it: it comes in as the island's content does (a 0.24 s fade from
# a 6 px blur and a slight scale) with the island's attention pulse (its ring glowing twice over
# 2.4 s), then waits with the island's ring and drop shadow, a glowing dot that dims for 1 s
# every 6 s by the wall clock and a glowing deadline bar that shrinks at the same moments, both
# written by one timer only when they change. What this costs is the price of the card's look in a
# bare window, apart from anything the program adds.
PAGINA_VIVA = PAGINA.replace(b"</style>", b"""
#c{position:relative;border-radius:26px;box-shadow:inset 0 0 0 1px #ffffff14,0 8px 28px #00000047;
animation:entra .24s cubic-bezier(.4,0,.2,1),chama 1.2s cubic-bezier(.33,0,0,1) 2}
@keyframes entra{from{opacity:0;filter:blur(6px);transform:scale(.96)}}
@keyframes chama{30%{box-shadow:inset 0 0 0 1px #ffd16673,0 0 0 4px #ffd1661a,0 8px 28px #00000047}}
.p{box-shadow:0 0 10px #ffd166bf}.p.apagado{opacity:.3}
.prazo{position:absolute;left:22px;right:22px;bottom:0;height:2px;border-radius:2px;overflow:hidden}
.prazo i{display:block;height:100%;background:#3df58d;box-shadow:0 0 10px #3df58d;transform-origin:left center}
</style>""").replace(b"<button>Permitir</button></div>", b"<button>Permitir</button><div class=prazo><i></i></div></div>").replace(
    b"ciclo();\n", b"""ciclo();
function passo() {
  const t = Date.now(), fase = t % 6000;
  for (const p of document.querySelectorAll('.p')) p.classList.toggle('apagado', fase >= 5000);
  for (const i of document.querySelectorAll('.prazo i')) {
    const chegou = Number(i.dataset.chegou ||= t);
    i.style.transform = `scaleX(${Math.max(0, 1 - (t - chegou) / 120000).toFixed(3)})`;
  }
  setTimeout(passo, (fase < 5000 ? 5000 : 6000) - fase + 10);
}
passo();
""")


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
                elif self.path == "/vivo":
                    self.responder(PAGINA_VIVA)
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
    """Starts the bare window in session `s` on the card page (or `pagina`: "vivo", "letra"); its process."""
    return s.iniciar(["/usr/bin/python3", "-c", JANELA, ponto.url + pagina, str(largura), str(altura), str(x)])
