// The turnstile tables on SQL Server: the order of the steps and the guarded T-SQL of the table and
// column steps (the SQLite side runs in the module tests).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/CatracaSchema.h"

namespace vorn::sql {
namespace {

// Compares each step's description from PassosEstruturaCatraca, in the order returned, with the
// expected sequence: ctr_cfg first, then the added columns, then ctr_cmd and ctr_vnd last.
TEST(EsquemaCatraca, StepsRunInTheModulesOrder) {
    std::vector<std::string> descricoes;
    for (const auto& passo : PassosEstruturaCatraca()) descricoes.push_back(passo.description);
    EXPECT_EQ(descricoes,
              (std::vector<std::string>{
                  "criar tabela ctr_cfg", "adicionar coluna CMD_NOTA.STS_CATRACA",
                  "adicionar coluna CMD_NOTA.CHK_CANCELADO", "adicionar coluna ctr_cfg.ip_catraca2",
                  "adicionar coluna ctr_cfg.ip_catraca3", "adicionar coluna ctr_cfg.ip_catraca4",
                  "adicionar coluna ctr_cfg.ip_catraca5", "criar tabela ctr_cmd", "criar tabela ctr_vnd"}));
    // ValidateSchema gives an empty result when CatracaSchema passes its checks, so any entry
    // fails the test.
    EXPECT_TRUE(ValidateSchema(CatracaSchema()).empty());
}

TEST(EsquemaCatraca, TsqlOfTheConfigurationTableAndOfAnAddedColumn) {
    const auto passos = PassosEstruturaCatraca();
    // Index 0 is the ctr_cfg step; it creates the table only when OBJECT_ID finds no user table of
    // that name, so running the step again leaves an existing table alone.
    EXPECT_EQ(passos.at(0).tsql, R"(IF OBJECT_ID(N'dbo.ctr_cfg', N'U') IS NULL
BEGIN
    CREATE TABLE [dbo].[ctr_cfg] (
        [cnpj] varchar(14) NOT NULL,
        [modelo_catraca] varchar(3) NULL,
        [ip_catraca] varchar(25) NULL,
        [mensagem_padrao] varchar(25) NULL,
        [porta_catraca] int NULL,
        [pasta_xml] varchar(255) NULL,
        [prefixo] varchar(10) NULL,
        [tempo_evento] int NULL,
        [tempo_giro] int NULL,
        [digitos_comanda] int NULL,
        [state] int NULL,
        [sts_bco] datetime NULL,
        [sts_ctr] datetime NULL,
        CONSTRAINT [PK_ctr_cfg] PRIMARY KEY CLUSTERED ([cnpj] ASC)
    );
END)");
    // COL_LENGTH is NULL while the column is absent, so STS_CATRACA is added once.
    EXPECT_EQ(passos.at(1).tsql, R"(IF COL_LENGTH(N'dbo.CMD_NOTA', N'STS_CATRACA') IS NULL
    ALTER TABLE [dbo].[CMD_NOTA] ADD [STS_CATRACA] varchar(1) NULL;)");
    // Index 7 is ctr_cmd, whose primary key, unlike PK_ctr_cfg, has no constraint name.
    EXPECT_EQ(passos.at(7).tsql, R"(IF OBJECT_ID(N'dbo.ctr_cmd', N'U') IS NULL
BEGIN
    CREATE TABLE [dbo].[ctr_cmd] (
        [num_comanda] int NOT NULL,
        [ultima_data] datetime NULL,
        [flg_status] varchar(1) NULL,
        PRIMARY KEY CLUSTERED ([num_comanda] ASC)
    );
END)");
}

}  // namespace
}  // namespace vorn::sql
