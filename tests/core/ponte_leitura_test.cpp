// A hook body read once, its long texts cut before they are parsed: the same JSON a plain parse
// gives whenever nothing is cut, the cut noted where it happened, and no body slower than its size.

#include <gtest/gtest.h>

#include "ponte/leitura.hpp"

namespace nimbra::teste {
namespace {

constexpr size_t LIMITE = 8;
constexpr size_t FUNDO = 16;

std::optional<Json> ler(std::string_view corpo, ponte::Cortados& cortados) {
    return ponte::ler_corpo_json(corpo, LIMITE, FUNDO, cortados);
}

std::string vezes(std::string_view pedaco, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += pedaco;
    return r;
}

TEST(LeituraDoCorpo, ComoUmaLeituraComumQuandoNadaECortado) {
    const char* casos[] = {
        R"({"a":1,"b":[true,false,null],"c":{"d":-2.5e3,"e":18446744073709551615}})",
        R"({"b":1,"a":2})",        // keys keep their order
        R"({"a":1,"b":2,"a":3})",  // a repeated key: first place, last value
        R"({"t":"\u00e3\n\"\\/","\ud83d\ude00":"12345678"})",  // escapes; 8 scalar values is not over
        R"({"uma chave bem mais longa que o limite":"x"})",
        R"([[],{},[{}],""])",
        R"("texto")",
        "42",
        "null",
        " \n{ \"a\" : [ 1 , 2 ] }\t",
    };
    for (const char* corpo : casos) {
        ponte::Cortados cortados;
        const auto lido = ler(corpo, cortados);
        ASSERT_TRUE(lido) << corpo;
        EXPECT_EQ(lido->dump(), Json::parse(corpo).dump()) << corpo;
        EXPECT_TRUE(cortados.empty()) << corpo;
    }
}

TEST(LeituraDoCorpo, NaoJsonOuFundoDemaisNaoELido) {
    const std::string casos[] = {"",
                                 "{",
                                 "[1,]",
                                 "{} x",
                                 "nul",
                                 R"({"a":"0123456789abc" )",
                                 R"(["0123456789abc)",
                                 R"(["0123456789abc\)",
                                 std::string(FUNDO + 1, '[') + std::string(FUNDO + 1, ']')};
    for (const auto& corpo : casos) {
        ponte::Cortados cortados;
        EXPECT_FALSE(ler(corpo, cortados)) << corpo;
        EXPECT_TRUE(cortados.empty()) << corpo;
    }
    ponte::Cortados cortados;
    EXPECT_TRUE(ler(std::string(FUNDO, '[') + std::string(FUNDO, ']'), cortados));
}

TEST(LeituraDoCorpo, TextoLongoCortadoComOTamanhoAnotado) {
    ponte::Cortados cortados;
    // Multi-byte values, keys that need escaping in a pointer, texts in arrays and at the top.
    const auto lido = ler(R"({"a/b":{"c~d":["ok","ããããããããããã"]},"e":"0123456789abcdef","f":"123456789"})", cortados);
    ASSERT_TRUE(lido);
    // One value past the limit stays, so whoever reads the text still sees it is too long.
    EXPECT_EQ((*lido)["a/b"]["c~d"][1], "ããããããããã");
    EXPECT_EQ((*lido)["e"], "012345678");
    EXPECT_EQ((*lido)["f"], "123456789");
    EXPECT_EQ(cortados, (ponte::Cortados{{"/a~1b/c~0d/1", 11}, {"/e", 16}, {"/f", 9}}));

    // Escapes count as the character they stand for, a surrogate pair as one, and a cut never
    // splits one. Keys are never cut.
    const std::string chave(20, 'k');
    const std::string corpo = R"({")" + chave + R"(":[")" + vezes("\\u00e3", 11) + R"(",")" +
                              vezes("\\ud83d\\ude00", 10) + R"(","a\"b\\c\nd\"e\\f"]})";
    ponte::Cortados escapes;
    const auto com_escapes = ler(corpo, escapes);
    ASSERT_TRUE(com_escapes) << corpo;
    EXPECT_EQ((*com_escapes)[chave][0], vezes("ã", 9));
    EXPECT_EQ((*com_escapes)[chave][1], vezes("😀", 9));
    EXPECT_EQ((*com_escapes)[chave][2], "a\"b\\c\nd\"e");
    const std::string em = "/" + chave + "/";
    EXPECT_EQ(escapes, (ponte::Cortados{{em + "0", 11}, {em + "1", 10}, {em + "2", 11}}));

    ponte::Cortados topo;
    EXPECT_EQ(*ler(R"("0123456789")", topo), "012345678");
    EXPECT_EQ(topo, (ponte::Cortados{{"", 10}}));
}

// An ordered object looked its keys up one by one: 80 000 keys took 18 s to parse, and a 4 MiB
// body holds far more. Quadratic again, this test would take minutes.
TEST(LeituraDoCorpo, MuitasChavesEmTempoDeLeitura) {
    constexpr int N = 200000;
    std::string corpo = "{";
    for (int i = 0; i < N; ++i) corpo += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    // The first key once more for every key: each found where it is, not searched for.
    for (int i = 0; i < N; ++i) corpo += "\"k0\":" + std::to_string(-i) + ",";
    corpo.back() = '}';
    ponte::Cortados cortados;
    const auto lido = ler(corpo, cortados);
    ASSERT_TRUE(lido);
    EXPECT_EQ(lido->size(), static_cast<size_t>(N));
    EXPECT_EQ(lido->begin().key(), "k0");
    EXPECT_EQ((*lido)["k0"], -(N - 1));
    EXPECT_EQ((*lido)["k199999"], N - 1);
}

}  // namespace
}  // namespace nimbra::teste
