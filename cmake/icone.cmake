# The program's icon, drawn from icons/nimbra.svg.in for each size it is shipped in. Small sizes
# blur when one drawing is scaled to them, so the pill's straight edges and the dot are placed
# on whole pixels of each size before rsvg-convert renders it.
find_program(RSVG_CONVERT rsvg-convert)
if(NOT RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert não encontrado: rode scripts/preparar (pacote librsvg2-bin).")
endif()

# Theme folder => rendered side. 22x22@2 is the 22 px panel icon on a double-density screen.
set(ICONE_PASTAS 16x16 22x22 24x24 32x32 48x48 64x64 128x128 256x256 22x22@2)
set(ICONE_LADOS 16 22 24 32 48 64 128 256 44)
# The sides the tray carries inside the executable (a panel asks for 16 to 48 px, 2x included).
set(ICONE_LADOS_EMBUTIDOS 16 22 24 32 44 48 64)

function(desenhar_icone lado)
  set(LADO ${lado})
  math(EXPR X "${lado} / 32")                  # side margin: none up to 24 px
  math(EXPR R "(${lado} + 2) / 4")             # the pill is half as high as the icon, rounded
  math(EXPR Y "(${lado} - 2 * ${R}) / 2")
  math(EXPR L "${lado} - 2 * ${X}")
  math(EXPR A "2 * ${R}")
  math(EXPR borda "(${lado} + 31) / 32")       # one pixel up to 32 px
  math(EXPR X_DENTRO "${X} + ${borda}")
  math(EXPR Y_DENTRO "${Y} + ${borda}")
  math(EXPR L_DENTRO "${L} - 2 * ${borda}")
  math(EXPR A_DENTRO "${A} - 2 * ${borda}")
  math(EXPR R_DENTRO "${R} - ${borda}")
  math(EXPR PONTO_X "${lado} - ${X} - ${R}")   # the dot shares the right end's centre
  math(EXPR PONTO_Y "${lado} / 2")
  math(EXPR PONTO_R "(${lado} + 4) / 8")
  configure_file(${CMAKE_SOURCE_DIR}/icons/nimbra.svg.in ${CMAKE_BINARY_DIR}/icones/nimbra-${lado}.svg @ONLY)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/icones/nimbra-${lado}.png
    COMMAND ${RSVG_CONVERT} -w ${lado} -h ${lado} -o ${CMAKE_BINARY_DIR}/icones/nimbra-${lado}.png
            ${CMAKE_BINARY_DIR}/icones/nimbra-${lado}.svg
    DEPENDS ${CMAKE_BINARY_DIR}/icones/nimbra-${lado}.svg
    COMMENT "Desenhando o ícone de ${lado} px")
endfunction()

set(ICONE_PNGS "")
foreach(lado IN LISTS ICONE_LADOS)
  desenhar_icone(${lado})
  list(APPEND ICONE_PNGS ${CMAKE_BINARY_DIR}/icones/nimbra-${lado}.png)
endforeach()
add_custom_target(icones ALL DEPENDS ${ICONE_PNGS})
