/*
 * Base classes of the certificate, HTTP and XML-signing back-ends, with the behaviour they share
 * and the defaults a back-end falls back on, mostly an exception naming the operation and the
 * class. The certificate base picks the certificate's source; its file and download roads both put
 * the bytes into the facade's DadosPFX and finish in the overridable
 * CarregarCertificadoDeDadosPFX, and the Cert* getters load the certificate the first time a fact
 * is asked for. The HTTP base turns Enviar into HTTPMethod and then the overridable Execute, whose
 * PrepareConnection resets the previous answer, and judges the outcome by the status code.
 * THttpHeader keeps header lines by case-insensitive name.
 */
#include "security/SSLClasses.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "messages/CodeTables.h"
#include "messages/Exceptions.h"
#include "security/DFeSSL.h"
#include "security/Texts.h"

namespace fiscal {

namespace st = security_texts;

namespace {

// Only the first "%s" is replaced; a format without one comes back unchanged.
std::string WithPath(std::string_view format, const std::string& path) {
  std::string out(format);
  const auto at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, path);
  return out;
}

// Placeholders are filled in order: the first "%d" gets the internal code, the second the HTTP
// code, then "%s" the URL.
std::string FormatEnviarError(std::int32_t internalCode, std::int32_t httpCode,
                              const std::string& url) {
  std::string out(st::kErroEnviar);
  out.replace(out.find("%d"), 2, std::to_string(internalCode));
  out.replace(out.find("%d"), 2, std::to_string(httpCode));
  out.replace(out.find("%s"), 2, url);
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TDFeSSLCryptClass

TDFeSSLCryptClass::TDFeSSLCryptClass(TDFeSSL& AOwner) : FpDFeSSL(AOwner) {}

TDFeSSLCryptClass::~TDFeSSLCryptClass() = default;

// ClassName is virtual, so the text names the derived back-end rather than this base; the call
// always throws.
void TDFeSSLCryptClass::NaoSuportado(const std::string& operacao) const {
  throw EFiscalDFeException("\"" + operacao + "\"" + std::string(st::kNaoSuportadoEm) +
                            ClassName());
}

std::string TDFeSSLCryptClass::GetCertPFXData() { return FpDFeSSL.DadosPFX(); }

void TDFeSSLCryptClass::CarregarCertificadoDeArquivoPFX() {
  const std::string path = FpDFeSSL.ArquivoPFX();
  std::error_code ec;
  // The error_code overload does not throw: a missing path, a directory or an unreadable path all
  // give the not-found text.
  if (!std::filesystem::is_regular_file(path, ec))
    throw EFiscalDFeException(WithPath(st::kArquivoNaoEncontrado, path));
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reading to the end sets eof, which is expected; only another stream failure counts as a read
  // error, with the same text.
  if (!in.good() && !in.eof()) throw EFiscalDFeException(WithPath(st::kArquivoNaoEncontrado, path));
  // From here on the certificate's source is the in-memory data.
  FpDFeSSL.SetDadosPFX(data);
  // The facade now holds the bytes; the local copy is wiped before it is released.
  SecureWipe(data.data(), data.size());
  CarregarCertificadoDeDadosPFX();
}

void TDFeSSLCryptClass::CarregarCertificadoDeURLPFX() {
  const std::string path = FpDFeSSL.ArquivoPFX();
  const std::string url = FpDFeSSL.URLPFX();
  std::string cnpjAtual;

  std::error_code ec;
  // A local file is loaded first, to decide whether a download is needed and to remember its
  // holder's CNPJ; a file that fails to load stops here with that error.
  if (!path.empty() && std::filesystem::is_regular_file(path, ec)) {
    CarregarCertificadoDeArquivoPFX();
    LerInfoCertificadoCarregado();
    cnpjAtual = FpDadosCertificado.CNPJ();
    const double diasRestantes =
        FpDadosCertificado.DataVenc().DatePart().Days() - TDateTime::Now().DatePart().Days();
    // Whole days only: a certificate expiring in 16 days is kept as is, one expiring in 15 or
    // fewer goes on to the checks below.
    if (diasRestantes > 15) return;
    const auto written = std::filesystem::last_write_time(path, ec);
    if (!ec) {
      const auto writtenSys = std::chrono::file_clock::to_sys(written);
      const auto writtenDay = TDateTime::FromUnixLocal(
          std::chrono::duration_cast<std::chrono::seconds>(writtenSys.time_since_epoch()).count());
      // A file last written today keeps the local certificate and no download is made; otherwise,
      // or when the write time cannot be read, the download follows.
      if (writtenDay.DatePart() == TDateTime::Now().DatePart()) return;
    }
  }

  const bool useCert = FpDFeSSL.UseCertificateHTTP();
  // The download runs without the client certificate; the setting is restored both on success and
  // on any exception.
  FpDFeSSL.SetUseCertificateHTTP(false);
  std::string body;
  std::int32_t status = 0;
  try {
    body = FpDFeSSL.HTTPGet(url);
    status = FpDFeSSL.HTTPResultCode();
  } catch (...) {
    FpDFeSSL.SetUseCertificateHTTP(useCert);
    throw;
  }
  FpDFeSSL.SetUseCertificateHTTP(useCert);

  // Only 200 to 202 count as success; 0, when no status was received, fails as well.
  if (status < 200 || status > 202) {
    std::string msg(st::kHttpErroBaixandoCertificado);
    msg.replace(msg.find("%d"), 2, std::to_string(status));
    throw EFiscalDFeException(WithPath(msg, url));
  }
  if (body.empty()) throw EFiscalDFeException(WithPath(st::kCertificadoObtidoInvalido, url));

  FpDFeSSL.SetDadosPFX(body);
  // Loaded from the downloaded bytes just put into DadosPFX; any parse failure is reported as an
  // invalid download with the URL instead of the back-end's own text.
  try {
    DescarregarCertificado();
    CarregarCertificadoDeDadosPFX();
    LerInfoCertificadoCarregado();
  } catch (const EFiscalDFeException&) {
    throw EFiscalDFeException(WithPath(st::kCertificadoObtidoInvalido, url));
  }
  // Checked only when a local certificate was read first; with no local file any holder is
  // accepted.
  if (!cnpjAtual.empty() && FpDadosCertificado.CNPJ() != cnpjAtual)
    throw EFiscalDFeException(WithPath(st::kCNPJCertificadoObtidoDiferente, url));

  // With no file configured, the downloaded certificate lives only in the facade's memory.
  if (!path.empty()) {
    const std::filesystem::path target(path);
    // Written beside the target and then renamed over it, so a failed write leaves the old file
    // intact and removes the temporary one.
    const std::filesystem::path temp = target.string() + ".tmp";
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out.write(body.data(), static_cast<std::streamsize>(body.size()));
      out.close();
      if (!out) {
        std::filesystem::remove(temp, ec);
        throw EFiscalDFeException(WithPath(st::kErroGravarCertificado, path));
      }
    }
    // The old file is replaced only once the new one is completely written.
    std::filesystem::rename(temp, target, ec);
    if (ec) {
      std::filesystem::remove(temp, ec);
      throw EFiscalDFeException(WithPath(st::kErroGravarCertificado, path));
    }
  }
}

// Parsing needs a crypto library, so a back-end that loads PFX data overrides this; the base
// refuses with a not-implemented text.
void TDFeSSLCryptClass::CarregarCertificadoDeDadosPFX() {
  throw EFiscalDFeException("\"CarregarCertificadoDeDadosPFX\"" +
                            std::string(st::kNaoImplementadoEm) + ClassName());
}

void TDFeSSLCryptClass::CarregarCertificadoDeNumeroSerie() {
  NaoSuportado("CarregarCertificadoDeNumeroSerie");
}

// Hook for back-ends that read further facts after a load; the base reads none.
void TDFeSSLCryptClass::LerInfoCertificadoCarregado() {}

void TDFeSSLCryptClass::Clear() {
  FpDadosCertificado.Clear();
  FpListaCertificados.Clear();
}

std::string TDFeSSLCryptClass::Versao() { return {}; }

std::string TDFeSSLCryptClass::CalcHash(std::istream&, TSSLDgst, bool) { NaoSuportado("CalcHash"); }

bool TDFeSSLCryptClass::ValidarHash(std::istream&, TSSLDgst, const std::string&, bool) {
  NaoSuportado("ValidarHash");
}

// Clear is virtual, so a back-end's override also releases whatever it holds.
void TDFeSSLCryptClass::DescarregarCertificado() {
  Clear();
  FpCertificadoLido = false;
}

std::string TDFeSSLCryptClass::SelecionarCertificado() { NaoSuportado("SelecionarCertificado"); }

void TDFeSSLCryptClass::LerCertificadosStore() { NaoSuportado("LerCertificadosStore"); }

bool TDFeSSLCryptClass::CarregarCertificadoPublico(const std::string&) {
  NaoSuportado("CarregarCertificadoPublico");
}

TClientCertificate TDFeSSLCryptClass::ExportClientCertificate() {
  NaoSuportado("ExportClientCertificate");
}

// Sources are tried in a fixed order, URL, data, file, serial number: with both a URL and a file
// set, the URL road runs and uses the file itself; none set raises the no-source text.
void TDFeSSLCryptClass::CarregarCertificado() {
  DescarregarCertificado();
  Clear();
  try {
    if (!FpDFeSSL.URLPFX().empty())
      CarregarCertificadoDeURLPFX();
    else if (!FpDFeSSL.DadosPFX().empty())
      CarregarCertificadoDeDadosPFX();
    else if (!FpDFeSSL.ArquivoPFX().empty())
      CarregarCertificadoDeArquivoPFX();
    else if (!FpDFeSSL.NumeroSerie().empty())
      CarregarCertificadoDeNumeroSerie();
    else
      throw EFiscalDFeException(std::string(st::kSemFonteCertificado));
    LerInfoCertificadoCarregado();
  } catch (...) {
    // A load that failed half-way (a download of another holder's certificate) keeps nothing.
    DescarregarCertificado();
    throw;
  }
  // Marked as read only after full success; CarregarCertificadoSeNecessario relies on this flag.
  FpCertificadoLido = true;
}

void TDFeSSLCryptClass::CarregarCertificadoSeNecessario() {
  if (!FpCertificadoLido) CarregarCertificado();
}

void TDFeSSLCryptClass::CarregarSeSemNumeroSerie() {
  // An empty serial number is taken to mean no facts are loaded, so each getter below loads on
  // first use and then answers from the stored facts.
  if (FpDadosCertificado.NumeroSerie().empty()) CarregarCertificadoSeNecessario();
}

std::string TDFeSSLCryptClass::CertNumeroSerie() {
  CarregarSeSemNumeroSerie();
  return FpDadosCertificado.NumeroSerie();
}
TDateTime TDFeSSLCryptClass::CertDataVenc() {
  CarregarSeSemNumeroSerie();
  return FpDadosCertificado.DataVenc();
}
std::string TDFeSSLCryptClass::CertSubjectName() {
  CarregarSeSemNumeroSerie();
  return FpDadosCertificado.SubjectName();
}
std::string TDFeSSLCryptClass::CertIssuerName() {
  CarregarSeSemNumeroSerie();
  return FpDadosCertificado.IssuerName();
}
std::string TDFeSSLCryptClass::CertCertificadora() {
  CarregarSeSemNumeroSerie();
  return FpDadosCertificado.Certificadora();
}
std::string TDFeSSLCryptClass::CertRazaoSocial() {
  CarregarSeSemNumeroSerie();
  return FpDadosCertificado.RazaoSocial();
}
std::string TDFeSSLCryptClass::CertCNPJ() {
  CarregarSeSemNumeroSerie();
  return FpDadosCertificado.CNPJ();
}
TSSLTipoCertificado TDFeSSLCryptClass::CertTipo() {
  CarregarSeSemNumeroSerie();
  return FpDadosCertificado.Tipo();
}

// ---------------------------------------------------------------------------------------------
// THttpHeader

namespace {
std::string HeaderName(const std::string& line) { return line.substr(0, line.find(':')); }
}  // namespace

// A line whose name matches, ignoring ASCII case and surrounding spaces, is overwritten in place
// and keeps its position: "authorization: x" over "Authorization: y" leaves one line; other names
// are appended.
void THttpHeader::AddHeader(const std::string& name, const std::string& value) {
  const std::string line = name + ": " + value;
  for (auto& existing : FLines) {
    if (EqualsIgnoreAsciiCase(Trim(HeaderName(existing)), Trim(name))) {
      existing = line;
      return;
    }
  }
  FLines.push_back(line);
}

// The first matching line wins and lines without a colon are skipped; a missing header and an
// empty value both give an empty string.
std::string THttpHeader::GetHeaderValue(const std::string& name) const {
  for (const auto& line : FLines) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (EqualsIgnoreAsciiCase(Trim(std::string_view(line).substr(0, colon)), Trim(name)))
      return std::string(Trim(std::string_view(line).substr(colon + 1)));
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// TDFeSSLHttpClass

TDFeSSLHttpClass::TDFeSSLHttpClass(TDFeSSL& AOwner) : FpDFeSSL(AOwner) {}

TDFeSSLHttpClass::~TDFeSSLHttpClass() = default;

// Stored in upper case, so "post" and "POST" give the same method.
void TDFeSSLHttpClass::SetMethod(const std::string& v) { FMethod = AsciiUpper(v); }

std::string TDFeSSLHttpClass::Enviar(const std::string& ConteudoXML, const std::string& AURL,
                                     const std::string& ASoapAction, const std::string& AMimeType,
                                     const std::string& AAuthorizationHeader) {
  // An empty body makes a GET; any content makes a POST carrying it.
  FDataReq.clear();
  std::string method = "GET";
  if (!ConteudoXML.empty()) {
    method = "POST";
    FDataReq = ConteudoXML;
  }
  // Request headers start empty on every call; only an Authorization line may be added here.
  FHeaderReq.Clear();
  if (!AAuthorizationHeader.empty()) FHeaderReq.AddHeader("Authorization", AAuthorizationHeader);
  FSoapAction = ASoapAction;
  FMimeType = AMimeType;

  bool failed = false;
  try {
    HTTPMethod(method, AURL);
    // A status outside 200 to 202 counts as failure even when no exception was raised.
    failed = FpHTTPResultCode < 200 || FpHTTPResultCode > 202;
  } catch (const EFiscalDFeException&) {
    // The operator sees codes, URL and description; the exchange's own message is not part of it.
    failed = true;
  }
  // The failure text holds the formatted codes and URL, then LastErrorDesc, then any answer body,
  // each on its own line; exceptions of other types pass through unchanged.
  if (failed) {
    throw EFiscalDFeException(FormatEnviarError(FpInternalErrorCode, FpHTTPResultCode, AURL) +
                              "\r\n" + LastErrorDesc() + "\r\n" + FDataResp);
  }
  return FDataResp;
}

void TDFeSSLHttpClass::HTTPMethod(const std::string& AMethod, const std::string& AURL) {
  SetMethod(AMethod);
  FURL = AURL;
  Execute();
}

// The base makes no exchange and only resets the answer, so the status stays 0 and Enviar reports
// a failure.
void TDFeSSLHttpClass::Execute() { PrepareConnection(); }

void TDFeSSLHttpClass::Abortar() {}

// Unlike PrepareConnection, this also resets the request side: URL, method, body, headers,
// SOAPAction and MIME type.
void TDFeSSLHttpClass::Clear() {
  FDataReq.clear();
  FDataResp.clear();
  FHeaderReq.Clear();
  FHeaderResp.Clear();
  FpHTTPResultCode = 0;
  FpInternalErrorCode = 0;
  FURL.clear();
  FMethod.clear();
  FSoapAction.clear();
  FMimeType.clear();
}

std::string TDFeSSLHttpClass::LastErrorDesc() const { return {}; }

// Resets only the answer and the codes, keeping the request that Enviar and HTTPMethod set up.
void TDFeSSLHttpClass::PrepareConnection() {
  FDataResp.clear();
  FHeaderResp.Clear();
  FpHTTPResultCode = 0;
  FpInternalErrorCode = 0;
}

// ---------------------------------------------------------------------------------------------
// TDFeSSLXmlSignClass

TDFeSSLXmlSignClass::TDFeSSLXmlSignClass(TDFeSSL& AOwner) : FpDFeSSL(AOwner) {}

TDFeSSLXmlSignClass::~TDFeSSLXmlSignClass() = default;

std::string TDFeSSLXmlSignClass::Assinar(const std::string&, const std::string&, const std::string&,
                                         const std::string&, const std::string&, const std::string&,
                                         const std::string&) {
  // Signing needs a back-end that overrides Assinar; the base always raises.
  throw EFiscalDFeException(ClassName() + std::string(st::kAssinarNaoImplementado));
}

bool TDFeSSLXmlSignClass::Validar(const std::string&, const std::string&, std::string&) {
  throw EFiscalDFeException("\"Validar\"" + std::string(st::kNaoSuportadoEm) + ClassName());
}

bool TDFeSSLXmlSignClass::VerificarAssinatura(const std::string&, std::string&, const std::string&,
                                              const std::string&, const std::string&,
                                              const std::string&, const std::string&) {
  throw EFiscalDFeException("\"ValidarAssinatura\"" + std::string(st::kNaoSuportadoEm) +
                            ClassName());
}

}  // namespace fiscal
