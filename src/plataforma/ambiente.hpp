#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/soquete.hpp"
#include "base/tipos.hpp"

namespace nimbra::plataforma {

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

}  // namespace nimbra::plataforma
