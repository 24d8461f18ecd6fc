/*
 * Builds the kitchen display server class: device and department-link upkeep, recent and
 * per-screen order reads, status posts, and shared catalogue and table-status rows. The reads
 * built here are pool reads that return the work function's result and attach their error text
 * through ComErroJSON. The writes built here are pool writes whose handlers return nothing and
 * attach theirs through ComErro. No handler here reads argument 0, the banco text; each passes
 * only the later arguments, in declared order.
 */
#include "facades/unFacadePeltoKDS.h"

#include "facades/unOperacoesComuns.h"
#include "kitchen/unFuncKDS.h"

namespace vorn {

std::vector<TOperacao> OperacoesPeltoKDS() {
    return {
        operacoes::LoginFunc(),                                                // 2
        LeituraPool("func_GetDevice", {{"banco", kTexto}, {"token", kTexto}},  // 3
                    [](TConexaoBanco& c, const TArgumentos& a) { return trabalho::GetDevice(c, a.Texto(1)); })
            .ComErroJSON(kErroBuscarDevice),
        LeituraPool(
            "func_GetDeviceDepart", {{"banco", kTexto}, {"filtro", kTexto}},  // 4
            [](TConexaoBanco& c, const TArgumentos& a) { return trabalho::GetDeviceDepart(c, a.Texto(1)); })
            .ComErroJSON(kErroBuscarDeviceDepart),
        LeituraPool(
            "func_GetUltimosPedidos", {{"banco", kTexto}, {"cod_device", kTexto}},  // 5
            [](TConexaoBanco& c, const TArgumentos& a) { return trabalho::GetUltimosPedidos(c, a.Texto(1)); })
            .ComErroJSON(kErroBuscarUltimosPedidos),
        // The day and the marketplace of the two screen reads come from the query string.
        LeituraPool("func_GetPedidosTotais", {{"banco", kTexto}, {"cod_device", kTexto}},  // 6
                    [](TConexaoBanco& c, const TArgumentos& a) {
                        // "data" and "api" are not in the declared parameter list. They are read
                        // with Consulta from the query string, so the path still carries only
                        // banco and cod_device.
                        return trabalho::GetPedidosTotais(c, a.Texto(1), a.Consulta("data"),
                                                          a.Consulta("api"));
                    })
            .ComErroJSON(kErroBuscarPedidosTotais),
        LeituraPool("func_GetPedidosItens",
                    {{"banco", kTexto}, {"cod_device", kTexto}, {"flg_tela", kTexto}},  // 7
                    [](TConexaoBanco& c, const TArgumentos& a) {
                        // flg_tela comes third in the path and reaches GetPedidosItens before the
                        // same two query-string values.
                        return trabalho::GetPedidosItens(c, a.Texto(1), a.Texto(2), a.Consulta("data"),
                                                         a.Consulta("api"));
                    })
            .ComErroJSON(kErroBuscarPedidosItens),
        EscritaPool("func_PostStatus", {{"banco", kTexto}, {"joReq", kJSON}},  // 8
                    [](TConexaoBanco& c, const TArgumentos& a) { trabalho::PostStatus(c, a.JSON(1)); })
            .ComErro(kErroAtualizarStatusKDS),
        EscritaPool("func_PostDevice", {{"banco", kTexto}, {"jaReq", kJSON}},  // 9
                    [](TConexaoBanco& c, const TArgumentos& a) { trabalho::PostDevice(c, a.JSON(1)); })
            .ComErro(kErroAtualizarDevice),
        EscritaPool("func_PostDeviceDepart", {{"banco", kTexto}, {"jaReq", kJSON}},  // 10
                    [](TConexaoBanco& c, const TArgumentos& a) { trabalho::PostDeviceDepart(c, a.JSON(1)); })
            .ComErro(kErroAtualizarDeviceDepart),
        EscritaPool("func_DeleteDeviceDepart",  // 11
                    {{"banco", kTexto},
                     {"cod_device", kTexto},
                     {"cod_depart", kTexto},
                     {"cod_subdepart", kTexto},
                     {"cod_prod", kTexto}},
                    [](TConexaoBanco& c, const TArgumentos& a) {
                        // The delete is keyed by four texts passed in declared order: device,
                        // department, sub-department and product. None is converted to a number
                        // here.
                        trabalho::DeleteDeviceDepart(c, a.Texto(1), a.Texto(2), a.Texto(3), a.Texto(4));
                    })
            .ComErro(kErroDeletarDeviceDepart),
        operacoes::GetProdutos(),          // 12
        operacoes::GetDepartamentos(),     // 13
        operacoes::GetSubDepartamentos(),  // 14
        operacoes::PostMesaStatus(),       // 15
        operacoes::GetMesaStatus(),        // 16
    };
}

// The list order above is the method table order, starting at row 2.
TDefinicaoClasseServidor DefinicaoPeltoKDS() {
    return DefinirClasseCliente(NomeClassePeltoKDS, OperacoesPeltoKDS());
}

}  // namespace vorn
