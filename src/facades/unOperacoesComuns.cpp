#include "facades/unOperacoesComuns.h"

#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <stdexcept>

#include "orders/carrinho/Recepcao.h"
#include "orders/unFuncComandas.h"
#include "orders/unFuncComandasCatalogo.h"
#include "orders/unFuncImpressao.h"
#include "platform/sys/Encoding.h"

namespace vorn::operacoes {

TOperacao ReceberPedido() {
    return EscritaCarrinho("func_ReceberPedido", {{"banco", kTexto}, {"mac", kTexto}, {"JsonPed", kJSON}},
                           [](TDMCarrinhoPedidos& m, const TArgumentos& a) {
                               return vorn::ReceberPedido(m, a.Texto(0), a.Texto(1), a.JSON(2));
                           })
        .Reescrevendo(kMacVazio);
}

TOperacao LoginFunc() {
    return LeituraPool("func_LoginFunc", {{"banco", kTexto}, {"joReq", kJSON}},
                       [](TConexaoBanco& c, const TArgumentos& a) { return vorn::LoginFunc(c, a.JSON(1)); })
        .SemConexaoResponde(std::nullopt);
}

TOperacao MostrarComandasAbertas() {
    return LeituraPool(
        "func_MostrarComandasAbertas", {{"banco", kTexto}, {"filtro", kTexto}},
        [](TConexaoBanco& c, const TArgumentos& a) { return vorn::MostrarComandasAbertas(c, a.Texto(1)); });
}

TOperacao MostrarComandasItens() {
    return LeituraPool(
        "func_MostrarComandasItens", {{"banco", kTexto}, {"filtro", kTexto}},
        [](TConexaoBanco& c, const TArgumentos& a) { return vorn::MostrarComandasItens(c, a.Texto(1)); });
}

TOperacao MostrarComandasBloqueadas() {
    return LeituraPool(
        "func_MostrarComandasBloqueadas", {{"banco", kTexto}},
        [](TConexaoBanco& c, const TArgumentos&) { return vorn::MostrarComandasBloqueadas(c); });
}

TOperacao ConsultarComanda() {
    return LeituraPool("func_ConsultarComanda", {{"banco", kTexto}, {"numero", kTexto}, {"campo", kTexto}},
                       [](TConexaoBanco& c, const TArgumentos& a) {
                           return vorn::ConsultarComanda(c, a.Texto(1), a.Texto(2));
                       });
}

TOperacao InserirComanda() {
    return EscritaPool(
        "func_InserirComanda", {{"banco", kTexto}, {"jaReq", kJSON}},
        [](TConexaoBanco& c, const TArgumentos& a) { return vorn::InserirComanda(c, a.JSON(1)); });
}

TOperacao CancelarComanda() {
    return EscritaPool(
        "func_CancelarComanda", {{"banco", kTexto}, {"jaReq", kJSON}},
        [](TConexaoBanco& c, const TArgumentos& a) { return vorn::CancelarComanda(c, a.JSON(1)); });
}

TOperacao BaixarComanda() {
    return EscritaPool(
        "func_BaixarComanda", {{"banco", kTexto}, {"jaReq", kJSON}},
        [](TConexaoBanco& c, const TArgumentos& a) { return vorn::BaixarComanda(c, a.JSON(1)); });
}

TOperacao AtualizarComanda() {
    return EscritaPool(
        "func_AtualizarComanda", {{"banco", kTexto}, {"jaReq", kJSON}},
        [](TConexaoBanco& c, const TArgumentos& a) { return vorn::AtualizarComanda(c, a.JSON(1)); });
}

TOperacao AcrescimoComanda() {
    return EscritaPool(
        "func_AcrescimoComanda", {{"banco", kTexto}, {"joReq", kJSON}},
        [](TConexaoBanco& c, const TArgumentos& a) { return vorn::AcrescimoComanda(c, a.JSON(1)); });
}

// ---------------------------------------------------------------------------------------------
// Catalogue and print operations

int Inteiro32(const TArgumentos& Args, std::size_t Indice) {
    const std::int64_t valor = Args.Inteiro(Indice);
    if (valor < std::numeric_limits<int>::min() || valor > std::numeric_limits<int>::max()) {
        throw std::invalid_argument(fmt::format("{} não é um valor inteiro válido.", valor));
    }
    return static_cast<int>(valor);
}

TOperacao LeituraFiltro(std::string Nome, TLeituraFiltro Trabalho) {
    return LeituraPool(
        std::move(Nome), {{"banco", kTexto}, {"filtro", kTexto}},
        [Trabalho](TConexaoBanco& c, const TArgumentos& a) { return Trabalho(c, a.Texto(1)); });
}

namespace {

// The integer of a text parameter, or `Padrao` when it is empty.
int InteiroOuPadrao(const std::string& Texto, int Padrao) {
    if (Texto.empty()) return Padrao;
    int valor = 0;
    const auto [fim, erro] = std::from_chars(Texto.data(), Texto.data() + Texto.size(), valor);
    if (erro != std::errc() || fim != Texto.data() + Texto.size()) {
        throw std::invalid_argument(fmt::format("'{}' não é um valor inteiro válido.", Texto));
    }
    return valor;
}

}  // namespace

TOperacao GetProdutos() {
    return LeituraFiltro("func_GetProdutos", vorn::GetProdutos);
}

TOperacao GetBarrasVinculadas() {
    return LeituraFiltro("func_GetBarrasVinculadas", vorn::GetBarrasVinculadas);
}

TOperacao GetDepartamentos() {
    return LeituraFiltro("func_GetDepartamentos", vorn::GetDepartamentos);
}

TOperacao GetSubDepartamentos() {
    return LeituraFiltro("func_GetSubDepartamentos", vorn::GetSubDepartamentos);
}

TOperacao GetCategorias() {
    return LeituraFiltro("func_GetCategorias", vorn::GetCategorias);
}

TOperacao GetObservacoes() {
    return LeituraFiltro("func_GetObservacoes", vorn::GetObservacoes);
}

TOperacao GetListaImpressao() {
    return LeituraFiltro("func_GetListaImpressao", vorn::GetListaImpressao);
}

TOperacao GetFuncionarios() {
    return LeituraFiltro("func_GetFuncionarios", vorn::GetFuncionarios);
}

TOperacao GetImpressoras() {
    return LeituraFiltro("func_GetImpressoras", vorn::GetImpressoras);
}

TOperacao GetImpressorasWindows() {
    return LeituraSemBanco("func_GetImpressorasWindows", {},
                           [](const TArgumentos&) { return vorn::GetImpressorasServidor(); });
}

TOperacao ImprimirComanda() {
    return EscritaPool("func_ImprimirComanda",
                       {{"banco", kTexto}, {"impressora", kTexto}, {"num_comanda", kInteiro}},
                       [](TConexaoBanco& c, const TArgumentos& a) {
                           return vorn::SolicitarImpressaoComanda(c, a.Texto(1), Inteiro32(a, 2), false);
                       })
        .Reescrevendo(kImpressoraZero);
}

TOperacao ImprimirCozinha() {
    return EscritaPool("func_ImprimirCozinha",
                       {{"banco", kTexto},
                        {"impressora", kTexto},
                        {"num_comanda", kInteiro},
                        {"cod_lista", kInteiro}},
                       [](TConexaoBanco& c, const TArgumentos& a) {
                           return vorn::SolicitarImpressaoCozinha(c, a.Texto(1), Inteiro32(a, 2),
                                                                  Inteiro32(a, 3), false);
                       })
        .Reescrevendo(kImpressoraZero);
}

TOperacao GetImpControle(int OrigemPadrao) {
    return LeituraPool(
        "func_GetImpControle",
        {{"banco", kTexto}, {"tipo_impressao", kTexto}, {"documento", kTexto}, {"id_tabela", kTexto}},
        [OrigemPadrao](TConexaoBanco& c, const TArgumentos& a) {
            const int origem = InteiroOuPadrao(a.Texto(3), OrigemPadrao);
            return vorn::GetImpControle(c, sys::ToUpperUtf8(a.Texto(1)), origem, a.Texto(2));
        });
}

}  // namespace vorn::operacoes
