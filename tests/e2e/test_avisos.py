"""The demo of the notices in the real program: a second start with --avisos runs it in the
island page, its steps move on with the page's own timers, and the tray's panel stops it."""

import subprocess
import time
import unittest

from sessao import BIN, Sessao


class Avisos(unittest.TestCase):
    def test_segunda_abertura_com_avisos_roda_a_demonstracao(self):
        with Sessao() as s:
            s.abrir_nimbra()
            s.esperar_aberta()

            segunda = subprocess.run([BIN, "--avisos"], env=s.env, capture_output=True, timeout=20)
            self.assertEqual(segunda.returncode, 0)
            s.esperar_log("tela: ver os avisos")
            s.esperar_log("tela: avisos: passo 2 (tempo)", limite=15.0)
            foto = s.foto("avisos-passo-2")

            # A plain second start opens the panel, as the tray does, which ends the demo.
            self.assertEqual(subprocess.run([BIN], env=s.env, capture_output=True, timeout=20).returncode, 0)
            s.esperar_log("tela: avisos: parou (painel pela bandeja)")
            # Step 2 lasts 7 s: had the demo gone on, step 3 would be in the log by now.
            time.sleep(8)
            log = s.log()
            self.assertEqual(log.count("tela: ver os avisos"), 1, foto)
            self.assertNotIn("tela: avisos: passo 3 (tempo)", log)


if __name__ == "__main__":
    unittest.main()
