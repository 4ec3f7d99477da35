"""What the tests of a real agent CLI in tmux share: one private desktop and one CLI session for
all the cases of the class, torn down whatever happened, and what to show when a case fails."""

import unittest

from bandeja_falsa import BandejaFalsa
from sessao import Sessao, esperar
from test_cartao import Ilha


class SessaoDeCli(unittest.TestCase):
    """Subclasses name themselves (`nome`, for the pictures) and open the program, the model's
    stand-in (`api`) and the CLI's `terminal` in `abrir`."""

    nome = "cli"

    @classmethod
    def setUpClass(cls):
        cls.s = Sessao().__enter__()
        cls.api = cls.terminal = None
        try:
            cls.abrir()
        except BaseException:
            cls.s.foto(f"{cls.nome}-inicio-falha")
            if cls.terminal:
                print(cls.terminal.tela())
            cls.fechar()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.fechar()

    @classmethod
    def fechar(cls):
        if cls.terminal:
            cls.terminal.fechar()
        if cls.api:
            cls.api.__exit__(None, None, None)
        cls.s.__exit__(None, None, None)

    def run(self, result=None):
        falhas = len(result.failures) + len(result.errors) if result else 0
        r = super().run(result)
        if result and len(result.failures) + len(result.errors) > falhas:
            self.s.foto(f"{self.nome}-{self._testMethodName}")
            if self.terminal:
                print(self.terminal.tela())
            print("\n".join(self.s.log()[-15:]))
        return r


def ligar_pela_bandeja(s, item, ausente, env=None):
    """Starts the program beside a tray host, dismisses the welcome notice and clicks the tray's
    `item`; the menu must not offer `ausente` (an agent never used here). Returns the island."""
    host = BandejaFalsa(s.env["DBUS_SESSION_BUS_ADDRESS"])
    host.ligar()
    s.abrir_nimbra(env=env)
    ilha = Ilha(s, s.esperar_aberta())
    # On a loaded machine the welcome notice may take longer than the helper waits.
    esperar(ilha.botao_verde, 60, motivo="aviso de boas-vindas")
    ilha.dispensar_boas_vindas()
    _, servico = host.esperar_registros(1)
    caminho_menu = host.propriedades(servico)["Menu"]
    ids = {p.get("label"): i for i, p in host.menu(servico, caminho_menu)}
    assert ausente not in ids, ids
    host.clicar(servico, caminho_menu, ids[item])
    return ilha
