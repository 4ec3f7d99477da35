#include "ponte/ponte.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <thread>

#include "base/log.hpp"
#include "base/pastas.hpp"
#include "base/sistema.hpp"
#include "base/texto.hpp"
#include "ponte/agentes.hpp"
#include "ponte/escolhas.hpp"
#include "ponte/http.hpp"

namespace nimbra::ponte {

namespace {

constexpr std::string_view OK = "200 OK";
// Hook inputs are a few levels deep. Copying and writing JSON recurse once per level, so a body
// of a few MiB of brackets would overflow a thread's stack: such a body counts as not JSON.
constexpr size_t PROFUNDIDADE_MAXIMA = 512;

// Peer text ends up in events and answers: a failure to write it must never reach a thread's top.
void emitir(App& app, const std::string& evento, const Json& dado) {
    try {
        app.plataforma.emitir(evento, dado);
    } catch (...) {
    }
}

// Read once, every text a page could never show cut before it is parsed (its length before the
// cut in `cortados`): a 2 MiB text took the bridge 0.3 s to parse, copy and cut again.
std::optional<Json> ler_json(std::string_view corpo, Cortados& cortados) {
    return ler_corpo_json(corpo, LIMITE_DO_TEXTO, PROFUNDIDADE_MAXIMA, cortados);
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

// JSON Pointer of a member under `caminho`.
std::string sob(const std::string& caminho, std::string_view chave) {
    std::string r = caminho + "/";
    for (char c : chave) {
        if (c == '~')
            r += "~0";
        else if (c == '/')
            r += "~1";
        else
            r += c;
    }
    return r;
}

// Texts for the pages, cut to a length they can lay out; every cut is noted in `cortes` (JSON
// Pointer into the payload -> the length before the cut: scalar values for a text, members for
// a list or object), so a page can say that what it shows is not all there is.
class ParaPagina {
public:
    // `lidos`: the texts the body was read with cut (ler_corpo_json).
    explicit ParaPagina(const Cortados& lidos) : lidos_(lidos) {}

    // `origem`, the text's place in the body (empty when it comes from elsewhere), gives the
    // length it had before it was read cut.
    std::string texto(std::string t, const std::string& caminho, const std::string& origem) {
        const size_t n = comprimento(t, origem);
        if (n <= LIMITE_DO_TEXTO) return t;
        cortes_[caminho] = n;
        return cortar_utf8(t, LIMITE_DO_TEXTO);
    }

    // A whole value within one budget of scalar values (texts, keys, and one per other value).
    // Depth is bounded by the parser's limit, so the recursion is too.
    Json valor(const Json& v, const std::string& caminho, const std::optional<std::string>& origem = std::nullopt) {
        if (v.is_string()) {
            const auto& t = v.get_ref<const std::string&>();
            const size_t n = comprimento(t, origem.value_or(""));
            const size_t cabe = std::min(LIMITE_DO_TEXTO, orcamento_);
            if (n <= cabe) {
                orcamento_ -= n;
                return v;
            }
            cortes_[caminho] = n;
            orcamento_ -= cabe;
            return cortar_utf8(t, cabe);
        }
        if (v.is_object()) {
            Json r = Json::object();
            for (auto it = v.begin(); it != v.end(); ++it) {
                const size_t chave = contar_utf8(it.key()) + 1;
                if (orcamento_ < chave) {
                    cortes_[caminho] = v.size();
                    break;
                }
                orcamento_ -= chave;
                r[it.key()] = valor(it.value(), sob(caminho, it.key()), origem ? std::optional(sob(*origem, it.key())) : std::nullopt);
            }
            return r;
        }
        if (v.is_array()) {
            Json r = Json::array();
            for (size_t i = 0; i < v.size(); ++i) {
                if (orcamento_ == 0) {
                    cortes_[caminho] = v.size();
                    break;
                }
                --orcamento_;
                r.push_back(valor(v[i], caminho + "/" + std::to_string(i),
                                  origem ? std::optional(*origem + "/" + std::to_string(i)) : std::nullopt));
            }
            return r;
        }
        if (orcamento_ > 0) --orcamento_;
        return v;
    }

    // Another budget for a part that must not share the first one's (suggestions after a huge
    // input must still reach the page whole, or be known as cut).
    void novo_orcamento(size_t n) { orcamento_ = n; }

    // Whether anything at or under `caminho` was cut.
    bool cortou(const std::string& caminho) const {
        for (auto it = cortes_.begin(); it != cortes_.end(); ++it)
            if (it.key() == caminho || it.key().starts_with(caminho + "/")) return true;
        return false;
    }

    // Adds `cortes` to the payload when anything was cut.
    void anotar_em(Json& carga) {
        if (!cortes_.empty()) carga["cortes"] = std::move(cortes_);
    }

private:
    size_t comprimento(const std::string& t, const std::string& origem) const {
        if (!origem.empty())
            if (const auto it = lidos_.find(origem); it != lidos_.end()) return it->second;
        return contar_utf8(t);
    }

    const Cortados& lidos_;
    Json cortes_ = Json::object();
    size_t orcamento_ = LIMITE_DA_ENTRADA;
};

// Whether the file a Write names is already there, so that the card can say "Substituir" instead
// of "Criar". Only a stat of the path itself (a link counts as there), nothing read; empty when the
// input names no absolute path.
std::optional<bool> arquivo_existe(const Json& entrada) {
    const std::string caminho = texto(entrada, "file_path");
    const auto nome = caminho_de_utf8(caminho);
    if (caminho.empty() || caminho.find('\0') != std::string::npos || !nome.is_absolute()) return std::nullopt;
    return existe_o_nome(nome);  // none when not allowed to look: the card says neither
}

// Claude Code ignores a bare allow for leaving plan mode (its own dialog stays up) and takes one
// that hands the tool's input back. Null for every other tool, which keeps the bare form.
Json entrada_a_devolver(const Enviado& e) {
    if (e.ferramenta != "ExitPlanMode" || e.agente != Agente::claude) return nullptr;
    return e.entrada.is_object() ? e.entrada : Json::object();
}

// Leaving plan mode without the plan in the request: the CLI drops it when its plan file is
// missing, and its own dialog then asks with nothing to read. The card looks for it in the
// conversation, and says so when it finds none.
bool plano_faltando(const std::string& ferramenta, const Json& entrada) {
    if (ferramenta != "ExitPlanMode") return false;
    const Json plano = valor(entrada, "plan");
    return !plano.is_string() || plano.get_ref<const std::string&>().empty();
}

// The plan of a request that came without it, looked up in its conversation through the app's link.
std::optional<PlanoDeFora> procurar_plano(App& app, const Json& corpo) {
    const auto ligacoes = app.estado.buscar<Ligacoes>();
    if (!ligacoes || !ligacoes->plano_da_conversa) return std::nullopt;
    try {
        return ligacoes->plano_da_conversa(texto(corpo, "transcript_path"));
    } catch (...) {
        return std::nullopt;
    }
}

Decisao decisao_de(const std::string& acao) {
    if (acao == "permitir") return Decisao::Permitir;
    if (acao == "sempre") return Decisao::Sempre;
    if (acao == "negar") return Decisao::Negar;
    if (acao == "responder") return Decisao::Responder;
    if (acao == "plano-editar") return Decisao::PlanoEditar;
    if (acao == "plano-aprovar") return Decisao::PlanoAprovar;
    if (acao == "plano-continuar") return Decisao::PlanoContinuar;
    return Decisao::Terminal;
}

Json fim(const std::string& id, const std::string& motivo) {
    Json j = Json::object();
    j["id"] = id;
    j["motivo"] = motivo;
    return j;
}

// Who may talk to the bridge. Browsers put Origin on every cross-site POST and hooks never send
// it; a web page that rebinds a name of its own to 127.0.0.1 still sends that name as Host; and
// other users of this machine, or of one whose forward ends here, reach the loopback port too.
// Only the hooks of this user's agents pass all of it.
bool pedido_aceito(App& app, Conexao& conexao, const Requisicao& req) {
    if (req.cabecalhos.contains("origin")) return false;
    const uint16_t porta = porta_local(conexao.fd());
    const auto host = req.cabecalhos.find("host");
    if (host == req.cabecalhos.end()) return false;
    const std::string nome = minusculas_ascii(host->second), sufixo = ":" + std::to_string(porta);
    if (nome != "127.0.0.1" + sufixo && nome != "localhost" + sufixo) return false;
    // Another user was turned away on accepting; a forwarded connection shows the secret here.
    return par_aceito(app, conexao, req);
}

}  // namespace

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

std::optional<std::string> recusa(const Escolha& escolha, const Enviado& enviado) {
    // Codex fails closed on an answer that grants more than this one call, and has no questions
    // or plans of Claude Code's kind: allow, deny or its own prompt.
    if (enviado.agente == Agente::codex && escolha.decisao != Decisao::Permitir && escolha.decisao != Decisao::Negar &&
        escolha.decisao != Decisao::Terminal)
        return "o Codex só aceita permitir ou negar";
    // Questions and plans have answers of their own, and take no other.
    if ((enviado.agente == Agente::claude && tem_escolhas_proprias(enviado.ferramenta)) || escolha.decisao > Decisao::Terminal)
        return recusa_da_escolha(escolha, enviado);
    switch (escolha.decisao) {
        case Decisao::Permitir:
        case Decisao::Sempre:
            if (enviado.entrada_cortada) return "a entrada foi cortada no cartão";
            break;
        case Decisao::Negar:
        case Decisao::Terminal:
            return std::nullopt;
        default:
            break;
    }
    if (escolha.decisao != Decisao::Sempre) return std::nullopt;
    // The page names how many suggestions its "Sempre" line described; only the very list it
    // was sent, uncut, can be granted, and only when the counts agree.
    if (enviado.sugestoes_cortadas) return "as sugestões foram cortadas no cartão";
    if (!enviado.sugestoes.is_array() || enviado.sugestoes.empty()) return "não há sugestões para \"Sempre\"";
    const Json* n = escolha.dados.is_object() && escolha.dados.contains("sugestoes") ? &escolha.dados["sugestoes"] : nullptr;
    if (!n || !n->is_number_integer() || n->get<int64_t>() < 0 || n->get<uint64_t>() != enviado.sugestoes.size())
        return "o cartão não mostrou as " + std::to_string(enviado.sugestoes.size()) + " sugestões";
    return std::nullopt;
}

std::pair<std::string, std::string> desfecho(const Escolha& escolha, const Enviado& enviado) {
    switch (escolha.decisao) {
        case Decisao::Permitir:
            return {json_compacto(resposta_de_permitir(entrada_a_devolver(enviado))), "permitido"};
        case Decisao::Sempre: {
            Json r = resposta_de_permitir(entrada_a_devolver(enviado));
            if (!enviado.sugestoes_cortadas && enviado.sugestoes.is_array() && !enviado.sugestoes.empty())
                r["hookSpecificOutput"]["decision"]["updatedPermissions"] = enviado.sugestoes;
            return {json_compacto(r), "sempre"};
        }
        case Decisao::Negar: {
            Json r = resposta_de_decisao("deny");
            r["hookSpecificOutput"]["decision"]["message"] = "Negado na Nimbra ZORVANE.";
            return {json_compacto(r), "negado"};
        }
        case Decisao::Terminal:
            break;
        default:
            return desfecho_da_escolha(escolha, enviado);
    }
    return {"", "terminal"};
}

void responder(Conexao& conexao, std::string_view status, std::string_view corpo) {
    std::string texto = "HTTP/1.1 ";
    texto.append(status);
    texto.append("\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: ");
    texto.append(std::to_string(corpo.size()));
    texto.append("\r\nConnection: close\r\n\r\n");
    texto.append(corpo);
    conexao.escrever(texto);
}

void tratar_evento(App& app, const Json& corpo, const Cortados& cortados, Agente agente) {
    ParaPagina p(cortados);
    Json carga = Json::object();
    carga["evento"] = p.texto(texto(corpo, "hook_event_name"), "/evento", "/hook_event_name");
    carga["sessao"] = p.texto(texto(corpo, "session_id"), "/sessao", "/session_id");
    carga["pasta"] = p.texto(texto(corpo, "cwd"), "/pasta", "/cwd");
    carga["ferramenta"] = p.texto(texto(corpo, "tool_name"), "/ferramenta", "/tool_name");
    carga["entrada"] = entrada_resumida(valor(corpo, "tool_input"));
    carga["tipo"] = p.texto(texto(corpo, "notification_type"), "/tipo", "/notification_type");
    carga["mensagem"] = p.texto(texto(corpo, "message"), "/mensagem", "/message");
    carga["titulo"] = p.texto(texto(corpo, "session_title"), "/titulo", "/session_title");
    // Claude Code's events keep their shape; the pages take a missing agent for it.
    if (agente != Agente::claude) carga["agente"] = nome_do_agente(agente);
    p.anotar_em(carga);
    if (auto ligacoes = app.estado.buscar<Ligacoes>(); ligacoes && ligacoes->ao_evento)
        ligacoes->ao_evento(texto(corpo, "hook_event_name"));
    if (auto pendentes = app.estado.buscar<Pendentes>()) {
        const bool espera = pendentes->espera_da_sessao(carga["sessao"].get<std::string>());
        pendentes->conversas.evento(app, carga, espera);
    }
    // For what the page raises of its own (notices); the conversation's state went above.
    emitir(app, "claude", carga);
}

void tratar_permissao(App& app, Conexao conexao, Json corpo, const Ajustes& ajustes, const Cortados& cortados, Agente agente) {
    auto pendentes = app.estado.buscar<Pendentes>();
    if (!pendentes) {
        // Nothing could ever decide: leave the decision to the terminal at once.
        responder(conexao, OK, "");
        return;
    }
    const std::string id = "p" + std::to_string(pendentes->proximo.fetch_add(1));

    auto [remetente, receptor] = canal();
    if (!pendentes->inserir_se_couber(id, std::move(remetente), MAX_PENDENTES)) {
        // A peer that floods the island with requests must not bury the card the user is
        // looking at, nor hold a thread each for two minutes: the terminal asks instead.
        responder(conexao, OK, "");
        anotar(app, "permissão " + id + ": terminal, já há " + std::to_string(MAX_PENDENTES) + " pedidos esperando");
        return;
    }
    pendentes->associar(id, texto(corpo, "session_id"));
    std::shared_ptr<const Enviado> enviado;
    {
        ParaPagina p(cortados);
        auto e = std::make_shared<Enviado>();
        e->agente = agente;
        e->ferramenta = texto(corpo, "tool_name");
        Json carga = Json::object();
        carga["id"] = id;
        carga["sessao"] = e->sessao = p.texto(texto(corpo, "session_id"), "/sessao", "/session_id");
        carga["pasta"] = p.texto(texto(corpo, "cwd"), "/pasta", "/cwd");
        // The card writes the home folder as "~" so that two projects of the same name differ.
        if (const auto casa = pasta_pessoal()) carga["casa"] = p.texto(utf8_do_caminho(*casa), "/casa", "");
        carga["ferramenta"] = p.texto(e->ferramenta, "/ferramenta", "/tool_name");
        if (e->ferramenta == "Write")
            if (const auto sim = arquivo_existe(valor(corpo, "tool_input")); sim) carga["existe"] = *sim;
        e->ferramenta = carga["ferramenta"].get<std::string>();
        e->entrada = p.valor(valor(corpo, "tool_input"), "/entrada", "/tool_input");
        e->entrada_cortada = p.cortou("/entrada");
        carga["entrada"] = e->entrada;
        // Only Claude Code's transcript is read: another agent's path names a file of another shape.
        if (agente == Agente::claude && !e->entrada_cortada && plano_faltando(e->ferramenta, e->entrada)) {
            e->plano_de_fora = true;
            if (auto plano = procurar_plano(app, corpo)) {
                Json achado = Json::object();
                achado["texto"] = p.texto(std::move(plano->texto), "/plano/texto", "");
                achado["fonte"] = plano->fonte;
                e->plano_de_fora_cortado = p.cortou("/plano");
                carga["plano"] = std::move(achado);
            }
        }
        // The suggestions have a budget of their own: a huge input must not leave them cut while
        // the card still offers "Sempre". Entries that are not objects are not suggestions the
        // card could name, and are neither sent nor granted.
        Json sugestoes = Json::array();
        if (const Json s = valor(corpo, "permission_suggestions"); s.is_array())
            for (const auto& item : s)
                if (item.is_object()) sugestoes.push_back(item);
        p.novo_orcamento(LIMITE_DAS_SUGESTOES);
        e->sugestoes = p.valor(sugestoes, "/sugestoes");
        e->sugestoes_cortadas = p.cortou("/sugestoes");
        // "Sempre" approves the input too: a card that cannot approve it does not offer it.
        carga["pode_sempre"] = !e->sugestoes.empty() && !e->sugestoes_cortadas && !e->entrada_cortada;
        carga["limite_seg"] = LIMITE_SEG;
        // The card says what "Sempre" would apply before anyone clicks it.
        carga["sugestoes"] = e->sugestoes;
        if (agente != Agente::claude) carga["agente"] = nome_do_agente(agente);
        p.anotar_em(carga);
        corpo = nullptr;  // what the card was sent is all that is needed while the request waits
        enviado = std::move(e);
        pendentes->guardar_cartao(id, carga, enviado);
        emitir(app, "permissao", carga);
        pendentes->conversas.pedido(app, enviado->sessao, carga["pasta"].get<std::string>(),
                                    agente != Agente::claude ? std::string(nome_do_agente(agente)) : "");
    }
    if (auto ligacoes = app.estado.buscar<Ligacoes>(); ligacoes && ligacoes->ao_pedir_permissao)
        ligacoes->ao_pedir_permissao();
    try {
        if (app.plataforma.existe_janela(ROTULO_ILHA)) (void)app.plataforma.mostrar(ROTULO_ILHA);
    } catch (...) {
    }

    const auto inicio = std::chrono::steady_clock::now();
    const auto prazo = inicio + ajustes.limite;
    std::string resposta, motivo, detalhe;
    bool esgotado = false;
    for (;;) {
        const auto [recebido, escolha] = receptor.receber_por(std::chrono::milliseconds(0));
        if (recebido == Receptor::Recebido::decisao) {
            std::tie(resposta, motivo) = desfecho(escolha, *enviado);
            detalhe = detalhe_do_log(escolha, *enviado);
            break;
        }
        if (recebido == Receptor::Recebido::fechado) {
            motivo = "terminal";
            break;
        }
        if (std::chrono::steady_clock::now() >= prazo) {
            pendentes->retirar(id);
            motivo = "terminal";
            esgotado = true;
            break;
        }
        // Asleep until the decision, the client leaving or the limit; without the channel's
        // descriptor the decision is looked for in slices.
        const Soquete sinal = receptor.descritor();
        const auto ate = sinal != SOQUETE_INVALIDO ? prazo : std::min(prazo, std::chrono::steady_clock::now() + FATIA_DA_ESPERA);
        if (conexao.esperar(sinal, ate) == Conexao::Espera::saiu) {
            pendentes->retirar(id);
            emitir(app, "permissao-fim", fim(id, "cancelado"));
            pendentes->conversas.fim_do_pedido(app, enviado->sessao, true, pendentes->espera_da_sessao(enviado->sessao));
            return;
        }
    }

    responder(conexao, OK, resposta);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio);
    anotar(app, "permissão " + id + ": " + motivo + detalhe + " em " + std::to_string(ms.count()) + " ms");
    Json f = fim(id, motivo);
    // The time limit, not a decision: the terminal's own dialog still waits, and the page says so.
    if (esgotado) f["esgotado"] = true;
    emitir(app, "permissao-fim", f);
    if (esgotado)
        pendentes->conversas.fim_do_pedido(app, enviado->sessao, false, pendentes->espera_da_sessao(enviado->sessao));
}

size_t encerrar_pedidos_da_sessao(App& app, const Json& corpo) {
    const std::string evento = texto(corpo, "hook_event_name");
    // Not on PreToolUse: other tools of the same turn may run while a request waits.
    if (evento != "Stop" && evento != "UserPromptSubmit" && evento != "SessionEnd") return 0;
    auto pendentes = app.estado.buscar<Pendentes>();
    if (!pendentes) return 0;
    auto retirados = pendentes->retirar_da_sessao(texto(corpo, "session_id"));
    for (auto& [id, remetente] : retirados) remetente.enviar(Escolha{});
    return retirados.size();
}

bool decidir(App& app, const std::string& id, const std::string& acao, const Json& dados) {
    Escolha escolha{decisao_de(acao), dados.is_object() ? dados : Json(nullptr)};
    auto pendentes = app.estado.buscar<Pendentes>();
    if (!pendentes) return false;
    const auto enviado = pendentes->enviado(id);
    if (!enviado) return false;
    // Leaving a request to the terminal approves nothing and is how a page hands back one it
    // cannot show; anything else needs the card reported on screen.
    std::optional<std::string> porque;
    if (escolha.decisao != Decisao::Terminal && !pendentes->visto(id))
        porque = "o cartão não foi informado na tela";
    else
        porque = recusa(escolha, *enviado);
    if (porque) {
        anotar(app, "permissão " + id + ": " + acao + " recusado, " + *porque);
        return false;
    }
    auto remetente = pendentes->retirar(id);
    if (!remetente) return false;
    const std::string feito = escolha.decisao == Decisao::Terminal ? "terminal" : acao;
    if (!remetente->enviar(std::move(escolha))) return false;
    pendentes->conversas.decidido(app, enviado->sessao, feito, enviado->ferramenta, enviado->entrada);
    return true;
}

void acompanhar_processo(App& app, Conexao& conexao, const Json& corpo) {
    auto processos = app.estado.buscar<Processos>();
    if (!processos) return;
    const std::string sessao = texto(corpo, "session_id");
    if (texto(corpo, "hook_event_name") == "SessionEnd") {
        processos->esquecer(sessao);
        return;
    }
    // Found when the connection was accepted.
    std::optional<plataforma::Processo> processo;
    if (const auto& par = conexao.par(); par && par->pid != 0) processo = plataforma::Processo{par->pid, par->inicio};
    if (processos->ouvir(sessao, processo) && !processo)
        anotar(app, "terminal: o processo de uma conversa nova não foi encontrado");
}

bool ir_ao_terminal(App& app, const std::string& sessao) {
    auto processos = app.estado.buscar<Processos>();
    const auto conhecido = processos ? processos->de(sessao) : std::nullopt;
    if (!conhecido) {
        anotar(app, "terminal: nenhuma conversa conhecida com esse id");
        return false;
    }
    if (!*conhecido) {
        anotar(app, "terminal: o processo da conversa não foi encontrado");
        return false;
    }
    Resultado<std::string> feito = erro("falhou");
    try {
        feito = app.plataforma.trazer_terminal(**conhecido);
    } catch (...) {
    }
    anotar(app, "terminal: " + (feito ? *feito : "nada feito, " + feito.error()));
    return feito.has_value();
}

bool marcar_visto(App& app, const std::string& id) {
    auto pendentes = app.estado.buscar<Pendentes>();
    return pendentes && pendentes->marcar_visto(id);
}

namespace {

void receber_evento(App& app, Conexao conexao, std::optional<Json> corpo, const Cortados& cortados, Agente agente) {
    // Before the answer lets the agent go on, so that a request of the turn that follows can
    // never be taken for one that was settled in the terminal.
    if (corpo) encerrar_pedidos_da_sessao(app, *corpo);
    // While the client still holds its end: after the answer it may close it.
    if (corpo) acompanhar_processo(app, conexao, *corpo);
    // The hook never waits for the island.
    responder(conexao, OK, "");
    conexao.fechar();
    if (corpo) tratar_evento(app, *corpo, cortados, agente);
}

void receber_permissao(App& app, Conexao conexao, std::optional<Json> corpo, const Ajustes& ajustes,
                       const Cortados& cortados, Agente agente) {
    // A body that is not an object carries no request to show: a card of it would be blank.
    if (!corpo || !corpo->is_object()) {
        responder(conexao, OK, "");
        return;
    }
    acompanhar_processo(app, conexao, *corpo);
    tratar_permissao(app, std::move(conexao), std::move(*corpo), ajustes, cortados, agente);
}

}  // namespace

void atender(App& app, Conexao conexao, const Ajustes& ajustes) {
    if (!conexao.definir_tempo(ajustes.leitura)) return;
    // One deadline for the whole request: a time-out per read would let a peer that sends a
    // byte every few seconds hold the thread for ever.
    const auto prazo = std::chrono::steady_clock::now() + ajustes.leitura;
    const Ler ler = [&conexao, prazo](char* destino, size_t max) { return conexao.ler_ate(destino, max, prazo); };
    std::string bruto;
    auto req = ler_cabeca(ler, bruto);
    if (!req) return;

    // Refused on the head alone, before the body costs any time or memory.
    if (!pedido_aceito(app, conexao, *req)) {
        responder(conexao, "403 Forbidden", "");
        return;
    }
    if (!ler_corpo(*req, std::move(bruto), ler)) return;
    if (req->invalida) {
        responder(conexao, "400 Bad Request", "");
        return;
    }

    if (req->metodo == "GET" && req->rota == "/saude") {
        Json saude = Json::object();
        saude["app"] = "nimbra-zorvane";
        saude["versao"] = VERSAO;
        responder(conexao, OK, saude.dump());
    } else if (req->metodo == "POST" && req->rota == "/claude/evento") {
        Cortados cortados;
        auto corpo = ler_json(req->corpo, cortados);
        receber_evento(app, std::move(conexao), std::move(corpo), cortados, Agente::claude);
    } else if (req->metodo == "POST" && req->rota == "/claude/permissao") {
        Cortados cortados;
        auto corpo = ler_json(req->corpo, cortados);
        req.reset();  // the raw body is not needed during a wait of up to two minutes
        receber_permissao(app, std::move(conexao), std::move(corpo), ajustes, cortados, Agente::claude);
    } else if (const auto rota = req->metodo == "POST" ? rota_de_agente(req->rota) : std::nullopt) {
        // Another agent's relay: its body in Claude Code's shape, then the same way as above.
        Cortados cortados;
        auto corpo = ler_json(req->corpo, cortados);
        req.reset();
        if (corpo) *corpo = normalizar(rota->agente, std::move(*corpo));
        if (rota->permissao)
            receber_permissao(app, std::move(conexao), std::move(corpo), ajustes, cortados, rota->agente);
        else
            receber_evento(app, std::move(conexao), std::move(corpo), cortados, rota->agente);
    } else {
        responder(conexao, "404 Not Found", "");
    }
}

namespace {

struct Tarefa {
    App* app;
    Conexao conexao;
    Ajustes ajustes;
    std::function<void()> ao_terminar;
};

// Connection threads that finished wait a moment for the next connection before they end. Hooks
// come one connection each, and under a few hundred a second a thread started and ended per hook
// cost the core more than the hooks' own work.
class Reserva {
public:
    // Hands `t` to a waiting thread; false (and `t` untouched) when none is free.
    bool entregar(Tarefa& t) {
        std::lock_guard trava(mutex_);
        if (ociosas_ <= fila_.size()) return false;
        fila_.push_back(std::move(t));
        sinal_.notify_one();
        return true;
    }
    // The next connection, or none after FOLGA of nothing.
    std::optional<Tarefa> esperar() {
        std::unique_lock trava(mutex_);
        ++ociosas_;
        const bool veio = sinal_.wait_for(trava, FOLGA, [&] { return !fila_.empty(); });
        --ociosas_;
        if (!veio) return std::nullopt;
        std::optional<Tarefa> t(std::move(fila_.front()));
        fila_.pop_front();
        return t;
    }

private:
    static constexpr std::chrono::seconds FOLGA{5};
    std::mutex mutex_;
    std::condition_variable sinal_;
    std::deque<Tarefa> fila_;
    size_t ociosas_ = 0;  // threads inside `esperar`, counting those a connection is queued for
};

// Never destroyed: detached threads may still wait in it while the program exits.
Reserva& reserva() {
    static auto* r = new Reserva();
    return *r;
}

void executar(Tarefa& t) {
    // Out of memory on a 4 MiB body must end this connection, not the program.
    try {
        atender(*t.app, std::move(t.conexao), t.ajustes);
    } catch (...) {
    }
    if (t.ao_terminar) t.ao_terminar();
    t.ao_terminar = nullptr;  // what it holds is not kept while the thread waits
}

}  // namespace

bool atender_em_thread(App& app, Conexao conexao, const Ajustes& ajustes, std::function<void()> ao_terminar) {
    Tarefa tarefa{&app, std::move(conexao), ajustes, std::move(ao_terminar)};
    if (reserva().entregar(tarefa)) return true;
    try {
        std::thread([tarefa = std::move(tarefa)]() mutable {
            nomear_thread("ponte-pedido");
            executar(tarefa);
            while (auto proxima = reserva().esperar()) executar(*proxima);
        }).detach();
        return true;
    } catch (...) {
        // The connection went with the thread that never started, and is closed.
        return false;
    }
}

bool atender_com_vaga(App& app, Conexao conexao, const Ajustes& ajustes, const std::shared_ptr<Vagas>& vagas,
                      std::function<void()> ao_terminar) {
    // Another user's connection is closed here, before it holds a place or a byte is read.
    if (!conhecer_par(app, conexao, *vagas)) return false;
    const int32_t par = conexao.par()->pid;
    if (!vagas->tomar(par)) return false;  // the connection closes here, unanswered
    auto terminou = [vagas, par, ao_terminar = std::move(ao_terminar)] {
        vagas->devolver(par);
        if (ao_terminar) ao_terminar();
    };
    if (atender_em_thread(app, std::move(conexao), ajustes, terminou)) return true;
    terminou();
    return false;
}

void reenviar_pedidos(App& app) {
    auto pendentes = app.estado.buscar<Pendentes>();
    if (!pendentes) return;
    pendentes->esquecer_vistos();
    for (const auto& carga : pendentes->cartoes(std::chrono::seconds(LIMITE_SEG))) emitir(app, "permissao", carga);
}

void reenviar_conversas(App& app, const std::string& rotulo) {
    if (auto pendentes = app.estado.buscar<Pendentes>()) pendentes->conversas.reenviar(app, rotulo);
}

void emitir_quando_pronta(App& app, const std::string& evento, const Json& dado, std::chrono::milliseconds paciencia) {
    const auto ligacoes = app.estado.buscar<Ligacoes>();
    const auto fim = std::chrono::steady_clock::now() + paciencia;
    while (ligacoes && ligacoes->pagina_pronta && !ligacoes->pagina_pronta() && std::chrono::steady_clock::now() < fim)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    emitir(app, evento, dado);
}

void servir(App& app) {
    const uint16_t numero = porta_da_ponte();
    const std::string porta = std::to_string(numero);
    auto escuta = abrir_escuta(numero, FILA);
    if (!escuta) {
        anotar(app, "porta " + porta + " ocupada: " + escuta.error());
        // The bind fails at start-up, before the island page listens: an event sent now would be
        // lost and the user never told why Claude Code is not seen.
        emitir_quando_pronta(app, "ponte-erro", "A porta " + porta + " está ocupada por outro programa.",
                             std::chrono::minutes(2));
        return;
    }
    anotar(app, "ponte ouvindo em 127.0.0.1:" + porta);
    auto vagas = std::make_shared<Vagas>(MAX_CONEXOES, MAX_CONEXOES_POR_PAR);
    aceitar(*escuta, [&app, vagas](Conexao conexao) { atender_com_vaga(app, std::move(conexao), Ajustes{}, vagas); });
}

}  // namespace nimbra::ponte
