#include "platform/db/Conexao.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/db/EscritaArquivo.h"
#include "platform/db/Session.h"
#include "platform/db/SqlServerBrowser.h"
#include "platform/db/SqlText.h"
#include "platform/sys/Encoding.h"
#include "platform/sys/WorkLimit.h"

namespace vorn::db {

namespace {

void requireExisting(const std::string& path, const ConnectionOptions& options) {
    if (!options.createIfMissing && !std::filesystem::exists(path))
        throw DbError(fmt::format("Banco de dados não encontrado: {}", path));
}

// A database file that cannot be opened is named in the failure ("file is not a database", "disk
// I/O error" say nothing of which file).
template <class Open>
std::unique_ptr<detail::Session> openSqliteFile(const std::string& path, Open&& open) {
    try {
        return open();
    } catch (const DbError& e) {
        if (std::string_view(e.what()).find(path) != std::string_view::npos) throw;
        throw DbError(fmt::format("Erro ao abrir o banco de dados {}: {}", path, e.what()), e.code(),
                      e.nativeCode());
    }
}

// A SQL Server connection, found, connected and logged in within options.loginTimeout or the
// thread's work limit, whichever ends first. Its failures name the server.
std::unique_ptr<detail::Session> openSqlServerSession(const ConnectionParams& params,
                                                      const ConnectionOptions& options) {
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    const auto deadline = std::min(started + options.loginTimeout, sys::CurrentWorkLimit().deadline);
    const auto seconds = [&started](Clock::time_point until) {
        return static_cast<double>(
                   std::chrono::duration_cast<std::chrono::milliseconds>(until - started).count()) /
               1000.0;
    };
    try {
        if (deadline <= started) throw DbError("o prazo da requisição terminou antes da conexão");
        const SqlServerName name = splitSqlServerName(params.server);
        std::optional<std::uint16_t> port;
        if (!name.instance.empty())
            port = sqlServerInstancePort(name.host, name.instance, options.sqlBrowserPort, deadline);
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            throw DbError("sem tempo para entrar depois de achar a instância", "HYT00");
        // The driver counts whole seconds.
        const auto login = std::max(std::chrono::ceil<std::chrono::seconds>(left), std::chrono::seconds{1});
        return detail::openOdbcSession(mssqlOdbcString(params, options, port), Engine::SqlServer,
                                       detail::OdbcValueForm::SqlServer, params.password, login);
    } catch (const DbError& e) {
        if (e.code() == "HYT00") {
            throw DbError(fmt::format("SQL Server {} não respondeu no limite de {:.1f} s: {}", params.server,
                                      seconds(deadline), e.what()),
                          e.code(), e.nativeCode());
        }
        throw DbError(fmt::format("SQL Server {}: {}", params.server, e.what()), e.code(), e.nativeCode());
    }
}

std::unique_ptr<detail::Session> openSession(const ConnectionParams& params,
                                             const ConnectionOptions& options) {
    switch (params.driver) {
        case DriverId::SQLite: {
            const auto path = sqliteFilePath(params);
            return openSqliteFile(path, [&] { return detail::openSqliteSession(path, options); });
        }
        case DriverId::SQLiteODBC: {
            const auto path = sqliteFilePath(params);
            requireExisting(path, options);
            return openSqliteFile(path, [&] {
                return detail::openOdbcSession(sqliteOdbcString(path, options), Engine::Sqlite,
                                               detail::OdbcValueForm::Sqlite, {});
            });
        }
        case DriverId::MSSQL:
            if (params.server.empty() || params.database.empty())
                throw DbError("Servidor ou banco não informado.");
            return openSqlServerSession(params, options);
    }
    throw DbError("Driver de banco não suportado.");
}

// Whether a statement makes something that lives in the session that runs it: TEMP objects,
// PRAGMA settings, attached databases.
bool MexeNaSessao(std::string_view sql) {
    for (const auto& trecho : scanSql(sql)) {
        if (trecho.kind != SqlSegment::Kind::Code) continue;
        const std::string_view codigo = sql.substr(trecho.begin, trecho.end - trecho.begin);
        std::size_t i = 0;
        while (i < codigo.size()) {
            const auto letra = [&](std::size_t k) {
                const unsigned char c = static_cast<unsigned char>(codigo[k]);
                return std::isalnum(c) || c == '_' || c >= 0x80;
            };
            if (!letra(i)) {
                ++i;
                continue;
            }
            std::size_t fim = i;
            while (fim < codigo.size() && letra(fim)) ++fim;
            const std::string palavra = sys::ToUpperAscii(codigo.substr(i, fim - i));
            if (palavra == "TEMP" || palavra == "TEMPORARY" || palavra == "PRAGMA" || palavra == "ATTACH" ||
                palavra == "DETACH")
                return true;
            i = fim;
        }
    }
    return false;
}

}  // namespace

// SQLite's default limit of databases attached to one connection.
constexpr std::size_t kMaxAttached = 10;

// A hash of statement texts that finds a kept text by a view of it (no copy per look-up).
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

// Statement texts already rendered by a connection (markers of the engine, positional
// parameters); the same texts come back call after call.
constexpr std::size_t kRenderedKept = 128;

// SQLite: the statements committed together at most (the turn holder's and those waiting).
constexpr std::size_t kMaxGrouped = 32;

// A call whose statements opened a transaction and left it open.
constexpr std::string_view kLeftOpen =
    "O comando abriu uma transação sem encerrá-la (BEGIN ou SAVEPOINT sem COMMIT ou RELEASE); ela foi "
    "desfeita e nada do que o comando fez foi gravado.";
constexpr std::string_view kLeftOpenUndone = "a transação que o comando abriu foi desfeita";

// The savepoint of a transaction added to an open group, so that it can be undone alone.
constexpr std::string_view kSavepointGroup = "SAVEPOINT vorn_grupo";
constexpr std::string_view kReleaseGroup = "RELEASE vorn_grupo";
constexpr std::string_view kRollbackToGroup = "ROLLBACK TO vorn_grupo";

constexpr std::string_view kGroupLost =
    "A gravação foi desfeita junto com a de outra chamada; tente novamente.";
constexpr std::string_view kReplayDiffers =
    "A gravação saiu do grupo de gravação e não pôde ser refeita igual (o banco mudou); tente novamente.";

struct Conexao::Impl {
    mutable std::mutex mutex;
    ConnectionParams params;
    ConnectionOptions options;
    std::unique_ptr<detail::Session> session;
    std::vector<std::string>
        attached;  // upper-cased names of attached SQLite databases, last used at the end
    bool transaction = false;
    bool reading = false;  // between beginReading and endReading
    std::unordered_map<std::string, RenderedSql, TextHash, std::equal_to<>> rendered;  // by the text as given
    bool ownState = false;  // a statement made something in this connection's own session (MexeNaSessao)

    // SQLite: the file's writers and writing session (EscritaArquivo.h), and this connection's part.
    std::shared_ptr<detail::FilaEscrita> writers;         // the writer queue of the database file
    std::shared_ptr<detail::EscritorArquivo> fileWriter;  // the file's writing session (native SQLite)
    bool writing = false;                                 // this connection holds the file's turn
    bool turnOnFileWriter = false;     // ... and its statements run on the file's writing session
    bool groupMember = false;          // this transaction joined an open group (its savepoint)
    detail::RegistroTransacao record;  // while its transaction runs on the file's writing session:
                                       // its writes so far, in order (Registro)

    // The session of the statements now: the file's writing session while this connection holds
    // the turn on it, otherwise its own.
    detail::Session& current() const {
        if (writing && turnOnFileWriter) return fileWriter->Sessao();
        return requireSession();
    }

    bool writesOnFileWriter() const { return fileWriter && attached.empty() && !ownState; }

    // Takes the file's turn. A transaction that begins joins the group left open by the previous
    // holder (answers true) when it writes on the group's session and the group's time is not over;
    // any other open group is ended first (Grupo). The statements run on the file's writing session,
    // lent clean (LimpaAoEmprestar), unless this connection has other databases attached (its statements may
    // name them) or made something in its own session.
    bool takeTurn(bool transactionBegins = false) {
        if (!writers || writing) return false;
        requireSession();
        if (writers->Entrar(options.writerQueueTimeout, nullptr, transactionBegins && writesOnFileWriter()) ==
            detail::FilaEscrita::Entrada::Esgotada)
            throw turnNotCome();
        writing = true;
        if (transactionBegins && writesOnFileWriter() && writers->GrupoAberto() == fileWriter.get() &&
            !writers->GrupoVencido()) {
            turnOnFileWriter = true;
            return true;
        }
        writers->FinalizarGrupo();
        chooseTurnSession();
        return false;
    }

    void chooseTurnSession() noexcept {
        turnOnFileWriter = false;
        if (!writesOnFileWriter()) return;
        try {
            fileWriter->SessaoLimpa();
            turnOnFileWriter = true;
        } catch (...) {
            // the file's writing session cannot be opened now: this connection writes on its own
        }
    }

    // The turn went to the next writer with the group open.
    void turnPassed() noexcept {
        writing = false;
        turnOnFileWriter = false;
    }

    void leaveGroupState() noexcept {
        groupMember = false;
        record.Limpar();
    }

    // The transaction runs on the file's writing session, where it may be handed on in a group.
    bool recording() const { return transaction && writing && turnOnFileWriter; }

    // A savepoint statement of the group, whatever the caller's work limit: undoing a member must
    // not fail because its time is up (that would undo the whole group).
    void groupStatement(std::string_view sql) {
        const sys::WorkLimitScope semLimite(sys::WorkLimit{});
        current().execute(std::string(sql), {});
    }

    // Commits the transaction of the turn on the file's writing session: passed on to the next
    // writer when it begins a transaction (then committed with it, by whoever ends the group), or
    // committed now with the group it ends. On failure nothing of the group is kept, and the
    // members are told. Leaves no transaction open and the turn released.
    void commitOnFileWriter() {
        if (groupMember) {
            current().execute(std::string(kReleaseGroup), {});  // on failure the caller rolls back
            groupMember = false;
        }
        record.limite = sys::CurrentWorkLimit();
        std::exception_ptr erro;
        const bool passed =
            writers->PassarComGrupo(fileWriter.get(), options.groupWaitLimit, true, erro, &record);
        record.Limpar();
        if (passed) {
            turnPassed();
            transaction = false;
            if (erro) std::rethrow_exception(erro);
            return;
        }
        try {
            current().commit();
        } catch (...) {
            erro = std::current_exception();
            try {
                current().rollback();
            } catch (...) {
                fileWriter->Descartar();
            }
        }
        writers->EncerrarGrupo(erro);
        transaction = false;
        releaseTurn();
        if (erro) std::rethrow_exception(erro);
    }

    // Undoes this member's savepoint, and ends its part in the group. False when the whole
    // transaction is gone (SQLite undid it after a failure of this member): the group's finished
    // transactions are then written again without this one, and the group is ended (Registro).
    bool undoMemberOnly() noexcept {
        leaveGroupState();
        try {
            groupStatement(kRollbackToGroup);
            groupStatement(kReleaseGroup);
            return true;
        } catch (...) {
            try {
                current().rollback();
            } catch (...) {
                fileWriter->Descartar();
            }
            rewriteGroup();
            return false;
        }
    }

    // In the turn, after the group's whole transaction was lost: the transactions that had finished
    // in it are written again in one transaction, in the order they ran, each in its savepoint and
    // under its own caller's limit, and committed; each waiting committer gets its own outcome.
    // One that cannot be written again as it ran fails, and so does every one after it (they may
    // have read its writes). Nothing is left open.
    void rewriteGroup() noexcept {
        const auto perdida = std::make_exception_ptr(DbError(std::string(kGroupLost)));
        std::vector<std::exception_ptr> erros;
        try {
            const auto registros = writers->RegistrosDoGrupo();
            erros.assign(registros.size(), perdida);
            const sys::WorkLimitScope semLimite(sys::WorkLimit{});
            current().begin();
            for (std::size_t i = 0; i < registros.size() && registros[i]->refazivel; ++i) {
                groupStatement(kSavepointGroup);
                bool writtenAgain = false;
                try {
                    writtenAgain = writeAgain(*registros[i]);
                } catch (const std::exception&) {
                    // its own failure (its limit, say): it and the ones after it fail
                }
                if (!writtenAgain) {
                    groupStatement(kRollbackToGroup);
                    groupStatement(kReleaseGroup);
                    break;
                }
                groupStatement(kReleaseGroup);
                erros[i] = nullptr;
            }
            current().commit();
        } catch (...) {
            std::fill(erros.begin(), erros.end(), perdida);
            try {
                current().rollback();
            } catch (...) {
                fileWriter->Descartar();
            }
        }
        writers->EncerrarGrupoCada(erros, perdida);
    }

    // The writes of a record, as they first ran, under their caller's limit: false when one
    // changes another count of rows than it did then.
    bool writeAgain(const detail::RegistroTransacao& registro) {
        const sys::WorkLimitScope dono(registro.limite);
        for (const detail::EscritaFeita& write : registro.escritas) {
            const std::int64_t rows =
                write.lote ? current().executeBatch(write.sql) : execute(write.sql, write.params);
            if (rows != write.linhas) return false;
        }
        return true;
    }

    // Undoes the transaction of the turn that joined an open group: its savepoint only, the group's
    // other work kept and passed on or committed. Leaves the turn released.
    void rollbackGroupMember() noexcept {
        transaction = false;
        if (undoMemberOnly()) {
            std::exception_ptr naoUsado;
            if (writers->PassarComGrupo(fileWriter.get(), options.groupWaitLimit, false, naoUsado)) {
                turnPassed();
                return;
            }
        }
        releaseTurn();  // commits the group
    }

    // A member of a group whose time is over leaves it before its next statement (TempoDoGrupo): its writes
    // are undone, the group is committed without them (its waiting committers answered), and they
    // are run again, in order, in a transaction of its own. It holds the turn throughout, so they
    // meet the state they first met; a write that now changes another number of rows, or one that
    // had failed, fails the call (the caller's rollback then ends the transaction).
    void leaveExpiredGroup() {
        if (!groupMember || !writers->GrupoVencido()) return;
        detail::RegistroTransacao writes = std::move(record);
        if (undoMemberOnly()) writers->FinalizarGrupo();
        current().begin();
        record.Perder();  // until its writes are all there again
        writes.limite = sys::CurrentWorkLimit();
        if (!writes.refazivel || !writeAgain(writes)) throw DbError(std::string(kReplayDiffers));
        record = std::move(writes);
    }

    // Runs a write of the connection; on the file's writing session it is recorded, to be written
    // again should its transaction leave its group or the group's transaction be lost (Registro).
    template <class F>
    std::int64_t recordedWrite(std::string_view sql, const Params& values, bool batch, F&& write) {
        if (!recording()) return write();
        try {
            const std::int64_t rows = write();
            record.Anotar(sql, values, batch, rows);
            return rows;
        } catch (...) {
            record.Perder();
            throw;
        }
    }

    // A query of a transaction on the file's writing session that wrote cannot be written again.
    template <class F>
    auto recordedQuery(F&& run) {
        if (!recording()) return run();
        const std::int64_t before = current().changesSoFar();
        try {
            auto result = run();
            if (before < 0 || current().changesSoFar() != before) record.Perder();
            return result;
        } catch (...) {
            record.Perder();
            throw;
        }
    }

    static DbError turnNotCome() {
        return DbError("database is locked: outras escritas no mesmo banco não terminaram a tempo");
    }

    // Ends the shared read, if any: writes, transactions and attachments do not run inside it.
    void endReading() noexcept {
        if (!reading) return;
        reading = false;
        if (session) session->endRead();
    }

    // Gives the turn back; a group still open is ended first (the holder of the turn answers for it).
    void releaseTurn() noexcept {
        if (!writing) return;
        writers->FinalizarGrupo();
        turnPassed();
        writers->Sair();
    }

    // A write outside a transaction that makes something in the session that runs it: from then
    // on this connection writes on its own session, where its own queries see what it made.
    void noteOwnState(std::string_view sql) {
        if (!ownState && !transaction && fileWriter && MexeNaSessao(sql)) ownState = true;
    }

    // Runs a write outside a transaction in the file's turn.
    template <class F>
    auto inTurn(F&& write) {
        endReading();
        if (transaction || !writers) return write();
        takeTurn();
        try {
            auto result = write();
            releaseTurn();
            return result;
        } catch (...) {
            releaseTurn();
            throw;
        }
    }

    // Native SQLite tells at no cost whether a session is inside a transaction: statements run
    // outside a transaction and a reading of the connection are checked as they end.
    bool checksLeftTransactions() const { return params.driver == DriverId::SQLite; }

    // Runs statements outside a transaction of the connection. A transaction they opened themselves
    // and left open (free SQL's BEGIN, or SAVEPOINT without its RELEASE) is rolled back before the
    // session serves anything else, and the call fails saying so: nothing written inside it is kept
    // or reported as written, and no later statement, of this connection or of another writing on
    // the same session, runs inside it.
    template <class F>
    auto leavingNoTransaction(F&& run) {
        if (transaction || reading || !checksLeftTransactions()) return run();
        try {
            auto result = run();
            if (rollbackLeftOver()) throw DbError(std::string(kLeftOpen));
            return result;
        } catch (const DbError& e) {
            if (!rollbackLeftOver()) throw;
            throw DbError(fmt::format("{} ({})", e.what(), kLeftOpenUndone), e.code(), e.nativeCode());
        }
    }

    // Rolls back what the session of the statements holds open, true when it held something; a
    // session that cannot roll back is closed (the engine drops what it held).
    bool rollbackLeftOver() noexcept {
        if (!session) return false;
        try {
            return current().rollbackLeftTransaction();
        } catch (...) {
            discardSession();
            return true;
        }
    }

    // One statement in a transaction of its own (see Conexao::executeCommitted).
    std::int64_t executeCommitted(std::string_view sql, const Params& values) {
        requireSession();
        if (transaction) throw DbError("Já existe uma transação aberta nesta conexão.");
        endReading();
        detail::FilaEscrita::EscritaAgrupada minha;
        minha.sql = sql;
        minha.params = &values;
        minha.limite = sys::CurrentWorkLimit();
        if (!writers) {
            writeAlone(minha);  // SQL Server queues its writers itself
        } else {
            switch (writers->Entrar(options.writerQueueTimeout, &minha)) {
                case detail::FilaEscrita::Entrada::Esgotada:
                    throw turnNotCome();
                case detail::FilaEscrita::Entrada::Feita:
                    break;
                case detail::FilaEscrita::Entrada::Vez:
                    writing = true;
                    writers->FinalizarGrupo();
                    chooseTurnSession();
                    writeGroup(minha);
                    releaseTurn();
                    break;
            }
        }
        if (minha.erro) std::rethrow_exception(minha.erro);
        return minha.linhas;
    }

    // In the file's turn: the caller's statement and those of the writers waiting behind it, in
    // one transaction. When that fails, each in a transaction of its own, so that each gets the
    // result it would have had alone. The results are in the statements; the waiters are woken.
    void writeGroup(detail::FilaEscrita::EscritaAgrupada& minha) noexcept {
        std::vector<detail::FilaEscrita::EscritaAgrupada*> outras;
        try {
            outras = writers->Tomar(kMaxGrouped - 1);
        } catch (...) {
            // no memory to take the others: they keep their places, the caller's statement goes alone
        }
        if (outras.empty() || !writeTogether(minha, outras)) {
            writeAlone(minha);
            for (auto* outra : outras) writeAlone(*outra);
        }
        writers->Concluir();
    }

    bool writeTogether(detail::FilaEscrita::EscritaAgrupada& minha,
                       const std::vector<detail::FilaEscrita::EscritaAgrupada*>& outras) noexcept {
        try {
            auto& session = current();
            std::vector<std::int64_t> linhas;
            linhas.reserve(outras.size());
            session.begin();
            transaction = true;
            const std::int64_t minhas = executeUnderItsLimit(minha);
            for (const auto* outra : outras) linhas.push_back(executeUnderItsLimit(*outra));
            session.commit();
            transaction = false;
            minha.linhas = minhas;
            for (std::size_t i = 0; i < outras.size(); ++i) outras[i]->linhas = linhas[i];
            return true;
        } catch (...) {
            rollbackQuietly();
            return false;
        }
    }

    void writeAlone(detail::FilaEscrita::EscritaAgrupada& escrita) noexcept {
        try {
            auto& session = current();
            session.begin();
            transaction = true;
            escrita.linhas = executeUnderItsLimit(escrita);
            session.commit();
            transaction = false;
        } catch (...) {
            escrita.erro = std::current_exception();
            rollbackQuietly();
        }
    }

    // A statement of the group under its caller's work limit, not under the limit of the thread that
    // writes it: one caller's time never pays for another's statement.
    std::int64_t executeUnderItsLimit(const detail::FilaEscrita::EscritaAgrupada& escrita) {
        const sys::WorkLimitScope dono(escrita.limite);
        return execute(escrita.sql, *escrita.params);
    }

    // Ends an open transaction without committing it. A session that cannot roll back may still
    // hold the transaction open (ODBC keeps manual commit after a failed end), and later writes
    // would silently join it: it is closed instead, and the next call finds the connection closed.
    void rollbackQuietly() noexcept {
        if (!session || !transaction) return;
        try {
            current().rollback();
        } catch (...) {
            discardSession();
        }
        transaction = false;
    }

    // Closes the session of the statements now (the file's writing session is opened again at the
    // next write; this connection's own session leaves the connection closed).
    void discardSession() noexcept {
        transaction = false;
        if (writing && turnOnFileWriter) {
            fileWriter->Descartar();
            turnOnFileWriter = false;
            return;
        }
        reading = false;
        attached.clear();
        session.reset();
    }

    detail::Session& requireSession() const {
        if (!session) throw DbError("Conexão não está aberta.");
        return *session;
    }

    const Dialect& dialect() const {
        requireSession();
        return Dialect::of(engineOf(params.driver));
    }

    // The statement with the engine's markers and positional parameters.
    const RenderedSql& render(std::string_view sql) {
        if (const auto found = rendered.find(sql); found != rendered.end()) return found->second;
        RenderedSql text = renderParameters(dialect().applyMarkers(sql));
        if (rendered.size() >= kRenderedKept) rendered.clear();
        return rendered.emplace(std::string(sql), std::move(text)).first->second;
    }

    // The values of the statement's parameters in order.
    static std::vector<Value> ordered(const RenderedSql& text, const Params& values) {
        std::vector<Value> out;
        out.reserve(text.names.size());
        for (const auto& name : text.names) {
            const Value* value = values.find(name);
            if (!value) throw DbError(fmt::format("Parâmetro sem valor: :{}", name));
            out.push_back(*value);
        }
        return out;
    }

    Result query(std::string_view sql, const Params& values) {
        auto& session = current();
        const RenderedSql& text = render(sql);
        return session.query(text.sql, ordered(text, values));
    }

    std::int64_t execute(std::string_view sql, const Params& values) {
        auto& session = current();
        const RenderedSql& text = render(sql);
        return session.execute(text.sql, ordered(text, values));
    }

    Value scalar(std::string_view sql, const Params& values) {
        const auto result = query(sql, values);
        if (result.empty() || result.columns().empty()) return Null{};
        return result.rows().front().front();
    }

    std::string attach(std::string_view database, std::string_view table) {
        if (!isSafeDatabaseName(database)) throw DbError(fmt::format("Nome de banco inválido: {}", database));
        if (sys::ToUpperAscii(database) == sys::ToUpperAscii(params.database))
            return "[main]." + dialect().quoteName(table);
        const auto key = sys::ToUpperAscii(database);
        if (const auto found = std::find(attached.begin(), attached.end(), key); found != attached.end()) {
            std::rotate(found, found + 1, attached.end());
            return dialect().otherDatabaseTable(database, table);
        }
        if (transaction) throw DbError("Não é possível anexar outro banco dentro de uma transação.");
        endReading();
        ConnectionParams other = params;
        other.database = std::string(database);
        const auto path = sqliteFilePath(other);
        if (!std::filesystem::exists(path))
            throw DbError(fmt::format("Banco de dados não encontrado: {}", path));
        // A kept connection meets more databases over the months (one per half-year) than SQLite
        // attaches at a time: the one used longest ago makes room. Callers ask for the name before
        // each statement, so a detached database is attached again when it is next used.
        if (attached.size() >= kMaxAttached) {
            execute(fmt::format("DETACH DATABASE [{}]", attached.front()), Params{});
            attached.erase(attached.begin());
        }
        execute(fmt::format("ATTACH DATABASE :arquivo AS [{}]", database), Params{{"arquivo", path}});
        attached.push_back(key);
        return dialect().otherDatabaseTable(database, table);
    }

    void closeSession() noexcept {
        endReading();
        if (session && transaction && groupMember) {
            rollbackGroupMember();
        } else if (session && transaction) {
            try {
                current().rollback();
            } catch (...) {
                // closing anyway: the engine drops what was not committed (the file's writing
                // session is closed, so that no other connection writes inside this transaction)
                if (writing && turnOnFileWriter) fileWriter->Descartar();
            }
        }
        transaction = false;
        attached.clear();
        rendered.clear();
        releaseTurn();
        session.reset();
        writers.reset();
        fileWriter.reset();
        ownState = false;
    }
};

namespace detail {

void openWithSession(Conexao& connection, std::unique_ptr<Session> session, const ConnectionParams& params) {
    const std::lock_guard lock(connection.impl_->mutex);
    connection.impl_->closeSession();
    connection.impl_->session = std::move(session);
    connection.impl_->params = params;
    connection.impl_->rendered.clear();
    connection.impl_->options = {};
}

}  // namespace detail

Conexao::Conexao() : impl_(std::make_unique<Impl>()) {}

Conexao::~Conexao() {
    close();
}

void Conexao::open(std::string_view connectionText, const ConnectionOptions& options) {
    open(parseConnectionText(connectionText), options);
}

void Conexao::open(const ConnectionParams& params, const ConnectionOptions& options) {
    const std::lock_guard lock(impl_->mutex);
    impl_->closeSession();
    impl_->session = openSession(params, options);
    impl_->params = params;
    impl_->options = options;
    if (engineOf(params.driver) == Engine::Sqlite) {
        const std::string caminho = sqliteFilePath(params);
        impl_->writers = detail::FilaDoArquivo(caminho);
        if (params.driver == DriverId::SQLite)
            impl_->fileWriter = detail::EscritorDoArquivo(caminho, options);
    }
}

void Conexao::close() noexcept {
    const std::lock_guard lock(impl_->mutex);
    impl_->closeSession();
}

bool Conexao::isOpen() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->session != nullptr;
}

ConnectionParams Conexao::params() const {
    const std::lock_guard lock(impl_->mutex);
    impl_->requireSession();
    return impl_->params;
}

Engine Conexao::engine() const {
    return dialect().engine();
}

const Dialect& Conexao::dialect() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->dialect();
}

Result Conexao::query(std::string_view sql, const Params& params) {
    const std::lock_guard lock(impl_->mutex);
    impl_->leaveExpiredGroup();
    return impl_->leavingNoTransaction(
        [&] { return impl_->recordedQuery([&] { return impl_->query(sql, params); }); });
}

std::int64_t Conexao::execute(std::string_view sql, const Params& params) {
    const std::lock_guard lock(impl_->mutex);
    impl_->noteOwnState(sql);
    impl_->leaveExpiredGroup();
    return impl_->inTurn([&] {
        return impl_->leavingNoTransaction([&] {
            return impl_->recordedWrite(sql, params, false, [&] { return impl_->execute(sql, params); });
        });
    });
}

Value Conexao::scalar(std::string_view sql, const Params& params) {
    const std::lock_guard lock(impl_->mutex);
    impl_->leaveExpiredGroup();
    return impl_->leavingNoTransaction(
        [&] { return impl_->recordedQuery([&] { return impl_->scalar(sql, params); }); });
}

std::int64_t Conexao::executeCommitted(std::string_view sql, const Params& params) {
    const std::lock_guard lock(impl_->mutex);
    return impl_->executeCommitted(sql, params);
}

std::int64_t Conexao::executeBatch(std::string_view batch) {
    const std::lock_guard lock(impl_->mutex);
    impl_->noteOwnState(batch);
    impl_->leaveExpiredGroup();
    return impl_->inTurn([&] {
        return impl_->leavingNoTransaction([&] {
            return impl_->recordedWrite(batch, {}, true,
                                        [&] { return impl_->current().executeBatch(batch); });
        });
    });
}

IntegrityReport Conexao::quickCheck(std::chrono::milliseconds limit, int maxProblems) {
    const std::lock_guard lock(impl_->mutex);
    auto& session = impl_->requireSession();
    IntegrityReport report;
    if (impl_->dialect().engine() != Engine::Sqlite) return report;
    if (impl_->transaction) throw DbError("Já existe uma transação aberta nesta conexão.");
    impl_->endReading();
    report.file = sqliteFilePath(impl_->params);
    const sys::WorkLimit outer = sys::CurrentWorkLimit();
    sys::WorkLimit inner = outer;
    inner.deadline = std::min(outer.deadline, sys::WorkLimit::Clock::now() + limit);
    try {
        const sys::WorkLimitScope scope(inner);
        report.problems = session.quickCheck(std::max(1, maxProblems));
    } catch (const DbError&) {
        if (outer.Reached() || !inner.Reached()) throw;
        report.outcome = IntegrityReport::Outcome::Unfinished;
        return report;
    }
    report.outcome =
        report.problems.empty() ? IntegrityReport::Outcome::Sound : IntegrityReport::Outcome::Damaged;
    return report;
}

bool Conexao::tableExists(std::string_view table) {
    const std::lock_guard lock(impl_->mutex);
    const auto found = impl_->scalar(impl_->dialect().tableExistsQuery(), Params{{"tabela", table}});
    return found.toInt64().value_or(0) > 0;
}

bool Conexao::columnExists(std::string_view table, std::string_view column) {
    const std::lock_guard lock(impl_->mutex);
    const auto found =
        impl_->scalar(impl_->dialect().columnExistsQuery(), Params{{"tabela", table}, {"coluna", column}});
    return found.toInt64().value_or(0) > 0;
}

std::string Conexao::otherDatabaseTable(std::string_view database, std::string_view table) {
    const std::lock_guard lock(impl_->mutex);
    if (impl_->dialect().engine() == Engine::SqlServer)
        return impl_->dialect().otherDatabaseTable(database, table);
    return impl_->attach(database, table);
}

void Conexao::begin() {
    const std::lock_guard lock(impl_->mutex);
    impl_->requireSession();
    if (impl_->transaction) throw DbError("Já existe uma transação aberta nesta conexão.");
    impl_->endReading();
    const bool joins = impl_->takeTurn(true);
    try {
        impl_->leaveGroupState();
        if (joins) {
            impl_->current().execute(std::string(kSavepointGroup), {});
            impl_->groupMember = true;
        } else {
            impl_->current().begin();
        }
    } catch (...) {
        impl_->releaseTurn();
        throw;
    }
    impl_->transaction = true;
}

void Conexao::commit() {
    const std::lock_guard lock(impl_->mutex);
    impl_->requireSession();
    if (!impl_->transaction) throw DbError("Nenhuma transação aberta nesta conexão.");
    if (impl_->writing && impl_->turnOnFileWriter) return impl_->commitOnFileWriter();
    impl_->current().commit();
    impl_->transaction = false;
    impl_->releaseTurn();
}

void Conexao::rollback() {
    const std::lock_guard lock(impl_->mutex);
    if (!impl_->session || !impl_->transaction) return;
    if (impl_->groupMember) return impl_->rollbackGroupMember();
    try {
        impl_->current().rollback();
    } catch (...) {
        // The engine may still hold the transaction open: see rollbackQuietly.
        impl_->discardSession();
        impl_->releaseTurn();
        throw;
    }
    impl_->transaction = false;
    impl_->releaseTurn();
}

bool Conexao::rollbackLeftTransaction() {
    const std::lock_guard lock(impl_->mutex);
    impl_->requireSession();
    if (impl_->transaction || impl_->reading) return false;
    try {
        return impl_->requireSession().rollbackLeftTransaction();
    } catch (...) {
        impl_->discardSession();  // the engine drops what a closed session held
        throw;
    }
}

bool Conexao::inTransaction() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->transaction;
}

void Conexao::beginReading() {
    const std::lock_guard lock(impl_->mutex);
    auto& session = impl_->requireSession();
    if (impl_->transaction) throw DbError("Já existe uma transação aberta nesta conexão.");
    if (impl_->reading) throw DbError("Já existe uma leitura aberta nesta conexão.");
    session.beginRead();
    impl_->reading = true;
}

void Conexao::endReading() noexcept {
    const std::lock_guard lock(impl_->mutex);
    impl_->endReading();
}

bool Conexao::reading() const {
    const std::lock_guard lock(impl_->mutex);
    return impl_->reading;
}

ReadSnapshot::ReadSnapshot(Conexao& connection) : connection_(connection) {
    connection_.beginReading();
}

ReadSnapshot::~ReadSnapshot() {
    connection_.endReading();
}

Transaction::Transaction(Conexao& connection) : connection_(connection) {
    connection_.begin();
}

Transaction::~Transaction() {
    if (finished_) return;
    try {
        connection_.rollback();
    } catch (...) {
        // a failed rollback leaves nothing committed; the connection reports it on its next call
    }
}

void Transaction::commit() {
    connection_.commit();
    finished_ = true;
}

}  // namespace vorn::db
