#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/tipos.hpp"
#include "plataforma/geometria.hpp"
#include "plataforma/thread_da_ui.hpp"

namespace nimbra::plataforma {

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

}  // namespace nimbra::plataforma
