// The status tick without a turnstile, the status times in the store's row of ctr_cfg and in the
// cloud, and the ticket pool: filling in batches, a second start that adds nothing, re-arming.
#include <gtest/gtest.h>

#include <string>

#include "platform/sys/DataHora.h"
#include "turnstile/CatracaTestApoio.h"

namespace vorn::testes {
namespace {

class StatusCatraca : public AmbienteCatraca {
  protected:
    void SetUp() override {
        AmbienteCatraca::SetUp();
        auto rest = std::make_shared<TDMRest>();
        const std::string base = nuvem.BaseUrl();
        rest->AlterarConfigRest([&](TConfigRest& c) {
            c.Timeout = 5000;
            c.Retry = 0;
            c.Vorn_URL = base + "getdadosfuncao/";
            c.Vorn_URL_JSON = base + "getdadosjson/";
        });
        DefinirModuloREST(rest);
    }

    // The bodies of the cloud status calls so far.
    std::vector<TJSONValor> StatusNaNuvem() const {
        std::vector<TJSONValor> corpos;
        for (const auto& chamada : nuvem.Calls()) {
            if (chamada["function"] == "updstscatraca")
                corpos.push_back(TJSONValor::parse(chamada["body"].get<std::string>()));
        }
        return corpos;
    }

    // A module on the terminal database with the turnstile tables.
    TDMCatraca& Preparado() {
        TDMCatraca& catraca = Criar();
        EXPECT_TRUE(catraca.ConectaBanco());
        catraca.VerificaEstrutura();
        return catraca;
    }

    void Intervalo(int ini, int fim, int reset) {
        AlterarConfig([&](TConfiguracao& c) {
            c.Config.IntervaloTicketsIni = ini;
            c.Config.IntervaloTicketsFim = fim;
            c.Config.ResetTickets = reset;
        });
    }

    testing::CloudStubProcess nuvem;
};

TEST_F(StatusCatraca, WithoutATurnstileTheTickStillSendsTheCloudStatusHourly) {
    modulo = std::make_unique<TDMCatraca>(Opcoes());  // no link configured
    relogio.Avancar(60s);
    auto corpos = StatusNaNuvem();
    ASSERT_EQ(corpos.size(), 1u);
    EXPECT_EQ(corpos[0], (TJSONValor{{"par1", "99888777000166"}, {"par2", "Null"}, {"par3", "Null"}}));
    relogio.Avancar(60s);
    EXPECT_EQ(StatusNaNuvem().size(), 1u);  // same hour
    data.agora = data.agora.load() + CodificarHora(1, 0, 0);
    relogio.Avancar(60s);
    EXPECT_EQ(StatusNaNuvem().size(), 2u);
    EXPECT_EQ(Ocorrencias("Erro"), 0) << Log();  // the database step fails quietly
    EXPECT_EQ(modulo->Status().UltimaHoraStatus, 11);
}

TEST_F(StatusCatraca, StatusTimesGoToTheStoresOwnRowAsNullWhenNever) {
    TDMCatraca& catraca = Preparado();
    Sql("INSERT INTO ctr_cfg (cnpj, modelo_catraca, sts_bco, sts_ctr) VALUES "
        "('11222333000181', 'KLD', '2020-01-01 00:00:00', '2020-01-01 00:00:00'), "
        "('55666777000188', 'KLD', '2021-02-02 00:00:00', NULL)");
    ASSERT_TRUE(catraca.CarregaConfiguracaoBanco());
    // Loaded values are the saved ones: nothing to write.
    relogio.Avancar(60s);
    EXPECT_EQ(Valor("SELECT sts_bco FROM ctr_cfg WHERE cnpj = '11222333000181'"), "2020-01-01 00:00:00");

    // A Kelda request marks both times; the next tick writes them into the store's row only.
    data.agora = CodificarData(2024, 5, 15) + CodificarHora(10, 5, 0);
    ASSERT_TRUE(catraca.KELDA_CaracterBipaFicha().has_value());
    relogio.Avancar(60s);
    EXPECT_EQ(Valor("SELECT sts_bco || '|' || sts_ctr FROM ctr_cfg WHERE cnpj = '11222333000181'"),
              "2024-05-15 10:05:00|2024-05-15 10:05:00");
    EXPECT_EQ(
        Valor(
            "SELECT sts_bco || '|' || COALESCE(sts_ctr, 'NULL') FROM ctr_cfg WHERE cnpj = '55666777000188'"),
        "2021-02-02 00:00:00|NULL");
    EXPECT_EQ(catraca.Status().SalvoBanco, data.agora.load());

    // The cloud gets the turnstile database's store and the times.
    const auto corpos = StatusNaNuvem();
    ASSERT_FALSE(corpos.empty());
    EXPECT_EQ(
        corpos.back(),
        (TJSONValor{{"par1", kCnpjLoja}, {"par2", "2020-01-01 00:00:00"}, {"par3", "2020-01-01 00:00:00"}}));

    // Times never set are written as NULL, not as a zero date.
    Sql("UPDATE ctr_cfg SET sts_bco = '2000-01-01 00:00:00', sts_ctr = '2000-01-01 00:00:00'");
    TDMCatraca fresco(Opcoes());
    fresco.Conexao().DefinirTextoConexao(LerConfig()->Config.StringCmd);
    ASSERT_TRUE(fresco.ConectaBanco());
    EXPECT_TRUE(fresco.UpdateStatus());
    EXPECT_EQ(Valor("SELECT COALESCE(sts_bco, 'NULL') || '|' || COALESCE(sts_ctr, 'NULL') FROM ctr_cfg "
                    "WHERE cnpj = '11222333000181'"),
              "NULL|NULL");
    EXPECT_EQ(Valor("SELECT sts_bco FROM ctr_cfg WHERE cnpj = '55666777000188'"), "2000-01-01 00:00:00");
}

TEST_F(StatusCatraca, AFailedStatusWriteIsTriedAgainAtTheNextTick) {
    TDMCatraca& catraca = Preparado();
    Sql("INSERT INTO ctr_cfg (cnpj, modelo_catraca) VALUES ('11222333000181', 'KLD')");
    ASSERT_TRUE(catraca.CarregaConfiguracaoBanco());
    ASSERT_TRUE(catraca.KELDA_CaracterBipaFicha().has_value());
    Sql("ALTER TABLE ctr_cfg RENAME TO ctr_cfg_fora");
    relogio.Avancar(60s);
    EXPECT_EQ(Ocorrencias("Erro ao executar comando SQL: "), 1) << Log();
    EXPECT_EQ(catraca.Status().SalvoBanco, SemDataHora);
    Sql("ALTER TABLE ctr_cfg_fora RENAME TO ctr_cfg");
    relogio.Avancar(60s);
    EXPECT_EQ(Valor("SELECT sts_bco FROM ctr_cfg"), "2024-05-15 10:00:00");
    EXPECT_GT(catraca.Status().SalvoBanco, SemDataHora);
}

TEST_F(StatusCatraca, ThePoolIsFilledInBatchesWithoutOpenTabsAndOnlyOnce) {
    TDMCatraca& catraca = Preparado();
    Sql("INSERT INTO CMD_NOTA (NUM_COMANDA, CHK_BAIXA) VALUES (5, 'F'), (6, 'T'), (1500, 'F')");
    struct Caso {
        int ini, fim;
        std::string quantidade;
    };
    const Caso casos[] = {
        {1, 2500, "2498"},  // batches 1-1000, 1001-2000, 2001-2500; tabs 5 and 1500 are open
        {1, 3000, "2998"},  // ends on a multiple of 1000: no empty batch; 2501-3000 added
        {1, 3000, "2998"},  // a second start adds nothing
    };
    for (const auto& c : casos) {
        Intervalo(c.ini, c.fim, 100000);
        catraca.PrepararTickets();
        EXPECT_EQ(Valor("SELECT count(1) FROM ctr_cmd"), c.quantidade) << c.fim;
    }
    EXPECT_EQ(Valor("SELECT count(1) FROM ctr_cmd WHERE num_comanda IN (5, 1500)"), "0");
    EXPECT_EQ(Valor("SELECT count(1) FROM ctr_cmd WHERE flg_status = 'A'"), "2998");
    EXPECT_EQ(Ocorrencias("Preparando tickets..."), 3);
    EXPECT_EQ(Ocorrencias("Preparação de Tickets finalizada."), 3);
    EXPECT_EQ(Ocorrencias("Erro"), 0) << Log();
    // The defaults of the empty settings.
    const auto config = LerConfig()->Config;
    EXPECT_EQ(config.CaracterBipaFicha, "K");
    EXPECT_EQ(config.IntervaloTicketsOfflineIni, 90000);
    EXPECT_EQ(config.IntervaloTicketsOfflineFim, 99999);
}

TEST_F(StatusCatraca, FirstStartOfAKeldaStoreFillsTheWholeDefaultPool) {
    TDMCatraca& catraca = Preparado();
    Sql("INSERT INTO CMD_NOTA (NUM_COMANDA, CHK_BAIXA) VALUES (42, 'F')");
    catraca.PrepararTickets();
    EXPECT_EQ(Valor("SELECT count(1) || '|' || min(num_comanda) || '|' || max(num_comanda) FROM ctr_cmd "
                    "WHERE flg_status = 'A'"),
              "89998|1|89999");
    EXPECT_EQ(LerConfig()->Config.ResetTickets, 3000);
}

TEST_F(StatusCatraca, ReArmingFreesReturnedAndOldTicketsButNeverAnOpenTab) {
    TDMCatraca& catraca = Preparado();
    Sql("INSERT INTO CMD_NOTA (NUM_COMANDA, CHK_BAIXA) VALUES (6, 'F')");
    Sql("INSERT INTO ctr_cmd (num_comanda, ultima_data, flg_status) VALUES "
        "(1, '2024-05-15 00:00:00', 'L'),"   // returned today
        "(2, '2024-05-14 00:00:00', 'L'),"   // returned yesterday
        "(3, '2024-05-07 00:00:00', 'C'),"   // handed out eight days ago
        "(4, '2024-05-09 00:00:00', 'C'),"   // handed out six days ago
        "(5, NULL, NULL),"                   // never used
        "(6, '2024-05-01 00:00:00', 'L'),"   // its number is an open tab
        "(7, '2024-05-08 00:00:00', 'C')");  // seven days ago
    Intervalo(1, 7, 100);
    catraca.PrepararTickets();
    EXPECT_EQ(Valor("SELECT group_concat(num_comanda || COALESCE(flg_status, '-'), ' ') FROM "
                    "(SELECT * FROM ctr_cmd ORDER BY num_comanda)"),
              "1L 2A 3A 4C 5A 6L 7A");

    // With enough free tickets nothing is re-armed.
    Sql("UPDATE ctr_cmd SET flg_status = 'L', ultima_data = '2024-05-01 00:00:00' WHERE num_comanda = 2");
    Intervalo(1, 7, 3);
    catraca.PrepararTickets();
    EXPECT_EQ(Valor("SELECT flg_status FROM ctr_cmd WHERE num_comanda = 2"), "L");
}

TEST_F(StatusCatraca, APreparationFailureIsLoggedAndEndsThePreparation) {
    TDMCatraca& catraca = Criar();
    ASSERT_TRUE(catraca.ConectaBanco());  // no turnstile tables
    Intervalo(1, 10, 5);
    catraca.PrepararTickets();
    EXPECT_EQ(Ocorrencias("Erro ao preparar comandas: "), 1) << Log();
    EXPECT_EQ(Ocorrencias("Preparação de Tickets finalizada."), 0);
    Intervalo(1, 5000000, 5);
    catraca.VerificaEstrutura();
    catraca.PrepararTickets();
    EXPECT_EQ(Ocorrencias("Erro ao preparar comandas: Intervalo de tickets grande demais"), 1);
    EXPECT_EQ(Valor("SELECT count(1) FROM ctr_cmd"), "0");
}

}  // namespace
}  // namespace vorn::testes
