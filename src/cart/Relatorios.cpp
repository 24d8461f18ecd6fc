/*
 * Each public report passes a lambda to Relatorio, which opens the request's database before
 * running it, so a database that cannot be opened answers "[]" even when the request's dates are
 * bad. Inside the lambda, DiaDoPedido parses the days, Iniciar reads the series and the store, and
 * Periodo binds them for the queries. The result rows are then turned into TJSONOrdenado arrays
 * whose amounts all pass through Valor. Exceptions raised inside the lambda leave the worker
 * unchanged, while Total catches its own and answers 0.
 */
#include "cart/Relatorios.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <stdexcept>

#include "cart/EscritorJSON.h"
#include "cart/ValoresCarrinho.h"
#include "core/FormatosBR.h"
#include "core/LeituraValores.h"
#include "core/unArquivos.h"
#include "platform/sys/DataHora.h"
#include "platform/sys/Encoding.h"
#include "sql/InstrucoesRelatorios.h"

namespace vorn {

namespace {

// An amount as the reports write it.
TJSONOrdenado Valor(double v) {
    // The amount becomes the text of FloatParaTextoSQL, so every amount in a reply is a JSON
    // string rather than a JSON number.
    return TJSONOrdenado(FloatParaTextoSQL(false, v));
}

// Only the first row is read, and an empty result gives 0.0, so a period with no rows shows zeros
// instead of failing.
double Real(const db::Result& linhas, std::string_view coluna) {
    return linhas.empty() ? 0.0 : RealDe(linhas.at(0, coluna));
}

// A null cell gives an empty string, and the caller must pass a row below the result's rowCount.
std::string Texto(const db::Result& linhas, std::size_t linha, std::string_view coluna) {
    const db::Value& valor = linhas.at(linha, coluna);
    return valor.isNull() ? std::string() : valor.toText();
}

// Only the first row is read, and an empty result gives "0"; for example, a period with no notes
// answers "qtde":"0".
std::string InteiroComoTexto(const db::Result& linhas, std::string_view coluna) {
    return std::to_string(linhas.empty() ? 0 : InteiroDe(linhas.at(0, coluna)));
}

// A day of the request ("dd/mm/yyyy" or "yyyy-mm-dd", a time ignored).
struct TDia {
    TDateTime Data = SemDataHora;
    std::string Texto;  // dd/mm/yyyy
};

// Raises std::runtime_error when the day is missing or is not a date ("x", "29/02/2025"): a report
// of no day would answer zeros dated 30/12/1899.
TDia DiaDoPedido(const TJSONValor& joReq, const char* nome) {
    // A missing field and a text that is not a date both come back as SemDataHora, which is the
    // only value refused here.
    const TDateTime valor = JSONValorData(Campo(joReq, nome));
    if (valor == SemDataHora) {
        throw std::runtime_error(
            fmt::format("Data inválida no campo {} (use dd/mm/aaaa ou aaaa-mm-dd).", nome));
    }
    TDia dia;
    // The time is dropped so that the queries bind midnight, while the text is formatted from the
    // parsed value.
    dia.Data = SomenteDia(valor);
    dia.Texto = FormatarDataBR(valor);
    return dia;
}

// What every report reads first: the series and the store.
struct TInicio {
    std::string Serie;
    std::string CNPJ;
    std::string Razao;
    std::string Emissao;  // dd/mm/yyyy hh:mm:ss
};

// The issue time comes from the module's clock. A non-empty "serie" skips the terminal lookup
// entirely; otherwise the "token" must match a terminal row, or kNenhumEquipamento is raised. A
// missing store row leaves the CNPJ and the company name empty without any error.
TInicio Iniciar(TDMCarrinhoPedidos& Modulo, const TJSONValor& joReq) {
    TConexaoBanco& conexao = Modulo.Conexao();
    TInicio inicio;
    inicio.Emissao = DataHoraBR(Modulo.Agora());
    inicio.Serie = TextoDoPar(joReq, "serie");
    if (inicio.Serie.empty()) {
        const db::Result terminal = conexao.Consultar(sql::relatorios::SerieTerminal,
                                                      {{"token", db::Value(TextoDoPar(joReq, "token"))}});
        if (terminal.empty()) throw std::runtime_error(kNenhumEquipamento);
        inicio.Serie = Texto(terminal, 0, "serie_nf");
    }
    const db::Result loja = conexao.Consultar(sql::relatorios::Loja);
    if (!loja.empty()) {
        inicio.CNPJ = Texto(loja, 0, "cnpj");
        inicio.Razao = Texto(loja, 0, "razao_social");
    }
    return inicio;
}

// Binds p1 as the first day's midnight, p2 as the last day's midnight and p3 as the series; the
// pre-closings then add p4, the operator.
db::Params Periodo(const TDia& inicio, const TDia& fim, const std::string& serie) {
    return {{"p1", db::Value(inicio.Data)}, {"p2", db::Value(fim.Data)}, {"p3", db::Value(serie)}};
}

// An operator with no row gets an empty name, not an error.
std::string NomeOperador(TConexaoBanco& Conexao, std::int64_t operador) {
    const db::Result nome =
        Conexao.Consultar(sql::relatorios::NomeOperador, {{"operador", db::Value(operador)}});
    return nome.empty() ? std::string() : Texto(nome, 0, "nome");
}

std::string Relatorio(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                      const std::function<TJSONOrdenado()>& montar) {
    if (!Modulo.ConectarBanco(banco)) return "[]";
    return montar().Texto();
}

// The last year a stored date can hold (SQL Server's datetime, and the texts SQLite compares).
constexpr int kUltimoAno = 9999;

// Binds the operator, the day's midnight and the next midnight. When the next day's year passes
// 9999 (31/12/9999 gives 01/01/10000), dia_seguinte is bound as null. Any exception is logged at
// level 0 and gives 0.0, so a failed query reads the same as a day with no movements.
double Total(TConexaoBanco& Conexao, std::string_view instrucao, std::int64_t operador, TDateTime dia) {
    try {
        const TDateTime meiaNoite = SomenteDia(dia);
        // The last day a date can hold has no next day: its movements run to the end (null).
        db::Params parametros{{"operador", db::Value(operador)}, {"dia", db::Value(meiaNoite)}};
        const TDateTime seguinte = meiaNoite + std::chrono::days{1};
        if (DecodificarDataHora(seguinte).Ano > kUltimoAno) {
            parametros.set("dia_seguinte", db::Value());
        } else {
            parametros.set("dia_seguinte", db::Value(seguinte));
        }
        const db::Result linhas = Conexao.Consultar(instrucao, parametros);
        return Real(linhas, "total");
    } catch (const std::exception& e) {
        GravaLog(fmt::format("Erro ao totalizar saídas de caixa: {}", e.what()), 0);
        return 0.0;
    }
}

// The payment forms of the summary and of the synthetic pre-closing.
struct TFormas {
    double Dinheiro = 0, Cheque = 0, Cartao = 0, Tickets = 0, Vale = 0, Desconto = 0, Acrescimo = 0,
           Prazo = 0;
};

// Reads eight columns of the first row only, so an empty result gives all zeros.
TFormas Formas(const db::Result& linhas) {
    TFormas f;
    f.Dinheiro = Real(linhas, "vlr_dinheiro");
    f.Cheque = Real(linhas, "vlr_cheque");
    f.Cartao = Real(linhas, "vlr_cartao");
    f.Tickets = Real(linhas, "vlr_tickets");
    f.Vale = Real(linhas, "vlr_vale");
    f.Desconto = Real(linhas, "vlr_desconto");
    f.Acrescimo = Real(linhas, "vlr_acrescimo");
    f.Prazo = Real(linhas, "vlr_prazo");
    return f;
}

}  // namespace

double RetornaTotalSuprimento(TConexaoBanco& Conexao, std::int64_t Operador, TDateTime Dia) {
    return Total(Conexao, sql::relatorios::Suprimentos, Operador, Dia);
}

// The synthetic pre-closing calls this with class 0, which selects the cash withdrawals.
double RetornaTotalSangria(TConexaoBanco& Conexao, std::int64_t Operador, int Classe, TDateTime Dia) {
    switch (Classe) {
        case 0:
        case 1:
            return Total(Conexao, sql::relatorios::SangriasDinheiro, Operador, Dia);
        case 2:
            return Total(Conexao, sql::relatorios::SangriasClasse2, Operador, Dia);
        case 3:
        case 4:
            return Total(Conexao, sql::relatorios::SangriasClasse3e4, Operador, Dia);
        default:
            return Total(Conexao, sql::relatorios::SangriasTodas, Operador, Dia);
    }
}

// Both days are parsed before Iniciar, so a bad date is raised before any query runs. "result" is
// compared in upper case, so "jsonobject" also selects the object form.
std::string trabalho::RetornaResumoDeVendas(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                            const std::string& cod_func, const TJSONValor& joReq) {
    return Relatorio(Modulo, banco, [&] {
        const TDia inicioPeriodo = DiaDoPedido(joReq, "data_ini");
        const TDia fimPeriodo = DiaDoPedido(joReq, "data_fin");
        const bool formaObjeto = sys::ToUpperAscii(TextoDoPar(joReq, "result")) == "JSONOBJECT";
        const TInicio inicio = Iniciar(Modulo, joReq);
        TConexaoBanco& conexao = Modulo.Conexao();
        const db::Params periodo = Periodo(inicioPeriodo, fimPeriodo, inicio.Serie);

        const double cancelado =
            Real(conexao.Consultar(sql::relatorios::ResumoCancelado, periodo), "vlr_cancelado");
        const db::Result notas = conexao.Consultar(sql::relatorios::ResumoNotas, periodo);
        const db::Result grupos = conexao.Consultar(sql::relatorios::ResumoTributos, periodo);
        const TFormas formas = Formas(conexao.Consultar(sql::relatorios::ResumoFormasPagamento, periodo));

        TJSONOrdenado tributos = TJSONOrdenado::Array();
        double total = 0.0;
        // For each tax group, the ICMS amount is the group total times its percentage over 100;
        // for example, 200.00 at 18 gives 36. The report total is the sum of the group totals
        // only, not of the payment forms.
        for (std::size_t i = 0; i < grupos.rowCount(); ++i) {
            const double valor = RealDe(grupos.at(i, "vlr_total"));
            const double percentual = RealDe(grupos.at(i, "vlr_icms"));
            total += valor;
            tributos.Acrescentar(TJSONOrdenado::Objeto()
                                     .Par("flg_situacao_trib", Texto(grupos, i, "flg_situacao_trib"))
                                     .Par("vlr_total", Valor(valor))
                                     .Par("perc_icms", Valor(percentual))
                                     .Par("vlr_icms", Valor(valor * percentual / 100)));
        }

        TJSONOrdenado cabec = TJSONOrdenado::Objeto();
        // In the array form the store's CNPJ and name lead the header; in the object form they go
        // under "loja" instead.
        if (!formaObjeto) cabec.Par("cnpj", inicio.CNPJ).Par("razao", inicio.Razao);
        cabec.Par("data_emissao", inicio.Emissao)
            .Par("autorizado", cod_func)
            .Par("data_ini", inicioPeriodo.Texto)
            .Par("data_fin", fimPeriodo.Texto)
            .Par("serie", inicio.Serie)
            .Par("qtde", InteiroComoTexto(notas, "nfqtde"))
            .Par("nfini", InteiroComoTexto(notas, "nfini"))
            .Par("nffin", InteiroComoTexto(notas, "nffin"));
        TJSONOrdenado formapag = TJSONOrdenado::Objeto();
        formapag.Par("vlr_dinheiro", Valor(formas.Dinheiro))
            .Par("vlr_cheque", Valor(formas.Cheque))
            .Par("vlr_cartao", Valor(formas.Cartao))
            .Par("vlr_tickets", Valor(formas.Tickets))
            .Par("vlr_vale", Valor(formas.Vale))
            .Par("vlr_prazo", Valor(formas.Prazo));
        TJSONOrdenado totais = TJSONOrdenado::Objeto();
        // In the object form, the discount, surcharge, cancelled and total pairs get their own
        // "total" object; in the array form they are appended to formapag after vlr_prazo.
        TJSONOrdenado& destinoTotais = formaObjeto ? totais : formapag;
        destinoTotais.Par("vlr_desconto", Valor(formas.Desconto))
            .Par("vlr_acrescimo", Valor(formas.Acrescimo))
            .Par("total_cancelado", Valor(cancelado))
            .Par("total", Valor(total));

        TJSONOrdenado resposta = TJSONOrdenado::Array();
        // The object form answers a one-element array; the array form answers three elements: the
        // header, the tax array and the payments.
        if (formaObjeto) {
            resposta.Acrescentar(
                TJSONOrdenado::Objeto()
                    .Par("loja", TJSONOrdenado::Objeto().Par("cnpj", inicio.CNPJ).Par("razao", inicio.Razao))
                    .Par("cabec", std::move(cabec))
                    .Par("tributos", std::move(tributos))
                    .Par("formapag", std::move(formapag))
                    .Par("total", std::move(totais)));
        } else {
            resposta.Acrescentar(std::move(cabec))
                .Acrescentar(std::move(tributos))
                .Acrescentar(std::move(formapag));
        }
        return resposta;
    });
}

std::string trabalho::RetornaPreFechamentoSintetico(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                                    const std::string& cod_func, const TJSONValor& joReq) {
    return Relatorio(Modulo, banco, [&] {
        const TDia dia = DiaDoPedido(joReq, "data");
        const TInicio inicio = Iniciar(Modulo, joReq);
        TConexaoBanco& conexao = Modulo.Conexao();
        // cod_func must hold a code, and it fills both "autorizado" and "operador".
        const std::int64_t operador = CodigoObrigatorio(cod_func, "cod_func");
        const std::string nome = NomeOperador(conexao, operador);
        const double suprimento = RetornaTotalSuprimento(conexao, operador, dia.Data);
        const double sangria = RetornaTotalSangria(conexao, operador, 0, dia.Data);

        db::Params periodo = Periodo(dia, dia, inicio.Serie);
        periodo.set("p4", db::Value(operador));
        const double cancelado =
            Real(conexao.Consultar(sql::relatorios::FechamentoCancelado, periodo), "vlr_cancelado");
        const db::Result notas = conexao.Consultar(sql::relatorios::FechamentoNotas, periodo);
        const TFormas f = Formas(conexao.Consultar(sql::relatorios::FechamentoFormasPagamento, periodo));
        // The sum leaves out credit sales, discount and surcharge; for example, cash 100 plus card
        // 50 gives 150, and with 30 on credit total_venda is 180.
        const double formas = f.Dinheiro + f.Cheque + f.Tickets + f.Vale + f.Cartao;

        TJSONOrdenado cabecalho = TJSONOrdenado::Objeto();
        cabecalho.Par("cnpj", inicio.CNPJ)
            .Par("razao", inicio.Razao)
            .Par("data_emissao", inicio.Emissao)
            .Par("autorizado", cod_func)
            .Par("data", dia.Texto)
            .Par("operador", cod_func)
            .Par("nome_operador", nome)
            .Par("serie", inicio.Serie)
            .Par("qtde", InteiroComoTexto(notas, "nfqtde"))
            .Par("nfini", InteiroComoTexto(notas, "nfini"))
            .Par("nffin", InteiroComoTexto(notas, "nffin"));
        // "vlr_vale" twice: the voucher total, then the sum of the five payment forms.
        TJSONOrdenado valores = TJSONOrdenado::Objeto();
        valores.Par("vlr_dinheiro", Valor(f.Dinheiro))
            .Par("vlr_cheque", Valor(f.Cheque))
            .Par("vlr_cartao", Valor(f.Cartao))
            .Par("vlr_tickets", Valor(f.Tickets))
            .Par("vlr_vale", Valor(f.Vale))
            .Par("vlr_vale", Valor(formas))
            .Par("vlr_prazo", Valor(f.Prazo))
            .Par("vlr_desconto", Valor(f.Desconto))
            .Par("vlr_acrescimo", Valor(f.Acrescimo))
            .Par("total_cancelado", Valor(cancelado))
            .Par("total_suprimento", Valor(suprimento))
            .Par("total_sangria", Valor(sangria))
            .Par("total_venda", Valor(formas + f.Prazo));
        TJSONOrdenado resposta = TJSONOrdenado::Array();
        resposta.Acrescentar(std::move(cabecalho)).Acrescentar(std::move(valores));
        return resposta;
    });
}

std::string trabalho::RetornaPreFechamentoAnalitico(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                                    const std::string& cod_func, const TJSONValor& joReq) {
    return Relatorio(Modulo, banco, [&] {
        const TDia dia = DiaDoPedido(joReq, "data");
        const TInicio inicio = Iniciar(Modulo, joReq);
        TConexaoBanco& conexao = Modulo.Conexao();
        const std::int64_t operador = CodigoObrigatorio(cod_func, "cod_func");
        const std::string nome = NomeOperador(conexao, operador);

        db::Params periodo = Periodo(dia, dia, inicio.Serie);
        periodo.set("p4", db::Value(operador));
        const db::Result notas = conexao.Consultar(sql::relatorios::FechamentoNotasAnalitico, periodo);
        // A day with no notes of the operator raises kNenhumMovimento instead of answering an
        // empty list.
        if (notas.empty()) throw std::runtime_error(kNenhumMovimento);

        struct {
            double total = 0, dinheiro = 0, cartao = 0, outros = 0, prazo = 0, desconto = 0, acrescimo = 0;
        } soma;
        TJSONOrdenado lista = TJSONOrdenado::Array();
        for (std::size_t i = 0; i < notas.rowCount(); ++i) {
            const auto real = [&](std::string_view coluna) { return RealDe(notas.at(i, coluna)); };
            const double total = real("vlr_total");
            // Per note, cash includes the change, card includes tickets, and "outros" is cheque
            // plus voucher; for example, cash 50 with change 5 and card 20 with tickets 10 gives
            // 55 and 30.
            const double dinheiro = real("vlr_dinheiro") + real("vlr_troco");
            const double cartao = real("vlr_cartao") + real("vlr_tickets");
            const double outros = real("vlr_cheque") + real("vlr_vale");
            const double prazo = real("vlr_prazo");
            const double desconto = real("vlr_desconto");
            const double acrescimo = real("vlr_acrescimo");
            // Three characters: 'C' when the note is excluded ("T"), 'D' when there is a discount,
            // 'A' when there is a surcharge, '.' otherwise; an excluded note with a discount gives
            // "CD.".
            const std::string status{Texto(notas, i, "chk_cupom_excluido") == "T" ? 'C' : '.',
                                     desconto > 0 ? 'D' : '.', acrescimo > 0 ? 'A' : '.'};
            lista.Acrescentar(TJSONOrdenado::Objeto()
                                  .Par("nf_numero", Texto(notas, i, "nf_numero"))
                                  .Par("total", Valor(total))
                                  .Par("dinheiro", Valor(dinheiro))
                                  .Par("cartao", Valor(cartao))
                                  .Par("outros", Valor(outros))
                                  .Par("prazo", Valor(prazo))
                                  .Par("status", status)
                                  .Par("chave", Texto(notas, i, "nf_chave")));
            // Every row is summed, excluded notes included.
            soma.total += total;
            soma.dinheiro += dinheiro;
            soma.cartao += cartao;
            soma.outros += outros;
            soma.prazo += prazo;
            soma.desconto += desconto;
            soma.acrescimo += acrescimo;
        }

        // The reply is the header, then the note list, then the totals; discount and surcharge
        // appear only in the totals.
        TJSONOrdenado resposta = TJSONOrdenado::Array();
        resposta.Acrescentar(TJSONOrdenado::Objeto()
                                 .Par("cnpj", inicio.CNPJ)
                                 .Par("razao", inicio.Razao)
                                 .Par("data_emissao", inicio.Emissao)
                                 .Par("autorizado", cod_func)
                                 .Par("data", dia.Texto)
                                 .Par("operador", cod_func)
                                 .Par("nome_operador", nome));
        resposta.Acrescentar(std::move(lista));
        resposta.Acrescentar(TJSONOrdenado::Objeto()
                                 .Par("total", Valor(soma.total))
                                 .Par("dinheiro", Valor(soma.dinheiro))
                                 .Par("cartao", Valor(soma.cartao))
                                 .Par("outros", Valor(soma.outros))
                                 .Par("prazo", Valor(soma.prazo))
                                 .Par("desconto", Valor(soma.desconto))
                                 .Par("acrescimo", Valor(soma.acrescimo)));
        return resposta;
    });
}

}  // namespace vorn
