/*
 * Finds and opens the back-office databases and runs statements on them. Each named database is
 * tried first through the connection library's export and, when that fails, through the registry
 * values; store databases are looked up in the stores list on FDConexaoLojas. Every connect path
 * ends in ConectarTexto: close, set the text, connect. Errors are turned into level-0 log lines
 * and a false result, while successes log at level 1. The statement helpers share one error
 * prefix, and free SQL is wrapped so that no transaction it leaves open survives the call.
 */
#include "connections/unPadraoConexao.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "core/Texto.h"
#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "core/unWindowsUtils.h"
#include "platform/db/Avisos.h"
#include "platform/db/FreeSql.h"
#include "platform/sys/DataHora.h"
#include "platform/sys/Encoding.h"
#include "sql/Lojas.h"

namespace vorn {

// ---------------------------------------------------------------------------------------------
// TConexaoPadrao: creation

TConexaoPadrao::TConexaoPadrao() : TConexaoPadrao(TOpcoes{}) {}

TConexaoPadrao::TConexaoPadrao(TOpcoes Opcoes) : opcoes_(std::move(Opcoes)) {
    if (!opcoes_.Biblioteca) {
        opcoes_.Biblioteca = std::make_shared<TBibliotecaConexaoAusente>();
    }
    if (!opcoes_.Relogio) {
        opcoes_.Relogio = [] { return std::chrono::system_clock::now(); };
    }
    // Without a sleeper of the caller's, a keyed wait wakes as soon as a slot is given back
    // (EsperarLiberacao); the creation lock still waits in whole steps.
    esperaPorLiberacao_ = !opcoes_.Esperar;
    if (!opcoes_.Esperar) {
        opcoes_.Esperar = [](std::chrono::milliseconds tempo) { std::this_thread::sleep_for(tempo); };
    }
    if (!opcoes_.FabricaConexao) {
        // Connections made by the default factory are all named "ConexTemp"; a caller's factory
        // can name them otherwise.
        opcoes_.FabricaConexao = [] { return std::make_shared<TConexaoBanco>("ConexTemp"); };
    }
    WaitConexTemp = false;
    // What the database layer warns of with no call to answer (a checkpoint that keeps failing)
    // goes to the day log.
    db::DefinirAvisos([](const std::string& linha) { GravaLog(linha, 0); });
}

TConexaoPadrao::~TConexaoPadrao() = default;

// ---------------------------------------------------------------------------------------------
// Sources: library and registry

bool TConexaoPadrao::ExisteBibliotecaConexao() const {
    // Checked anew on each call: false when the library cannot be loaded, when its files are
    // missing from the folder, or when either check raises.
    try {
        if (!opcoes_.Biblioteca->PodeCarregar()) {
            return false;
        }
        const std::string pasta =
            opcoes_.PastaBiblioteca.empty() ? RetornaDiretorioExecutavel() : opcoes_.PastaBiblioteca;
        return ArquivosBibliotecaPresentes(pasta);
    } catch (...) {
        return false;
    }
}

namespace {

// Reads values from the server's key; when any of them is empty, reads them all again from the
// back office's key.
std::vector<std::string> LerRegistroComRecuo(const std::vector<std::string>& nomes) {
    std::vector<std::string> valores;
    for (const auto& nome : nomes) {
        valores.push_back(LerRegistro(kChaveRegistroServidor, nome));
    }
    if (std::any_of(valores.begin(), valores.end(), [](const std::string& v) { return v.empty(); })) {
        for (std::size_t i = 0; i < nomes.size(); ++i) {
            valores[i] = LerRegistro(kChaveRegistroRetaguarda, nomes[i]);
        }
    }
    return valores;
}

// Read from the configuration on each call, so a changed configuration applies to the next
// connection.
std::string UsuarioBanco() {
    return LerConfig()->UsuarioBanco;
}
std::string SenhaBanco() {
    return LerConfig()->SenhaBanco;
}

}  // namespace

// The checks run in this order: file missing, file unreadable (LerRegistroComRecuo raised), all
// values present (empty result), file with no word in it, and finally the values missing.
std::string MotivoRegistroSemBanco(const std::string& ValorInstancia, const std::string& ValorBanco) {
    const std::string arquivo = RetornaArquivoRegistro();
    std::error_code erro;
    if (!std::filesystem::exists(arquivo, erro)) return "Arquivo de registro não encontrado: " + arquivo;
    std::vector<std::string> valores;
    try {
        valores = LerRegistroComRecuo({ValorInstancia, ValorBanco});
    } catch (const std::exception& e) {
        return "Arquivo de registro ilegível: " + arquivo + " (" + e.what() + ")";
    }
    if (std::none_of(valores.begin(), valores.end(), [](const std::string& v) { return v.empty(); }))
        return {};
    std::ifstream entrada(arquivo);
    std::string palavra;
    // The file is opened again here only to tell an empty file from one that lacks the values; a
    // file of only whitespace counts as empty.
    if (!(entrada >> palavra)) return "Arquivo de registro vazio: " + arquivo;
    return "Instância e banco não encontrados no arquivo de registro " + arquivo + ": faltam os valores \"" +
           ValorInstancia + "\" e \"" + ValorBanco + "\" na chave [" + kChaveRegistroServidor + "] ou na [" +
           kChaveRegistroRetaguarda + "].";
}

// An empty registry value and a failing read both give kDriverPadrao, so a driver is always
// returned.
std::string TConexaoPadrao::DriverBanco() const {
    try {
        const std::string driver = LerRegistroComRecuo({"driver"}).front();
        return driver.empty() ? std::string(kDriverPadrao) : driver;
    } catch (...) {
        return kDriverPadrao;
    }
}

// Exceptions from Conectar are not caught here; each caller catches them and logs with its own
// message.
void TConexaoPadrao::ConectarTexto(TConexaoBanco& Conexao, const std::string& texto) {
    Conexao.Fechar();
    Conexao.DefinirTextoConexao(texto);
    Conexao.Conectar();
}

// The library's text passes through ChamarBiblioteca and ConverterTextoConexao before connecting.
// False means "try the registry", whether the library is absent or any step raised.
bool TConexaoPadrao::ConectarPelaBiblioteca(TConexaoBanco& Conexao,
                                            const std::function<std::string()>& exportacao,
                                            const std::string& mensagemSucesso) {
    if (!ExisteBibliotecaConexao()) {
        return false;
    }
    try {
        Conexao.Fechar();
        const std::string texto = ConverterTextoConexao(ChamarBiblioteca(exportacao));
        ConectarTexto(Conexao, texto);
        GravaLog(mensagemSucesso, 1);
        return true;
    } catch (...) {
        // The library source falls back to the registry without a log line.
        return false;
    }
}

// How a named database is found: its library export, its registry values and its messages.
struct TConexaoPadrao::TConexaoRegistro {
    std::function<std::string()> Exportacao;  // empty: registry only
    std::string ValorInstancia;
    std::string ValorBanco;  // empty: the stores list, whose database name is fixed
    std::string MensagemSucesso;
    std::string PrefixoErro;
};

// Registry values are read only when there is no export or the library path returned false. A
// failure of ConectaBanco is logged by ConectaBanco itself, not with PrefixoErro, because it
// returns false rather than raising.
bool TConexaoPadrao::ConectarNomeado(TConexaoBanco& Conexao, const TConexaoRegistro& como) {
    if (como.Exportacao && ConectarPelaBiblioteca(Conexao, como.Exportacao, como.MensagemSucesso)) {
        return true;
    }
    try {
        std::string instancia;
        std::string banco;
        // For the stores list only the instance is required; the database name is always
        // kBancoLojas.
        if (como.ValorBanco.empty()) {
            instancia = LerRegistroComRecuo({como.ValorInstancia}).front();
            if (instancia.empty()) {
                throw std::runtime_error("Instância não encontrada.");
            }
            banco = kBancoLojas;
        } else {
            const auto valores = LerRegistroComRecuo({como.ValorInstancia, como.ValorBanco});
            instancia = valores[0];
            banco = valores[1];
            if (instancia.empty() || banco.empty()) {
                throw std::runtime_error("Instância e banco não encontrados.");
            }
        }
        return ConectaBanco(instancia, banco, UsuarioBanco(), SenhaBanco(), DriverBanco(), Conexao);
    } catch (const std::exception& e) {
        GravaLog(como.PrefixoErro + e.what(), 0);
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Named databases

bool TConexaoPadrao::ConectaTarkoLojas() {
    return ConectaTarkoLojas(FDConexaoLojas);
}

bool TConexaoPadrao::ConectaTarkoLojas(TConexaoBanco& Conexao) {
    return ConectarNomeado(Conexao, {[this] { return Biblioteca().StrConexaoLoja(); }, "instancia", "",
                                     "Conectado ao tarko_lojas.", "Erro ao conectar no Tarko Lojas: "});
}

bool TConexaoPadrao::ConectaBancoMatriz() {
    return ConectaBancoMatriz(FDConexaoMatriz);
}

bool TConexaoPadrao::ConectaBancoMatriz(TConexaoBanco& Conexao) {
    return ConectarNomeado(Conexao,
                           {[this] { return Biblioteca().StringConexaoAdm(); }, "instancia", "banco",
                            "Conectado ao banco principal.", "Erro ao conectar no banco principal: "});
}

bool TConexaoPadrao::ConectaBancoTerminal() {
    return ConectaBancoTerminal(FDConexaoTerminal);
}

bool TConexaoPadrao::ConectaBancoTerminal(TConexaoBanco& Conexao) {
    return ConectarNomeado(
        Conexao, {[this] { return Biblioteca().StringConexaoPreatendimento(); }, "instancia_terminal",
                  "banco_terminal", "Conectado ao banco terminal.", "Erro ao conectar no banco terminal: "});
}

bool TConexaoPadrao::ConectaBancoAuxiliar() {
    return ConectaBancoAuxiliar(FDConexaoAux);
}

bool TConexaoPadrao::ConectaBancoAuxiliar(TConexaoBanco& Conexao) {
    return ConectarNomeado(Conexao,
                           {[this] { return Biblioteca().ConexaoTarko(true); }, "instancia", "banco_aux",
                            "Conectado ao banco auxiliar.", "Erro ao conectar no banco auxiliar: "});
}

// With no export the library is never tried, so the empty success message is never logged.
bool TConexaoPadrao::ConectaBancoCaixa(TConexaoBanco& Conexao) {
    return ConectarNomeado(
        Conexao, {nullptr, "instancia_caixa", "banco_caixa", "", "Erro ao conectar no banco caixa: "});
}

// ---------------------------------------------------------------------------------------------
// Stores list

TConexaoPadrao::TConsultaLoja TConexaoPadrao::ConsultarLoja(std::string_view instrucao,
                                                            const db::Value& valor) {
    // The lock covers both the lazy connect and the query, so two threads never reconnect or query
    // FDConexaoLojas at the same time. An exception from the query leaves through the guard, which
    // releases the lock.
    const std::lock_guard<std::mutex> trava(mutexLojas_);
    TConsultaLoja consulta;
    if (!FDConexaoLojas.Conectado() && !ConectaTarkoLojas()) {
        return consulta;
    }
    consulta.Conectado = true;
    const db::Result linhas = FDConexaoLojas.Consultar(instrucao, db::Params{{"valor", valor}});
    // Only the first row is used when several stores match.
    if (!linhas.empty()) {
        consulta.Loja =
            TInstanciaBanco{linhas.at(0, "instancia").toText(), linhas.at(0, "nome_banco").toText()};
    }
    return consulta;
}

bool TConexaoPadrao::ConectaBancoLoja(int Loja_ID) {
    return ConectaBancoLoja(Loja_ID, FDConexaoMultiLojas);
}

// The library export by store ID is tried first. Any failure there falls through silently to the
// stores list, which reports an unreachable list and a missing row with different messages.
bool TConexaoPadrao::ConectaBancoLoja(int Loja_ID, TConexaoBanco& Conexao) {
    const std::string id = std::to_string(Loja_ID);
    if (ExisteBibliotecaConexao()) {
        try {
            Conexao.Fechar();
            ConectarTexto(Conexao, ConverterTextoConexao(ChamarBiblioteca(
                                       [&] { return Biblioteca().StringConexaoMultiLoja(Loja_ID); })));
            GravaLog("Conectado ao banco ID " + id + ".", 1);
            return true;
        } catch (...) {
            // falls back to the stores list
        }
    }
    try {
        const TConsultaLoja consulta = ConsultarLoja(sql::lojas::LojaPorId, db::Value(Loja_ID));
        if (!consulta.Conectado) {
            throw std::runtime_error("Não foi possível conectar no banco TARKO_LOJAS.");
        }
        const auto& loja = consulta.Loja;
        if (!loja) {
            throw std::runtime_error("Instância e banco não encontrados.");
        }
        return ConectaBanco(loja->Instancia, loja->Banco, UsuarioBanco(), SenhaBanco(), DriverBanco(),
                            Conexao);
    } catch (const std::exception& e) {
        GravaLog("Erro ao conectar no banco ID " + id + ": " + e.what(), 0);
        return false;
    }
}

bool TConexaoPadrao::ConectaBancoCNPJ(const std::string& CNPJ) {
    return ConectaBancoCNPJ(CNPJ, FDConexaoMultiLojas);
}

bool TConexaoPadrao::ConectaBancoCNPJ(const std::string& CNPJ, TConexaoBanco& Conexao) {
    // Punctuation is stripped before the lookup, so "12.345.678/0001-90" is searched as
    // "12345678000190". The library is not tried for a CNPJ.
    const std::string cnpj = SomenteAlfanumericos(CNPJ);
    try {
        const TConsultaLoja consulta = ConsultarLoja(sql::lojas::LojaPorCNPJ, db::Value(cnpj));
        const bool semLojas = !consulta.Conectado;
        const auto& loja = consulta.Loja;
        if (!loja) {
            // A missing store is an error only with multi-store on. With it off, the connection
            // goes to the main database instead, and that choice is logged at level 0.
            if (RetornaMultiloja()) {
                throw std::runtime_error(
                    semLojas
                        ? "Multilojas está ativado, mas não foi possível conectar ao TARKO_LOJAS."
                        : "Multilojas está ativado, mas não foi possível encontrar um banco com este CNPJ.");
            }
            GravaLog("Multilojas desativado. Conectando ao banco principal.", 0);
            return ConectaBancoMatriz(Conexao);
        }
        return ConectaBanco(loja->Instancia, loja->Banco, UsuarioBanco(), SenhaBanco(), DriverBanco(),
                            Conexao);
    } catch (const std::exception& e) {
        GravaLog("Erro ao conectar no banco " + cnpj + ": " + e.what(), 0);
        return false;
    }
}

bool TConexaoPadrao::RetornaMultiloja() {
    if (ExisteBibliotecaConexao()) {
        try {
            return ChamarBiblioteca([this] { return Biblioteca().GetMultiLoja(); });
        } catch (...) {
            // falls back to the registry
        }
    }
    try {
        // Compared in upper case, so "sim" and "Sim" count as on; any other value, including
        // empty, gives false.
        return sys::ToUpperAscii(LerRegistroComRecuo({"multiloja"}).front()) == "SIM";
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro ao obter configuração Multiloja: ") + e.what(), 0);
        return false;
    }
}

// Returns 0 when the ID cannot be found: no store list, a failed query, or an ID that is not an
// integer.
int TConexaoPadrao::RetornaMultiloja_ID(const std::string& bancoCNPJ, bool forcarEmpresaReal) {
    try {
        db::Result linhas;
        {
            const std::lock_guard<std::mutex> trava(mutexLojas_);
            if (!FDConexaoLojas.Conectado() && !ConectaTarkoLojas()) {
                throw std::runtime_error("Não foi possível se conectar no banco TARKO_LOJAS.");
            }
            linhas = FDConexaoLojas.Consultar(
                forcarEmpresaReal ? sql::lojas::IdLojaEmpresaReal : sql::lojas::IdLoja,
                db::Params{{"banco", db::Value(bancoCNPJ)}});
        }
        // No row gives 0 with multi-store on and 1 with it off. RetornaMultiloja runs after the
        // lookups lock is released, so its own registry or library reads do not hold
        // FDConexaoLojas.
        if (linhas.empty()) {
            return RetornaMultiloja() ? 0 : 1;
        }
        const auto id = linhas.at(0, "ID").toInt64();
        if (!id) {
            throw std::runtime_error("ID de loja inválido.");
        }
        return static_cast<int>(*id);
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro ao retornar ID Multiloja: ") + e.what(), 0);
        return 0;
    }
}

// Uses the injected clock, so a test that fixes Relogio also fixes the name.
std::string TConexaoPadrao::RetornaBancoXML() const {
    return NomeBancoXML(opcoes_.Relogio());
}

// ---------------------------------------------------------------------------------------------
// Connecting with a text or with parameters

bool TConexaoPadrao::ConectaBanco(const std::string& strconex) {
    return ConectaBanco(strconex, FDConexaoMatriz);
}

bool TConexaoPadrao::ConectaBanco(const std::string& strconex, TConexaoBanco& Conexao) {
    // An empty text gives false without a log line, and the connection is not touched.
    if (strconex.empty()) {
        return false;
    }
    try {
        ConectarTexto(Conexao, strconex);
        GravaLog("Conectado ao banco de dados.", 1);
        return true;
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro ao conectar no banco de dados: ") + e.what(), 0);
        return false;
    }
}

bool TConexaoPadrao::ConectaBanco(const std::string& server, const std::string& database,
                                  const std::string& username, const std::string& password,
                                  const std::string& driver) {
    return ConectaBanco(server, database, username, password, driver, FDConexaoMatriz);
}

bool TConexaoPadrao::ConectaBanco(const std::string& server, const std::string& database,
                                  const std::string& username, const std::string& password,
                                  const std::string& driver, TConexaoBanco& Conexao) {
    // A missing server or database gives false without a log line and leaves the connection as it
    // was.
    if (server.empty() || database.empty()) {
        return false;
    }
    try {
        const std::string texto = MontarTextoConexao(server, database, username, password, driver);
        ConectarTexto(Conexao, texto);
        GravaLog("Conectado ao banco: " + database, 1);
        return true;
    } catch (const std::exception& e) {
        GravaLog("Erro ao conectar no banco " + database + ": " + e.what(), 0);
        return false;
    }
}

bool TConexaoPadrao::ConectaCodigoBanco(const std::string& Banco, TConexaoBanco& Conexao) {
    // The clock is passed so that codes whose target depends on the date resolve the same way as
    // RetornaBancoXML.
    const TDestinoBanco destino = ResolverCodigoBanco(Banco, opcoes_.Relogio());
    switch (destino.Tipo) {
        case TTipoBanco::Matriz:
            return ConectaBancoMatriz(Conexao);
        case TTipoBanco::Terminal:
            return ConectaBancoTerminal(Conexao);
        case TTipoBanco::Caixa:
            return ConectaBancoCaixa(Conexao);
        case TTipoBanco::CNPJ:
            return ConectaBancoCNPJ(destino.Banco, Conexao);
        case TTipoBanco::XML:
        // Both kinds connect on the configured instance, using the database name that the code
        // resolved to.
        case TTipoBanco::Nome:
            return ConectaBanco(LerConfig()->Config.Instancia, destino.Banco, UsuarioBanco(), SenhaBanco(),
                                DriverBanco(), Conexao);
    }
    // Reached only for a Tipo outside the cases above.
    return false;
}

void TConexaoPadrao::FechaConexoes() {
    // Kept idle connections are discarded first. The five named connections are then closed, while
    // pool slots are left as they are.
    DescartarOciosas();
    for (TConexaoBanco* conexao :
         {&FDConexaoMatriz, &FDConexaoMultiLojas, &FDConexaoLojas, &FDConexaoTerminal, &FDConexaoAux}) {
        conexao->Fechar();
    }
}

// ---------------------------------------------------------------------------------------------
// Statements

namespace {

// The same text as the header's kErroExecutarComando, so logged and raised failures start alike.
constexpr const char* kPrefixoErroComando = "Erro ao executar comando! ";

// Only std::exception is caught. When the error is raised again, it becomes a std::runtime_error
// carrying the prefixed message, so the original exception type is lost to the caller.
template <class Executar>
bool ExecutarComTratamento(bool raiseException, Executar&& executar) {
    try {
        executar();
        return true;
    } catch (const std::exception& e) {
        const std::string mensagem = std::string(kPrefixoErroComando) + e.what();
        if (raiseException) {
            throw std::runtime_error(mensagem);
        }
        GravaLog(mensagem, 0);
        return false;
    }
}

}  // namespace

bool TConexaoPadrao::ExecutaComandoSQL(const std::string& sSql) {
    return ExecutaComandoSQL(sSql, false, FDConexaoMatriz);
}

bool TConexaoPadrao::ExecutaComandoSQL(const std::string& sSql, TConexaoBanco& Conexao) {
    return ExecutaComandoSQL(sSql, false, Conexao);
}

bool TConexaoPadrao::ExecutaComandoSQL(const std::string& sSql, bool raiseException) {
    return ExecutaComandoSQL(sSql, raiseException, FDConexaoMatriz);
}

bool TConexaoPadrao::ExecutaComandoSQL(const std::string& sSql, bool raiseException, TConexaoBanco& Conexao) {
    // The text runs as a batch, without the transaction of the overloads below.
    return ExecutarComTratamento(raiseException, [&] { Conexao.ExecutarLote(sSql); });
}

bool TConexaoPadrao::ExecutaComandoSQL(const TComandoSQL& Comando, bool raiseException,
                                       TConexaoBanco& Conexao) {
    // A single command is wrapped in a one-item list, so it gets the same transaction handling as
    // several.
    return ExecutarComTratamento(raiseException, [&] { Conexao.ExecutarTransacao({Comando}); });
}

bool TConexaoPadrao::ExecutaComandoSQL(const std::vector<TComandoSQL>& Comandos, bool raiseException,
                                       TConexaoBanco& Conexao) {
    return ExecutarComTratamento(raiseException, [&] { Conexao.ExecutarTransacao(Comandos); });
}

namespace {

constexpr const char* kPrefixoErroJSON = "Erro ao montar JSONArray: ";

// Only errors from the query are prefixed here; DataSetParaJSON adds the same prefix to conversion
// errors, so callers see a single message form.
TJSONValor LinhasComoJSON(const std::function<db::Result()>& consultar, bool nulo) {
    db::Result linhas;
    try {
        linhas = consultar();
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string(kPrefixoErroJSON) + e.what());
    }
    return DataSetParaJSON(linhas, nulo);  // raises with the same prefix
}

}  // namespace

// Ends what free SQL left open on a connection once its call is over. A connection whose state
// cannot be asked is closed: the engine then drops what it held.
void DesfazerTransacaoDeixada(TConexaoBanco& Conexao) noexcept {
    try {
        // Nothing is done on a closed connection. rollbackLeftTransaction returns true only when
        // it found a transaction and undid it, and only then is a line logged.
        if (!Conexao.Conectado() || !Conexao.Banco()->rollbackLeftTransaction()) return;
        GravaLog("SQL livre deixou uma transação aberta na conexão " + Conexao.Nome() +
                     " (BEGIN ou SAVEPOINT sem COMMIT); ela foi desfeita e nada dela foi gravado.",
                 0);
    } catch (const std::exception& e) {
        GravaLog("Não foi possível verificar se o SQL livre deixou uma transação aberta na conexão " +
                     Conexao.Nome() + ": " + e.what() + "; a conexão foi fechada.",
                 0);
        // Closing is the fallback when the state cannot be read; the next user of this connection
        // must connect again.
        Conexao.Fechar();
    }
}

TJSONValor GerarJSONTable(TConexaoBanco& Conexao, std::string_view Texto, const db::Params& Parametros,
                          bool nulo) {
    return LinhasComoJSON([&] { return Conexao.Consultar(Texto, Parametros); }, nulo);
}

TJSONValor TConexaoPadrao::GerarJSONTable(const std::string& sSql, bool nulo) {
    return GerarJSONTable(sSql, nulo, FDConexaoMatriz);
}

TJSONValor TConexaoPadrao::GerarJSONTable(const std::string& sSql, bool nulo, TConexaoBanco& Conexao) {
    return LinhasComoJSON([&] { return Conexao.Consultar(sSql); }, nulo);
}

TJSONValor TConexaoPadrao::GerarJSONTable(const TComandoSQL& Comando, bool nulo, TConexaoBanco& Conexao) {
    return LinhasComoJSON([&] { return Conexao.Consultar(Comando.Texto, Comando.Parametros); }, nulo);
}

TJSONValor TConexaoPadrao::ExecutarSQLLivre(const std::string& sSql, bool ComRetorno, bool nulo,
                                            bool raiseException, TConexaoBanco& Conexao) {
    // Declared before `livre`, so it is destroyed after it. The check for a left-open transaction
    // therefore runs outside the free-SQL scope, on every exit path, including when the query
    // raises.
    struct AoFim {
        TConexaoBanco& conexao;
        ~AoFim() { DesfazerTransacaoDeixada(conexao); }
    } const aoFim{Conexao};
    const db::FreeSqlScope livre;
    if (ComRetorno) return GerarJSONTable(sSql, nulo, Conexao);
    // The result is not used. With raiseException off, a failure is only logged and the caller
    // still gets an empty array.
    ExecutaComandoSQL(sSql, raiseException, Conexao);
    return TJSONValor::array();
}

}  // namespace vorn
