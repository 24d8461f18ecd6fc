#include "cart/Recepcao.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <optional>
#include <pugixml.hpp>
#include <stdexcept>
#include <utility>

#include "cart/ValoresCarrinho.h"
#include "connections/unDMConexao.h"
#include "core/LeituraValores.h"
#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "core/unFronteira.h"
#include "fiscal/ValidacaoPedido.h"
#include "platform/db/Conexao.h"
#include "platform/sys/Encoding.h"
#include "sql/Carrinho.h"

namespace vorn {

namespace {

std::string AparadoEspacos(std::string_view texto) {
    const auto inicio = texto.find_first_not_of(" \t");
    if (inicio == std::string_view::npos) return {};
    const auto fim = texto.find_last_not_of(" \t");
    return std::string(texto.substr(inicio, fim - inicio + 1));
}

// A code of the order that goes into an integer column: empty is null; anything but a whole
// number is refused.
std::optional<std::int64_t> CodigoInteiro(const std::string& texto, const char* oQue) {
    const std::string valor = AparadoEspacos(texto);
    if (valor.empty()) return std::nullopt;
    std::int64_t inteiro = 0;
    const auto [fim, erro] = std::from_chars(valor.data(), valor.data() + valor.size(), inteiro);
    if (erro == std::errc() && fim == valor.data() + valor.size()) return inteiro;
    double real = 0;
    const auto [fimReal, erroReal] = std::from_chars(valor.data(), valor.data() + valor.size(), real);
    if (erroReal == std::errc() && fimReal == valor.data() + valor.size() && std::isfinite(real) &&
        real == std::trunc(real) && std::fabs(real) < 9.0e15) {
        return static_cast<std::int64_t>(real);
    }
    throw std::runtime_error(fmt::format("{} inválido: '{}'", oQue, texto));
}

// SQL Server keeps no XML declaration in an xml column, and a declared UTF-8 encoding makes it
// refuse the text once the driver has converted it; the document goes without it there.
std::string XMLParaColuna(const std::string& xml, db::Engine motor) {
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
    const bool sat = Documento.Modelo == 59;
    const char* tabela = sat ? "NFE_SAT_DOCUMENTO" : "NFE_DOCUMENTO_ELETRONICO";
    const char* trava = Motor == db::Engine::SqlServer ? " with (updlock, holdlock)" : "";

    std::string colunas =
        sat ? "cod_vnd_nota, id, data_emissao, documento_xml, cod_fun, cod_cli, seq_cxa, flg_tipo, "
              "flg_enviada, flg_gerar_venda, chk_assinar"
            : "id, data_emissao, nf_modelo, documento_xml_envio, cod_fun, cod_cli, seq_cxa, "
              "flg_tipo_documento, status_envio, flg_gerar_venda, chk_assinar";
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

    return TComandoSQL{
        fmt::format("insert into {0} ({1}) select {2} where not exists (select 1 from {0}{3} where id = :id)",
                    tabela, colunas, valores, trava),
        std::move(parametros)};
}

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
// Reception

namespace {

// The software house of the device's CF-e: the installation's setting as read at start; refused
// in production when it is not set or not sound.
std::string CNPJSoftwareHouseDoPedido(const TDMCarrinhoPedidos& Modulo) {
    return CNPJSoftwareHouseDoAmbiente(Modulo.Cfg().vTipoAmbiente, LerConfig()->CNPJSoftwareHouse);
}

ContextoDocumento Contexto(const TDMCarrinhoPedidos& Modulo, const std::string& CNPJSoftwareHouse,
                           const DataHoraLocal& Agora) {
    ContextoDocumento c;
    c.Cfg = Modulo.Cfg();
    c.Emit = Modulo.Emit();
    c.Agora = Agora;
    if (!CNPJSoftwareHouse.empty()) c.CNPJSoftwareHouse = CNPJSoftwareHouse;
    return c;
}

TConsultasDocumentoBanco Consultas(TDMCarrinhoPedidos& Modulo) {
    return TConsultasDocumentoBanco(
        Modulo.Conexao(),
        [&Modulo](int serie, int modelo) { return Modulo.ProximoNumeroNota(serie, modelo); },
        [&Modulo](const std::string& uf, const std::string& cidade) {
            return Modulo.CodigoMunicipioIBGE(uf, cidade);
        });
}

// `CNPJSoftwareHouse`: that of the CF-e (CNPJSoftwareHouseDoPedido); unused for the NFC-e.
std::string GerarXML(TDMCarrinhoPedidos& Modulo, Carrinho& carrinho, int Modelo, const DataHoraLocal& Agora,
                     const std::string& CNPJSoftwareHouse) {
    TConsultasDocumentoBanco consultas = Consultas(Modulo);
    if (Modelo == 65) return vorn::GerarXMLNFCe(carrinho, Contexto(Modulo, "", Agora), consultas);
    return vorn::GerarXMLSAT(carrinho, Contexto(Modulo, CNPJSoftwareHouse, Agora), consultas);
}

// The card texts in the order of kColunasCartao.
std::vector<std::string> ColunasCartao(const InfoCartao& Cartao) {
    static_assert(std::size(kColunasCartao) == 10);
    return {Cartao.tipo_cartao, Cartao.bandeira, Cartao.cod_rede,
            Cartao.flg_dc,      Cartao.nsu,      Cartao.rede_adquirente,
            Cartao.autorizacao, Cartao.parcelas, Cartao.cnpj_adquirente,
            Cartao.num_cartao};
}

// The models whose orders become a pending document: NFC-e and CF-e SAT.
bool ComDocumento(int Modelo) {
    return Modelo == 65 || Modelo == 59;
}

DocumentoPendente DocumentoDoPedido(const TDMCarrinhoPedidos& Modulo, const Carrinho& carrinho,
                                    const DataHoraLocal& Agora) {
    DocumentoPendente documento;
    documento.Modelo = Modulo.Cfg().vModeloNF;
    documento.Id = carrinho.pedido.id;
    if (sys::CountUtf8Characters(documento.Id) > kTamanhoMaximoIdPedido) {
        throw std::runtime_error(fmt::format("O id do pedido tem mais de {} caracteres: {}",
                                             kTamanhoMaximoIdPedido, documento.Id));
    }
    documento.CodFun = CodigoInteiro(carrinho.pedido.cod_fun, "Código de funcionário");
    if (carrinho.TemCliente) {
        documento.CodCli = CodigoInteiro(carrinho.cliente.codigo, "Código de cliente");
    }
    documento.SeqCaixa = Modulo.Cfg().vSerieNF;
    documento.DataEmissao = DiaDe(Agora);
    if (carrinho.TemCartao) documento.Cartao = ColunasCartao(carrinho.info_cartao);
    documento.JsonConfig = carrinho.json_config;
    return documento;
}

TRespostaPropria InserirDocumento(TDMCarrinhoPedidos& Modulo, const DocumentoPendente& Documento) {
    // The XML is built; the transaction holds only the duplicate test and the insert, and on SQLite
    // orders arriving together share its commit.
    const std::shared_ptr<db::Conexao> conexao = Modulo.Conexao().Banco();
    const TComandoSQL comando = ComandoDocumentoPendente(Documento, conexao->engine());
    const std::int64_t linhas = conexao->executeCommitted(comando.Texto, comando.Parametros);
    if (linhas == 0) return kNenhumRegistroGravado;  // the order's id was already there
    return std::nullopt;
}

// The pending document of the order (its XML empty when the device's model makes none), from the
// order, the device's configuration, the issuer and the catalogue.
DocumentoPendente MontarDocumento(TDMCarrinhoPedidos& Modulo, const std::string& mac,
                                  const TJSONValor& JsonPed) {
    Modulo.CarregarConfigFiscal(mac);
    Modulo.CarregarEmitente();

    Carrinho carrinho;
    MontarCarrinho(JsonPed, carrinho);
    if (!carrinho.TemPedido) throw std::runtime_error("pedido não encontrado no JSON");
    if (!carrinho.TemItens) throw std::runtime_error("itens não encontrados no JSON");

    const DataHoraLocal agora = Modulo.Agora();  // one instant for the row and the document
    DocumentoPendente documento = DocumentoDoPedido(Modulo, carrinho, agora);
    const int modelo = Modulo.Cfg().vModeloNF;
    // The id is the duplicate key of the pending row: a blank one would swallow every later order
    // sent without it.
    if (ComDocumento(modelo) && AparadoEspacos(documento.Id).empty())
        throw std::runtime_error("O pedido não tem id");
    if (ComDocumento(modelo)) {
        // A production CF-e without the installation's software house is refused first: no order of
        // that device can be stored until the setting is there.
        const std::string softwareHouse = modelo == 59 ? CNPJSoftwareHouseDoPedido(Modulo) : std::string();
        // An order that cannot become a document the tax authority accepts is refused here.
        const auto config = LerConfig();
        ValidarPedido(carrinho, modelo, Modulo.Emit().EmitCNPJ,
                      MoedaEmCentavos(config->LimiteNFCeSemDestinatario),
                      MoedaEmCentavos(config->LimiteTotalNFCe));
        documento.XML = GerarXML(Modulo, carrinho, modelo, agora, softwareHouse);
    }
    return documento;
}

TRespostaPropria GravarDocumento(TDMCarrinhoPedidos& Modulo, const std::string& mac,
                                 const TJSONValor& JsonPed) {
    DocumentoPendente documento;
    {
        // Every read of the order (configuration, issuer, numbering, catalogue) sees one state of
        // the database, which SQLite then checks and reads once instead of once per query. Without
        // it each query reads alone, and the first one reports what is wrong with the connection.
        std::shared_ptr<db::Conexao> banco;
        std::optional<db::ReadSnapshot> leitura;
        try {
            banco = Modulo.Conexao().Banco();
            leitura.emplace(*banco);
        } catch (const std::exception&) {
        }
        documento = MontarDocumento(Modulo, mac, JsonPed);
    }
    if (GravaLogTemDestino(1) || ContemErro(documento.XML)) GravaLog("XML: " + documento.XML, 1);
    VerificarXML(documento.XML);
    if (!ComDocumento(documento.Modelo)) return std::string();
    return InserirDocumento(Modulo, documento);
}

// True when the database's store issues production CF-e SAT; false also when it cannot be read.
bool EmiteCFeProducao(TConexaoBanco& Banco) {
    try {
        const db::Result contagem = Banco.Consultar(sql::carrinho::CFeProducao);
        return !contagem.empty() && contagem.at(0, "terminais_sat").toInt64().value_or(0) > 0 &&
               contagem.at(0, "configuracoes_producao").toInt64().value_or(0) > 0;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

bool AvisarSoftwareHouseCFe(const std::vector<TConexaoBanco*>& Bancos) {
    const auto config = LerConfig();
    const std::string motivo = MotivoRecusaSoftwareHouse(config->CNPJSoftwareHouse);
    if (motivo.empty()) return false;
    for (TConexaoBanco* banco : Bancos) {
        if (banco == nullptr || !EmiteCFeProducao(*banco)) continue;
        GravaLogJornal(
            fmt::format("Arquivo de configuração {}: [CONFIG] {}{}: as vendas e os cancelamentos de "
                        "CF-e SAT de produção serão recusados.",
                        CaminhoArquivoIni(config->ArquivoIni), kChaveCNPJSoftwareHouse, motivo));
        return true;
    }
    return false;
}

std::string GerarXMLNFCe(TDMCarrinhoPedidos& Modulo, Carrinho& carrinho) {
    return GerarXML(Modulo, carrinho, 65, Modulo.Agora(), "");
}

std::string GerarXMLSAT(TDMCarrinhoPedidos& Modulo, Carrinho& carrinho) {
    return GerarXML(Modulo, carrinho, 59, Modulo.Agora(), CNPJSoftwareHouseDoPedido(Modulo));
}

TRespostaPropria trabalho::ReceberPedido(TDMCarrinhoPedidos& Modulo, const std::string& banco,
                                         const std::string& mac, const TJSONValor& JsonPed) {
    if (!Modulo.ConectarBanco(banco)) return std::string();
    DoChamador([&] { GravaLog("Pedido: " + PedidoParaLog(JsonPed), 1); });
    return GravarDocumento(Modulo, mac, JsonPed);
}

}  // namespace vorn
