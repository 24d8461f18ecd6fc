// Process, machine, registry and file facts, Brazilian formats and small text helpers.
//
// Paths use "/" as the separator. Where a caller gives a file name, a name that contains "/"
// (or "\", which is read as "/") is taken as a path; any other name is taken in the data root.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorn {

// ---------------------------------------------------------------------------------------------
// Process and machine

// Processor identification (x86: the CPUID signature and feature words as 16 hex digits).
std::string RetornaTokenDispositivo();

// The executable's version, its four numbers written one after another ("5.0.1.0" -> "5010").
std::string RetornaVersaoArquivo();

// The dotted version text ("5.0.1.0").
std::string RetornaVersaoTexto();

// The machine's host name; empty when it cannot be read.
std::string RetornaNomeComputador();

// Resident memory of this process. `Unidade` "KB" (any case): kilobytes; "MB": megabytes
// (fractions cut off); anything else: bytes. 0 when it cannot be read.
uint64_t RetornaMemoriaProcesso(const std::string& Unidade);

// Hands free heap memory back to the system. Never fails.
void LiberarMemoria();

// String value `Nome` of key `Chave` of the registry store (local-machine root); empty when the
// key or the value is missing. A store file that exists but cannot be read raises.
std::string LerRegistro(const std::string& Chave, const std::string& Nome);

// The registry store file; default: RetornaDiretorioAplicacao() + "registry.ini".
// An empty path goes back to the default. Thread-safe.
void DefinirArquivoRegistro(const std::string& caminho);
std::string RetornaArquivoRegistro();

// ---------------------------------------------------------------------------------------------
// Files and folders

// The data root (logs, ini file, registry store), ending with "/". Default: the executable's
// folder. Thread-safe.
std::string RetornaDiretorioAplicacao();

// Overrides the data root (tests, --data-dir). An empty text goes back to the default.
void DefinirDiretorioAplicacao(const std::string& pasta);

// The folder of the running executable, ending with "/".
std::string RetornaDiretorioExecutavel();

// The executable's file name without folder and without its last extension.
std::string RetornaNomeAplicacao();

// The same rule applied to a given path ("C:\x\VornServer05.exe" -> "VornServer05").
std::string NomeAplicacaoDe(std::string_view caminhoExecutavel);

// True when the folder exists or was created with its missing parents. On failure writes
// "Erro ao criar diretório: <errno>" to standard error and gives false.
bool CriarDiretorio(const std::string& Pasta);

// Appends `Texto` as one line to the file (created when missing). A name without a folder is
// taken in the data root. Raises std::runtime_error on I/O errors.
void GravarArquivoTexto(const std::string& NomeArquivo, const std::string& Texto);

// True when `nome` contains a "/" or a "\" (a path rather than a plain file name).
bool ContemSeparador(std::string_view nome);

// "\" -> "/".
std::string NormalizarSeparadores(std::string_view caminho);

// ---------------------------------------------------------------------------------------------
// Date-time values: days since 30/12/1899 with the time of day as the fraction (local time).
// 0 means "no date".

using TDateTime = double;

struct TPartesDataHora {
    int Ano = 1899, Mes = 12, Dia = 30;
    int Hora = 0, Minuto = 0, Segundo = 0, Milissegundo = 0;
};

// std::nullopt when the date or the time is not valid.
std::optional<TDateTime> CodificarDataHora(const TPartesDataHora& partes);
TDateTime CodificarData(int Ano, int Mes, int Dia);  // raises std::invalid_argument on a bad date
TDateTime CodificarHora(int Hora, int Minuto, int Segundo, int Milissegundo = 0);  // raises likewise
TPartesDataHora DecodificarDataHora(TDateTime valor);

TDateTime DataHoraDe(std::chrono::system_clock::time_point instante);  // local time
TDateTime DataHoraDe(const std::tm& local);
std::chrono::system_clock::time_point InstanteDe(TDateTime valor);  // local time
TDateTime Agora();

// ---------------------------------------------------------------------------------------------
// Brazilian formats (our own constants; the C locale is never changed)

inline constexpr char SeparadorDecimalBR = ',';
inline constexpr char SeparadorMilharBR = '.';
inline constexpr char SeparadorDataBR = '/';
inline constexpr char SeparadorHoraBR = ':';
inline constexpr std::string_view SimboloMoedaBR = "R$";
inline constexpr int CasasMoedaBR = 2;

// Month and day names; index 0 = January / Sunday.
extern const std::string_view NomesMesesBR[12];
extern const std::string_view NomesMesesCurtosBR[12];
extern const std::string_view NomesDiasBR[7];
extern const std::string_view NomesDiasCurtosBR[7];

std::string FormatarDataBR(TDateTime valor);  // dd/mm/yyyy
std::string FormatarDataBR(const std::tm& local);
std::string FormatarDataBR(std::chrono::system_clock::time_point instante);
std::string FormatarHoraBR(TDateTime valor);      // hh:mm:ss
std::string FormatarDataHoraBR(TDateTime valor);  // dd/mm/yyyy hh:mm:ss
std::string FormatarDataHoraBR(const std::tm& local);
std::string FormatarDataHoraBR(std::chrono::system_clock::time_point instante);
// dddd, d. MMMM yyyy (e.g. "Segunda, 5. Janeiro 2024")
std::string FormatarDataLongaBR(TDateTime valor);

// Number with decimal comma and thousands dots: FormatarNumeroBR(1234.5, 2) -> "1.234,50".
std::string FormatarNumeroBR(double valor, int casas, bool milhar = true);
// Currency: "R$1.234,50" (negative: "-R$1.234,50").
std::string FormatarMoedaBR(double valor);

// "dd/mm/yyyy" or "dd/mm/yyyy hh:mm[:ss]" (day and month may have one digit); nullopt when not a
// valid date.
std::optional<TDateTime> LerDataHoraBR(std::string_view texto);
// A Brazilian short date "dd/mm/yy" or "dd/mm/yyyy" (two-digit years fall in the 100 years
// around `Agora`'s year: 50 back, 49 ahead). Raises std::invalid_argument
// "'<text>' is not a valid date".
TDateTime LerDataCurtaBR(std::string_view Texto, TDateTime Agora);
// A number with a decimal comma and no thousands separator ("12,5", "-3", "1,5E3"); nullopt otherwise.
std::optional<double> LerNumeroBR(std::string_view texto);

// ---------------------------------------------------------------------------------------------
// Texts

std::string SomenteNumeros(std::string_view Texto);
// `Texto` without the blanks, tabs and line breaks at its ends (a view into `Texto`).
std::string_view Aparado(std::string_view Texto);
std::string SomenteAlfanumericos(std::string_view Texto);
std::string RetornaTextoEntre(std::string_view Inicio, std::string_view Fim, std::string_view Texto);
int ContarOcorrencias(std::string_view Trecho, std::string_view Texto);
std::string GerarGUID();
int IndiceTexto(std::string_view Texto, std::span<const std::string> Lista);
int IndiceTexto(std::string_view Texto, std::initializer_list<std::string_view> Lista);

}  // namespace vorn
