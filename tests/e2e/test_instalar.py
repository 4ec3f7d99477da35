"""Installing: into a temporary DESTDIR (the files, the desktop's own validators, the installed
program answering its options without a display and started to its start line, named by its
start-at-login entry even after an upgrade replaced it), and the .deb that CPack builds."""

import glob
import os
import shutil
import subprocess
import tempfile
import unittest

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

from bandeja_falsa import BandejaFalsa, icone_nitido  # noqa: E402
from sessao import BIN, Sessao, esperar  # noqa: E402

COMPILACAO = os.environ.get("NIMBRA_COMPILACAO", os.path.dirname(os.path.realpath(BIN)))
ID = "com.zorvane.nimbra"
# The icon theme's folders and the side drawn for each (22x22@2: the 22 px icon at double density).
LADOS = {"16x16": 16, "22x22": 22, "24x24": 24, "32x32": 32, "48x48": 48, "64x64": 64,
         "128x128": 128, "256x256": 256, "22x22@2": 44}
ICONES = {f"share/icons/hicolor/{pasta}/apps/{ID}.png": lado for pasta, lado in LADOS.items()}
ARQUIVOS = {
    "bin/nimbra",
    f"share/applications/{ID}.desktop",
    *ICONES,
    f"share/icons/hicolor/scalable/apps/{ID}.svg",
    f"share/metainfo/{ID}.metainfo.xml",
}


def conferir_icones(teste, prefixo):
    """Each size is there, drawn at its side (not scaled to it), and the scalable one renders."""
    for caminho, lado in ICONES.items():
        p = GdkPixbuf.Pixbuf.new_from_file(os.path.join(prefixo, caminho))
        px, passo = p.get_pixels(), p.get_rowstride()
        teste.assertEqual((p.get_width(), p.get_height(), p.get_n_channels()), (lado, lado, 4), caminho)
        teste.assertTrue(icone_nitido(lado, lado, lambda x, y: px[y * passo + x * 4 + 3]), f"{caminho} borrado")
    svg = GdkPixbuf.Pixbuf.new_from_file_at_size(
        os.path.join(prefixo, "share", "icons", "hicolor", "scalable", "apps", f"{ID}.svg"), 96, 96)
    teste.assertEqual((svg.get_width(), svg.get_height()), (96, 96))


def arquivos_sob(raiz):
    return {os.path.relpath(os.path.join(d, n), raiz) for d, _, nomes in os.walk(raiz) for n in nomes}


def chaves(entrada):
    with open(entrada, encoding="utf-8") as f:
        return dict(linha.rstrip("\n").split("=", 1) for linha in f if "=" in linha)


def sem_tela(pasta):
    """No display, no session bus, and a runtime folder of its own where a start would leave its lock."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
    env["XDG_RUNTIME_DIR"] = os.path.join(pasta, "run")
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    return env


class Instalar(unittest.TestCase):
    def setUp(self):
        self.pasta = tempfile.mkdtemp(prefix="nimbra-instalar-")
        self.addCleanup(shutil.rmtree, self.pasta, True)

    def rodar(self, cmd, **kw):
        r = subprocess.run(cmd, capture_output=True, text=True, timeout=kw.pop("timeout", 180), **kw)
        self.assertEqual(r.returncode, 0, f"{cmd}: {r.stdout}{r.stderr}")
        return r

    def test_destdir_valida_e_o_programa_instalado_abre(self):
        destino = os.path.join(self.pasta, "destino")
        self.rodar(["cmake", "--install", COMPILACAO], env=dict(os.environ, DESTDIR=destino))
        prefixo = os.path.join(destino, "usr", "local")
        self.assertEqual(arquivos_sob(destino), {os.path.join("usr", "local", a) for a in ARQUIVOS})
        programa = os.path.join(prefixo, "bin", "nimbra")
        self.assertTrue(os.access(programa, os.X_OK))

        entrada = os.path.join(prefixo, "share", "applications", f"{ID}.desktop")
        metainfo = os.path.join(prefixo, "share", "metainfo", f"{ID}.metainfo.xml")
        self.rodar(["desktop-file-validate", entrada])
        self.rodar(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo])
        conferir_icones(self, prefixo)
        c = chaves(entrada)
        self.assertEqual((c["Exec"], c["Icon"], c["StartupNotify"]), ("nimbra", ID, "false"))
        self.assertFalse([k for k in c if k.startswith("X-GNOME-Autostart")])
        with open(metainfo, encoding="utf-8") as f:
            texto = f.read()
        self.assertIn('<release version="0.1.0"', texto)
        self.assertIn(f'<icon type="stock">{ID}</icon>', texto)

        # The options are answered without a display and without starting anything.
        env = sem_tela(self.pasta)
        for args, codigo, saida, erros in (
                (["--version"], 0, "Nimbra ZORVANE 0.1.0\n", ""),
                (["--help"], 0, "Uso: nimbra", ""),
                (["--avisos", "--help"], 0, "Uso: nimbra", ""),
                (["--qualquer"], 2, "", "nimbra: opção desconhecida: --qualquer\n\nUso: nimbra")):
            r = subprocess.run([programa, *args], env=env, capture_output=True, text=True, timeout=20)
            self.assertEqual(r.returncode, codigo, args)
            self.assertTrue(r.stdout.startswith(saida) and r.stderr.startswith(erros), (args, r.stdout, r.stderr))
            self.assertEqual(bool(r.stdout), bool(saida), args)
        self.assertEqual(os.listdir(env["XDG_RUNTIME_DIR"]), [], "as opções não tocam na instância única")

        with Sessao() as s:
            host = BandejaFalsa(s.env["DBUS_SESSION_BUS_ADDRESS"])
            host.ligar()
            s.saida_nimbra = open(os.path.join(s.pasta, "nimbra.stderr"), "ab")
            # The desktop finds the installed icon in its theme, and so does the tray.
            dados = os.path.join(prefixo, "share") + ":" + s.env.get("XDG_DATA_DIRS", "/usr/local/share:/usr/share")
            s.nimbra = subprocess.Popen([programa], env=dict(s.env, XDG_DATA_DIRS=dados), stdout=s.saida_nimbra,
                                        stderr=subprocess.STDOUT)
            s.esperar_aberta()
            login = chaves(s.autostart)
            self.assertEqual((login["Exec"], login["TryExec"], login["X-GNOME-Autostart-enabled"]),
                             (programa, programa, "true"))

            # An upgrade puts a new file at the same path while this one runs: switching start at
            # login off and on again still names the path, not the replaced file.
            novo = programa + ".novo"
            shutil.copy2(programa, novo)
            os.replace(novo, programa)
            _, servico = host.esperar_registros(1)
            self.assertEqual(host.propriedades(servico)["IconName"], ID)
            caminho_menu = host.propriedades(servico)["Menu"]
            ids = {p.get("label"): i for i, p in host.menu(servico, caminho_menu)}
            host.clicar(servico, caminho_menu, ids["Abrir ao entrar na sessão"])
            esperar(lambda: not os.path.exists(s.autostart), 10.0, motivo="autostart removido")
            host.clicar(servico, caminho_menu, ids["Abrir ao entrar na sessão"])
            esperar(lambda: os.path.exists(s.autostart), 10.0, motivo="autostart criado")
            self.assertEqual(chaves(s.autostart)["Exec"], programa)

            host.clicar(servico, caminho_menu, ids["Sair"], sem_resposta=True)
            self.assertEqual(s.nimbra.wait(10), 0)

    def test_entrada_de_login_de_um_caminho_com_aspas_e_quebra_de_linha(self):
        # The entry names the program by its path, whatever the path holds: quoting and the file's
        # own escapes, never a raw line that the session would read as another key.
        from gi.repository import Gio, GLib

        pasta = os.path.join(self.pasta, 'um $dir\\com "aspas" `x`\te\nlinha')
        os.makedirs(pasta)
        programa = os.path.join(pasta, "nimbra")
        shutil.copy2(BIN, programa)
        with Sessao() as s:
            s.saida_nimbra = open(os.path.join(s.pasta, "nimbra.stderr"), "ab")
            s.nimbra = subprocess.Popen([programa], env=s.env, stdout=s.saida_nimbra, stderr=subprocess.STDOUT)
            s.esperar_aberta()
            esperar(lambda: os.path.exists(s.autostart), 10.0, motivo="autostart criado")
            self.rodar(["desktop-file-validate", s.autostart])
            info = Gio.DesktopAppInfo.new_from_filename(s.autostart)
            self.assertIsNotNone(info, "a sessão não aceita a entrada")
            ok, argv = GLib.shell_parse_argv(info.get_commandline())
            self.assertEqual((ok, argv), (True, [programa]))
            self.assertEqual(chaves(s.autostart)["X-GNOME-Autostart-enabled"], "true")

    def test_pacote_deb(self):
        self.rodar(["cpack", "-G", "DEB", "--config", os.path.join(COMPILACAO, "CPackConfig.cmake"),
                    "-B", self.pasta], cwd=COMPILACAO, timeout=300)
        debs = glob.glob(os.path.join(self.pasta, "nimbra_*.deb"))
        self.assertEqual(len(debs), 1, os.listdir(self.pasta))
        deb = debs[0]

        campos = {}
        for nome in ("Package", "Version", "Maintainer", "Description", "Depends"):
            campos[nome] = self.rodar(["dpkg-deb", "-f", deb, nome]).stdout.strip()
        self.assertEqual((campos["Package"], campos["Version"]), ("nimbra", "0.1.0"))
        self.assertRegex(campos["Maintainer"], r"^[^<>]+ <[^@<>\s]+@[^@<>\s]+>$")
        resumo, _, longa = campos["Description"].partition("\n")
        self.assertTrue(resumo.strip() and longa.strip(), campos["Description"])
        dependencias = {d.strip().split()[0] for d in campos["Depends"].replace("|", ",").split(",")}
        for lib in ("libgtk-3-0", "libwebkit2gtk-4.1-0", "libdbusmenu-glib4", "libwebp7", "libx11-6", "libc6"):
            self.assertIn(lib, dependencias, campos["Depends"])

        # Exactly the program's files; no maintainer scripts, so removing the package removes
        # everything it put on the disk.
        listagem = self.rodar(["dpkg-deb", "-c", deb]).stdout.splitlines()
        arquivos = {linha.split()[-1][len("./usr/"):] for linha in listagem if not linha.startswith("d")}
        self.assertEqual(arquivos, ARQUIVOS)
        controle = os.path.join(self.pasta, "controle")
        self.rodar(["dpkg-deb", "-e", deb, controle])
        self.assertEqual(sorted(os.listdir(controle)), ["control", "md5sums"])

        # The packed (stripped) program is a working one.
        raiz = os.path.join(self.pasta, "raiz")
        self.rodar(["dpkg-deb", "-x", deb, raiz])
        conferir_icones(self, os.path.join(raiz, "usr"))
        r = self.rodar([os.path.join(raiz, "usr", "bin", "nimbra"), "--version"], env=sem_tela(self.pasta))
        self.assertEqual(r.stdout, "Nimbra ZORVANE 0.1.0\n")


if __name__ == "__main__":
    unittest.main()
