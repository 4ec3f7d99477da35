// The plan a request to leave plan mode came without, read from the end of the conversation's
// transcript: only the model's last call to leave plan mode that still waits for its answer counts.
#include <gtest/gtest.h>

#include "claude/plano.hpp"

namespace nimbra::claude {
namespace {

std::string chamada(const std::string& id, const std::string& entrada) {
    return R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"tool_use","id":")" + id +
           R"(","name":"ExitPlanMode","input":)" + entrada + "}]}}\n";
}
std::string resultado(const std::string& id) {
    return R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":")" + id +
           R"(","content":"ok"}]}})" "\n";
}
const std::string MODO =
    R"({"type":"attachment","attachment":{"type":"plan_mode","planFilePath":"/casa/.claude/plans/p.md","planExists":false}})" "\n";

TEST(FimDaConversa, SoAChamadaQueAindaEsperaConta) {
    struct Caso {
        const char* o_que;
        std::string texto;
        bool inteira;
        bool chamada;
        std::optional<std::string> plano;
        std::optional<std::string> arquivo;
    };
    const Caso casos[] = {
        {"a chamada com o plano", MODO + chamada("a", R"({"plan":"# Plano\n1. Testar"})"), true, true, "# Plano\n1. Testar", "/casa/.claude/plans/p.md"},
        {"já respondida", chamada("a", R"({"plan":"velho"})") + resultado("a"), true, false, {}, {}},
        {"a última das duas", chamada("a", R"({"plan":"velho"})") + resultado("a") + chamada("b", R"({"plan":"novo"})"), true, true, "novo", {}},
        {"o resultado de outra ferramenta não a responde", chamada("a", R"({"plan":"p"})") + resultado("x"), true, true, "p", {}},
        {"sem plano, com o arquivo que a conversa nomeia", MODO + chamada("a", "{}"), true, true, {}, "/casa/.claude/plans/p.md"},
        {"plano vazio", chamada("a", R"({"plan":""})"), true, true, {}, {}},
        {"plano que não é texto", chamada("a", R"({"plan":["x"]})"), true, true, {}, {}},
        // The first line of a tail read from the middle of the file is a piece of a line.
        {"a primeira linha de um pedaço", chamada("a", R"({"plan":"cortado"})"), false, false, {}, {}},
        {"a primeira linha de um pedaço, e outra inteira", chamada("a", R"({"plan":"x"})") + chamada("b", R"({"plan":"y"})"), false, true, "y", {}},
        // The same call copied into another kind of line (a request the CLI logged) is not the model's.
        {"noutro tipo de linha", R"({"type":"api-request-blob","message":{"content":[{"type":"tool_use","id":"z","name":"ExitPlanMode","input":{"plan":"falso"}}]}})" "\n", true, false, {}, {}},
        {"linhas quebradas ou fundas demais", "{\"type\":\"assistant\",\"ExitPlanMode\"\n" + std::string(100, '[') + "\"ExitPlanMode\"" + std::string(100, ']') + "\n", true, false, {}, {}},
        {"nada", "", true, false, {}, {}},
    };
    for (const auto& c : casos) {
        const auto r = ler_fim_da_conversa(c.texto, c.inteira);
        EXPECT_EQ(r.chamada, c.chamada) << c.o_que;
        EXPECT_EQ(r.plano, c.plano) << c.o_que;
        EXPECT_EQ(r.arquivo, c.arquivo) << c.o_que;
    }
}

}  // namespace
}  // namespace nimbra::claude
