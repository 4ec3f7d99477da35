# The Debian package, built with `cpack -G DEB` in the build folder (scripts/pacote does it all).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nimbra)
set(CPACK_PACKAGE_VENDOR ZORVANE)
set(CPACK_PACKAGE_CONTACT "Equipe Nimbra ZORVANE <nimbra@zorvane.com.br>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ilha no alto da tela que acompanha o Claude Code")
set(CPACK_PACKAGE_DESCRIPTION
  "Uma pequena ilha preta no alto da tela, acima de todas as janelas, mostra o que cada conversa "
  "do Claude Code está fazendo e transforma cada pedido de permissão num cartão com os botões "
  "Permitir, Sempre, Negar e No terminal.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://nimbra.zorvane.com.br)
# The runtime libraries come from what the program is linked against, so the list never drifts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcanberra is linked; its sound server backend and the theme every desktop falls back to are not.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcanberra-pulse, sound-theme-freedesktop")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
