// Who may hold the bridge's connections and who may speak on them. Another user's connection is
// closed as soon as it is accepted, before it costs a thread or a log line of its own; one process
// holds only a share of the connections; and a connection that a forwarder (the user's `ssh`
// carrying a remote machine's hooks) opened speaks only with the secret that this user alone can
// read, since anyone on that other machine can reach its end of the forward.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "base/tipos.hpp"
#include "ponte/conexao.hpp"
#include "ponte/http.hpp"

namespace nimbra::ponte {

// Live connections of one process at most: a process that holds them all idle would silence
// every other one.
inline constexpr size_t MAX_CONEXOES_POR_PAR = 64;
// Refusals are summed up in one log line at most this often.
inline constexpr std::chrono::seconds RESUMO_DAS_RECUSAS{60};

// The header that carries the secret on a forwarded connection, and the secret's file in the
// program's configuration folder.
inline constexpr const char* CABECALHO_DO_SEGREDO = "X-Nimbra-Segredo";
inline constexpr const char* ARQUIVO_DO_SEGREDO = "segredo-da-ponte";

// Live connection threads of one listening socket, in total and per client process, and the
// refusals of other users' connections. A flood of idle connections cannot take every thread
// and descriptor: past the caps new ones are closed at once, and hooks get through again as
// soon as some end.
class Vagas {
public:
    explicit Vagas(size_t maximo, size_t por_par = MAX_CONEXOES_POR_PAR) : maximo_(maximo), por_par_(por_par) {}

    // A place for a connection of process `par` (0: a process that was not found, which all such
    // connections share); false when the total or that process's share is taken.
    bool tomar(int32_t par = 0);
    void devolver(int32_t par = 0);

    // Another user's connection was refused at `agora`: the summary to log now, if it is due
    // (the first refusal after a quiet minute is told at once, the rest once a minute).
    std::optional<std::string> recusar(std::chrono::steady_clock::time_point agora);
    // A summary of refusals counted but not yet told, once a minute has passed since the last one.
    std::optional<std::string> resumo_devido(std::chrono::steady_clock::time_point agora);

private:
    std::optional<std::string> resumir(std::chrono::steady_clock::time_point agora);  // with the lock held

    std::mutex mutex_;
    size_t ocupadas_ = 0;
    std::map<int32_t, size_t> por_processo_;
    const size_t maximo_;
    const size_t por_par_;
    size_t recusadas_ = 0;
    std::optional<std::chrono::steady_clock::time_point> ultimo_resumo_;
};

// Programs that carry other machines' (or other users') connections onto this one's loopback:
// what they bring needs the secret.
bool eh_repassador(std::string_view programa);

// The bridge's secret in `pasta` (64 hexadecimal digits). `criar`: made once, readable by the user
// alone, when it is missing; otherwise a missing file is an error (no forwarded hook can pass).
Resultado<std::string> segredo_da_ponte(const std::filesystem::path& pasta, bool criar);

// On accepting `conexao`: its client's user and process, before it takes a place or a byte is
// read. false for another user's connection (or one whose user cannot be told), which is counted
// for the log's summary and must be closed; otherwise the client is noted on the connection.
bool conhecer_par(App& app, Conexao& conexao, Vagas& vagas);

// Whether `req` may be served on `conexao`: a forwarded one must carry the secret; one whose
// client was never looked up is refused.
bool par_aceito(App& app, const Conexao& conexao, const Requisicao& req);

// Whether `dado` is the secret, compared in a time that does not depend on where they differ.
bool segredo_confere(std::string_view dado, std::string_view segredo);

}  // namespace nimbra::ponte
