/*
 * Receives an order as JSON and stores it as a pending fiscal document row holding its generated
 * XML, for NFC-e (model 65) or SAT (model 59). ReceberPedido connects to the named database,
 * reusing it when it is already open, logs the order with the card number masked, and hands it to
 * GravarDocumento. GravarDocumento loads the fiscal settings and the issuer, builds the cart,
 * takes one instant from the replaceable clock, derives a DocumentoPendente and inserts it. The
 * insert is guarded by the order id, so an order sent again writes no second row. Exceptions
 * become a logged reply that starts with kErroGravarPedido.
 */
#include "orders/unReceberPedido.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <pugixml.hpp>
#include <stdexcept>
#include <utility>

#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "core/unDMConexao.h"
#include "orders/LeituraValores.h"
#include "platform/db/Conexao.h"

namespace vorn {

namespace {

// Trims spaces and tabs at both ends only; an all-blank text gives "". For example, " 12\t" gives
// "12".
std::string Aparado(std::string_view texto) {
    const auto inicio = texto.find_first_not_of(" \t");
    if (inicio == std::string_view::npos) return {};
    const auto fim = texto.find_last_not_of(" \t");
    return std::string(texto.substr(inicio, fim - inicio + 1));
}

// A code of the order that goes into an integer column: empty is null; anything but a whole
// number is refused.
std::optional<std::int64_t> CodigoInteiro(const std::string& texto, const char* oQue) {
    const std::string valor = Aparado(texto);
    if (valor.empty()) return std::nullopt;
    std::int64_t inteiro = 0;
    // Accepted only when the whole trimmed text is consumed, so "12a" falls through to the real
    // parse and is refused there.
    const auto [fim, erro] = std::from_chars(valor.data(), valor.data() + valor.size(), inteiro);
    if (erro == std::errc() && fim == valor.data() + valor.size()) return inteiro;
    double real = 0;
    // A whole number written as a real, such as "12.0" or "1e3", is accepted; "12.5" fails the
    // trunc test. The 9e15 bound keeps the value below the range where a double stops holding
    // every integer exactly.
    const auto [fimReal, erroReal] = std::from_chars(valor.data(), valor.data() + valor.size(), real);
    if (erroReal == std::errc() && fimReal == valor.data() + valor.size() && std::isfinite(real) &&
        real == std::trunc(real) && std::fabs(real) < 9.0e15) {
        return static_cast<std::int64_t>(real);
    }
    // The message quotes the text as received, not trimmed.
    throw std::runtime_error(fmt::format("{} inválido: '{}'", oQue, texto));
}

// Characters of a UTF-8 text (continuation bytes do not count).
std::size_t Caracteres(const std::string& texto) {
    std::size_t n = 0;
    for (const char c : texto) {
        // Bytes of the form 10xxxxxx continue a character. For example, "pão" is 4 bytes and
        // counts 3.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    }
    return n;
}

db::DateTime DataDe(const DataHoraLocal& momento) {
    // Floors the local instant to its day; only year, month and day are set, and the other fields
    // keep their defaults.
    const std::chrono::year_month_day dia{std::chrono::floor<std::chrono::days>(momento.momento)};
    db::DateTime data;
    data.year = static_cast<int>(dia.year());
    data.month = static_cast<int>(static_cast<unsigned>(dia.month()));
    data.day = static_cast<int>(static_cast<unsigned>(dia.day()));
    return data;
}

// SQL Server keeps no XML declaration in an xml column, and a declared UTF-8 encoding makes it
// refuse the text once the driver has converted it; the document goes without it there.
std::string XMLParaColuna(const std::string& xml, db::Engine motor) {
    // Changes the text only on SQL Server and only when it starts with "<?xml". The result is
    // everything after the first "?>"; a declaration with no "?>" is left as it is.
    if (motor != db::Engine::SqlServer || xml.rfind("<?xml", 0) != 0) return xml;
    const auto fim = xml.find("?>");
    return fim == std::string::npos ? xml : xml.substr(fim + 2);
}

// The well-formedness check of the document before it is stored; an empty text passes.
void VerificarXML(const std::string& xml) {
    if (xml.empty()) return;
    pugi::xml_document documento;
    const pugi::xml_parse_result resultado = documento.load_string(xml.c_str());
    if (!resultado) {
        throw std::runtime_error(
            fmt::format("XML inválido na posição {}: {}", resultado.offset, resultado.description()));
    }
}

// Digits stay visible only when there are more than four, and then only the last four. Non-digits
// are kept, so "1234 5678 9012 3456" gives "**** **** **** 3456" and "1234" gives "****".
std::string MascararNumeroCartao(std::string numero) {
    std::size_t digitos = 0;
    for (const char c : numero) digitos += (c >= '0' && c <= '9') ? 1 : 0;
    std::size_t visiveis = 0;
    for (auto it = numero.rbegin(); it != numero.rend(); ++it) {
        if (*it < '0' || *it > '9') continue;
        if (visiveis < 4 && digitos > 4) {
            ++visiveis;
        } else {
            *it = '*';
        }
    }
    return numero;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The statement

TComandoSQL ComandoDocumentoPendente(const DocumentoPendente& Documento, db::Engine Motor) {
    // Model 59 writes to the SAT table; every other model goes to the electronic document table
    // and also fills nf_modelo.
    const bool sat = Documento.Modelo == 59;
    const char* tabela = sat ? "NFE_SAT_DOCUMENTO" : "NFE_DOCUMENTO_ELETRONICO";
    // On SQL Server the same hint goes on the min() subquery and on the not-exists test. The locks
    // are held until the transaction ends, so concurrent inserts read the code and the duplicate
    // check under lock.
    const char* trava = Motor == db::Engine::SqlServer ? " with (updlock, holdlock)" : "";

    std::string colunas =
        sat ? "cod_vnd_nota, id, data_emissao, documento_xml, cod_fun, cod_cli, seq_cxa, flg_tipo, "
              "flg_enviada, flg_gerar_venda, chk_assinar"
            : "id, data_emissao, nf_modelo, documento_xml_envio, cod_fun, cod_cli, seq_cxa, "
              "flg_tipo_documento, status_envio, flg_gerar_venda, chk_assinar";
    // The SAT code is one below the smallest stored code: -1 on an empty table, and -8 when the
    // minimum is -7. The four literals fill the last four flag columns in order.
    std::string valores =
        sat ? fmt::format(
                  "(select coalesce(min(cod_vnd_nota), 0) - 1 from NFE_SAT_DOCUMENTO{}), :id, :data_emissao, "
                  ":xml, :cod_fun, :cod_cli, :seq_cxa, 'V', 'F', 'T', 'T'",
                  trava)
            : std::string(
                  ":id, :data_emissao, :nf_modelo, :xml, :cod_fun, :cod_cli, :seq_cxa, 'V', 'F', 'T', 'T'");

    db::Params parametros;
    parametros.set("id", db::Value(Documento.Id));
    parametros.set("data_emissao", db::Value(Documento.DataEmissao));
    if (!sat) parametros.set("nf_modelo", db::Value(Documento.Modelo));
    parametros.set("xml", db::Value(XMLParaColuna(Documento.XML, Motor)));
    parametros.set("cod_fun", db::Value(Documento.CodFun));
    parametros.set("cod_cli", db::Value(Documento.CodCli));
    parametros.set("seq_cxa", db::Value(Documento.SeqCaixa));
    if (Documento.Cartao) {
        // Card columns follow the order of kColunasCartao. A card vector shorter than that list
        // binds "" to the columns it lacks.
        for (std::size_t i = 0; i < std::size(kColunasCartao); ++i) {
            colunas += fmt::format(", {}", kColunasCartao[i]);
            valores += fmt::format(", :{}", kColunasCartao[i]);
            parametros.set(kColunasCartao[i],
                           db::Value(i < Documento.Cartao->size() ? (*Documento.Cartao)[i] : ""));
        }
    }
    colunas += ", json_config";
    valores += ", :json_config";
    parametros.set("json_config", db::Value(Documento.JsonConfig));

    // When a row with the same id exists, the select yields nothing and zero rows are inserted.
    // {0} names the table in both places and {3} repeats the lock hint.
    return TComandoSQL{
        fmt::format("insert into {0} ({1}) select {2} where not exists (select 1 from {0}{3} where id = :id)",
                    tabela, colunas, valores, trava),
        std::move(parametros)};
}

// Masks only when info_cartao has num_cartao, and works on a copy, leaving the caller's JSON
// unchanged. The replace handler keeps invalid UTF-8 from throwing while dumping.
std::string PedidoParaLog(const TJSONValor& JsonPed) {
    if (const TJSONValor* cartao = Campo(JsonPed, "info_cartao"); cartao && cartao->contains("num_cartao")) {
        TJSONValor copia = JsonPed;
        TJSONValor& numero = copia["info_cartao"]["num_cartao"];
        numero = MascararNumeroCartao(JSONValorTexto(numero));
        return copia.dump(-1, ' ', false, TJSONValor::error_handler_t::replace);
    }
    return JsonPed.dump(-1, ' ', false, TJSONValor::error_handler_t::replace);
}

// ---------------------------------------------------------------------------------------------
// The module

TDMRecepcaoPedido::TDMRecepcaoPedido() : TDMRecepcaoPedido(LerConexao()) {}

TDMRecepcaoPedido::TDMRecepcaoPedido(std::shared_ptr<TConexaoPadrao> Conexao)
    : TDMCarrinhoPedidos(std::move(Conexao)), relogio_(DataHoraLocalAgora) {}

void TDMRecepcaoPedido::DefinirRelogio(TRelogio Relogio) {
    // An empty clock restores the local wall clock, so relogio_ is always callable.
    relogio_ = Relogio ? std::move(Relogio) : TRelogio(DataHoraLocalAgora);
}

// The software house CNPJ is read from the service ini only when asked for; otherwise it keeps its
// default.
ContextoDocumento TDMRecepcaoPedido::Contexto(bool ComSoftwareHouse, const DataHoraLocal& Agora) const {
    ContextoDocumento c;
    c.Cfg.vRegimeTrib = vRegimeTrib;
    c.Cfg.vTipoAmbiente = vTipoAmbiente;
    c.Cfg.vSerieNF = vSerieNF;
    c.Cfg.vModeloNF = vModeloNF;
    c.Cfg.vCFeLayout = vCFeLayout;
    c.Cfg.vCFeSign = vCFeSign;
    c.Cfg.vCFeNumCaixa = vCFeNumCaixa;
    c.Emit = Emitente{EmitCNPJ,       EmitIE,     EmitRazao,       EmitFantasia,    EmitTelefone,
                      EmitLogradouro, EmitNumero, EmitComplemento, EmitBairro,      EmitMunicipio,
                      EmitUF,         EmitCEP,    EmitCodUF,       EmitCodMunicipio};
    c.Agora = Agora;
    if (ComSoftwareHouse) {
        c.CNPJSoftwareHouse =
            LerIni(ArquivoIniServico, "CONFIG", kChaveCNPJSoftwareHouse, CNPJSoftwareHousePadrao);
    }
    return c;
}

TConsultasDocumentoBanco TDMRecepcaoPedido::Consultas() {
    // The lambdas capture this: the returned object must not outlive this module.
    return TConsultasDocumentoBanco(
        FDConexaoCarrinho, [this](int serie, int modelo) { return ProximoNumeroNota(serie, modelo); },
        [this](const std::string& uf, const std::string& cidade) { return CodigoMunicipioIBGE(uf, cidade); });
}

std::string TDMRecepcaoPedido::GerarXMLNFCe(Carrinho& carrinho) {
    return GerarXML(carrinho, 65, relogio_());
}

std::string TDMRecepcaoPedido::GerarXMLSAT(Carrinho& carrinho) {
    return GerarXML(carrinho, 59, relogio_());
}

std::string TDMRecepcaoPedido::GerarXML(Carrinho& carrinho, int Modelo, const DataHoraLocal& Agora) {
    TConsultasDocumentoBanco consultas = Consultas();
    // Any model other than 65 is generated as SAT.
    if (Modelo == 65) return vorn::GerarXMLNFCe(carrinho, Contexto(false, Agora), consultas);
    // The software house is only written outside the test environment.
    return vorn::GerarXMLSAT(carrinho, Contexto(vTipoAmbiente != 2, Agora), consultas);
}

bool TDMRecepcaoPedido::ValidarLoginFunc(const std::string& banco, const std::string& cod_func,
                                         const std::string& senha, const std::string& permissao) {
    const bool valido = TDMCarrinhoPedidos::ValidarLoginFunc(banco, cod_func, senha, permissao);
    // bancoAberto_ follows whether the connection is up after the attempt, whatever the login
    // answered, so ConectarBancoPedido can reuse it.
    if (FDConexaoCarrinho.Conectado()) {
        bancoAberto_ = banco;
    } else {
        bancoAberto_.reset();
    }
    return valido;
}

bool TDMRecepcaoPedido::ConectarBancoPedido(const std::string& banco) {
    // Reuse needs both the same name and a live connection. Otherwise the name is cleared first,
    // so a failed connect leaves no stale name.
    if (bancoAberto_ == banco && FDConexaoCarrinho.Conectado()) return true;
    bancoAberto_.reset();
    if (!ConectarBanco(banco)) return false;
    bancoAberto_ = banco;
    return true;
}

std::string TDMRecepcaoPedido::ReceberPedido(const std::string& banco, const std::string& mac,
                                             const TJSONValor& JsonPed) {
    // A failed connection answers an empty string and logs nothing here.
    if (!ConectarBancoPedido(banco)) return {};
    GravaLog("Pedido: " + PedidoParaLog(JsonPed), 1);
    try {
        return GravarDocumento(mac, JsonPed);
    } catch (const std::exception& e) {
        const std::string resposta = kErroGravarPedido + std::string(e.what());
        GravaLog(resposta, 0);
        return resposta;
    }
}

std::string TDMRecepcaoPedido::GravarDocumento(const std::string& mac, const TJSONValor& JsonPed) {
    // Both loads come first: the fields read below (vModeloNF, vSerieNF, the issuer) are only read
    // after them.
    CarregarConfigFiscal(mac);
    CarregarEmitente();

    Carrinho carrinho;
    MontarCarrinho(JsonPed, carrinho);
    if (carrinho.pedido.is_null()) throw std::runtime_error("pedido não encontrado no JSON");
    if (carrinho.itens.is_null()) throw std::runtime_error("itens não encontrados no JSON");

    const DataHoraLocal agora = relogio_();  // one instant for the row and the document
    DocumentoPendente documento = DocumentoDoPedido(carrinho, agora);
    // For any other model no XML is generated and nothing is inserted. The empty XML passes
    // VerificarXML and the reply is "".
    const bool comDocumento = vModeloNF == 65 || vModeloNF == 59;
    // The id is the duplicate key of the pending row: a blank one would swallow every later order
    // sent without it.
    if (comDocumento && Aparado(documento.Id).empty()) throw std::runtime_error("O pedido não tem id");
    if (comDocumento) documento.XML = GerarXML(carrinho, vModeloNF, agora);
    // Logged before the check, so a malformed document still reaches the log.
    GravaLog("XML: " + documento.XML, 1);
    // Throws on malformed XML, which aborts the order before the insert.
    VerificarXML(documento.XML);
    return comDocumento ? InserirDocumento(documento) : std::string();
}

DocumentoPendente TDMRecepcaoPedido::DocumentoDoPedido(const Carrinho& carrinho,
                                                       const DataHoraLocal& Agora) const {
    DocumentoPendente documento;
    documento.Modelo = vModeloNF;
    documento.Id = JSONValorTexto(Campo(carrinho.pedido, "id"));
    // Length is counted in UTF-8 characters, not bytes.
    if (Caracteres(documento.Id) > kTamanhoMaximoIdPedido) {
        throw std::runtime_error(fmt::format("O id do pedido tem mais de {} caracteres: {}",
                                             kTamanhoMaximoIdPedido, documento.Id));
    }
    // A blank code becomes null; a code that is not a whole number throws and aborts the order.
    documento.CodFun =
        CodigoInteiro(JSONValorTexto(Campo(carrinho.pedido, "cod_fun")), "Código de funcionário");
    if (carrinho.TemCliente) {
        documento.CodCli =
            CodigoInteiro(JSONValorTexto(Campo(carrinho.cliente, "codigo")), "Código de cliente");
    }
    // SeqCaixa takes the series setting vSerieNF.
    documento.SeqCaixa = vSerieNF;
    documento.DataEmissao = DataDe(Agora);
    if (carrinho.TemCartao) {
        std::vector<std::string> cartao;
        // Read in kColunasCartao order, the same order ComandoDocumentoPendente binds them.
        for (const char* coluna : kColunasCartao)
            cartao.push_back(JSONValorTexto(Campo(carrinho.info_cartao, coluna)));
        documento.Cartao = std::move(cartao);
    }
    // A null json_config leaves JsonConfig at its default, which is still bound to the json_config
    // column.
    if (!carrinho.json_config.is_null()) {
        documento.JsonConfig =
            carrinho.json_config.dump(-1, ' ', false, TJSONValor::error_handler_t::replace);
    }
    return documento;
}

std::string TDMRecepcaoPedido::InserirDocumento(const DocumentoPendente& Documento) {
    // The XML is built; the transaction holds only the duplicate test and the insert.
    const std::shared_ptr<db::Conexao> conexao = FDConexaoCarrinho.Banco();
    // The statement is built for the connection's engine, so the lock hint and the XML declaration
    // handling match it.
    const TComandoSQL comando = ComandoDocumentoPendente(Documento, conexao->engine());
    // If execute throws, the Transaction destructor rolls back, because commit was never reached.
    db::Transaction transacao(*conexao);
    const std::int64_t linhas = conexao->execute(comando.Texto, comando.Parametros);
    transacao.commit();
    // Zero rows means a document with this id was already stored.
    return linhas > 0 ? kPedidoGravado : kNenhumRegistroGravado;
}

}  // namespace vorn
