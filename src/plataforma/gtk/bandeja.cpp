// Tray icon: placeholder keeping the marks in memory until the desktop tray lands.
#include "plataforma/gtk/plataforma_gtk.hpp"

namespace nimbra::plataforma {

namespace {
class BandejaMemoria : public Bandeja {
public:
    explicit BandejaMemoria(const DefinicaoBandeja& def) {
        for (const auto& i : def.itens)
            if (i.tipo == ItemMenu::Tipo::marcavel) marcas_[i.id] = i.marcado;
    }
    Resultado<bool> marcado(const std::string& id) override {
        std::lock_guard t(m_);
        auto it = marcas_.find(id);
        if (it == marcas_.end()) return erro("item desconhecido: " + id);
        return it->second;
    }
    Resultado<> marcar(const std::string& id, bool v) override {
        std::lock_guard t(m_);
        if (!marcas_.contains(id)) return erro("item desconhecido: " + id);
        marcas_[id] = v;
        return {};
    }

private:
    std::mutex m_;
    std::map<std::string, bool> marcas_;
};
}  // namespace

Resultado<std::shared_ptr<Bandeja>> PlataformaGtk::criar_bandeja(const DefinicaoBandeja& def) {
    return std::shared_ptr<Bandeja>(std::make_shared<BandejaMemoria>(def));
}

}  // namespace nimbra::plataforma
