// An in-memory desktop for fast, deterministic tests of the core: windows are records, events are
// collected, the UI thread is whoever calls, and every facility can be told to fail.
#pragma once

#include <deque>
#include <map>
#include <mutex>

#include "plataforma/plataforma.hpp"

namespace nimbra::plataforma {

class PlataformaTeste : public Plataforma {
public:
    struct Janela {
        DefinicaoJanela def;
        bool visivel = false;
        bool ignora_cursor = false;
        bool no_topo = false;
        bool destacada = false;
        Posicao posicao;
        double largura = 0, altura = 0;  // logical inner size
        double escala = 1.0;
        int mostrada = 0, escondida = 0;
    };
    struct Evento {
        std::string alvo;  // empty: all pages
        std::string nome;
        Json dado;
    };

    explicit PlataformaTeste(std::filesystem::path raiz);

    // What the tests look at and steer; guard with `mutex` when other threads run.
    std::recursive_mutex mutex;
    std::filesystem::path raiz;
    std::map<std::string, Janela> janelas;
    std::vector<Evento> eventos;
    std::vector<Monitor> lista_de_monitores{{"tela", {0, 0}, {1920, 1080}, 1.0}};
    std::optional<size_t> primario = 0;
    bool inicio = false;
    std::optional<std::string> falha_inicio;     // ligar/desligar fail with this text
    std::optional<std::string> falha_bandeja;
    std::optional<std::string> falha_janela;     // criar_janela fails with this text
    bool sem_pastas = false;
    std::optional<Posicao> posicao_do_ponteiro;
    bool em_tela_cheia = false;
    // Set: a desktop without a screen-wide pointer, which says only where it is over the window
    // (none: elsewhere). Unset: `ponteiro` is the pointer.
    std::optional<std::optional<Ponto>> ponteiro_local;
    // `vigiar` hands these out in order, then fails (the caller falls back to polling).
    std::deque<Sinais> sinais;
    int acordadas = 0;  // calls of acordar_vigia
    std::vector<std::string> urls_abertas;
    std::vector<std::filesystem::path> mostrados_no_gerenciador;
    std::map<std::string, bool> marcas;
    std::vector<ItemMenu> itens_da_bandeja;
    DefinicaoBandeja bandeja;
    std::optional<int> codigo_de_saida;
    TratadorComandos tratador_comandos;
    std::function<void(const EventoJanela&)> tratador_janela;
    std::function<void()> tratador_encerrar;
    std::function<void(std::vector<std::string>, std::string)> tratador_outra;
    bool outra_instancia_rodando = false;
    std::vector<std::vector<std::string>> entregues_a_outra;
    // Media: the session the tests put there, the covers by reference, what was asked.
    std::optional<LeituraMidia> midia;
    std::optional<std::string> falha_midia;          // ler_midia fails with this text
    std::optional<std::string> falha_seguir_midia;   // seguir_midia fails with this text
    std::map<std::string, std::string> capas;        // a reference missing here fails to read
    // Runs before each cover is read, on the reading thread, without the lock: a test can hold it.
    std::function<void(const std::string&)> antes_de_ler_capa;
    int leituras_de_midia = 0;
    std::vector<std::string> capas_lidas;
    std::vector<ControleDeMidia> controles_de_midia;
    std::function<void()> midia_mudou;
    std::optional<uint32_t> dono_das_conexoes;
    std::vector<std::string> sons;  // every sound played, in order: this desktop's theme has every name
    // Each connection comes from a process whose id is the client's port (so two connections of
    // one conversation tell which one was asked), unless `sem_processos`; every lookup is counted.
    bool sem_processos = false;
    int leituras_de_processo = 0;
    // Every connection from this one process instead, when set.
    std::optional<Processo> processo_das_conexoes;
    // The program each process runs; "claude" for any not named here.
    std::map<int32_t, std::string> programas;
    // Every terminal brought to the front, in order; fails with `falha_terminal` when set.
    std::vector<Processo> terminais_trazidos;
    std::optional<std::string> falha_terminal;

    std::vector<Evento> eventos_chamados(const std::string& nome);

    Resultado<int> executar(const std::vector<DefinicaoJanela>& iniciais,
                            std::function<Resultado<>()> ao_preparar) override;
    void sair(int codigo) override;
    void no_ui(std::function<void()> tarefa) override { tarefa(); }
    void ao_comando(TratadorComandos t) override { tratador_comandos = std::move(t); }
    void ao_evento_janela(std::function<void(const EventoJanela&)> t) override { tratador_janela = std::move(t); }
    void ao_encerrar(std::function<void()> t) override { tratador_encerrar = std::move(t); }
    Resultado<bool> instancia_unica(const std::vector<std::string>& args,
                                    std::function<void(std::vector<std::string>, std::string)> ao_outra) override;

    std::optional<Posicao> ponteiro() override;
    Resultado<bool> tela_cheia() override;
    Resultado<std::optional<Ponto>> ponteiro_na_janela(const std::string& rotulo) override;
    Resultado<Sinais> vigiar(const std::string& rotulo, std::chrono::milliseconds limite) override;
    void acordar_vigia() override;

    Resultado<> ligar_inicio() override;
    Resultado<> desligar_inicio() override;
    Resultado<bool> inicio_ligado() override;
    Resultado<std::filesystem::path> pasta_config() override;
    Resultado<std::filesystem::path> pasta_log() override;
    Resultado<> abrir_url(const std::string& url) override;
    Resultado<> mostrar_no_gerenciador(const std::filesystem::path& arquivo) override;
    Resultado<> seguir_midia(std::function<void()> mudou) override;
    Resultado<std::optional<LeituraMidia>> ler_midia() override;
    Resultado<std::string> ler_capa(const std::string& capa, size_t limite) override;
    void controlar_midia(ControleDeMidia controle) override;
    // Every loopback client belongs to `dono_das_conexoes`, or to this process's user when unset.
    std::optional<uint32_t> dono_da_conexao(Soquete fd) override;
    void tocar_som(const std::vector<std::string>& nomes) override;
    std::optional<Processo> processo_da_conexao(Soquete fd) override;
    std::optional<std::string> programa_do_processo(const Processo& processo) override;
    Resultado<std::string> trazer_terminal(const Processo& processo) override;

protected:
    void esperar_na_ui(std::function<void()> tarefa) override { tarefa(); }

    Resultado<> criar_janela_na_ui(const DefinicaoJanela& def) override;
    bool existe_janela_na_ui(const std::string& rotulo) override;
    Resultado<> mostrar_na_ui(const std::string& rotulo) override;
    Resultado<> esconder_na_ui(const std::string& rotulo) override;
    Resultado<> destruir_na_ui(const std::string& rotulo) override;
    Resultado<Posicao> posicao_externa_na_ui(const std::string& rotulo) override;
    Resultado<Tamanho> tamanho_interno_na_ui(const std::string& rotulo) override;
    Resultado<Tamanho> tamanho_externo_na_ui(const std::string& rotulo) override;
    Resultado<> definir_tamanho_na_ui(const std::string& rotulo, double w, double h) override;
    Resultado<> definir_posicao_na_ui(const std::string& rotulo, Posicao fisica) override;
    Resultado<double> escala_na_ui(const std::string& rotulo) override;
    Resultado<> sempre_no_topo_na_ui(const std::string& rotulo, bool sim) override;
    Resultado<> ignorar_cursor_na_ui(const std::string& rotulo, bool sim) override;
    Resultado<> recortar_na_ui(const std::string& rotulo, double x, double y, double w, double h) override;
    Resultado<> destacar_na_ui(const std::string& rotulo, bool sim) override;
    void emitir_na_ui(const std::string& rotulo, const std::string& evento, const Json& dado) override;
    std::optional<Monitor> monitor_primario_na_ui() override;
    std::optional<Monitor> monitor_atual_na_ui(const std::string& rotulo) override;
    std::vector<Monitor> monitores_na_ui() override;
    Resultado<std::shared_ptr<Bandeja>> criar_bandeja_na_ui(const DefinicaoBandeja& def) override;

private:
    Janela* achar(const std::string& rotulo);
};

}  // namespace nimbra::plataforma
