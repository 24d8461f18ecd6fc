/*
 * Holds the web services' settings in one global guarded by a mutex: readers get a copy, and
 * writers edit a copy under the same lock before storing it.
 */
#include "core/unConfigServicosWeb.h"

#include <mutex>

namespace vorn {

namespace {

std::mutex gMutexServicos;
TConfigServicosWeb gServicos;  // guarded by gMutexServicos

}  // namespace

TConfigServicosWeb LerConfigServicosWeb() {
    std::lock_guard lock(gMutexServicos);
    return gServicos;
}

void AlterarConfigServicosWeb(const std::function<void(TConfigServicosWeb&)>& alteracao) {
    std::lock_guard lock(gMutexServicos);
    TConfigServicosWeb copia = gServicos;
    // The lock is held here and std::mutex is not recursive, so alteracao must not call either
    // function.
    alteracao(copia);
    gServicos = std::move(copia);
}

}  // namespace vorn
