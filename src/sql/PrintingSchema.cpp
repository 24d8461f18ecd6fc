#include "sql/PrintingSchema.h"

#include <stdexcept>
#include <utility>

namespace vorn::sql {

// The helpers of this schema (named, so the schemas can share a translation unit).
namespace esquema_impressao {

Key PK(std::string name, std::vector<std::string> columns) {
    return Key{std::move(name), std::move(columns)};
}
Key UK(std::string name, std::vector<std::string> columns) {
    return Key{std::move(name), std::move(columns)};
}

std::vector<Table> Tables() {
    std::vector<Table> t;

    t.push_back(Table{"PRODUTO_CATEGORIA",
                      {Int("COD_CATEGORIA").NotNull(), Varchar("DESCRICAO", 50), Int("ORDEM"),
                       VarbinaryMax("IMAGEM"), Varchar("CHK_ATIVO", 1).Default("T")},
                      PK("PK_PRODUTO_CATEGORIA", {"COD_CATEGORIA"}),
                      {},
                      {}});

    t.push_back(Table{"CMD_OBS",
                      {Int("COD_OBS").Identity(), Varchar("OBSERVACAO", 100), Int("ID_DEPARTAMENTO"),
                       Int("ID_SUB_DEPARTAMENTO"), Varchar("CHK_ATIVO", 1).Default("T")},
                      PK("", {"COD_OBS"}),
                      {},
                      {}});

    t.push_back(Table{"CMD_IMPRESSAO",
                      {Int("COD_IMP").Identity(), Varchar("DESCRICAO", 50), Varchar("PORTA_IMPRESSAO", 128),
                       Int("COLUNAS"), Int("ESP_RODAPE"), Varchar("FONTE_NOME", 50), Int("FONTE_TAMANHO"),
                       Varchar("FONTE_ESTILO", 50), Varchar("CHK_ATIVO", 1).Default("T")},
                      PK("PK_CMD_IMPRESSAO", {"COD_IMP"}),
                      {},
                      {}});

    t.push_back(
        Table{"CMD_LISTA_IMPRESSAO",
              {Int("COD_LISTA").Identity(), Varchar("DESCRICAO", 50), Varchar("CHK_ATIVO", 1).Default("T")},
              PK("PK_CMD_LISTA_IMPRESSAO", {"COD_LISTA"}),
              {},
              {}});

    t.push_back(
        Table{"CMD_LISTA_IMPRESSAO_ITEM",
              {Int("COD_LISTA").NotNull(), Int("COD_DEPART"), Int("COD_SUBDEPART"), Int("COD_IMP"),
               Varchar("CHK_ATIVO", 1).Default("T"), Int("ID").Identity()},
              PK("", {"ID"}),
              {UK("UK2_CMD_LISTA_IMPRESSAO_ITEM", {"COD_LISTA", "COD_DEPART", "COD_SUBDEPART", "COD_IMP"})},
              {ForeignKey{"FK_CMD_LISTA_IMPRESSAO_ITEM_CMD_LISTA_IMPRESSAO",
                          {"COD_LISTA"},
                          "CMD_LISTA_IMPRESSAO",
                          {"COD_LISTA"}}}});

    t.push_back(Table{"CMD_CONFIG_MOBILE",
                      {Int("ID").NotNull(),
                       Int("QTDE_MESA"),
                       Varchar("TIPO_ESTAB", 50),
                       Char("CALC_COMB", 3),
                       VarcharMax("LISTA_DEPARTAMENTOS"),
                       VarcharMax("LISTA_SUBDEPARTAMENTOS"),
                       Int("ESPACOS_IMPRESSAO"),
                       Char("CARTAO_MESA", 1),
                       VarcharMax("DEPARTAMENTOS_COMBINADOS"),
                       Char("IMPRIMIR", 1),
                       Char("IMPRIMIRPOR", 1),
                       Int("FAIXA_INICIAL"),
                       Int("FAIXA_FINAL"),
                       Varchar("ATENDENTE", 50),
                       Char("COMBINADO", 1),
                       Int("COD_CLIENTE"),
                       Char("CHK_CANCELA_ITEM", 1).Default("N"),
                       Char("IMPRIMIR_AUTO", 1),
                       Char("VERIFICA_SENHA_LOGIN", 1),
                       Char("VERIFICA_QUEBRA_IMPRESSAO", 1),
                       Char("CATRACA", 1),
                       Char("CHK_CANCELA_ITEM_IMPRESSO", 1),
                       Char("CHK_QUALIFICAR_PEDIDO", 1),
                       Char("IMPRIMIR_APOS_INSERIR", 1),
                       Char("CHK_LOGIN_CANCELA_ITEM", 1),
                       VarcharMax("CONFIG_JSON")},
                      PK("", {"ID"}),
                      {},
                      {}});

    t.push_back(Table{"CMD_RFID",
                      {Int("id").Identity(), Varchar("serial", 32).NotNull(), Int("num_comanda"),
                       Varchar("chk_ativo", 1).NotNull().Default("T", "DF_cmd_rfid_chk_ativo")},
                      PK("PK_cmd_rfid", {"id"}),
                      {},
                      {}});

    t.push_back(Table{
        "IMP_CONTROLE",
        {Int("ID").Identity(), DateTime("DATA").NotNull(), Int("ID_TABELA").NotNull(),
         Varchar("TIPO_IMPRESSAO", 25).NotNull(), Varchar("DOCUMENTO", 50).NotNull(),
         Varchar("FLG_IMPRESSAO", 1), Varchar("RESPOSTA", 255), Varchar("IMPRESSORA", 50), Int("COD_LISTA")},
        PK("PK_IMP_CONTROLE", {"ID"}),
        {UK("UK_IMP_CONTROLE", {"ID_TABELA", "TIPO_IMPRESSAO", "DOCUMENTO"})},
        {}});

    t.push_back(
        Table{"gce_produto",
              {Int("cod_prod").NotNull(), Int("id_imagem"), Float("tara_balanca"), Varchar("chave_ia", 20)},
              PK("PK_gce_produto", {"cod_prod"}),
              {},
              {}});

    t.push_back(Table{
        "MIDIA_DEVICE",
        {Int("COD_DEVICE").NotNull(), Varchar("IMEI", 30), Varchar("DESCRICAO", 30), Varchar("TOKEN", 50)},
        PK("PK_MIDIA_DEVICE", {"COD_DEVICE"}),
        {},
        {}});

    t.push_back(
        Table{"MIDIA_DEVICE_DEPART",
              {Int("COD_DEVICE").NotNull(), Int("COD_DEPART").NotNull(), Int("COD_SUBDEPART"),
               Int("COD_PROD"), Float("TEMPO_PRIORIDADE1"), Float("TEMPO_PRIORIDADE2"),
               Float("TEMPO_PRIORIDADE1_RETIRADA"), Float("TEMPO_PRIORIDADE2_RETIRADA")},
              std::nullopt,
              {UK("UK_MIDIA_DEVICE_DEPART", {"COD_DEVICE", "COD_DEPART", "COD_SUBDEPART", "COD_PROD"})},
              {}});

    t.push_back(Table{
        "MONTAGEM_CARDAPIO",
        {Int("id").Identity(), Varchar("nome", 50).NotNull(), Varchar("descricao", 255),
         Varchar("dia_semana", 10), Time("hora_inicio", 7), Time("hora_fim", 7), Varchar("chk_ativo", 1)},
        PK("PK_MONTAGEM_CARDAPIO", {"id"}),
        {},
        {}});

    t.push_back(Table{"MONTAGEM_CARDAPIO_ETAPA",
                      {Int("id").Identity(), Int("id_cardapio").NotNull(), Int("id_etapa").NotNull()},
                      PK("PK_MONTAGEM_CARDAPIO_ETAPA", {"id"}),
                      {UK("UK_MONTAGEM_CARDAPIO_ETAPA", {"id_cardapio", "id_etapa"})},
                      {}});

    t.push_back(Table{"MONTAGEM_ETAPA",
                      {Int("id").Identity(), Varchar("nome", 50).NotNull(), Varchar("descricao", 255),
                       Int("min_escolha"), Int("max_escolha"), Int("ordem"), Varchar("chk_ativo", 1)},
                      PK("PK_MONTAGEM_ETAPA", {"id"}),
                      {},
                      {}});

    t.push_back(Table{"MONTAGEM_ETAPA_ITEM",
                      {Int("id").Identity(), Int("id_etapa").NotNull(), Varchar("nome", 50).NotNull(),
                       Varchar("descricao", 255), Int("ordem"), Varchar("chk_ativo", 1),
                       Varchar("chk_default", 1), Varchar("chk_exclusivo", 1)},
                      PK("PK_MONTAGEM_ETAPA_ITEM", {"id"}),
                      {},
                      {}});

    t.push_back(Table{"MONTAGEM_ETAPA_ITEM_OBS",
                      {Int("id").Identity(), Int("id_etapa_item").NotNull(), Varchar("obs", 255).NotNull(),
                       Int("ordem"), Varchar("chk_ativo", 1)},
                      PK("PK_MONTAGEM_ETAPA_ITEM_OBS", {"id"}),
                      {},
                      {}});

    t.push_back(Table{"MONTAGEM_ETAPA_ITEM_PRODUTO_ADD",
                      {Int("id").Identity(), Int("id_etapa").NotNull(), Int("id_etapa_item").NotNull(),
                       Int("cod_prod").NotNull()},
                      PK("PK_MONTAGEM_ETAPA_ITEM_PRODUTO_ADD", {"id"}),
                      {UK("UK_MONTAGEM_ETAPA_ITEM_PRODUTO_ADD", {"id_etapa", "id_etapa_item", "cod_prod"})},
                      {}});

    t.push_back(Table{"MONTAGEM_CARDAPIO_PRODUTO",
                      {Int("id").Identity(), Int("id_cardapio").NotNull(), Int("cod_prod").NotNull()},
                      PK("PK_MONTAGEM_CARDAPIO_PRODUTO", {"id"}),
                      {UK("UK_MONTAGEM_CARDAPIO_PRODUTO", {"id_cardapio", "cod_prod"})},
                      {}});

    t.push_back(Table{"MONTAGEM_ETAPA_PRODUTO",
                      {Int("id").Identity(), Int("id_etapa").NotNull(), Int("cod_prod").NotNull()},
                      PK("PK_MONTAGEM_ETAPA_PRODUTO", {"id"}),
                      {UK("UK_MONTAGEM_ETAPA_PRODUTO", {"id_etapa", "cod_prod"})},
                      {}});

    t.push_back(Table{"PRODUTO_TARA",
                      {Int("cod_prod").NotNull(), Float("vlr_tara")},
                      PK("PK_produto_tara", {"cod_prod"}),
                      {},
                      {}});

    t.push_back(Table{"VINC_PRODUTO_OBS",
                      {Int("ID").Identity(), Int("ID_DOCUMENTO").NotNull(), Int("ID_OBS").NotNull(),
                       Int("ID_NUM_ITEM").NotNull()},
                      PK("PK_VINC_PRODUTO_OBS", {"ID"}),
                      {},
                      {}});

    t.push_back(Table{"PRODUTO_ETIQUETA",
                      {Int("COD_PROD").NotNull(), Varchar("NOME_ETIQUETA", 30),
                       Varchar("COMPOSICAO_ETIQUETA", 255), Varchar("CHK_ATUALIZA_IMG", 1)},
                      PK("", {"COD_PROD"}),
                      {},
                      {}});

    t.push_back(Table{"MESA_STATUS",
                      {Int("MESA").NotNull(), Varchar("FLG_STATUS", 1), DateTime("DATA_ATUALIZACAO")},
                      PK("PK_MESA_STATUS", {"MESA"}),
                      {},
                      {}});
    return t;
}

// A column of one of our tables, added as the table declares it.
AddColumn Add(const std::vector<Table>& tables, std::string_view table, std::string_view column) {
    for (const auto& t : tables) {
        if (EqualsNoCase(t.name, table)) {
            if (const Column* c = t.FindColumn(column)) return AddColumn{t.name, *c, false};
        }
    }
    throw std::logic_error("unknown column in printing schema");
}

AddColumn Add(std::string table, Column column) {
    return AddColumn{std::move(table), std::move(column), false};
}

std::vector<Addition> Additions(const std::vector<Table>& tables) {
    std::vector<Addition> a;
    a.emplace_back(Add("PRODUTO", Int("COD_CATEGORIA")));

    for (const char* c : {"ID_DEPARTAMENTO", "ID_SUB_DEPARTAMENTO", "CHK_ATIVO"})
        a.emplace_back(Add(tables, "CMD_OBS", c));
    for (const char* c :
         {"COLUNAS", "ESP_RODAPE", "FONTE_NOME", "FONTE_TAMANHO", "FONTE_ESTILO", "CHK_ATIVO"}) {
        a.emplace_back(Add(tables, "CMD_IMPRESSAO", c));
    }
    a.emplace_back(Add(tables, "CMD_LISTA_IMPRESSAO", "CHK_ATIVO"));
    a.emplace_back(Add(tables, "CMD_LISTA_IMPRESSAO_ITEM", "CHK_ATIVO"));

    // Installations from before the identity key: the former unique key goes first, because SQL Server
    // refuses to alter a column that a unique constraint uses; then COD_LISTA becomes NOT NULL (under the
    // same test as the identity, so it runs in the one start that adds it), then the identity key, then
    // the new unique key.
    a.emplace_back(DropConstraint{"CMD_LISTA_IMPRESSAO_ITEM", "UK_CMD_LISTA_IMPRESSAO_ITEM"});
    a.emplace_back(AlterColumn{"CMD_LISTA_IMPRESSAO_ITEM", Int("COD_LISTA").NotNull(),
                               ExistenceTest::ColumnMissing("CMD_LISTA_IMPRESSAO_ITEM", "ID")});
    a.emplace_back(AddColumn{"CMD_LISTA_IMPRESSAO_ITEM", Int("ID").Identity(), true});
    a.emplace_back(AddUniqueKey{
        "CMD_LISTA_IMPRESSAO_ITEM",
        Key{"UK2_CMD_LISTA_IMPRESSAO_ITEM", {"COD_LISTA", "COD_DEPART", "COD_SUBDEPART", "COD_IMP"}}});

    a.emplace_back(Add(tables, "CMD_CONFIG_MOBILE", "CONFIG_JSON"));
    a.emplace_back(Add("CMD_RFID", Varchar("serial_rfid", 32)));
    a.emplace_back(Add("CMD_RFID", Varchar("serial_nfc", 32)));

    a.emplace_back(Add("CMD_ITEM", Int("ID_ITEM_CARDAPIO")));
    a.emplace_back(Add("CMD_ITEM", Varchar("CHK_PRECO_COMANDA", 1)));
    a.emplace_back(Add("CMD_ITEM", Varchar("FLG_STATUS_PREPARO", 1).Default("A")));
    a.emplace_back(Add("CMD_ITEM", Varchar("CHK_RETIRADA", 1)));
    // The OBS columns are widened in the start that adds COD_ASSOCIA: the changes come before the
    // addition, because the addition ends the test that guards them.
    const auto withoutAssocia = ExistenceTest::ColumnMissing("CMD_ITEM", "COD_ASSOCIA");
    a.emplace_back(AlterColumn{"CMD_ITEM", Varchar("OBS", 255), withoutAssocia});
    a.emplace_back(AlterColumn{"CMD_NOTA", Varchar("OBS", 255), withoutAssocia});
    a.emplace_back(Add("CMD_ITEM", Int("COD_ASSOCIA")));

    a.emplace_back(Add("CMD_NOTA", Int("COD_CONDICAO_PRECO")));
    a.emplace_back(Add(tables, "MIDIA_DEVICE", "TOKEN"));

    a.emplace_back(AlterColumn{"MIDIA_DEVICE", Varchar("TOKEN", 50),
                               ExistenceTest::ColumnMissing("MIDIA_DEVICE_DEPART", "COD_PROD")});
    for (const char* c : {"COD_PROD", "TEMPO_PRIORIDADE1", "TEMPO_PRIORIDADE2", "TEMPO_PRIORIDADE1_RETIRADA",
                          "TEMPO_PRIORIDADE2_RETIRADA"}) {
        a.emplace_back(Add(tables, "MIDIA_DEVICE_DEPART", c));
    }
    a.emplace_back(AddUniqueKey{
        "MIDIA_DEVICE_DEPART",
        Key{"UK_MIDIA_DEVICE_DEPART", {"COD_DEVICE", "COD_DEPART", "COD_SUBDEPART", "COD_PROD"}}});
    return a;
}

// The indexes the service's filters need on the tab tables, which grow by every item a store ever
// sold: without them each tab write, ticket, print request and turnstile check reads the whole
// table. A tab number comes back every day, so its open document is found by number and state.
std::vector<Index> Indexes() {
    return {
        // The open document of a tab: the tab writes (document, item number, duplicate test), the
        // tickets and print requests, the marketplace numbering and link, the turnstile's checks.
        Index{"IX_S05_CMD_NOTA_NUM_COMANDA", "CMD_NOTA", {"NUM_COMANDA", "CHK_BAIXA"}},
        // The open documents: the open-tab lists of the apps and the turnstile's tab list.
        Index{"IX_S05_CMD_NOTA_CHK_BAIXA", "CMD_NOTA", {"CHK_BAIXA"}},
        // The items of a document: tickets, kitchen mark, the next item number (read from the
        // index alone), price repair, surcharge, tab promotions, the kitchen display's status change.
        Index{"IX_S05_CMD_ITEM_DOCUMENTO", "CMD_ITEM", {"DOCUMENTO", "NUM_ITEM"}},
        // The items of a tab number, and the duplicate test of a tab write (tab, document and item
        // number, read from the index alone: an index on the tab number only would make the test
        // read every item the tab number ever had).
        Index{"IX_S05_CMD_ITEM_NUM_COMANDA", "CMD_ITEM", {"NUM_COMANDA", "DOCUMENTO", "NUM_ITEM"}},
        // The kitchen display's day.
        Index{"IX_S05_CMD_ITEM_DATA", "CMD_ITEM", {"DATA"}},
        // The observations chosen for an item, which the kitchen display shows.
        Index{"IX_S05_VINC_PRODUTO_OBS_ITEM", "VINC_PRODUTO_OBS", {"ID_DOCUMENTO", "ID_NUM_ITEM"}},
    };
}

Schema Build() {
    Schema s;
    s.tables = Tables();
    s.additions = Additions(s.tables);
    s.indexes = Indexes();
    s.explicitStorageOptions = false;  // the server's default index options and filegroup
    return s;
}

}  // namespace esquema_impressao

const Schema& PrintingSchema() {
    static const Schema schema = esquema_impressao::Build();  // built once, read-only afterwards
    return schema;
}

}  // namespace vorn::sql
