/*
 * Keeps one process-wide sink and, for each database file, the time of its last checkpoint
 * warning, both under one mutex in a function-local static. AvisarCheckpoint throttles by file and
 * copies the sink under the lock. It then formats and writes the line outside the lock.
 */
#include "platform/db/Avisos.h"

#include <fmt/format.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

namespace vorn::db {

namespace {

struct Estado {
    std::mutex mutex;
    AvisoBanco sink;                                                       // guarded by mutex
    std::map<std::string, std::chrono::steady_clock::time_point> ultimos;  // guarded by mutex
};

Estado& estado() {
    // A function-local static is initialised once, on first use, even when threads race to it.
    static Estado e;
    return e;
}

}  // namespace

void DefinirAvisos(AvisoBanco sink) {
    Estado& e = estado();
    const std::lock_guard trava(e.mutex);
    e.sink = std::move(sink);
}

namespace detail {

bool AvisarCheckpoint(const std::string& arquivo, const std::string& erro,
                      std::chrono::steady_clock::duration intervalo) {
    Estado& e = estado();
    AvisoBanco sink;
    {
        const std::lock_guard trava(e.mutex);
        const auto agora = std::chrono::steady_clock::now();
        const auto achado = e.ultimos.find(arquivo);
        if (achado != e.ultimos.end() && agora - achado->second < intervalo) return false;
        // Once 1000 files are tracked, all times are dropped, so any file may warn again at once.
        if (e.ultimos.size() >= 1000) e.ultimos.clear();  // a bounded table: files are few
        e.ultimos[arquivo] = agora;
        // The copy lets the sink run without the lock and unaffected by a DefinirAvisos made
        // meanwhile.
        sink = e.sink;
    }
    const std::string linha = fmt::format(
        "O checkpoint do diário (WAL) do banco {} falhou: {}. O diário cresce até um checkpoint dar "
        "certo; confira o disco.",
        arquivo, erro);
    try {
        if (sink) {
            sink(linha);
        } else {
            std::fprintf(stderr, "%s\n", linha.c_str());
        }
    } catch (...) {
        // a sink that fails loses the line, never the commit it followed
    }
    return true;
}

}  // namespace detail

}  // namespace vorn::db
