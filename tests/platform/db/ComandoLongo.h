// A long statement that a test sees start and lets end, so that what the test does meanwhile
// surely happens while it runs, however fast or slow the machine: two SQL functions on every SQLite
// connection the process opens while a ComandoLongo exists (sqlite3_auto_extension), the file's
// writing session among them when it opens after. vorn_teste_comecou() tells the test that the
// statement calling it runs; vorn_teste_segue() is true until the test ends the statement, or until
// the time the test gave it has passed since it started (a minute unless told: a test that fails
// never hangs).
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/db/Session.h"

namespace vorn::db::test {

class ComandoLongo {
  public:
    // The head of a statement: rows c(x) counted from the moment it runs until it ends.
    static constexpr const char* kContagem =
        "with recursive c(x) as (select vorn_teste_comecou() union all select x + 1 from c where "
        "vorn_teste_segue()) ";

    ComandoLongo() {
        Preparar();
        detail::prepareSqliteProcess();  // the database layer's settings of SQLite come first
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&Registrar));
    }
    ~ComandoLongo() {
        Terminar();
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&Registrar));
    }
    ComandoLongo(const ComandoLongo&) = delete;
    ComandoLongo& operator=(const ComandoLongo&) = delete;

    // For the next statement: none has started, and it runs for `duracao` from its start, or until
    // Terminar().
    static void Preparar(std::chrono::milliseconds duracao = std::chrono::minutes(1)) {
        Estado& e = Global();
        e.comecos = 0;
        e.duracao = std::chrono::duration_cast<Relogio::duration>(duracao).count();
        e.limite = (Relogio::now() + duracao).time_since_epoch().count();
        e.terminar = false;
    }
    // True once a statement with kContagem runs; false after a minute.
    static bool EsperarInicio() {
        const auto limite = Relogio::now() + std::chrono::minutes(1);
        while (Global().comecos.load() == 0) {
            if (Relogio::now() >= limite) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // The statement ends at its next row.
    static void Terminar() { Global().terminar = true; }

  private:
    using Relogio = std::chrono::steady_clock;
    struct Estado {
        std::atomic<int> comecos{0};
        std::atomic<bool> terminar{true};
        std::atomic<Relogio::rep> duracao{0};
        std::atomic<Relogio::rep> limite{0};  // set again as the statement starts
    };
    static Estado& Global() {
        static Estado estado;
        return estado;
    }
    static void Comecou(sqlite3_context* contexto, int, sqlite3_value**) {
        Estado& e = Global();
        e.limite = Relogio::now().time_since_epoch().count() + e.duracao.load();
        ++e.comecos;
        sqlite3_result_int(contexto, 1);
    }
    static void Segue(sqlite3_context* contexto, int, sqlite3_value**) {
        const Estado& e = Global();
        const bool segue = !e.terminar.load() && Relogio::now().time_since_epoch().count() < e.limite.load();
        sqlite3_result_int(contexto, segue ? 1 : 0);
    }
    static int Registrar(sqlite3* banco, const char**, const sqlite3_api_routines*) {
        const int rc = sqlite3_create_function_v2(banco, "vorn_teste_comecou", 0, SQLITE_UTF8, nullptr,
                                                  &Comecou, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return rc;
        return sqlite3_create_function_v2(banco, "vorn_teste_segue", 0, SQLITE_UTF8, nullptr, &Segue, nullptr,
                                          nullptr, nullptr);
    }
};

}  // namespace vorn::db::test
