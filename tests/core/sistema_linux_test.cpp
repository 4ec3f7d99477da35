// The core's own system calls on Linux: what it opens from a path someone else chose (FIFOs, devices
// and the kernel's own files told apart without blocking and before a byte is read) and the
// environment it reads.
#include <sys/stat.h>

#include <cstdlib>

#include "apoio.hpp"
#include "base/sistema.hpp"

namespace nimbra::teste {
namespace {

namespace fs = std::filesystem;

TEST(Sistema, ArquivoAbertoDizOQueAbriu) {
    PastaTemporaria tmp;
    gravar_arquivo(tmp.caminho / "capa.png", "\x89PNG");
    ASSERT_EQ(::mkfifo((tmp.caminho / "fifo.png").c_str(), 0600), 0);
    fs::create_symlink("/proc/self/environ", tmp.caminho / "link.png");
    struct Caso {
        fs::path caminho;
        bool comum, do_kernel;
    };
    const Caso casos[] = {
        {tmp.caminho / "capa.png", true, false},
        {tmp.caminho / "fifo.png", false, false},  // no writer: opening must not wait for one
        {"/dev/zero", false, false},
        {"/proc/self/environ", true, true},
        {tmp.caminho / "link.png", true, true},
        {"/sys/kernel/address_bits", true, true},
    };
    for (const auto& c : casos) {
        if (!fs::exists(c.caminho)) continue;  // /sys may be missing in a container
        auto a = ArquivoAberto::abrir(c.caminho);
        ASSERT_TRUE(a) << c.caminho << ": " << texto_do_sistema(a.error());
        EXPECT_EQ(a->comum(), c.comum) << c.caminho;
        EXPECT_EQ(a->do_kernel(), c.do_kernel) << c.caminho;
    }
}

// Only a whole valid port moves the bridge: anything else keeps the fixed one, never port 0 (any
// free port, which no hook could name) nor a number cut to 16 bits.
TEST(Sistema, PortaDaPonteDoAmbiente) {
    const struct {
        const char* valor;
        uint16_t porta;
    } casos[] = {
        {nullptr, PORTA_DA_PONTE}, {"", PORTA_DA_PONTE}, {"23001", 23001}, {"1", 1}, {"65535", 65535},
        {"0", PORTA_DA_PONTE}, {"65536", PORTA_DA_PONTE}, {"113189", PORTA_DA_PONTE}, {"-1", PORTA_DA_PONTE},
        {"+23001", PORTA_DA_PONTE}, {"23001 ", PORTA_DA_PONTE}, {" 23001", PORTA_DA_PONTE}, {"0x50", PORTA_DA_PONTE},
    };
    for (const auto& c : casos) {
        if (c.valor)
            ::setenv(VARIAVEL_DA_PORTA, c.valor, 1);
        else
            ::unsetenv(VARIAVEL_DA_PORTA);
        EXPECT_EQ(porta_da_ponte(), c.porta) << (c.valor ? c.valor : "(sem a variável)");
    }
    ::unsetenv(VARIAVEL_DA_PORTA);
}

}  // namespace
}  // namespace nimbra::teste
