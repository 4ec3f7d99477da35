// The one seam between the program and the desktop it runs on. The core asks the platform for
// actions through `Plataforma` and never reaches past it; each desktop (the real Linux one in
// gtk/, the in-memory one in teste/) is one class implementing it.
//
// Units: positions and sizes named "fisica" are physical pixels; everything else is logical
// (CSS) pixels. Calls that can fail return the platform's Portuguese error text.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/tipos.hpp"


namespace nimbra::plataforma {

struct Posicao {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Posicao&) const = default;
};

struct Tamanho {
    uint32_t w = 0;
    uint32_t h = 0;
    bool operator==(const Tamanho&) const = default;
};

struct Monitor {
    std::string nome;
    Posicao posicao;   // physical
    Tamanho tamanho;   // physical, whole monitor (not the work area)
    double escala = 1.0;
};

struct DefinicaoJanela {
    std::string rotulo;            // "nimbra", "widget"
    std::string pagina;            // "index.html", "widget.html"
    std::string titulo;
    double largura = 0;            // inner size, logical
    double altura = 0;
    std::optional<double> x;       // logical position; none = the program places it later
    std::optional<double> y;
    double largura_minima = 0;
    double altura_minima = 0;
    bool visivel = false;
    bool decorada = false;
    bool transparente = true;
    bool sempre_no_topo = false;
    bool na_barra_de_tarefas = true;
    bool redimensionavel = false;
    bool aceita_foco = true;
    bool ilha = false;             // the island: dock-like, on every workspace, never focused
};

// What happens to a window that the core may want to know about. (Files dragged over a page go
// straight to that page as the shell events "arrasto:entrou", "arrasto:sobre", "arrasto:soltou"
// and "arrasto:saiu", with the paths the page itself cannot see.)
struct EventoJanela {
    enum class Tipo { movida, redimensionada, fechada };
    Tipo tipo;
    std::string rotulo;
    Posicao posicao;  // movida: physical
    Tamanho tamanho;  // redimensionada: physical inner size
};

// A page command as it arrived: which window called, the command name, the body (JSON text, or
// raw bytes for the raw-bytes command) and the request headers (names lower-cased).
struct Chamada {
    std::string janela;
    std::string nome;
    std::string corpo;
    std::map<std::string, std::string> cabecalhos;
};

// The answer to a page command. `ok` false carries the error text in `corpo` (plain text, the
// platform sends it to the page as a JSON string). `bruto` true means `corpo` is raw bytes
// (content type application/octet-stream) instead of JSON text.
struct Resposta {
    bool ok = true;
    bool bruto = false;
    std::string corpo = "null";

    static Resposta valor(const Json& j) { return {true, false, json_compacto(j)}; }
    static Resposta bytes(std::string b) { return {true, true, std::move(b)}; }
    static Resposta falha(std::string texto) { return {false, false, std::move(texto)}; }
};

// A page file served to the web views: its bytes and MIME type.
struct Arquivo {
    std::string_view dados;
    std::string tipo;
};
using Arquivos = std::function<std::optional<Arquivo>(std::string_view caminho)>;

// Called once per answer; may be called from any thread.
using Responder = std::function<void(Resposta)>;
// Runs on the UI thread for every page command; answers now or later through `responder`.
using TratadorComandos = std::function<void(const Chamada&, Responder)>;

struct ItemMenu {
    enum class Tipo { item, marcavel, separador };
    Tipo tipo = Tipo::item;
    std::string id;
    std::string texto;
    bool marcado = false;
};

struct DefinicaoBandeja {
    std::string id;
    std::string dica;
    std::vector<ItemMenu> itens;
    std::function<void()> ao_clicar;                       // left click (button up), UI thread
    std::function<void(const std::string&)> ao_escolher;  // menu item id, UI thread; check items already flipped
};

class Bandeja {
public:
    virtual ~Bandeja() = default;
    virtual Resultado<bool> marcado(const std::string& id) = 0;
    virtual Resultado<> marcar(const std::string& id, bool marcado) = 0;
};

// A check item of the tray, handed to code outside the menu handler.
class ItemMarcavel {
public:
    ItemMarcavel(std::shared_ptr<Bandeja> bandeja, std::string id)
        : bandeja_(std::move(bandeja)), id_(std::move(id)) {}
    Resultado<bool> marcado() const { return bandeja_->marcado(id_); }
    Resultado<> marcar(bool v) const { return bandeja_->marcar(id_, v); }

private:
    std::shared_ptr<Bandeja> bandeja_;
    std::string id_;
};

class Plataforma {
public:
    virtual ~Plataforma() = default;

    // --- running the shell -------------------------------------------------------------
    // Runs `ao_preparar` on the UI thread once the windows of `iniciais` exist, then the loop,
    // until `sair`. Returns the exit code, or the error that kept the shell from starting.
    virtual Resultado<int> executar(const std::vector<DefinicaoJanela>& iniciais,
                                    std::function<Resultado<>()> ao_preparar) = 0;
    virtual void sair(int codigo) = 0;
    // The one way onto the UI thread. `no_ui_e_esperar` runs inline when already on it.
    virtual void no_ui(std::function<void()> tarefa) = 0;
    virtual void no_ui_e_esperar(std::function<void()> tarefa) = 0;
    virtual void ao_comando(TratadorComandos tratador) = 0;
    virtual void ao_evento_janela(std::function<void(const EventoJanela&)> tratador) = 0;
    // The desktop session asks the program to end (SIGTERM at logout, SIGINT): UI thread.
    virtual void ao_encerrar(std::function<void()> tratador) = 0;

    // --- single instance ---------------------------------------------------------------
    // true: this process is the one instance, and `ao_outra` will receive (on the UI thread)
    // the arguments and working directory of every later start. false: another instance runs
    // and has been handed `args`; the caller should end with code 0.
    virtual Resultado<bool> instancia_unica(
        const std::vector<std::string>& args,
        std::function<void(std::vector<std::string>, std::string)> ao_outra) = 0;

    // --- windows (UI thread or any thread: the layer hops onto the UI thread itself) ------
    virtual Resultado<> criar_janela(const DefinicaoJanela& def) = 0;
    virtual bool existe_janela(const std::string& rotulo) = 0;
    virtual Resultado<> mostrar(const std::string& rotulo) = 0;
    virtual Resultado<> esconder(const std::string& rotulo) = 0;
    virtual Resultado<> destruir(const std::string& rotulo) = 0;
    virtual Resultado<> focar(const std::string& rotulo) = 0;
    virtual Resultado<bool> visivel(const std::string& rotulo) = 0;
    virtual Resultado<Posicao> posicao_externa(const std::string& rotulo) = 0;  // physical
    virtual Resultado<Posicao> posicao_interna(const std::string& rotulo) = 0;  // physical
    virtual Resultado<Tamanho> tamanho_interno(const std::string& rotulo) = 0;  // physical
    virtual Resultado<Tamanho> tamanho_externo(const std::string& rotulo) = 0;  // physical
    virtual Resultado<> definir_tamanho(const std::string& rotulo, double w, double h) = 0;  // logical inner
    virtual Resultado<> definir_posicao(const std::string& rotulo, Posicao fisica) = 0;
    virtual Resultado<double> escala(const std::string& rotulo) = 0;
    virtual Resultado<> sempre_no_topo(const std::string& rotulo, bool sim) = 0;
    virtual Resultado<> ignorar_cursor(const std::string& rotulo, bool sim) = 0;
    // Without a compositor a transparent window paints black: limit what the window shows to
    // this logical rectangle (x, y, w, h). No effect where transparency works.
    virtual Resultado<> recortar(const std::string& rotulo, double x, double y, double w, double h) = 0;
    virtual Resultado<> iniciar_arrasto(const std::string& rotulo) = 0;
    virtual Resultado<> iniciar_redimensionar(const std::string& rotulo, const std::string& borda) = 0;
    virtual std::optional<Monitor> monitor_primario() = 0;
    virtual std::optional<Monitor> monitor_atual(const std::string& rotulo) = 0;
    virtual std::vector<Monitor> monitores() = 0;

    // --- events to pages (any thread; failures are silent) ------------------------------
    virtual void emitir(const std::string& evento, const Json& dado) = 0;
    virtual void emitir_para(const std::string& rotulo, const std::string& evento, const Json& dado) = 0;

    // --- desktop facilities ---------------------------------------------------------------
    virtual Resultado<> ligar_inicio() = 0;        // start at login
    virtual Resultado<> desligar_inicio() = 0;
    virtual Resultado<bool> inicio_ligado() = 0;
    virtual Resultado<std::filesystem::path> pasta_config() = 0;
    virtual Resultado<std::filesystem::path> pasta_log() = 0;
    virtual Resultado<std::filesystem::path> pasta_dados_web() = 0;
    virtual Resultado<> abrir_url(const std::string& url) = 0;          // default handler, no wait
    virtual Resultado<> mostrar_no_gerenciador(const std::filesystem::path& arquivo) = 0;
    virtual Resultado<std::shared_ptr<Bandeja>> criar_bandeja(const DefinicaoBandeja& def) = 0;

    // --- for the pointer thread (any thread) ---------------------------------------------
    virtual std::optional<Posicao> ponteiro() = 0;  // physical screen pixels; none when unknown
    virtual Resultado<bool> tela_cheia() = 0;       // a full-screen application is in front

    // Encodes RGBA pixels (w*h*4 bytes) as WebP at the given quality, for web views whose
    // canvas cannot; empty when the layer has no encoder.
    virtual Resultado<std::string> codificar_webp(const std::string& rgba, uint32_t w, uint32_t h,
                                                  float qualidade) = 0;

    // --- for the bridge (any thread) -------------------------------------------------------
    // The user owning the client end of a loopback TCP connection to this process, found by the
    // client's port and the port it connected to; none when it cannot be found.
    virtual std::optional<uint32_t> dono_da_conexao(uint16_t porta_do_cliente, uint16_t porta_local) = 0;
};

}  // namespace nimbra::plataforma
