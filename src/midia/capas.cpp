#include "midia/capas.hpp"

#include <algorithm>
#include <thread>

#include "base/sistema.hpp"
#include "midia/midia.hpp"

namespace nimbra::midia {

namespace {

// Failures remembered at most: past this the oldest is forgotten.
constexpr size_t MAX_FALHAS = 64;
// Results nobody came back for (the track changed meanwhile) are not kept past this.
constexpr size_t MAX_PRONTAS = 8;

}  // namespace

Capas::Capas(std::function<Resultado<std::string>(const std::string&)> ler, std::function<void()> acordar,
             std::chrono::milliseconds memoria, std::chrono::milliseconds espera)
    : ler_(std::move(ler)), acordar_(std::move(acordar)), memoria_(memoria), espera_(espera) {}

std::optional<std::string> Capas::pedir(const std::string& endereco) {
    auto& e = *estado_;
    std::unique_lock trava(e.mutex);
    const auto agora = Relogio::now();
    // An arrived result is taken; a failure is remembered from here.
    const auto tomar = [&]() -> std::optional<std::optional<std::string>> {
        auto it = e.prontas.find(endereco);
        if (it == e.prontas.end()) return std::nullopt;
        auto capa = std::move(it->second);
        e.prontas.erase(it);
        if (!capa) {
            if (e.falhas.size() >= MAX_FALHAS)
                e.falhas.erase(std::ranges::min_element(e.falhas, {}, [](const auto& f) { return f.second; }));
            e.falhas[endereco] = Relogio::now();
        }
        return capa;
    };
    if (auto capa = tomar()) return *capa;
    if (auto f = e.falhas.find(endereco); f != e.falhas.end()) {
        if (agora - f->second < memoria_) return std::nullopt;
        e.falhas.erase(f);
    }
    if (!e.em_curso.contains(endereco)) {
        if (e.em_curso.size() >= MAX_BUSCAS_DE_CAPA) return std::nullopt;  // asked again at a later cycle
        e.em_curso.insert(endereco);
        trava.unlock();
        buscar(endereco);
        trava.lock();
    }
    e.esperadas.insert(endereco);
    e.chegou.wait_for(trava, espera_, [&] { return e.prontas.contains(endereco); });
    e.esperadas.erase(endereco);
    if (auto capa = tomar()) return *capa;
    return std::nullopt;
}

void Capas::buscar(const std::string& endereco) {
    auto terminar = [estado = estado_, acordar = acordar_, endereco](std::optional<std::string> capa) {
        bool tarde;
        {
            std::lock_guard trava(estado->mutex);
            estado->em_curso.erase(endereco);
            if (estado->prontas.size() >= MAX_PRONTAS) estado->prontas.erase(estado->prontas.begin());
            estado->prontas[endereco] = std::move(capa);
            tarde = !estado->esperadas.contains(endereco);
        }
        estado->chegou.notify_all();
        if (tarde && acordar) acordar();
    };
    try {
        std::thread([ler = ler_, endereco, terminar]() mutable {
            nomear_thread("midia-capa");
            std::optional<std::string> capa;
            try {
                // One byte over the cap is enough to tell "too large" from "just fits".
                if (auto bytes = ler(endereco)) capa = capa_em_data_url(*bytes);
            } catch (...) {
            }
            terminar(std::move(capa));
        }).detach();
    } catch (...) {
        terminar(std::nullopt);  // no thread: counts as a failure, tried again later
    }
}

}  // namespace nimbra::midia
