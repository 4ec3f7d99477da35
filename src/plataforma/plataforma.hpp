// The one seam between the program and the desktop it runs on. The core asks the platform for
// actions through `Plataforma` and never reaches past it; each desktop (the real Linux one in
// gtk/, the in-memory one in teste/) is one class implementing it.
//
// `Plataforma` is a few small faces put together: the windows and their pages, the screen and
// the pointer, the tray, the desktop's files and services, and the single-instance lock. A
// module that needs one face can take just that one. Everything that must run on the UI thread
// is a public call here that hops there once and then calls a protected `*_na_ui` that a layer
// implements, so no layer repeats the hop.
//
// Units: positions and sizes named "fisica" are physical pixels; everything else is logical
// (CSS) pixels. Calls that can fail return the platform's Portuguese error text.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/soquete.hpp"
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

// A point in a window's own logical pixels.
struct Ponto {
    double x = 0;
    double y = 0;
    bool operator==(const Ponto&) const = default;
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
    std::function<void(const std::string&)> ao_relatar;   // a line for the activity log, UI thread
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

// The UI thread, which every desktop keeps its windows on.
class ThreadDaUi {
public:
    virtual ~ThreadDaUi() = default;

    // Queues `tarefa` on the UI thread and returns at once (runs it now when already there and
    // the layer allows it).
    virtual void no_ui(std::function<void()> tarefa) = 0;

    // The one way onto the UI thread with a result: runs `f` there, waits, and returns what it
    // returned. Runs inline when already on the UI thread.
    template <typename F>
    std::invoke_result_t<F&> na_ui(F&& f) {
        using T = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<T>) {
            esperar_na_ui([&] { f(); });
        } else {
            std::optional<T> r;
            esperar_na_ui([&] { r.emplace(f()); });
            return std::move(*r);
        }
    }

protected:
    // Runs `tarefa` on the UI thread and returns when it is done.
    virtual void esperar_na_ui(std::function<void()> tarefa) = 0;
};

// The program's windows and the pages in them. Callable from any thread.
class Janelas : public virtual ThreadDaUi {
public:
    Resultado<> criar_janela(const DefinicaoJanela& def) { return na_ui([&] { return criar_janela_na_ui(def); }); }
    bool existe_janela(const std::string& rotulo) { return na_ui([&] { return existe_janela_na_ui(rotulo); }); }
    Resultado<> mostrar(const std::string& rotulo) { return na_ui([&] { return mostrar_na_ui(rotulo); }); }
    Resultado<> esconder(const std::string& rotulo) { return na_ui([&] { return esconder_na_ui(rotulo); }); }
    Resultado<> destruir(const std::string& rotulo) { return na_ui([&] { return destruir_na_ui(rotulo); }); }
    Resultado<> focar(const std::string& rotulo) { return na_ui([&] { return focar_na_ui(rotulo); }); }
    Resultado<bool> visivel(const std::string& rotulo) { return na_ui([&] { return visivel_na_ui(rotulo); }); }
    Resultado<Posicao> posicao_externa(const std::string& rotulo) {  // physical
        return na_ui([&] { return posicao_externa_na_ui(rotulo); });
    }
    Resultado<Posicao> posicao_interna(const std::string& rotulo) {  // physical
        return na_ui([&] { return posicao_interna_na_ui(rotulo); });
    }
    Resultado<Tamanho> tamanho_interno(const std::string& rotulo) {  // physical
        return na_ui([&] { return tamanho_interno_na_ui(rotulo); });
    }
    Resultado<Tamanho> tamanho_externo(const std::string& rotulo) {  // physical
        return na_ui([&] { return tamanho_externo_na_ui(rotulo); });
    }
    Resultado<> definir_tamanho(const std::string& rotulo, double w, double h) {  // logical inner
        return na_ui([&] { return definir_tamanho_na_ui(rotulo, w, h); });
    }
    Resultado<> definir_posicao(const std::string& rotulo, Posicao fisica) {
        return na_ui([&] { return definir_posicao_na_ui(rotulo, fisica); });
    }
    Resultado<double> escala(const std::string& rotulo) { return na_ui([&] { return escala_na_ui(rotulo); }); }
    Resultado<> sempre_no_topo(const std::string& rotulo, bool sim) {
        return na_ui([&] { return sempre_no_topo_na_ui(rotulo, sim); });
    }
    // sim: clicks pass through the window, except inside the last `recortar` rectangle, so a
    // click that comes with the pointer, before anyone has noticed it arrive, still lands there.
    Resultado<> ignorar_cursor(const std::string& rotulo, bool sim) {
        return na_ui([&] { return ignorar_cursor_na_ui(rotulo, sim); });
    }
    // The island's logical rectangle (x, y, w, h). Without a compositor a transparent window
    // paints black, so the window shows only this; it also keeps taking clicks (ignorar_cursor).
    Resultado<> recortar(const std::string& rotulo, double x, double y, double w, double h) {
        return na_ui([&] { return recortar_na_ui(rotulo, x, y, w, h); });
    }
    // sim: something needs the user now (a card): the window shows above everything, a window in
    // full screen included, where the desktop can do that for it. no: it sits where the desktop
    // keeps panels.
    Resultado<> destacar(const std::string& rotulo, bool sim) {
        return na_ui([&] { return destacar_na_ui(rotulo, sim); });
    }
    Resultado<> iniciar_arrasto(const std::string& rotulo) {
        return na_ui([&] { return iniciar_arrasto_na_ui(rotulo); });
    }
    Resultado<> iniciar_redimensionar(const std::string& rotulo, const std::string& borda) {
        return na_ui([&] { return iniciar_redimensionar_na_ui(rotulo, borda); });
    }

    // Events to pages (any thread; failures are silent). An empty `rotulo` means every page.
    void emitir(const std::string& evento, const Json& dado) { emitir_para("", evento, dado); }
    void emitir_para(const std::string& rotulo, const std::string& evento, const Json& dado) {
        no_ui([this, rotulo, evento, dado] { emitir_na_ui(rotulo, evento, dado); });
    }

    // Handlers, set before the shell runs; both are called on the UI thread.
    virtual void ao_comando(TratadorComandos tratador) = 0;
    virtual void ao_evento_janela(std::function<void(const EventoJanela&)> tratador) = 0;

protected:
    // On the UI thread. A label with no window is an error (false for `existe_janela`).
    virtual Resultado<> criar_janela_na_ui(const DefinicaoJanela& def) = 0;
    virtual bool existe_janela_na_ui(const std::string& rotulo) = 0;
    virtual Resultado<> mostrar_na_ui(const std::string& rotulo) = 0;
    virtual Resultado<> esconder_na_ui(const std::string& rotulo) = 0;
    virtual Resultado<> destruir_na_ui(const std::string& rotulo) = 0;
    virtual Resultado<> focar_na_ui(const std::string& rotulo) = 0;
    virtual Resultado<bool> visivel_na_ui(const std::string& rotulo) = 0;
    virtual Resultado<Posicao> posicao_externa_na_ui(const std::string& rotulo) = 0;
    virtual Resultado<Posicao> posicao_interna_na_ui(const std::string& rotulo) = 0;
    virtual Resultado<Tamanho> tamanho_interno_na_ui(const std::string& rotulo) = 0;
    virtual Resultado<Tamanho> tamanho_externo_na_ui(const std::string& rotulo) = 0;
    virtual Resultado<> definir_tamanho_na_ui(const std::string& rotulo, double w, double h) = 0;
    virtual Resultado<> definir_posicao_na_ui(const std::string& rotulo, Posicao fisica) = 0;
    virtual Resultado<double> escala_na_ui(const std::string& rotulo) = 0;
    virtual Resultado<> sempre_no_topo_na_ui(const std::string& rotulo, bool sim) = 0;
    virtual Resultado<> ignorar_cursor_na_ui(const std::string& rotulo, bool sim) = 0;
    virtual Resultado<> recortar_na_ui(const std::string& rotulo, double x, double y, double w, double h) = 0;
    virtual Resultado<> destacar_na_ui(const std::string& rotulo, bool sim) = 0;
    virtual Resultado<> iniciar_arrasto_na_ui(const std::string& rotulo) = 0;
    virtual Resultado<> iniciar_redimensionar_na_ui(const std::string& rotulo, const std::string& borda) = 0;
    virtual void emitir_na_ui(const std::string& rotulo, const std::string& evento, const Json& dado) = 0;
};

// What `Tela::vigiar` saw; all false when it returned because its time ran out.
struct Sinais {
    bool ponteiro = false;    // the pointer may have moved
    bool tela_cheia = false;  // the window in front changed, or its state or size did
    bool janela = false;      // the watched window moved or changed size
    bool acordado = false;    // `acordar_vigia` was called
    bool operator==(const Sinais&) const = default;
};

// The monitors and the pointer. Callable from any thread; `ponteiro` and `vigiar` are made for
// the pointer worker and never wait for the UI thread (`tela_cheia` may, to read the monitors).
class Tela : public virtual ThreadDaUi {
public:
    std::optional<Monitor> monitor_primario() { return na_ui([&] { return monitor_primario_na_ui(); }); }
    std::optional<Monitor> monitor_atual(const std::string& rotulo) {
        return na_ui([&] { return monitor_atual_na_ui(rotulo); });
    }
    std::vector<Monitor> monitores() { return na_ui([&] { return monitores_na_ui(); }); }

    virtual std::optional<Posicao> ponteiro() = 0;  // physical screen pixels; none when unknown
    virtual Resultado<bool> tela_cheia() = 0;       // a full-screen application is in front
    // A desktop that tells no program where the pointer is on the screen (Wayland) still says
    // where it is over the program's own window: there, in the window's logical pixels; none
    // while it is anywhere else. An error: this desktop has a screen-wide pointer (`ponteiro`).
    // Never waits for the UI thread.
    virtual Resultado<std::optional<Ponto>> ponteiro_na_janela(const std::string& rotulo) = 0;

    // Instead of asking `ponteiro` and `tela_cheia` on a timer, the worker that owns them can
    // sleep until the desktop says something moved: `vigiar` blocks the calling thread until
    // the pointer may have moved, the window in front or its state may have changed, the window
    // `rotulo` moved, `acordar_vigia` was called, or `limite` passed. An error means this
    // desktop cannot tell; the caller then polls.
    virtual Resultado<Sinais> vigiar(const std::string& rotulo, std::chrono::milliseconds limite) = 0;
    // Ends the current (or the next) `vigiar` wait at once; any thread.
    virtual void acordar_vigia() = 0;

protected:
    virtual std::optional<Monitor> monitor_primario_na_ui() = 0;
    virtual std::optional<Monitor> monitor_atual_na_ui(const std::string& rotulo) = 0;
    virtual std::vector<Monitor> monitores_na_ui() = 0;
};

// The tray icon and its menu.
class AreaDeNotificacao : public virtual ThreadDaUi {
public:
    Resultado<std::shared_ptr<Bandeja>> criar_bandeja(const DefinicaoBandeja& def) {
        return na_ui([&] { return criar_bandeja_na_ui(def); });
    }

protected:
    virtual Resultado<std::shared_ptr<Bandeja>> criar_bandeja_na_ui(const DefinicaoBandeja& def) = 0;
};

// A process of this machine, told apart from a later one that is given the same id.
struct Processo {
    int32_t pid = 0;
    uint64_t inicio = 0;  // when it started, in the system's own units
    bool operator==(const Processo&) const = default;
};

// The desktop's files, folders and services. Any thread; none of these touches a window of the
// program's own.
class Ambiente {
public:
    virtual ~Ambiente() = default;
    virtual Resultado<> ligar_inicio() = 0;  // start at login
    virtual Resultado<> desligar_inicio() = 0;
    virtual Resultado<bool> inicio_ligado() = 0;
    virtual Resultado<std::filesystem::path> pasta_config() = 0;
    virtual Resultado<std::filesystem::path> pasta_log() = 0;
    virtual Resultado<std::filesystem::path> pasta_dados_web() = 0;
    virtual Resultado<> abrir_url(const std::string& url) = 0;  // default handler, no wait
    virtual Resultado<> mostrar_no_gerenciador(const std::filesystem::path& arquivo) = 0;
    // Encodes RGBA pixels (w*h*4 bytes) as WebP at the given quality, for web views whose
    // canvas cannot; an error when the layer has no encoder.
    virtual Resultado<std::string> codificar_webp(const std::string& rgba, uint32_t w, uint32_t h,
                                                  float qualidade) = 0;
    // Decodes an image file's bytes, brings its longest side down to `lado_maximo` and encodes
    // it as WebP, all in one step; an error when the layer cannot read the format or has no encoder.
    virtual Resultado<std::string> codificar_webp_de_imagem(const std::string& imagem, uint32_t lado_maximo,
                                                            float qualidade) = 0;
    // The user owning the client end of a loopback TCP connection this process accepted as `fd`;
    // none when it cannot be found.
    virtual std::optional<uint32_t> dono_da_conexao(Soquete fd) = 0;
    // The process holding the client end of such a connection (for a hook relay, the agent that
    // ran it); none when it cannot be found. The bridge asks for every connection: the processes
    // that held the last ones are looked at first, the rest of the user's processes only when they
    // do not hold it.
    virtual std::optional<Processo> processo_da_conexao(Soquete fd) = 0;
    // The file name of the program `processo` runs ("ssh", "node"); none when it is gone or cannot
    // be read.
    virtual std::optional<std::string> programa_do_processo(const Processo& processo) = 0;
    // Brings the terminal that shows `processo` to the front: inside tmux its pane, window and
    // session are selected in an attached client, whose terminal window is raised; otherwise the
    // window of the first of the process's ancestors that has one. Blocks for a few commands and
    // waits for the UI thread: call it from another thread. What was done, for the log; the error
    // says why nothing was.
    virtual Resultado<std::string> trazer_terminal(const Processo& processo) = 0;
    // Plays the first of `nomes` ("dialog-question", "complete") that the desktop's sound theme
    // has, and returns at once; a desktop without sound, or a theme with none of them, stays silent.
    virtual void tocar_som(const std::vector<std::string>& nomes) = 0;
};

// What a media session reports at one moment, as the desktop gives it. Times of the timeline
// are in microseconds; `atualizado_ms` is when the position was taken, in milliseconds since
// 1970, or 0 or less when the desktop does not say (the reader then takes "now").
struct LeituraMidia {
    std::string app;        // the player's application id
    std::string titulo;
    std::string artista;
    std::string album;
    bool tocando = false;
    int64_t posicao_us = 0;
    int64_t inicio_us = 0;  // the timeline's start and end; the length is their difference
    int64_t fim_us = 0;
    int64_t atualizado_ms = 0;
    std::string capa;       // where the cover is, for `ler_capa`; empty when none
};

enum class ControleDeMidia : uint8_t { tocar_pausar = 0, proxima = 1, anterior = 2 };

// The desktop's current media session. Called only from the media thread; `mudou` may be called
// from any thread and must only signal.
class SessoesDeMidia {
public:
    virtual ~SessoesDeMidia() = default;
    // Starts following the players; `mudou` runs whenever one changes, appears or goes away.
    // An error means the desktop has no media sessions to offer.
    virtual Resultado<> seguir_midia(std::function<void()> mudou) = 0;
    // The session to show now: none when no player is there; an error when reading it failed.
    virtual Resultado<std::optional<LeituraMidia>> ler_midia() = 0;
    // The cover's bytes; an error when it cannot be read or is larger than `limite` bytes.
    virtual Resultado<std::string> ler_capa(const std::string& capa, size_t limite) = 0;
    // Asks the current player to act; answers and refusals are not reported.
    virtual void controlar_midia(ControleDeMidia controle) = 0;
};

// One running copy per user session.
class Instancia {
public:
    virtual ~Instancia() = default;
    // true: this process is the one instance, and `ao_outra` will receive (on the UI thread)
    // the arguments and working directory of every later start. false: another instance runs
    // and has been handed `args`; the caller should end with code 0.
    virtual Resultado<bool> instancia_unica(
        const std::vector<std::string>& args,
        std::function<void(std::vector<std::string>, std::string)> ao_outra) = 0;
};

// A whole desktop: the faces above and the shell's loop.
class Plataforma : public Janelas, public Tela, public AreaDeNotificacao, public Ambiente, public Instancia,
                   public SessoesDeMidia {
public:
    // Runs `ao_preparar` on the UI thread once the windows of `iniciais` exist, then the loop,
    // until `sair`. Returns the exit code, or the error that kept the shell from starting.
    virtual Resultado<int> executar(const std::vector<DefinicaoJanela>& iniciais,
                                    std::function<Resultado<>()> ao_preparar) = 0;
    virtual void sair(int codigo) = 0;
    // The desktop session asks the program to end (SIGTERM at logout, SIGINT): UI thread.
    virtual void ao_encerrar(std::function<void()> tratador) = 0;
};

}  // namespace nimbra::plataforma
