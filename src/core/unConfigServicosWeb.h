// The addresses and service accounts of the web services the service calls besides the cloud
// functions (the cloud menu API and the terminal API): settings, read by any thread (a copy under
// a lock) and written by the ini reading and by tests. What is called there is the cloud
// contract's business (cloud/unCloudContrato.h).
#pragma once

#include <functional>
#include <string>

namespace vorn {

// Addresses and service accounts of the web services. The passwords are settings (never logged);
// their defaults are the service accounts' passwords.
struct TConfigServicosWeb {
    std::string CardapioURL = "http://127.0.0.1:8095/";  // menu API; its calls add "v1/..."
    std::string CardapioEmail = "servico@cardapio.local";
    std::string CardapioSenha = "k7rdul5x@";
    std::string TerminalURL = "http://127.0.0.1:8095/terminal/";  // terminal API
    std::string TerminalEmail = "servico@terminal.local";
    std::string TerminalSenha = "r8qz5mkd";
};

TConfigServicosWeb LerConfigServicosWeb();
void AlterarConfigServicosWeb(const std::function<void(TConfigServicosWeb&)>& alteracao);

}  // namespace vorn
