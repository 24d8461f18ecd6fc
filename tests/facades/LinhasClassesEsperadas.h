// The published operations of the seven client-app classes as the apps expect them, row by row: number,
// name, parameters with their types, shape, argument rewrites, permission column and the table of a
// table read. Written down independently of the class tables in src/facades, so that the tests can
// compare the two and name the row that differs. A row that several classes share is written once,
// for the pre-service class, and the others take it from there with their own number (`Como`).
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "facades/unFacadeBase.h"
#include "facades/unFacadeGestorPedidosDelivery.h"
#include "facades/unFacadePelto.h"
#include "facades/unFacadePeltoCardapio.h"
#include "facades/unFacadePeltoFood.h"
#include "facades/unFacadePeltoKDS.h"
#include "facades/unFacadePeltoPreTouch.h"
#include "facades/unFacadePreAtend.h"

namespace vorn::testes::linhas {

// Expected shape of a row, one value for each case the tests tell apart. FormaDe never returns
// Reset, so this value only appears on expected rows built through Reset().
enum class TFormaEsperada {
    Reset,  // ResetarConexoes: administrators only, no worker of the table
    LeituraPool,
    EscritaPool,
    LeituraSemBanco,  // a pooled read without key (the server's printers)
    LeituraTabela,
    LeituraCarrinho,
    EscritaCarrinho,
    ModuloImpressao,
};

// Readable name of a shape, used in failure messages. The switch covers every enumerator, so the
// trailing "?" is reached only for a value outside the enum, such as an integer cast to it.
inline const char* NomeForma(TFormaEsperada f) {
    switch (f) {
        case TFormaEsperada::Reset:
            return "ResetarConexoes";
        case TFormaEsperada::LeituraPool:
            return "pooled read";
        case TFormaEsperada::EscritaPool:
            return "pooled write";
        case TFormaEsperada::LeituraSemBanco:
            return "pooled read without key";
        case TFormaEsperada::LeituraTabela:
            return "table read";
        case TFormaEsperada::LeituraCarrinho:
            return "cart read";
        case TFormaEsperada::EscritaCarrinho:
            return "cart write";
        case TFormaEsperada::ModuloImpressao:
            return "printing module";
    }
    return "?";
}

// The shape of a row of a class table.
inline TFormaEsperada FormaDe(const TOperacao& op) {
    // Tests the variant alternatives in a fixed order. An alternative not listed here is reported
    // as ModuloImpressao, so a new alternative added to TOperacao::Forma would map to the printing
    // module unless a line is added for it.
    const auto& f = op.Forma;
    if (std::holds_alternative<TLeituraPool>(f)) return TFormaEsperada::LeituraPool;
    if (std::holds_alternative<TEscritaPool>(f)) return TFormaEsperada::EscritaPool;
    if (std::holds_alternative<TLeituraSemBanco>(f)) return TFormaEsperada::LeituraSemBanco;
    if (std::holds_alternative<TLeituraTabela>(f)) return TFormaEsperada::LeituraTabela;
    if (std::holds_alternative<TLeituraCarrinho>(f)) return TFormaEsperada::LeituraCarrinho;
    if (std::holds_alternative<TEscritaCarrinho>(f)) return TFormaEsperada::EscritaCarrinho;
    return TFormaEsperada::ModuloImpressao;
}

// True only for LeituraPool and EscritaPool. LeituraSemBanco is also a pooled read, but it gives
// false here.
inline bool Pooled(TFormaEsperada f) {
    return f == TFormaEsperada::LeituraPool || f == TFormaEsperada::EscritaPool;
}
// Shapes that change state: pooled and cart writes, the printing module and Reset. Every read
// shape, LeituraSemBanco and LeituraTabela included, gives false.
inline bool Escrita(TFormaEsperada f) {
    return f == TFormaEsperada::EscritaPool || f == TFormaEsperada::EscritaCarrinho ||
           f == TFormaEsperada::ModuloImpressao || f == TFormaEsperada::Reset;
}

// One expected operation of a class. A default row has number 0, a pooled-read shape, and no
// rewrites, permission or table. The helpers below return modified copies, so a row shared between
// classes is never changed in place.
struct TLinha {
    int Numero = 0;
    std::string Nome;
    // Parsed from the space-separated spec in the constructor, kept in spec order.
    std::vector<http::ParamDef> Parametros;
    TFormaEsperada Forma = TFormaEsperada::LeituraPool;
    std::vector<TReescrita> Reescritas;
    // Permission column set by Credenciais; empty when the row names none.
    std::string Permissao;
    // Set only by Tab; empty for every other shape.
    std::string Tabela;

    // "banco filtro", "banco jaReq:J", "banco impressora num_comanda:I": names and types (text unless
    // ":I" Integer or ":J" JSON).
    TLinha(int numero, std::string nome, std::string_view parametros, TFormaEsperada forma)
        : Numero(numero), Nome(std::move(nome)), Forma(forma) {
        // Walks the spec item by item, with i at the start of the current item.
        std::size_t i = 0;
        while (i < parametros.size()) {
            // find returns npos for the last item, and min clamps it to the size so the last item
            // runs to the end. For example, "banco filtro" yields "banco" with fim 5, then
            // "filtro" with fim 12, the size.
            const std::size_t fim = std::min(parametros.find(' ', i), parametros.size());
            std::string_view item = parametros.substr(i, fim - i);
            http::ParamDef p;
            // A suffix counts only when the item is longer than two characters and its
            // second-to-last character is ':'. Then 'I' gives Integer and any other letter gives
            // Json. For example, "num_comanda:I" becomes the Integer parameter "num_comanda",
            // while "jaReq:J" becomes the Json parameter "jaReq". Items without a suffix keep the
            // default type of http::ParamDef.
            if (item.size() > 2 && item[item.size() - 2] == ':') {
                p.type = item.back() == 'I' ? http::ParamType::Integer : http::ParamType::Json;
                item.remove_suffix(2);
            }
            p.name = std::string(item);
            // Empty items add no parameter; these come from doubled, leading or trailing spaces,
            // or from the empty spec "" that Reset uses.
            if (!p.name.empty()) Parametros.push_back(std::move(p));
            // Skips the separating space. After the last item fim equals the size, so i becomes
            // size+1 and the loop ends.
            i = fim + 1;
        }
    }

    // Mac adds the kMacVazio rewrite and Impressora adds kImpressoraZero. Both return copies, so
    // adding a rewrite to a cached row leaves the cache as it was.
    TLinha Mac() const { return Com(kMacVazio); }
    TLinha Impressora() const { return Com(kImpressoraZero); }
    // Appends r after any rewrites the row already has, so chained calls keep their order.
    TLinha Com(TReescrita r) const {
        TLinha l = *this;
        l.Reescritas.push_back(std::move(r));
        return l;
    }
    // Replaces the permission column rather than adding to it; the last Credenciais call wins.
    TLinha Credenciais(std::string coluna) const {
        TLinha l = *this;
        l.Permissao = std::move(coluna);
        return l;
    }
    // The same row under another number ("as 4.102 #n").
    TLinha Em(int numero) const {
        // Only the number changes; name, parameters, shape, rewrites, permission and table are
        // kept. This is what lets a row written for one class be reused in another.
        TLinha l = *this;
        l.Numero = numero;
        return l;
    }
};

// Row 1 of every class: ResetarConexoes with no parameters.
inline TLinha Reset() {
    return TLinha(1, "ResetarConexoes", "", TFormaEsperada::Reset);
}
// LP, EP, LC and EC pair a number, a name and a parameter spec with one fixed shape each: pooled
// read, pooled write, cart read and cart write.
inline TLinha LP(int n, std::string nome, std::string_view p) {
    return TLinha(n, std::move(nome), p, TFormaEsperada::LeituraPool);
}
inline TLinha EP(int n, std::string nome, std::string_view p) {
    return TLinha(n, std::move(nome), p, TFormaEsperada::EscritaPool);
}
inline TLinha LC(int n, std::string nome, std::string_view p) {
    return TLinha(n, std::move(nome), p, TFormaEsperada::LeituraCarrinho);
}
inline TLinha EC(int n, std::string nome, std::string_view p) {
    return TLinha(n, std::move(nome), p, TFormaEsperada::EscritaCarrinho);
}
// Every table read has the same three text parameters, banco, select and filtro; only the name and
// the table differ.
inline TLinha Tab(int n, std::string nome, std::string tabela) {
    TLinha l(n, std::move(nome), "banco select filtro", TFormaEsperada::LeituraTabela);
    l.Tabela = std::move(tabela);
    return l;
}

// ---------------------------------------------------------------------------------------------
// TPreAtend, the widest class: the other classes point to its rows.

inline std::vector<TLinha> LinhasPreAtend() {
    // Listed in number order, so row n sits at index n-1. Como and the classes built from it
    // depend on this.
    return {
        Reset(),
        LP(2, "func_LoginFunc", "banco joReq:J"),
        LP(3, "func_MostrarComandasAbertas", "banco filtro"),
        LP(4, "func_MostrarComandasItens", "banco filtro"),
        LP(5, "func_MostrarComandasBloqueadas", "banco"),
        LP(6, "func_ConsultarComanda", "banco numero campo"),
        EP(7, "func_InserirComanda", "banco jaReq:J"),
        EP(8, "func_CancelarComanda", "banco jaReq:J"),
        EP(9, "func_BaixarComanda", "banco jaReq:J"),
        EP(10, "func_AtualizarComanda", "banco jaReq:J"),
        EP(11, "func_AcrescimoComanda", "banco joReq:J"),
        LP(12, "func_GetProdutos", "banco filtro"),
        LP(13, "func_GetBarrasVinculadas", "banco filtro"),
        LP(14, "func_GetDepartamentos", "banco filtro"),
        LP(15, "func_GetSubDepartamentos", "banco filtro"),
        LP(16, "func_GetCategorias", "banco filtro"),
        LP(17, "func_GetObservacoes", "banco filtro"),
        LP(18, "func_GetImpressoras", "banco filtro"),
        TLinha(19, "func_GetImpressorasWindows", "", TFormaEsperada::LeituraSemBanco),
        LP(20, "func_GetListaImpressao", "banco filtro"),
        LP(21, "func_GetListaImpressaoItem", "banco filtro"),
        LP(22, "func_GetListaImpressaoDepartamentos", "banco cod_lista cod_imp"),
        LP(23, "func_GetConfigMobile", "banco filtro"),
        LP(24, "func_GetFuncionarios", "banco filtro"),
        LP(25, "func_GetCmdRfid", "banco filtro"),
        EP(26, "func_PostProdutos", "banco jaReq:J"),
        EP(27, "func_PostCategorias", "banco jaReq:J"),
        EP(28, "func_PostObservacoes", "banco jaReq:J"),
        EP(29, "func_PostImpressoras", "banco jaReq:J"),
        EP(30, "func_PostListaImpressao", "banco jaReq:J"),
        EP(31, "func_PostListaImpressaoItem", "banco jaReq:J"),
        EP(32, "func_PostConfigMobile", "banco jaReq:J"),
        EP(33, "func_PostCmdRfid", "banco jaReq:J"),
        EP(34, "func_ImprimirComanda", "banco impressora num_comanda:I").Impressora(),
        EP(35, "func_ImprimirCozinha", "banco impressora num_comanda:I cod_lista:I").Impressora(),
        EC(36, "func_ReceberPedido", "banco mac JsonPed:J").Mac(),
        EC(37, "func_CancelarPedido", "banco mac JsonPed:J").Mac(),
        LC(38, "func_ConsultarPedido", "banco filtro"),
        LC(39, "func_ConsultarPedidoXML", "banco filtro tipo"),
        TLinha(40, "func_GetFilaImpressao", "", TFormaEsperada::ModuloImpressao),
        TLinha(41, "func_GetImpressorasServidor", "", TFormaEsperada::ModuloImpressao),
        TLinha(42, "func_ConfigurarImpressoras", "banco", TFormaEsperada::ModuloImpressao),
        EP(43, "func_ImprimirComandaS05", "banco impressora num_comanda:I").Impressora(),
        EP(44, "func_ImprimirCozinhaS05", "banco impressora num_comanda:I cod_lista:I").Impressora(),
        Tab(45, "func_GetNFeTerminal", "nfe_terminal"),
        EC(46, "func_GerarNFeTerminal", "banco token modelo_nf tipo_token"),
        EC(47, "func_PostCmdTransacao", "banco jaReq:J"),
        EC(48, "func_PostTefTransacao", "banco jaReq:J"),
        Tab(49, "func_GetConfiguracao", "configuracao"),
        Tab(50, "func_GetClientes", "cliente"),
        Tab(51, "func_GetLoja", "loja"),
        Tab(52, "func_GetEnroll", "enroll"),
        Tab(53, "func_GetGceProduto", "gce_produto"),
        Tab(54, "func_GetProdutoTara", "produto_tara"),
        LP(55, "func_RetornaCardapioProduto", "banco diaSemana horaini horafim"),
        LP(56, "func_RetornaCardapioCompleto", "banco id_cardapio_ini id_cardapio_fin"),
        EP(57, "func_PostCardapioHistorico", "banco jaReq:J"),
        EP(58, "func_BaixarMontagemCardapioWeb", "banco chk_limpar").Com({"chk_limpar", "", "T"}),
    };
}

// Row n of TPreAtend ("as 4.102 #n").
inline TLinha Como(int n) {
    // Built once on the first call and kept for the life of the program. Como(58) returns index
    // 57, and any n outside 1..58 makes at() throw std::out_of_range rather than read past the
    // vector.
    static const std::vector<TLinha> preAtend = LinhasPreAtend();
    // For n=0 the subtraction wraps, as size_t, to a huge index, which at() also rejects.
    return preAtend.at(static_cast<std::size_t>(n - 1));
}

// ---------------------------------------------------------------------------------------------

inline std::vector<TLinha> LinhasPelto() {
    // Each Como(n).Em(m) takes TPreAtend row n unchanged but renumbered; for example,
    // Como(45).Em(2) is the nfe_terminal table read as row 2. Where a row differs from TPreAtend's
    // only by its permission column, it is built from the shared row plus Credenciais.
    return {
        Reset(),
        Como(45).Em(2),
        Como(2).Em(3),
        Como(12).Em(4),
        Como(13).Em(5),
        Como(14).Em(6),
        Como(15).Em(7),
        Como(16).Em(8),
        Como(3).Em(9),
        Como(4).Em(10),
        Como(6).Em(11),
        Como(7).Em(12),
        Como(8).Em(13),
        Como(9).Em(14),
        Como(10).Em(15),
        Como(36).Em(16).Credenciais("CHK_CAIXA"),
        Como(37).Em(17).Credenciais("CHK_EXCLUIR_NOTA"),
        EC(18, "func_AtualizarPedido", "banco mac JsonPed:J").Mac(),
        Como(38).Em(19),
        Como(39).Em(20),
        EC(21, "func_CancelarVenda", "banco mac JsonPed:J").Mac().Credenciais("CHK_EXCLUIR_NOTA"),
        EC(22, "func_InserirSaidaCaixa", "banco jaReq:J").Credenciais("CHK_SANGRIAS"),
        LC(23, "func_RetornaResumoDeVendas", "banco joReq:J").Credenciais("CHK_FISCAL"),
        LC(24, "func_RetornaPreFechamentoSintetico", "banco joReq:J").Credenciais("CHK_VENDAS"),
        LC(25, "func_RetornaPreFechamentoAnalitico", "banco joReq:J").Credenciais("CHK_VENDAS"),
        LC(26, "func_VerificaCliente", "banco cliente chk_saldo"),
        Como(47).Em(27),
        Como(48).Em(28),
        LC(29, "func_GetTransacao", "banco tipo numero"),
        LC(30, "func_CarrinhoPromocao", "banco id_pedido jaReq:J"),
        Como(49).Em(31),
        Como(50).Em(32),
        Como(51).Em(33),
        Como(52).Em(34),
        Tab(35, "func_GetTefBandeiras", "tef_bandeiras"),
        Tab(36, "func_GetDeviceToken", "device_token"),
        Como(54).Em(37),
        LC(38, "func_ConsultarNotasNFeDocumento", "banco filtro"),
        LC(39, "func_ConsultarXMLNFeDocumento", "banco filtro tipo"),
        Como(46).Em(40),
        EC(41, "func_PostVndItemCancel", "banco jaReq:J"),
        LP(42, "func_GetPromocaoComanda", "banco documento flg_prom"),
        EC(43, "func_PostNfeContingencia", "banco jaReq:J"),
    };
}

// Row n of TPelto ("as 4.103 #n").
inline TLinha ComoPelto(int n) {
    // Same cache-and-index rule as Como, over the 43 TPelto rows. TPeltoFood reuses TPelto rows
    // 16, 17 and 21, which bring their permission columns and Mac rewrites along with them.
    static const std::vector<TLinha> pelto = LinhasPelto();
    return pelto.at(static_cast<std::size_t>(n - 1));
}

// The func_GetProdutos row here is a table read of produto, not TPreAtend's pooled read of the
// same name, so it is written out instead of taken with Como(12).
inline std::vector<TLinha> LinhasPeltoFood() {
    return {
        Reset(),
        Como(2).Em(2),
        Tab(3, "func_GetProdutos", "produto"),
        Como(6).Em(4),
        Como(7).Em(5),
        Como(8).Em(6),
        Como(9).Em(7),
        LC(8, "func_GetMarketplacePedidos", "banco select filtro join"),
        LC(9, "func_GetMarketplacePedidosItens", "banco select filtro"),
        LC(10, "func_GetMarketplacePedidosPgto", "banco select filtro"),
        LC(11, "func_GetMarketplaceProdutos", "banco select filtro"),
        EC(12, "func_PostMarketplacePedidos", "banco jaReq:J"),
        EC(13, "func_PostMarketplacePedidosItens", "banco jaReq:J"),
        EC(14, "func_PostMarketplacePedidosPgto", "banco jaReq:J"),
        EC(15, "func_PostMarketplaceProdutos", "banco jaReq:J"),
        Como(18).Em(16),
        Como(19).Em(17),
        EP(18, "func_ImprimirComandaDoc", "banco impressora documento:I").Impressora(),
        EP(19, "func_ImprimirCozinhaDoc", "banco impressora documento:I cod_lista:I").Impressora(),
        EC(20, "func_ImprimePedidoMarketplace", "banco impressora api order_id").Impressora(),
        EC(21, "func_ImprimeCozinhaMarketplace", "banco impressora api order_id cod_lista:I").Impressora(),
        EC(22, "func_ImprimeDanfeNfeDocumento", "banco impressora api id").Impressora(),
        LP(23, "func_GetImpControle", "banco tipo_impressao documento id_tabela"),
        Como(45).Em(24),
        Como(46).Em(25),
        ComoPelto(16).Em(26),
        ComoPelto(17).Em(27),
        ComoPelto(18).Em(28),
        Como(38).Em(29),
        Como(39).Em(30),
        ComoPelto(21).Em(31),
        ComoPelto(35).Em(32),
        LC(33, "func_GetMarketplaceConfig", "banco select filtro"),
        EC(34, "func_PostMarketplaceConfig", "banco jaReq:J"),
    };
}

// Row n of TPeltoFood ("as 4.104 #n").
inline TLinha ComoFood(int n) {
    // Building this cache calls Como and ComoPelto, whose own caches are created on their first
    // call, so the order in which the helpers are first used does not matter.
    static const std::vector<TLinha> food = LinhasPeltoFood();
    return food.at(static_cast<std::size_t>(n - 1));
}

// Every row except 19 and 20 is a renumbered TPreAtend row.
inline std::vector<TLinha> LinhasPeltoCardapio() {
    return {
        Reset(),
        Como(2).Em(2),
        Como(7).Em(3),
        Como(10).Em(4),
        Como(3).Em(5),
        Como(4).Em(6),
        Como(18).Em(7),
        Como(34).Em(8),
        Como(35).Em(9),
        Como(12).Em(10),
        Como(17).Em(11),
        Como(20).Em(12),
        Como(45).Em(13),
        Como(46).Em(14),
        Como(55).Em(15),
        Como(56).Em(16),
        Como(57).Em(17),
        Como(58).Em(18),
        EP(19, "func_PostMesaStatus", "banco jaReq:J"),
        Tab(20, "func_GetMesaStatus", "mesa_status"),
    };
}

// Row n of TPeltoCardapio ("as 4.105 #n").
inline TLinha ComoCardapio(int n) {
    // Same cache-and-index rule; LinhasPeltoKDS takes rows 19 and 20 from it.
    static const std::vector<TLinha> cardapio = LinhasPeltoCardapio();
    return cardapio.at(static_cast<std::size_t>(n - 1));
}

// Fourteen rows, all but the first renumbered from TPreAtend. They follow this class's own order,
// which differs from TPreAtend's; for example, row 7 is TPreAtend row 8.
inline std::vector<TLinha> LinhasPeltoPreTouch() {
    return {
        Reset(),         Como(2).Em(2),   Como(3).Em(3),   Como(4).Em(4),   Como(10).Em(5),
        Como(11).Em(6),  Como(8).Em(7),   Como(12).Em(8),  Como(13).Em(9),  Como(16).Em(10),
        Como(17).Em(11), Como(24).Em(12), Como(49).Em(13), Como(52).Em(14),
    };
}

// Row 11 repeats TPeltoFood row 23, written out again under its own number rather than taken with
// ComoFood.
inline std::vector<TLinha> LinhasGestorPedidosDelivery() {
    return {
        Reset(),
        Como(2).Em(2),
        ComoFood(8).Em(3),
        ComoFood(9).Em(4),
        ComoFood(12).Em(5),
        ComoFood(13).Em(6),
        ComoFood(20).Em(7),
        ComoFood(21).Em(8),
        Como(18).Em(9),
        Como(19).Em(10),
        LP(11, "func_GetImpControle", "banco tipo_impressao documento id_tabela"),
    };
}

// Rows 3 to 11 belong to this class only. Rows 15 and 16 come from TPeltoCardapio, so the
// mesa_status table read here is the one defined there.
inline std::vector<TLinha> LinhasPeltoKDS() {
    return {
        Reset(),
        Como(2).Em(2),
        LP(3, "func_GetDevice", "banco token"),
        LP(4, "func_GetDeviceDepart", "banco filtro"),
        LP(5, "func_GetUltimosPedidos", "banco cod_device"),
        LP(6, "func_GetPedidosTotais", "banco cod_device"),
        LP(7, "func_GetPedidosItens", "banco cod_device flg_tela"),
        EP(8, "func_PostStatus", "banco joReq:J"),
        EP(9, "func_PostDevice", "banco jaReq:J"),
        EP(10, "func_PostDeviceDepart", "banco jaReq:J"),
        EP(11, "func_DeleteDeviceDepart", "banco cod_device cod_depart cod_subdepart cod_prod"),
        Como(12).Em(12),
        Como(14).Em(13),
        Como(15).Em(14),
        ComoCardapio(19).Em(15),
        ComoCardapio(20).Em(16),
    };
}

// ---------------------------------------------------------------------------------------------

struct TClasse {
    // Class name, used by PrintTo and Rotulo.
    std::string Nome;
    std::string Papel;  // the app's own role
    std::size_t Total;  // rows of the class, ResetarConexoes included
    // Expected rows. Total is kept as a separate count, so a test can check both this list and the
    // real table against it.
    std::vector<TLinha> Linhas;
    // The class's real table from src/facades, produced only when a test calls it.
    std::function<std::vector<TOperacao>()> Operacoes;
    // Wrapped in a lambda, so the server definition is built only when a test asks for it.
    std::function<TDefinicaoClasseServidor()> Definicao;
};

// Built once. The seven Total values equal the sizes of their Linhas lists (58, 43, 34, 20, 14, 11
// and 16 rows). Building this vector also creates the Como caches through the Linhas functions.
inline const std::vector<TClasse>& Classes() {
    static const std::vector<TClasse> classes = {
        {"TPreAtend", "preatend", 58, LinhasPreAtend(), OperacoesPreAtend,
         [] { return DefinicaoPreAtend(); }},
        {"TPelto", "pelto", 43, LinhasPelto(), OperacoesPelto, [] { return DefinicaoPelto(); }},
        {"TPeltoFood", "peltofood", 34, LinhasPeltoFood(), OperacoesPeltoFood,
         [] { return DefinicaoPeltoFood(); }},
        {"TPeltoCardapio", "peltocardapio", 20, LinhasPeltoCardapio(), OperacoesPeltoCardapio,
         [] { return DefinicaoPeltoCardapio(); }},
        {"TPeltoPreTouch", "peltopretouch", 14, LinhasPeltoPreTouch(), OperacoesPeltoPreTouch,
         [] { return DefinicaoPeltoPreTouch(); }},
        {"TGestorPedidosDelivery", "gestorpedidosdelivery", 11, LinhasGestorPedidosDelivery(),
         OperacoesGestorPedidosDelivery, [] { return DefinicaoGestorPedidosDelivery(); }},
        {"TPeltoKDS", "peltokds", 16, LinhasPeltoKDS(), OperacoesPeltoKDS,
         [] { return DefinicaoPeltoKDS(); }},
    };
    // Returns a reference to a function-local static, so the vector and its elements last until
    // the program exits.
    return classes;
}

// Test parameters print as the class name.
inline void PrintTo(const TClasse& c, std::ostream* os) {
    *os << c.Nome;
}

// "TPelto #16 func_ReceberPedido", for the failure messages.
inline std::string Rotulo(const TClasse& c, const TLinha& l) {
    // Uses the row's own number, so a row taken from another class is labelled with its number in
    // this class.
    return c.Nome + " #" + std::to_string(l.Numero) + " " + l.Nome;
}

}  // namespace vorn::testes::linhas
