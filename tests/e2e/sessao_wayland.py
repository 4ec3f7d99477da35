"""Private Wayland desktops for end-to-end tests, each with a private D-Bus session bus and HOME
and the XDG folders in a temporary folder: a headless sway (wlroots' headless backend, the pixman
renderer, no XWayland), whose pointer is a virtual pointer device of the test's own
(tests/apoio/wayland) since sway's own cursor commands reach no client, and whose screen is read
with grim; and GNOME's mutter, headless with XWayland, reached through X11 tools."""

import grp
import json
import os
import pwd
import subprocess

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

from sessao import BIN, SAIDA, Sessao, esperar  # noqa: E402
from tela import Quadro  # noqa: E402

COMPILACAO = os.environ.get("NIMBRA_COMPILACAO", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
PONTEIRO_VIRTUAL = os.path.join(COMPILACAO, "ponteiro_virtual")
# Who runs sway when the tests run as root.
PARA_O_SWAY = (pwd.getpwnam("nobody").pw_uid, grp.getgrnam("nogroup").gr_gid)

CONFIG = """\
output HEADLESS-1 mode {largura}x{altura} position 0 0
default_border none
default_floating_border none
gaps inner 0
focus_follows_mouse no
xwayland disable
"""


class SessaoWayland(Sessao):
    """The X11 session's paths, log and program helpers, on a Wayland desktop instead."""

    def __init__(self, largura=1280, altura=800):
        super().__init__(compositor=False, largura=largura, altura=altura)
        self.largura, self.altura = largura, altura

    def preparar(self, **ambiente):
        """The lock, the folders, the environment and the session bus; returns the runtime folder."""
        run = self.casa_privada("nimbra-wayland-", sem=("DISPLAY", "GDK_BACKEND", "SWAYSOCK", "I3SOCK",
                                                         "HYPRLAND_INSTANCE_SIGNATURE", "TMUX", "TMUX_PANE"),
                                **ambiente)
        dbus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env)
        self.processos.append(dbus)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = dbus.stdout.readline().decode().strip()
        return run

    def compositor_saiu(self, processo, log):
        if processo.poll() is not None:
            with open(os.path.join(self.pasta, log), encoding="utf-8", errors="replace") as f:
                raise AssertionError(f"{log} : saiu com {processo.returncode}: {f.read()[-3000:]}")

    def wayland(self, run):
        nomes = [n for n in os.listdir(run) if n.startswith("wayland-") and not n.endswith(".lock")]
        return nomes[0] if nomes else None

    def depurado(self, prefixo):
        """What NIMBRA_DEPURAR wrote after `prefixo` on each line of it, in order, as JSON."""
        try:
            with open(os.path.join(self.pasta, "nimbra.stderr"), encoding="utf-8", errors="replace") as f:
                linhas = f.read().splitlines()
        except FileNotFoundError:
            return []
        return [json.loads(l[len(prefixo):]) for l in linhas if l.startswith(prefixo)]

    def eventos(self, nome):
        """The events the program handed its pages."""
        return self.depurado(f"evento * {nome} ")

    def areas(self):
        """The island's rectangles as its page reported them (`area`), in the page's pixels."""
        return self.depurado("comando nimbra area ")

    def instalar_ganchos(self):
        """Claude Code's settings with the hooks the tray item installs: no welcome notice."""
        ganchos = self.rodar([BIN, "--ganchos"])
        ganchos.check_returncode()
        os.makedirs(os.path.join(self.casa, ".claude"))
        with open(os.path.join(self.casa, ".claude", "settings.json"), "w", encoding="utf-8") as f:
            f.write(ganchos.stdout)


class SessaoSway(SessaoWayland):
    def __init__(self, largura=1280, altura=800):
        super().__init__(largura, altura)
        self.ponteiro = None

    def abrir_sessao(self):
        # Without a GPU, WebKit's DMA-BUF renderer showed a Wayland page's first frame only.
        run = self.preparar(SWAYSOCK="", WLR_BACKENDS="headless", WLR_RENDERER="pixman", WLR_HEADLESS_OUTPUTS="1",
                            WLR_LIBINPUT_NO_DEVICES="1", WEBKIT_DISABLE_DMABUF_RENDERER="1")
        self.env["SWAYSOCK"] = os.path.join(run, "sway.sock")
        config = os.path.join(self.pasta, "sway.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write(CONFIG.format(largura=self.largura, altura=self.altura))
        sway = ["sway", "--config", config]
        if os.geteuid() == 0:
            # sway refuses to run as root; its clients (root here) may still reach its sockets.
            os.chmod(self.pasta, 0o711)
            os.chown(run, PARA_O_SWAY[0], PARA_O_SWAY[1])
            sway = ["setpriv", f"--reuid={PARA_O_SWAY[0]}", f"--regid={PARA_O_SWAY[1]}", "--clear-groups"] + sway
        self.sway = self.iniciar(sway, saida="sway.log")

        def soquete():
            self.compositor_saiu(self.sway, "sway.log")
            return os.path.exists(self.env["SWAYSOCK"]) and self.wayland(run)
        self.env["WAYLAND_DISPLAY"] = esperar(soquete, 20, motivo="sway")
        esperar(lambda: self.saidas(), 10, motivo="saída do sway")

        self.ponteiro = subprocess.Popen([PONTEIRO_VIRTUAL, str(self.largura), str(self.altura)], env=self.env,
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.processos.append(self.ponteiro)
        return self

    def __exit__(self, tipo=None, *resto):
        if tipo is not None and hasattr(self, "pasta"):
            try:
                with open(os.path.join(self.pasta, "sway.log"), encoding="utf-8", errors="replace") as f:
                    print("--- sway:", f.read()[-2000:])
            except FileNotFoundError:
                pass
        if self.ponteiro and self.ponteiro.stdin:
            self.ponteiro.stdin.close()
        super().__exit__(tipo, *resto)

    # --- sway ----------------------------------------------------------------------------------
    def swaymsg(self, *args, tipo=None):
        cmd = ["swaymsg", "-r"] + (["-t", tipo] if tipo else []) + list(args)
        r = self.rodar(cmd)
        if r.returncode != 0:
            raise AssertionError(f"swaymsg {args or tipo}: {r.stdout}{r.stderr}")
        return json.loads(r.stdout)

    def saidas(self):
        return self.swaymsg(tipo="get_outputs")

    def janelas_do_sway(self):
        """Every window of the tree (views with a pid)."""
        achadas, pilha = [], [self.swaymsg(tipo="get_tree")]
        while pilha:
            no = pilha.pop()
            if no.get("pid"):
                achadas.append(no)
            pilha.extend(no.get("nodes", []) + no.get("floating_nodes", []))
        return achadas

    def focada(self):
        return next((j for j in self.janelas_do_sway() if j.get("focused")), None)

    # --- the pointer ---------------------------------------------------------------------------
    def _ponteiro(self, comando):
        self.ponteiro.stdin.write(comando + "\n")
        self.ponteiro.stdin.flush()
        if self.ponteiro.stdout.readline().strip() != "ok":
            raise AssertionError(f"o ponteiro virtual não fez {comando!r}")

    def mover(self, x, y):
        self._ponteiro(f"mover {int(x)} {int(y)}")

    def clicar(self, x, y):
        """Moves there and clicks at once, as a quick hand does."""
        self.mover(x, y)
        self._ponteiro("clicar")

    # --- the screen ----------------------------------------------------------------------------
    def quadro(self, regiao=None, nome="tela"):
        """The output, or the rectangle (x0, y0, x1, y1) of it, captured now (kept as a picture
        among the tests' outputs)."""
        os.makedirs(SAIDA, exist_ok=True)
        caminho = os.path.join(SAIDA, f"sway-{nome}.png")
        self.rodar(["grim", caminho]).check_returncode()
        p = GdkPixbuf.Pixbuf.new_from_file(caminho)
        if not regiao:
            return Quadro(p, 0, 0)
        x0, y0, x1, y1 = regiao
        return Quadro(p.new_subpixbuf(x0, y0, x1 - x0, y1 - y0).copy(), x0, y0)

    def foto(self, nome):
        self.quadro(nome=nome)

    # --- the program ---------------------------------------------------------------------------
    def esperar_aberta(self, limite=30.0):
        """Until start-up has finished and the pointer is followed over the island (the first
        `cursor` comes once the page has called pronta)."""
        self.esperar_log("aberta, versão 0.1.0", limite)
        return esperar(lambda: self.eventos("cursor"), limite, motivo="ilha pronta")


class SessaoMutter(SessaoWayland):
    """GNOME's compositor, headless, with XWayland for X11 programs. It refuses an X socket folder
    that anyone cannot write to, which this machine's shared one may be: mutter runs in a mount
    namespace of its own with a private one, and its clients reach XWayland through the abstract
    socket of the same name."""

    def abrir_sessao(self):
        run = self.preparar()
        mutter = ["mutter", "--headless", "--wayland", f"--virtual-monitor={self.largura}x{self.altura}"]
        x11 = "/tmp/.X11-unix"
        if os.stat(x11).st_mode & 0o002:
            self.mutter = self.iniciar(mutter, saida="mutter.log")
        else:
            x11 = os.path.join(self.pasta, "x11")
            os.makedirs(x11)
            os.chmod(x11, 0o1777)
            script = f"mount --bind {x11} /tmp/.X11-unix && exec {' '.join(mutter)}"
            self.mutter = self.iniciar(["unshare", "--mount", "--propagation", "private", "sh", "-c", script],
                                       saida="mutter.log")
        antes = set(os.listdir(x11))

        def pronto():
            self.compositor_saiu(self.mutter, "mutter.log")
            telas = sorted(int(n[1:]) for n in set(os.listdir(x11)) - antes if n[1:].isdigit())
            return self.wayland(run) and telas and telas
        telas = esperar(pronto, 30, motivo="mutter")
        self.env["WAYLAND_DISPLAY"] = self.wayland(run)
        # The first display is the one for programs (the second is mutter's own).
        self.env["DISPLAY"] = f":{telas[0]}"
        esperar(lambda: self.rodar(["xdpyinfo"]).returncode == 0, 20, motivo="XWayland")
        return self
