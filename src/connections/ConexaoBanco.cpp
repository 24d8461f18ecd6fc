/*
 * Builds and parses the "key=value;" connection texts, keeps one process-wide set of open options,
 * and implements TConexaoBanco. The connection holds its text, its open platform connection and
 * its last failure under one mutex. Conectar copies the text, opens outside the lock and then
 * stores the result. Every query or statement fetches the shared platform connection through
 * Banco(), which raises when none is open. ExecutarTransacao first types the date parameters from
 * the target tables' declared columns, then runs the statements and commits.
 */
#include "connections/ConexaoBanco.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "connections/unPadraoConexao.h"
#include "core/unConfig.h"
#include "core/unDataHoraCliente.h"
#include "core/unWindowsUtils.h"
#include "platform/db/DbError.h"
#include "platform/sys/Encoding.h"

namespace vorn {

// ---------------------------------------------------------------------------------------------
// Connection texts

std::string MontarTextoConexao(const std::string& server, const std::string& database,
                               const std::string& username, const std::string& password,
                               const std::string& driver) {
    // A value holding ";" would split into an extra key=value pair when the text is parsed again,
    // so it is refused before anything is built.
    for (const std::string* valor : {&server, &database, &username, &password, &driver}) {
        if (valor->find(';') != std::string::npos) {
            throw std::invalid_argument("Valor inválido no texto de conexão (\";\" não é permitido).");
        }
    }
    // MARS=Yes is always appended, and the values go in unquoted.
    return "Database=" + database + ";User_Name=" + username + ";Password=" + password + ";Server=" + server +
           ";DriverID=" + driver + ";MARS=Yes";
}

namespace {

std::string ParametroDoTexto(const std::string& texto, std::string_view chave) {
    std::size_t inicio = 0;
    // The test uses <= so that a text ending in ";" still gets one last, empty pair; on the last
    // pair find gives npos, which is clamped to the end.
    while (inicio <= texto.size()) {
        const std::size_t fim = std::min(texto.find(';', inicio), texto.size());
        const std::string_view par(texto.data() + inicio, fim - inicio);
        const std::size_t igual = par.find('=');
        // A pair without "=" is skipped, and the first matching key wins: "Server=a;server=b"
        // gives "a".
        if (igual != std::string_view::npos && sys::EqualsIgnoreCaseAscii(par.substr(0, igual), chave)) {
            return std::string(par.substr(igual + 1));
        }
        inicio = fim + 1;
    }
    return {};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Platform settings

namespace {

// Function-local statics are built on first use, and C++ makes that initialization thread-safe.
std::mutex& MutexOpcoesBanco() {
    static std::mutex mutex;
    return mutex;
}

db::ConnectionOptions& OpcoesBancoAtuais() {
    static db::ConnectionOptions opcoes;
    return opcoes;
}

}  // namespace

void DefinirOpcoesBanco(const db::ConnectionOptions& Opcoes) {
    const std::lock_guard<std::mutex> trava(MutexOpcoesBanco());
    OpcoesBancoAtuais() = Opcoes;
}

db::ConnectionOptions OpcoesBanco() {
    const std::lock_guard<std::mutex> trava(MutexOpcoesBanco());
    // Returns a copy made under the lock, so callers never read the options while
    // DefinirOpcoesBanco is replacing them.
    return OpcoesBancoAtuais();
}

db::ConnectionOptions OpcoesAbertura(const std::string& TextoConexao) {
    db::ConnectionOptions opcoes = OpcoesBanco();
    const std::string driver = ParametroDoTexto(TextoConexao, "DriverID");
    // Any driver other than MSSQL, ignoring surrounding spaces and case, opens with the process
    // settings unchanged.
    if (!sys::EqualsIgnoreCaseAscii(sys::TrimSpacesTabs(driver), "MSSQL")) return opcoes;
    opcoes.loginTimeout = std::chrono::seconds(LerConfig()->TempoConexaoBanco);
    std::string versao = LerRegistro(kChaveRegistroServidor, kValorRegistroVersaoTDS);
    // The server key is asked first; the back-office key is asked only when the server value is
    // blank.
    if (sys::TrimSpacesTabs(versao).empty())
        versao = LerRegistro(kChaveRegistroRetaguarda, kValorRegistroVersaoTDS);
    if (!sys::TrimSpacesTabs(versao).empty()) opcoes.tdsVersion = std::string(sys::TrimSpacesTabs(versao));
    return opcoes;
}

// ---------------------------------------------------------------------------------------------
// TConexaoBanco

TConexaoBanco::TConexaoBanco(std::string Nome) : nome_(std::move(Nome)) {}

TConexaoBanco::~TConexaoBanco() = default;

void TConexaoBanco::DefinirTextoConexao(std::string Texto) {
    const std::lock_guard<std::mutex> trava(mutex_);
    texto_ = std::move(Texto);
    // A new text clears the stored failure, since that failure described the previous text.
    falha_ = {};
}

std::string TConexaoBanco::TextoConexao() const {
    const std::lock_guard<std::mutex> trava(mutex_);
    return texto_;
}

std::string TConexaoBanco::Parametro(std::string_view Chave) const {
    return ParametroDoTexto(TextoConexao(), Chave);
}

void TConexaoBanco::Conectar() {
    // The text is copied so that Abrir, which may wait on the network, runs without holding
    // mutex_.
    const std::string texto = TextoConexao();
    std::shared_ptr<db::Conexao> aberta;
    try {
        aberta = Abrir(texto);
    } catch (const std::exception& e) {
        const auto* erroBanco = dynamic_cast<const db::DbError*>(&e);
        const std::lock_guard<std::mutex> trava(mutex_);
        // The failure is stored only if the text was not replaced during the attempt; SemResposta
        // marks SQL state HYT00 reported through the platform's DbError.
        if (texto_ == texto) falha_ = {e.what(), erroBanco != nullptr && erroBanco->code() == "HYT00"};
        throw;
    }
    const std::lock_guard<std::mutex> trava(mutex_);
    // Replacing banco_ lets the previous platform connection close once its last holder releases
    // it.
    banco_ = std::move(aberta);
    falha_ = {};
}

TFalhaConexao TConexaoBanco::UltimaFalha() const {
    const std::lock_guard<std::mutex> trava(mutex_);
    return falha_;
}

void TConexaoBanco::Fechar() noexcept {
    std::shared_ptr<db::Conexao> fechando;
    {
        const std::lock_guard<std::mutex> trava(mutex_);
        fechando.swap(banco_);
    }
    // The platform connection closes when its last user lets it go, outside the lock.
}

bool TConexaoBanco::Conectado() const noexcept {
    const std::lock_guard<std::mutex> trava(mutex_);
    return banco_ != nullptr;
}

db::Engine TConexaoBanco::Motor() const {
    return Banco()->engine();
}

std::shared_ptr<db::Conexao> TConexaoBanco::Abrir(const std::string& texto) {
    auto conexao = std::make_shared<db::Conexao>();
    // OpcoesAbertura reads the settings and the registry here, so each open sees their current
    // values.
    conexao->open(texto, OpcoesAbertura(texto));
    return conexao;
}

bool TConexaoBanco::Ativa() noexcept {
    try {
        const auto conexao = Banco();
        // A connection to a local file cannot go away while it is open: nothing to ask.
        if (conexao->engine() == db::Engine::Sqlite) return true;
        // The result is ignored, because only whether the query throws matters; not being
        // connected also ends in the catch and gives false.
        conexao->scalar("select 1");
        return true;
    } catch (...) {
        return false;
    }
}

void TConexaoBanco::ExecutarLote(const std::string& Texto) {
    Banco()->executeBatch(Texto);
}

std::int64_t TConexaoBanco::Executar(std::string_view Texto, const db::Params& Parametros) {
    return Banco()->execute(Texto, Parametros);
}

void TConexaoBanco::ExecutarTransacao(const std::vector<TComandoSQL>& Comandos) {
    const auto conexao = Banco();
    // commit() comes after the last statement, so an exception from typing or from any statement
    // leaves this scope without committing.
    db::Transaction transacao(*conexao);
    // The column types are read inside the transaction: they are those of the tables the
    // statements then write (no other connection can change a table in between), and on SQLite the
    // read shares the transaction's look at the file instead of taking one of its own. A value that
    // is not a date still stops everything before the first statement runs.
    const std::vector<TComandoSQL> tipados = TiparDatas(*conexao, Comandos);
    for (const auto& comando : tipados) {
        conexao->execute(comando.Texto, comando.Parametros);
    }
    transacao.commit();
}

namespace {

// The date kind of a column of `colunas` (ignoring case); nullopt for any other column.
std::optional<TColunaData> TipoData(const std::vector<db::Column>& colunas, std::string_view nome) {
    for (const db::Column& coluna : colunas) {
        if (!sys::EqualsIgnoreCaseAscii(coluna.name, nome)) continue;
        if (coluna.kind == db::ColumnKind::Date) return TColunaData::Data;
        // A date-time column may still be read as a time alone; ColunaDataHora decides this from
        // the column's name.
        if (coluna.kind == db::ColumnKind::DateTime) return ColunaDataHora(coluna.name);
        // The first column whose name matches decides; a matching column that is not a date ends
        // the search with nullopt.
        return std::nullopt;
    }
    return std::nullopt;
}

void TiparDatasDoComando(TComandoSQL& comando, const std::vector<db::Column>& colunas) {
    for (const TParametroColuna& destino : comando.Colunas) {
        const std::optional<TColunaData> tipo = TipoData(colunas, destino.Coluna);
        const db::Value* valor = comando.Parametros.find(destino.Parametro);
        // Only string values bound to date columns are touched; numbers, nulls and unknown
        // parameters pass through unchanged.
        if (!tipo || valor == nullptr || !valor->is<std::string>()) continue;
        if (destino.Composto) {
            throw std::runtime_error(fmt::format(
                "Data inválida na coluna {}: um objeto ou uma lista não é uma data.", destino.Coluna));
        }
        const std::string& texto = valor->get<std::string>();
        // A blank text such as "  " binds NULL instead of failing the date parse.
        if (sys::TrimSpacesTabs(texto).empty()) {
            comando.Parametros.set(destino.Parametro, db::Value());
            continue;
        }
        const std::optional<TDateTime> data = LerDataHoraCliente(texto, *tipo);
        if (!data) {
            throw std::runtime_error(fmt::format(
                "Data inválida na coluna {}: '{}' (use dd/mm/aaaa ou aaaa-mm-dd, com ou sem hh:mm:ss).",
                destino.Coluna, texto));
        }
        // The parameter is rebound in place, so the statement's text does not change.
        comando.Parametros.set(destino.Parametro, db::Value(*data));
    }
}

}  // namespace

std::vector<TComandoSQL> TConexaoBanco::TiparDatas(std::vector<TComandoSQL> Comandos) {
    return TiparDatas(*Banco(), std::move(Comandos));
}

std::vector<TComandoSQL> TConexaoBanco::TiparDatas(db::Conexao& Conexao, std::vector<TComandoSQL> Comandos) {
    // A small vector searched linearly caches each table's columns, so ten statements on one table
    // read its columns only once.
    std::vector<std::pair<std::string, std::vector<db::Column>>> tabelas;  // read once per call
    for (TComandoSQL& comando : Comandos) {
        // Statements that name no table or map no column are returned untouched.
        if (comando.Tabela.empty() || comando.Colunas.empty()) continue;
        auto tabela = std::find_if(tabelas.begin(), tabelas.end(),
                                   [&](const auto& lida) { return lida.first == comando.Tabela; });
        if (tabela == tabelas.end()) {
            // The table is a checked identifier of the generators; no row is read, only the types.
            tabelas.emplace_back(comando.Tabela,
                                 Conexao.query("select * from " + comando.Tabela + " where 1 = 0").columns());
            tabela = std::prev(tabelas.end());
        }
        TiparDatasDoComando(comando, tabela->second);
    }
    return Comandos;
}

db::Result TConexaoBanco::Consultar(std::string_view Texto, const db::Params& Parametros) {
    return Banco()->query(Texto, Parametros);
}

std::shared_ptr<db::Conexao> TConexaoBanco::Banco() const {
    // The pointer is copied under the lock, and each caller then uses the connection without
    // holding mutex_.
    const std::lock_guard<std::mutex> trava(mutex_);
    if (!banco_) {
        throw std::runtime_error("A conexão " + nome_ + " não está aberta.");
    }
    return banco_;
}

}  // namespace vorn
