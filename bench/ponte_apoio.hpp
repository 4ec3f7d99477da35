// Shared pieces of the bridge benchmarks: an App on the in-memory desktop, a stoppable bridge on
// a free port, raw loopback clients, memory figures and percentiles.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/inicio.hpp"
#include "janela/area.hpp"
#include "app/app.hpp"
#include "plataforma/teste/plataforma_teste.hpp"
#include "apoio/servidor.hpp"

namespace nimbra::bench {

using Relogio = std::chrono::steady_clock;

// The in-memory desktop keeps every event; benchmarks that send thousands of them forget them.
struct Ambiente {
    // The process id keeps the folders of runs going on at the same time apart. The three members
    // are built in this order and must stay so: the platform takes the folder, and the App keeps a
    // reference to the platform.
    std::filesystem::path pasta = std::filesystem::temp_directory_path() / ("nimbra-bench-" + std::to_string(::getpid()));
    plataforma::PlataformaTeste plataforma{pasta};
    App app{plataforma, {"nimbra"}};
    Ambiente() {
        // A lookup in the registry finds nothing for a type not yet registered, so these two go in
        // before the subsystems are connected.
        app.estado.registrar(std::make_shared<ponte::Pendentes>());
        app.estado.registrar(std::make_shared<janela::Area>());
        ligar_subsistemas(app);
    }
    ~Ambiente() {
        // With an error code, a folder that can't be removed raises no exception; one leaving a
        // destructor would end the process.
        std::error_code ec;
        std::filesystem::remove_all(pasta, ec);
    }
    size_t eventos(const std::string& nome) { return plataforma.eventos_chamados(nome).size(); }
    void esquecer_eventos() {
        // The bridge's threads can be adding events meanwhile, so the list is emptied under the
        // platform's own mutex. Clearing keeps the capacity, hence the request to shrink.
        std::lock_guard t(plataforma.mutex);
        plataforma.eventos.clear();
        plataforma.eventos.shrink_to_fit();
    }
};

// A bridge on a free port; a benchmark without one has nothing to measure, so it ends.
inline std::unique_ptr<ponte::Servidor> abrir_ponte(App& app) {
    auto servidor = ponte::Servidor::abrir(app);
    if (!servidor) {
        std::printf("ponte: %s\n", servidor.error().c_str());
        std::exit(1);
    }
    return std::move(*servidor);
}

// Returns a connected socket that the caller must close, or -1 with nothing left open.
inline int conectar(uint16_t porta) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in e{};
    e.sin_family = AF_INET;
    e.sin_port = htons(porta);
    e.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&e), sizeof e) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline void enviar(int fd, const std::string& s) {
    size_t feito = 0;
    // One send may take only part of the bytes, so the loop goes on from where it stopped.
    // MSG_NOSIGNAL makes a peer that has gone an error instead of a SIGPIPE that would kill the
    // benchmark. A failure ends the loop without a word; callers see it in the answer.
    while (feito < s.size()) {
        const ssize_t n = ::send(fd, s.data() + feito, s.size() - feito, MSG_NOSIGNAL);
        if (n <= 0) return;
        feito += static_cast<size_t>(n);
    }
}

// Blocks until the other side closes or the read fails, and returns what came before that.
// Although `post` asks for keep-alive, callers count on the bridge closing after its answer.
inline std::string receber_tudo(int fd) {
    std::string r;
    char buf[8192];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) r.append(buf, static_cast<size_t>(n));
    return r;
}

inline std::string post(const std::string& rota, const std::string& corpo, uint16_t porta) {
    return "POST " + rota + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(porta) + "\r\nContent-Type: application/json\r\n"
           "Connection: keep-alive\r\nContent-Length: " + std::to_string(corpo.size()) + "\r\n\r\n" + corpo;
}

// kB from /proc/self/status ("VmRSS", "VmHWM").
inline long memoria_kb(const char* campo) {
    std::ifstream f("/proc/self/status");
    std::string linha;
    // The colon makes the whole field name match, and only at the start of a line. From "VmRSS:
    // 5120 kB", stol skips the blanks and stops at the unit, giving 5120.
    const std::string chave = std::string(campo) + ":";
    while (std::getline(f, linha))
        if (linha.rfind(chave, 0) == 0) return std::stol(linha.substr(chave.size()));
    return -1;
}

// Client and bridge share this process, so each accepted connection costs two descriptors. Raising
// the soft limit up to the hard one needs no privilege.
inline void mais_descritores() {
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) == 0) {
        r.rlim_cur = r.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &r);
    }
}

// Takes a copy, so sorting leaves the caller's samples in their order. The index is p times the
// count, rounded down: 15 samples at 0.5 give index 7, the middle one, and 3000 at 0.99 give index
// 2970. The cap keeps p = 1 on the last sample; p must not be negative.
inline double percentil(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

inline double ms_desde(Relogio::time_point t) {
    return std::chrono::duration<double, std::milli>(Relogio::now() - t).count();
}

inline const std::string CORPO_DO_GANCHO =
    R"({"session_id":"5f0c1e2a-7b7d-4c1e-9a51-0c2f3d4e5a6b","transcript_path":"/home/ana/.claude/projects/-home-ana-loja/5f0c1e2a.jsonl","cwd":"/home/ana/loja","permission_mode":"default","hook_event_name":"PreToolUse","tool_name":"Bash","tool_input":{"command":"npm test","description":"Roda os testes"},"tool_use_id":"toolu_01A2b3C4d5E6f7G8h9J0k1L2"})";

}  // namespace nimbra::bench
