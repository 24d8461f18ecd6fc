/*
 * Answers role and duplicate questions from a session's roles and stored data; EhAdministrador
 * tests the same two names that PapeisAdministrador returns.
 */
#include "server/RegrasSessao.h"

namespace vorn {

std::vector<std::string> PapeisAdministrador() {
    return {"admin", "master"};
}

bool EhAdministrador(const http::Session& Sessao) {
    return Sessao.HasRole("admin") || Sessao.HasRole("master");
}

bool SessaoDuplicada(http::SessionManager& Gerenciador, const http::Session& Sessao) {
    const std::string ip = Sessao.Data("RemoteIP").value_or("");
    const std::string app = Sessao.Data("RemoteAppName").value_or("");
    for (const auto& outra : Gerenciador.List()) {
        if (outra.id == Sessao.Id()) continue;
        const auto outroIp = outra.data.find("RemoteIP");
        const auto outroApp = outra.data.find("RemoteAppName");
        // The session itself is skipped by Id. Another session lacking either key never counts,
        // while missing keys of `Sessao` compare as empty strings.
        if (outroIp != outra.data.end() && outroApp != outra.data.end() && outroIp->second == ip &&
            outroApp->second == app) {
            return true;
        }
    }
    return false;
}

}  // namespace vorn
