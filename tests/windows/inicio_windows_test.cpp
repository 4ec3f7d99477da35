// The start-with-Windows entry in the user's Run key, as the Windows layer keeps it.
#include <windows.h>

#include <gtest/gtest.h>

#include "plataforma/windows/inicio.hpp"

namespace nimbra::teste {
namespace {

namespace win = plataforma::windows;

std::optional<std::wstring> valor_registrado() {
    wchar_t texto[1024];
    DWORD tamanho = sizeof texto;
    if (::RegGetValueW(HKEY_CURRENT_USER, win::CHAVE_INICIO, win::VALOR_INICIO, RRF_RT_REG_SZ, nullptr, texto, &tamanho) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(texto);
}

TEST(InicioWindows, LigarConsultarDesligar) {
    ASSERT_TRUE(win::desligar_inicio());
    EXPECT_EQ(win::inicio_ligado().value_or(true), false);

    const std::filesystem::path exe = L"C:\\Program Files\\Nimbra ZORVANE\\nimbra.exe";
    ASSERT_TRUE(win::ligar_inicio(exe));
    EXPECT_EQ(win::inicio_ligado().value_or(false), true);
    EXPECT_EQ(valor_registrado(), L"\"C:\\Program Files\\Nimbra ZORVANE\\nimbra.exe\"");

    EXPECT_FALSE(win::ligar_inicio("nimbra.exe"));  // a relative path would start whatever is in the folder
    ASSERT_TRUE(win::desligar_inicio());
    EXPECT_EQ(win::inicio_ligado().value_or(true), false);
    EXPECT_TRUE(win::desligar_inicio());  // already off
    EXPECT_EQ(valor_registrado(), std::nullopt);

    const auto proprio = win::executavel_atual();
    ASSERT_TRUE(proprio) << proprio.error();
    EXPECT_EQ(proprio->extension(), ".exe");
    EXPECT_TRUE(proprio->is_absolute());
}

}  // namespace
}  // namespace nimbra::teste
