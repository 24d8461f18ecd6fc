/*
 * Describes the turnstile database as data: three table builders and a list of column additions
 * feed Build, and CatracaSchema keeps the result as one shared value. PassosEstruturaCatraca
 * renders that value and reorders the steps so that ctr_cfg is created first, the additions run
 * next and the other two tables follow. The additions include four ctr_cfg columns, so they can
 * only run once that table exists.
 */
#include "sql/CatracaSchema.h"

#include <utility>

namespace vorn::sql {

// The helpers of this schema (named, so the schemas can share a translation unit).
namespace esquema_catraca {

// ip_catraca is the only turnstile address created here. Additions supplies the other four.
Table CtrCfg() {
    return Table{"ctr_cfg",
                 {Varchar("cnpj", 14).NotNull(), Varchar("modelo_catraca", 3), Varchar("ip_catraca", 25),
                  Varchar("mensagem_padrao", 25), Int("porta_catraca"), Varchar("pasta_xml", 255),
                  Varchar("prefixo", 10), Int("tempo_evento"), Int("tempo_giro"), Int("digitos_comanda"),
                  Int("state"), DateTime("sts_bco"), DateTime("sts_ctr")},
                 Key{"PK_ctr_cfg", {"cnpj"}},
                 {},
                 {}};
}

Table CtrCmd() {
    return Table{"ctr_cmd",
                 {Int("num_comanda").NotNull(), DateTime("ultima_data"), Varchar("flg_status", 1)},
                 Key{"", {"num_comanda"}},
                 {},
                 {}};
}

Table CtrVnd() {
    return Table{"ctr_vnd",
                 {Varchar("nf_chave", 44).NotNull(), DateTime("data_liberacao"), Int("serie"), Int("numero")},
                 Key{"", {"nf_chave"}},
                 {},
                 {}};
}

// Six additions in this order: the two CMD_NOTA columns, then ip_catraca2 to ip_catraca5 on
// ctr_cfg, each 25 characters like ip_catraca.
std::vector<Addition> Additions() {
    std::vector<Addition> a;
    a.emplace_back(AddColumn{"CMD_NOTA", Varchar("STS_CATRACA", 1), false});
    a.emplace_back(AddColumn{"CMD_NOTA", Varchar("CHK_CANCELADO", 1), false});
    for (const char* coluna : {"ip_catraca2", "ip_catraca3", "ip_catraca4", "ip_catraca5"}) {
        a.emplace_back(AddColumn{"ctr_cfg", Varchar(coluna, 25), false});
    }
    return a;
}

Schema Build() {
    Schema s;
    s.tables = {CtrCfg(), CtrCmd(), CtrVnd()};
    s.additions = Additions();
    s.explicitStorageOptions = false;
    return s;
}

}  // namespace esquema_catraca

const Schema& CatracaSchema() {
    static const Schema schema = esquema_catraca::Build();  // built once, read-only afterwards
    return schema;
}

// Step 0 of the table steps is taken as the ctr_cfg creation, so moving CtrCfg from first place in
// Build changes what runs before the additions. at(0) throws std::out_of_range when no table step
// comes back.
std::vector<SchemaStep> PassosEstruturaCatraca() {
    const std::vector<SchemaStep> tabelas = SQL_CreateTables(CatracaSchema());
    const std::vector<SchemaStep> campos = SQL_CreateFields(CatracaSchema());
    std::vector<SchemaStep> passos;
    passos.push_back(tabelas.at(0));  // ctr_cfg
    passos.insert(passos.end(), campos.begin(), campos.end());
    passos.insert(passos.end(), tabelas.begin() + 1, tabelas.end());  // ctr_cmd, ctr_vnd
    return passos;
}

}  // namespace vorn::sql
