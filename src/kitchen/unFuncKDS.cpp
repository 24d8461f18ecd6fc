/*
 * Answers the kitchen display's calls. It turns the app's text arguments into bound parameters,
 * runs the fixed statements of sql::kds and shapes the result rows as JSON arrays of objects whose
 * values are strings. Reads go through ParametrosTela (screen code, marketplace name, optional day
 * range) and LinhasJSON, which fixes the kind of computed columns by name. Writes build
 * TComandoSQL lists and hand each call's whole list to Executar, which runs it as one transaction.
 * Integer codes are parsed before the statement they feed is run, so a bad code fails the call
 * before its query or write.
 */
#include "kitchen/unFuncKDS.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "core/ComandosJSON.h"
#include "core/FormatosBR.h"
#include "core/LinhasJSON.h"
#include "core/Texto.h"
#include "core/unArquivos.h"
#include "core/unFronteira.h"
#include "platform/db/SqlFragmento.h"
#include "platform/sys/Encoding.h"
#include "sql/KDS.h"

namespace vorn {

namespace {

// A code of the app read as an integer; nullopt when empty.
std::optional<std::int64_t> CodigoOpcional(const std::string& texto, const char* nome) {
    const std::string_view valor = Aparado(texto);
    if (valor.empty()) return std::nullopt;
    std::string_view digitos = valor;
    // One leading '+' is removed because from_chars accepts only a leading '-' sign.
    if (digitos.front() == '+') digitos.remove_prefix(1);
    std::int64_t inteiro = 0;
    const auto [fim, erro] = std::from_chars(digitos.data(), digitos.data() + digitos.size(), inteiro);
    // The whole remainder must parse. " 12 " gives 12, while "12a" stops early and "+" leaves
    // nothing, so both throw. A value beyond int64 also throws, through result_out_of_range.
    if (digitos.empty() || erro != std::errc() || fim != digitos.data() + digitos.size()) {
        throw std::runtime_error(fmt::format("{} não é um número inteiro: '{}'", nome, texto));
    }
    return inteiro;
}

// A code whose empty text counts as 0, as a database converts it.
std::int64_t Codigo(const std::string& texto, const char* nome) {
    // Used where a missing code may stand as 0: the screen code of ParametrosTela and the tab item
    // of PostStatus.
    return CodigoOpcional(texto, nome).value_or(0);
}

// The day filter: "yyyy-mm-dd" (a time after it is ignored) sets the day's range and answers true;
// empty is every day (false).
bool DefinirDia(db::Params& parametros, const std::string& data) {
    const std::string_view texto = Aparado(data);
    if (texto.empty()) return false;
    // Any time after the day is dropped by SomenteDia, so the two parameters always run from that
    // day's midnight to the next midnight.
    const std::optional<TDateTime> momento = db::parseDateTime(texto);
    if (!momento) throw std::runtime_error(fmt::format("data inválida: '{}' (use aaaa-mm-dd)", data));
    const TDateTime inicio = SomenteDia(*momento);
    parametros.set("dia", db::Value(inicio));
    parametros.set("dia_seguinte", db::Value(inicio + std::chrono::days{1}));
    return true;
}

// The rows as JSON objects (every value a string, nulls as null), with the kind of some columns
// fixed: a computed column carries no declared type on every engine.
TJSONValor LinhasJSON(const db::Result& linhas,
                      std::initializer_list<std::pair<std::string_view, db::ColumnKind>> tipos) {
    // A column keeps the kind the result gives it unless a name in `tipos` matches it, ignoring
    // ASCII case. When two pairs match, the later one wins. The kinds are computed once, so every
    // row converts its cells the same way.
    std::vector<db::ColumnKind> kinds;
    for (const db::Column& coluna : linhas.columns()) {
        db::ColumnKind kind = coluna.kind;
        for (const auto& [nome, tipo] : tipos) {
            if (sys::EqualsIgnoreCaseAscii(coluna.name, nome)) kind = tipo;
        }
        kinds.push_back(kind);
    }
    TJSONValor array = TJSONValor::array();
    for (const db::Result::Row& linha : linhas.rows()) {
        TJSONValor objeto = TJSONValor::object();
        for (std::size_t i = 0; i < linhas.columns().size(); ++i) {
            // Each cell is converted to its column's kind before it becomes text, so the text
            // follows the fixed kind. A null stays JSON null, and a repeated column name keeps the
            // last value.
            const db::Value valor = db::convertCell(kinds[i], linha[i]);
            objeto[linhas.columns()[i].name] =
                valor.isNull() ? TJSONValor() : TJSONValor(TextoCampoJSON(kinds[i], valor));
        }
        array.push_back(std::move(objeto));
    }
    return array;
}

// The statements in one transaction; a database failure reads "Erro ao executar comando! " + message.
void Executar(TConexaoBanco& Conexao, const std::vector<TComandoSQL>& comandos) {
    try {
        // Any std::exception from the transaction is rethrown as runtime_error with the fixed
        // prefix, so callers see one message form whatever the driver raised.
        Conexao.ExecutarTransacao(comandos);
    } catch (const std::exception& e) {
        throw std::runtime_error(kErroExecutarComando + std::string(e.what()));
    }
}

// The parameters of a screen's lists, and whether they hold a day.
struct TParametrosTela {
    db::Params Parametros;
    bool Dia = false;
};

// The screen code is parsed (empty gives 0, a non-integer throws) and bound with the marketplace
// name as sent. Dia records whether DefinirDia added the day range, which picks the query variant
// that uses it.
TParametrosTela ParametrosTela(const std::string& cod_device, const std::string& data,
                               const std::string& api) {
    TParametrosTela tela;
    tela.Parametros.set("dispositivo", db::Value(Codigo(cod_device, "cod_device")));
    tela.Parametros.set("api", db::Value(api));
    tela.Dia = DefinirDia(tela.Parametros, data);
    return tela;
}

// The time of an item as the screens read it: "yyyy-mm-dd hh:mm:ss.0000000" (the day of one column,
// the time of another); null when either is missing.
TJSONValor DataHoraItem(const db::Value& dia, const db::Value& hora) {
    // The date part of the first value and FormatarHoraBR of the second are joined, with seven
    // zero fractional digits appended literally.
    const auto d = dia.toDateTime();
    const auto h = hora.toDateTime();
    if (!d || !h) return TJSONValor();
    return db::dateText(*d) + " " + FormatarHoraBR(*h) + ".0000000";
}

}  // namespace

std::string EstadosDaTela(const std::string& flg_tela) {
    // Each character of the result is one state letter: "P" gives "AP", "C" gives "C", "E" gives
    // "CE" and anything else gives "APCE".
    if (flg_tela == "P") return {StatusPreparo::Aguardando, StatusPreparo::Preparando};
    if (flg_tela == "C") return {StatusPreparo::Concluido};
    if (flg_tela == "E") return {StatusPreparo::Concluido, StatusPreparo::Entregue};
    return {StatusPreparo::Aguardando, StatusPreparo::Preparando, StatusPreparo::Concluido,
            StatusPreparo::Entregue};
}

TJSONValor trabalho::GetDevice(TConexaoBanco& Conexao, const std::string& token) {
    // An empty token lists every screen; otherwise the token is bound as a parameter of the
    // single-screen query.
    if (token.empty()) return LinhasJSON(Conexao.Consultar(sql::kds::Dispositivos), {});
    return LinhasJSON(Conexao.Consultar(sql::kds::DispositivoPorToken, {{"token", db::Value(token)}}), {});
}

TJSONValor trabalho::GetDeviceDepart(TConexaoBanco& Conexao, const std::string& filtro) {
    // The check runs before the emptiness test, so an empty filter also goes through FiltroSeguro.
    // The condition is appended as text between the statement and its ordering text, since it is
    // not bound.
    if (!db::FiltroSeguro(filtro)) throw std::runtime_error("filtro recusado: " + filtro);
    std::string texto(sql::kds::DepartamentosDispositivo.Texto);
    if (!filtro.empty()) texto += " WHERE " + filtro;
    texto += sql::kds::OrdemDepartamentos;
    return LinhasJSON(Conexao.Consultar(texto), {});
}

TJSONValor trabalho::GetUltimosPedidos(TConexaoBanco& Conexao, const std::string& cod_device) {
    // The screen code is only validated: its value is discarded and the query takes no parameters.
    Codigo(cod_device, "cod_device");
    return LinhasJSON(Conexao.Consultar(sql::kds::UltimosPedidos),
                      {{"ITENS_CONCLUIDOS", db::ColumnKind::Integer},
                       {"ITENS_TOTAIS", db::ColumnKind::Integer},
                       {"ULT_HORA_ITEM", db::ColumnKind::DateTime},
                       {"HORA_FINAL", db::ColumnKind::DateTime}});
}

TJSONValor trabalho::GetPedidosTotais(TConexaoBanco& Conexao, const std::string& cod_device,
                                      const std::string& data, const std::string& api) {
    const TParametrosTela tela = ParametrosTela(cod_device, data, api);
    // The four counts are computed columns, so they are forced to Integer.
    return LinhasJSON(
        Conexao.Consultar(tela.Dia ? sql::kds::TotaisPedidosDia : sql::kds::TotaisPedidos, tela.Parametros),
        {{"aguardando", db::ColumnKind::Integer},
         {"preparando", db::ColumnKind::Integer},
         {"concluido", db::ColumnKind::Integer},
         {"entregue", db::ColumnKind::Integer}});
}

TJSONValor trabalho::GetPedidosItens(TConexaoBanco& Conexao, const std::string& cod_device,
                                     const std::string& flg_tela, const std::string& data,
                                     const std::string& api) {
    TParametrosTela tela = ParametrosTela(cod_device, data, api);
    const std::string estados = EstadosDaTela(flg_tela);
    // The statements take exactly four state parameters, e1 to e4, and the states are repeated
    // cyclically to fill them. "C" binds C,C,C,C and "AP" binds A,P,A,P, so the set of states is
    // never widened.
    for (std::size_t i = 0; i < 4; ++i) {
        tela.Parametros.set(fmt::format("e{}", i + 1),
                            db::Value(std::string(1, estados[i % estados.size()])));
    }
    const db::Result linhas =
        Conexao.Consultar(tela.Dia ? sql::kds::ItensPedidosDia : sql::kds::ItensPedidos, tela.Parametros);
    // The last column is the time of DATA_HORA; the pair takes the place of the day.
    const std::size_t colunas = linhas.columns().size() - 1;
    const auto indiceDia = linhas.columnIndex("DATA_HORA");
    // The trailing time column is cut from the column list and from every row, so LinhasJSON never
    // emits it.
    std::vector<db::Column> visiveis(linhas.columns().begin(), linhas.columns().begin() + colunas);
    std::vector<db::Result::Row> linhasVisiveis;
    for (const db::Result::Row& linha : linhas.rows()) {
        linhasVisiveis.emplace_back(linha.begin(), linha.begin() + colunas);
    }
    TJSONValor array = LinhasJSON(db::Result(visiveis, linhasVisiveis), {});
    // Row i of the array is row i of the result, since LinhasJSON keeps order. Without a DATA_HORA
    // column the loop does not run and the converted values stand.
    for (std::size_t i = 0; i < array.size() && indiceDia; ++i) {
        array[i]["DATA_HORA"] = DataHoraItem(linhas.rows()[i][*indiceDia], linhas.rows()[i][colunas]);
    }
    return array;
}

void trabalho::PostStatus(TConexaoBanco& Conexao, const TJSONValor& joReq) {
    const auto texto = [&](const char* nome) {
        const TJSONValor* valor = JSONGetValorCI(joReq, nome);
        return valor ? JSONValorTexto(valor) : std::string();
    };
    const std::string documento = texto("documento");
    const std::string num_item = texto("num_item");
    const std::string api = texto("api");
    // The status column holds one character.
    std::string status = texto("flg_status_preparo");
    // Only the first character is kept, along with the UTF-8 continuation bytes (10xxxxxx) that
    // follow it. "Preparando" becomes "P", and a two-byte accented letter keeps both bytes.
    if (!status.empty()) {
        std::size_t tamanho = 1;
        while (tamanho < status.size() && (static_cast<unsigned char>(status[tamanho]) & 0xC0) == 0x80)
            ++tamanho;
        status.resize(tamanho);
    }
    // With a marketplace name, documento and num_item are bound as text without being parsed.
    if (!api.empty()) {
        Executar(Conexao, {{std::string(sql::kds::StatusItemMarketplace.Texto),
                            {{"status", db::Value(status)},
                             {"api", db::Value(api)},
                             {"documento", db::Value(documento)},
                             {"num_item", db::Value(num_item)}}}});
        return;
    }
    // The tab path parses both codes as integers (empty gives 0). It then runs the item update and
    // the HORA_FINAL statement together in one transaction.
    const std::int64_t doc = Codigo(documento, "documento");
    const std::int64_t item = Codigo(num_item, "num_item");
    Executar(Conexao,
             {{std::string(sql::kds::StatusItemComanda.Texto),
               {{"status", db::Value(status)}, {"documento", db::Value(doc)}, {"num_item", db::Value(item)}}},
              {std::string(sql::kds::HoraFinalComanda.Texto), {{"documento", db::Value(doc)}}}});
}

void trabalho::PostDevice(TConexaoBanco& Conexao, const TJSONValor& jaReq) {
    if (!jaReq.is_array()) throw std::runtime_error("os dados não são uma lista");
    // The next code comes from a subquery placed as a server-side field expression, so the
    // database computes it while the statements run.
    const TCamposServidor proximoCodigo{
        {"COD_DEVICE", TExpressaoSQL{"(" + std::string(sql::kds::ProximoDispositivo.Texto) + ")"}}};
    std::vector<TComandoSQL> comandos;
    for (const TJSONValor& objeto : jaReq) {
        // Each element is sent alone, so the extra field applies only to objects without a
        // COD_DEVICE key in any case. A non-object element gets no extra field and is left to
        // GerarSQLUpsert. All statements still run together in one Executar.
        const bool semCodigo = objeto.is_object() && JSONGetValorCI(objeto, "COD_DEVICE") == nullptr;
        GerarSQLUpsert(TJSONValor::array({objeto}), "MIDIA_DEVICE", {"COD_DEVICE"}, {}, comandos,
                       semCodigo ? proximoCodigo : TCamposServidor{});
    }
    Executar(Conexao, comandos);
}

void trabalho::PostDeviceDepart(TConexaoBanco& Conexao, const TJSONValor& jaReq) {
    std::vector<TComandoSQL> comandos;
    // These four codes are the key that decides, for each row, between insert and update.
    GerarSQLUpsert(jaReq, "MIDIA_DEVICE_DEPART", {"COD_DEVICE", "COD_DEPART", "COD_SUBDEPART", "COD_PROD"},
                   {}, comandos);
    Executar(Conexao, comandos);
}

void trabalho::DeleteDeviceDepart(TConexaoBanco& Conexao, const std::string& cod_device,
                                  const std::string& cod_depart, const std::string& cod_subdepart,
                                  const std::string& cod_prod) {
    // Without the screen the delete would reach every screen: it is refused.
    const std::optional<std::int64_t> dispositivo = CodigoOpcional(cod_device, "cod_device");
    if (!dispositivo) throw std::runtime_error("cod_device não informado");
    // The other three codes are bound as optionals, absent when their text is empty. Any of them
    // that is not an integer throws before the statement runs.
    Executar(Conexao, {{std::string(sql::kds::ExcluirDepartamentos.Texto),
                        {{"cod_device", db::Value(*dispositivo)},
                         {"cod_depart", db::Value(CodigoOpcional(cod_depart, "cod_depart"))},
                         {"cod_subdepart", db::Value(CodigoOpcional(cod_subdepart, "cod_subdepart"))},
                         {"cod_prod", db::Value(CodigoOpcional(cod_prod, "cod_prod"))}}}});
}

}  // namespace vorn
