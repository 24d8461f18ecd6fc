// TDMCatraca: the data operations behind the Kelda turnstile's and the partner's HTTP requests.
#include <charconv>
#include <limits>
#include <stdexcept>

#include "core/Texto.h"
#include "core/unArquivos.h"
#include "sql/Catraca.h"
#include "turnstile/unDMCatraca.h"
#include "turnstile/unFuncCatraca.h"

namespace vorn {

namespace {

// The Kelda reply: the handler's data and the fixed status object.
TJSONValor RespostaKelda(TJSONValor dados) {
    // The status object is fixed (code 200, type "OK", quantity 1, null message) whatever the data
    // holds; RespostaKelda(true) gives {"dados": true, "status": {...}}, which is how PodeSair and
    // Checkout answer with a bare boolean.
    TJSONValor resposta = TJSONValor::object();
    resposta["dados"] = std::move(dados);
    TJSONValor status = TJSONValor::object();
    status["codigo"] = 200;
    status["mensagem"] = nullptr;
    status["quantidade"] = 1;
    status["tipo"] = "OK";
    resposta["status"] = std::move(status);
    return resposta;
}

// The ticket number of a Kelda code: its digits (the bar-code prefix falls away).
int NumeroTicket(const std::string& codigo) {
    // With the prefix "K" that PrepararTickets sets by default, "K42" gives "42" and then 42, the
    // same number KELDA_ProximoCodigo put after the prefix in "codigoBarra".
    const std::string digitos = SomenteNumeros(codigo);
    int numero = 0;
    const auto [fim, erro] = std::from_chars(digitos.data(), digitos.data() + digitos.size(), numero);
    // A code with no digits raises, and so does one whose digits do not fit in an int (from_chars
    // reports out of range), so a ticket is never looked up by a wrapped number.
    if (digitos.empty() || erro != std::errc() || fim != digitos.data() + digitos.size()) {
        throw std::runtime_error("Código de ticket inválido: " + codigo);
    }
    return numero;
}

std::string TextoJSON(const TJSONValor& valor) {
    // Compact output, with invalid UTF-8 replaced rather than raising, so logging a request whose
    // bytes are not valid text does not fail the handler.
    return valor.dump(-1, ' ', false, TJSONValor::error_handler_t::replace);
}

// "numero" of a partner request as a tab number: a JSON integer or a text of digits.
int NumeroComandaParceiro(const TJSONValor& pedido) {
    // The key is checked before operator[] because the object is const, and the const operator[]
    // is not meant for a missing key.
    const TJSONValor* valor = pedido.is_object() && pedido.contains("numero") ? &pedido["numero"] : nullptr;
    // An integer outside int's range falls through to the text check, which rejects it because it
    // is not a string, and then raises; a number such as 12.0 raises too.
    if (valor != nullptr && valor->is_number_integer()) {
        const auto n = valor->get<std::int64_t>();
        if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
            return static_cast<int>(n);
    }
    if (valor != nullptr && valor->is_string()) {
        // The whole text must parse: "15" gives 15, "-3" gives -3, while "15 " or "15a" raises.
        const std::string& texto = valor->get_ref<const std::string&>();
        int n = 0;
        const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), n);
        if (!texto.empty() && erro == std::errc() && fim == texto.data() + texto.size()) return n;
    }
    throw std::runtime_error("Número da comanda inválido.");
}

// Reads a fixed slice of the key as a number: a slice "001" gives 1. An empty slice or one with a
// non-digit raises the same "key not found" error as a wrong length.
int ParteChave(const std::string& chave, std::size_t inicio, std::size_t tamanho) {
    int n = 0;
    const std::string_view parte = std::string_view(chave).substr(inicio, tamanho);
    const auto [fim, erro] = std::from_chars(parte.data(), parte.data() + parte.size(), n);
    if (erro != std::errc() || fim != parte.data() + parte.size()) {
        throw std::runtime_error("Chave NF-e não encontrada na leitura.");
    }
    return n;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Kelda

std::optional<TJSONValor> TDMCatraca::KELDA_CaracterBipaFicha() {
    try {
        GravaLog("RECEBIDO: CaracterBipaFicha", 1);
        // Both status times are marked when the request arrives, before the database is touched,
        // so the database time advances even when the query then fails.
        MarcarStatus(true, true);
        const std::string prefixo = LerConfig()->Config.CaracterBipaFicha;
        TJSONValor dados = TJSONValor::object();
        dados["CfgCaracterBipaFicha"] = prefixo;
        TJSONValor resposta = RespostaKelda(std::move(dados));
        GravaLog("ENVIADO: CaracterBipaFicha " + prefixo, 1);
        return resposta;
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro em KELDA_CaracterBipaFicha: ") + e.what(), 0);
        return std::nullopt;
    }
}

std::optional<TJSONValor> TDMCatraca::KELDA_ProximoCodigo() {
    try {
        GravaLog("RECEBIDO: ObterProximoTicket", 1);
        MarcarStatus(true, true);
        int numero = 0;
        {
            // Taking the ticket and marking it happen under one hold of the lock: two entrances
            // never get the same ticket.
            const std::lock_guard<std::recursive_mutex> trava(trava_);
            // An unavailable database answers nullopt, the same answer as an exception, but
            // without a log line from this method.
            if (!GarantirConexao()) return std::nullopt;
            const db::Result livre = conexao_.Consultar(sql::catraca::TicketLivre);
            // An empty result or a null num_comanda gives 0, and 0 is then updated and answered
            // like any other ticket.
            numero = livre.empty() ? 0 : static_cast<int>(livre.at(0, "num_comanda").toInt64().value_or(0));
            // Marked "C" with today's date; Checkout marks "L" the same way, and RearmarTickets
            // picks tickets by that date.
            Executar(sql::catraca::AtualizarTicket,
                     {{"p1", "C"}, {"p2", SomenteDia(Agora())}, {"p3", numero}});
        }
        TJSONValor dados = TJSONValor::object();
        dados["codigo"] = numero;
        dados["codigoBarra"] = LerConfig()->Config.CaracterBipaFicha + std::to_string(numero);
        GravaLog("ENVIADO: ObterProximoTicket " + std::to_string(numero), 1);
        return RespostaKelda(std::move(dados));
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro em KELDA_ProximoCodigo: ") + e.what(), 0);
        return std::nullopt;
    }
}

std::optional<TJSONValor> TDMCatraca::KELDA_PodeSair(const std::string& Codigo) {
    try {
        GravaLog("RECEBIDO: PodeSair " + Codigo, 1);
        MarcarStatus(true, true);
        const int numero = NumeroTicket(Codigo);
        // One copy of the settings, so both ends of the offline range come from the same snapshot.
        const TConfig config = LerConfig()->Config;
        bool pode = false;
        {
            const std::lock_guard<std::recursive_mutex> trava(trava_);
            if (!GarantirConexao()) return std::nullopt;
            // The answer is only whether ConsultarTicket returns a row for this number and that
            // range.
            pode = !conexao_
                        .Consultar(sql::catraca::ConsultarTicket, {{"p1", numero},
                                                                   {"p2", config.IntervaloTicketsOfflineIni},
                                                                   {"p3", config.IntervaloTicketsOfflineFim}})
                        .empty();
        }
        GravaLog("ENVIADO: PodeSair " + Codigo + " " + (pode ? "True" : "False"), 1);
        return RespostaKelda(pode);
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro em KELDA_PodeSair: ") + e.what(), 0);
        return std::nullopt;
    }
}

std::optional<TJSONValor> TDMCatraca::KELDA_Checkout(const std::string& Codigo) {
    try {
        GravaLog("RECEBIDO: Checkout " + Codigo, 1);
        MarcarStatus(true, true);
        // Parsed before the lock, so a malformed code raises, is logged and answers nullopt
        // without touching the database.
        const int numero = NumeroTicket(Codigo);
        {
            const std::lock_guard<std::recursive_mutex> trava(trava_);
            if (!GarantirConexao()) return std::nullopt;
            // The ticket is marked "L" whatever its state was; once the update succeeds the answer
            // is always true.
            Executar(sql::catraca::AtualizarTicket,
                     {{"p1", "L"}, {"p2", SomenteDia(Agora())}, {"p3", numero}});
        }
        GravaLog("ENVIADO: Checkout " + Codigo + " True", 1);
        return RespostaKelda(true);
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro em KELDA_Checkout: ") + e.what(), 0);
        return std::nullopt;
    }
}

// ---------------------------------------------------------------------------------------------
// Partner

TJSONValor TDMCatraca::RAVEX_VerificaComanda(const TJSONValor& Pedido) {
    // On any failure the object stays empty, with no "ok" key; RAVEX_VerificaVenda answers "ok":
    // false instead.
    TJSONValor resposta = TJSONValor::object();
    try {
        GravaLog("RECEBIDO: Checkout " + TextoJSON(Pedido), 0);
        const int numero = NumeroComandaParceiro(Pedido);
        const std::lock_guard<std::recursive_mutex> trava(trava_);
        if (!GarantirConexao()) throw std::runtime_error("Banco de dados da catraca indisponível.");
        // Released when ComandaAberta returns no row for the number, the same rule the HRY gate
        // applies in TratarEventoCatraca.
        const bool aberta = !conexao_.Consultar(sql::catraca::ComandaAberta, {{"piComanda", numero}}).empty();
        resposta["libera"] = !aberta;
        resposta["ok"] = true;
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro em RAVEX_VerificaComanda: ") + e.what(), 0);
    }
    return resposta;
}

TJSONValor TDMCatraca::RAVEX_VerificaVenda(const TJSONValor& Pedido) {
    TJSONValor resposta = TJSONValor::object();
    try {
        GravaLog("RECEBIDO: Checkout " + TextoJSON(Pedido), 0);
        const TJSONValor* numero =
            Pedido.is_object() && Pedido.contains("numero") ? &Pedido["numero"] : nullptr;
        const std::string chave = ChaveNFeDoQRCode(JSONValorTexto(numero));
        // The positions follow the 44-digit NF-e access key layout: characters 6 to 19 hold the
        // issuer's CNPJ, 22 to 24 the series and 25 to 33 the invoice number.
        if (chave.size() != 44) throw std::runtime_error("Chave NF-e não encontrada na leitura.");
        const auto config = LerConfig();
        const std::string cnpjLoja =
            config->Config.CNPJCatraca.empty() ? config->Config.CNPJ : config->Config.CNPJCatraca;
        // A plain text comparison: the configured CNPJ (CNPJCatraca when set, else CNPJ) must be
        // the 14 digits exactly as they appear in the key.
        if (chave.substr(6, 14) != cnpjLoja)
            throw std::runtime_error("CNPJ da Chave NF-e diferente da loja.");
        const int serie = ParteChave(chave, 22, 3);
        const int nota = ParteChave(chave, 25, 9);

        const std::lock_guard<std::recursive_mutex> trava(trava_);
        if (!GarantirConexao()) throw std::runtime_error("Banco de dados da catraca indisponível.");
        // The check and the insert run under one hold of trava_, so within this service each key
        // releases the gate once: the first read stores it and answers true, and every later read
        // answers false.
        if (conexao_.Consultar(sql::catraca::VendaLiberada, {{"p1", chave}}).empty()) {
            // Released only once the key is stored: a failed insert lets nobody out.
            Executar(sql::catraca::GravarVenda,
                     {{"p1", chave}, {"p2", Agora()}, {"p3", serie}, {"p4", nota}});
            resposta["libera"] = true;
        } else {
            resposta["libera"] = false;
        }
        resposta["ok"] = true;
        GravaLog(TextoJSON(resposta), 0);
    } catch (const std::exception& e) {
        GravaLog(std::string("Erro em RAVEX_VerificaVenda: ") + e.what(), 0);
        // The error text is returned to the partner alongside "ok": false; "libera" is set only on
        // the success path.
        resposta["ok"] = false;
        resposta["erro"] = e.what();
    }
    return resposta;
}

}  // namespace vorn
