/*
 * Decides whether a text fragment fits a small expression language, either a filter condition or a
 * list of column names. Leitor turns the text into tokens and refuses outright anything outside
 * the language: comments, semicolons, parameters, double quotes, reserved statement words used as
 * bare names, unclosed literals and tokens glued together. Analisador then walks the token list by
 * recursive descent up to the Fim sentinel that Leitor appends, with one nesting counter shared by
 * its recursive rules. FiltroSeguro and ListaColunasSegura run the two stages in that order and
 * differ only in the grammar rule used and in how a blank fragment is answered.
 */
#include "platform/db/SqlFragmento.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorn::db {

namespace {

// Words that may not be used as a bare column name: statement keywords and the clauses around
// them. A column that really has such a name is written in brackets ([order]).
constexpr std::string_view kPalavrasReservadas[] = {
    "ADD",         "ALL",
    "ALTER",       "ANY",
    "ATTACH",      "BACKUP",
    "BEGIN",       "BREAK",
    "BULK",        "BY",
    "CASCADE",     "CASE",
    "CAST",        "CHECKPOINT",
    "CLOSE",       "COLLATE",
    "COMMIT",      "CONTINUE",
    "CONVERT",     "CREATE",
    "CROSS",       "CURSOR",
    "DATABASE",    "DBCC",
    "DEALLOCATE",  "DECLARE",
    "DEFAULT",     "DELETE",
    "DENY",        "DETACH",
    "DISTINCT",    "DROP",
    "ELSE",        "END",
    "EXCEPT",      "EXEC",
    "EXECUTE",     "EXISTS",
    "FETCH",       "FROM",
    "FULL",        "FUNCTION",
    "GO",          "GOTO",
    "GRANT",       "GROUP",
    "HAVING",      "IF",
    "INDEX",       "INNER",
    "INSERT",      "INTERSECT",
    "INTO",        "JOIN",
    "KILL",        "LEFT",
    "LIMIT",       "MERGE",
    "OFFSET",      "ON",
    "OPEN",        "OPENDATASOURCE",
    "OPENQUERY",   "OPENROWSET",
    "OPENXML",     "ORDER",
    "OUTER",       "PRAGMA",
    "PRINT",       "PROC",
    "PROCEDURE",   "RAISERROR",
    "RECONFIGURE", "REINDEX",
    "RENAME",      "REPLACE",
    "RESTORE",     "RETURN",
    "REVOKE",      "RIGHT",
    "ROLLBACK",    "SAVE",
    "SELECT",      "SET",
    "SHUTDOWN",    "SOME",
    "TABLE",       "THEN",
    "TOP",         "TRAN",
    "TRANSACTION", "TRIGGER",
    "TRUNCATE",    "UNION",
    "UPDATE",      "USE",
    "VACUUM",      "VALUES",
    "VIEW",        "WAITFOR",
    "WHEN",        "WHERE",
    "WHILE",       "WITH",
};

// Token kinds; a word from PalavraChave's table is turned into its own kind only when it stands
// alone, unbracketed and undotted.
enum class Tipo {
    Nome,  // column reference: a, a.b, [a b], t.* (star set)
    Numero,
    Texto,  // '...'
    Nulo,   // NULL
    And,
    Or,
    Not,
    In,
    Like,
    Between,
    Is,
    Escape,
    As,
    Comparacao,  // = <> != < > <= >=
    Soma,        // + -
    Produto,     // * / %
    Virgula,
    Abre,
    Fecha,
    Fim,
};

// Only the token kind drives the grammar; no text is kept, since the fragment is judged and never
// rebuilt from its tokens.
struct Token {
    Tipo tipo = Tipo::Fim;
    char simbolo = 0;        // the operator character (Soma, Produto)
    std::size_t partes = 0;  // parts of a dotted name
    bool estrela = false;    // name ending in ".*"
};

// ASCII only, so a letter outside A-Z, a-z or '_' makes any name holding it fail to tokenize.
bool Letra(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool Digito(char c) {
    return c >= '0' && c <= '9';
}

std::string Maiusculas(std::string_view texto) {
    std::string saida(texto);
    std::transform(saida.begin(), saida.end(), saida.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
    return saida;
}

// A linear search over ten operator words; the word must already be upper case, as Maiusculas
// makes it.
std::optional<Tipo> PalavraChave(const std::string& palavra) {
    struct Par {
        std::string_view palavra;
        Tipo tipo;
    };
    static constexpr std::array<Par, 10> kChaves{{{"AND", Tipo::And},
                                                  {"OR", Tipo::Or},
                                                  {"NOT", Tipo::Not},
                                                  {"IN", Tipo::In},
                                                  {"LIKE", Tipo::Like},
                                                  {"BETWEEN", Tipo::Between},
                                                  {"IS", Tipo::Is},
                                                  {"ESCAPE", Tipo::Escape},
                                                  {"AS", Tipo::As},
                                                  {"NULL", Tipo::Nulo}}};
    for (const Par& p : kChaves) {
        if (p.palavra == palavra) return p.tipo;
    }
    return std::nullopt;
}

// Compared with the upper-cased word, so "order", "Order" and "ORDER" are all refused as bare
// names.
bool Reservada(const std::string& palavra) {
    return std::find(std::begin(kPalavrasReservadas), std::end(kPalavrasReservadas), palavra) !=
           std::end(kPalavrasReservadas);
}

// Splits a fragment into tokens; nullopt for anything outside the language.
class Leitor {
  public:
    explicit Leitor(std::string_view texto) : texto_(texto) {}

    // Any token that fails to read rejects the whole fragment; the Fim token pushed at the end
    // lets Analisador read Atual() one past the last real token without a bounds check.
    std::optional<std::vector<Token>> Ler() {
        std::vector<Token> tokens;
        for (;;) {
            PularBrancos();
            if (pos_ >= texto_.size()) break;
            const std::optional<Token> token = Proximo();
            if (!token) return std::nullopt;
            tokens.push_back(*token);
        }
        tokens.push_back(Token{});
        return tokens;
    }

  private:
    // Returns '\0' past the end, so each one-character lookahead below stays in range.
    char Em(std::size_t i) const { return i < texto_.size() ? texto_[i] : '\0'; }

    void PularBrancos() {
        while (pos_ < texto_.size() && (texto_[pos_] == ' ' || texto_[pos_] == '\t' || texto_[pos_] == '\r' ||
                                        texto_[pos_] == '\n')) {
            ++pos_;
        }
    }

    static Token Simples(Tipo tipo, char simbolo = 0) { return Token{tipo, simbolo, 0, false}; }

    // Literals, names and numbers are tried before the operator switch; pos_ then moves past the
    // current character before the switch, and two-character operators move it once more.
    std::optional<Token> Proximo() {
        const char c = texto_[pos_];
        const char seguinte = Em(pos_ + 1);
        if (c == '\'') return Literal();
        if (Letra(c) || c == '[') return Nome();
        if (Digito(c) || (c == '.' && Digito(seguinte))) return Numero();
        ++pos_;
        switch (c) {
            case '-':
                if (seguinte == '-') return std::nullopt;  // line comment
                return Simples(Tipo::Soma, c);
            case '+':
                return Simples(Tipo::Soma, c);
            case '/':
                if (seguinte == '*') return std::nullopt;  // block comment
                return Simples(Tipo::Produto, c);
            case '*':
                if (seguinte == '/') return std::nullopt;
                return Simples(Tipo::Produto, c);
            case '%':
                return Simples(Tipo::Produto, c);
            case '=':
                return Simples(Tipo::Comparacao);
            case '<':
                // Accepts "<", "<=" and "<>" as one comparison; '>' likewise takes ">=".
                if (seguinte == '=' || seguinte == '>') ++pos_;
                return Simples(Tipo::Comparacao);
            case '>':
                if (seguinte == '=') ++pos_;
                return Simples(Tipo::Comparacao);
            case '!':
                if (seguinte != '=') return std::nullopt;
                ++pos_;
                return Simples(Tipo::Comparacao);
            case ',':
                return Simples(Tipo::Virgula);
            case '(':
                return Simples(Tipo::Abre);
            case ')':
                return Simples(Tipo::Fecha);
            default:
                return std::nullopt;  // ; " @ : ? and everything else
        }
    }

    // Only single-quoted literals; a doubled quote stays inside, so 'it''s' is one Texto token,
    // and control characters other than tab, CR and LF reject the fragment.
    std::optional<Token> Literal() {
        ++pos_;
        for (;;) {
            if (pos_ >= texto_.size()) return std::nullopt;  // unclosed
            const char c = texto_[pos_++];
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r' && c != '\n')
                return std::nullopt;
            if (c != '\'') continue;
            if (Em(pos_) != '\'') break;
            ++pos_;  // doubled quote
        }
        return Colado() ? std::nullopt : std::optional<Token>(Simples(Tipo::Texto));
    }

    // Digits with an optional fraction and no exponent: "1e5" stops after "1" and is then refused
    // by Colado, ".5" and "12.75" are read, and "1.2.3" is refused at its second '.'.
    std::optional<Token> Numero() {
        while (Digito(Em(pos_))) ++pos_;
        if (Em(pos_) == '.') {
            ++pos_;
            while (Digito(Em(pos_))) ++pos_;
        }
        return Colado() ? std::nullopt : std::optional<Token>(Simples(Tipo::Numero));
    }

    // A name: parts joined by '.', each plain or in brackets; the last may be '*'.
    std::optional<Token> Nome() {
        // simples stays true only for one unbracketed, undotted word, the only shape that may be
        // read as an operator word.
        Token token = Simples(Tipo::Nome);
        bool simples = true;
        std::string palavra;
        for (;;) {
            if (Em(pos_) == '[') {
                if (!ParteEntreColchetes()) return std::nullopt;
                simples = false;
            } else if (Letra(Em(pos_))) {
                const std::size_t inicio = pos_;
                while (Letra(Em(pos_)) || Digito(Em(pos_))) ++pos_;
                palavra = Maiusculas(texto_.substr(inicio, pos_ - inicio));
                // A reserved word is refused in every part, so "t.order" fails while "t.[order]"
                // is accepted.
                if (Reservada(palavra)) return std::nullopt;
                // Operator words may not be parts of a dotted name: "t.and" and "and.x" are
                // refused instead of being read as a name.
                if (PalavraChave(palavra) && (token.partes > 0 || Em(pos_) == '.')) return std::nullopt;
            } else if (token.partes > 0 && Em(pos_) == '*') {
                ++pos_;
                token.estrela = true;
                ++token.partes;
                break;
            } else {
                return std::nullopt;
            }
            ++token.partes;
            if (Em(pos_) != '.') break;
            ++pos_;
            simples = false;
        }
        if (Colado()) return std::nullopt;
        if (simples) {
            // "and" becomes the And token and "null" the Nulo token; "[and]" keeps its brackets
            // and stays a Nome.
            if (const std::optional<Tipo> chave = PalavraChave(palavra)) return Simples(*chave);
        }
        return token;
    }

    // "]]" is an escaped bracket inside the part; the final test counts the closing ']' too, so
    // "[a]" gives 2 and passes while "[]" gives 1 and fails.
    bool ParteEntreColchetes() {
        ++pos_;
        const std::size_t inicio = pos_;
        for (;;) {
            if (pos_ >= texto_.size()) return false;
            const char c = texto_[pos_++];
            if (static_cast<unsigned char>(c) < 0x20 || c == '[') return false;
            if (c != ']') continue;
            if (Em(pos_) != ']') break;
            ++pos_;  // doubled bracket
        }
        return pos_ - inicio > 1;  // not empty
    }

    // A token glued to a word or a quote that follows it ("1and", "'a'b", "x'y'").
    bool Colado() const {
        // '.' is included so that a number such as "1." followed by ".2" or a name followed by a
        // stray dot cannot run on into the next token.
        const char c = Em(pos_);
        return Letra(c) || Digito(c) || c == '\'' || c == '[' || c == '.';
    }

    std::string_view texto_;
    std::size_t pos_ = 0;
};

// Recursive descent over the tokens of a condition or a column list.
class Analisador {
  public:
    explicit Analisador(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    // The whole token list must be used up: "a = 1 b" parses "a = 1" and then fails on the
    // leftover name.
    bool Condicao() { return Ou() && Atual().tipo == Tipo::Fim; }

    // One or more entries separated by commas; "a b" without AS and "count(a)" fail because the
    // token after the first name is neither ',' nor the end.
    bool ListaColunas() {
        do {
            if (!ColunaDaLista()) return false;
        } while (Aceitar(Tipo::Virgula));
        return Atual().tipo == Tipo::Fim;
    }

  private:
    static constexpr int kProfundidadeMaxima = 64;

    const Token& Atual() const { return tokens_[pos_]; }
    // Clamps to the last token, which is always Fim, so peeking past the end is harmless.
    const Token& Depois() const { return tokens_[std::min(pos_ + 1, tokens_.size() - 1)]; }

    bool Aceitar(Tipo tipo) {
        if (Atual().tipo != tipo) return false;
        ++pos_;
        return true;
    }

    // Counts one level of nesting for as long as it lives.
    class Nivel {
      public:
        // RAII counter: each nested Ou, repeated NOT or repeated sign adds a level while its call
        // runs, and the destructor gives it back on every return path.
        explicit Nivel(int& profundidade) : profundidade_(profundidade) { ++profundidade_; }
        ~Nivel() { --profundidade_; }
        Nivel(const Nivel&) = delete;
        Nivel& operator=(const Nivel&) = delete;
        // Past 64 levels the parse fails, which bounds the recursion depth of a fragment such as
        // 65 opening parentheses.
        bool Excedido() const { return profundidade_ > kProfundidadeMaxima; }

      private:
        int& profundidade_;
    };

    bool Ou() {
        const Nivel nivel(profundidade_);
        if (nivel.Excedido() || !E()) return false;
        while (Aceitar(Tipo::Or)) {
            if (!E()) return false;
        }
        return true;
    }

    bool E() {
        if (!Negacao()) return false;
        while (Aceitar(Tipo::And)) {
            if (!Negacao()) return false;
        }
        return true;
    }

    // NOT is consumed here only at the start of a predicate; "NOT NOT a" recurses once per NOT,
    // each time counting a level.
    bool Negacao() {
        if (!Aceitar(Tipo::Not)) return Predicado();
        const Nivel nivel(profundidade_);
        return !nivel.Excedido() && Negacao();
    }

    // A comparison takes exactly one right-hand operand, so "a = b = c" leaves "= c" unread and
    // Condicao then fails.
    bool Predicado() {
        if (!Soma()) return false;
        if (Aceitar(Tipo::Comparacao)) return Soma();
        if (Aceitar(Tipo::Is)) {
            Aceitar(Tipo::Not);
            return Aceitar(Tipo::Nulo);
        }
        // A NOT after a value is consumed only when IN, LIKE or BETWEEN follows; otherwise it is
        // left unread and the fragment fails at Condicao's end check.
        const bool negado =
            Atual().tipo == Tipo::Not &&
            (Depois().tipo == Tipo::In || Depois().tipo == Tipo::Like || Depois().tipo == Tipo::Between);
        if (negado) Aceitar(Tipo::Not);
        if (Aceitar(Tipo::In)) return ListaIn();
        if (Aceitar(Tipo::Like)) return Soma() && (!Aceitar(Tipo::Escape) || Soma());
        // BETWEEN consumes its own AND here, so E does not read it as a logical conjunction.
        if (Aceitar(Tipo::Between)) return Soma() && Aceitar(Tipo::And) && Soma();
        // A lone value such as "a" or "1" is accepted as a condition.
        return true;  // a value on its own
    }

    // The parentheses are required and hold at least one value, each an arithmetic expression.
    bool ListaIn() {
        if (!Aceitar(Tipo::Abre)) return false;
        do {
            if (!Soma()) return false;
        } while (Aceitar(Tipo::Virgula));
        return Aceitar(Tipo::Fecha);
    }

    bool Soma() {
        if (!Termo()) return false;
        while (Aceitar(Tipo::Soma)) {
            if (!Termo()) return false;
        }
        return true;
    }

    bool Termo() {
        if (!Unario()) return false;
        while (Aceitar(Tipo::Produto)) {
            if (!Unario()) return false;
        }
        return true;
    }

    bool Unario() {
        if (!Aceitar(Tipo::Soma)) return Primario();
        const Nivel nivel(profundidade_);
        return !nivel.Excedido() && Unario();
    }

    bool Primario() {
        const Token& token = Atual();
        switch (token.tipo) {
            case Tipo::Nome:
                // A star name such as "t.*" is refused inside an expression; it is only valid as a
                // column list entry.
                if (token.estrela) return false;
                ++pos_;
                return true;
            case Tipo::Numero:
            case Tipo::Texto:
            case Tipo::Nulo:
                ++pos_;
                return true;
            case Tipo::Abre:
                ++pos_;
                // A parenthesized group restarts at Ou, which counts one level of nesting.
                return Ou() && Aceitar(Tipo::Fecha);
            default:
                return false;
        }
    }

    // An entry is a name, a "t.*" name or a bare '*' (read by Leitor as a Produto token); only a
    // name that is not a star may take "AS alias", and the alias must be a single-part name.
    bool ColunaDaLista() {
        const Token& token = Atual();
        const bool estrela = token.tipo == Tipo::Produto && token.simbolo == '*';
        if (token.tipo != Tipo::Nome && !estrela) return false;
        ++pos_;
        if (!Aceitar(Tipo::As)) return true;
        const Token& apelido = Atual();
        if (estrela || token.estrela || apelido.tipo != Tipo::Nome || apelido.partes != 1 ||
            apelido.estrela) {
            return false;
        }
        ++pos_;
        return true;
    }

    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
    int profundidade_ = 0;
};

bool SoBrancos(std::string_view texto) {
    return texto.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

bool FiltroSeguro(std::string_view filtro) {
    // A blank filter is accepted, while the column list below answers false for blank text.
    if (SoBrancos(filtro)) return true;
    std::optional<std::vector<Token>> tokens = Leitor(filtro).Ler();
    return tokens && Analisador(std::move(*tokens)).Condicao();
}

bool ListaColunasSegura(std::string_view campos) {
    if (SoBrancos(campos)) return false;
    std::optional<std::vector<Token>> tokens = Leitor(campos).Ler();
    return tokens && Analisador(std::move(*tokens)).ListaColunas();
}

}  // namespace vorn::db
