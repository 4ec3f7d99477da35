// The plan Claude Code is acting on when it asks to leave plan mode without sending it: the CLI
// drops the plan from the request when its plan file is missing, but the model's own call, plan
// and all, is in the conversation's transcript.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nimbra::claude {

// The transcript is read from its end, this much at most: the call is among the last lines, and a
// conversation's file grows without bound.
inline constexpr uint64_t CAUDA_DA_CONVERSA = 2ull << 20;
inline constexpr uint64_t LIMITE_DO_ARQUIVO_DE_PLANO = 1ull << 20;
// The CLI writes its transcript a moment after it asks (0.1 to 0.3 s measured): it is read again
// while it grows, for this long at most.
inline constexpr std::chrono::milliseconds PACIENCIA_DO_PLANO{2000};

struct PlanoAchado {
    std::string texto;
    std::string fonte;  // "conversa" (the model's call) or "arquivo" (the plan file it names)
};

// What the end of a transcript says about the model's last call to leave plan mode that has no
// result yet: whether there is one, its plan, and the plan file the conversation names. `inteira`:
// the text starts at the file's first byte (otherwise its first, partial line is skipped).
struct FimDaConversa {
    bool chamada = false;
    std::optional<std::string> plano;
    std::optional<std::string> arquivo;
};
FimDaConversa ler_fim_da_conversa(std::string_view texto, bool inteira);

// The plan for a request whose input came without one: from the transcript at `transcricao`
// (a regular file inside `pasta`, Claude Code's folder), or from the plan file it names (inside
// `pasta` too). Nothing when neither is found within `paciencia`.
std::optional<PlanoAchado> plano_da_conversa(const std::string& transcricao, const std::filesystem::path& pasta,
                                             std::chrono::milliseconds paciencia = PACIENCIA_DO_PLANO);

}  // namespace nimbra::claude
