// Test surroundings of the order follow-up, cash and report operations: the store of the order
// reception tests with the sales day of tests/fixtures/cart/vendas_dia.sql, and a cart context on
// it with the fixed clock (10/05/2024 14:30:00). The suites run natively and through the SQLite ODBC
// driver (the parameter: the driver name).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "cart/ReceberPedidoAmbienteTest.h"

namespace vorn::testes {

class AmbienteVendas : public AmbienteRecepcao, public ::testing::WithParamInterface<std::string> {
  protected:
    std::string DriverBanco() const override { return GetParam(); }

    void SetUp() override {
        AmbienteRecepcao::SetUp();
        Sql(LerArquivoTexto(std::filesystem::path(VORN_FIXTURES) / "cart/vendas_dia.sql"));
    }

    std::unique_ptr<TDMCarrinhoPedidos> Modulo() const { return NovaRecepcao(); }
};

}  // namespace vorn::testes
