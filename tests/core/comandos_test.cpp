#include <regex>

#include "apoio.hpp"
#include "janela/area.hpp"
#include "app/comandos.hpp"
#include "app/inicio.hpp"
#include "midia/midia.hpp"

namespace nimbra::teste {
namespace {

using plataforma::Chamada;

struct Comandos : ComApp {
    Comandos() {
        registrar_estado_inicial(app);
        (void)plataforma.criar_janela(definicao_da_ilha());
    }
    plataforma::Resposta chamar(const std::string& nome, const std::string& corpo = "{}",
                                std::map<std::string, std::string> cabecalhos = {}) {
        return despachar_e_esperar(app, Chamada{"nimbra", nome, corpo, std::move(cabecalhos)});
    }
    std::shared_ptr<janela::Area> area() { return app.estado.buscar<janela::Area>(); }
};

// Everything a rejected call could have touched, to prove that it touched nothing.
struct Fotografia {
    std::optional<janela::Retangulo> retangulo;
    bool urgente, pronta, inicio, ilha_visivel;
    size_t eventos, urls;
    bool log_existe;
};

Fotografia fotografar(Comandos& t) {
    return {t.area()->copiar(),
            t.area()->urgente,
            t.area()->pronta,
            t.plataforma.inicio,
            t.plataforma.janelas["nimbra"].visivel,
            t.plataforma.eventos.size(),
            t.plataforma.urls_abertas.size(),
            std::filesystem::exists(t.pasta.caminho / "logs")};
}

void comparar(const Fotografia& a, const Fotografia& b) {
    EXPECT_EQ(a.retangulo.has_value(), b.retangulo.has_value());
    EXPECT_EQ(a.urgente, b.urgente);
    EXPECT_EQ(a.pronta, b.pronta);
    EXPECT_EQ(a.inicio, b.inicio);
    EXPECT_EQ(a.ilha_visivel, b.ilha_visivel);
    EXPECT_EQ(a.eventos, b.eventos);
    EXPECT_EQ(a.urls, b.urls);
    EXPECT_EQ(a.log_existe, b.log_existe);
}

TEST_F(Comandos, ChamadasRecusadasNaoMudamNada) {
    struct Caso {
        const char* nome;
        const char* corpo;
    };
    const Caso casos[] = {
        // names that are not commands
        {"midia", "{}"}, {"pendentes", "{}"}, {"", "{}"}, {"PRONTA", "{}"}, {"pronta ", "{}"},
        // bodies that are not an object
        {"area", "[1,2,3,4]"}, {"urgente", "true"}, {"registrar_tela", "não é json"}, {"pronta", "null"},
        // a key missing
        {"area", R"({"x":1,"y":2,"w":3})"}, {"urgente", "{}"}, {"decidir", R"({"id":"p0"})"},
        {"decidir", R"({"acao":"permitir"})"}, {"midia_controle", "{}"}, {"registrar_tela", R"({"Texto":"a"})"},
        {"ler_imagem", "{}"}, {"abrir_pasta", "{}"}, {"widget_fixar", "{}"},
        // a value of the wrong JSON type
        {"area", R"({"x":"1","y":2,"w":3,"h":4})"}, {"area", R"({"x":1,"y":2,"w":3,"h":null})"},
        {"urgente", R"({"sim":1})"}, {"urgente", R"({"sim":"true"})"}, {"decidir", R"({"id":0,"acao":"negar"})"},
        {"registrar_tela", R"({"texto":["a"]})"}, {"widget_fixar", R"({"fixo":"sim"})"},
        {"midia_controle", R"({"acao":{}})"},
    };
    for (const auto& c : casos) {
        const auto antes = fotografar(*this);
        const auto r = chamar(c.nome, c.corpo);
        EXPECT_FALSE(r.ok) << c.nome << " " << c.corpo;
        EXPECT_FALSE(r.corpo.empty()) << c.nome;
        comparar(antes, fotografar(*this));
    }
    // salvar_webp carries raw bytes: without its header nothing runs.
    EXPECT_FALSE(chamar("salvar_webp", "RIFF....WEBP").ok);
}

TEST_F(Comandos, ProntaMostraAIlhaEResponde) {
    plataforma.inicio = true;
    for (int vez = 0; vez < 2; ++vez) {
        const auto r = chamar("pronta");
        ASSERT_TRUE(r.ok);
        const auto j = Json::parse(r.corpo);
        std::vector<std::string> chaves;
        for (auto it = j.begin(); it != j.end(); ++it) chaves.push_back(it.key());
        EXPECT_EQ(chaves, (std::vector<std::string>{"versao", "claude", "iniciar_com_windows", "porta", "widget"}));
        EXPECT_EQ(j["versao"], "0.1.0");
        EXPECT_EQ(j["porta"], 47653);
        EXPECT_EQ(j["iniciar_com_windows"], true);
        EXPECT_EQ(j["widget"], false);
        EXPECT_TRUE(j["claude"].is_object());
    }
    EXPECT_TRUE(plataforma.janelas["nimbra"].visivel);
    EXPECT_TRUE(area()->pronta);
}

// The media thread tells the pages only of changes, and its first record comes at start, before
// the island's page listens: a page that loads (or loads again) is given the last one.
TEST_F(Comandos, ProntaDaAPaginaAUltimaMidia) {
    chamar("pronta");
    EXPECT_TRUE(plataforma.eventos_chamados("midia").empty()) << "nada tocou ainda";

    plataforma.midia = plataforma::LeituraMidia{};
    plataforma.midia->titulo = "Faixa";
    midia::Observador(app).ciclo();
    chamar("pronta");
    const auto e = plataforma.eventos_chamados("midia");
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].alvo, "");
    EXPECT_EQ(e[1].alvo, "nimbra");
    EXPECT_EQ(e[1].dado, e[0].dado);
    EXPECT_EQ(e[1].dado["titulo"], "Faixa");
}

TEST_F(Comandos, ArgumentosAceitosSaoDecodificados) {
    // Integers are numbers too; extra keys are ignored.
    ASSERT_TRUE(chamar("area", R"({"x":182,"y":8.5,"w":96,"h":36,"extra":true})").ok);
    const auto r = area()->copiar();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->x, 182);
    EXPECT_EQ(r->y, 8.5);
    EXPECT_EQ(r->w, 96);
    EXPECT_EQ(r->h, 36);
    ASSERT_TRUE(chamar("urgente", R"({"sim":true})").ok);
    EXPECT_TRUE(area()->urgente);

    const auto d = chamar("decidir", R"({"id":"p9","acao":"permitir"})");
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.corpo, "false");  // nothing waits with that id
}

TEST_F(Comandos, RegistrarTela) {
    ASSERT_TRUE(chamar("registrar_tela", R"({"texto":""})").ok);
    ASSERT_TRUE(chamar("registrar_tela", R"({"texto":"um\ndois"})").ok);
    // A page's text is one line of the log, whatever it holds.
    EXPECT_TRUE(std::regex_match(log(), std::regex("[0-9]+ tela: \n[0-9]+ tela: um\\\\ndois\n"))) << log();
}

}  // namespace
}  // namespace nimbra::teste
