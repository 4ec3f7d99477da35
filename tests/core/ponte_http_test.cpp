/*
 * Exercises the bridge's HTTP side at two levels. The ComPonte tests send raw bytes to a running
 * server through trocar or a Cliente, then compare the whole answer and the events recorded in
 * plataforma. The plain tests call the parsing pieces directly, with no socket: request reader,
 * head parser, number readers, chunk decoder and UTF-8 repair. Rules seen from outside in the big
 * table, such as signs, overflow and repeated headers, are pinned again there on the function
 * alone. Server, event list and pending requests are shared by the table's cases, so events are
 * cleared before a case and read only once the server is idle.
 */
#include "base/texto.hpp"
#include "ponte/http.hpp"

#include "ponte_apoio.hpp"

namespace nimbra::teste {
namespace {

using ponte::DecodificadorChunks;

// Compared byte for byte as the body of a 200 answer, so key order, spacing and the version text
// all count.
const std::string SAUDE = R"({"app":"nimbra-zorvane","versao":"0.1.0"})";
// The length is written by hand in the requests below, as Content-Length 26 and as chunk size 1a
// (16 + 10 = 26). Changing this text means changing those too.
const std::string PARADA = R"({"hook_event_name":"Stop"})";  // 26 bytes

// Raw requests against the real bridge: the exact answer (empty: closed without one) and which
// `claude` event, if any, the request caused.
TEST_F(ComPonte, PedidosBrutosESuasRespostas) {
    // GET /saude whose head, empty line included, is `n` bytes long.
    const auto cabeca_de = [&](size_t n) {
        std::string r = "GET /saude HTTP/1.1\r\n" + host() + "X: ";
        // The 4 bytes left out are the CR LF CR LF added on return. `n` must be at least r.size()
        // + 4: the subtraction is unsigned and would wrap to a huge length.
        r += std::string(n - r.size() - 4, 'a');
        return r + "\r\n\r\n";
    };
    struct Caso {
        const char* nome;
        std::string pedido;
        std::string esperado;
        // nullopt demands that no `claude` event was emitted; it does not mean "not checked".
        std::optional<std::string> evento = std::nullopt;  // hook_event_name of the `claude` emitted
    };
    // An empty `fechado` is what trocar gives when the connection ends without an answer, which
    // differs from `ok`, a full 200 answer with an empty body.
    const std::string ok = resposta("200 OK"), nao_achado = resposta("404 Not Found"),
                      proibido = resposta("403 Forbidden"), invalido = resposta("400 Bad Request"), fechado = "";
    // Every case but those about Host carries the Host line of a hook.
    const std::string evento = "POST /claude/evento HTTP/1.1\r\n" + host();
    // Leaves the head open right after the request line, so that a case can add a Host line of its
    // own or none.
    const std::string sem_host = "POST /claude/evento HTTP/1.1\r\n";
    // Some rows pin the order of the checks: an Origin on an unknown route gives 403, not 404.
    // Lengths are counted in bytes: "não" takes 4, and the deep JSON is 14 + 200000 + 1 = 200015.
    // A Content-Length of 4194305 is one past 4 MiB. In the repeated header, 999 would leave the
    // bridge waiting for bytes that never come, so an answer shows that 26 was used. A sign is
    // refused in Content-Length but accepted in a chunk size, where "+d" and "+D" are two halves
    // of 13 bytes.
    const std::vector<Caso> casos = {
        {"saúde", "GET /saude HTTP/1.1\r\n" + host() + "\r\n", resposta("200 OK", SAUDE)},
        {"saúde com consulta", "GET /saude?x=1 HTTP/1.1\r\n" + host() + "\r\n", nao_achado},
        {"saúde por POST", "POST /saude HTTP/1.1\r\n" + host() + "Content-Length: 0\r\n\r\n", nao_achado},
        {"método em minúsculas", "post /claude/evento HTTP/1.1\r\n" + host() + "Content-Length: 26\r\n\r\n" + PARADA,
         nao_achado},
        {"rota desconhecida", "GET / HTTP/1.1\r\n" + host() + "\r\n", nao_achado},
        {"linha de pedido vazia", "\r\n" + host() + "\r\n", nao_achado},
        {"qualquer espaço Unicode separa", "GET\t \xC2\xA0/saude HTTP/1.1\r\n" + host() + "\r\n", resposta("200 OK", SAUDE)},
        {"UTF-8 inválido na cabeça", "GET /sa\xFFude HTTP/1.1\r\n" + host() + "X-\xC3: \xE0\x80\r\n\r\n", nao_achado},
        {"Origin null", "GET /saude HTTP/1.1\r\n" + host() + "Origin: null\r\n\r\n", proibido},
        {"Origin vazio num evento", evento + "Origin:\r\nContent-Length: 26\r\n\r\n" + PARADA, proibido},
        {"Origin numa rota desconhecida", "GET /nada HTTP/1.1\r\n" + host() + "orIGin: http://exemplo.com\r\n\r\n",
         proibido},
        {"Origin numa permissão",
         "POST /claude/permissao HTTP/1.1\r\n" + host() + "Origin: x\r\nContent-Length: 2\r\n\r\n{}", proibido},
        // A page that rebinds a name of its own to 127.0.0.1 sends that name; a request without
        // Host is no hook's.
        {"sem Host", sem_host + "Content-Length: 26\r\n\r\n" + PARADA, proibido},
        {"Host sem porta", sem_host + "Host: 127.0.0.1\r\nContent-Length: 26\r\n\r\n" + PARADA, proibido},
        {"Host de outro nome", sem_host + "Host: ataque.exemplo.com:" + std::to_string(porta()) +
                                   "\r\nContent-Length: 26\r\n\r\n" + PARADA, proibido},
        {"Host de outra porta", sem_host + "Host: 127.0.0.1:1\r\nContent-Length: 26\r\n\r\n" + PARADA, proibido},
        {"Host localhost em maiúsculas", sem_host + "Host: LocalHost:" + std::to_string(porta()) +
                                             "\r\nContent-Length: 26\r\n\r\n" + PARADA, ok, "Stop"},
        // Refused on the head: the body is never waited for.
        {"Host errado e corpo que nunca chega", sem_host + "Host: x\r\nContent-Length: 999\r\n\r\n", proibido},
        {"nome do cabeçalho em maiúsculas", evento + "CONTENT-LENGTH: 26\r\n\r\n" + PARADA, ok, "Stop"},
        {"Content-Length com sinal", evento + "Content-Length: +26\r\n\r\n" + PARADA, invalido},
        {"Content-Length que não é número", evento + "Content-Length: 2 6\r\n\r\n" + PARADA, invalido},
        {"Content-Length vazio", evento + "Content-Length:\r\n\r\n" + PARADA, invalido},
        {"Content-Length negativo", evento + "Content-Length: -1\r\n\r\n" + PARADA, invalido},
        {"Content-Length acima de 64 bits", evento + "Content-Length: 99999999999999999999\r\n\r\n", invalido},
        {"sem Content-Length nem chunks", evento + "\r\n", ok},
        {"corpo além do Content-Length é cortado", evento + "Content-Length: 26\r\n\r\n" + PARADA + "lixo", ok, "Stop"},
        {"cabeçalho repetido: vale o último", evento + "Content-Length: 999\r\nContent-Length: 26\r\n\r\n" + PARADA,
         ok, "Stop"},
        {"CHUNKED, extensão, sem CR LF final", evento + "Transfer-Encoding: CHUNKED\r\n\r\n1a;ext=1\r\n" + PARADA + "\r\n0\r\n",
         ok, "Stop"},
        {"chunks com sinal", evento + "Transfer-Encoding: chunked\r\n\r\n+d\r\n{\"hook_event_\r\n+D\r\nname\":\"Stop\"}\r\n0\r\n\r\n",
         ok, "Stop"},
        {"gzip, chunked não é chunked", evento + "Transfer-Encoding: gzip, chunked\r\nContent-Length: 26\r\n\r\n" + PARADA,
         ok, "Stop"},
        {"corpo que não é JSON", evento + "Content-Length: 4\r\n\r\nnão", ok},
        {"UTF-8 inválido no JSON", evento + "Content-Length: 23\r\n\r\n{\"hook_event_name\":\"\xff\"}", ok},
        {"JSON fundo demais", "POST /claude/permissao HTTP/1.1\r\n" + host() + "Content-Length: 200015\r\n\r\n{\"tool_input\":" +
                                  std::string(100000, '[') + std::string(100000, ']') + "}",
         ok},
        {"permissão sem corpo", "POST /claude/permissao HTTP/1.1\r\n" + host() + "\r\n", ok},
        {"permissão que não é JSON", "POST /claude/permissao HTTP/1.1\r\n" + host() + "Content-Length: 1\r\n\r\n{", ok},
        // Valid JSON that is not an object has no request in it: no blank card.
        {"permissão que é uma lista", "POST /claude/permissao HTTP/1.1\r\n" + host() + "Content-Length: 2\r\n\r\n[]", ok},
        {"permissão que é um texto", "POST /claude/permissao HTTP/1.1\r\n" + host() + "Content-Length: 3\r\n\r\n\"x\"", ok},
        {"Content-Length acima do limite", evento + "Content-Length: 4194305\r\n\r\n{}", fechado},
        {"cabeça de 70 000 bytes sem linha vazia", "GET /" + std::string(70000, 'a'), fechado},
        // The head limit counts every byte up to the empty line, whatever the reads bring.
        {"cabeça de 64 KiB e um byte", cabeca_de(ponte::LIMITE_DA_CABECA + 1), fechado},
        {"cabeça de exatamente 64 KiB", cabeca_de(ponte::LIMITE_DA_CABECA), resposta("200 OK", SAUDE)},
        {"corpo curto e depois silêncio", evento + "Content-Length: 26\r\n\r\n{\"hook", fechado},
        {"tamanho de chunk acima de 64 bits", evento + "Transfer-Encoding: chunked\r\n\r\n10000000000000000\r\nx", fechado},
        {"chunk do tamanho máximo", evento + "Transfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\nabc", fechado},
        {"sinal sozinho", evento + "Transfer-Encoding: chunked\r\n\r\n+\r\n\r\n0\r\n\r\n", fechado},
    };
    for (const auto& c : casos) {
        {
            // The lock guards the recorded events. Without the clear, an event from an earlier
            // case would be counted in this one.
            std::lock_guard t(plataforma.mutex);
            plataforma.eventos.clear();
        }
        EXPECT_EQ(trocar(c.pedido), c.esperado) << c.nome;
        // Must come before the events are read: an empty list proves nothing while a connection
        // may still be handled.
        servidor->esperar_ociosa();
        const auto emitidos = eventos("claude");
        if (c.evento) {
            // ASSERT, not EXPECT, because the next line indexes element 0. A failure here ends the
            // whole table, not just this case.
            ASSERT_EQ(emitidos.size(), 1u) << c.nome;
            EXPECT_EQ(emitidos[0].dado["evento"], *c.evento) << c.nome;
        } else {
            EXPECT_TRUE(emitidos.empty()) << c.nome;
        }
        // Holds for the /claude/permissao rows too: a body with no usable request in it is
        // answered 200 and never announced as a card.
        EXPECT_TRUE(eventos("permissao").empty()) << c.nome;
    }
    // None of the permission rows may leave a request registered as waiting.
    EXPECT_EQ(pendentes->quantos(), 0u);
}

TEST_F(ComPonte, CorpoDeExatamenteQuatroMiBELido) {
    abrir({10s, 120s});  // the whole request must arrive within the deadline, on a busy machine too
    std::string corpo = R"({"hook_event_name":"Stop","x":")";
    // The 2 bytes left out are the closing quote and brace. The opening text takes 31 bytes, so
    // 4194304 - 31 - 2 = 4194271 letters bring the body exactly to the limit, the last size
    // accepted.
    corpo += std::string(ponte::LIMITE_DO_CORPO - corpo.size() - 2, 'a') + "\"}";
    ASSERT_EQ(corpo.size(), ponte::LIMITE_DO_CORPO);
    EXPECT_EQ(trocar(post("/claude/evento", corpo)), resposta("200 OK"));
    EXPECT_EQ(evento("claude")["evento"], "Stop");
}

// The bridge waits for the rest of a body that arrives late, and answers once it is whole.
TEST_F(ComPonte, CorpoEmDuasPartesEsperaOResto) {
    Cliente c(porta());
    const auto pedido = post("/claude/evento", PARADA);
    // Holds back the last 10 bytes of the 26-byte body, so the head is complete and only the body
    // is short.
    c.enviar(pedido.substr(0, pedido.size() - 10));
    // The pause has to stay below the request's deadline, or the bridge would close the connection
    // instead of waiting.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(c.nada_chegou());
    c.enviar(pedido.substr(pedido.size() - 10));
    EXPECT_EQ(c.receber_tudo(), resposta("200 OK"));
    EXPECT_EQ(evento("claude")["evento"], "Stop");
}

TEST(LerRequisicao, ByteAByteDaOMesmoQueTudoDeUmaVez) {
    const std::string bruto =
        "POST /claude/evento HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5;a=b\r\nhello\r\n3\r\n!!!\r\n0\r\n";
    auto ler_de = [](const std::string& s, size_t passo) {
        // Stands in for a socket read: it hands over at most `passo` bytes and returns 0 at the
        // end of the text. The text is captured by copy because the reader outlives the call, and
        // `pos` moves on with each read, so a reader serves one request only.
        return [s, passo, pos = size_t(0)](char* d, size_t max) mutable -> long {
            const size_t n = std::min({passo, max, s.size() - pos});
            std::memcpy(d, s.data() + pos, n);
            pos += n;
            return static_cast<long>(n);
        };
    };
    // One byte at a time splits every line ending. With 7, the ninth read can bring bytes 57 to
    // 63: the last 4 of the 60-byte head and "5;a" of the first chunk line, so body bytes arriving
    // with the head must be kept. 8192 is longer than the whole text.
    for (size_t passo : {size_t(1), size_t(7), size_t(8192)}) {
        auto req = ponte::ler_requisicao(ler_de(bruto, passo));
        ASSERT_TRUE(req) << passo;
        EXPECT_EQ(req->metodo, "POST");
        EXPECT_EQ(req->rota, "/claude/evento");
        EXPECT_EQ(req->corpo, "hello!!!") << passo;
    }
    // End of stream before the head is complete: nothing.
    EXPECT_FALSE(ponte::ler_requisicao(ler_de("GET /saude HTTP/1.1\r\n", 4)));
}

TEST(AnalisarCabeca, CabecalhosAparadosEmMinusculasOUltimoVale) {
    // Only the first colon separates name from value, so "A: b: c" gives "b: c". A line without a
    // colon is dropped, and words after the route are ignored.
    const auto r = ponte::analisar_cabeca(
        "GET   /x?y=1  HTTP/1.1 mais coisas\r\n  X-Nome :  valor  \r\nsem dois pontos\r\nx-nome: outro\r\nA: b: c\r\n"
        "Vazio:");
    EXPECT_EQ(r.metodo, "GET");
    // The query stays in the route, which is why "/saude?x=1" is not found in the table above.
    EXPECT_EQ(r.rota, "/x?y=1");
    const std::map<std::string, std::string> esperados{{"x-nome", "outro"}, {"a", "b: c"}, {"vazio", ""}};
    EXPECT_EQ(r.cabecalhos, esperados);
    // A request line with a single word is no error here: the route is just empty.
    EXPECT_EQ(ponte::analisar_cabeca("GET").rota, "");
}

TEST(Numeros, DecimalEHexadecimal) {
    struct Caso {
        const char* texto;
        std::optional<uint64_t> decimal, hexa;
    };
    // The same digits can fit one base and overflow the other: "10000000000000000" is 10^16 in
    // decimal, but 16^16 = 2^64 in hexadecimal, one past UINT64_MAX. Overflow gives nullopt, never
    // a wrapped or clamped value, and so does a sign with no digits.
    const Caso casos[] = {
        {"12", 12, 0x12},
        {"+12", 12, 0x12},
        {"+", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"-1", std::nullopt, std::nullopt},
        {"1 2", std::nullopt, std::nullopt},
        {"aF", std::nullopt, 0xaf},
        {"18446744073709551615", UINT64_MAX, std::nullopt},
        {"18446744073709551616", std::nullopt, std::nullopt},
        {"ffffffffffffffff", std::nullopt, UINT64_MAX},
        {"10000000000000000", 10000000000000000ull, std::nullopt},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(ponte::ler_decimal(c.texto), c.decimal) << c.texto;
        EXPECT_EQ(ponte::ler_hexadecimal(c.texto), c.hexa) << c.texto;
    }
}

TEST(Chunks, Decodificacao) {
    struct Caso {
        const char* nome;
        std::string bruto;
        bool completo;
        std::string corpo;
    };
    // The body is complete as soon as the size 0 line ends, so neither a final CR LF nor trailers
    // are needed. In the last case the size is 2^64 - 1: adding the 2 bytes after the data would
    // wrap to 1, and a bounds check made on that sum would wrongly find enough data.
    const Caso casos[] = {
        {"extensão e sem CR LF final", "5;ext=1\r\nhello\r\n0\r\n", true, "hello"},
        {"os dois bytes depois dos dados não são conferidos", "5\r\nhelloXY0\r\n", true, "hello"},
        {"sinal, espaços e maiúsculas", "+5\r\nhello\r\n A \r\n0123456789\r\n0\r\n", true, "hello0123456789"},
        {"trailers não são lidos", "0;x\r\nTrailer: y\r\n", true, ""},
        {"falta a linha de tamanho 0", "5\r\nhello\r\n", false, ""},
        {"dados incompletos", "5\r\nhell", false, ""},
        {"faltam os dois bytes depois dos dados", "5\r\nhello", false, ""},
        {"linha de tamanho sem fim", "5", false, ""},
        {"linha vazia", "\r\n", false, ""},
        {"sinal sozinho", "+\r\n", false, ""},
        {"dígito inválido", "5g\r\nhello\r\n0\r\n", false, ""},
        {"UTF-8 inválido", "5\xff\r\nhello\r\n0\r\n", false, ""},
        {"acima de 64 bits", "10000000000000000\r\n", false, ""},
        {"máximo de 64 bits sem dados", "ffffffffffffffff\r\nabc", false, ""},
    };
    for (const auto& c : casos) {
        // A new decoder for each case, since it keeps its progress between calls.
        DecodificadorChunks d;
        EXPECT_EQ(d.avancar(c.bruto), c.completo) << c.nome;
        // What corpo() holds before the end is reached is not pinned.
        if (c.completo) {
            EXPECT_EQ(d.corpo(), c.corpo) << c.nome;
        }
    }
}

// Fed as the bytes arrive, the decoder ends where decoding everything at once would.
TEST(Chunks, AosPoucosComoChegam) {
    const std::string bruto = "3\r\nabc\r\n4;x\r\ndefg\r\n0\r\n";
    DecodificadorChunks d;
    // Each call gets everything received so far, from the first byte, not just the new part. The
    // longest prefix tried ends in "0\r", which is still not enough.
    for (size_t n = 0; n < bruto.size(); ++n) EXPECT_FALSE(d.avancar(std::string_view(bruto).substr(0, n))) << n;
    EXPECT_TRUE(d.avancar(bruto));
    EXPECT_EQ(d.corpo(), "abcdefg");

    DecodificadorChunks ruim;
    EXPECT_FALSE(ruim.avancar("x\r\n"));
    // A bad size line is final: a decoder that skipped "x" would read the 0 line after it and
    // report a complete body.
    EXPECT_FALSE(ruim.avancar("x\r\n0\r\n"));
}

TEST(Utf8, SubstituicaoPorSubparteMaximal) {
    struct Caso {
        std::string entrada, saida;
    };
    // U+FFFD, the replacement character, in UTF-8.
    const std::string R = "\xEF\xBF\xBD";
    // A sequence cut short but valid so far becomes one replacement. When the second byte is not
    // allowed after the first, as 80 after E0, A0 after ED or 90 after F4, the first byte is
    // replaced alone and each stray continuation byte after it too. The literal "a\xFF" "b" is
    // split because the b would otherwise be read as part of the hex escape.
    const Caso casos[] = {
        {"ação", "ação"},
        {"a\xFF" "b", "a" + R + "b"},
        {"\xE2\x82", R},                     // truncated three-byte sequence: one replacement
        {"\xE0\x80\x80", R + R + R},         // overlong: each byte on its own
        {"\xED\xA0\x80", R + R + R},         // surrogate
        {"\xF4\x90\x80\x80", R + R + R + R}, // above U+10FFFF
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : casos) EXPECT_EQ(utf8_com_substituicao(c.entrada), c.saida);
}

}  // namespace
}  // namespace nimbra::teste
