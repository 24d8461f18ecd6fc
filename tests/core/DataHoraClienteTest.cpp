// The date forms the client apps send, read into the date-time bound to date, date-time and time
// columns.
#include <gtest/gtest.h>

#include <string>

#include "core/unDataHoraCliente.h"
#include "platform/db/Value.h"

namespace vorn {
namespace {

// "" for a refused text; otherwise the value in the database's own form.
std::string Lida(const char* texto, TColunaData coluna) {
    const auto data = LerDataHoraCliente(texto, coluna);
    return data ? db::dateTimeText(*data) : "";
}

TEST(DataHoraCliente, FormsOfTheAppsForEveryColumnKind) {
    struct Caso {
        const char* texto;
        const char* dataHora;  // into a date-time column
        const char* data;      // into a date column
        const char* hora;      // into a time column (HORA)
    };
    const Caso casos[] = {
        {"10/12/2026", "2026-12-10 00:00:00", "2026-12-10 00:00:00", "2026-12-10 00:00:00"},
        {"2026-12-10", "2026-12-10 00:00:00", "2026-12-10 00:00:00", "2026-12-10 00:00:00"},
        {"10/12/2026 14:30", "2026-12-10 14:30:00", "2026-12-10 00:00:00", "2026-12-10 14:30:00"},
        {"10/12/2026 14:30:15", "2026-12-10 14:30:15", "2026-12-10 00:00:00", "2026-12-10 14:30:15"},
        {"2026-12-10 14:30", "2026-12-10 14:30:00", "2026-12-10 00:00:00", "2026-12-10 14:30:00"},
        {"2026-12-10 14:30:15", "2026-12-10 14:30:15", "2026-12-10 00:00:00", "2026-12-10 14:30:15"},
        {"2026-12-13T00:00:00", "2026-12-13 00:00:00", "2026-12-13 00:00:00", "2026-12-13 00:00:00"},
        {"2026-12-13T23:59:59.997", "2026-12-13 23:59:59", "2026-12-13 00:00:00", "2026-12-13 23:59:59"},
        {"2026-12-13T08:05", "2026-12-13 08:05:00", "2026-12-13 00:00:00", "2026-12-13 08:05:00"},
        {"  31/12/2026  ", "2026-12-31 00:00:00", "2026-12-31 00:00:00", "2026-12-31 00:00:00"},
        {"10/12/2026 9:05", "2026-12-10 09:05:00", "2026-12-10 00:00:00", "2026-12-10 09:05:00"},
        {"29/02/2024", "2024-02-29 00:00:00", "2024-02-29 00:00:00", "2024-02-29 00:00:00"},
        // A bare time, as tabs send HORA: SQL Server's day 0 for a time column; no date for the
        // others (a withdrawal dated "19:05" is no withdrawal of 1900).
        {"19:05:00", "", "", "1900-01-01 19:05:00"},
        {"19:05", "", "", "1900-01-01 19:05:00"},
        {"7:30", "", "", "1900-01-01 07:30:00"},
        {" 19:05:00.250 ", "", "", "1900-01-01 19:05:00"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(Lida(c.texto, TColunaData::DataHora), c.dataHora) << c.texto;
        EXPECT_EQ(Lida(c.texto, TColunaData::Data), c.data) << c.texto;
        EXPECT_EQ(Lida(c.texto, TColunaData::Hora), c.hora) << c.texto;
    }
}

TEST(DataHoraCliente, ADateTimeColumnHoldsATimeOfDayWhenItsNameSaysSo) {
    for (const char* nome : {"HORA", "hora", "Hora_Final", "HORA_EMISSAO"}) {
        EXPECT_EQ(ColunaDataHora(nome), TColunaData::Hora) << nome;
    }
    for (const char* nome :
         {"MOVIMENTO", "movimento", "DATA", "PAGAMENTO", "HOR", "DATA_HORA", "", "XHORA"}) {
        EXPECT_EQ(ColunaDataHora(nome), TColunaData::DataHora) << nome;
    }
}

TEST(DataHoraCliente, AnythingElseIsRefused) {
    const char* recusados[] = {
        "",                      // nothing
        "ontem",                 // words
        "1/12/2026",             // one-digit day
        "10-12-2026",            // day first with hyphens
        "2026/12/10",            // year first with slashes
        "31/02/2026",            // no such day
        "29/02/2026",            // not a leap year
        "10/13/2026",            // month first (13th month)
        "2026-12-10 24:00",      // no such hour
        "2026-12-10 14:60",      // no such minute
        "10/12/2026T14:30",      // the ISO separator belongs to the ISO form
        "2026-12-13T00:00:00Z",  // a zone would have to be converted: refused, not guessed
        "2026-12-13T00:00:00-03:00",
        "2026-12-10T",    // a separator without a time
        "10/12/2026 14",  // an hour without minutes
        "10/12/20261",    // trailing digits
        "01/01/1752",     // before SQL Server's datetime
        "46001",          // a day number
        "25:00",          // a bare time that is no time
    };
    for (const char* texto : recusados) {
        EXPECT_FALSE(LerDataHoraCliente(texto, TColunaData::DataHora)) << texto;
        EXPECT_FALSE(LerDataHoraCliente(texto, TColunaData::Data)) << texto;
        EXPECT_FALSE(LerDataHoraCliente(texto, TColunaData::Hora)) << texto;
    }
}

}  // namespace
}  // namespace vorn
