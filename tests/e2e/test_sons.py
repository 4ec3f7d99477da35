"""Event sounds on a real sound server: PulseAudio with a null sink in the test session. A card
arriving plays one playback stream; the tray's "Sons" item switches the sounds off, and that is
remembered."""

import json
import os
import subprocess
import threading
import time
import unittest
import urllib.request

from bandeja_falsa import BandejaFalsa
from sessao import ENDERECO, Sessao, esperar
from test_cartao import Pedido, corpo_do_pedido


class Fluxos:
    """Counts the playback streams the server creates, as `pactl subscribe` reports them."""

    def __init__(self, sessao):
        self.novos = 0
        self.processo = subprocess.Popen(["pactl", "subscribe"], env=sessao.env, stdout=subprocess.PIPE,
                                         stderr=subprocess.DEVNULL, text=True)
        sessao.processos.append(self.processo)
        threading.Thread(target=self._ler, daemon=True).start()

    def _ler(self):
        for linha in self.processo.stdout:
            if linha.startswith("Event 'new' on sink-input"):
                self.novos += 1


def gancho(evento, sessao_id):
    corpo = json.dumps({"hook_event_name": evento, "session_id": sessao_id, "cwd": "/tmp"}).encode()
    req = urllib.request.Request(f"http://{ENDERECO}/claude/evento", data=corpo, method="POST",
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=10) as r:
        r.read()


class Sons(unittest.TestCase):
    def test_cartao_toca_um_som_e_a_bandeja_desliga(self):
        with Sessao(compositor=False) as s:
            s.iniciar(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                       "-L", "module-native-protocol-unix", "-L", "module-null-sink sink_name=nula"],
                      saida="pulseaudio.log")
            esperar(lambda: s.rodar(["pactl", "info"]).returncode == 0, 20.0, motivo="pulseaudio")
            fluxos = Fluxos(s)
            host = BandejaFalsa(s.env["DBUS_SESSION_BUS_ADDRESS"])
            host.ligar()
            s.abrir_nimbra()
            s.esperar_aberta()
            _, servico = host.esperar_registros(1)
            caminho_menu = host.propriedades(servico)["Menu"]
            ids = {p.get("label"): i for i, p in host.menu(servico, caminho_menu)}
            time.sleep(0.5)
            self.assertEqual(fluxos.novos, 0, "som sem motivo ao abrir")

            # One card, one sound (the freedesktop theme's question sound).
            pedido = Pedido(corpo_do_pedido())
            pedido.start()
            esperar(lambda: fluxos.novos >= 1, 10.0, motivo="som do cartão")
            time.sleep(1.5)
            self.assertEqual(fluxos.novos, 1)

            # Off in the tray: neither a card nor a finished turn is heard, and the choice is kept.
            host.clicar(servico, caminho_menu, ids["Sons"])
            esperar(lambda: os.path.exists(os.path.join(s.pasta_config, "sons-desligados")), 10.0,
                    motivo="escolha guardada")
            outro = Pedido(corpo_do_pedido(session_id="outra-conversa"))
            outro.start()
            gancho("Stop", "terceira-conversa")
            time.sleep(2.0)
            self.assertEqual(fluxos.novos, 1)

            # On again: a conversation finishing its turn plays its sound.
            host.clicar(servico, caminho_menu, ids["Sons"])
            esperar(lambda: not os.path.exists(os.path.join(s.pasta_config, "sons-desligados")), 10.0,
                    motivo="escolha guardada")
            gancho("Stop", "terceira-conversa")
            esperar(lambda: fluxos.novos == 2, 10.0, motivo="som do fim do turno")


if __name__ == "__main__":
    unittest.main()
