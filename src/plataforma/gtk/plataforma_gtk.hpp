// The Linux desktop: GTK 3 windows with WebKitGTK web views on X11, the session bus for the
// tray, XDG directories and autostart. Only this folder sees GTK, WebKit, X11 or D-Bus.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "plataforma/plataforma.hpp"

namespace nimbra::plataforma {

struct Mpris;
class PonteiroNaJanela;

class PlataformaGtk : public Plataforma {
public:
    // Construct on the thread that will call `executar`: it becomes the UI thread.
    PlataformaGtk(int argc, char** argv, Arquivos arquivos);
    ~PlataformaGtk() override;

    Resultado<int> executar(const std::vector<DefinicaoJanela>& iniciais,
                            std::function<Resultado<>()> ao_preparar) override;
    void sair(int codigo) override;
    void no_ui(std::function<void()> tarefa) override;
    void ao_comando(TratadorComandos t) override { tratador_comandos_ = std::move(t); }
    void ao_evento_janela(std::function<void(const EventoJanela&)> t) override { tratador_janela_ = std::move(t); }
    void ao_encerrar(std::function<void()> t) override { tratador_encerrar_ = std::move(t); }
    Resultado<bool> instancia_unica(const std::vector<std::string>& args,
                                    std::function<void(std::vector<std::string>, std::string)> ao_outra) override;

    std::optional<Posicao> ponteiro() override;              // ponteiro.cpp
    Resultado<bool> tela_cheia() override;
    Resultado<std::optional<Ponto>> ponteiro_na_janela(const std::string& rotulo) override;
    Resultado<Sinais> vigiar(const std::string& rotulo, std::chrono::milliseconds limite) override;
    void acordar_vigia() override;

    Resultado<> ligar_inicio() override;
    Resultado<> desligar_inicio() override;
    Resultado<bool> inicio_ligado() override;
    Resultado<std::filesystem::path> pasta_config() override;
    Resultado<std::filesystem::path> pasta_log() override;
    Resultado<std::filesystem::path> pasta_dados_web() override;
    Resultado<> abrir_url(const std::string& url) override;
    Resultado<> mostrar_no_gerenciador(const std::filesystem::path& arquivo) override;
    Resultado<std::string> codificar_webp(const std::string& rgba, uint32_t w, uint32_t h, float qualidade) override;
    Resultado<std::string> codificar_webp_de_imagem(const std::string& imagem, uint32_t lado_maximo,
                                                    float qualidade) override;
    Resultado<> seguir_midia(std::function<void()> mudou) override;
    Resultado<std::optional<LeituraMidia>> ler_midia() override;
    Resultado<std::string> ler_capa(const std::string& capa, size_t limite) override;
    void controlar_midia(ControleDeMidia controle) override;
    std::optional<uint32_t> dono_da_conexao(int fd) override;  // conexoes.cpp
    std::optional<Processo> processo_da_conexao(Soquete fd) override;
    std::optional<std::string> programa_do_processo(const Processo& processo) override;  // processos.cpp
    Resultado<std::string> trazer_terminal(const Processo& processo) override;  // terminais.cpp
    void tocar_som(const std::vector<std::string>& nomes) override;  // sons.cpp

    struct Interno;  // GTK objects; defined in the .cpp

protected:
    void esperar_na_ui(std::function<void()> tarefa) override;

    Resultado<> criar_janela_na_ui(const DefinicaoJanela& def) override;
    bool existe_janela_na_ui(const std::string& rotulo) override;
    Resultado<> mostrar_na_ui(const std::string& rotulo) override;
    Resultado<> esconder_na_ui(const std::string& rotulo) override;
    Resultado<> destruir_na_ui(const std::string& rotulo) override;
    Resultado<> focar_na_ui(const std::string& rotulo) override;
    Resultado<bool> visivel_na_ui(const std::string& rotulo) override;
    Resultado<Posicao> posicao_externa_na_ui(const std::string& rotulo) override;
    Resultado<Posicao> posicao_interna_na_ui(const std::string& rotulo) override;
    Resultado<Tamanho> tamanho_interno_na_ui(const std::string& rotulo) override;
    Resultado<Tamanho> tamanho_externo_na_ui(const std::string& rotulo) override;
    Resultado<> definir_tamanho_na_ui(const std::string& rotulo, double w, double h) override;
    Resultado<> definir_posicao_na_ui(const std::string& rotulo, Posicao fisica) override;
    Resultado<double> escala_na_ui(const std::string& rotulo) override;
    Resultado<> sempre_no_topo_na_ui(const std::string& rotulo, bool sim) override;
    Resultado<> ignorar_cursor_na_ui(const std::string& rotulo, bool sim) override;
    Resultado<> recortar_na_ui(const std::string& rotulo, double x, double y, double w, double h) override;
    Resultado<> destacar_na_ui(const std::string& rotulo, bool sim) override;
    Resultado<> iniciar_arrasto_na_ui(const std::string& rotulo) override;
    Resultado<> iniciar_redimensionar_na_ui(const std::string& rotulo, const std::string& borda) override;
    void emitir_na_ui(const std::string& rotulo, const std::string& evento, const Json& dado) override;
    std::optional<Monitor> monitor_primario_na_ui() override;
    std::optional<Monitor> monitor_atual_na_ui(const std::string& rotulo) override;
    std::vector<Monitor> monitores_na_ui() override;
    Resultado<std::shared_ptr<Bandeja>> criar_bandeja_na_ui(const DefinicaoBandeja& def) override;

private:
    struct Paginas;  // paginas.cpp

    bool no_thread_de_ui() const;
    Resultado<Sinais> vigiar_camada(std::chrono::milliseconds limite);  // ponteiro.cpp
    // The X window of `rotulo` once it is on screen, 0 before (UI thread hop).
    unsigned long id_x(const std::string& rotulo);

    int argc_;
    char** argv_;
    Arquivos arquivos_;
    std::unique_ptr<Interno> interno_;
    std::shared_ptr<Mpris> mpris_;  // the media players on the bus, once followed
    std::thread::id thread_de_ui_;
    TratadorComandos tratador_comandos_;
    std::function<void(const EventoJanela&)> tratador_janela_;
    std::function<void()> tratador_encerrar_;
    std::function<void(std::vector<std::string>, std::string)> tratador_outra_;
    int fd_vigia_ = -1;  // eventfd that ends a `vigiar` wait
    // A Wayland session whose compositor takes layer surfaces: the island is one, and the pointer
    // is known only over it (camadas.hpp). Otherwise every window is an X11 one.
    bool camadas_ = false;
    // An X11 client of XWayland: the pointer's position there goes stale once it is over a
    // native window, and only says so by leaving every X window.
    bool xwayland_ = false;
    std::unique_ptr<PonteiroNaJanela> ponteiro_na_ilha_;
    int fd_trava_ = -1;
    int fd_escuta_ = -1;
};

// Directory and desktop-file helpers, shared by the layer and its tests.
namespace xdg {
Resultado<std::filesystem::path> pasta_base(const char* variavel, const char* padrao);
std::string citar_exec(const std::string& caminho);  // quote for a desktop entry's Exec= key
std::filesystem::path arquivo_autostart();
}  // namespace xdg

}  // namespace nimbra::plataforma
