# What the Windows cross build finds differently: nlohmann-json is header-only and comes from the
# build machine's package, seen through a folder of its own so that the rest of /usr/include (the
# build machine's C library) never reaches the cross compiler.
set(JSON_LINUX /usr/include/nlohmann)
if(NOT EXISTS ${JSON_LINUX}/json.hpp)
  message(FATAL_ERROR "nlohmann/json.hpp não encontrado: rode scripts/preparar (pacote nlohmann-json3-dev).")
endif()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/json/nlohmann)
file(COPY ${JSON_LINUX}/ DESTINATION ${CMAKE_BINARY_DIR}/json/nlohmann)
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/json)
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
