// XDG directories and the autostart entry that makes the program start at login.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include "base/pastas.hpp"
#include "base/sistema.hpp"
#include "plataforma/gtk/plataforma_gtk.hpp"

namespace nimbra::plataforma {

namespace {
std::string falha(const std::string& o_que, const std::filesystem::path& p, int e) {
    return o_que + " " + p.string() + ": " + std::strerror(e);
}
}  // namespace

namespace xdg {

std::string citar_exec(const std::string& caminho) {
    bool simples = !caminho.empty();
    for (char c : caminho)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/._-+", c))) simples = false;
    if (simples) return caminho;
    std::string r = "\"";
    for (char c : caminho) {
        // A raw line break would end the key and let the rest of the path read as a new line of
        // the entry; the file's own escapes carry it instead.
        if (c == '\n' || c == '\t' || c == '\r') {
            r += c == '\n' ? "\\n" : c == '\t' ? "\\t" : "\\r";
            continue;
        }
        // Quoting asks a backslash before these four; the file's string escapes then double every
        // backslash, so a backslash in the path takes four.
        if (c == '"' || c == '`' || c == '$' || c == '\\') r += "\\\\";
        if (c == '%') r += '%';
        r += c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    return r + "\"";
}

std::filesystem::path arquivo_autostart() {
    auto base = pasta_xdg("XDG_CONFIG_HOME", ".config");
    return base ? *base / "autostart" / (std::string(IDENTIFICADOR) + ".desktop") : std::filesystem::path();
}

}  // namespace xdg

Resultado<std::filesystem::path> PlataformaGtk::pasta_config() { return pasta_de_configuracao(); }
Resultado<std::filesystem::path> PlataformaGtk::pasta_log() { return pasta_de_logs(); }
Resultado<std::filesystem::path> PlataformaGtk::pasta_dados_web() { return pasta_de_dados_web(); }

Resultado<> PlataformaGtk::ligar_inicio() {
    const auto arquivo = xdg::arquivo_autostart();
    if (arquivo.empty()) return erro("não foi possível achar a pasta de configuração");
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return erro("não foi possível achar o executável: " + ec.message());
    // After a package upgrade replaced the running file, the kernel names the old one this way;
    // the entry must name the path, where the new program now is.
    if (constexpr std::string_view apagado = " (deleted)"; exe.native().ends_with(apagado))
        exe = exe.native().substr(0, exe.native().size() - apagado.size());
    std::filesystem::create_directories(arquivo.parent_path(), ec);
    if (ec) return erro(falha("não foi possível criar", arquivo.parent_path(), ec.value()));

    // With the program gone (package removed, build tree deleted) the session skips the entry.
    std::string tentar;
    for (char c : exe.string())
        tentar += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : std::string(1, c);
    std::ostringstream s;
    s << "[Desktop Entry]\nType=Application\nName=Nimbra ZORVANE\nComment=Nimbra ZORVANE ao entrar na sessão\n"
      << "Exec=" << xdg::citar_exec(exe.string()) << "\nTryExec=" << tentar << "\nIcon=" << IDENTIFICADOR
      << "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    if (auto feito = substituir_com(arquivo, s.str()); !feito)
        return erro("não foi possível gravar " + arquivo.string() + ": " + feito.error());
    return {};
}

Resultado<> PlataformaGtk::desligar_inicio() {
    const auto arquivo = xdg::arquivo_autostart();
    if (arquivo.empty()) return erro("não foi possível achar a pasta de configuração");
    std::error_code ec;
    std::filesystem::remove(arquivo, ec);
    if (ec) return erro(falha("não foi possível apagar", arquivo, ec.value()));
    return {};
}

Resultado<bool> PlataformaGtk::inicio_ligado() {
    const auto arquivo = xdg::arquivo_autostart();
    if (arquivo.empty()) return erro("não foi possível achar a pasta de configuração");
    std::ifstream f(arquivo);
    if (!f) {
        if (errno == ENOENT) return false;
        return erro(falha("não foi possível ler", arquivo, errno));
    }
    // The desktop's own settings dialog disables an entry by adding Hidden=true.
    std::string linha;
    while (std::getline(f, linha))
        if (linha == "Hidden=true") return false;
    return true;
}

}  // namespace nimbra::plataforma
