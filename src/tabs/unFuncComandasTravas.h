// The in-process locks of the tab writers, shared by every caller of the process (the server
// classes on the HTTP threads and the cloud cycles on the worker thread):
//  - one per tab of a database, held by a write to that tab from its blocked test to its commit,
//    so that two writes to one tab never compute the same item number nor open the tab twice;
//  - one per database for marketplace numbering, held from the choice of the number to the commit
//    of the tab, so that two marketplace orders never receive the same number.
// A database is told by the server and database of its connection text. Locks are taken in that
// order (numbering, then tab), never the other way round.
//
// Thread-safe. A lock that cannot be had within kEsperaTravaComanda raises std::runtime_error
// with a message for the client; nothing else raises.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace vorn {

class TConexaoBanco;

inline constexpr std::chrono::seconds kEsperaTravaComanda{60};

// A held lock; released when it goes out of scope.
class TTravaComanda {
  public:
    struct TEstado;
    explicit TTravaComanda(std::shared_ptr<TEstado> Estado);
    ~TTravaComanda();
    TTravaComanda(TTravaComanda&&) noexcept;
    TTravaComanda& operator=(TTravaComanda&&) noexcept;
    TTravaComanda(const TTravaComanda&) = delete;
    TTravaComanda& operator=(const TTravaComanda&) = delete;

  private:
    std::shared_ptr<TEstado> estado_;
};

// The lock of one tab of the connection's database.
TTravaComanda TravarComanda(const TConexaoBanco& Conexao, int NumComanda);

// The marketplace numbering lock of the connection's database.
TTravaComanda TravarNumeracaoMarketplace(const TConexaoBanco& Conexao);

// Locks currently known (held or waited for), for tests: entries go away with their last user.
std::size_t TravasComandaAtivas();

}  // namespace vorn
