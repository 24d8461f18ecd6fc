/*
 * Builds the cart module's database schema: the tables it declares and the additions that give
 * older copies of those tables, and a few tables not declared here, the same shape. Tables
 * produces the full declarations. Additions reads that list so that the nfe_sat_documento columns
 * it adds copy the declared definitions through AddDeclared. Build must therefore make the tables
 * before the additions. CartSchema builds the result once and hands out the same read-only object
 * on every call.
 */
#include "sql/CartSchema.h"

#include <stdexcept>
#include <utility>

namespace vorn::sql {

// The helpers of this schema (named, so the schemas can share a translation unit).
namespace esquema_carrinho {

// Pairs a key name with its column list; used for primary keys, unique keys and the key added
// later on the marketplace items.
Key K(std::string name, std::vector<std::string> columns) {
    return Key{std::move(name), std::move(columns)};
}

// The card data of a payment, as the SAT document stores it; order reception writes the same
// columns into the NF-e document.
std::vector<Column> CardColumns() {
    // One list serves two tables: NfeSatDocumento declares these columns, and Additions adds them
    // to nfe_documento_eletronico. A new card column also reaches older SAT tables only when its
    // name is added to the list in Additions, since that list is written out by name.
    return {Int("tipo_cartao"),         Varchar("bandeira", 50), Varchar("cod_rede", 2),
            Varchar("flg_dc", 1),       Varchar("nsu", 25),      Varchar("rede_adquirente", 50),
            Varchar("autorizacao", 10), Varchar("parcelas", 1),  Varchar("cnpj_adquirente", 14),
            Varchar("num_cartao", 16)};
}

// None of the card columns or json_config are declared here; the NF-e table gets them only through
// Additions. The two defaults carry fixed constraint names.
Table NfeDocumentoEletronico() {
    return Table{"nfe_documento_eletronico",
                 {Int("autonum").Identity(),
                  Int("cod_vnd_nota"),
                  Int("cod_fun"),
                  Int("cod_cli"),
                  Int("seq_cxa"),
                  Varchar("id", 32).NotNull(),
                  DateTime("data_emissao"),
                  DateTime("data_resposta"),
                  Int("nf_modelo"),
                  Varchar("flg_tipo_documento", 1),
                  Xml("documento_xml_envio"),
                  Xml("documento_xml_resposta"),
                  Varchar("status_envio", 1),
                  Int("cod_resposta"),
                  Varchar("txt_resposta", 255),
                  Int("nf_numero"),
                  Varchar("nf_serie", 10),
                  Varchar("nf_chave", 44),
                  Int("cod_sessao"),
                  Int("cod_sessao_consulta"),
                  Int("cod_versao_app"),
                  Varchar("txt_msg_erro", 255),
                  Varchar("flg_gerar_venda", 1),
                  Int("modelo_contingencia"),
                  Varchar("flg_cancelar", 1),
                  Varchar("id_contingencia", 32),
                  Varchar("msg_interativa", 100),
                  Varchar("chk_assinar", 1).Default("F", "DF_nfe_documento_eletronico_chk_assinar"),
                  Varchar("chk_finalizado", 1).Default("F", "DF_nfe_documento_eletronico_chk_finalizado")},
                 K("pk_documento_eletronico", {"autonum"}),
                 {},
                 {}};
}

// Keyed by COD_VND_NOTA, so each sale note has at most one SAT document, unlike the NF-e table,
// which is keyed by its identity column.
Table NfeSatDocumento() {
    std::vector<Column> columns{Int("AUTONUM").Identity(),
                                Int("COD_VND_NOTA").NotNull(),
                                DateTime("DATA_EMISSAO"),
                                Xml("DOCUMENTO_XML"),
                                Varchar("FLG_ENVIADA", 1),
                                Int("COD_RESPOSTA"),
                                Varchar("RESPOSTA", 255),
                                DateTime("DATA_RESPOSTA"),
                                Varchar("SAT_SERIE", 10),
                                Int("SAT_CFE"),
                                Varchar("NF_CHAVE", 44),
                                Varchar("FLG_TIPO", 1),
                                Int("COD_SESSAO"),
                                Int("COD_SESSAO_CONSULTA"),
                                Int("COD_VERSAO"),
                                Int("COD_VERSAO_SAT"),
                                Varchar("ID", 32),
                                Int("cod_fun"),
                                Int("cod_cli"),
                                Int("seq_cxa"),
                                Varchar("flg_gerar_venda", 1),
                                Varchar("chk_assinar", 1)};
    // The card columns go after chk_assinar and before json_config and chk_finalizado; the order
    // of the vector is the order in which the columns are declared.
    for (auto& c : CardColumns()) columns.push_back(std::move(c));
    columns.push_back(VarcharMax("json_config"));
    columns.push_back(Varchar("chk_finalizado", 1));
    return Table{"nfe_sat_documento", std::move(columns), K("PK_nfe_sat_fiscal", {"COD_VND_NOTA"}), {}, {}};
}

// The tables in declaration order: the two fiscal document tables, then transactions, cart work
// rows, marketplace data, mobile item cancellations and device tokens.
std::vector<Table> Tables() {
    std::vector<Table> t;
    t.push_back(NfeDocumentoEletronico());
    t.push_back(NfeSatDocumento());

    // The unique key allows one transaction per DOCUMENTO within a NUM_SESSAO.
    t.push_back(Table{"CMD_TRANSACAO",
                      {Int("ID").Identity(), DateTime("DATA_HORA").DefaultNow("DF_CMD_TRANSACAO_DATA_HORA"),
                       Int("DOCUMENTO").NotNull(), Int("NUM_COMANDA"), Varchar("NUM_SESSAO", 32),
                       Varchar("CHK_OPER_CANCELADA", 1), Text("DADOS")},
                      K("PK_CMD_TRANSACAO", {"ID"}),
                      {K("UK_CMD_TRANSACAO", {"DOCUMENTO", "NUM_SESSAO"})},
                      {}});

    t.push_back(Table{"TEF_TRANSACAO",
                      {Int("ID").Identity(), DateTime("DATA_HORA").DefaultNow("DF_TEF_TRANSACAO_DATA_HORA"),
                       Varchar("NUM_SESSAO", 32), Varchar("TIPO_TRANSACAO", 10),
                       Varchar("CHK_OPER_CANCELADA", 1), Text("DADOS")},
                      K("PK_TEF_TRANSACAO", {"ID"}),
                      {K("UK_TEF_TRANSACAO", {"ID"})},
                      {}});

    // One work row per order and item number. The promotion query S48 reads these rows by
    // id_pedido. qtde_promo is not declared here and comes from the last addition.
    t.push_back(Table{
        "AUX_CARRINHO_ITENS",
        {Int("autonum").Identity(), Varchar("id_pedido", 32), Int("item"), Int("cod_prod"), Float("qtde"),
         Float("vlr_preco_unit"), Float("vlr_desconto"), Varchar("flg_tipo_promocao", 1)},
        K("PK_AUX_CARRINHO_ITENS", {"autonum"}),
        {K("UK_AUX_CARRINHO_ITENS", {"id_pedido", "item"})},
        {}});

    // An order is unique per api and order_id, so the same order id may exist under two different
    // APIs.
    t.push_back(Table{
        "MARKETPLACE_PEDIDOS",
        {Int("id").Identity(), Varchar("api", 30), Varchar("order_id", 255), Varchar("order_status", 30),
         DateTime("data"), Varchar("flg_status", 1), Varchar("flg_vinc", 1), Int("doc_vinc")},
        K("PK_MARKETPLACE_PEDIDOS", {"id"}),
        {K("UK_MARKETPLACE_PEDIDOS", {"api", "order_id"})},
        {}});

    // The unique key declared here is dropped and replaced by a wider key in Additions.
    t.push_back(
        Table{"MARKETPLACE_PEDIDOS_ITEM",
              {Int("id").Identity(), Varchar("api", 30), Varchar("order_id", 255), Varchar("item_id", 255),
               Varchar("descricao", 255), Float("quantidade"), Float("vlr_preco_unitario"),
               Float("vlr_preco_total"), Float("fator_peso"), Varchar("fator_tipo", 10)},
              K("PK_MARKETPLACE_PEDIDOS_ITEM", {"id"}),
              {K("UK_MARKETPLACE_PEDIDOS_ITEM", {"api", "order_id", "item_id"})},
              {}});

    t.push_back(
        Table{"MARKETPLACE_PRODUTOS",
              {Int("id").Identity(), Varchar("api", 30), Varchar("id_produto", 255),
               Varchar("descricao", 255), Int("cod_prod"), Varchar("id_categoria", 255),
               Varchar("categoria_descricao", 255), Float("perc_acrescimo"), Float("vlr_preco_market")},
              K("PK_MARKETPLACE_PRODUTOS", {"id"}),
              {K("UK_MARKETPLACE_PRODUTOS", {"api", "id_produto"})},
              {}});

    t.push_back(Table{"MARKETPLACE_PEDIDOS_PGTO",
                      {Int("id").Identity(), Varchar("api", 30), Varchar("order_id", 255), Int("pgto_id"),
                       Varchar("metodo", 30), Varchar("tipo", 30), Varchar("bandeira", 30),
                       Float("valor_pago"), Float("valor_pendente"), Float("valor_troco")},
                      K("PK_MARKETPLACE_PEDIDOS_PGTO", {"id"}),
                      {K("UK_MARKETPLACE_PEDIDOS_PGTO", {"api", "order_id", "pgto_id"})},
                      {}});

    t.push_back(Table{"MARKETPLACE_CONFIG",
                      {Int("id").Identity(), Varchar("api", 30), Int("cod_bandeira")},
                      K("PK_MARKETPLACE_CONFIG", {"id"}),
                      {K("UK_MARKETPLACE_CONFIG", {"api"})},
                      {}});

    // Has no unique key, so the same item may be recorded as cancelled more than once.
    t.push_back(Table{"vnd_item_cancel_mobile",
                      {Int("autonum").Identity(), Varchar("id", 32), Int("cod_func"), Int("cod_func_cancel"),
                       DateTime("data_emissao"), DateTime("hora_emissao"), Int("cod_prod"),
                       Numeric("qtde_saida", 18, 3), Float("vlr_preco_unit"), Float("vlr_preco_total")},
                      K("PK_vnd_item_cancel_mobile", {"autonum"}),
                      {},
                      {}});

    // The key is the 8-character id itself, not an identity column, so whoever inserts a row must
    // supply the id.
    t.push_back(Table{"device_token",
                      {Varchar("id", 8).NotNull(), Varchar("tipo_device", 1), Varchar("chk_ativo", 1)},
                      K("PK_device_token", {"id"}),
                      {},
                      {}});
    return t;
}

// Builds an addition from a column written out here, not taken from a declared table.
AddColumn Add(std::string table, Column column) {
    return AddColumn{std::move(table), std::move(column), false};
}

// A column as our table declares it (the additions give an older table the same shape).
AddColumn AddDeclared(const std::vector<Table>& tables, std::string_view table, std::string_view column) {
    // Looks up the named table by case-insensitive name, then the column within it. It returns the
    // declared definition under the name passed in, with the table's declared spelling. For
    // example, "cod_fun" yields nfe_sat_documento's Int("cod_fun"). A name that no declared table
    // has throws, so a misspelt entry fails the first time the schema is built.
    for (const auto& t : tables) {
        if (EqualsNoCase(t.name, table)) {
            if (const Column* c = t.FindColumn(column))
                return AddColumn{t.name, c->Renamed(std::string(column)), false};
        }
    }
    throw std::logic_error("unknown column in cart schema");
}

// The additions, in the order they are listed. Some target tables that Tables does not declare
// (tef_bandeiras).
std::vector<Addition> Additions(const std::vector<Table>& tables) {
    std::vector<Addition> a;
    // json_config and the card columns are absent from the NF-e declaration, so these additions
    // are their only source.
    a.emplace_back(Add("nfe_documento_eletronico", VarcharMax("json_config")));
    // Order reception and the payment look-up read and write the card data of NF-e documents too.
    for (auto& c : CardColumns()) a.emplace_back(Add("nfe_documento_eletronico", std::move(c)));

    // Each listed column must exist in the nfe_sat_documento declaration, or AddDeclared throws.
    // Its type and size then always match the declaration, e.g. nsu stays Varchar 25 in both.
    for (const char* c :
         {"id", "cod_fun", "cod_cli", "seq_cxa", "flg_gerar_venda", "chk_assinar", "tipo_cartao", "bandeira",
          "cod_rede", "flg_dc", "nsu", "rede_adquirente", "autorizacao", "parcelas", "cnpj_adquirente",
          "num_cartao", "chk_finalizado", "json_config"}) {
        a.emplace_back(AddDeclared(tables, "nfe_sat_documento", c));
    }

    // Columns that older marketplace_pedidos tables lack; none of them is in the declaration at
    // the top.
    const std::string pedidos = "marketplace_pedidos";
    for (auto& c : std::vector<Column>{Varchar("flg_canc_origem", 1),
                                       Varchar("sigla_tipo_pedido", 3),
                                       Int("num_pedido"),
                                       DateTime("hora_pedido"),
                                       DateTime("data_entrega"),
                                       Varchar("ent_cep", 8),
                                       Varchar("ent_endereco", 255),
                                       Varchar("ent_numero", 10),
                                       Varchar("ent_bairro", 50),
                                       Varchar("ent_complemento", 255),
                                       Float("vlr_taxa"),
                                       Float("vlr_subtotal"),
                                       Float("vlr_entrega"),
                                       Float("vlr_desconto"),
                                       Float("vlr_total"),
                                       Varchar("cliente_nome", 255),
                                       Varchar("obs", 255),
                                       Varchar("ent_uf", 2),
                                       Varchar("ent_cidade", 50),
                                       Varchar("cliente_telefone", 50),
                                       Varchar("atend_nome", 50),
                                       Varchar("entregue_pelo", 20),
                                       Varchar("cod_coleta", 20),
                                       Varchar("cliente_cpf", 14),
                                       Varchar("localizador", 50),
                                       Float("vlr_desconto_merchant")}) {
        a.emplace_back(Add(pedidos, std::move(c)));
    }

    // item_id_principal is added here, before the key that uses it is created further down.
    for (auto& c : std::vector<Column>{Varchar("obs", 255), Int("cod_pdv"), Varchar("item_id_principal", 255),
                                       Varchar("item_code", 255), Varchar("flg_status", 1)}) {
        a.emplace_back(Add("marketplace_pedidos_item", std::move(c)));
    }
    a.emplace_back(Add("marketplace_config", Varchar("flg_tipo_op", 1)));
    a.emplace_back(Add("marketplace_produtos", Float("peso")));
    a.emplace_back(Add("marketplace_produtos", Varchar("ean", 20)));

    // A marketplace order may repeat an item id under different main items.
    a.emplace_back(DropConstraint{"MARKETPLACE_PEDIDOS_ITEM", "UK_MARKETPLACE_PEDIDOS_ITEM"});
    // Placed after the drop of the three-column key and after the addition of item_id_principal.
    // The new four-column key then allows one item_id to repeat under different main items of the
    // same order.
    a.emplace_back(AddUniqueKey{
        "MARKETPLACE_PEDIDOS_ITEM",
        Key{"UK2_MARKETPLACE_PEDIDOS_ITEM", {"api", "order_id", "item_id", "item_id_principal"}}});

    // tef_bandeiras is not among the tables declared in this schema; only these three columns are
    // described for it.
    a.emplace_back(Add("tef_bandeiras", Varchar("CHK_ATIVO", 1)));
    a.emplace_back(Add("tef_bandeiras", Varchar("CHK_EXIBIR_CAIXA", 1)));
    a.emplace_back(Add("tef_bandeiras", Int("ID_IMAGEM")));
    // The only place qtde_promo appears, because the AUX_CARRINHO_ITENS declaration does not
    // include it.
    a.emplace_back(Add("AUX_CARRINHO_ITENS", Float("qtde_promo")));
    return a;
}

// Tables first: Additions reads the finished table list to copy declared columns.
Schema Build() {
    Schema s;
    s.tables = Tables();
    s.additions = Additions(s.tables);
    s.explicitStorageOptions = true;
    return s;
}

}  // namespace esquema_carrinho

// A function-local static is initialised once, even under concurrent first calls. If Build throws
// (an unknown column in AddDeclared), the exception leaves this call and the next call tries to
// build again.
const Schema& CartSchema() {
    static const Schema schema = esquema_carrinho::Build();  // built once, read-only afterwards
    return schema;
}

}  // namespace vorn::sql
