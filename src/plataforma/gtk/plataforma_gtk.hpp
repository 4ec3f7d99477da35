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

class PlataformaGtk : public Plataforma {
public:
    // Construct on the thread that will call `executar`: it becomes the UI thread.
    PlataformaGtk(int argc, char** argv, Arquivos arquivos);
    ~PlataformaGtk() override;

    Resultado<int> executar(const std::vector<DefinicaoJanela>& iniciais,
                            std::function<Resultado<>()> ao_preparar) override;
    void sair(int codigo) override;
    void no_ui(std::function<void()> tarefa) override;
    void no_ui_e_esperar(std::function<void()> tarefa) override;
    void ao_comando(TratadorComandos t) override { tratador_comandos_ = std::move(t); }
    void ao_evento_janela(std::function<void(const EventoJanela&)> t) override { tratador_janela_ = std::move(t); }
    void ao_encerrar(std::function<void()> t) override { tratador_encerrar_ = std::move(t); }
    Resultado<bool> instancia_unica(const std::vector<std::string>& args,
                                    std::function<void(std::vector<std::string>, std::string)> ao_outra) override;

    Resultado<> criar_janela(const DefinicaoJanela& def) override;
    bool existe_janela(const std::string& rotulo) override;
    Resultado<> mostrar(const std::string& rotulo) override;
    Resultado<> esconder(const std::string& rotulo) override;
    Resultado<> destruir(const std::string& rotulo) override;
    Resultado<> focar(const std::string& rotulo) override;
    Resultado<bool> visivel(const std::string& rotulo) override;
    Resultado<Posicao> posicao_externa(const std::string& rotulo) override;
    Resultado<Posicao> posicao_interna(const std::string& rotulo) override;
    Resultado<Tamanho> tamanho_interno(const std::string& rotulo) override;
    Resultado<Tamanho> tamanho_externo(const std::string& rotulo) override;
    Resultado<> definir_tamanho(const std::string& rotulo, double w, double h) override;
    Resultado<> definir_posicao(const std::string& rotulo, Posicao fisica) override;
    Resultado<double> escala(const std::string& rotulo) override;
    Resultado<> sempre_no_topo(const std::string& rotulo, bool sim) override;
    Resultado<> ignorar_cursor(const std::string& rotulo, bool sim) override;
    Resultado<> recortar(const std::string& rotulo, double x, double y, double w, double h) override;
    Resultado<> iniciar_arrasto(const std::string& rotulo) override;
    Resultado<> iniciar_redimensionar(const std::string& rotulo, const std::string& borda) override;
    std::optional<Monitor> monitor_primario() override;
    std::optional<Monitor> monitor_atual(const std::string& rotulo) override;
    std::vector<Monitor> monitores() override;

    void emitir(const std::string& evento, const Json& dado) override;
    void emitir_para(const std::string& rotulo, const std::string& evento, const Json& dado) override;

    Resultado<> ligar_inicio() override;
    Resultado<> desligar_inicio() override;
    Resultado<bool> inicio_ligado() override;
    Resultado<std::filesystem::path> pasta_config() override;
    Resultado<std::filesystem::path> pasta_log() override;
    Resultado<std::filesystem::path> pasta_dados_web() override;
    Resultado<> abrir_url(const std::string& url) override;
    Resultado<> mostrar_no_gerenciador(const std::filesystem::path& arquivo) override;
    Resultado<std::shared_ptr<Bandeja>> criar_bandeja(const DefinicaoBandeja& def) override;

    std::optional<Posicao> ponteiro() override;
    Resultado<bool> tela_cheia() override;
    Resultado<std::string> codificar_webp(const std::string& rgba, uint32_t w, uint32_t h, float qualidade) override;
    std::optional<uint32_t> dono_da_conexao(uint16_t porta_do_cliente, uint16_t porta_local) override;  // conexoes.cpp

    struct Interno;  // GTK objects; defined in the .cpp

private:
    bool no_thread_de_ui() const;

    int argc_;
    char** argv_;
    Arquivos arquivos_;
    std::unique_ptr<Interno> interno_;
    std::thread::id thread_de_ui_;
    TratadorComandos tratador_comandos_;
    std::function<void(const EventoJanela&)> tratador_janela_;
    std::function<void()> tratador_encerrar_;
    std::function<void(std::vector<std::string>, std::string)> tratador_outra_;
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
