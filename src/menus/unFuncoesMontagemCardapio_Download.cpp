// The menu-assembly download (BaixarMontagemCardapioWeb): the cloud menu API's resources, one per
// menu-assembly table, written table by table.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "cloud/unCloudContrato.h"
#include "core/ComandosJSON.h"
#include "core/Texto.h"
#include "core/unArquivos.h"
#include "core/unFronteira.h"
#include "fiscal/unChaveAcesso.h"
#include "menus/unFuncoesMontagemCardapio_Server.h"
#include "platform/db/Conexao.h"
#include "platform/net/Url.h"
#include "sql/MontagemCardapio.h"
#include "tabs/unFuncComandas.h"

namespace vorn {

namespace {

// Selects the generator in GravarPasso: GerarSQLUpsert for InserirOuAtualizar, GerarSQLInsert for
// InserirSeFaltar, both given the step's key columns.
enum class TEscrita { InserirOuAtualizar, InserirSeFaltar };

// One table of the download, in download order.
struct TPassoMontagem {
    // Used in place of Recurso by every step when the download is complete.
    std::string_view RecursoCompleto;
    std::string_view Recurso;  // incremental: followed by "/" and the ids of the changed menus
    std::string_view Tabela;
    TEscrita Escrita;
    // Up to four key columns; unused slots stay empty, and GravarPasso drops them.
    std::array<std::string_view, 4> Chaves;   // empty names end the list
    std::array<std::string_view, 2> Remover;  // pairs the API sends that are no columns
    std::string_view Texto;
};

// Order matters: the first step (the menus) supplies the menu ids that the incremental mode
// appends to each later step's resource and that Confirmar reports at the end.
constexpr std::array<TPassoMontagem, 8> kPassos = {{
    {"cardapios/completo",
     "cardapios",
     "MONTAGEM_CARDAPIO",
     TEscrita::InserirOuAtualizar,
     {"id"},
     {},
     "Cardapio Atualizado; "},
    {"cardapios_produtos",
     "cardapios_produtos",
     "MONTAGEM_CARDAPIO_PRODUTO",
     TEscrita::InserirSeFaltar,
     {"id", "id_cardapio", "cod_prod"},
     {},
     "Cardapio Produto Atualizado; "},
    {"cardapios_etapas",
     "cardapios_etapas",
     "MONTAGEM_CARDAPIO_ETAPA",
     TEscrita::InserirSeFaltar,
     {"id", "id_cardapio", "id_etapa"},
     {},
     "Cardapio Etapa Atualizado; "},
    {"etapas_api",
     "etapas_api",
     "MONTAGEM_ETAPA",
     TEscrita::InserirOuAtualizar,
     {"id"},
     {"lista_ordem", "ordem_selected"},
     "Etapa Atualizado; "},
    {"etapas_itens",
     "etapas_itens",
     "MONTAGEM_ETAPA_ITEM",
     TEscrita::InserirOuAtualizar,
     {"id"},
     {"id_item"},
     "Etapa Item Atualizado; "},
    {"etapa_itens_obs",
     "etapa_itens_obs",
     "MONTAGEM_ETAPA_ITEM_OBS",
     TEscrita::InserirOuAtualizar,
     {"id"},
     {},
     "Etapa Item Obs Atualizado; "},
    {"etapas_produtos",
     "etapas_produtos",
     "MONTAGEM_ETAPA_PRODUTO",
     TEscrita::InserirSeFaltar,
     {"id", "id_etapa", "cod_prod"},
     {},
     "Etapa Produto Atualizado; "},
    {"etapa_itens_produto_add",
     "etapa_itens_produto_add",
     "MONTAGEM_ETAPA_ITEM_PRODUTO_ADD",
     TEscrita::InserirSeFaltar,
     {"id", "id_etapa", "id_etapa_item", "cod_prod"},
     {},
     "Etapa Item Produto Adicional Atualizado; "},
}};

// Every data resource hangs under this path of the API base, e.g. base +
// "v1/montagem/dados/cardapios_etapas/3,7".
constexpr std::string_view kDados = "v1/montagem/dados/";

// The id of a row of the API: a whole number (written as a number or as digits).
int IdDaLinha(const TJSONValor& objeto, std::string_view tabela) {
    // The "id" key is matched regardless of case; a row that is not an object has no id and ends
    // at the throw below.
    const TJSONValor* id = objeto.is_object() ? JSONGetValorCI(objeto, "id") : nullptr;
    try {
        if (id != nullptr && id->is_number_integer()) {
            const auto valor = id->get<std::int64_t>();
            // An integer outside the int range, such as 3000000000, falls through to the throw
            // instead of being narrowed.
            if (valor >= std::numeric_limits<int>::min() && valor <= std::numeric_limits<int>::max())
                return static_cast<int>(valor);
        } else if (id != nullptr && id->is_string()) {
            // Digits in a string are parsed too; any parse exception is swallowed so that every
            // failure reports the same message naming the table.
            return TextoParaInteiro(id->get<std::string>());
        }
    } catch (const std::exception&) {
    }
    // Reached from Passo before anything is written, so a single row without a usable id aborts
    // the whole step and the download.
    throw std::runtime_error(fmt::format("linha de {} sem id inteiro", tabela));
}

// SET IDENTITY_INSERT <table> ON for the life of this object; OFF again also when the writing fails
// (the setting belongs to the session, which the pool keeps).
class TInsercaoIdentidade {
  public:
    // The dialect gives an empty statement when it needs no identity switch; then nothing is
    // executed and nothing is undone at destruction.
    TInsercaoIdentidade(db::Conexao& Banco, std::string_view Tabela)
        : banco_(Banco),
          ligar_(Banco.dialect().identityInsert(Tabela, true)),
          desligar_(Banco.dialect().identityInsert(Tabela, false)) {
        if (!ligar_.empty()) banco_.execute(ligar_);
        ligado_ = !ligar_.empty();
    }
    // A destructor must not throw, so a failure to switch the setting off here is only logged at
    // level 0.
    ~TInsercaoIdentidade() {
        if (!ligado_) return;
        try {
            banco_.execute(desligar_);
        } catch (const std::exception& e) {
            GravaLog(std::string("Erro ao desligar a inserção de identidade: ") + e.what(), 0);
        }
    }
    TInsercaoIdentidade(const TInsercaoIdentidade&) = delete;
    TInsercaoIdentidade& operator=(const TInsercaoIdentidade&) = delete;

    // Called before commit so that a failure to switch off raises inside the transaction; clearing
    // ligado_ first keeps the destructor from trying again.
    void Desligar() {
        if (!ligado_) return;
        ligado_ = false;
        banco_.execute(desligar_);
    }

  private:
    db::Conexao& banco_;
    const std::string ligar_;
    const std::string desligar_;
    bool ligado_ = false;
};

// The rows of one table in one transaction: emptied first in the complete mode.
void GravarPasso(TConexaoBanco& Conexao, const TPassoMontagem& passo, const TJSONValor& linhas,
                 bool completo) {
    // Empty slots of the fixed array are skipped, e.g. {"id", "", "", ""} yields only "id".
    std::vector<std::string> chaves;
    for (const auto chave : passo.Chaves) {
        if (!chave.empty()) chaves.emplace_back(chave);
    }
    const std::string tabela(passo.Tabela);
    std::vector<TComandoSQL> comandos;
    if (passo.Escrita == TEscrita::InserirOuAtualizar) {
        // The commands are generated before the database is touched, so a generation error leaves
        // the table unchanged.
        GerarSQLUpsert(linhas, tabela, chaves, {}, comandos);
    } else {
        GerarSQLInsert(linhas, tabela, chaves, comandos);
    }

    const std::shared_ptr<db::Conexao> banco = Conexao.Banco();
    try {
        db::Transaction transacao(*banco);
        // The emptying runs inside the same transaction as the new rows, so it only takes effect
        // together with them at commit.
        if (completo) banco->execute("DELETE FROM " + tabela);
        // Switched on after the DELETE and before the inserts, which carry the API's own ids.
        TInsercaoIdentidade identidade(*banco, tabela);
        for (const TComandoSQL& comando : comandos) banco->execute(comando.Texto, comando.Parametros);
        identidade.Desligar();
        transacao.commit();
    } catch (const std::exception& e) {
        // Any database error, including from the commit or the identity switch, is raised with the
        // kErroExecutarComando prefix.
        throw std::runtime_error(kErroExecutarComando + std::string(e.what()));
    }
}

class TDownloadMontagem {
  public:
    // The settings are read once here, and base_ always ends with "/", so the paths below can be
    // appended directly.
    TDownloadMontagem(TConexaoBanco& Conexao, TRestPadrao& Rest, bool Completo)
        : conexao_(Conexao),
          rest_(Rest),
          completo_(Completo),
          servicos_(LerConfigServicosWeb()),
          base_(net::WithTrailingSlash(servicos_.CardapioURL)) {}

    std::string Executar() {
        // Logging in comes first; a login without a token throws before any table is downloaded.
        Entrar();
        std::string resultado;
        for (std::size_t i = 0; i < kPassos.size(); ++i) {
            // Step 0 is the menus; the result lists the text of each written step, e.g. "Cardapio
            // Atualizado; Etapa Atualizado; ".
            if (Passo(kPassos[i], i == 0)) resultado += kPassos[i].Texto;
        }
        // Confirmation happens only when the menus step brought rows; that step sets ids_ in both
        // modes.
        if (!ids_.empty()) Confirmar();
        return resultado;
    }

  private:
    void Entrar() {
        // The CNPJ comes from the store's own database rather than the settings, with punctuation
        // removed, e.g. "12.345/6" becomes "123456".
        const db::Result loja = conexao_.Consultar(sql::montagem::CNPJLoja);
        const std::string cnpj =
            loja.empty() ? std::string() : SomenteAlfanumericos(loja.at(0, "cnpj").toText());
        const TJSONValor corpo = {
            {"email", servicos_.CardapioEmail}, {"senha", servicos_.CardapioSenha}, {"cnpj", cnpj}};
        const TJSONValor resposta =
            rest_.ExecutaComandoRest(rmPOST, base_ + "v1/users/login/servico", nullptr, corpo, "JSON");
        // The token is read only from a first element that is an object; anything else counts as
        // no token.
        const std::string token = resposta.empty() || !resposta[0].is_object()
                                      ? std::string()
                                      : JSONValorTexto(JSONGetValorCI(resposta[0], "token"));
        if (token.empty()) {
            // The error carries the API's reason when the answer has one, and ends with a plain
            // "." otherwise.
            const std::string motivo = TRestPadrao::MotivoResposta(resposta);
            throw std::runtime_error("o login na API de cardápio não trouxe o token" +
                                     (motivo.empty() ? std::string(".") : ": " + motivo));
        }
        // Only the Authorization header is sent with the data requests and the confirmation.
        cabecalho_ = {{"Authorization", "Bearer " + token}};
    }

    // Downloads and writes one table; false when the step was skipped or its answer refused.
    bool Passo(const TPassoMontagem& passo, bool cardapios) {
        std::string recurso;
        // The complete mode fetches the full resource for every table regardless of menu ids.
        if (completo_) {
            recurso = passo.RecursoCompleto;
        } else if (cardapios) {
            recurso = passo.Recurso;
        } else if (ids_.empty()) {
            // In incremental mode, when no menus changed, every later table is skipped and the
            // download writes nothing more.
            return false;
        } else {
            // The ids are joined by commas, e.g. "cardapios_produtos/3,7".
            recurso = std::string(passo.Recurso) + "/" + TextoIds();
        }
        TJSONValor linhas = rest_.ExecutaComandoRest(rmGET, base_ + std::string(kDados) + recurso, cabecalho_,
                                                     nullptr, "JSON");
        // A refused answer skips the step without writing; on the menus step it also leaves ids_
        // empty, so the incremental later steps are skipped.
        if (!TRestPadrao::IsValidResponse(linhas)) return false;
        for (const auto nome : passo.Remover) {
            // Pairs named in Remover are dropped from every row so the generated SQL names only
            // real columns.
            if (!nome.empty()) JSONArrayRemoverCampo(linhas, nome);
        }
        std::vector<int> ids;
        // Ids are checked for every table, but only the menus step keeps them.
        for (const TJSONValor& linha : linhas) ids.push_back(IdDaLinha(linha, passo.Tabela));
        GravarPasso(conexao_, passo, linhas, completo_);
        // Set only after the rows were written, so menus that failed to write are never confirmed
        // to the API.
        if (cardapios) ids_ = std::move(ids);
        return true;
    }

    // E.g. {3, 7, 12} becomes "3,7,12".
    std::string TextoIds() const { return fmt::format("{}", fmt::join(ids_, ",")); }

    void Confirmar() {
        // The body is {"atualizados": [3, 7]}: the ids of the menus just written.
        const TJSONValor corpo = {{"atualizados", ids_}};
        const std::string texto = corpo.dump();
        const TJSONValor resposta = rest_.ExecutaComandoRest(
            rmPOST, base_ + std::string(kDados) + "cardapios/atualizados", cabecalho_, corpo, "JSON");
        GravaLog("Cardápios atualizados: " + texto, 1);
        // The answer is only logged; a refusal here does not fail the download.
        GravaLog("Cardápios atualizados [resposta]: " + TRestPadrao::CitarResposta(resposta), 1);
    }

    TConexaoBanco& conexao_;
    TRestPadrao& rest_;
    const bool completo_;
    const TConfigServicosWeb servicos_;  // one reading for the whole download
    const std::string base_;
    TJSONValor cabecalho_;
    std::vector<int> ids_;
};

}  // namespace

std::string trabalho::BaixarMontagemCardapioWeb(TConexaoBanco& Conexao, TRestPadrao& Rest,
                                                const std::string& chk_limpar) {
    // Only exactly "T" selects the complete download; any other value, including an empty one,
    // runs the incremental one.
    const bool completo = chk_limpar == "T";
    if (completo) {
        GravaLog("Baixando a Montagem de Cardapio da Web completa...", 0);
    } else {
        GravaLog("Baixando a Montagem de Cardapio da Web...", 1);
    }
    // Exceptions from the login or a step propagate out of this function; only the wrapper below
    // turns them into an answer.
    const std::string resultado = TDownloadMontagem(Conexao, Rest, completo).Executar();
    if (!resultado.empty()) GravaLog(resultado, 1);
    return resultado;
}

std::string BaixarMontagemCardapioWeb(TConexaoBanco& Conexao, TRestPadrao& Rest,
                                      const std::string& chk_limpar) {
    // This wrapper hands any failure of the work to ResponderOuErro under kErroBaixarMontagem
    // instead of raising.
    return ResponderOuErro(kErroBaixarMontagem,
                           [&] { return trabalho::BaixarMontagemCardapioWeb(Conexao, Rest, chk_limpar); });
}

}  // namespace vorn
