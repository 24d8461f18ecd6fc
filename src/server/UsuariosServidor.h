// The users of the application server: who may log in with HTTP Basic and the roles each login
// gives.
//
//   list    entries {role, user, password}, in the order the cloud sent them; before the first
//           configuration the two built-in users of the settings (UsuariosIniciaisPadrao)
//   roles   an entry of role "master" (any case) with the login's user and password gives the
//           role of every entry, in list order; otherwise the roles of the entries with that user
//           and password (both exact); nothing found, no user name and `SemUsuarioGanhaUser` gives
//           "user". An entry without a user name never matches.
//
// A configuration replaces the whole list (TUsuariosServidor::Publicar); the request threads read
// a snapshot that stays valid while they hold it, so a login never sees half a list.
//
// Threads: TUsuariosServidor is thread-safe; the functions are pure.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vorn {

// One user of the application server: the role it gives, its name and its password.
struct TUsuarioServidor {
    std::string role;
    std::string user;
    std::string password;
    bool operator==(const TUsuarioServidor&) const = default;
};
using TListaUsuarios = std::vector<TUsuarioServidor>;

// The users that exist before the first configuration (settings; these are their defaults).
TListaUsuarios UsuariosIniciaisPadrao();

// Roles of a user by the rules above.
std::vector<std::string> PapeisDoUsuario(const TListaUsuarios& Usuarios, const std::string& User,
                                         const std::string& Password, bool SemUsuarioGanhaUser);

// The current user list of the container.
class TUsuariosServidor {
  public:
    explicit TUsuariosServidor(TListaUsuarios Iniciais);

    std::shared_ptr<const TListaUsuarios> Atual() const;
    // Replaces the list (an empty one: nobody logs in until the next).
    void Publicar(TListaUsuarios Lista);

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<const TListaUsuarios> lista_;  // guarded by mutex_
};

}  // namespace vorn
