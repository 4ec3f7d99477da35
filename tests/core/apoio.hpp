// Shared fixture pieces for core tests: a temporary folder and an App on the in-memory desktop.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "app/app.hpp"
#include "plataforma/teste/plataforma_teste.hpp"

namespace nimbra::teste {

class PastaTemporaria {
public:
    // Creation sits in the constructor, so a test has the folder before its first line runs; two
    // random numbers in the name keep test programs running side by side apart.
    PastaTemporaria() {
        std::random_device r;
        caminho = std::filesystem::temp_directory_path() / ("nimbra-teste-" + std::to_string(r()) + std::to_string(r()));
        std::filesystem::create_directories(caminho);
    }
    ~PastaTemporaria() {
        std::error_code ec;
        // The error_code form does not throw, so a folder that cannot be removed does not end the
        // test program.
        std::filesystem::remove_all(caminho, ec);
    }
    std::filesystem::path caminho;
};

// A file that cannot be opened reads as "", the same as an empty one.
inline std::string ler_arquivo(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void gravar_arquivo(const std::filesystem::path& p, const std::string& conteudo) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << conteudo;
}

struct ComApp : ::testing::Test {
    // Keep this order: plataforma needs the folder's path and app needs plataforma.
    PastaTemporaria pasta;
    plataforma::PlataformaTeste plataforma{pasta.caminho};
    App app{plataforma, {"/usr/bin/nimbra"}};

    std::string log() { return ler_arquivo(pasta.caminho / "logs" / "nimbra.log"); }
};

}  // namespace nimbra::teste
