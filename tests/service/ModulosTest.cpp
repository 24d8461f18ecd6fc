// The process's module slots and the service's ownership of the modules outside the core.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/unModulos.h"
#include "service/unService.h"

namespace vorn {
namespace {

// Each constructor call and each Parar append a line to the vector that diario points at, so a
// test can check the order of creation and stop. Every test must point diario at its own vector
// before any ModuloTeste is built, because the constructor writes through it.
struct ModuloTeste {
    static inline std::vector<std::string>* diario = nullptr;
    explicit ModuloTeste(std::string nome) : nome_(std::move(nome)) { diario->push_back("criar " + nome_); }
    const char* Nome() const { return nome_.c_str(); }
    void Parar() noexcept { diario->push_back("parar " + nome_); }
    std::string nome_;
};
// OutroModulo is a distinct type, so TModuloProcesso<OutroModulo> is a slot separate from
// ModuloTeste's even though both behave the same.
struct OutroModulo : ModuloTeste {
    using ModuloTeste::ModuloTeste;
};

TEST(ModuloProcesso, SubstitutionLastsForItsScopeAndReadersKeepTheirInstance) {
    std::vector<std::string> diario;
    ModuloTeste::diario = &diario;
    EXPECT_EQ(TModuloProcesso<ModuloTeste>::Ler(), nullptr);
    std::shared_ptr<ModuloTeste> lido;
    {
        // falso publishes the instance in the ModuloTeste slot for as long as falso lives. Leaving
        // the block empties the slot again.
        TModuloProcesso<ModuloTeste>::TSubstituicao falso(std::make_shared<ModuloTeste>("falso"));
        lido = TModuloProcesso<ModuloTeste>::Ler();
        ASSERT_NE(lido, nullptr);
        EXPECT_EQ(lido->nome_, "falso");
    }
    EXPECT_EQ(TModuloProcesso<ModuloTeste>::Ler(), nullptr);
    // Ler hands out a shared_ptr, so lido keeps the instance alive after the slot has let it go.
    EXPECT_EQ(lido->nome_, "falso");  // still alive for the reader that holds it
}

TEST(ModuloProcesso, ServiceCreatesModulesInOrderAndStopsThemInReverse) {
    std::vector<std::string> diario;
    ModuloTeste::diario = &diario;
    TPassosServico passos;
    // The modules are listed as impressao then catraca. Creation follows this order and the stop
    // runs the reverse.
    passos.Modulos = {ModuloPublicado<ModuloTeste>(std::string("impressao")),
                      ModuloPublicado<OutroModulo>(std::string("catraca"))};
    {
        // Building the service, without starting it, creates and publishes both modules.
        // Destroying it at the end of the block stops them and empties both slots.
        TVornS05 servico(TOpcoesServico{}, passos);
        ASSERT_NE(TModuloProcesso<ModuloTeste>::Ler(), nullptr);
        EXPECT_EQ(TModuloProcesso<OutroModulo>::Ler()->nome_, "catraca");
        EXPECT_EQ(diario, (std::vector<std::string>{"criar impressao", "criar catraca"}));
    }
    EXPECT_EQ(diario, (std::vector<std::string>{"criar impressao", "criar catraca", "parar catraca",
                                                "parar impressao"}));
    EXPECT_EQ(TModuloProcesso<ModuloTeste>::Ler(), nullptr);
    EXPECT_EQ(TModuloProcesso<OutroModulo>::Ler(), nullptr);
}

}  // namespace
}  // namespace vorn
