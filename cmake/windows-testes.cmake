# The Windows cross build stops here: the in-memory desktop, the pieces of the Windows desktop
# layer that exist so far, and the core tests, run under Wine. The Win32 windows, tray and web
# view host are not written yet, so there is no program to link.
file(GLOB CAMADA_TESTE CONFIGURE_DEPENDS src/plataforma/teste/*.cpp)
add_library(nimbra_teste STATIC ${CAMADA_TESTE})
target_link_libraries(nimbra_teste PUBLIC nimbra_base)

target_link_libraries(nimbra_base PUBLIC ws2_32)
target_link_libraries(nimbra_nucleo PUBLIC ws2_32)

file(GLOB CAMADA_WINDOWS CONFIGURE_DEPENDS src/plataforma/windows/*.cpp)
add_library(nimbra_windows STATIC ${CAMADA_WINDOWS})
target_link_libraries(nimbra_windows PUBLIC nimbra_base iphlpapi ws2_32)

add_library(nimbra_apoio_testes STATIC tests/apoio/servidor.cpp)
target_include_directories(nimbra_apoio_testes PUBLIC tests)
target_link_libraries(nimbra_apoio_testes PUBLIC nimbra_nucleo nimbra_teste)

include(CTest)
if(BUILD_TESTING)
  # GoogleTest from Debian's sources, built with the same cross compiler.
  set(FONTES_GOOGLETEST /usr/src/googletest CACHE PATH "Fontes do GoogleTest")
  if(NOT EXISTS ${FONTES_GOOGLETEST}/CMakeLists.txt)
    message(FATAL_ERROR "Fontes do GoogleTest não encontradas em ${FONTES_GOOGLETEST}: rode scripts/preparar --testes.")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${FONTES_GOOGLETEST} googletest EXCLUDE_FROM_ALL SYSTEM)
  add_subdirectory(tests/windows)
endif()
