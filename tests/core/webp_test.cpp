// The native half of the WebP conversion: which files are sources, reading them, writing the
// result beside them without ever overwriting anything, and showing it in the file manager.
#include <sys/stat.h>

#include <set>
#include <thread>

#include "apoio.hpp"
#include "app/comandos.hpp"
#include "app/inicio.hpp"
#include "webp/webp.hpp"

namespace nimbra::teste {
namespace {

namespace fs = std::filesystem;

// A body that passes the RIFF/WEBP check, told apart by its tail.
std::string webp_falso(const std::string& resto = "") { return std::string("RIFF\x04\0\0\0WEBPVP8 ", 16) + resto; }

// The page's URI-component encoding of a path.
std::string codificar(const std::string& texto) {
    // The unsigned char keeps isalnum defined and the shift positive for bytes above 127: 0xC3
    // gives indexes 12 and 3, so "%C3". NUL is tested apart because strchr would find it as the
    // end of its own list; it has to come out as "%00" for the test of a path with a NUL inside.
    static const char* HEXA = "0123456789ABCDEF";
    std::string r;
    for (unsigned char c : texto) {
        if (std::isalnum(c) || (c && std::strchr("-_.!~*'()", c))) {
            r += char(c);
        } else {
            r += '%';
            r += HEXA[c >> 4];
            r += HEXA[c & 15];
        }
    }
    return r;
}

// Works in the temporary folder of ComApp. The default image bytes are only the start of a
// signature, enough where the name decides, and salvar sends the source path percent-encoded with
// a raw body, as the page does.
struct Webp : ComApp {
    fs::path imagem(const std::string& nome, const std::string& bytes = "\x89PNG....") {
        gravar_arquivo(pasta.caminho / nome, bytes);
        return pasta.caminho / nome;
    }
    Resultado<Json> salvar(const fs::path& origem, const std::string& corpo = webp_falso()) {
        return webp::salvar_webp(corpo, codificar(origem.string()), true);
    }
    // Lists only the names directly in the folder, so that two listings can be compared to show
    // that a refused save left nothing behind.
    std::set<std::string> arquivos() {
        std::set<std::string> r;
        for (const auto& e : fs::directory_iterator(pasta.caminho)) r.insert(e.path().filename().string());
        return r;
    }
};

TEST(WebpNomes, ExtensoesDeImagem) {
    // The extension is compared without regard to case and belongs to the last component only:
    // "/x.png/foto" has none, "/x/.png" is a hidden file without one, and "/x/foto.png/" ends in
    // an empty name.
    const std::pair<const char*, bool> casos[] = {
        {"/x/foto.png", true},    {"/x/foto.PNG", true},       {"/x/a.b.JfIf", true},  {"/x/f.jpeg", true},
        {"/x/f.jpg", true},       {"/x/f.bmp", true},          {"/x/f.gif", true},     {"/x/f.avif", true},
        {"/x/f.webp", true},      {"/x/foto.txt", false},      {"/x/semponto", false}, {"/x/.png", false},
        {"/x/foto.png/", false},  {"/x.png/foto", false},      {"/x/foto.", false},    {"/x/..", false},
        {"/x/foto.p\xffg", false}, {"/x/foto.svg", false},     {"", false},
    };
    for (const auto& [caminho, esperado] : casos) EXPECT_EQ(webp::eh_imagem(caminho), esperado) << caminho;
}

TEST(WebpNomes, DecodificaOCabecalhoOrigem) {
    // Escapes become bytes first and text afterwards, so "%C3%A9" joins into a single "é". A
    // percent sign without two hexadecimal digits after it stays as written instead of failing the
    // whole path.
    const std::pair<const char*, const char*> casos[] = {
        {"%2Fhome%2Fana%2FF%C3%A9rias%202026%2Fma%C3%A7%C3%A3.png", "/home/ana/Férias 2026/maçã.png"},
        {"/a/100%", "/a/100%"},     // a lone percent sign
        {"/a/%G1.png", "/a/%G1.png"},
        {"/a/%4", "/a/%4"},         // only one character after it
        {"/a/%+A", "/a/%+A"},       // only two hexadecimal digits make a byte
        {"%41%62", "Ab"},
        {"/a/%FF.png", "/a/\xEF\xBF\xBD.png"},  // not UTF-8: a replacement character
        {"", ""},
    };
    for (const auto& [valor, esperado] : casos) EXPECT_EQ(webp::decodificar_origem(valor), esperado) << valor;
}

TEST_F(Webp, LeImagensERecusaOQueNaoE) {
    // The length is given because the bytes include a NUL; without it the string would end after
    // four bytes and the test would not show that reading goes past a NUL.
    const auto png = imagem("Foto.PNG", std::string("\x89PNG\0\1", 6));
    EXPECT_EQ(webp::ler_imagem(png.string()), std::string("\x89PNG\0\1", 6));

    // Refused by name before the file is looked at: a missing .txt is "não é imagem", too.
    const auto txt = imagem("foto.txt", "segredo");
    EXPECT_EQ(webp::ler_imagem(txt.string()).error(), "não é imagem");
    EXPECT_EQ(webp::ler_imagem((pasta.caminho / "nada.txt").string()).error(), "não é imagem");
    EXPECT_EQ(ler_arquivo(txt), "segredo");

    // With an image's name, the failure comes from the system and its own text is passed on. A
    // folder called pasta.png passes the name check too and is refused only as a directory.
    EXPECT_EQ(webp::ler_imagem((pasta.caminho / "nada.png").string()).error(), "No such file or directory");
    fs::create_directory(pasta.caminho / "pasta.png");
    EXPECT_EQ(webp::ler_imagem((pasta.caminho / "pasta.png").string()).error(), "Is a directory");
}

TEST_F(Webp, LimiteDe80MiB) {
    const auto no_limite = imagem("grande.jpg");
    // resize_file lengthens the file with zeros, so the test need not build the bytes itself. The
    // limit is inclusive: exactly this size is read whole, and one byte more is refused.
    fs::resize_file(no_limite, webp::LIMITE_DE_ORIGEM);
    auto lido = webp::ler_imagem(no_limite.string());
    ASSERT_TRUE(lido) << lido.error();
    EXPECT_EQ(lido->size(), webp::LIMITE_DE_ORIGEM);

    const auto demais = imagem("maior.jpg");
    fs::resize_file(demais, webp::LIMITE_DE_ORIGEM + 1);
    EXPECT_EQ(webp::ler_imagem(demais.string()).error(), "imagem grande demais (mais de 80 MB)");
}

// Paths a page could send that name something other than an image file: each one is refused
// and nothing blocks.
// Headers only: a few bytes can announce gigabytes of pixels.
std::string png_de(uint32_t w, uint32_t h) {
    std::string b("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
    for (uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8) b += char(v >> s);
    return b + std::string("\x08\x02\0\0\0", 5);
}

// The explicit lengths keep the zero bytes, and some literals are split so that a hexadecimal
// escape does not swallow the letters after it. Input cut short gives no size rather than a wrong
// one: 23 bytes of PNG miss the last byte of the height, and the short JPEG announces a segment of
// 16 bytes that is not there.
TEST(WebpCabecalhos, DimensoesDeCadaFormato) {
    using D = std::optional<std::pair<uint64_t, uint64_t>>;
    // GIF, BMP and WebP store the low byte first: 30 75 is 0x7530, 30000. The first BMP has height
    // -10000, meaning rows from the top down, and the size is its absolute value; the second has
    // the old 12-byte header with 16-bit fields. VP8L and VP8X store the size minus one, so 0x3FFF
    // is 16384 and 0x752F is 30000. JPEG puts height before width. The AVIF has two ispe boxes,
    // 256 and 30000 wide, and the larger one counts.
    const std::pair<std::string, D> casos[] = {
        {png_de(30000, 30000), std::pair<uint64_t, uint64_t>{30000, 30000}},
        {png_de(640, 480).substr(0, 23), std::nullopt},
        {std::string("GIF89a\x30\x75\x10\x27", 10), std::pair<uint64_t, uint64_t>{30000, 10000}},
        {std::string("BM", 2) + std::string(12, '\0') + std::string("\x28\0\0\0\x30\x75\0\0\xF0\xD8\xFF\xFF", 12),
         std::pair<uint64_t, uint64_t>{30000, 10000}},
        {std::string("BM", 2) + std::string(12, '\0') + std::string("\x0C\0\0\0\x10\0\x20\0\0\0\0\0", 12),
         std::pair<uint64_t, uint64_t>{16, 32}},
        {std::string("RIFF\0\0\0\0WEBPVP8 \0\0\0\0\0\0\0\x9D\x01\x2A\x80\x02\xE0\x01", 30),
         std::pair<uint64_t, uint64_t>{640, 480}},
        {std::string("RIFF\0\0\0\0WEBPVP8L\0\0\0\0\x2F\xFF\xFF\xFF\x0F", 25), std::pair<uint64_t, uint64_t>{16384, 16384}},
        {std::string("RIFF\0\0\0\0WEBPVP8X\0\0\0\0\0\0\0\0\x2F\x75\0\x2F\x75\0", 30),
         std::pair<uint64_t, uint64_t>{30000, 30000}},
        // APP0 first, then a progressive frame header.
        {std::string("\xFF\xD8\xFF\xE0\0\x04" "ab\xFF\xFF\xC2\0\x11\x08\x75\x30\x27\x10\x03", 19),
         std::pair<uint64_t, uint64_t>{10000, 30000}},
        {std::string("\xFF\xD8\xFF\xE0\0\x10", 6), std::nullopt},
        {std::string("\0\0\0\x1C" "ftypavifXXXXmeta", 20) + std::string("\0\0\0\x14ispe\0\0\0\0\0\0\x01\0\0\0\x01\0", 20) +
             std::string("\0\0\0\x14ispe\0\0\0\0\0\0\x75\x30\0\0\x75\x30", 20),
         std::pair<uint64_t, uint64_t>{30000, 30000}},
        {"jpeg", std::nullopt},
    };
    for (const auto& [bytes, esperado] : casos) EXPECT_EQ(webp::dimensoes(bytes), esperado) << bytes.substr(0, 12);
}

// Over the pixel cap the source is refused before the page decodes it; at the cap it is read.
TEST_F(Webp, LimiteDePixelsPeloCabecalho) {
    // 30000 x 30000 is 900 million pixels announced by a file of 29 bytes, so the byte limit alone
    // would let it through.
    const auto grande = imagem("enorme.png", png_de(30000, 30000));
    EXPECT_EQ(webp::ler_imagem(grande.string()).error(), "imagem grande demais (mais de 100 megapixels)");
    const auto no_limite = imagem("no-limite.png", png_de(10000, 10000));
    EXPECT_TRUE(webp::ler_imagem(no_limite.string()));
    // One row more than the cap: 10000 x 10001 is 100,010,000 pixels.
    const auto alem = imagem("alem.png", png_de(10000, 10001));
    EXPECT_FALSE(webp::ler_imagem(alem.string()));
}

TEST_F(Webp, CaminhosQueNaoLevamAUmaImagem) {
    // The file that the path with a NUL would reach: the string ends in ".png", but a system call
    // stops at the NUL and would open "segredo". It has to exist, or that row would fail merely
    // for lack of a file.
    imagem("segredo", "chave");
    imagem("segredo.txt", "chave");
    imagem("real.jpg", "jpeg");
    fs::create_symlink(pasta.caminho / "segredo.txt", pasta.caminho / "chave.png");
    fs::create_symlink(pasta.caminho / "real.jpg", pasta.caminho / "atalho.png");
    fs::create_symlink("/dev/zero", pasta.caminho / "zero.png");
    ASSERT_EQ(::mkfifo((pasta.caminho / "fila.png").c_str(), 0600), 0);

    const std::string p = pasta.caminho.string();
    const std::string recusados[] = {
        p + "/chave.png",                        // a link named as an image, leading to a text file
        p + "/fila.png",                         // a FIFO would block the UI thread
        p + std::string("/segredo\0.png", 13),  // cut short at the system call
        "segredo.png",                           // relative: wherever the program runs
        p + "/zero.png",                         // a link to a device that never ends
    };
    for (const auto& c : recusados) {
        auto r = webp::ler_imagem(c);
        EXPECT_FALSE(r) << c;
        if (!r) {
            // Both texts are accepted because the rows fail at different points: some lead to
            // something that is no image, others to nothing at all.
            EXPECT_TRUE(r.error() == "não é imagem" || r.error() == "No such file or directory") << c << r.error();
        }
        // Saving has to refuse the same paths by itself, since it gets the source from the header
        // and not from an earlier read. The FIFO has no writer, so a blocking open in either call
        // would hang the test.
        auto s = webp::salvar_webp(webp_falso(), codificar(c), true);
        EXPECT_EQ(s.error(), "a origem não é uma imagem que existe") << c;
    }
    // A link to an image is read as that image, and its WebP goes beside the link.
    EXPECT_EQ(webp::ler_imagem(p + "/atalho.png"), "jpeg");
    auto r = salvar(pasta.caminho / "atalho.png");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)["caminho"], p + "/atalho.webp");
    // ".." is resolved by the system, not by name: the file it reaches is what counts.
    fs::create_directory(pasta.caminho / "sub");
    EXPECT_EQ(webp::ler_imagem(p + "/sub/../real.jpg"), "jpeg");
    EXPECT_EQ(webp::ler_imagem(p + "/sub/../segredo.txt").error(), "não é imagem");
}

TEST_F(Webp, SalvaAoLadoComAResposta) {
    const auto origem = imagem("foto.png", std::string(2516582, 'p'));
    const auto corpo = webp_falso("abc");
    auto r = salvar(origem, corpo);
    ASSERT_TRUE(r) << r.error();
    // The whole text is compared, so the order of the keys and the absence of spaces count too.
    // "antes" is the size of the source and "depois" that of the body received, here 16 + 3 = 19
    // bytes.
    EXPECT_EQ(json_compacto(*r), R"({"caminho":")" + (pasta.caminho / "foto.webp").string() +
                                     R"(","antes":2516582,"depois":)" + std::to_string(corpo.size()) + "}");
    EXPECT_EQ(ler_arquivo(pasta.caminho / "foto.webp"), corpo);
    EXPECT_EQ(ler_arquivo(origem), std::string(2516582, 'p'));
}

TEST_F(Webp, CaminhoComAcentosPeloCabecalho) {
    // Accents and spaces travel as percent escapes, which keeps the header ASCII; the folder and
    // the file name must both come back as the same UTF-8 bytes.
    const auto origem = imagem("Férias de verão/maçã.jpeg");
    auto r = salvar(origem);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)["caminho"], (pasta.caminho / "Férias de verão" / "maçã.webp").string());
    EXPECT_TRUE(fs::exists(pasta.caminho / "Férias de verão" / "maçã.webp"));
}

TEST_F(Webp, NomesOcupadosNuncaSaoSobrescritos) {
    const auto origem = imagem("foto.png");
    gravar_arquivo(pasta.caminho / "foto.webp", "um");
    gravar_arquivo(pasta.caminho / "foto (2).webp", "dois");
    // A link left under the next name, leading nowhere yet: writing through it would create
    // a file wherever it points.
    fs::create_symlink(pasta.caminho / "alvo-do-link", pasta.caminho / "foto (3).webp");
    auto r = salvar(origem);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)["caminho"], (pasta.caminho / "foto (4).webp").string());
    EXPECT_EQ(ler_arquivo(pasta.caminho / "foto.webp"), "um");
    EXPECT_EQ(ler_arquivo(pasta.caminho / "foto (2).webp"), "dois");
    EXPECT_FALSE(fs::exists(pasta.caminho / "alvo-do-link"));

    // A WebP source: its own name is taken, so the copy gets a number.
    const auto ja_webp = imagem("x.webp", webp_falso("original"));
    auto w = salvar(ja_webp, webp_falso("nova"));
    ASSERT_TRUE(w) << w.error();
    EXPECT_EQ((*w)["caminho"], (pasta.caminho / "x (2).webp").string());
    EXPECT_EQ(ler_arquivo(ja_webp), webp_falso("original"));
}

TEST_F(Webp, SemNomeLivreFalhaSemSobrescrever) {
    const auto origem = imagem("a.png");
    gravar_arquivo(pasta.caminho / "a.webp", "0");
    // Takes the numbered names up to the last one tried, 9999. Each file holds its own number, so
    // an overwritten one would show, and the search must neither go on to 10000 nor fall back on a
    // used name.
    for (int n = 2; n <= webp::ULTIMO_NUMERO; ++n)
        std::ofstream(pasta.caminho / ("a (" + std::to_string(n) + ").webp")) << n;
    auto r = salvar(origem);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());
    EXPECT_EQ(ler_arquivo(pasta.caminho / "a.webp"), "0");
    EXPECT_EQ(ler_arquivo(pasta.caminho / "a (9999).webp"), "9999");
    EXPECT_FALSE(fs::exists(pasta.caminho / "a (10000).webp"));
}

TEST_F(Webp, SalvamentosAoMesmoTempoNaoSeSobrescrevem) {
    const auto origem = imagem("foto.png");
    constexpr int N = 12;
    // Sized before the threads start, so that each writes only its own element and no lock is
    // needed. The results are read after the joins.
    std::vector<Resultado<Json>> resultados(N);
    std::vector<std::thread> threads;
    for (int i = 0; i < N; ++i)
        threads.emplace_back([&, i] { resultados[i] = salvar(origem, webp_falso("corpo " + std::to_string(i))); });
    for (auto& t : threads) t.join();
    std::set<std::string> caminhos;
    for (int i = 0; i < N; ++i) {
        ASSERT_TRUE(resultados[i]) << resultados[i].error();
        const std::string c = resultados[i]->at("caminho");
        caminhos.insert(c);
        // Checking that a name is free and then creating it in a second step would let two threads
        // choose the same one. Each path must hold its own thread's body, and the set must end
        // with 12 different paths.
        EXPECT_EQ(ler_arquivo(c), webp_falso("corpo " + std::to_string(i)));
    }
    EXPECT_EQ(caminhos.size(), size_t(N));
}

TEST_F(Webp, ErrosNaOrdemCerta) {
    const auto origem = imagem("foto.png");
    const std::string ok = codificar(origem.string());
    const std::string jpeg_no_meio = std::string("RIFF\0\0\0\0\xFF\xD8\xFF\xE0", 12);
    struct Caso {
        const char* nome;
        std::optional<std::string> origem;
        std::string corpo;
        bool bruto;
        const char* erro;
    };
    // Several rows are wrong in more than one way, which fixes the order of the checks: the header
    // first, then the source, then whether the body is raw, and last its content. A missing source
    // sent with "x" as JSON arguments must complain of the source, not of the bytes. The content
    // check needs 12 bytes, with RIFF at 0 and WEBP at 8, so 11 bytes fail even with a good start.
    const Caso casos[] = {
        {"sem cabeçalho", std::nullopt, webp_falso(), true, "faltou o arquivo de origem"},
        {"byte de controle", ok + "\x7f", webp_falso(), true, "faltou o arquivo de origem"},
        {"byte não ASCII", origem.string() + "\xC3\xA9", webp_falso(), true, "faltou o arquivo de origem"},
        {"nova linha", ok + "\n", webp_falso(), true, "faltou o arquivo de origem"},
        {"origem que não existe", codificar((pasta.caminho / "nada.png").string()), "x", false,
         "a origem não é uma imagem que existe"},
        {"origem que não é imagem", codificar((pasta.caminho / "foto.txt").string()), "x", false,
         "a origem não é uma imagem que existe"},
        {"argumentos JSON", ok, "{}", false, "faltaram os bytes da imagem"},
        {"11 bytes", ok, webp_falso().substr(0, 11), true, "o conteúdo não é WebP"},
        {"JPEG nos bytes 8 a 11", ok, jpeg_no_meio, true, "o conteúdo não é WebP"},
        {"sem RIFF", ok, "RIFX" + webp_falso().substr(4), true, "o conteúdo não é WebP"},
    };
    // Created so that its row is refused for not being an image rather than for being absent, and
    // before the listing, so that it does not count as a change.
    imagem("foto.txt");
    const auto antes = arquivos();
    for (const auto& c : casos) {
        auto r = webp::salvar_webp(c.corpo, c.origem, c.bruto);
        ASSERT_FALSE(r) << c.nome;
        EXPECT_EQ(r.error(), c.erro) << c.nome;
    }
    EXPECT_EQ(arquivos(), antes);
    // A tab is allowed in the header (and here names nothing).
    EXPECT_EQ(webp::salvar_webp(webp_falso(), ok + "\t", true).error(), "a origem não é uma imagem que existe");
}

TEST_F(Webp, PeloDespachante) {
    registrar_estado_inicial(app);
    const auto origem = imagem("foto.png", "PNG!");
    // The map stands for the request's headers; left out, the command sees no `origem`.
    auto chamar = [&](const std::string& nome, const std::string& corpo, std::map<std::string, std::string> cab = {}) {
        return despachar_e_esperar(app, plataforma::Chamada{"nimbra", nome, corpo, std::move(cab)});
    };
    auto lido = chamar("ler_imagem", Json{{"caminho", origem.string()}}.dump());
    // The image goes back as raw bytes, not wrapped in JSON.
    EXPECT_TRUE(lido.ok && lido.bruto);
    EXPECT_EQ(lido.corpo, "PNG!");

    const std::string ok = codificar(origem.string());
    EXPECT_EQ(chamar("salvar_webp", webp_falso()).corpo, "faltou o arquivo de origem");
    // The content type decides how the body is taken: as JSON it is arguments and carries no
    // image, while application/octet-stream below makes it the WebP itself.
    EXPECT_EQ(chamar("salvar_webp", "{}", {{"origem", ok}, {"content-type", "application/json"}}).corpo,
              "faltaram os bytes da imagem");
    auto salvo = chamar("salvar_webp", webp_falso(), {{"origem", ok}, {"content-type", "application/octet-stream"}});
    ASSERT_TRUE(salvo.ok) << salvo.corpo;
    EXPECT_EQ(Json::parse(salvo.corpo)["caminho"], (pasta.caminho / "foto.webp").string());

    // Shown in the file manager only when it exists; the answer is null either way.
    EXPECT_EQ(chamar("abrir_pasta", Json{{"caminho", (pasta.caminho / "foto.webp").string()}}.dump()).corpo, "null");
    EXPECT_EQ(chamar("abrir_pasta", Json{{"caminho", (pasta.caminho / "nada.webp").string()}}.dump()).corpo, "null");
    EXPECT_EQ(plataforma.mostrados_no_gerenciador, std::vector<fs::path>{pasta.caminho / "foto.webp"});
}

}  // namespace
}  // namespace nimbra::teste
