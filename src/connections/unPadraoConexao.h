// The connection module: the named connections of the back-office databases, the operations that
// connect them (connection library, registry store, stores list, by name), the temporary
// connection pool of the request threads and the statement operations. Its parts:
//   ConexaoBanco.h              one connection with its connection text (TConexaoBanco)
//   CodigoBanco.h               the `banco` code of a request: which database it names
//   unPadraoConexao.cpp         finding and connecting the databases; the statements
//   unPadraoConexao_Pool.cpp    the temporary connection pool and the kept connections
//
// The driver of the databases found through the registry, the stores list or by name is the
// registry value `driver` (default "MSSQL").
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connections/CodigoBanco.h"
#include "connections/ConexaoBanco.h"
#include "connections/unBibliotecaConexao.h"
#include "core/LinhasJSON.h"
#include "platform/db/Conexao.h"
#include "platform/db/Result.h"
#include "platform/db/Value.h"

namespace vorn {

// Registry keys read by the connection module, in reading order.
inline constexpr const char* kChaveRegistroServidor = "SOFTWARE\\Vorn\\VornServer05";
inline constexpr const char* kChaveRegistroRetaguarda = "SOFTWARE\\Tarko";
inline constexpr const char* kBancoLojas = "TARKO_LOJAS";
inline constexpr const char* kDriverPadrao = "MSSQL";

// One slot of the temporary pool, as seen from outside (for the pool's users and diagnostics).
struct TEstadoConexTemp {
    bool TemConexao = false;
    std::string Chave;
    bool EmUso = false;
    bool FecharAoLiberar = false;
};

class TConexaoPadrao {
  public:
    using TRelogio = std::function<std::chrono::system_clock::time_point()>;
    using TEspera = std::function<void(std::chrono::milliseconds)>;
    using TFabricaConexao = std::function<std::shared_ptr<TConexaoBanco>()>;

    struct TOpcoes {
        std::shared_ptr<IBibliotecaConexao> Biblioteca;  // default: the library is absent
        std::string PastaBiblioteca;                     // default: the executable's folder
        TRelogio Relogio;                                // default: system clock
        TEspera Esperar;                                 // default: sleeps the thread
        TFabricaConexao FabricaConexao;                  // the pool's new connections
    };

    static constexpr int kTamanhoPool = 100;
    static constexpr int kPassosEsperaCriacao = 11;  // one-second steps of the creation lock
    static constexpr int kPassosAvisoChave = 10;     // keyed wait: log from the 11th step on
    static constexpr int kPassosEsperaChave = 60;    // keyed wait: gives up after this many steps
    static constexpr std::chrono::milliseconds kPasso{1000};

    TConexaoPadrao();
    explicit TConexaoPadrao(TOpcoes Opcoes);
    virtual ~TConexaoPadrao();
    TConexaoPadrao(const TConexaoPadrao&) = delete;
    TConexaoPadrao& operator=(const TConexaoPadrao&) = delete;

    // Named connections.
    TConexaoBanco FDConexaoLojas{"FDConexaoLojas"};
    TConexaoBanco FDConexaoMatriz{"FDConexaoMatriz"};
    TConexaoBanco FDConexaoMultiLojas{"FDConexaoMultiLojas"};
    TConexaoBanco FDConexaoTerminal{"FDConexaoTerminal"};
    TConexaoBanco FDConexaoAux{"FDConexaoAux"};

    // Connect operations: each closes the connection it is given first, logs its outcome and
    // never raises.
    bool ConectaTarkoLojas();
    bool ConectaTarkoLojas(TConexaoBanco& Conexao);
    bool ConectaBancoMatriz();
    bool ConectaBancoMatriz(TConexaoBanco& Conexao);
    bool ConectaBancoTerminal();
    bool ConectaBancoTerminal(TConexaoBanco& Conexao);
    bool ConectaBancoAuxiliar();
    bool ConectaBancoAuxiliar(TConexaoBanco& Conexao);
    // The cash-register database (registry only), always on a connection of the caller.
    bool ConectaBancoCaixa(TConexaoBanco& Conexao);
    bool ConectaBancoLoja(int Loja_ID);
    bool ConectaBancoLoja(int Loja_ID, TConexaoBanco& Conexao);
    bool ConectaBancoCNPJ(const std::string& CNPJ);
    bool ConectaBancoCNPJ(const std::string& CNPJ, TConexaoBanco& Conexao);
    bool ConectaBanco(const std::string& strconex);
    bool ConectaBanco(const std::string& strconex, TConexaoBanco& Conexao);
    bool ConectaBanco(const std::string& server, const std::string& database, const std::string& username,
                      const std::string& password, const std::string& driver);
    bool ConectaBanco(const std::string& server, const std::string& database, const std::string& username,
                      const std::string& password, const std::string& driver, TConexaoBanco& Conexao);

    // Connects `Conexao` to the database named by a `banco` code (see ResolverCodigoBanco).
    bool ConectaCodigoBanco(const std::string& Banco, TConexaoBanco& Conexao);

    bool RetornaMultiloja();
    int RetornaMultiloja_ID(const std::string& bancoCNPJ, bool forcarEmpresaReal);
    std::string RetornaBancoXML() const;
    // The driver of registry, stores-list and by-name connections (registry value `driver`).
    std::string DriverBanco() const;
    void FechaConexoes();

    // Serialises the users of the auxiliary connection FDConexaoAux.
    std::unique_lock<std::mutex> BloquearConexaoAux() { return std::unique_lock<std::mutex>(mutexAux_); }

    // --- Temporary connection pool

    // A slot index for the caller, or -1. Prefer TConexaoPool, which gives the slot back.
    //
    // With a key, the slot of that key is reused; while another call holds it, this call waits
    // for its release (woken at once when it comes) for up to kPassosEsperaChave seconds, holding
    // its request thread all that time: calls of one client address on one database run one after
    // the other. The wait is logged when it starts (level 1), after kPassosAvisoChave seconds
    // (level 0) and when it gives up (level 0, then -1).
    int CreateConexao(const std::string& key);
    // Connects the slot to the database of the `banco` code (a connected slot is kept, or
    // reconnected when it no longer answers).
    bool ConectaBanco_ConexTemp(const std::string& pBanco, int id_conex);
    bool FreeConexao(int id, const std::string& key);
    // Closes every slot (a held slot at its release) and empties the pool.
    bool Resetar_ConexTemp();

    // The connection of a slot held by the caller; raises std::out_of_range for a free slot.
    std::shared_ptr<TConexaoBanco> ConexaoTemp(int id) const;
    TEstadoConexTemp EstadoConexTemp(int id) const;
    std::size_t TamanhoPool() const;

    // --- Connections kept for the cart contexts

    static constexpr std::size_t kConexoesOciosasPorBanco = 16;

    // An open connection to the database of a `banco` code for one call: one kept from an earlier
    // call when there is one that still answers, else a new one (so no call pays for opening the
    // database). nullptr when it cannot be opened (the connect operation logs why). Prefer
    // TConexaoReutilizada, which gives it back.
    struct TConexaoTomada {
        std::shared_ptr<TConexaoBanco> Conexao;
        std::string Chave;  // the database it is kept under
        std::uint64_t Geracao = 0;
    };
    TConexaoTomada TomarConexao(const std::string& Banco);
    // Keeps a connection for the next call on the same database; closes it instead when it is
    // closed, inside a transaction, taken before a reset, or when enough are kept already.
    void DevolverConexao(TConexaoTomada Tomada) noexcept;
    std::size_t ConexoesOciosas() const;

    // --- Statements

    // Runs a batch; false (logged) on failure, or raises "Erro ao executar comando! " + message
    // when raiseException.
    bool ExecutaComandoSQL(const std::string& sSql);
    bool ExecutaComandoSQL(const std::string& sSql, TConexaoBanco& Conexao);
    bool ExecutaComandoSQL(const std::string& sSql, bool raiseException);
    bool ExecutaComandoSQL(const std::string& sSql, bool raiseException, TConexaoBanco& Conexao);
    // Statements with bound parameters, run in one transaction.
    bool ExecutaComandoSQL(const TComandoSQL& Comando, bool raiseException, TConexaoBanco& Conexao);
    bool ExecutaComandoSQL(const std::vector<TComandoSQL>& Comandos, bool raiseException,
                           TConexaoBanco& Conexao);

    // Free SQL (statements an administrator or the cloud writes, run as they stand) on `Conexao`,
    // kept inside its database (db::FreeSqlScope): with ComRetorno the rows as GerarJSONTable gives
    // them, otherwise the batch run as ExecutaComandoSQL(sSql, raiseException, Conexao) and an empty
    // array. A transaction the statements open and leave open never outlives the call: it is rolled
    // back before the call returns (on SQLite the statement's call fails saying so; elsewhere the
    // log says so).
    TJSONValor ExecutarSQLLivre(const std::string& sSql, bool ComRetorno, bool nulo, bool raiseException,
                                TConexaoBanco& Conexao);

    // The rows of a query as a JSON array (DataSetParaJSON); raises
    // "Erro ao montar JSONArray: " + message.
    TJSONValor GerarJSONTable(const std::string& sSql, bool nulo);
    TJSONValor GerarJSONTable(const std::string& sSql, bool nulo, TConexaoBanco& Conexao);
    TJSONValor GerarJSONTable(const TComandoSQL& Comando, bool nulo, TConexaoBanco& Conexao);

  protected:
    bool ExisteBibliotecaConexao() const;
    IBibliotecaConexao& Biblioteca() const { return *opcoes_.Biblioteca; }

  private:
    struct ConexTemp {
        std::shared_ptr<TConexaoBanco> Conexao;
        std::string Chave;
        std::atomic<bool> EmUso{false};
        bool FecharAoLiberar = false;
    };

    struct TConexaoRegistro;
    bool ConectarNomeado(TConexaoBanco& Conexao, const TConexaoRegistro& como);
    bool ConectarPelaBiblioteca(TConexaoBanco& Conexao, const std::function<std::string()>& exportacao,
                                const std::string& mensagemSucesso);
    void ConectarTexto(TConexaoBanco& Conexao, const std::string& texto);

    struct TInstanciaBanco {
        std::string Instancia;
        std::string Banco;
    };
    struct TConsultaLoja {
        bool Conectado = false;               // the stores list could be reached
        std::optional<TInstanciaBanco> Loja;  // the store's row
    };
    // Looks a store up in the stores list, under the lookups lock.
    TConsultaLoja ConsultarLoja(std::string_view instrucao, const db::Value& valor);

    int ReusarChave(const std::string& key);
    void EsperarLiberacao(int indice);
    bool ExisteChave(const std::string& key) const;
    int CriarSlot(const std::string& key);
    bool TomarTravaCriacao();
    int ReiniciarLivres();
    void LiberarConexoes(std::vector<std::pair<int, std::shared_ptr<TConexaoBanco>>> conexoes);
    ConexTemp* Slot(int id) const;

    TOpcoes opcoes_;
    std::mutex mutexLojas_;
    std::mutex mutexAux_;

    mutable std::mutex mutexOciosas_;
    std::map<std::string, std::vector<std::shared_ptr<TConexaoBanco>>> ociosas_;  // guarded by mutexOciosas_
    std::uint64_t geracaoOciosas_ = 0;                                            // guarded by mutexOciosas_
    void DescartarOciosas();

    mutable std::mutex mutexPool_;
    std::condition_variable liberado_;  // a slot was given back (with mutexPool_)
    bool esperaPorLiberacao_ = true;    // no sleeper of the caller's: waits wake at a release
    std::vector<std::unique_ptr<ConexTemp>> ConexTempArray;
    std::atomic<bool> WaitConexTemp{false};
};

// Why the registry file gives a named database no connection, in words an operator can act on: the
// file is missing, empty or unreadable, or its keys lack the values `ValorInstancia` and
// `ValorBanco`; each case names the file's path (and the values with their keys). Empty when the
// values are there.
std::string MotivoRegistroSemBanco(const std::string& ValorInstancia, const std::string& ValorBanco);

// The start of the error text of a statement that failed ("Erro ao executar comando! " + message),
// shared by every operation that reports it.
inline constexpr const char* kErroExecutarComando = "Erro ao executar comando! ";

// The rows of a statement on a connection as a JSON array (DataSetParaJSON; null columns as JSON
// null when `nulo`); raises "Erro ao montar JSONArray: " + message.
TJSONValor GerarJSONTable(TConexaoBanco& Conexao, std::string_view Texto, const db::Params& Parametros = {},
                          bool nulo = true);

// A slot of the temporary pool held for one call: taken with the call's key, connected to the
// database of its `banco` code, and given back when the lease goes out of scope, also when the
// holder raises. The pool's own failures (no slot, no connection) are logged by the pool; the
// lease then reports itself not connected and holds nothing to give back but the slot.
// Not thread-safe: one call holds it.
class TConexaoPool {
  public:
    TConexaoPool(TConexaoPadrao& Modulo, std::string Chave, const std::string& Banco);
    ~TConexaoPool();
    TConexaoPool(const TConexaoPool&) = delete;
    TConexaoPool& operator=(const TConexaoPool&) = delete;

    // A slot was taken and its connection is open on the database.
    bool Conectada() const { return conexao_ != nullptr; }
    explicit operator bool() const { return Conectada(); }
    // The open connection; raises std::logic_error when not connected.
    TConexaoBanco& operator*() const;
    TConexaoBanco* operator->() const { return &**this; }
    int Slot() const { return slot_; }

  private:
    TConexaoPadrao& modulo_;
    const std::string chave_;
    int slot_ = -1;
    std::shared_ptr<TConexaoBanco> conexao_;
};

// A connection of TConexaoPadrao::TomarConexao held for one call and given back when this goes out
// of scope. Not thread-safe: one call holds it.
class TConexaoReutilizada {
  public:
    TConexaoReutilizada(TConexaoPadrao& Modulo, const std::string& Banco)
        : modulo_(Modulo), tomada_(Modulo.TomarConexao(Banco)) {}
    ~TConexaoReutilizada() { modulo_.DevolverConexao(std::move(tomada_)); }
    TConexaoReutilizada(const TConexaoReutilizada&) = delete;
    TConexaoReutilizada& operator=(const TConexaoReutilizada&) = delete;

    explicit operator bool() const { return tomada_.Conexao != nullptr; }
    TConexaoBanco& operator*() const { return *tomada_.Conexao; }
    TConexaoBanco* operator->() const { return tomada_.Conexao.get(); }

  private:
    TConexaoPadrao& modulo_;
    TConexaoPadrao::TConexaoTomada tomada_;
};

}  // namespace vorn
