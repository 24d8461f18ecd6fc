/*
 * Keeps one shared REST module, created on first request or set by DefinirModuloREST, and passes
 * each module that becomes current to DefinirLogNuvem.
 */
#include "core/unDMRest.h"

#include <mutex>

#include "core/unArquivos.h"

namespace vorn {

namespace {

std::mutex gMutexModulo;
std::shared_ptr<TDMRest> gModulo;  // guarded by gMutexModulo

}  // namespace

std::shared_ptr<TDMRest> ModuloREST() {
    std::shared_ptr<TDMRest> criado;
    {
        std::lock_guard lock(gMutexModulo);
        if (gModulo) return gModulo;
        gModulo = std::make_shared<TDMRest>();
        criado = gModulo;
    }
    // Runs after the lock is released, and only on the call that created the module.
    DefinirLogNuvem(criado);
    return criado;
}

void DefinirModuloREST(std::shared_ptr<TDMRest> modulo) {
    {
        std::lock_guard lock(gMutexModulo);
        gModulo = modulo;
    }
    DefinirLogNuvem(std::move(modulo));
}

}  // namespace vorn
