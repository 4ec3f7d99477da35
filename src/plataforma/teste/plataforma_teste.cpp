/*
 * Stands in for a real desktop by turning calls into reads and writes of plain fields that a test
 * sets beforehand or inspects afterwards. The usual path is: take `mutex`, return the configured
 * failure text if one is set, otherwise change a record or append to a list. Window calls arrive
 * through the public `Janelas` functions, and because `no_ui` and `esperar_na_ui` run the task in
 * place, a call's effect is there when it returns. Handlers such as `tratador_outra` and
 * `midia_mudou` are only stored here, so a test has to invoke them itself.
 */
#include "plataforma/teste/plataforma_teste.hpp"

#include <cmath>

#include "base/sistema.hpp"

namespace nimbra::plataforma {

namespace {
const char* SEM_JANELA = "janela não encontrada";

// Keeps no state of its own: marks live in the platform's `marcas`, so every handle sees the same
// values and a test can read or set them directly. It holds a plain reference, so the platform
// must outlive it.
class BandejaTeste : public Bandeja {
public:
    explicit BandejaTeste(PlataformaTeste& p) : p_(p) {}
    Resultado<bool> marcado(const std::string& id) override {
        std::lock_guard t(p_.mutex);
        auto it = p_.marcas.find(id);
        if (it == p_.marcas.end()) return erro("item desconhecido: " + id);
        return it->second;
    }
    Resultado<> marcar(const std::string& id, bool m) override {
        std::lock_guard t(p_.mutex);
        // Checked before the write because `marcas[id]` would insert an unknown id and make it
        // look known from then on.
        if (!p_.marcas.contains(id)) return erro("item desconhecido: " + id);
        p_.marcas[id] = m;
        return {};
    }

private:
    PlataformaTeste& p_;
};
}  // namespace

PlataformaTeste::PlataformaTeste(std::filesystem::path r) : raiz(std::move(r)) {}

// Returns copies in emission order, so the caller can examine them after the lock is gone while
// other threads keep emitting. The target page is not part of the match.
std::vector<PlataformaTeste::Evento> PlataformaTeste::eventos_chamados(const std::string& nome) {
    std::lock_guard t(mutex);
    std::vector<Evento> r;
    for (const auto& e : eventos)
        if (e.nome == nome) r.push_back(e);
    return r;
}

// Runs no loop: it returns as soon as `ao_preparar` does. The first failure ends it, and windows
// created before that stay in `janelas`.
Resultado<int> PlataformaTeste::executar(const std::vector<DefinicaoJanela>& iniciais,
                                         std::function<Resultado<>()> ao_preparar) {
    for (const auto& d : iniciais)
        if (auto f = criar_janela(d); !f) return erro(f.error());
    if (auto f = ao_preparar(); !f) return erro(f.error());
    // The code counts if `sair` was called before this point, for instance from inside
    // `ao_preparar`; otherwise the result is 0.
    return codigo_de_saida.value_or(0);
}

void PlataformaTeste::sair(int codigo) {
    std::lock_guard t(mutex);
    codigo_de_saida = codigo;
}

Resultado<bool> PlataformaTeste::instancia_unica(const std::vector<std::string>& args,
                                                 std::function<void(std::vector<std::string>, std::string)> ao_outra) {
    std::lock_guard t(mutex);
    // In this branch `ao_outra` is dropped, since only the one running instance receives later
    // starts.
    if (outra_instancia_rodando) {
        entregues_a_outra.push_back(args);
        return false;
    }
    tratador_outra = std::move(ao_outra);
    return true;
}

// Takes no lock, so the caller must hold `mutex` for as long as it uses the pointer. Null means no
// such label.
PlataformaTeste::Janela* PlataformaTeste::achar(const std::string& rotulo) {
    auto it = janelas.find(rotulo);
    return it == janelas.end() ? nullptr : &it->second;
}

Resultado<> PlataformaTeste::criar_janela_na_ui(const DefinicaoJanela& def) {
    std::lock_guard t(mutex);
    if (falha_janela) return erro(*falha_janela);
    // A repeated label is refused before anything is written, so the existing window keeps its
    // state.
    if (janelas.contains(def.rotulo)) return erro("já existe uma janela " + def.rotulo);
    Janela j;
    j.def = def;
    j.visivel = def.visivel;
    j.no_topo = def.sempre_no_topo;
    j.largura = def.largura;
    j.altura = def.altura;
    // Both coordinates are needed; with only one, the position keeps its default. Halves round
    // away from zero: 10.5 becomes 11 and -10.5 becomes -11.
    if (def.x && def.y) j.posicao = {int32_t(std::lround(*def.x)), int32_t(std::lround(*def.y))};
    janelas[def.rotulo] = j;
    return {};
}

bool PlataformaTeste::existe_janela_na_ui(const std::string& rotulo) {
    std::lock_guard t(mutex);
    return achar(rotulo) != nullptr;
}

// Declares the lock and `j` in the calling function's own scope, so the lock lasts until that
// function returns, and an unknown label returns from it with an error. Use it once per function,
// before any use of `j`.
#define COM_JANELA(rotulo)                        \
    std::lock_guard t(mutex);                     \
    Janela* j = achar(rotulo);                    \
    if (!j) return erro(SEM_JANELA);

Resultado<> PlataformaTeste::mostrar_na_ui(const std::string& rotulo) {
    COM_JANELA(rotulo)
    j->visivel = true;
    // Counts calls, not changes: showing a visible window again still adds one.
    ++j->mostrada;
    return {};
}
Resultado<> PlataformaTeste::esconder_na_ui(const std::string& rotulo) {
    COM_JANELA(rotulo)
    j->visivel = false;
    ++j->escondida;
    return {};
}
Resultado<> PlataformaTeste::destruir_na_ui(const std::string& rotulo) {
    std::lock_guard t(mutex);
    // `erase` returns how many entries went, so 0 means the label was unknown and no separate
    // lookup is needed.
    if (!janelas.erase(rotulo)) return erro(SEM_JANELA);
    return {};
}
Resultado<Posicao> PlataformaTeste::posicao_externa_na_ui(const std::string& rotulo) {
    COM_JANELA(rotulo)
    return j->posicao;
}
Resultado<Tamanho> PlataformaTeste::tamanho_interno_na_ui(const std::string& rotulo) {
    // Physical size is derived on each read: 101 logical at scale 1.25 is 126.25, reported as 126.
    // A test that changes `escala` therefore changes the result without resizing.
    COM_JANELA(rotulo)
    return Tamanho{uint32_t(std::lround(j->largura * j->escala)), uint32_t(std::lround(j->altura * j->escala))};
}
// Windows here have no frame, so outer and inner size are equal.
Resultado<Tamanho> PlataformaTeste::tamanho_externo_na_ui(const std::string& rotulo) { return tamanho_interno_na_ui(rotulo); }
Resultado<> PlataformaTeste::definir_tamanho_na_ui(const std::string& rotulo, double w, double h) {
    COM_JANELA(rotulo)
    j->largura = w;
    j->altura = h;
    return {};
}
Resultado<> PlataformaTeste::definir_posicao_na_ui(const std::string& rotulo, Posicao fisica) {
    COM_JANELA(rotulo)
    j->posicao = fisica;
    return {};
}
Resultado<double> PlataformaTeste::escala_na_ui(const std::string& rotulo) {
    COM_JANELA(rotulo)
    return j->escala;
}
Resultado<> PlataformaTeste::sempre_no_topo_na_ui(const std::string& rotulo, bool sim) {
    COM_JANELA(rotulo)
    j->no_topo = sim;
    return {};
}
Resultado<> PlataformaTeste::ignorar_cursor_na_ui(const std::string& rotulo, bool sim) {
    COM_JANELA(rotulo)
    j->ignora_cursor = sim;
    return {};
}
// The rectangle is not recorded; only the label is checked.
Resultado<> PlataformaTeste::recortar_na_ui(const std::string& rotulo, double, double, double, double) {
    COM_JANELA(rotulo)
    return {};
}
Resultado<> PlataformaTeste::destacar_na_ui(const std::string& rotulo, bool sim) {
    COM_JANELA(rotulo)
    j->destacada = sim;
    return {};
}
#undef COM_JANELA

std::optional<Monitor> PlataformaTeste::monitor_primario_na_ui() {
    std::lock_guard t(mutex);
    // A test may shorten the list and leave the index behind, so an index past the end counts as
    // no primary monitor.
    if (!primario || *primario >= lista_de_monitores.size()) return std::nullopt;
    return lista_de_monitores[*primario];
}
// The window's position plays no part: any existing window is on the first monitor.
std::optional<Monitor> PlataformaTeste::monitor_atual_na_ui(const std::string& rotulo) {
    std::lock_guard t(mutex);
    if (!achar(rotulo) || lista_de_monitores.empty()) return std::nullopt;
    return lista_de_monitores.front();
}
std::vector<Monitor> PlataformaTeste::monitores_na_ui() {
    std::lock_guard t(mutex);
    return lista_de_monitores;
}

// An empty label is stored as it came, giving one record rather than one per window, and labels
// without a window are recorded too.
void PlataformaTeste::emitir_na_ui(const std::string& rotulo, const std::string& evento, const Json& dado) {
    std::lock_guard t(mutex);
    eventos.push_back({rotulo, evento, dado});
}

Resultado<> PlataformaTeste::ligar_inicio() {
    std::lock_guard t(mutex);
    if (falha_inicio) return erro(*falha_inicio);
    inicio = true;
    return {};
}
Resultado<> PlataformaTeste::desligar_inicio() {
    std::lock_guard t(mutex);
    if (falha_inicio) return erro(*falha_inicio);
    inicio = false;
    return {};
}
// Does not consult `falha_inicio`, so after a failed change a test can still read the unchanged
// state.
Resultado<bool> PlataformaTeste::inicio_ligado() {
    std::lock_guard t(mutex);
    return inicio;
}
Resultado<std::filesystem::path> PlataformaTeste::pasta_config() {
    if (sem_pastas) return erro("sem pasta de configuração");
    return raiz / "config";
}
Resultado<std::filesystem::path> PlataformaTeste::pasta_log() {
    if (sem_pastas) return erro("sem pasta de log");
    return raiz / "logs";
}
Resultado<> PlataformaTeste::abrir_url(const std::string& url) {
    std::lock_guard t(mutex);
    urls_abertas.push_back(url);
    return {};
}
Resultado<> PlataformaTeste::mostrar_no_gerenciador(const std::filesystem::path& arquivo) {
    std::lock_guard t(mutex);
    mostrados_no_gerenciador.push_back(arquivo);
    return {};
}
Resultado<std::shared_ptr<Bandeja>> PlataformaTeste::criar_bandeja_na_ui(const DefinicaoBandeja& def) {
    std::lock_guard t(mutex);
    if (falha_bandeja) return erro(*falha_bandeja);
    bandeja = def;
    itens_da_bandeja = def.itens;
    for (const auto& i : def.itens)
        if (i.tipo == ItemMenu::Tipo::marcavel) marcas[i.id] = i.marcado;
    return std::shared_ptr<Bandeja>(std::make_shared<BandejaTeste>(*this));
}

std::optional<Posicao> PlataformaTeste::ponteiro() {
    std::lock_guard t(mutex);
    return posicao_do_ponteiro;
}
Resultado<bool> PlataformaTeste::tela_cheia() {
    std::lock_guard t(mutex);
    return em_tela_cheia;
}
// The two levels of optional differ: outer unset is an error, while outer set with an empty inner
// one is a success meaning the pointer is elsewhere.
Resultado<std::optional<Ponto>> PlataformaTeste::ponteiro_na_janela(const std::string&) {
    std::lock_guard t(mutex);
    if (!ponteiro_local) return erro("este desktop tem um ponteiro na tela inteira");
    return *ponteiro_local;
}
// Never blocks and ignores the time limit. With two signals queued, the first two calls return
// them and the third fails.
Resultado<Sinais> PlataformaTeste::vigiar(const std::string&, std::chrono::milliseconds) {
    std::lock_guard t(mutex);
    if (sinais.empty()) return erro("nada a vigiar");
    auto s = sinais.front();
    sinais.pop_front();
    return s;
}
void PlataformaTeste::acordar_vigia() {
    std::lock_guard t(mutex);
    ++acordadas;
}

Resultado<> PlataformaTeste::seguir_midia(std::function<void()> mudou) {
    std::lock_guard t(mutex);
    if (falha_seguir_midia) return erro(*falha_seguir_midia);
    midia_mudou = std::move(mudou);
    return {};
}

Resultado<std::optional<LeituraMidia>> PlataformaTeste::ler_midia() {
    std::lock_guard t(mutex);
    // Counted before the failure check, so failed reads count as well.
    ++leituras_de_midia;
    if (falha_midia) return erro(*falha_midia);
    return midia;
}

// Hands over whatever the test stored, over the limit too, so the tests see the core's own cap.
Resultado<std::string> PlataformaTeste::ler_capa(const std::string& capa, size_t) {
    // The hook is copied under the lock but run after its release, so a hook that blocks does not
    // stop other threads from using the platform.
    std::function<void(const std::string&)> antes;
    {
        std::lock_guard t(mutex);
        antes = antes_de_ler_capa;
    }
    if (antes) antes(capa);
    std::lock_guard t(mutex);
    // Recorded before the lookup, so a cover that fails to read is listed too.
    capas_lidas.push_back(capa);
    auto it = capas.find(capa);
    if (it == capas.end()) return erro("capa ilegível");
    return it->second;
}

void PlataformaTeste::controlar_midia(ControleDeMidia controle) {
    std::lock_guard t(mutex);
    controles_de_midia.push_back(controle);
}

std::optional<uint32_t> PlataformaTeste::dono_da_conexao(Soquete) {
    std::lock_guard trava(mutex);
    return dono_das_conexoes ? *dono_das_conexoes : usuario_atual();
}

void PlataformaTeste::tocar_som(const std::vector<std::string>& nomes) {
    std::lock_guard trava(mutex);
    // Only the first name is recorded, as the preferred one that this theme can always supply; an
    // empty list plays nothing.
    if (!nomes.empty()) sons.push_back(nomes.front());
}

std::optional<Processo> PlataformaTeste::processo_da_conexao(Soquete fd) {
    std::lock_guard trava(mutex);
    ++leituras_de_processo;
    // Order decides here: `sem_processos` wins over `processo_das_conexoes`, which wins over the
    // port. A client on port 40000 with neither set gives process id 40000.
    if (sem_processos) return std::nullopt;
    if (processo_das_conexoes) return processo_das_conexoes;
    const auto porta = porta_do_par(fd);
    if (!porta) return std::nullopt;
    return Processo{*porta, 1};
}

std::optional<std::string> PlataformaTeste::programa_do_processo(const Processo& processo) {
    std::lock_guard trava(mutex);
    auto it = programas.find(processo.pid);
    return it != programas.end() ? it->second : "claude";
}

Resultado<std::string> PlataformaTeste::trazer_terminal(const Processo& processo) {
    std::lock_guard trava(mutex);
    // A failed attempt is not added to `terminais_trazidos`.
    if (falha_terminal) return erro(*falha_terminal);
    terminais_trazidos.push_back(processo);
    return "pid " + std::to_string(processo.pid);
}

}  // namespace nimbra::plataforma
