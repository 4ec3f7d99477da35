#include "ponte/leitura.hpp"

#include <string>
#include <vector>

namespace nimbra::ponte {

namespace {

// A cut made before parsing: the string value's place among the body's string values, and its
// length before the cut.
struct Corte {
    size_t ordem;
    size_t tamanho;
};

bool espaco_json(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether the escape at `j` (a backslash) is \uDXYZ with X between `de` and `ate`: half of a
// surrogate pair.
bool metade(std::string_view s, size_t j, char de, char ate) {
    if (j + 5 >= s.size() || s[j + 1] != 'u' || (s[j + 2] != 'd' && s[j + 2] != 'D')) return false;
    const char x = static_cast<char>(s[j + 3] | 0x20);
    return x >= de && x <= ate;
}

// The body with every string value longer than `limite` scalar values cut to `limite` + 1, before
// the parser sees it: the parser copies a text character by character, twice, and a text of
// 2 MiB took it longer than all the rest. Keys stay whole (a cut key could become another). A
// body that is not JSON comes out as broken as it went in, for the parser to refuse.
std::string cortar_antes(std::string_view corpo, size_t limite, std::vector<Corte>& cortes) {
    std::string r;
    size_t copiado = 0, ordem = 0;
    for (size_t i = corpo.find('"'); i != std::string_view::npos; i = corpo.find('"', i)) {
        size_t j = i + 1, valores = 0, corte = std::string_view::npos;
        while (j < corpo.size() && corpo[j] != '"') {
            if (valores == limite + 1) corte = j;
            size_t passo = 1;
            if (corpo[j] == '\\')
                passo = corpo.size() > j + 1 && corpo[j + 1] == 'u'
                            ? (metade(corpo, j, '8', 'b') && metade(corpo, j + 6, 'c', 'f') ? 12 : 6)
                            : 2;
            else
                while (j + passo < corpo.size() && (static_cast<unsigned char>(corpo[j + passo]) & 0xC0) == 0x80) ++passo;
            ++valores;
            j += passo;
        }
        if (j >= corpo.size()) break;  // never closed
        size_t k = j + 1;
        while (k < corpo.size() && espaco_json(corpo[k])) ++k;
        if (k >= corpo.size() || corpo[k] != ':') {
            if (valores > limite) {
                if (corte != std::string_view::npos) {  // one value more than the limit stays as it is
                    r.append(corpo.substr(copiado, corte - copiado));
                    copiado = j;  // from the closing quote on
                }
                cortes.push_back({ordem, valores});
            }
            ++ordem;
        }
        i = j + 1;
    }
    if (cortes.empty()) return {};
    r.append(corpo.substr(copiado));
    return r;
}

class Leitor final : public nlohmann::json_sax<Json> {
public:
    Leitor(const std::vector<Corte>& cortes, size_t profundidade, Cortados& cortados)
        : cortes_(cortes), profundidade_(profundidade), cortados_(cortados) {}

    Json raiz;

    bool null() override { return por(nullptr); }
    bool boolean(bool v) override { return por(v); }
    bool number_integer(number_integer_t v) override { return por(v); }
    bool number_unsigned(number_unsigned_t v) override { return por(v); }
    bool number_float(number_float_t v, const string_t&) override { return por(v); }
    bool binary(binary_t&) override { return false; }

    bool string(string_t& v) override {
        if (proximo_ < cortes_.size() && cortes_[proximo_].ordem == ordem_) cortados_[caminho()] = cortes_[proximo_++].tamanho;
        ++ordem_;
        return por(std::move(v));
    }

    bool start_object(std::size_t) override { return abrir(Json::object()); }
    bool start_array(std::size_t) override { return abrir(Json::array()); }
    bool end_object() override { return fechar(); }
    bool end_array() override { return fechar(); }

    bool key(string_t& k) override {
        chave_ = std::move(k);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    struct Nivel {
        Json* valor;
        std::string caminho;
        std::map<std::string, size_t> posicoes;  // an object's keys -> their place, for a repeated key
    };

    // JSON Pointer of the value being read.
    std::string caminho() const {
        if (pilha_.empty()) return "";
        const Nivel& n = pilha_.back();
        if (n.valor->is_array()) return n.caminho + "/" + std::to_string(n.valor->size());
        std::string r = n.caminho + "/";
        for (char c : chave_) r += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
        return r;
    }

    // Puts `v` where it belongs and answers where it went.
    Json* colocar(Json v) {
        if (pilha_.empty()) {
            raiz = std::move(v);
            return &raiz;
        }
        Nivel& n = pilha_.back();
        if (n.valor->is_array()) {
            n.valor->push_back(std::move(v));
            return &n.valor->back();
        }
        // Appended, not looked up: an ordered object searches its keys one by one, and a body of
        // many keys took minutes that way.
        auto& membros = *n.valor->get_ptr<Json::object_t*>();
        if (const auto it = n.posicoes.find(chave_); it != n.posicoes.end()) {
            Json& lugar = (membros.begin() + static_cast<std::ptrdiff_t>(it->second))->second;
            lugar = std::move(v);
            return &lugar;
        }
        n.posicoes.emplace(chave_, membros.size());
        membros.Container::emplace_back(chave_, std::move(v));
        return &membros.back().second;
    }

    bool por(Json v) {
        colocar(std::move(v));
        return true;
    }

    bool abrir(Json vazio) {
        if (pilha_.size() >= profundidade_) return false;
        std::string onde = caminho();
        Json* lugar = colocar(std::move(vazio));
        pilha_.push_back({lugar, std::move(onde), {}});
        return true;
    }

    bool fechar() {
        pilha_.pop_back();
        return true;
    }

    const std::vector<Corte>& cortes_;
    const size_t profundidade_;
    Cortados& cortados_;
    size_t ordem_ = 0, proximo_ = 0;  // string values read, cuts placed
    std::vector<Nivel> pilha_;
    std::string chave_;
};

}  // namespace

std::optional<Json> ler_corpo_json(std::string_view corpo, size_t limite, size_t profundidade, Cortados& cortados) {
    std::vector<Corte> cortes;
    const std::string curto = cortar_antes(corpo, limite, cortes);
    Leitor leitor(cortes, profundidade, cortados);
    try {
        if (!Json::sax_parse(cortes.empty() ? corpo : std::string_view(curto), &leitor)) {
            cortados.clear();
            return std::nullopt;
        }
    } catch (...) {
        cortados.clear();
        return std::nullopt;
    }
    return std::move(leitor.raiz);
}

}  // namespace nimbra::ponte
