#include "cloud/unDMRest.h"

#include <mutex>

#include "core/unArquivos.h"
#include "core/unModulos.h"

namespace vorn {

namespace {

// Serialises the creation on first use, so two first callers get the same instance.
std::mutex gMutexCriacao;

}  // namespace

std::shared_ptr<TDMRest> ModuloREST() {
    if (auto atual = TModuloProcesso<TDMRest>::Ler()) return atual;
    std::shared_ptr<TDMRest> criado;
    {
        const std::lock_guard lock(gMutexCriacao);
        if (auto atual = TModuloProcesso<TDMRest>::Ler()) return atual;
        criado = std::make_shared<TDMRest>();
        TModuloProcesso<TDMRest>::Definir(criado);
    }
    DefinirLogNuvem(criado);
    return criado;
}

void DefinirModuloREST(std::shared_ptr<TDMRest> modulo) {
    {
        const std::lock_guard lock(gMutexCriacao);
        TModuloProcesso<TDMRest>::Definir(modulo);
    }
    DefinirLogNuvem(std::move(modulo));
}

}  // namespace vorn
