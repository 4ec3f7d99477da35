/*
 * Runs responder_opcoes on argument lists, with string streams in place of the real output and
 * error, and checks the returned code together with the text left on each stream. An empty code
 * means the call gave no exit status, so the program goes on. The hooks test also ties the printed
 * JSON to what claude::instalar_ganchos writes into a settings file.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "app/opcoes.hpp"
#include "claude/claude.hpp"
#include "ponte/guarda.hpp"
#include "apoio.hpp"
#include "claude_apoio.hpp"

namespace nimbra::teste {
namespace {

// Rows fill these fields by position, so reordering them changes what the table means. Trailing
// fields left out keep their defaults: {{"nimbra", "-h"}, 0, true} expects code 0, usage on the
// output, no version and nothing on the errors.
struct Caso {
    std::vector<std::string> argumentos;
    std::optional<int> codigo;
    bool ajuda_na_saida = false, versao_na_saida = false, ajuda_nos_erros = false;
    std::string erro = "";
};

TEST(Opcoes, RespondeAntesDeAbrirOuDeixaOProgramaSeguir) {
    const std::vector<Caso> casos = {
        {{"nimbra"}, std::nullopt},
        {{"nimbra", "--widget", "--avisos"}, std::nullopt},
        // Words that are not options are ignored by the program, as before.
        {{"nimbra", "painel", "-"}, std::nullopt},
        {{"nimbra", "--", "--desconhecida"}, std::nullopt},
        {{"nimbra", "--help"}, 0, true},
        {{"nimbra", "-h"}, 0, true},
        {{"nimbra", "--widget", "--help"}, 0, true},
        {{"nimbra", "--version"}, 0, false, true},
        {{"nimbra", "--desconhecida"}, 2, false, false, true, "nimbra: opção desconhecida: --desconhecida\n"},
        {{"nimbra", "-x", "--help"}, 2, false, false, true, "nimbra: opção desconhecida: -x\n"},
        // Exact and case-sensitive, like the options the running program reads.
        {{"nimbra", "--Widget"}, 2, false, false, true, "nimbra: opção desconhecida: --Widget\n"},
        {{"nimbra", "--help=sim"}, 2, false, false, true, "nimbra: opção desconhecida: --help=sim\n"},
    };
    for (const auto& c : casos) {
        std::ostringstream saida, erros;
        const auto codigo = responder_opcoes(c.argumentos, saida, erros);
        SCOPED_TRACE(c.argumentos.back());
        EXPECT_EQ(codigo, c.codigo);
        // Comparing two booleans also fails a row where the usage text shows up uninvited.
        EXPECT_EQ(saida.str().starts_with("Uso: nimbra"), c.ajuda_na_saida);
        EXPECT_EQ(saida.str() == "Nimbra ZORVANE 0.1.0\n", c.versao_na_saida);
        EXPECT_EQ(erros.str().find("Uso: nimbra") != std::string::npos, c.ajuda_nos_erros);
        // Only a prefix, because the usage text follows the message on the same stream.
        EXPECT_TRUE(erros.str().starts_with(c.erro));
        if (!c.ajuda_nos_erros) {
            EXPECT_EQ(erros.str(), "");
        }
    }
}

// What is pasted on another machine is what the tray item installs here, in the same order, and
// each hook carries the bridge's secret (made the first time, the same afterwards) for the forward.
TEST(Opcoes, GanchosImprimeOQueAInstalacaoGravaComOSegredo) {
    PastaTemporaria config;
    Ambiente ambiente;
    ambiente.definir("XDG_CONFIG_HOME", config.caminho.string());
    const auto imprimir = [] {
        std::ostringstream saida, erros;
        EXPECT_EQ(responder_opcoes({"nimbra", "--widget", "--ganchos"}, saida, erros), 0);
        EXPECT_EQ(erros.str(), "");
        return Json::parse(saida.str());
    };
    Json impresso = imprimir();
    EXPECT_EQ(imprimir(), impresso);
#ifndef _WIN32
    const auto segredo = ponte::segredo_da_ponte(config.caminho / IDENTIFICADOR, false);
    ASSERT_TRUE(segredo) << segredo.error();
#endif
    // Bound by reference: the erase below must change `impresso` itself, which both later
    // comparisons use.
    for (auto& [evento, lista] : impresso["hooks"].items()) {
        auto& gancho = lista[0]["hooks"][0];
        ASSERT_TRUE(gancho.contains("headers")) << evento;
#ifndef _WIN32
        EXPECT_EQ(gancho["headers"], Json({{"X-Nimbra-Segredo", *segredo}})) << evento;
#endif
        // The secret is made at run time, so it can't be part of a fixed expected value. Only the
        // first hook of each event is stripped; headers on a second one would fail the comparison
        // below.
        gancho.erase("headers");
    }
    EXPECT_EQ(impresso, expandir_valor(Json::parse(R"({"hooks":"@SEIS"})")));

    PastaTemporaria pasta;
    ASSERT_TRUE(claude::instalar_ganchos(pasta.caminho));
    const auto gravado = claude::ler_settings(claude::arquivo_de_settings(pasta.caminho));
    ASSERT_TRUE(gravado);
    EXPECT_EQ(impresso, *gravado);
}

TEST(Opcoes, SaidaQueNaoAceitaEscritaNaoESucesso) {
    std::ostringstream saida, erros;
    // The stream refuses writes from the start, so the arguments that give 0 in the table above
    // must give 1 here.
    saida.setstate(std::ios::badbit);
    EXPECT_EQ(responder_opcoes({"nimbra", "--version"}, saida, erros), 1);
}

}  // namespace
}  // namespace nimbra::teste
