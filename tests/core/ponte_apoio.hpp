// Bridge tests: a bridge on a free loopback port with short timings, and a raw TCP client.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

#include "ponte/winsock.hpp"
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <thread>

#include "apoio.hpp"
#include "janela/area.hpp"
#include "app/inicio.hpp"
#include "apoio/servidor.hpp"

namespace nimbra::teste {

using namespace std::chrono_literals;

inline std::string fixture(const std::string& nome) {
    return ler_arquivo(std::filesystem::path(NIMBRA_FIXTURES) / "ganchos" / nome);
}

// The exact answer the bridge writes.
inline std::string resposta(std::string_view status, std::string_view corpo = "") {
    return "HTTP/1.1 " + std::string(status) +
           "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " + std::to_string(corpo.size()) +
           "\r\nConnection: close\r\n\r\n" + std::string(corpo);
}

// The Host line a hook sends to a bridge on `porta`.
inline std::string host(uint16_t porta) { return "Host: 127.0.0.1:" + std::to_string(porta) + "\r\n"; }

inline std::string post(std::string_view rota, std::string_view corpo, uint16_t porta) {
    return "POST " + std::string(rota) + " HTTP/1.1\r\n" + host(porta) + "Content-Type: application/json\r\n"
           "Connection: keep-alive\r\nContent-Length: " + std::to_string(corpo.size()) + "\r\n\r\n" + std::string(corpo);
}

// Polls until `cond` holds; gives up after a generous cap so a broken bridge fails instead of
// hanging the suite.
template <typename F>
bool esperar_que(F cond, std::chrono::milliseconds limite = 10s) {
    const auto fim = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fim) {
        if (cond()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return cond();
}

// A raw client; the few calls that differ between POSIX sockets and Winsock are spelled both ways.
class Cliente {
public:
    explicit Cliente(uint16_t porta) {
#ifdef _WIN32
        ponte::garantir_winsock();
        const DWORD tempo = 20000;  // a safety net only
        constexpr int SEM_SINAL = 0;
#else
        const timeval tempo{20, 0};  // a safety net only
        constexpr int SEM_SINAL = MSG_NOSIGNAL;
#endif
        sem_sinal_ = SEM_SINAL;
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in e{};
        e.sin_family = AF_INET;
        e.sin_port = htons(porta);
        e.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        conectado_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&e), sizeof e) == 0;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&tempo), sizeof tempo);
    }
    ~Cliente() { fechar(); }
    Cliente(const Cliente&) = delete;

    bool conectado() const { return conectado_; }

    // This end's port, which the in-memory desktop gives as the connection's process id.
    int32_t porta_local() const {
        sockaddr_in e{};
        socklen_t n = sizeof e;
        return ::getsockname(fd_, reinterpret_cast<sockaddr*>(&e), &n) == 0 ? ntohs(e.sin_port) : -1;
    }

    bool enviar(std::string_view dados) {
        while (!dados.empty()) {
            const auto n = ::send(fd_, dados.data(), static_cast<int>(dados.size()), sem_sinal_);
            if (n <= 0) return false;
            dados.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

    // Everything until the bridge closes (a reset counts as a close).
    std::string receber_tudo() {
        std::string r;
        char buf[65536];
        for (;;) {
            const auto n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return r;
            r.append(buf, static_cast<size_t>(n));
        }
    }

    // Nothing has arrived yet and the bridge has not closed.
    bool nada_chegou() {
#ifdef _WIN32
        WSAPOLLFD p{fd_, POLLRDNORM, 0};
        return ::WSAPoll(&p, 1, 0) == 0;
#else
        char c;
        const ssize_t n = ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
#endif
    }

    void fechar() {
        if (fd_ == SOQUETE_INVALIDO) return;
#ifdef _WIN32
        ::closesocket(fd_);
#else
        ::close(fd_);
#endif
        fd_ = SOQUETE_INVALIDO;
    }

private:
    Soquete fd_ = SOQUETE_INVALIDO;
    int sem_sinal_ = 0;
    bool conectado_ = false;
};

// A decision as the island makes it: the card reported on screen first, and "sempre" naming how
// many suggestions the card described (all it was sent) unless `dados` says otherwise.
inline bool decidir_na_tela(App& app, const std::string& id, const std::string& acao, Json dados = nullptr) {
    ponte::marcar_visto(app, id);
    if (acao == "sempre" && dados.is_null()) {
        auto pendentes = app.estado.buscar<ponte::Pendentes>();
        const auto enviado = pendentes ? pendentes->enviado(id) : nullptr;
        if (enviado) dados = Json{{"sugestoes", enviado->sugestoes.size()}};
    }
    return ponte::decidir(app, id, acao, dados);
}

struct ComPonte : ComApp {
    std::shared_ptr<ponte::Pendentes> pendentes = std::make_shared<ponte::Pendentes>();
    std::shared_ptr<janela::Area> area = std::make_shared<janela::Area>();
    std::unique_ptr<ponte::Servidor> servidor;

    void SetUp() override { abrir({200ms, 120s}); }

    void abrir(ponte::Ajustes ajustes, uint16_t porta = 0) {
        servidor.reset();
        app.estado.registrar(pendentes);
        app.estado.registrar(area);
        ligar_subsistemas(app);
        if (!plataforma.existe_janela(ROTULO_ILHA)) {
            ASSERT_TRUE(plataforma.criar_janela(definicao_da_ilha()));
        }
        auto s = ponte::Servidor::abrir(app, porta, ajustes);
        ASSERT_TRUE(s) << s.error();
        servidor = std::move(*s);
    }

    // A test that failed half-way may leave requests waiting: end them so the bridge can stop.
    void TearDown() override {
        for (uint64_t n = 0; n < pendentes->proximo; ++n) ponte::decidir(app, "p" + std::to_string(n), "terminal");
        servidor.reset();
    }

    uint16_t porta() const { return servidor->porta(); }
    std::string host() const { return teste::host(porta()); }
    std::string post(std::string_view rota, std::string_view corpo) const { return teste::post(rota, corpo, porta()); }

    std::string trocar(std::string_view pedido) {
        Cliente c(porta());
        EXPECT_TRUE(c.conectado());
        c.enviar(pedido);
        return c.receber_tudo();
    }

    std::vector<plataforma::PlataformaTeste::Evento> eventos(const std::string& nome) {
        return plataforma.eventos_chamados(nome);
    }

    // The payload of the n-th event of that name, once it has been emitted.
    Json evento(const std::string& nome, size_t n = 0) {
        EXPECT_TRUE(esperar_que([&] { return eventos(nome).size() > n; })) << nome << " #" << n;
        auto e = eventos(nome);
        return e.size() > n ? e[n].dado : Json();
    }

    std::vector<std::string> linhas_do_log() {
        std::vector<std::string> r;
        std::istringstream s(log());
        std::string linha;
        while (std::getline(s, linha)) r.push_back(linha.substr(linha.find(' ') + 1));
        return r;
    }
};

}  // namespace nimbra::teste
