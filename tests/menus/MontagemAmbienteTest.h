// Test surroundings of the menu-assembly workers: the store database of AmbienteLoja
// with the service's printing, tab and menu-assembly tables, and a connection to it like the
// pooled slot a server class hands to a worker.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "connections/unDMConexao.h"
#include "sql/PrintingSchema.h"
#include "sql/SchemaRender.h"
#include "support/AmbienteLoja.h"

namespace vorn::testes {

class AmbienteMontagem : public AmbienteLoja {
  protected:
    void SetUp() override {
        AmbienteLoja::SetUp();
        ExecutarPassosEsquema(BancoMatriz(), sql::SQL_CreateTables(sql::PrintingSchema()));
        ExecutarPassosEsquema(BancoMatriz(), sql::SQL_CreateFields(sql::PrintingSchema()));
    }

    void TearDown() override {
        if (matriz_) matriz_->Fechar();
        AmbienteLoja::TearDown();
    }

    // The open connection on the central database.
    TConexaoBanco& BancoMatriz() {
        if (!matriz_) {
            matriz_ = std::make_unique<TConexaoBanco>("matriz");
            matriz_->DefinirTextoConexao(
                MontarTextoConexao(PastaBancos().string(), "matriz", "", "", DriverBanco()));
            matriz_->Conectar();
        }
        return *matriz_;
    }

    void CarregarCardapios() const {
        Sql(LerArquivoTexto(std::filesystem::path(VORN_FIXTURES) / "montagem" / "cardapio.sql"));
    }

  private:
    std::unique_ptr<TConexaoBanco> matriz_;
};

}  // namespace vorn::testes
