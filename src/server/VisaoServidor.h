// What a server class reads of the container that serves it: the open sessions, the switches of
// the close mark, the names of the registered classes and their methods, the values other modules
// show in the configuration text and the throttle of employee passwords. The container (TServerPadrao)
// implements it; the standard class and the client classes know the container only through it.
// The container serves whatever classes it is given and names none: the store's server
// (TServerComandas) registers the standard class and the client classes.
//
// Threads: every member is called on request threads while the container lives; each is
// thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/unConfig.h"
#include "platform/http/Session.h"
#include "server/unLimiteSenhaFuncionario.h"

namespace vorn {

class IVisaoServidor {
  public:
    virtual http::SessionManager& SessoesAbertas() = 0;
    // The close mark is set after each call (CloseSessionAfterInvocationActive)...
    virtual bool FechaSessaoAposChamada() const = 0;
    // ...and then only when the client address and app already hold another session
    // (CloseSessionAfterInvocationSingle).
    virtual bool FechaSomenteSessaoDuplicada() const = 0;
    virtual std::vector<std::string> ClassesRegistradas() const = 0;
    virtual std::optional<std::vector<std::string>> MetodosDaClasse(std::string_view Classe) const = 0;
    // Fills the configuration text's values of modules outside the core (printing).
    virtual void PreencherValoresExternos(TValoresExternosConfig& Externos) const = 0;
    // The throttle of the employee credential checks of the client classes (the HTTP Basic login
    // has its own, inside the container).
    virtual TLimiteSenhaFuncionario& LimiteSenhasFuncionario() = 0;

  protected:
    ~IVisaoServidor() = default;
};

}  // namespace vorn
