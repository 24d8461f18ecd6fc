// What the container and the server classes both ask of a session: the name of the standard
// class, the administrator roles and whether another open session has the same client address and
// application. Pure functions of the session and the session list; thread-safe as those are.
#pragma once

#include <string>
#include <vector>

#include "platform/http/Session.h"

namespace vorn {

inline constexpr const char* NomeFacadePadrao = "TFacadePadrao";

// Roles of the administrative operations (SQL, server control, logs, configuration).
std::vector<std::string> PapeisAdministrador();  // {"admin", "master"}
bool EhAdministrador(const http::Session& Sessao);
// Another open session has the same client address and application as `Sessao`.
bool SessaoDuplicada(http::SessionManager& Gerenciador, const http::Session& Sessao);

}  // namespace vorn
