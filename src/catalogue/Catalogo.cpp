// The catalogue reads and writes.
#include "catalogue/Catalogo.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "connections/unPadraoConexao.h"
#include "core/ComandosJSON.h"
#include "core/LeituraValores.h"
#include "core/LinhasJSON.h"
#include "core/Texto.h"
#include "core/unArquivos.h"
#include "core/unConfig.h"
#include "core/unCriptoCifra.h"
#include "core/unFronteira.h"
#include "platform/db/Dialect.h"
#include "platform/db/SqlFragmento.h"
#include "platform/http/RequestBudget.h"
#include "platform/sys/Encoding.h"
#include "sql/CatalogoProdutos.h"
#include "tabs/unFuncComandas.h"

namespace vorn {

namespace cad = sql::cadastro;

namespace {

// ---------------------------------------------------------------------------------------------
// Reads

// Runs a read. `Texto` gives the statement (it may raise for a refused condition or a bad argument).
template <class F>
TJSONValor Ler(TConexaoBanco& Conexao, F&& Texto, const db::Params& Parametros = {}) {
    return GerarJSONTable(Conexao, Texto(), Parametros);
}

void VerificarFiltro(const std::string& filtro) {
    if (!db::FiltroSeguro(filtro)) throw std::runtime_error("filtro recusado");
}

// "<base> WHERE (<filtro>)", or the base alone for a blank filter.
TJSONValor LerTabela(TConexaoBanco& Conexao, std::string_view Base, const std::string& filtro) {
    return Ler(Conexao, [&] {
        VerificarFiltro(filtro);
        std::string texto(Base);
        if (!Aparado(filtro).empty()) texto += " WHERE (" + filtro + ")";
        return texto;
    });
}

// A whole number written plainly, in the Integer range.
int Inteiro(const std::string& Texto, std::string_view Nome) {
    int valor = 0;
    const auto [fim, erro] = std::from_chars(Texto.data(), Texto.data() + Texto.size(), valor);
    if (Texto.empty() || erro != std::errc() || fim != Texto.data() + Texto.size()) {
        throw std::runtime_error(fmt::format("{} inválido: '{}'.", Nome, Texto));
    }
    return valor;
}

// The memory a category read may take per picture, as a multiple of the largest picture: the
// bytes read, their text in the rows, the Base64 text and the written reply.
constexpr std::size_t kMemoriaPorByteImagem = 5;

std::size_t LimiteImagemCategoria() {
    return static_cast<std::size_t>(std::max(LerConfig()->Config.MaxImagemCategoriaKB, 1)) * 1024;
}

// Before the pictures are read, their reply takes its memory from the request's budget, waiting
// for its turn while other large replies are built (several readers of a large catalogue at once
// take turns instead of all holding their pictures together).
void ReservarMemoriaImagens(TConexaoBanco& Conexao, const std::string& filtro) {
    std::string texto(cad::CategoriasComImagem.Texto);
    if (!Aparado(filtro).empty()) texto += " WHERE (" + filtro + ")";
    const db::Result contagem = Conexao.Consultar(texto);
    const auto imagens = contagem.empty() ? std::nullopt : contagem.at(0, "IMAGENS").toInt64();
    if (!imagens || *imagens <= 0) return;
    http::ReserveRequestMemory(static_cast<std::size_t>(*imagens) * LimiteImagemCategoria() *
                               kMemoriaPorByteImagem);
}

}  // namespace

TJSONValor trabalho::GetProdutos(TConexaoBanco& Conexao, const std::string& filtro) {
    return Ler(Conexao, [&] {
        VerificarFiltro(filtro);
        std::string texto(cad::Produtos.Texto);
        if (Aparado(filtro).empty()) return texto;
        texto += " AND (" + filtro + ")";
        const std::string maiusculo = sys::ToUpperUtf8(filtro);
        if (maiusculo.find("CODIGO_BARRAS=") != std::string::npos ||
            maiusculo.find("CODIGO_BARRAS =") != std::string::npos) {
            texto += std::string(cad::kProdutosBarrasInicio) + filtro + std::string(cad::kProdutosBarrasFim);
        }
        return texto;
    });
}

TJSONValor trabalho::GetBarrasVinculadas(TConexaoBanco& Conexao, const std::string& filtro) {
    return LerTabela(Conexao, cad::BarrasVinculadas, filtro);
}

TJSONValor trabalho::GetDepartamentos(TConexaoBanco& Conexao, const std::string& filtro) {
    return LerTabela(Conexao, cad::Departamentos, filtro);
}

TJSONValor trabalho::GetSubDepartamentos(TConexaoBanco& Conexao, const std::string& filtro) {
    return LerTabela(Conexao, cad::SubDepartamentos, filtro);
}

TJSONValor trabalho::GetCategorias(TConexaoBanco& Conexao, const std::string& filtro) {
    try {
        VerificarFiltro(filtro);
        std::string texto(cad::Categorias.Texto);
        if (!Aparado(filtro).empty()) {
            // In front of the blank before ORDER BY.
            texto.insert(texto.find(" ORDER BY"), " WHERE (" + filtro + ")");
        }
        ReservarMemoriaImagens(Conexao, filtro);
        const db::Result linhas = Conexao.Consultar(texto);
        TJSONValor dados = DataSetParaJSON(linhas, true);
        // The picture's bytes as Base64 text, in the column's place.
        for (std::size_t i = 0; i < linhas.rowCount(); ++i) {
            const db::Value& imagem = linhas.at(i, "IMAGEM_BASE64");
            TJSONValor* par = JSONGetValorCI(dados[i], "IMAGEM_BASE64");
            if (par == nullptr || imagem.isNull()) continue;
            if (imagem.is<db::Bytes>()) {
                const auto& bytes = imagem.get<db::Bytes>().data;
                *par = CodificarBase64Bytes(
                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            } else {
                *par = CodificarBase64Bytes(imagem.toText());
            }
        }
        return dados;
    } catch (const http::RequestError& e) {
        // No room for the reply now: logged like a failure, but the client is told to try again,
        // not given no rows.
        GravaLog(kErroBuscarCategorias + std::string(e.what()), 0);
        throw EDoChamador(std::current_exception());
    }
}

TJSONValor trabalho::GetObservacoes(TConexaoBanco& Conexao, const std::string& filtro) {
    return LerTabela(Conexao, cad::Observacoes, filtro);
}

TJSONValor trabalho::GetListaImpressao(TConexaoBanco& Conexao, const std::string& filtro) {
    return LerTabela(Conexao, cad::ListaImpressao, filtro);
}

TJSONValor trabalho::GetListaImpressaoItem(TConexaoBanco& Conexao, const std::string& filtro) {
    return LerTabela(Conexao, cad::ListaImpressaoItem, filtro);
}

TJSONValor trabalho::GetConfigMobile(TConexaoBanco& Conexao, const std::string& filtro) {
    return LerTabela(Conexao, cad::ConfigMobile, filtro);
}

TJSONValor trabalho::GetFuncionarios(TConexaoBanco& Conexao, const std::string& filtro) {
    return LerTabela(Conexao, cad::Funcionarios, filtro);
}

TJSONValor trabalho::GetCmdRfid(TConexaoBanco& Conexao, const std::string& filtro) {
    return LerTabela(Conexao, cad::CmdRfid, filtro);
}

TJSONValor trabalho::GetListaImpressaoDepartamentos(TConexaoBanco& Conexao, const std::string& cod_lista,
                                                    const std::string& cod_imp) {
    const db::Params parametros{{"cod_lista", Inteiro(cod_lista, "cod_lista")},
                                {"cod_imp", Inteiro(cod_imp, "cod_imp")}};
    return GerarJSONTable(Conexao, cad::ListaImpressaoDepartamentos, parametros);
}

// ---------------------------------------------------------------------------------------------
// Writes

namespace {

enum class TModo { Atualizar, AtualizarOuInserir };

// A table of the write family: its key columns and, when it has one, its identity column.
struct TTabelaCatalogo {
    const char* Tabela;
    std::vector<std::string> Chaves;
    TModo Modo;
    const char* Identidade = nullptr;  // the identity column, when the table has one
};

// The statements of one row object (a copy the write may change) with the server's own values.
struct TLinhaCatalogo {
    TJSONValor Objeto;
    TCamposServidor Campos;
    std::vector<TComandoSQL> Antes;  // run before the row's statements
};

using TPreparar = void (*)(TLinhaCatalogo& Linha, std::size_t Numero);

// A key with no value (absent, null or a blank text).
bool SemValor(const TJSONValor* Valor) {
    return Valor == nullptr || Valor->is_null() ||
           (Valor->is_string() && Aparado(Valor->get<std::string>()).empty());
}

bool EChave(const TTabelaCatalogo& Tabela, std::string_view Coluna) {
    for (const auto& chave : Tabela.Chaves) {
        if (sys::ToUpperUtf8(chave) == sys::ToUpperUtf8(Coluna)) return true;
    }
    return false;
}

// The statements of one row, in order. With an identity key: a row without its key is inserted
// under a new code; a row with a key no row has is inserted under that key (on SQL Server with
// IDENTITY_INSERT, which is set back at once). An identity column that is not the key is never
// written.
std::vector<TComandoSQL> ComandosLinha(const TTabelaCatalogo& Tabela, TLinhaCatalogo Linha,
                                       const db::Dialect& Dialeto) {
    bool identidadeExplicita = false;
    if (Tabela.Identidade != nullptr) {
        if (!EChave(Tabela, Tabela.Identidade)) {
            RemoverPares(Linha.Objeto, Tabela.Identidade);
        } else if (SemValor(JSONGetValorCI(Linha.Objeto, Tabela.Identidade))) {
            RemoverPares(Linha.Objeto, Tabela.Identidade);
        } else {
            identidadeExplicita = true;
        }
    }
    std::vector<TComandoSQL> gerados;
    const TJSONValor dados = TJSONValor::array({Linha.Objeto});
    if (Tabela.Modo == TModo::Atualizar) {
        GerarSQLUpdate(dados, Tabela.Tabela, Tabela.Chaves, {}, gerados, Linha.Campos);
    } else {
        GerarSQLUpsert(dados, Tabela.Tabela, Tabela.Chaves, {}, gerados, Linha.Campos);
    }
    std::vector<TComandoSQL> comandos = std::move(Linha.Antes);
    for (std::size_t i = 0; i < gerados.size(); ++i) {
        // The upsert's insert is its last statement.
        const bool insert = Tabela.Modo == TModo::AtualizarOuInserir && i + 1 == gerados.size();
        const std::string ligar = Dialeto.identityInsert(Tabela.Tabela, true);
        if (insert && identidadeExplicita && !ligar.empty()) {
            comandos.push_back({ligar, {}});
            comandos.push_back(std::move(gerados[i]));
            comandos.push_back({Dialeto.identityInsert(Tabela.Tabela, false), {}});
        } else {
            comandos.push_back(std::move(gerados[i]));
        }
    }
    return comandos;
}

// Runs the statements in one transaction; a failure becomes "Erro ao executar comando! " + message.
void ExecutarLote(TConexaoBanco& Conexao, const std::vector<TComandoSQL>& Comandos,
                  const TTabelaCatalogo& Tabela, const db::Dialect& Dialeto) {
    try {
        Conexao.ExecutarTransacao(Comandos);
    } catch (const std::exception& e) {
        // IDENTITY_INSERT belongs to the session, not to the transaction that was undone: set it
        // back, so that the pooled connection serves the next call.
        const std::string desligar = Tabela.Identidade ? Dialeto.identityInsert(Tabela.Tabela, false) : "";
        if (!desligar.empty()) {
            try {
                Conexao.Executar(desligar);
            } catch (const std::exception&) {
            }
        }
        throw std::runtime_error(kErroExecutarComando + std::string(e.what()));
    }
}

void Gravar(TConexaoBanco& Conexao, const TJSONValor& jaReq, const TTabelaCatalogo& Tabela,
            TPreparar Preparar = nullptr) {
    if (!jaReq.is_array()) throw std::runtime_error("a requisição não é uma lista de objetos.");
    const db::Dialect& dialeto = db::Dialect::of(Conexao.Motor());
    std::vector<TComandoSQL> comandos;
    std::size_t numero = 0;
    for (const auto& objeto : jaReq) {
        ++numero;
        if (!objeto.is_object()) throw std::runtime_error(fmt::format("o item {} não é um objeto.", numero));
        TLinhaCatalogo linha{objeto, {}, {}};
        if (Preparar != nullptr) Preparar(linha, numero);
        for (auto& comando : ComandosLinha(Tabela, std::move(linha), dialeto)) {
            comandos.push_back(std::move(comando));
        }
    }
    if (!comandos.empty()) ExecutarLote(Conexao, comandos, Tabela, dialeto);
}

std::runtime_error ImagemGrandeDemais(std::size_t Numero, std::size_t Limite) {
    return std::runtime_error(
        fmt::format("a imagem do item {} passa do limite de {} KB.", Numero, Limite / 1024));
}

// A new category gets the next code; its picture travels as Base64 and is stored as bytes.
void PrepararCategoria(TLinhaCatalogo& Linha, std::size_t Numero) {
    if (JSONGetValorCI(Linha.Objeto, "COD_CATEGORIA") == nullptr) {
        Linha.Campos.push_back({"COD_CATEGORIA", TExpressaoSQL{std::string(cad::kProximaCategoria)}});
    }
    const TJSONValor* base64 = JSONGetValorCI(Linha.Objeto, "IMAGEM_BASE64");
    const std::string texto = base64 ? JSONValorTexto(base64) : std::string();
    if (!texto.empty()) {
        const std::size_t limite = LimiteImagemCategoria();
        // Four Base64 characters carry three bytes: a text far too long is refused undecoded.
        if (texto.size() / 4 * 3 > limite + 3) throw ImagemGrandeDemais(Numero, limite);
        std::string bytes;
        try {
            bytes = DecodificarBase64Bytes(texto);
        } catch (const std::exception&) {
            throw std::runtime_error(fmt::format("IMAGEM_BASE64 do item {} não é um texto Base64.", Numero));
        }
        if (bytes.size() > limite) throw ImagemGrandeDemais(Numero, limite);
        Linha.Campos.push_back({"IMAGEM", db::Value(db::Bytes{{bytes.begin(), bytes.end()}})});
    }
    RemoverPares(Linha.Objeto, "IMAGEM_BASE64");
}

db::Value ValorChave(const TJSONValor& Objeto, std::string_view Nome) {
    const TJSONValor* valor = JSONGetValorCI(Objeto, Nome);
    if (valor == nullptr || valor->is_null()) return db::Null{};
    return db::Value(JSONValorTexto(valor));
}

// A row that sets the printer keeps one row of its list, department and sub-department: otherwise
// the update would make several rows alike, which the table's unique key refuses.
void PrepararListaItem(TLinhaCatalogo& Linha, std::size_t) {
    if (JSONGetValorCI(Linha.Objeto, "COD_IMP") == nullptr) return;
    Linha.Antes.push_back({std::string(cad::ListaImpressaoItemUnico.Texto),
                           {{"cod_lista", ValorChave(Linha.Objeto, "COD_LISTA")},
                            {"cod_depart", ValorChave(Linha.Objeto, "COD_DEPART")},
                            {"cod_subdepart", ValorChave(Linha.Objeto, "COD_SUBDEPART")}}});
}

const TTabelaCatalogo kProdutos{"PRODUTO", {"COD_PROD"}, TModo::Atualizar};
const TTabelaCatalogo kCategorias{"PRODUTO_CATEGORIA", {"COD_CATEGORIA"}, TModo::AtualizarOuInserir};
const TTabelaCatalogo kObservacoes{"CMD_OBS", {"COD_OBS"}, TModo::AtualizarOuInserir, "COD_OBS"};
const TTabelaCatalogo kImpressoras{"CMD_IMPRESSAO", {"COD_IMP"}, TModo::AtualizarOuInserir, "COD_IMP"};
const TTabelaCatalogo kListaImpressao{
    "CMD_LISTA_IMPRESSAO", {"COD_LISTA"}, TModo::AtualizarOuInserir, "COD_LISTA"};
const TTabelaCatalogo kListaImpressaoItem{"CMD_LISTA_IMPRESSAO_ITEM",
                                          {"COD_LISTA", "COD_DEPART", "COD_SUBDEPART"},
                                          TModo::AtualizarOuInserir,
                                          "ID"};
const TTabelaCatalogo kConfigMobile{"CMD_CONFIG_MOBILE", {"ID"}, TModo::AtualizarOuInserir};
const TTabelaCatalogo kCmdRfid{"CMD_RFID", {"ID"}, TModo::AtualizarOuInserir, "ID"};

}  // namespace

void trabalho::PostProdutos(TConexaoBanco& Conexao, const TJSONValor& jaReq) {
    Gravar(Conexao, jaReq, kProdutos);
}

void trabalho::PostCategorias(TConexaoBanco& Conexao, const TJSONValor& jaReq) {
    Gravar(Conexao, jaReq, kCategorias, PrepararCategoria);
}

void trabalho::PostObservacoes(TConexaoBanco& Conexao, const TJSONValor& jaReq) {
    Gravar(Conexao, jaReq, kObservacoes);
}

void trabalho::PostImpressoras(TConexaoBanco& Conexao, const TJSONValor& jaReq) {
    Gravar(Conexao, jaReq, kImpressoras);
}

void trabalho::PostListaImpressao(TConexaoBanco& Conexao, const TJSONValor& jaReq) {
    Gravar(Conexao, jaReq, kListaImpressao);
}

void trabalho::PostListaImpressaoItem(TConexaoBanco& Conexao, const TJSONValor& jaReq) {
    Gravar(Conexao, jaReq, kListaImpressaoItem, PrepararListaItem);
}

void trabalho::PostConfigMobile(TConexaoBanco& Conexao, const TJSONValor& jaReq) {
    Gravar(Conexao, jaReq, kConfigMobile);
}

void trabalho::PostCmdRfid(TConexaoBanco& Conexao, const TJSONValor& jaReq) {
    Gravar(Conexao, jaReq, kCmdRfid);
}

}  // namespace vorn
