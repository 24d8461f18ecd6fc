/*
 * Publishes the partner's server class with an empty role list. Its connection test always answers
 * {"ok":true} without touching the module. Its two verify methods are built by Verificar: each
 * reads its JSON parameter, passes it to a turnstile module member function and answers the
 * returned object with status 200. Only a missing module gives the empty envelope.
 */
#include "turnstile/unFacadeRavex.h"

#include <functional>

#include "core/unArquivos.h"
#include "server/unPadraoServerMethods.h"
#include "turnstile/unDMCatraca.h"

namespace vorn {

namespace {

http::MethodResult Objeto(const TJSONValor& objeto) {
    return http::MethodResult::Raw(200, http::DumpJson(objeto));
}

using THandler = TJSONValor (TDMCatraca::*)(const TJSONValor&);

// The member pointer is captured by value, so one wrapper serves both verify handlers.
TFacadePadrao::Manipulador Verificar(THandler handler) {
    return [handler](TFacadePadrao&, http::Call& chamada) {
        const auto modulo = LerCatraca();
        if (!modulo) {
            GravaLog("Módulo de catraca indisponível.", 0);
            return http::MethodResult::None();
        }
        return Objeto(std::invoke(handler, *modulo, TFacadePadrao::ParametroJSON(chamada, 0)));
    };
}

}  // namespace

TDefinicaoClasseServidor DefinicaoRavex() {
    constexpr auto Json = http::ParamType::Json;
    return TDefinicaoClasseServidor{
        NomeClasseRavex,
        {},
        nullptr,
        {TFacadePadrao::Publicar(
             "Testa_Conexao", {},
             [](TFacadePadrao&, http::Call&) { return Objeto(TJSONValor::parse(R"({"ok":true})")); }),
         TFacadePadrao::Publicar("Verifica_Comanda", {{"jsonReq", Json}},
                                 Verificar(&TDMCatraca::RAVEX_VerificaComanda)),
         TFacadePadrao::Publicar("Verifica_Venda", {{"jsonReq", Json}},
                                 Verificar(&TDMCatraca::RAVEX_VerificaVenda))}};
}

void RegistrarRavex(TServerComandas& Servidor) {
    Servidor.DefinirClasse(DefinicaoRavex());
}

}  // namespace vorn
