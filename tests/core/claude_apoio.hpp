// Pieces shared by the settings-file tests: the program's entries as Claude Code will see them,
// and a guard that restores environment variables.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.hpp"

namespace nimbra::teste {

// The entries written for one event, spelled out rather than built by the code under test.
inline const Json ENTRADA_EVENTO = Json::parse(
    R"({"hooks":[{"type":"http","url":"http://127.0.0.1:47653/claude/evento","timeout":5}]})");
inline const Json ENTRADA_EVENTO_COM_MATCHER = Json::parse(
    R"({"matcher":"*","hooks":[{"type":"http","url":"http://127.0.0.1:47653/claude/evento","timeout":5}]})");
inline const Json ENTRADA_PERMISSAO = Json::parse(
    R"({"matcher":"*","hooks":[{"type":"http","url":"http://127.0.0.1:47653/claude/permissao","timeout":600}]})");

// JSON text in which the strings "@E", "@EM", "@P" stand for the entries above and "@SEIS" for
// the whole `hooks` object of a fresh installation.
inline Json expandir_valor(const Json& j) {
    if (j.is_string()) {
        const auto& s = j.get_ref<const std::string&>();
        if (s == "@E") return ENTRADA_EVENTO;
        if (s == "@EM") return ENTRADA_EVENTO_COM_MATCHER;
        if (s == "@P") return ENTRADA_PERMISSAO;
        if (s == "@SEIS")
            return expandir_valor(Json::parse(R"({"UserPromptSubmit":["@E"],"PreToolUse":["@EM"],
                "PermissionRequest":["@P"],"Notification":["@E"],"Stop":["@E"],"SessionEnd":["@E"]})"));
        return j;
    }
    Json r = j;
    if (j.is_object() || j.is_array())
        for (auto it = r.begin(); it != r.end(); ++it) *it = expandir_valor(*it);
    return r;
}
inline Json expandir(const std::string& texto) { return expandir_valor(Json::parse(texto)); }

// The error of a result, or "" when it succeeded.
template <typename T>
std::string erro_de(const Resultado<T>& r) {
    return r ? std::string() : r.error();
}

class Ambiente {
public:
    Ambiente() = default;
    Ambiente(const Ambiente&) = delete;
    Ambiente& operator=(const Ambiente&) = delete;
    ~Ambiente() {
        for (auto it = salvos_.rbegin(); it != salvos_.rend(); ++it) aplicar(it->first, it->second);
    }
    void definir(const std::string& nome, std::optional<std::string> valor) {
        const char* atual = std::getenv(nome.c_str());
        salvos_.emplace_back(nome, atual ? std::optional<std::string>(atual) : std::nullopt);
        aplicar(nome, valor);
    }

private:
    static void aplicar(const std::string& nome, const std::optional<std::string>& valor) {
#ifdef _WIN32
        // An empty value removes the variable here, which every reader takes as unset anyway.
        ::_putenv_s(nome.c_str(), valor ? valor->c_str() : "");
#else
        if (valor) {
            ::setenv(nome.c_str(), valor->c_str(), 1);
        } else {
            ::unsetenv(nome.c_str());
        }
#endif
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> salvos_;
};

}  // namespace nimbra::teste
