"""The real program follows a real player on the private session bus: mpv with its MPRIS plug-in
plays a short tagged file made here. The program's reads of the player are watched on the bus:
one at start, one per change burst (not one per signal), none while nothing changes, and the
program stays up when the player quits."""

import os
import subprocess
import time
import unittest

from sessao import Sessao, esperar

PLAYER = "org.mpris.MediaPlayer2.mpv"


class Midia(unittest.TestCase):
    def setUp(self):
        self.s = Sessao(compositor=False).__enter__()
        self.addCleanup(self.s.__exit__, None, None, None)
        self.faixa = os.path.join(self.s.pasta, "faixa.ogg")
        subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", "--comment", "TITLE=Faixa Um\nARTIST=Banda",
                        self.faixa, "synth", "30", "sine", "440"], check=True)
        self.monitor = self.s.iniciar(
            ["dbus-monitor", "--session",
             "type='method_call',interface='org.freedesktop.DBus.Properties',member='GetAll'"], saida="monitor.log")

    def leituras(self):
        with open(os.path.join(self.s.pasta, "monitor.log"), encoding="utf-8", errors="replace") as f:
            texto = f.read()
        # Each GetAll the program makes for the player interface, one per reading of the session.
        return texto.count('string "org.mpris.MediaPlayer2.Player"')

    def mpv(self, metodo):
        self.s.rodar(["gdbus", "call", "--session", "--dest", PLAYER, "--object-path", "/org/mpris/MediaPlayer2",
                      "--method", f"org.mpris.MediaPlayer2.Player.{metodo}"], check=True)

    def status(self):
        r = self.s.rodar(["gdbus", "call", "--session", "--dest", PLAYER, "--object-path", "/org/mpris/MediaPlayer2",
                          "--method", "org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2.Player",
                          "PlaybackStatus"])
        return r.stdout

    def test_segue_o_player_por_sinais(self):
        player = self.s.iniciar(["mpv", "--no-config", "--ao=null", "--vo=null", "--idle=no", "--loop-file=inf",
                                 "--script=/usr/lib/mpv-mpris/mpris.so", self.faixa], saida="mpv.log")
        esperar(lambda: "Playing" in self.status(), 20, motivo="mpv tocando no barramento")

        self.s.abrir_nimbra()
        self.s.esperar_aberta()
        esperar(lambda: self.leituras() >= 1, 20, motivo="primeira leitura do player")
        time.sleep(2)
        inicio = self.leituras()
        # Playing on its own raises no reading: the position is never polled.
        time.sleep(3)
        self.assertEqual(self.leituras(), inicio)

        # One pause is a burst of signals from the player; the program reads once for it.
        self.mpv("Pause")
        esperar(lambda: self.leituras() > inicio, 10, motivo="leitura depois da pausa")
        time.sleep(1.5)
        self.assertEqual(self.leituras(), inicio + 1)
        self.assertIn("Paused", self.status())

        player.terminate()
        player.wait(10)
        time.sleep(1.5)
        self.assertIsNone(self.s.nimbra.poll())
        self.assertFalse([l for l in self.s.log() if "mídia" in l], self.s.log())


if __name__ == "__main__":
    unittest.main()
