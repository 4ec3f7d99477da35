// The bridge's owner check as the Windows layer answers it (the TCP table and the owning
// process's SID), and the bridge on its own port over Winsock.
#include <windows.h>

#include <iostream>

#include "base/sistema.hpp"
#include "base/sistema_windows.hpp"
#include "plataforma/windows/conexoes.hpp"
#include "ponte_apoio.hpp"

namespace nimbra::teste {
namespace {

// A connection accepted here, with its client end kept open (or closed) by the test.
struct ParLocal {
    Soquete escuta = SOQUETE_INVALIDO;
    std::unique_ptr<Cliente> cliente;
    ponte::Conexao aceita;

    ParLocal() {
        auto e = ponte::abrir_escuta(0, 4);
        if (!e) return;
        escuta = *e;
        cliente = std::make_unique<Cliente>(ponte::porta_local(escuta));
        aceita = ponte::Conexao(::accept(escuta, nullptr, nullptr));
    }
    ~ParLocal() {
        ponte::parar_escuta(escuta);
        ponte::fechar_escuta(escuta);
    }
};

TEST(DonoWindows, ClienteDesteProcessoEDoNossoUsuario) {
    ParLocal par;
    ASSERT_TRUE(par.cliente && par.cliente->conectado());
    ASSERT_NE(par.aceita.fd(), SOQUETE_INVALIDO);
    EXPECT_NE(usuario_atual(), 0u) << "o SID deste processo não pôde ser lido";

    sockaddr_in nosso{}, deles{};
    int n1 = sizeof nosso, n2 = sizeof deles;
    ASSERT_EQ(::getsockname(par.aceita.fd(), reinterpret_cast<sockaddr*>(&nosso), &n1), 0);
    ASSERT_EQ(::getpeername(par.aceita.fd(), reinterpret_cast<sockaddr*>(&deles), &n2), 0);
    const auto pid = plataforma::windows::processo_da_conexao(deles.sin_addr.s_addr, deles.sin_port,
                                                              nosso.sin_addr.s_addr, nosso.sin_port);
    ASSERT_TRUE(pid) << "a conexão não está na tabela TCP";
    if (*pid == 0) {
        // Wine lists the connection but names no owner (process 0): the owner is then unknown,
        // and an unknown owner is refused.
        EXPECT_EQ(plataforma::windows::dono_da_conexao(par.aceita.fd()), std::nullopt);
        std::cout << "[ aviso    ] o sistema não diz o processo dono da conexão (Wine)\n";
    } else {
        EXPECT_EQ(*pid, ::GetCurrentProcessId());
        EXPECT_EQ(plataforma::windows::dono_da_conexao(par.aceita.fd()), usuario_atual());
    }

    // The row read the other way round (our end as the client) is not the client's.
    EXPECT_EQ(plataforma::windows::processo_da_conexao(nosso.sin_addr.s_addr, nosso.sin_port, deles.sin_addr.s_addr,
                                                       uint16_t(deles.sin_port + 1)),
              std::nullopt);
}

TEST(DonoWindows, SemLinhaNaTabelaOuSemProcessoODonoEDesconhecido) {
    // A socket that is not connected has no peer, so no row.
    ponte::Conexao solta(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    EXPECT_EQ(plataforma::windows::dono_da_conexao(solta.fd()), std::nullopt);
    // A process id that no process has.
    EXPECT_EQ(usuario_do_processo(0xFFFFFFF0u), std::nullopt);
}

TEST(DonoWindows, NumerosDeUsuarioPorSid) {
    // The same SID always gets the same number, ours is `usuario_atual`, another SID another number.
    unsigned char sistema[SECURITY_MAX_SID_SIZE];
    DWORD tamanho = sizeof sistema;
    ASSERT_TRUE(::CreateWellKnownSid(WinLocalSystemSid, nullptr, sistema, &tamanho));
    const auto n = numero_do_usuario(sistema);
    ASSERT_TRUE(n);
    EXPECT_EQ(numero_do_usuario(sistema), n);
    EXPECT_NE(*n, usuario_atual());
    EXPECT_EQ(numero_do_usuario(nullptr), std::nullopt);
    unsigned char lixo[8] = {};
    EXPECT_EQ(numero_do_usuario(lixo), std::nullopt);
}

// The whole path over Winsock on the bridge's own port: a hook held until the card's decision
// and answered byte for byte.
using PonteNaPortaReal = ComPonte;

TEST_F(PonteNaPortaReal, PermissaoSeguraEDecididaNa47653) {
    abrir({std::chrono::milliseconds(200), std::chrono::seconds(120)}, PORTA_DA_PONTE);
    ASSERT_EQ(porta(), PORTA_DA_PONTE);

    Cliente c(PORTA_DA_PONTE);
    ASSERT_TRUE(c.conectado());
    ASSERT_TRUE(c.enviar(post("/claude/permissao", fixture("permission_request.json"))));
    const auto id = evento("permissao").at("id").get<std::string>();
    EXPECT_TRUE(c.nada_chegou());  // held open while the card is up
    ASSERT_TRUE(decidir_na_tela(app, id, "negar"));
    EXPECT_EQ(c.receber_tudo(), resposta("200 OK", R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest",)"
                                                   R"("decision":{"behavior":"deny","message":"Negado na Nimbra ZORVANE."}}})"));

    // Whoever comes with a browser's Origin is turned away before the owner is even asked.
    Cliente navegador(PORTA_DA_PONTE);
    navegador.enviar("POST /claude/evento HTTP/1.1\r\nHost: 127.0.0.1:47653\r\nOrigin: http://exemplo.com\r\n"
                     "Content-Length: 2\r\n\r\n{}");
    EXPECT_EQ(navegador.receber_tudo(), resposta("403 Forbidden"));
}

}  // namespace
}  // namespace nimbra::teste
