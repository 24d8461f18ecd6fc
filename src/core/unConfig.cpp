#include "core/unConfig.h"

#include <mutex>

namespace vorn {

namespace {

std::mutex& EscritaMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<const TConfiguracao>& Atual() {
    static std::shared_ptr<const TConfiguracao> atual = std::make_shared<const TConfiguracao>();
    return atual;
}

}  // namespace

std::shared_ptr<const TConfiguracao> LerConfig() {
    return std::atomic_load(&Atual());
}

void AlterarConfig(const std::function<void(TConfiguracao&)>& alteracao) {
    const std::lock_guard<std::mutex> lock(EscritaMutex());
    auto copia = std::make_shared<TConfiguracao>(*std::atomic_load(&Atual()));
    alteracao(*copia);
    std::atomic_store(&Atual(), std::shared_ptr<const TConfiguracao>(std::move(copia)));
}

void RedefinirConfig() {
    const std::lock_guard<std::mutex> lock(EscritaMutex());
    std::atomic_store(&Atual(), std::make_shared<const TConfiguracao>());
}

}  // namespace vorn
