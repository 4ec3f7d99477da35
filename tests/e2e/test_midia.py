"""The real program follows a real player on the private session bus: mpv with its MPRIS plug-in
plays short tagged files made here, with a cover beside them. What the island is told is read from
the program's error stream (the developer switch writes every event there); the player's side is
read on the bus."""

import json
import os
import subprocess
import time
import unittest

from sessao import BIN, Sessao, esperar
from tela import VERDE, Tela

PLAYER = "org.mpris.MediaPlayer2.mpv"
MPRIS = "/usr/lib/mpv-mpris/mpris.so"
MAGENTA = (0xFF, 0x00, 0xFF)  # the cover file's only colour, to find the media row on screen


def fazer_faixa(caminho, titulo, segundos=60):
    subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", "--comment", f"TITLE={titulo}", "--add-comment", "ARTIST=Banda",
                    caminho, "synth", str(segundos), "sine", "440"], check=True)


class Midia(unittest.TestCase):
    def setUp(self):
        self.s = Sessao().__enter__()
        self.addCleanup(self.s.__exit__, None, None, None)
        self.faixas = [os.path.join(self.s.pasta, n) for n in ("faixa1.ogg", "faixa2.ogg")]
        fazer_faixa(self.faixas[0], "Faixa Um")
        fazer_faixa(self.faixas[1], "Faixa Dois")
        # mpv-mpris offers a cover.png beside the playing file as the track's art.
        subprocess.run(["convert", "-size", "96x96", "xc:#ff00ff", os.path.join(self.s.pasta, "cover.png")], check=True)

    # --- the player, on the bus ------------------------------------------------------------------
    def iniciar_mpv(self, *faixas):
        p = self.s.iniciar(["mpv", "--no-config", "--ao=null", "--vo=null", "--idle=no", f"--script={MPRIS}",
                            *faixas], saida="mpv.log")
        esperar(lambda: "Playing" in self.status(), 20, motivo="mpv tocando no barramento")
        return p

    def mpv(self, metodo, *args):
        self.s.rodar(["gdbus", "call", "--session", "--dest", PLAYER, "--object-path", "/org/mpris/MediaPlayer2",
                      "--method", f"org.mpris.MediaPlayer2.Player.{metodo}", *args], check=True)

    def status(self):
        return self.s.rodar(["gdbus", "call", "--session", "--dest", PLAYER, "--object-path", "/org/mpris/MediaPlayer2",
                             "--method", "org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2.Player",
                             "PlaybackStatus"]).stdout

    # --- what the island was told -----------------------------------------------------------------
    def eventos(self):
        """Every `midia` event so far, in order: the record, or None."""
        with open(os.path.join(self.s.pasta, "nimbra.stderr"), encoding="utf-8", errors="replace") as f:
            linhas = f.read().splitlines()
        return [json.loads(l.split(" ", 3)[3]) for l in linhas if l.startswith("evento * midia ")]

    def depois(self, n, condicao, motivo):
        """The first event after the first `n` that satisfies `condicao`."""
        def achar():
            # Wrapped, since the event itself may be None.
            return next(([e] for e in self.eventos()[n:] if condicao(e)), None)
        return esperar(achar, 15, motivo=motivo)[0]

    def quieto(self, n, segundos=1.5):
        """The events after the first `n`, once the program has had time to send any more."""
        time.sleep(segundos)
        return self.eventos()[n:]

    def abrir(self):
        self.s.abrir_nimbra(env={"NIMBRA_DEPURAR": "1"})
        return self.s.esperar_aberta()

    # --- the island's pixels and pointer --------------------------------------------------------------
    def apertar(self, x, y):
        """One click on the island. It takes input only once the pointer thread has seen the pointer
        over it (it polls every 40 to 150 ms) and the web view has seen the pointer arrive."""
        self.s.rodar(["xdotool", "mousemove", str(x), str(y)])
        time.sleep(0.4)
        self.s.rodar(["xdotool", "mousemove", str(x + 1), str(y)])
        time.sleep(0.6)
        self.s.rodar(["xdotool", "click", "1"])

    def test_ilha_segue_e_controla_o_mpv(self):
        player = self.iniciar_mpv(*self.faixas)
        ilha = self.abrir()
        g = self.s.geometria(ilha)
        tela = Tela(self.s.env["DISPLAY"])

        def quadro():
            return tela.capturar(g["x"], g["y"], g["w"], g["h"])

        # The first event after start: what mpv plays, with its length and the cover beside the file.
        e = self.depois(0, lambda e: e is not None, "primeiro evento de mídia")
        self.assertEqual(self.eventos()[0], e, "o primeiro evento já traz a faixa")
        self.assertEqual((e["titulo"], e["artista"], e["tocando"]), ("Faixa Um", "Banda", True))
        self.assertAlmostEqual(e["duracao_ms"], 60000, delta=100)
        self.assertTrue(e["app"])
        self.assertTrue(e["capa"] and e["capa"].startswith("data:image/png;base64,"), e["capa"] and e["capa"][:40])
        # Playing on its own tells the island nothing new.
        self.assertEqual(self.quieto(1, 3), [])

        # A seek of 20 s is noticed once, with the new position.
        n = len(self.eventos())
        antes = time.time() * 1000
        self.mpv("Seek", "20000000")
        e = self.depois(n, lambda e: True, "evento do salto")
        esperado = e["posicao_ms"] - (e["atualizado_ms"] - antes)
        self.assertGreater(esperado, 15000, e)
        self.assertEqual(len(self.quieto(n)), 1, self.eventos()[n:])

        # Next and previous on the two-file playlist. mpv announces a new file under its file name
        # and then again once it has read the tags: the island is told once, of the tagged track.
        for metodo, titulo in (("Next", "Faixa Dois"), ("Previous", "Faixa Um")):
            n = len(self.eventos())
            self.mpv(metodo)
            e = self.depois(n, lambda e: e is not None and e["titulo"] == titulo, f"{metodo}: {titulo}")
            self.assertEqual(self.quieto(n), [e], metodo)
            self.assertTrue(e["tocando"])
            self.assertLess(e["posicao_ms"], 5000)

        # A fresh profile greets first; "Agora não" sits left of the green button.
        def verde():
            caixa = quadro().caixa(VERDE, 10)
            return caixa if caixa and caixa[2] - caixa[0] > 40 else None

        caixa = esperar(verde, 20, motivo="aviso de boas-vindas")
        self.apertar(caixa[0] - 30, (caixa[1] + caixa[3]) // 2)
        esperar(lambda: verde() is None, motivo="boas-vindas dispensadas")

        # A second start opens the panel; the media row is where the cover is, with the previous,
        # play/pause and next buttons at its right end.
        self.assertEqual(subprocess.run([BIN], env=self.s.env, capture_output=True, timeout=20).returncode, 0)
        capa = esperar(lambda: quadro().caixa(MAGENTA, 10), 20, motivo="capa no painel")
        y = (capa[1] + capa[3]) // 2
        time.sleep(0.5)  # the panel's opening transition
        q = quadro()
        # The three controls are the first three marks right of the cover spaced one button apart.
        botoes = [b for b in q.blocos(y) if b[0] > capa[2] + 2]
        centros = [(a + b) // 2 for a, b in botoes]
        trio = next((i for i in range(len(centros) - 2)
                     if all(28 <= centros[i + k + 1] - centros[i + k] <= 38 for k in (0, 1))), None)
        self.assertIsNotNone(trio, (capa, botoes, self.s.foto("midia-painel")))
        tocar = botoes[trio + 1]

        n = len(self.eventos())
        self.apertar((tocar[0] + tocar[1]) // 2, y)
        try:
            esperar(lambda: "Paused" in self.status(), 10, motivo="mpv pausado pelo botão da ilha")
        except AssertionError as erro:
            raise AssertionError(f"{erro}: {capa} {botoes} {self.s.foto('midia-pausa')}") from None
        e = self.depois(n, lambda e: e is not None and not e["tocando"], "evento da pausa")
        self.assertEqual(e["titulo"], "Faixa Um")

        # The player quits: the island is told there is nothing playing, and the program goes on.
        n = len(self.eventos())
        player.terminate()
        player.wait(10)
        self.depois(n, lambda e: e is None, "null quando o mpv sai")
        self.assertIsNone(self.eventos()[-1])
        self.assertIsNone(self.s.nimbra.poll())

    def test_segue_o_player_por_sinais(self):
        """One read of the player at start, one per change burst (not one per signal), none while
        nothing changes, and the program stays up when the player quits."""
        self.s.iniciar(["dbus-monitor", "--session",
                        "type='method_call',interface='org.freedesktop.DBus.Properties',member='GetAll'"],
                       saida="monitor.log")

        def leituras():
            with open(os.path.join(self.s.pasta, "monitor.log"), encoding="utf-8", errors="replace") as f:
                # Each GetAll the program makes for the player interface, one per reading of the session.
                return f.read().count('string "org.mpris.MediaPlayer2.Player"')

        player = self.iniciar_mpv("--loop-file=inf", self.faixas[0])
        self.abrir()
        esperar(lambda: leituras() >= 1, 20, motivo="primeira leitura do player")
        time.sleep(2)
        inicio = leituras()
        # Playing on its own raises no reading: the position is never polled.
        time.sleep(3)
        self.assertEqual(leituras(), inicio)

        # One pause is a burst of signals from the player; the program reads once for it.
        self.mpv("Pause")
        esperar(lambda: leituras() > inicio, 10, motivo="leitura depois da pausa")
        time.sleep(1.5)
        self.assertEqual(leituras(), inicio + 1)
        self.assertIn("Paused", self.status())

        player.terminate()
        player.wait(10)
        time.sleep(1.5)
        self.assertIsNone(self.s.nimbra.poll())
        self.assertFalse([l for l in self.s.log() if "mídia" in l], self.s.log())


if __name__ == "__main__":
    unittest.main()
