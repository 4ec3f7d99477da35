#include "ponte/ponte.hpp"

#include <thread>

#include "base/log.hpp"
#include "base/sistema.hpp"
#include "base/texto.hpp"
#include "ponte/http.hpp"

namespace nimbra::ponte {

namespace {

constexpr std::string_view OK = "200 OK";
constexpr size_t CORTE_DA_ENTRADA = 400;
// Hook inputs are a few levels deep. Copying and writing JSON recurse once per level, so a body
// of a few MiB of brackets would overflow a thread's stack: such a body counts as not JSON.
constexpr size_t PROFUNDIDADE_MAXIMA = 512;
constexpr const char* CHAVES_DA_ENTRADA[] = {"file_path", "path",  "notebook_path", "command", "description",
                                              "pattern",   "url",   "query",         "subagent_type", "skill"};

// Peer text ends up in events and answers: a failure to write it must never reach a thread's top.
void emitir(App& app, const std::string& evento, const Json& dado) {
    try {
        app.plataforma.emitir(evento, dado);
    } catch (...) {
    }
}

bool profundidade_aceitavel(std::string_view texto) {
    size_t nivel = 0;
    bool em_texto = false, escape = false;
    for (char c : texto) {
        if (em_texto) {
            if (escape)
                escape = false;
            else if (c == '\\')
                escape = true;
            else if (c == '"')
                em_texto = false;
        } else if (c == '"') {
            em_texto = true;
        } else if (c == '[' || c == '{') {
            if (++nivel > PROFUNDIDADE_MAXIMA) return false;
        } else if ((c == ']' || c == '}') && nivel > 0) {
            --nivel;
        }
    }
    return true;
}

std::optional<Json> ler_json(std::string_view corpo) {
    if (!profundidade_aceitavel(corpo)) return std::nullopt;
    try {
        Json j = Json::parse(corpo, nullptr, false);
        if (j.is_discarded()) return std::nullopt;
        return j;
    } catch (...) {
        return std::nullopt;
    }
}

std::string texto(const Json& corpo, const char* chave) {
    if (!corpo.is_object()) return "";
    auto it = corpo.find(chave);
    return it != corpo.end() && it->is_string() ? it->get<std::string>() : "";
}

Json valor(const Json& corpo, const char* chave) {
    if (!corpo.is_object()) return nullptr;
    auto it = corpo.find(chave);
    return it != corpo.end() ? *it : Json(nullptr);
}

Json resposta_de_decisao(std::string_view comportamento) {
    Json decisao = Json::object();
    decisao["behavior"] = comportamento;
    Json saida = Json::object();
    saida["hookEventName"] = "PermissionRequest";
    saida["decision"] = std::move(decisao);
    Json r = Json::object();
    r["hookSpecificOutput"] = std::move(saida);
    return r;
}

// An allow, carrying the input to run with when there is one (null: the bare form).
Json resposta_de_permitir(const Json& entrada_atualizada) {
    Json r = resposta_de_decisao("allow");
    if (!entrada_atualizada.is_null()) r["hookSpecificOutput"]["decision"]["updatedInput"] = entrada_atualizada;
    return r;
}

// Claude Code ignores a bare allow for leaving plan mode (its own dialog stays up) and takes one
// that hands the tool's input back. Null for every other tool, which keeps the bare form.
Json entrada_a_devolver(const Json& corpo) {
    if (texto(corpo, "tool_name") != "ExitPlanMode") return nullptr;
    Json entrada = valor(corpo, "tool_input");
    return entrada.is_object() ? entrada : Json::object();
}

// The answer body and the outcome label for a decision.
std::pair<std::string, std::string> desfecho(Decisao d, const Json& sugestoes, const Json& entrada_atualizada) {
    switch (d) {
        case Decisao::Permitir:
            return {json_compacto(resposta_de_permitir(entrada_atualizada)), "permitido"};
        case Decisao::Sempre: {
            Json r = resposta_de_permitir(entrada_atualizada);
            if (sugestoes.is_array() && !sugestoes.empty())
                r["hookSpecificOutput"]["decision"]["updatedPermissions"] = sugestoes;
            return {json_compacto(r), "sempre"};
        }
        case Decisao::Negar: {
            Json r = resposta_de_decisao("deny");
            r["hookSpecificOutput"]["decision"]["message"] = "Negado na Nimbra ZORVANE.";
            return {json_compacto(r), "negado"};
        }
        case Decisao::Terminal:
            break;
    }
    return {"", "terminal"};
}

Decisao decisao_de(const std::string& acao) {
    if (acao == "permitir") return Decisao::Permitir;
    if (acao == "sempre") return Decisao::Sempre;
    if (acao == "negar") return Decisao::Negar;
    return Decisao::Terminal;
}

Json fim(const std::string& id, const std::string& motivo) {
    Json j = Json::object();
    j["id"] = id;
    j["motivo"] = motivo;
    return j;
}

}  // namespace

void responder(Conexao& conexao, std::string_view status, std::string_view corpo) {
    std::string texto = "HTTP/1.1 ";
    texto.append(status);
    texto.append("\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: ");
    texto.append(std::to_string(corpo.size()));
    texto.append("\r\nConnection: close\r\n\r\n");
    texto.append(corpo);
    conexao.escrever(texto);
}

void tratar_evento(App& app, const Json& corpo) {
    Json entrada = Json::object();
    if (const auto ti = valor(corpo, "tool_input"); ti.is_object()) {
        for (const char* chave : CHAVES_DA_ENTRADA) {
            auto it = ti.find(chave);
            if (it != ti.end() && it->is_string()) entrada[chave] = cortar_utf8(it->get<std::string>(), CORTE_DA_ENTRADA);
        }
    }
    Json carga = Json::object();
    carga["evento"] = texto(corpo, "hook_event_name");
    carga["sessao"] = texto(corpo, "session_id");
    carga["pasta"] = texto(corpo, "cwd");
    carga["ferramenta"] = texto(corpo, "tool_name");
    carga["entrada"] = std::move(entrada);
    carga["tipo"] = texto(corpo, "notification_type");
    carga["mensagem"] = texto(corpo, "message");
    carga["titulo"] = texto(corpo, "session_title");
    emitir(app, "claude", carga);
}

void tratar_permissao(App& app, Conexao conexao, Json corpo, const Ajustes& ajustes) {
    auto pendentes = app.estado.buscar<Pendentes>();
    if (!pendentes) {
        // Nothing could ever decide: leave the decision to the terminal at once.
        responder(conexao, OK, "");
        return;
    }
    const std::string id = "p" + std::to_string(pendentes->proximo.fetch_add(1));
    const Json sugestoes = valor(corpo, "permission_suggestions");
    const Json entrada_atualizada = entrada_a_devolver(corpo);

    auto [remetente, receptor] = canal();
    pendentes->inserir(id, std::move(remetente));
    pendentes->associar(id, texto(corpo, "session_id"));
    {
        Json carga = Json::object();
        carga["id"] = id;
        carga["sessao"] = texto(corpo, "session_id");
        carga["pasta"] = texto(corpo, "cwd");
        carga["ferramenta"] = texto(corpo, "tool_name");
        carga["entrada"] = valor(corpo, "tool_input");
        carga["pode_sempre"] = sugestoes.is_array() && !sugestoes.empty();
        carga["limite_seg"] = LIMITE_SEG;
        // The card says what "Sempre" would apply before anyone clicks it.
        carga["sugestoes"] = sugestoes.is_array() ? sugestoes : Json::array();
        corpo = nullptr;  // only the suggestions (and a plan's input) are needed while the request waits
        emitir(app, "permissao", carga);
    }
    if (auto ligacoes = app.estado.buscar<Ligacoes>(); ligacoes && ligacoes->ao_pedir_permissao)
        ligacoes->ao_pedir_permissao();
    try {
        if (app.plataforma.existe_janela(ROTULO_ILHA)) (void)app.plataforma.mostrar(ROTULO_ILHA);
    } catch (...) {
    }

    const auto inicio = std::chrono::steady_clock::now();
    std::string resposta, motivo;
    for (;;) {
        const auto [recebido, decisao] = receptor.receber_por(FATIA_DA_ESPERA);
        if (recebido == Receptor::Recebido::decisao) {
            std::tie(resposta, motivo) = desfecho(decisao, sugestoes, entrada_atualizada);
            break;
        }
        if (recebido == Receptor::Recebido::fechado) {
            motivo = "terminal";
            break;
        }
        if (!conexao.cliente_presente()) {
            pendentes->retirar(id);
            emitir(app, "permissao-fim", fim(id, "cancelado"));
            return;
        }
        if (std::chrono::steady_clock::now() - inicio >= ajustes.limite) {
            pendentes->retirar(id);
            motivo = "terminal";
            break;
        }
    }

    responder(conexao, OK, resposta);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio);
    anotar(app, "permissão " + id + ": " + motivo + " em " + std::to_string(ms.count()) + " ms");
    emitir(app, "permissao-fim", fim(id, motivo));
}

size_t encerrar_pedidos_da_sessao(App& app, const Json& corpo) {
    const std::string evento = texto(corpo, "hook_event_name");
    // Not on PreToolUse: other tools of the same turn may run while a request waits.
    if (evento != "Stop" && evento != "UserPromptSubmit" && evento != "SessionEnd") return 0;
    auto pendentes = app.estado.buscar<Pendentes>();
    if (!pendentes) return 0;
    auto retirados = pendentes->retirar_da_sessao(texto(corpo, "session_id"));
    for (auto& [id, remetente] : retirados) remetente.enviar(Decisao::Terminal);
    return retirados.size();
}

bool decidir(App& app, const std::string& id, const std::string& acao) {
    const Decisao d = decisao_de(acao);
    auto pendentes = app.estado.buscar<Pendentes>();
    if (!pendentes) return false;
    auto remetente = pendentes->retirar(id);
    if (!remetente) return false;
    return remetente->enviar(d);
}

void atender(App& app, Conexao conexao, const Ajustes& ajustes) {
    if (!conexao.definir_tempo(ajustes.leitura)) return;
    auto req = ler_requisicao([&conexao](char* destino, size_t max) { return conexao.ler(destino, max); });
    if (!req) return;

    // Browsers put Origin on every cross-site POST and hooks never send it: this keeps any web
    // page the user visits from feeding the island fake events or permission cards.
    if (req->cabecalhos.contains("origin")) {
        responder(conexao, "403 Forbidden", "");
        return;
    }
    if (req->metodo == "GET" && req->rota == "/saude") {
        Json saude = Json::object();
        saude["app"] = "nimbra-zorvane";
        saude["versao"] = VERSAO;
        responder(conexao, OK, saude.dump());
    } else if (req->metodo == "POST" && req->rota == "/claude/evento") {
        auto corpo = ler_json(req->corpo);
        // Before the answer lets Claude Code go on, so that a request of the turn that follows
        // can never be taken for one that was settled in the terminal.
        if (corpo) encerrar_pedidos_da_sessao(app, *corpo);
        // The hook never waits for the island.
        responder(conexao, OK, "");
        conexao.fechar();
        if (corpo) tratar_evento(app, *corpo);
    } else if (req->metodo == "POST" && req->rota == "/claude/permissao") {
        auto corpo = ler_json(req->corpo);
        if (!corpo) {
            responder(conexao, OK, "");
            return;
        }
        req.reset();  // the raw body is not needed during a wait of up to two minutes
        tratar_permissao(app, std::move(conexao), std::move(*corpo), ajustes);
    } else {
        responder(conexao, "404 Not Found", "");
    }
}

bool atender_em_thread(App& app, Conexao conexao, const Ajustes& ajustes, std::function<void()> ao_terminar) {
    try {
        std::thread([&app, conexao = std::move(conexao), ajustes, ao_terminar]() mutable {
            nomear_thread("ponte-pedido");
            // Out of memory on a 4 MiB body must end this connection, not the program.
            try {
                atender(app, std::move(conexao), ajustes);
            } catch (...) {
            }
            if (ao_terminar) ao_terminar();
        }).detach();
        return true;
    } catch (...) {
        // The connection went with the thread that never started, and is closed.
        return false;
    }
}

void emitir_quando_pronta(App& app, const std::string& evento, const Json& dado, std::chrono::milliseconds paciencia) {
    const auto ligacoes = app.estado.buscar<Ligacoes>();
    const auto fim = std::chrono::steady_clock::now() + paciencia;
    while (ligacoes && ligacoes->pagina_pronta && !ligacoes->pagina_pronta() && std::chrono::steady_clock::now() < fim)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    emitir(app, evento, dado);
}

void servir(App& app) {
    const std::string porta = std::to_string(PORTA_DA_PONTE);
    auto escuta = abrir_escuta(PORTA_DA_PONTE, FILA);
    if (!escuta) {
        anotar(app, "porta " + porta + " ocupada: " + escuta.error());
        // The bind fails at start-up, before the island page listens: an event sent now would be
        // lost and the user never told why Claude Code is not seen.
        emitir_quando_pronta(app, "ponte-erro", "A porta " + porta + " está ocupada por outro programa.",
                             std::chrono::minutes(2));
        return;
    }
    anotar(app, "ponte ouvindo em 127.0.0.1:" + porta);
    aceitar(*escuta, [&app](Conexao conexao) { atender_em_thread(app, std::move(conexao), Ajustes{}); });
}

}  // namespace nimbra::ponte
