// The pages' way to the layer and back: the app's own scheme (page files, page commands, shell
// requests), script messages, and events handed to the pages.
#include <cstdio>
#include <thread>

#include "base/sistema.hpp"
#include "base/texto.hpp"
#include "plataforma/gtk/janela_gtk.hpp"

namespace nimbra::plataforma {

namespace {

// With the developer switch on, each page command is written to the error stream as the events
// are: what the pages asked can be followed from outside (a long body, raw bytes, is left out).
void relatar_comando(const Chamada& c) {
    if (!g_getenv("NIMBRA_DEPURAR")) return;
    std::fprintf(stderr, "comando %s %s %s\n", c.janela.c_str(), c.nome.c_str(),
                 c.corpo.size() <= 300 && utf8_valido(c.corpo) ? c.corpo.c_str() : "…");
}

void responder_pedido(WebKitURISchemeRequest* pedido, int status, const char* motivo, const std::string& tipo,
                      std::string corpo) {
    auto* dados = new std::string(std::move(corpo));
    const auto tamanho = dados->size();
    GBytes* bytes = g_bytes_new_with_free_func(dados->data(), tamanho,
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, dados);
    GInputStream* fluxo = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* resposta = webkit_uri_scheme_response_new(fluxo, gint64(tamanho));
    webkit_uri_scheme_response_set_status(resposta, guint(status), motivo);
    webkit_uri_scheme_response_set_content_type(resposta, tipo.c_str());
    SoupMessageHeaders* cabecalhos = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(cabecalhos, "Content-Type", tipo.c_str());
    soup_message_headers_replace(cabecalhos, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(resposta, cabecalhos);
    webkit_uri_scheme_request_finish_with_response(pedido, resposta);
    g_object_unref(resposta);
    g_object_unref(fluxo);
}

void responder_erro(WebKitURISchemeRequest* pedido, int status, const std::string& texto) {
    responder_pedido(pedido, status, status == 404 ? "Not Found" : "Bad Request", "application/json",
                     json_compacto(Json(texto)));
}

std::string ler_corpo(WebKitURISchemeRequest* pedido) {
    std::string corpo;
    GInputStream* fluxo = webkit_uri_scheme_request_get_http_body(pedido);
    if (!fluxo) return corpo;
    char bloco[65536];
    for (;;) {
        gssize n = g_input_stream_read(fluxo, bloco, sizeof bloco, nullptr, nullptr);
        if (n <= 0) break;
        corpo.append(bloco, size_t(n));
    }
    g_object_unref(fluxo);
    return corpo;
}

std::map<std::string, std::string> ler_cabecalhos(WebKitURISchemeRequest* pedido) {
    std::map<std::string, std::string> r;
    SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(pedido);
    if (!h) return r;
    soup_message_headers_foreach(
        h,
        [](const char* nome, const char* valor, gpointer dado) {
            std::string n = nome;
            for (auto& c : n) c = char(g_ascii_tolower(c));
            (*static_cast<std::map<std::string, std::string>*>(dado))[n] = valor;
        },
        &r);
    return r;
}

// The page's encoding step comes here when the web view's own encoder gives PNG for WebP: either
// with an image file's bytes (decoded, scaled and encoded here in one go, so no picture's worth of
// pixels has to cross from the page) or, for what this side cannot decode, with a canvas's RGBA
// pixels. Sizes and the quality (0 to 1) come as headers.
void codificar_fora_da_ui(PlataformaGtk& eu, WebKitURISchemeRequest* pedido,
                          std::function<Resultado<std::string>()> trabalho) {
    // Encoding a large picture takes seconds: not on the UI thread.
    g_object_ref(pedido);
    std::thread([&eu, pedido, trabalho = std::move(trabalho)]() {
        nomear_thread("webp");
        auto bytes = trabalho();
        eu.no_ui([pedido, bytes = std::move(bytes)]() mutable {
            if (bytes)
                responder_pedido(pedido, 200, "OK", "application/octet-stream", std::move(*bytes));
            else
                responder_erro(pedido, 400, bytes.error());
            g_object_unref(pedido);
        });
    }).detach();
}

void responder_webp(PlataformaGtk& eu, WebKitURISchemeRequest* pedido, bool de_arquivo) {
    auto cabecalhos = ler_cabecalhos(pedido);
    auto numero = [&](const char* nome) {
        auto it = cabecalhos.find(nome);
        return it == cabecalhos.end() ? -1.0 : g_ascii_strtod(it->second.c_str(), nullptr);
    };
    const double qualidade = numero("x-qualidade");
    if (de_arquivo) {
        const double lado = numero("x-lado-maximo");
        if (!(lado >= 1 && lado <= 16383 && qualidade >= 0 && qualidade <= 1)) {
            responder_erro(pedido, 400, "imagem inválida para WebP");
            return;
        }
        codificar_fora_da_ui(eu, pedido, [&eu, imagem = ler_corpo(pedido), lado, qualidade] {
            return eu.codificar_webp_de_imagem(imagem, uint32_t(lado), float(qualidade * 100));
        });
        return;
    }
    const double largura = numero("x-largura"), altura = numero("x-altura");
    if (!(largura >= 1 && largura <= 16383 && altura >= 1 && altura <= 16383 && qualidade >= 0 && qualidade <= 1)) {
        responder_erro(pedido, 400, "imagem inválida para WebP");
        return;
    }
    codificar_fora_da_ui(eu, pedido, [&eu, rgba = ler_corpo(pedido), largura, altura, qualidade] {
        return eu.codificar_webp(rgba, uint32_t(largura), uint32_t(altura), float(qualidade * 100));
    });
}

}  // namespace

void PlataformaGtk::Paginas::registrar_esquema(PlataformaGtk& plataforma) {
    WebKitSecurityManager* seguranca = webkit_web_context_get_security_manager(plataforma.interno_->contexto);
    webkit_security_manager_register_uri_scheme_as_secure(seguranca, ESQUEMA);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(seguranca, ESQUEMA);
    webkit_web_context_register_uri_scheme(
        plataforma.interno_->contexto, ESQUEMA,
        [](WebKitURISchemeRequest* pedido, gpointer p) {
            auto* eu = static_cast<PlataformaGtk*>(p);
            auto* j = eu->interno_->achar_por_vista(webkit_uri_scheme_request_get_web_view(pedido));
            // Only the app's own pages, in its own windows, may reach files and commands.
            if (!j) {
                responder_erro(pedido, 403, "proibido");
                return;
            }
            std::string caminho = webkit_uri_scheme_request_get_path(pedido);
            if (!caminho.empty() && caminho.front() == '/') caminho.erase(0, 1);

            if (caminho.starts_with("ipc/")) {
                Chamada c{j->rotulo, caminho.substr(4), ler_corpo(pedido), ler_cabecalhos(pedido)};
                relatar_comando(c);
                g_object_ref(pedido);
                auto responder = [eu, pedido](Resposta r) {
                    eu->no_ui([pedido, r = std::move(r)] {
                        if (r.ok)
                            responder_pedido(pedido, 200, "OK", r.bruto ? "application/octet-stream" : "application/json",
                                             r.corpo);
                        else
                            responder_erro(pedido, 400, r.corpo);
                        g_object_unref(pedido);
                    });
                };
                if (eu->tratador_comandos_)
                    eu->tratador_comandos_(c, responder);
                else
                    responder(Resposta::falha("comandos indisponíveis"));
                return;
            }
            if (caminho == "shell/webp" || caminho == "shell/webp-de-imagem") {
                responder_webp(*eu, pedido, caminho == "shell/webp-de-imagem");
                return;
            }
            if (caminho.starts_with("shell/")) {
                Json corpo = Json::parse(ler_corpo(pedido), nullptr, false);
                if (!corpo.is_object()) corpo = Json::object();
                Resultado<> feito;
                if (caminho == "shell/emitir" && corpo.value("rotulo", Json()).is_string() &&
                    corpo.value("evento", Json()).is_string())
                    eu->emitir_para(corpo["rotulo"].get<std::string>(), corpo["evento"].get<std::string>(),
                                    corpo.value("dado", Json()));
                else if (caminho == "shell/arrastar")
                    feito = eu->iniciar_arrasto(j->rotulo);
                else if (caminho == "shell/redimensionar")
                    feito = eu->iniciar_redimensionar(
                        j->rotulo, corpo.value("borda", Json("")).is_string() ? corpo.value("borda", std::string()) : "");
                else
                    feito = erro("pedido desconhecido: " + caminho);
                if (feito)
                    responder_pedido(pedido, 200, "OK", "application/json", "null");
                else
                    responder_erro(pedido, 400, feito.error());
                return;
            }
            if (caminho.empty()) caminho = "index.html";
            auto arquivo = eu->arquivos_ ? eu->arquivos_(caminho) : std::nullopt;
            if (!arquivo) {
                responder_erro(pedido, 404, "não encontrado: " + caminho);
                return;
            }
            responder_pedido(pedido, 200, "OK", arquivo->tipo, std::string(arquivo->dados));
        },
        &plataforma, nullptr);
}

void PlataformaGtk::Paginas::ouvir_mensagens(PlataformaGtk& plataforma, WebKitUserContentManager* conteudo) {
    // A command the page sends without waiting for its answer (a decision on a card): a script
    // message goes from the web process straight to this one, where a request on the app's scheme
    // goes through the network process first. The message is the JSON text {"nome", "args"}.
    g_signal_connect(
        conteudo, "script-message-received::nimbra",
        sinal(+[](WebKitUserContentManager* c, WebKitJavascriptResult* resultado, gpointer p) {
            auto* eu = static_cast<PlataformaGtk*>(p);
            JanelaGtk* j = nullptr;
            for (auto& [_, janela] : eu->interno_->janelas)
                if (webkit_web_view_get_user_content_manager(janela->vista) == c) j = janela.get();
            JSCValue* valor = webkit_javascript_result_get_js_value(resultado);
            if (!j || !eu->tratador_comandos_ || !jsc_value_is_string(valor)) return;
            gchar* texto = jsc_value_to_string(valor);
            Json msg = Json::parse(texto, nullptr, false);
            g_free(texto);
            if (!msg.is_object() || !msg.value("nome", Json()).is_string()) return;
            Chamada chamada{j->rotulo, msg["nome"].get<std::string>(), json_compacto(msg.value("args", Json::object())), {}};
            relatar_comando(chamada);
            eu->tratador_comandos_(chamada, [nome = chamada.nome](Resposta r) {
                if (!r.ok) g_printerr("nimbra: %s: %s\n", nome.c_str(), r.corpo.c_str());
            });
        }),
        &plataforma);
    webkit_user_content_manager_register_script_message_handler(conteudo, "nimbra");
}

void PlataformaGtk::emitir_na_ui(const std::string& rotulo, const std::string& evento, const Json& dado) {
    const std::string script = "window.__nimbra&&window.__nimbra.receber(" + json_compacto(Json(evento)) + "," +
                               json_compacto(dado) + ")";
    // With the developer switch on, every event handed to the pages is also written to the error
    // stream, one line each, so what the pages were told can be followed from outside.
    if (g_getenv("NIMBRA_DEPURAR"))
        std::fprintf(stderr, "evento %s %s %s\n", rotulo.empty() ? "*" : rotulo.c_str(), evento.c_str(),
                     json_compacto(dado).c_str());
    for (auto& [r, j] : interno_->janelas)
        if (rotulo.empty() || r == rotulo)
            webkit_web_view_evaluate_javascript(j->vista, script.c_str(), gssize(script.size()), nullptr, nullptr,
                                                nullptr, nullptr, nullptr);
}

}  // namespace nimbra::plataforma
