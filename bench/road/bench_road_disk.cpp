// The disk's rate for the order road: copies of one stored pending document inserted bare into its
// own table, the way the fastest possible writer of that row would do it: one connection, WAL,
// synchronous=FULL, the insert prepared once, one transaction per row. run_road_bench.sh puts the
// order road's rate next to this one.
//
// Usage: bench_road_disk <database file> <id of the row to copy> <seconds> <id prefix>
// Prints one line: "DISK rows=<n> seconds=<s> rate=<rows/s> p50_us=<us> p99_us=<us>".
// Errors end the program with status 1 and a message on stderr.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kTabela = "NFE_DOCUMENTO_ELETRONICO";

// Opens an existing file only (no create flag), so a wrong path fails here; the 10-second busy
// timeout waits on other writers' locks instead of failing at once.
struct Banco {
    sqlite3* db = nullptr;
    explicit Banco(const char* arquivo) {
        if (sqlite3_open_v2(arquivo, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("cannot open ") + arquivo);
        sqlite3_busy_timeout(db, 10000);
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=FULL");
    }
    ~Banco() { sqlite3_close_v2(db); }
    Banco(const Banco&) = delete;
    Banco& operator=(const Banco&) = delete;

    void Exec(const char* sql) const {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string(sql) + ": " + sqlite3_errmsg(db));
    }
    // The caller owns the returned statement and must finalize it.
    sqlite3_stmt* Preparar(const std::string& sql) const {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sql + ": " + sqlite3_errmsg(db));
        return stmt;
    }
};

// The row to copy: its column names (all but the rowid) and values.
struct Linha {
    // colunas and valores are parallel by index; each value is a duplicate owned by the Linha and
    // freed in its destructor.
    std::vector<std::string> colunas;
    std::vector<sqlite3_value*> valores;
    ~Linha() {
        for (auto* v : valores) sqlite3_value_free(v);
    }
};

// Copies the first row with the given id; AUTONUM is skipped with a case-insensitive compare, and
// values are duplicated because column values stop being valid after finalize.
void LerLinha(const Banco& banco, const std::string& id, Linha& linha) {
    sqlite3_stmt* stmt = banco.Preparar(std::string("select * from ") + kTabela + " where id = ?");
    sqlite3_bind_text(stmt, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(stmt) != SQLITE_ROW) {
        sqlite3_finalize(stmt);
        throw std::runtime_error("no row with id " + id);
    }
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        const std::string nome = sqlite3_column_name(stmt, c);
        if (sqlite3_stricmp(nome.c_str(), "AUTONUM") == 0) continue;
        linha.colunas.push_back(nome);
        linha.valores.push_back(sqlite3_value_dup(sqlite3_column_value(stmt, c)));
    }
    sqlite3_finalize(stmt);
}

// Takes the element at floor(p/100 × (n − 1)), e.g. n = 1000 and p = 99 give 989.01, so position
// 989; nth_element reorders the vector partly, which a later call for another percentile still
// allows.
long Percentil(std::vector<long>& amostras, double p) {
    if (amostras.empty()) return 0;
    const auto posicao = static_cast<std::size_t>(p / 100.0 * static_cast<double>(amostras.size() - 1));
    std::nth_element(amostras.begin(), amostras.begin() + static_cast<long>(posicao), amostras.end());
    return amostras[posicao];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: bench_road_disk <database file> <row id> <seconds> <id prefix>\n");
        return 2;
    }
    try {
        const Banco banco(argv[1]);
        Linha linha;
        LerLinha(banco, argv[2], linha);
        // Builds matching lists, e.g. three columns give "A, B, C" and "?, ?, ?".
        std::string colunas, marcas;
        for (std::size_t i = 0; i < linha.colunas.size(); ++i) {
            colunas += (i ? ", " : "") + linha.colunas[i];
            marcas += i ? ", ?" : "?";
        }
        sqlite3_stmt* inserir = banco.Preparar(std::string("insert into ") + kTabela + " (" + colunas +
                                               ") values (" + marcas + ")");
        // BEGIN IMMEDIATE takes the write lock at the start, so each timed row includes waiting
        // for it.
        sqlite3_stmt* inicio = banco.Preparar("BEGIN IMMEDIATE");
        sqlite3_stmt* fim = banco.Preparar("COMMIT");
        // Any result other than DONE throws; the reset lets the same prepared statement run again
        // on the next row.
        const auto executar = [&](sqlite3_stmt* stmt) {
            if (sqlite3_step(stmt) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(banco.db));
            sqlite3_reset(stmt);
        };

        const std::string prefixo = argv[4];
        // Text that is not a number gives 0 seconds, so the loop ends at once with rows=0 and both
        // percentiles 0.
        const auto duracao = std::chrono::duration<double>(std::atof(argv[3]));
        std::vector<long> latencias;
        const auto comeco = Clock::now();
        const auto limite = comeco + std::chrono::duration_cast<Clock::duration>(duracao);
        for (long n = 1; Clock::now() < limite; ++n) {
            const auto antes = Clock::now();
            // Ids run prefix1, prefix2, …; a different prefix per run keeps runs from repeating
            // ids.
            const std::string id = prefixo + std::to_string(n);
            for (std::size_t i = 0; i < linha.valores.size(); ++i) {
                const int marca = static_cast<int>(i + 1);
                // Only the ID column gets the new id; every other column is rebound to the copied
                // value on each row.
                if (sqlite3_stricmp(linha.colunas[i].c_str(), "ID") == 0) {
                    sqlite3_bind_text(inserir, marca, id.c_str(), -1, SQLITE_TRANSIENT);
                } else {
                    sqlite3_bind_value(inserir, marca, linha.valores[i]);
                }
            }
            executar(inicio);
            executar(inserir);
            executar(fim);
            // The latency spans binding plus begin, insert and commit, so it covers the whole row.
            latencias.push_back(
                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - antes).count());
        }
        const double segundos = std::chrono::duration<double>(Clock::now() - comeco).count();
        sqlite3_finalize(inserir);
        sqlite3_finalize(inicio);
        sqlite3_finalize(fim);
        const auto linhas = latencias.size();
        const long p50 = Percentil(latencias, 50);
        const long p99 = Percentil(latencias, 99);
        // rate is rows over elapsed seconds, e.g. 3000 rows in 10.000 s print rate=300.0.
        std::printf("DISK rows=%zu seconds=%.3f rate=%.1f p50_us=%ld p99_us=%ld\n", linhas, segundos,
                    static_cast<double>(linhas) / segundos, p50, p99);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_road_disk: %s\n", e.what());
        return 1;
    }
    return 0;
}
