"""What the tests of a real agent CLI in tmux share: one private desktop and one CLI session for
all the cases of the class, torn down whatever happened, and what to show when a case fails."""

import unittest

from sessao import Sessao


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
