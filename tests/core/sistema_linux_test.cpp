// What the core opens from a path someone else chose: FIFOs, devices and the kernel's own files
// are told apart without blocking and before a byte is read.
#include <sys/stat.h>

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

}  // namespace
}  // namespace nimbra::teste
