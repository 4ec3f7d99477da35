#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/tipos.hpp"
#include "plataforma/thread_da_ui.hpp"

namespace nimbra::plataforma {

struct ItemMenu {
    enum class Tipo { item, marcavel, separador };
    Tipo tipo = Tipo::item;
    std::string id;
    std::string texto;
    bool marcado = false;
};

struct DefinicaoBandeja {
    std::string id;
    std::string dica;
    std::vector<ItemMenu> itens;
    std::function<void()> ao_clicar;                       // left click (button up), UI thread
    std::function<void(const std::string&)> ao_escolher;  // menu item id, UI thread; check items already flipped
    std::function<void(const std::string&)> ao_relatar;   // a line for the activity log, UI thread
};

class Bandeja {
public:
    virtual ~Bandeja() = default;
    virtual Resultado<bool> marcado(const std::string& id) = 0;
    virtual Resultado<> marcar(const std::string& id, bool marcado) = 0;
};

// A check item of the tray, handed to code outside the menu handler.
class ItemMarcavel {
public:
    ItemMarcavel(std::shared_ptr<Bandeja> bandeja, std::string id)
        : bandeja_(std::move(bandeja)), id_(std::move(id)) {}
    Resultado<bool> marcado() const { return bandeja_->marcado(id_); }
    Resultado<> marcar(bool v) const { return bandeja_->marcar(id_, v); }

private:
    std::shared_ptr<Bandeja> bandeja_;
    std::string id_;
};

// The tray icon and its menu.
class AreaDeNotificacao : public virtual ThreadDaUi {
public:
    Resultado<std::shared_ptr<Bandeja>> criar_bandeja(const DefinicaoBandeja& def) {
        return na_ui([&] { return criar_bandeja_na_ui(def); });
    }

protected:
    virtual Resultado<std::shared_ptr<Bandeja>> criar_bandeja_na_ui(const DefinicaoBandeja& def) = 0;
};

}  // namespace nimbra::plataforma
