#include "ponte/ponte.hpp"

namespace nimbra::ponte {

void servir(App&) {}

bool decidir(App&, const std::string&, const std::string&) { return false; }

}  // namespace nimbra::ponte
