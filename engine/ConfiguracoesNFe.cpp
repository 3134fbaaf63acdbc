/*
 * Holds the engine's settings in four sections (general, web services, certificate, files) under a
 * root TConfiguracoes. Setters for crypto, HTTP, proxy, timeout and certificate values also push
 * the value into the owner's TDFeSSL when there is an owner, keeping it in step. The general
 * section keeps the overall SSL library choice consistent with its three parts through the
 * kFamilias table. The files section builds save folders from its flags and creates them on
 * demand. Assign copies section by section, using setters wherever a side effect must follow.
 */
#include "engine/ConfiguracoesNFe.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "engine/BuiltinServices.h"
#include "engine/FiscalNFe.h"
#include "engine/IniDocument.h"
#include "engine/Texts.h"
#include "engine/XmlText.h"
#include "messages/Exceptions.h"
#include "messages/ExecutableFolder.h"
#include "messages/Gerador.h"
#include "security/DFeSSL.h"

namespace fiscal {

namespace {

// One named library with the crypt, HTTP and XML-signing parts it stands for.
struct TFamilia {
  TSSLLib lib;
  TSSLCryptLib crypt;
  TSSLHttpLib http;
  TSSLXmlSignLib xmlSign;
};

// The first matching row wins in both directions. libCustom has no row, so SetSSLLib(libCustom)
// leaves the parts unchanged.
constexpr std::array<TFamilia, 5> kFamilias{{
    {libNone, cryNone, httpNone, xsNone},
    {libOpenSSL, cryOpenSSL, httpOpenSSL, xsLibXml2},
    {libCapicom, cryCapicom, httpWinINet, xsMsXmlCapicom},
    {libCapicomDelphiSoap, cryCapicom, httpIndy, xsMsXmlCapicom},
    {libWinCrypt, cryWinCrypt, httpWinHttp, xsLibXml2},
}};

// No checks: an empty or non-numeric code gives 0, and "55" gives 55.
int CodeToInt(const std::string& code) {
  int value = 0;
  std::from_chars(code.data(), code.data() + code.size(), value);
  return value;
}

// Integer value of a text (surrounding blanks allowed); 0 when it is not a 32-bit integer.
int TextToIntDef0(std::string_view text) {
  // " +42 " gives 42, "-7" gives -7, "12a" gives 0, and a value beyond the 32-bit range gives 0.
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

// The time of day now as "hhnnsszzz".
std::string ChaveDaHoraAtual() {
  const auto f = TDateTime::Now().Decode();
  char buf[16];
  // At 09:05:03.007 this gives "090503007", nine characters, so 16 bytes are enough.
  std::snprintf(buf, sizeof buf, "%02d%02d%02d%03d", f.hour, f.minute, f.second, f.millisecond);
  return buf;
}

// Makes sure `path` ends with "/" and adds `level`.
void AppendLevel(std::string& path, std::string_view level) {
  // "/base" with "Inu" becomes "/base/Inu". An empty path becomes "/Inu".
  if (path.empty() || path.back() != '/') path += '/';
  path += level;
}

void GarantirPasta(const std::string& path) {
  if (path.empty()) return;
  std::error_code ec;
  // An existing folder returns at once. Creation fails only when an error is reported or the
  // folder is still absent.
  if (std::filesystem::is_directory(path, ec)) return;
  std::filesystem::create_directories(path, ec);
  if (ec || !std::filesystem::is_directory(path)) {
    throw EFiscalDFeException(std::string(engine_texts::kPastaNaoCriada) + path +
                              (ec ? " (" + ec.message() + ")" : std::string()));
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// General section.

void TGeralConf::SetSSLLib(TSSLLib value) {
  // The flag stops each of the three setters from recomputing FSSLLib from half-changed parts. It
  // is restored on an exception too.
  FPodeRecalcularSSLLib = false;
  try {
    for (const auto& f : kFamilias) {
      if (f.lib != value) continue;
      SetSSLCryptLib(f.crypt);
      SetSSLHttpLib(f.http);
      SetSSLXmlSignLib(f.xmlSign);
      break;
    }
  } catch (...) {
    FPodeRecalcularSSLLib = true;
    throw;
  }
  FPodeRecalcularSSLLib = true;
  // The requested value is stored last, so it stands even when the table has no row for it.
  FSSLLib = value;
}

void TGeralConf::SetSSLCryptLib(TSSLCryptLib value) {
  // Without an owner, SSL() is null and only the stored value changes.
  if (TDFeSSL* ssl = FConfiguracoes.SSL()) ssl->SetSSLCryptLib(value);
  FSSLCryptLib = value;
  // For example, cryOpenSSL, httpOpenSSL and xsLibXml2 give libOpenSSL. Then changing HTTP to
  // httpWinHttp gives libCustom, since no row has that mix.
  RecalcularSSLLib();
}

void TGeralConf::SetSSLHttpLib(TSSLHttpLib value) {
  if (TDFeSSL* ssl = FConfiguracoes.SSL()) ssl->SetSSLHttpLib(value);
  FSSLHttpLib = value;
  RecalcularSSLLib();
}

void TGeralConf::SetSSLXmlSignLib(TSSLXmlSignLib value) {
  if (TDFeSSL* ssl = FConfiguracoes.SSL()) ssl->SetSSLXmlSignLib(value);
  FSSLXmlSignLib = value;
  RecalcularSSLLib();
}

void TGeralConf::RecalcularSSLLib() {
  if (!FPodeRecalcularSSLLib) return;
  FSSLLib = libCustom;
  for (const auto& f : kFamilias) {
    if (f.crypt == FSSLCryptLib && f.http == FSSLHttpLib && f.xmlSign == FSSLXmlSignLib) {
      FSSLLib = f.lib;
      return;
    }
  }
}

// The code text goes through CodeToInt, so an unknown form gives 0.
int TGeralConf::FormaEmissaoCodigo() const { return CodeToInt(EmissionFormToCode(FFormaEmissao)); }

std::string TGeralConf::FormatoAlerta() const {
  // The configured format is used only if it contains at least one of these markers. Otherwise the
  // generator's default is used.
  static constexpr std::array<std::string_view, 5> kMarcadores{"%TAGNIVEL%", "%TAG%", "%ID%",
                                                               "%MSG%", "%DESCRICAO%"};
  for (const auto m : kMarcadores)
    if (FFormatoAlerta.find(m) != std::string::npos) return FFormatoAlerta;
  return TGeradorOpcoes().FormatoAlerta;
}

void TGeralConf::Assign(const TGeralConf& source) {
  // SetSSLLib comes first so that the three part setters override it. FSSLLib ends up recomputed
  // from the copied parts.
  SetSSLLib(source.FSSLLib);
  SetSSLCryptLib(source.FSSLCryptLib);
  SetSSLHttpLib(source.FSSLHttpLib);
  SetSSLXmlSignLib(source.FSSLXmlSignLib);
  FFormaEmissao = source.FFormaEmissao;
  FSalvar = source.FSalvar;
  FExibirErroSchema = source.FExibirErroSchema;
  FFormatoAlerta = source.FFormatoAlerta;
  FRetirarAcentos = source.FRetirarAcentos;
  FRetirarEspacos = source.FRetirarEspacos;
  FIdentarXML = source.FIdentarXML;
  FValidarDigest = source.FValidarDigest;
}

void TGeralConfNFe::SetModeloDF(TpcnModeloDF value) {
  // The field is assigned before the check. An unknown model leaves the new value stored while
  // FModeloDFCodigo keeps its old code.
  FModeloDF = value;
  const std::string code = ModelToCode(value);
  if (code.empty()) {
    throw EFiscalDFeException(std::string(engine_texts::kModeloInvalido) +
                              std::to_string(static_cast<int>(value)));
  }
  FModeloDFCodigo = CodeToInt(code);
}

void TGeralConfNFe::SetIdCSC(const std::string& value) {
  // The early return compares the raw input with the padded stored form, so "000012" given twice
  // is skipped, while "12" is formatted again.
  if (value == FIdCSC) return;
  const int n = TextToIntDef0(value);
  // Pads to six digits and keeps the sign: "12" becomes "000012", "-3" becomes "-000003", and
  // "abc" becomes "000000". Negating through long long avoids overflow at the lowest int.
  const std::string digits = std::to_string(n < 0 ? -static_cast<long long>(n) : n);
  FIdCSC =
      (n < 0 ? "-" : "") + std::string(digits.size() < 6 ? 6 - digits.size() : 0, '0') + digits;
}

void TGeralConfNFe::SetCSC(const std::string& value) {
  if (value == FCSC) return;
  FCSC = std::string(Trim(value));
}

void TGeralConfNFe::Assign(const TGeralConf& source) {
  TGeralConf::Assign(source);
  // NFe-only fields are copied only when the source is an NFe general section too.
  if (const auto* nfe = dynamic_cast<const TGeralConfNFe*>(&source)) {
    SetModeloDF(nfe->FModeloDF);
    FVersaoDF = nfe->FVersaoDF;
    FAtualizarXMLCancelado = nfe->FAtualizarXMLCancelado;
    SetIdCSC(nfe->FIdCSC);
    SetCSC(nfe->FCSC);
    FVersaoQRCode = nfe->FVersaoQRCode;
    FCamposFatObrigatorios = nfe->FCamposFatObrigatorios;
    FForcarGerarTagRejeicao938 = nfe->FForcarGerarTagRejeicao938;
  }
}

// ---------------------------------------------------------------------------------------------
// Web service section.

void TWebServicesConf::SetUF(const std::string& value) {
  const int code = UFSiglaToCode(value);
  // An unknown state abbreviation (code 0) is ignored, and the previous UF stays.
  if (code == 0) return;
  FUF = value;
  FUFCodigo = code;
}

int TWebServicesConf::AmbienteCodigo() const { return CodeToInt(EnvironmentToCode(FAmbiente)); }

void TWebServicesConf::SetProxyHost(const std::string& value) {
  // An unchanged value returns early, so the SSL object is not touched. The same holds for every
  // proxy, timeout and SSL-type setter below.
  if (value == FProxyHost) return;
  FProxyHost = value;
  if (TDFeSSL* ssl = FConfiguracoes.SSL()) ssl->SetProxyHost(value);
}

void TWebServicesConf::SetProxyPort(const std::string& value) {
  if (value == FProxyPort) return;
  FProxyPort = value;
  if (TDFeSSL* ssl = FConfiguracoes.SSL()) ssl->SetProxyPort(value);
}

void TWebServicesConf::SetProxyUser(const std::string& value) {
  if (value == FProxyUser) return;
  FProxyUser = value;
  if (TDFeSSL* ssl = FConfiguracoes.SSL()) ssl->SetProxyUser(value);
}

void TWebServicesConf::SetProxyPass(const std::string& value) {
  if (value == FProxyPass) return;
  FProxyPass = value;
  if (TDFeSSL* ssl = FConfiguracoes.SSL()) ssl->SetProxyPass(value);
}

void TWebServicesConf::SetTimeOut(int value) {
  if (value == FTimeOut) return;
  FTimeOut = value;
  if (TDFeSSL* ssl = FConfiguracoes.SSL()) ssl->SetTimeOut(value);
}

void TWebServicesConf::SetTimeOutPorThread(bool value) {
  if (value == FTimeOutPorThread) return;
  FTimeOutPorThread = value;
  if (TDFeSSL* ssl = FConfiguracoes.SSL()) ssl->SetTimeOutPorThread(value);
}

void TWebServicesConf::SetSSLType(TSSLType value) {
  if (value == FSSLType) return;
  FSSLType = value;
  if (TDFeSSL* ssl = FConfiguracoes.SSL()) ssl->SetSSLType(value);
}

void TWebServicesConf::LerParams() {
  const std::string arquivo = FConfiguracoes.Arquivos().IniServicos();
  std::error_code ec;
  // A missing file, or a path that is not a regular file, falls back to the built-in table. An
  // existing file that cannot be read raises an exception.
  if (arquivo.empty() || !std::filesystem::is_regular_file(arquivo, ec)) {
    FParams = SplitTextLines(BuiltinServicesIni());
    return;
  }
  std::ifstream in(arquivo, std::ios::binary);
  std::string bytes;
  if (in.is_open())
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.is_open() || in.bad())
    throw EFiscalDFeException(std::string(engine_texts::kArquivoNaoLido) + arquivo);
  // The raw bytes are split into lines with no encoding conversion.
  FParams = SplitTextLines(bytes);
}

void TWebServicesConf::Assign(const TWebServicesConf& source) {
  SetUF(source.FUF);
  FAmbiente = source.FAmbiente;
  FVisualizar = source.FVisualizar;
  SetProxyHost(source.FProxyHost);
  SetProxyPort(source.FProxyPort);
  SetProxyUser(source.FProxyUser);
  SetProxyPass(source.FProxyPass);
  FAguardarConsultaRet = source.FAguardarConsultaRet;
  SetTentativas(source.FTentativas);
  SetIntervaloTentativas(source.FIntervaloTentativas);
  FAjustaAguardaConsultaRet = source.FAjustaAguardaConsultaRet;
  FSalvar = source.FSalvar;
  SetTimeOut(source.FTimeOut);
  SetTimeOutPorThread(source.FTimeOutPorThread);
  SetSSLType(source.FSSLType);
  FQuebradeLinha = source.FQuebradeLinha;
  FParams = source.FParams;
  FTimeZoneConf = source.FTimeZoneConf;
  FResourceName = source.FResourceName;
}

// ---------------------------------------------------------------------------------------------
// Certificate section.

TCertificadosConf::~TCertificadosConf() { SecureWipe(FSenha.data(), FSenha.size()); }

void TCertificadosConf::SetArquivoPFX(const std::string& value) {
  if (value == FArquivoPFX) return;
  FArquivoPFX = value;
  if (TDFeSSL* ssl = FConfiguracoes.SSL()) ssl->SetArquivoPFX(value);
}

void TCertificadosConf::SetNumeroSerie(const std::string& value) {
  if (value == FNumeroSerie) return;
  std::string normalizado;
  // Removes spaces, upper-cases and trims: "ab 12 cd" becomes "AB12CD".
  for (const char c : value)
    if (c != ' ') normalizado += c;
  FNumeroSerie = std::string(Trim(AsciiUpper(normalizado)));
  if (TDFeSSL* ssl = FConfiguracoes.SSL()) ssl->SetNumeroSerie(FNumeroSerie);
}

std::string TCertificadosConf::Senha() const { return ScrambleWithKey(FSenha, FK); }

void TCertificadosConf::SetSenha(const std::string& value) {
  // When a key exists, the new value is scrambled with the current key and compared with the
  // stored form. An equal password is not stored again.
  if (!FK.empty() && ScrambleWithKey(value, FK) == FSenha) return;
  SecureWipe(FSenha.data(), FSenha.size());
  // Each change takes a new key from the time of day, and the old stored form is wiped first.
  FK = ChaveDaHoraAtual();
  FSenha = ScrambleWithKey(value, FK);
  // The SSL object receives the plain value, not the stored form.
  if (TDFeSSL* ssl = FConfiguracoes.SSL()) ssl->SetSenha(value);
}

void TCertificadosConf::SetDadosPFX(const std::string& value) {
  if (value == FDadosPFX) return;
  FDadosPFX = value;
  if (TDFeSSL* ssl = FConfiguracoes.SSL()) ssl->SetDadosPFX(value);
}

void TCertificadosConf::SetURLPFX(const std::string& value) {
  if (value == FURLPFX) return;
  FURLPFX = value;
  if (TDFeSSL* ssl = FConfiguracoes.SSL()) ssl->SetURLPFX(value);
}

void TCertificadosConf::Assign(const TCertificadosConf& source) {
  SetArquivoPFX(source.FArquivoPFX);
  SetNumeroSerie(source.FNumeroSerie);
  // The source's password is read through Senha() and stored again under this object's own new
  // key.
  SetSenha(source.Senha());
  SetDadosPFX(source.FDadosPFX);
  SetURLPFX(source.FURLPFX);
  FVerificarValidade = source.FVerificarValidade;
}

// ---------------------------------------------------------------------------------------------
// File section.

std::string TArquivosConf::PathSalvar() {
  // An empty path defaults to the executable folder plus "Docs" only when there is an owner. The
  // delimiter is added on every call, and the result is written back.
  if (FPathSalvar.empty() && FConfiguracoes.Owner() != nullptr)
    FPathSalvar = ExecutableFolder() + "Docs";
  FPathSalvar = PathWithDelimiter(FPathSalvar);
  return FPathSalvar;
}

std::string TArquivosConf::PathSchemas() {
  if (FPathSchemas.empty() && FConfiguracoes.Owner() != nullptr)
    FPathSchemas = ExecutableFolder() + "Schemas";
  FPathSchemas = PathWithDelimiter(FPathSchemas);
  return FPathSchemas;
}

std::string TArquivosConf::IniServicos() const {
  if (FIniServicos.empty() && FConfiguracoes.Owner() != nullptr)
    return ExecutableFolder() + FConfiguracoes.WebServices().ResourceName() + ".ini";
  return FIniServicos;
}

void TArquivosConf::SetSepararPorMes(bool value) {
  FSepararPorMes = value;
  // Day depends on month: turning month off also turns day off, and turning day on also turns
  // month on.
  if (!value) FSepararPorDia = false;
}

void TArquivosConf::SetSepararPorDia(bool value) {
  FSepararPorDia = value;
  if (value) FSepararPorMes = true;
}

std::string TArquivosConf::GetPath(const std::string& APath, const std::string& ALiteral,
                                   const std::string& CNPJ, const std::string& IE, TDateTime Data,
                                   const std::string& ModeloDescr) {
  std::string path = APath.empty() ? PathSalvar() : APath;

  // The order is built from the flags only while it is empty. Once filled, later flag changes do
  // not alter it.
  if (FOrdenacaoPath.empty()) {
    if (FSepararPorCNPJ) FOrdenacaoPath.push_back(opCNPJ);
    if (FSepararPorIE) FOrdenacaoPath.push_back(opIE);
    if (FSepararPorModelo) FOrdenacaoPath.push_back(opModelo);
    if (FSepararPorAno || FSepararPorMes || FSepararPorDia) FOrdenacaoPath.push_back(opData);
    if (FAdicionarLiteral) FOrdenacaoPath.push_back(opLiteral);
  }

  for (const TTagOrdenacaoPath item : FOrdenacaoPath) {
    switch (item) {
      case opCNPJ: {
        std::string digits = KeepDigits(CNPJ);
        // An empty CNPJ falls back to the certificate's CNPJ when there is an SSL object. If still
        // empty, no level is added.
        if (digits.empty()) {
          if (TDFeSSL* ssl = FConfiguracoes.SSL()) digits = KeepDigits(ssl->CertCNPJ());
        }
        if (!digits.empty()) AppendLevel(path, digits);
        break;
      }
      case opIE: {
        const std::string digits = KeepDigits(IE);
        if (!digits.empty()) AppendLevel(path, digits);
        break;
      }
      case opModelo: {
        std::string descr = ModeloDescr;
        if (descr.empty() && FConfiguracoes.Owner() != nullptr)
          descr = FConfiguracoes.Owner()->GetNomeModeloDFe();
        // An empty description adds only a trailing "/".
        AppendLevel(path, descr);
        break;
      }
      case opData: {
        // A zero date means now. With year and month set, the levels are YYYY then MM. With month
        // only, one YYYYMM level. Day adds DD under the month.
        const auto f = (Data.IsZero() ? TDateTime::Now() : Data).Decode();
        char buf[8];
        if (FSepararPorAno) {
          std::snprintf(buf, sizeof buf, "%04d", f.year);
          AppendLevel(path, buf);
        }
        if (FSepararPorMes) {
          if (FSepararPorAno)
            std::snprintf(buf, sizeof buf, "%02d", f.month);
          else
            std::snprintf(buf, sizeof buf, "%04d%02d", f.year, f.month);
          AppendLevel(path, buf);
          if (FSepararPorDia) {
            std::snprintf(buf, sizeof buf, "%02d", f.day);
            AppendLevel(path, buf);
          }
        }
        break;
      }
      case opLiteral:
        // The literal is not added when the path already ends with it.
        if (!ALiteral.empty() && !path.ends_with(ALiteral)) AppendLevel(path, ALiteral);
        break;
      case opNenhum:
        break;
    }
  }

  // The folder is created before it is returned, and this may throw.
  GarantirPasta(path);
  return path;
}

void TArquivosConf::Assign(const TArquivosConf& source) {
  FPathSalvar = source.FPathSalvar;
  FPathSchemas = source.FPathSchemas;
  FIniServicos = source.FIniServicos;
  FSalvar = source.FSalvar;
  FAdicionarLiteral = source.FAdicionarLiteral;
  FSepararPorCNPJ = source.FSepararPorCNPJ;
  FSepararPorIE = source.FSepararPorIE;
  FSepararPorModelo = source.FSepararPorModelo;
  FSepararPorAno = source.FSepararPorAno;
  FSepararPorMes = source.FSepararPorMes;
  FSepararPorDia = source.FSepararPorDia;
  FOrdenacaoPath = source.FOrdenacaoPath;
  FDownloadDFe = source.FDownloadDFe;
}

std::string TArquivosConfNFe::GetPathInu(const std::string& CNPJ, const std::string& IE) {
  // Voidings go under FPathInu, or the save path when it is empty, with "Inu" as the literal
  // level.
  return GetPath(FPathInu, "Inu", CNPJ, IE);
}

std::string TArquivosConfNFe::GetPathNFe(TDateTime Data, const std::string& CNPJ,
                                         const std::string& IE, int Modelo) {
  std::string descr;
  // Model 0 takes the owner's model name, or "NFe" without an owner. 55 and 65 have fixed names,
  // and any other model gets an empty description. The description serves as both literal and
  // model level.
  switch (Modelo) {
    case 0:
      descr = FConfiguracoes.Owner() != nullptr ? FConfiguracoes.Owner()->GetNomeModeloDFe()
                                                : std::string("NFe");
      break;
    case 55:
      descr = "NFe";
      break;
    case 65:
      descr = "NFCe";
      break;
    default:
      break;
  }
  return GetPath(FPathNFe, descr, CNPJ, IE, Data, descr);
}

std::string TArquivosConfNFe::GetPathEvento(const std::string& DescricaoTipoEvento,
                                            const std::string& CNPJ, const std::string& IE,
                                            TDateTime Data) {
  std::string path = GetPath(FPathEvento, "Evento", CNPJ, IE, Data);
  // The event-type level sits below the path only when literals are enabled, and is created here.
  if (AdicionarLiteral()) {
    AppendLevel(path, DescricaoTipoEvento);
    GarantirPasta(path);
  }
  return path;
}

void TArquivosConfNFe::Assign(const TArquivosConf& source) {
  TArquivosConf::Assign(source);
  if (const auto* nfe = dynamic_cast<const TArquivosConfNFe*>(&source)) {
    FEmissaoPathNFe = nfe->FEmissaoPathNFe;
    FSalvarEvento = nfe->FSalvarEvento;
    FSalvarApenasNFeProcessadas = nfe->FSalvarApenasNFeProcessadas;
    FNormatizarMunicipios = nfe->FNormatizarMunicipios;
    FPathNFe = nfe->FPathNFe;
    FPathInu = nfe->FPathInu;
    FPathEvento = nfe->FPathEvento;
    FPathArquivoMunicipios = nfe->FPathArquivoMunicipios;
  }
}

// ---------------------------------------------------------------------------------------------
// Root.

TConfiguracoes::~TConfiguracoes() = default;

// Null without an owner. Every forwarding setter checks this.
TDFeSSL* TConfiguracoes::SSL() const { return FOwner != nullptr ? &FOwner->SSL() : nullptr; }

// Subclasses supply the general and files sections. The web-service and certificate sections are
// always the base types. Every section keeps a reference to this root.
void TConfiguracoes::CriarSecoes(std::unique_ptr<TGeralConf> geral,
                                 std::unique_ptr<TArquivosConf> arquivos) {
  FGeral = std::move(geral);
  FWebServices = std::make_unique<TWebServicesConf>(*this);
  FCertificados = std::make_unique<TCertificadosConf>(*this);
  FArquivos = std::move(arquivos);
}

void TConfiguracoes::Assign(const TConfiguracoes& source) {
  // The sections must already exist, so both objects must be fully constructed.
  FGeral->Assign(*source.FGeral);
  FWebServices->Assign(*source.FWebServices);
  FCertificados->Assign(*source.FCertificados);
  FArquivos->Assign(*source.FArquivos);
  FRespTec = source.FRespTec;
  FSessaoIni = source.FSessaoIni;
  FChaveCryptINI = source.FChaveCryptINI;
}

TConfiguracoesNFe::TConfiguracoesNFe(TFiscalDFe* owner) : TConfiguracoes(owner) {
  auto geral = std::make_unique<TGeralConfNFe>(*this);
  CriarSecoes(std::move(geral), std::make_unique<TArquivosConfNFe>(*this));
  SetSessaoIni("NFe");
  // Set after the sections exist. It decides the default service INI name used by IniServicos.
  WebServices().SetResourceName("FiscalNFeServicos");
}

}  // namespace fiscal
