/*
 * Turns credentials into roles against a user list, and keeps the current list as an immutable
 * shared snapshot. Publicar swaps it under a mutex, so a list taken from Atual stays whole while a
 * new one is published.
 */
#include "server/UsuariosServidor.h"

#include <algorithm>
#include <utility>

#include "platform/http/RestUrl.h"

namespace vorn {

TListaUsuarios UsuariosIniciaisPadrao() {
    return {{"admin", "admin", "qoxel"}, {"user", "user", "pemk"}};
}

std::vector<std::string> PapeisDoUsuario(const TListaUsuarios& Usuarios, const std::string& User,
                                         const std::string& Password, bool SemUsuarioGanhaUser) {
    // A row without a user name names nobody: it never matches, not even a request without credentials.
    const auto confere = [&](const TUsuarioServidor& u) {
        return !u.user.empty() && u.user == User && u.password == Password;
    };
    // Any matching row with role "master" (any case) grants every row's role, duplicates included.
    const bool master = std::any_of(Usuarios.begin(), Usuarios.end(), [&](const TUsuarioServidor& u) {
        return confere(u) && http::EqualsIgnoreCase(u.role, "master");
    });
    std::vector<std::string> papeis;
    for (const auto& u : Usuarios) {
        if (master || confere(u)) papeis.push_back(u.role);
    }
    // The fallback role applies only when nothing matched and the user name is empty; a named user
    // with a wrong password gets no role.
    if (papeis.empty() && User.empty() && SemUsuarioGanhaUser) papeis.push_back("user");
    return papeis;
}

TUsuariosServidor::TUsuariosServidor(TListaUsuarios Iniciais)
    : lista_(std::make_shared<const TListaUsuarios>(std::move(Iniciais))) {}

std::shared_ptr<const TListaUsuarios> TUsuariosServidor::Atual() const {
    const std::lock_guard lock(mutex_);
    return lista_;
}

void TUsuariosServidor::Publicar(TListaUsuarios Lista) {
    // The snapshot is built before locking, so the lock covers only the pointer swap.
    auto instantaneo = std::make_shared<const TListaUsuarios>(std::move(Lista));
    const std::lock_guard lock(mutex_);
    lista_ = std::move(instantaneo);
}

}  // namespace vorn
