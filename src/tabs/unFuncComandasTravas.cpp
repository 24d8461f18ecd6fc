/*
 * Keeps in-process named locks, one per key, in a registry shared by all threads. Entrar finds or
 * creates a key's entry and counts its user, Travar then waits on the entry's timed mutex for up
 * to kEsperaTravaComanda, and TEstado's destructor unlocks it and leaves. An entry is erased once
 * its last holder or waiter leaves, so the registry only holds keys that are in use.
 */
#include "tabs/unFuncComandasTravas.h"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "connections/unPadraoConexao.h"

namespace vorn {

namespace {

struct TEntrada {
    std::timed_mutex Trava;
    // Waiters are counted too, so an entry is never erased while someone waits on its mutex;
    // otherwise a later caller would get a new mutex for the same key.
    int Usuarios = 0;  // holders and waiters, under mutexRegistro
};

std::mutex mutexRegistro;
std::map<std::string, std::shared_ptr<TEntrada>> registro;

std::string ChaveBanco(const TConexaoBanco& Conexao) {
    return Conexao.Parametro("server") + "|" + Conexao.Parametro("database");
}

std::shared_ptr<TEntrada> Entrar(const std::string& Chave) {
    const std::lock_guard<std::mutex> trava(mutexRegistro);
    auto& entrada = registro[Chave];
    if (!entrada) entrada = std::make_shared<TEntrada>();
    ++entrada->Usuarios;
    return entrada;
}

void Sair(const std::string& Chave, const std::shared_ptr<TEntrada>& Entrada) {
    const std::lock_guard<std::mutex> trava(mutexRegistro);
    // The entry is erased only at zero users; holders keep the object alive through their
    // shared_ptr.
    if (--Entrada->Usuarios == 0) registro.erase(Chave);
}

}  // namespace

// A held entry: unlocks and leaves the registry once.
struct TTravaComanda::TEstado {
    TEstado(std::string chave, std::shared_ptr<TEntrada> entrada)
        : Chave(std::move(chave)), Entrada(std::move(entrada)) {}
    TEstado(const TEstado&) = delete;
    TEstado& operator=(const TEstado&) = delete;

    const std::string Chave;
    const std::shared_ptr<TEntrada> Entrada;

    ~TEstado() {
        // Unlocks before leaving: once Sair runs, the registry may already hold a new entry for
        // this key.
        Entrada->Trava.unlock();
        Sair(Chave, Entrada);
    }
};

namespace {

// The lock of `Chave`; `Ocupado` gives the message for the client when it cannot be had in time.
template <class Mensagem>
TTravaComanda Travar(std::string Chave, Mensagem&& Ocupado) {
    auto entrada = Entrar(Chave);
    // If the lock cannot be had in time, Sair undoes Entrar's count before raising, so a failed
    // wait leaves no registry entry behind.
    if (!entrada->Trava.try_lock()) {
        if (!entrada->Trava.try_lock_for(kEsperaTravaComanda)) {
            Sair(Chave, entrada);
            throw std::runtime_error(Ocupado());
        }
    }
    return TTravaComanda(std::make_shared<TTravaComanda::TEstado>(std::move(Chave), std::move(entrada)));
}

}  // namespace

TTravaComanda::TTravaComanda(std::shared_ptr<TEstado> Estado) : estado_(std::move(Estado)) {}
TTravaComanda::~TTravaComanda() = default;
TTravaComanda::TTravaComanda(TTravaComanda&&) noexcept = default;
TTravaComanda& TTravaComanda::operator=(TTravaComanda&&) noexcept = default;

TTravaComanda TravarComanda(const TConexaoBanco& Conexao, int NumComanda) {
    // For tab 12 on server S and database D, the key is "comanda|S|D|12".
    return Travar(fmt::format("comanda|{}|{}", ChaveBanco(Conexao), NumComanda), [NumComanda] {
        return fmt::format("A comanda {} está em uso por outra gravação; tente novamente.", NumComanda);
    });
}

TTravaComanda TravarNumeracaoMarketplace(const TConexaoBanco& Conexao) {
    return Travar("marketplace|" + ChaveBanco(Conexao), [] {
        return std::string(
            "A numeração de comandas de marketplace está em uso por outra gravação; tente novamente.");
    });
}

std::size_t TravasComandaAtivas() {
    const std::lock_guard<std::mutex> trava(mutexRegistro);
    return registro.size();
}

}  // namespace vorn
