// The processes of this machine as /proc shows them: who holds a socket, who is whose parent,
// what a process was started with. Another process's files are outside input: every read is
// bounded and a malformed one counts as nothing found.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plataforma/plataforma.hpp"

namespace nimbra::plataforma {

struct EstadoDoProcesso {
    int32_t pai = 0;
    uint64_t inicio = 0;  // clock ticks after boot
};

// The state line of `pid`; none when it is gone or unreadable.
std::optional<EstadoDoProcesso> estado_do_processo(int32_t pid);

// The first of this user's processes holding the socket with that inode.
std::optional<Processo> processo_com_socket(uint64_t inode);

// The file name of the executable `processo` runs; none when it is gone (or its pid now names
// another process) or the link cannot be read.
std::optional<std::string> programa_do_processo(const Processo& processo);

// `processo`, or when it is a hook relay (its command line says "--gancho": the relay itself, or
// a shell running it) the first of its ancestors that is not; none when that cannot be read.
std::optional<Processo> acima_do_rele(Processo processo);

// One variable of the environment `pid` was started with; none when it is not there or the
// environment cannot be read.
std::optional<std::string> variavel_do_processo(int32_t pid, const std::string& nome);

// `pid`, its parent, and so on up to (not including) init; at most 64 of them.
std::vector<int32_t> linhagem(int32_t pid);

// Runs `argv` (searched on PATH, never through a shell) and returns what it printed, at most
// 64 KiB of it, or why it could not; a program that takes over 2 s is killed.
Resultado<std::string> rodar(const std::vector<std::string>& argv);

}  // namespace nimbra::plataforma
