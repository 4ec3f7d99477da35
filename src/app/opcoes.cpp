/*
 * Walks the arguments once and either answers on the given streams and returns an exit code, or
 * returns nothing so that the program starts. The first option that has an answer decides, and
 * later arguments are not looked at, except for the name that follows `--gancho`. Exit codes are 0
 * when the output was written, 1 when it or its preparation failed, and 2 for an unknown option;
 * the hook relay supplies its own.
 */
#include "app/opcoes.hpp"

#include "base/pastas.hpp"
#include "base/tipos.hpp"
#include "claude/claude.hpp"
#include "ponte/guarda.hpp"
#include "ponte/rele.hpp"

namespace nimbra {

namespace {

constexpr const char* AJUDA =
    "Uso: nimbra [opção]\n"
    "\n"
    "A ilha preta no alto da tela que mostra o que cada conversa do Claude Code está fazendo\n"
    "e transforma os pedidos de permissão em cartões.\n"
    "\n"
    "Opções:\n"
    "  --widget     abre o widget (numa Nimbra já aberta, abre o dela)\n"
    "  --avisos     numa Nimbra já aberta, mostra a demonstração dos avisos\n"
    "  --ganchos    mostra o bloco \"hooks\" do settings.json do Claude Code para colar em\n"
    "               outra máquina que alcança esta por ssh -R, com o segredo da ponte\n"
    "  --gancho codex|gemini\n"
    "               leva à Nimbra o gancho do Codex ou do Gemini CLI lido da entrada e\n"
    "               escreve a resposta dela (é o comando que a Nimbra instala neles)\n"
    "  -h, --help   mostra esta ajuda e sai\n"
    "  --version    mostra a versão e sai\n"
    "\n"
    "Aberta de novo enquanto já roda, a Nimbra abre o painel da ilha que está na tela.\n";

}  // namespace

std::optional<int> responder_opcoes(const std::vector<std::string>& argumentos, std::ostream& saida,
                                    std::ostream& erros, std::istream& entrada) {
    for (size_t i = 1; i < argumentos.size(); ++i) {
        const std::string& a = argumentos[i];
        // Anything after "--", and words that are not options, are left to the program, which
        // ignores what it does not know.
        if (a == "--") break;
        // A lone "-" or an empty argument is too short to be an option. The two named options
        // belong to the start-up code, so {"nimbra", "--widget", "--version"} skips the first,
        // prints the version and opens no window.
        if (a.size() < 2 || a[0] != '-' || a == "--widget" || a == "--avisos") continue;
        if (a == "--help" || a == "-h") {
            saida << AJUDA << std::flush;
            // Tested after the flush, so a failed write, such as to a full disk, is reported as 1.
            return saida ? 0 : 1;
        }
        if (a == "--ganchos") {
            // Forwarded hooks are served only with the secret, made here the first time.
            auto pasta = pasta_de_configuracao();
            // A missing configuration folder is turned into the same result type, so one check
            // below covers both failures.
            auto segredo = pasta ? ponte::segredo_da_ponte(*pasta, true) : Resultado<std::string>(erro(pasta.error()));
            if (!segredo) {
                erros << "nimbra: não consegui preparar o segredo da ponte: " << segredo.error() << '\n' << std::flush;
                return 1;
            }
            const std::pair<std::string, std::string> cabecalho{ponte::CABECALHO_DO_SEGREDO, *segredo};
            saida << claude::bloco_de_ganchos(cabecalho).dump(2) << '\n' << std::flush;
            return saida ? 0 : 1;
        }
        // With nothing after it, an empty name is passed on and the relay decides the exit code.
        if (a == "--gancho") return ponte::retransmitir(i + 1 < argumentos.size() ? argumentos[i + 1] : "", entrada, saida, erros);
        if (a == "--version") {
            saida << NOME << ' ' << VERSAO << '\n' << std::flush;
            return saida ? 0 : 1;
        }
        erros << "nimbra: opção desconhecida: " << a << "\n\n" << AJUDA << std::flush;
        return 2;
    }
    return std::nullopt;
}

}  // namespace nimbra
