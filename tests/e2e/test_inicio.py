"""Start-up of the real program: first run, the island window, a second start, ending."""

import os
import signal
import subprocess
import time
import unittest

from sessao import BIN, Sessao, esperar


class Inicio(unittest.TestCase):
    def test_primeira_abertura_janela_segunda_instancia_e_sigterm(self):
        with Sessao() as s:
            s.abrir_nimbra()
            ilha = s.esperar_aberta()

            # A fresh profile starts at login from now on, once.
            log = s.log()
            self.assertIn("primeira abertura: passa a abrir ao entrar na sessão", log)
            self.assertLess(log.index("primeira abertura: passa a abrir ao entrar na sessão"),
                            log.index("aberta, versão 0.1.0"))
            with open(os.path.join(s.pasta_config, "primeira-abertura"), "rb") as f:
                self.assertEqual(f.read(), b"ok")
            with open(s.autostart, encoding="utf-8") as f:
                entrada = f.read()
            self.assertIn("Exec=" + os.path.realpath(BIN) + "\n", entrada)

            # Island: dock-like, above, no taskbar entry, never focused, 460 x 400.
            estado = s.propriedade(ilha, "_NET_WM_STATE")
            self.assertIn("_NET_WM_STATE_ABOVE", estado)
            self.assertIn("_NET_WM_STATE_SKIP_TASKBAR", estado)
            self.assertIn("accepts input or input focus: False", s.propriedade(ilha, "WM_HINTS"))
            ativa = s.rodar(["xprop", "-root", "_NET_ACTIVE_WINDOW"]).stdout
            self.assertNotIn(hex(ilha), ativa)
            g = s.geometria(ilha)
            self.assertEqual((g["w"], g["h"]), (460, 400))

            # A second start hands over its arguments and ends; no second window.
            segunda = subprocess.run([BIN], env=s.env, capture_output=True, timeout=20)
            self.assertEqual(segunda.returncode, 0)
            time.sleep(0.5)
            self.assertEqual(len(s.janelas()), 1)

            # The session's SIGTERM ends it as "Sair" does.
            self.assertEqual(s.fechar_nimbra(signal.SIGTERM), 0)

            # Second run on the same profile: no first-run line, the user's choice stands.
            os.remove(s.autostart)
            s.abrir_nimbra()
            s.esperar_aberta()
            self.assertEqual(s.log().count("primeira abertura: passa a abrir ao entrar na sessão"), 1)
            self.assertFalse(os.path.exists(s.autostart))
            self.assertEqual(s.fechar_nimbra(signal.SIGINT), 0)

    def test_sem_tela_termina_com_erro(self):
        with Sessao() as s:
            env = dict(s.env)
            env["DISPLAY"] = ":9999"
            r = subprocess.run([BIN], env=env, capture_output=True, timeout=20)
            self.assertNotEqual(r.returncode, 0)
            self.assertIn("erro ao abrir a Nimbra ZORVANE", r.stderr.decode())


if __name__ == "__main__":
    unittest.main()
