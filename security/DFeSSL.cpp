/*
 * Implements TDFeSSL, a facade that holds certificate, password, proxy and timeout settings. It
 * forwards certificate, signing, validation, HTTP and hash work to three replaceable back-ends
 * chosen by library selectors, using the base class when a library has no dedicated back-end.
 * Setting a certificate source clears the competing sources and unloads a loaded certificate. One
 * mutex serializes every HTTP exchange, shared with TDFeSendThread workers. With a per-thread
 * timeout the facade polls a worker and parks one that outlives the deadline. String, line and
 * file hashes all go through the stream form, and CalcHMAC is built from plain hashes.
 */
#include "security/DFeSSL.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "messages/CodeTables.h"
#include "messages/Exceptions.h"
#include "security/Texts.h"

namespace fiscal {

namespace st = security_texts;

namespace {

std::unique_ptr<TDFeSSLCryptClass> CreateCrypt(TDFeSSL& ssl, TSSLCryptLib lib) {
  if (lib == cryOpenSSL) return CreateCryptOpenSSL(ssl);
  return std::make_unique<TDFeSSLCryptClass>(ssl);
}

// The four named libraries go to CreateHttpBackend with their selector; httpNone and any unlisted
// value get the base class.
std::unique_ptr<TDFeSSLHttpClass> CreateHttp(TDFeSSL& ssl, TSSLHttpLib lib) {
  switch (lib) {
    case httpWinINet:
    case httpWinHttp:
    case httpOpenSSL:
    case httpIndy:
      return CreateHttpBackend(ssl, lib);
    case httpNone:
      break;
  }
  return std::make_unique<TDFeSSLHttpClass>(ssl);
}

std::unique_ptr<TDFeSSLXmlSignClass> CreateXmlSign(TDFeSSL& ssl, TSSLXmlSignLib lib) {
  if (lib == xsLibXml2) return CreateXmlSignLibXml2(ssl);
  return std::make_unique<TDFeSSLXmlSignClass>(ssl);
}

// "hhnnsszzz" of the local time of day.
std::string TimeOfDayKey() {
  // Milliseconds come from the epoch count and the other fields from local time: 9:05:03.007 gives
  // "090503007".
  const auto now = std::chrono::system_clock::now();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d%03d", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(ms));
  return buf;
}

// The XML declaration: from the first "<?" to the next "?>", when the text starts with it.
std::string LeadingDeclaration(const std::string& xml, std::size_t* pos = nullptr) {
  // The first "<?" must also be the first '<' of the text, so a processing instruction after other
  // markup is not taken. When given, pos receives the start of the declaration so the caller can
  // replace it.
  const auto start = xml.find("<?");
  if (start == std::string::npos || xml.find('<') != start) return {};
  const auto end = xml.find("?>", start);
  if (end == std::string::npos) return {};
  if (pos != nullptr) *pos = start;
  return xml.substr(start, end + 2 - start);
}

// Binary output, and any unlisted choice, returns the digest bytes unchanged.
std::string FormatHash(const std::string& bytes, TSSLHashOutput saida) {
  switch (saida) {
    case outHexa:
      return HexUpper(bytes);
    case outBase64:
      return EncodeBase64(bytes);
    case outBinary:
      break;
  }
  return bytes;
}

// Refuses a missing or empty stream and rewinds it.
void CheckStream(std::istream* stream) {
  if (stream == nullptr) throw EFiscalDFeException(std::string(st::kStreamInvalido));
  // Flags are cleared before each rewind because a stream already read to its end would refuse to
  // seek.
  stream->clear();
  stream->seekg(0, std::ios::beg);
  if (stream->peek() == std::char_traits<char>::eof())
    throw EFiscalDFeException(std::string(st::kStreamVazio));
  stream->clear();
  stream->seekg(0, std::ios::beg);
}

// Every line, the last included, ends with CR LF: lines "a" and "b" are hashed as "a\r\nb\r\n".
std::string LinesAsText(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// Input block size of a digest for HMAC: 128 bytes for SHA-512, 64 for the others.
std::size_t HmacBlockSize(TSSLDgst digest) { return digest == dgstSHA512 ? 128 : 64; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// TDFeSendThread

TDFeSendThread::TDFeSendThread(TDFeSSL* ADFeSSL, const std::string& MimeType,
                               const std::string& SoapAction, const std::string& URL,
                               const std::string& ConteudoXML) {
  // Refused before any thread exists: a missing facade, an empty body or an empty URL.
  if (ADFeSSL == nullptr || ConteudoXML.empty() || URL.empty())
    throw EFiscalDFeException(std::string(st::kSendThreadParametros));
  // Each worker builds its own HTTP back-end for the facade's current library, so aborting it
  // leaves the facade's back-end untouched.
  FSSLHttp = CreateHttp(*ADFeSSL, ADFeSSL->SSLHttpLib());
  FHttpSendCriticalSection = ADFeSSL->HttpSendCriticalSection();
  FConteudoXML = ConteudoXML;
  FURL = URL;
  FSoapAction = SoapAction;
  FMimeType = MimeType;
  // The thread starts last, after every field that Execute reads has been set.
  FThread = std::thread([this] { Execute(); });
}

TDFeSendThread::~TDFeSendThread() {
  // Blocks until the exchange ends; EnviarPorThread avoids this for a busy worker by parking it in
  // FAbortedSends.
  if (FThread.joinable()) FThread.join();
}

void TDFeSendThread::Execute() {
  {
    // Results are guarded by FStateLock because Done, Response and ExceptMessage read them from
    // the polling thread.
    std::lock_guard state(FStateLock);
    FResponse.clear();
    FExceptMessage.clear();
  }
  {
    // Waiting for the send mutex counts against the caller's deadline, since polling starts when
    // the worker is created.
    std::lock_guard send(*FHttpSendCriticalSection);
    std::string response;
    std::string error;
    try {
      // A worker aborted while it waited for the lock does not start its exchange.
      if (!FAborted) response = FSSLHttp->Enviar(FConteudoXML, FURL, FSoapAction, FMimeType);
    } catch (const std::exception& e) {
      // Nothing may escape a worker thread: any failure becomes the error text the caller raises.
      error = e.what();
    }
    {
      std::lock_guard state(FStateLock);
      // Response and error are published together, so a reader never sees one without the other.
      FResponse = std::move(response);
      FExceptMessage = std::move(error);
    }
    // Set while the send mutex is still held; Abortar checks it and skips aborting a back-end that
    // has already finished.
    FHttpDone = true;
  }
  FTerminated = true;
}

bool TDFeSendThread::Done() const {
  // Abortar also sets FHttpDone, so an aborted worker reports done at once.
  if (FTerminated || FHttpDone) return true;
  std::lock_guard state(FStateLock);
  return !FResponse.empty() || !FExceptMessage.empty();
}

std::string TDFeSendThread::Response() const {
  std::lock_guard state(FStateLock);
  return FResponse;
}

std::string TDFeSendThread::ExceptMessage() const {
  std::lock_guard state(FStateLock);
  return FExceptMessage;
}

void TDFeSendThread::Abortar() {
  FAborted = true;
  // exchange makes the back-end abort happen at most once, and not at all once Execute has set
  // FHttpDone.
  if (!FHttpDone.exchange(true)) FSSLHttp->Abortar();
}

// ---------------------------------------------------------------------------------------------
// TDFeSSL

TDFeSSL::TDFeSSL() : FHttpSendCriticalSection(std::make_shared<std::mutex>()) { Clear(); }

TDFeSSL::~TDFeSSL() {
  // Workers that timed out still read this facade's settings until their back-end returns.
  FAbortedSends.clear();
  // The certificate is unloaded before the back-ends are destroyed; then the PFX bytes and the
  // stored password are overwritten.
  if (FSSLCryptClass) FSSLCryptClass->DescarregarCertificado();
  FSSLCryptClass.reset();
  FSSLHttpClass.reset();
  FSSLXmlSignClass.reset();
  SecureWipe(FDadosPFX.data(), FDadosPFX.size());
  SecureWipe(FSenha.data(), FSenha.size());
}

void TDFeSSL::Clear() {
  // The old certificate back-end goes first, so that nothing stays loaded.
  FSSLCryptClass.reset();
  FURLPFX.clear();
  FArquivoPFX.clear();
  SecureWipe(FDadosPFX.data(), FDadosPFX.size());
  FDadosPFX.clear();
  FNameSpaceURI.clear();
  FNumeroSerie.clear();
  FProxyHost.clear();
  FProxyPass.clear();
  FProxyPort.clear();
  FProxyUser.clear();
  SecureWipe(FSenha.data(), FSenha.size());
  FSenha.clear();
  FK.clear();
  FSSLType = LT_all;
  FStoreLocation = slCurrentUser;
  FStoreName = "My";
  // Milliseconds; EnviarPorThread turns 5000 into a 5-second deadline.
  FTimeOut = 5000;
  FTimeOutPorThread = false;
  FUseCertificateHTTP = true;
  FSSLDgst = dgstSHA1;
  FSSLCryptLib = cryNone;
  FSSLHttpLib = httpNone;
  FSSLXmlSignLib = xsNone;
  // Base back-ends are installed so that every forwarding method has an object to call, matching
  // the cleared selectors.
  FSSLCryptClass = std::make_unique<TDFeSSLCryptClass>(*this);
  FSSLHttpClass = std::make_unique<TDFeSSLHttpClass>(*this);
  FSSLXmlSignClass = std::make_unique<TDFeSSLXmlSignClass>(*this);
}

// --- Certificate sources ---------------------------------------------------------------------

void TDFeSSL::CertificateSourceChanged() {
  // Unloads only when loaded, so the setters can run before any certificate has been read.
  if (CertificadoLido()) DescarregarCertificado();
}

void TDFeSSL::SetURLPFX(const std::string& v) {
  if (v == FURLPFX) return;
  FURLPFX = v;
  // Emptying a source neither unloads the certificate nor touches the others; only a non-empty
  // value takes over.
  if (v.empty()) return;
  FNumeroSerie.clear();
  SecureWipe(FDadosPFX.data(), FDadosPFX.size());
  FDadosPFX.clear();
  CertificateSourceChanged();
}

void TDFeSSL::SetArquivoPFX(const std::string& v) {
  if (v == FArquivoPFX) return;
  FArquivoPFX = v;
  if (v.empty()) return;
  FNumeroSerie.clear();
  SecureWipe(FDadosPFX.data(), FDadosPFX.size());
  FDadosPFX.clear();
  CertificateSourceChanged();
}

void TDFeSSL::SetDadosPFX(const std::string& v) {
  if (v == FDadosPFX) return;
  // The old bytes are wiped before being overwritten, even when the new value is empty.
  SecureWipe(FDadosPFX.data(), FDadosPFX.size());
  FDadosPFX = v;
  if (v.empty()) return;
  FArquivoPFX.clear();
  FURLPFX.clear();
  FNumeroSerie.clear();
  CertificateSourceChanged();
}

void TDFeSSL::SetNumeroSerie(const std::string& v) {
  // Spaces are removed and letters upper-cased, so "ab 12 cd" and "AB12CD" are the same serial and
  // do not unload the certificate.
  std::string normal;
  for (const char c : v)
    if (c != ' ') normal.push_back(c);
  normal = std::string(Trim(AsciiUpper(normal)));
  if (normal == FNumeroSerie) return;
  FNumeroSerie = normal;
  if (normal.empty()) return;
  FArquivoPFX.clear();
  SecureWipe(FDadosPFX.data(), FDadosPFX.size());
  FDadosPFX.clear();
  FURLPFX.clear();
  CertificateSourceChanged();
}

std::string TDFeSSL::Senha() const { return ScrambleWithKey(FSenha, FK); }

void TDFeSSL::SetSenha(const std::string& v) {
  std::string scrambled = ScrambleWithKey(v, FK);
  // With no key yet, the password always counts as changed; otherwise it is compared in scrambled
  // form.
  const bool same = !FK.empty() && scrambled == FSenha;
  // The trial scramble is wiped whether or not it matched.
  SecureWipe(scrambled.data(), scrambled.size());
  if (same) return;
  FK = TimeOfDayKey();
  SecureWipe(FSenha.data(), FSenha.size());
  FSenha = ScrambleWithKey(v, FK);
  CertificateSourceChanged();
}

// --- Back-end selection ------------------------------------------------------------------------

void TDFeSSL::SetSSLCryptLib(TSSLCryptLib v) {
  if (v == FSSLCryptLib) return;
  // The new back-end is built before the old one is replaced, so a throwing constructor leaves the
  // previous back-end and selector in place. The old back-end is dropped without an explicit
  // unload.
  auto next = CreateCrypt(*this, v);
  FSSLCryptClass = std::move(next);
  FSSLCryptLib = v;
}

void TDFeSSL::SetSSLHttpLib(TSSLHttpLib v) {
  if (v == FSSLHttpLib) return;
  // The WinINet/WinHTTP back-end reads the selector when it is made.
  const TSSLHttpLib previous = FSSLHttpLib;
  FSSLHttpLib = v;
  try {
    FSSLHttpClass = CreateHttp(*this, v);
  } catch (...) {
    // Restoring the selector keeps it in step with the back-end that is still installed.
    FSSLHttpLib = previous;
    throw;
  }
}

void TDFeSSL::SetSSLXmlSignLib(TSSLXmlSignLib v) {
  if (v == FSSLXmlSignLib) return;
  // xsXmlSec is refused with an exception and the current back-end stays.
  if (v == xsXmlSec) throw EFiscalDFeException(std::string(st::kXmlSecDesativado));
  FSSLXmlSignClass = CreateXmlSign(*this, v);
  FSSLXmlSignLib = v;
}

// --- Certificate facts -------------------------------------------------------------------------

std::string TDFeSSL::CertNumeroSerie() { return FSSLCryptClass->CertNumeroSerie(); }
TDateTime TDFeSSL::CertDataVenc() { return FSSLCryptClass->CertDataVenc(); }
std::string TDFeSSL::CertCertificadora() { return FSSLCryptClass->CertCertificadora(); }
std::string TDFeSSL::CertIssuerName() { return FSSLCryptClass->CertIssuerName(); }
std::string TDFeSSL::CertSubjectName() { return FSSLCryptClass->CertSubjectName(); }
std::string TDFeSSL::CertRazaoSocial() { return FSSLCryptClass->CertRazaoSocial(); }
std::string TDFeSSL::CertCNPJ() { return FSSLCryptClass->CertCNPJ(); }
TSSLTipoCertificado TDFeSSL::CertTipo() { return FSSLCryptClass->CertTipo(); }
bool TDFeSSL::CertificadoLido() const {
  // The only query here that tolerates a missing back-end, which the destructor leaves after its
  // resets.
  return FSSLCryptClass != nullptr && FSSLCryptClass->CertificadoLido();
}
TDadosCertificado& TDFeSSL::DadosCertificado() { return FSSLCryptClass->DadosCertificado(); }
TListaCertificados& TDFeSSL::ListaCertificados() { return FSSLCryptClass->ListaCertificados(); }

void TDFeSSL::CarregarCertificado() { FSSLCryptClass->CarregarCertificado(); }
void TDFeSSL::CarregarCertificadoSeNecessario() {
  FSSLCryptClass->CarregarCertificadoSeNecessario();
}
void TDFeSSL::DescarregarCertificado() {
  if (FSSLCryptClass) FSSLCryptClass->DescarregarCertificado();
}
void TDFeSSL::LerCertificadosStore() { FSSLCryptClass->LerCertificadosStore(); }

std::string TDFeSSL::SelecionarCertificado() {
  // An empty serial means nothing was chosen and nothing changes. Otherwise the serial replaces
  // the other sources and is loaded at once.
  std::string serie = FSSLCryptClass->SelecionarCertificado();
  if (!serie.empty()) {
    SetNumeroSerie(serie);
    CarregarCertificado();
  }
  return serie;
}

bool TDFeSSL::CarregarCertificadoPublico(const std::string& DER64) {
  // A loaded certificate is dropped first, so an empty DER64 leaves none loaded and returns false.
  DescarregarCertificado();
  if (DER64.empty()) return false;
  return FSSLCryptClass->CarregarCertificadoPublico(DER64);
}

void TDFeSSL::ValidarCNPJCertificado(const std::string& CNPJDocumento) {
  const std::string documento = KeepDigits(CNPJDocumento);
  // Silent unless both numbers have 14 digits after punctuation is removed. The document's number
  // is then checked, and only the first 8 digits must match the certificate: "12345678000190" fits
  // "12345678000271".
  if (documento.size() != 14) return;
  const std::string certificado = KeepDigits(CertCNPJ());
  if (certificado.size() != 14) return;
  const std::string problema = CNPJCheckMessage(documento);
  if (!problema.empty()) throw EFiscalDFeException(std::string(st::kErroCNPJDocumento) + problema);
  if (documento.compare(0, 8, certificado, 0, 8) != 0)
    throw EFiscalDFeException(std::string(st::kCNPJDiferenteCertificado));
}

// --- Signing -----------------------------------------------------------------------------------

std::string TDFeSSL::Assinar(const std::string& ConteudoXML, const std::string& docElement,
                             const std::string& infElement, const std::string& SignatureNode,
                             const std::string& SelectionNamespaces, const std::string& IdSignature,
                             const std::string& IdAttr) {
  std::string declaracao;
  // The declaration is kept only when IsUtf8Declared accepts the text; it is restored after
  // signing whether the back-end dropped it or rewrote it.
  if (IsUtf8Declared(ConteudoXML)) {
    const auto start = ConteudoXML.find("<?");
    const auto end = start == std::string::npos ? start : ConteudoXML.find("?>", start);
    if (end != std::string::npos) declaracao = ConteudoXML.substr(start, end + 2 - start);
  }

  // A hook's changed text is returned without that declaration restore; an unchanged text goes on
  // to the back-end.
  if (FAntesDeAssinar) {
    std::string xml = ConteudoXML;
    FAntesDeAssinar(xml, docElement, infElement, SignatureNode, SelectionNamespaces, IdSignature);
    // A hook that changed the text has signed it itself.
    if (xml != ConteudoXML) return xml;
  }

  std::string assinado = FSSLXmlSignClass->Assinar(
      ConteudoXML, docElement, infElement, SignatureNode, SelectionNamespaces, IdSignature, IdAttr);
  if (!declaracao.empty()) {
    std::size_t pos = 0;
    const std::string atual = LeadingDeclaration(assinado, &pos);
    if (atual.empty())
      assinado.insert(0, declaracao);
    else if (atual != declaracao)
      assinado.replace(pos, atual.size(), declaracao);
  }
  return assinado;
}

bool TDFeSSL::Validar(const std::string& ConteudoXML, const std::string& ArqSchema,
                      std::string& MsgErro) {
  MsgErro.clear();
  // Schema problems raise exceptions; content problems are left to the back-end's return value and
  // MsgErro.
  if (ArqSchema.empty()) throw EFiscalDFeException(std::string(st::kSchemaNaoEspecificado));
  std::error_code ec;
  if (!std::filesystem::exists(ArqSchema, ec))
    throw EFiscalDFeException(std::string(st::kArquivo) + "\r\n" + ArqSchema + "\r\n" +
                              std::string(st::kNaoEncontrado));
  return FSSLXmlSignClass->Validar(ConteudoXML, ArqSchema, MsgErro);
}

bool TDFeSSL::VerificarAssinatura(const std::string& ConteudoXML, std::string& MsgErro,
                                  const std::string& infElement, const std::string& SignatureNode,
                                  const std::string& SelectionNamespaces,
                                  const std::string& IdSignature, const std::string& IdAttr) {
  MsgErro.clear();
  return FSSLXmlSignClass->VerificarAssinatura(ConteudoXML, MsgErro, infElement, SignatureNode,
                                               SelectionNamespaces, IdSignature, IdAttr);
}

// --- Sending -----------------------------------------------------------------------------------

std::string TDFeSSL::Enviar(const std::string& ConteudoXML, const std::string& URL,
                            const std::string& SoapAction, const std::string& MimeType,
                            const std::string& AuthorizationHeader) {
  // A certificate problem is reported before any network traffic.
  if (FUseCertificateHTTP) CarregarCertificadoSeNecessario();
  const std::string mime = MimeType.empty() ? std::string(st::kMimeTypePadrao) : MimeType;

  // The threaded path sends no authorization header and takes the send lock inside the worker.
  if (FTimeOutPorThread) return EnviarPorThread(ConteudoXML, URL, SoapAction, mime);

  // Held for the whole exchange, so direct sends queue behind each other and behind workers.
  std::lock_guard send(*FHttpSendCriticalSection);
  return FSSLHttpClass->Enviar(ConteudoXML, URL, SoapAction, mime, AuthorizationHeader);
}

std::string TDFeSSL::EnviarPorThread(const std::string& ConteudoXML, const std::string& URL,
                                     const std::string& SoapAction, const std::string& MimeType) {
  // Ended workers are dropped first, so FAbortedSends does not grow from send to send.
  ReapSendThreads();
  // Whole seconds only: a timeout of 1500 ms gives a 1-second deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(FTimeOut / 1000);
  auto thread = std::make_unique<TDFeSendThread>(this, MimeType, SoapAction, URL, ConteudoXML);
  while (!thread->Done()) {
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Results are read before any abort, so a response that arrived during the last poll is still
  // returned.
  const std::string response = thread->Response();
  const std::string error = thread->ExceptMessage();
  // A busy worker is aborted and kept alive in FAbortedSends; destroying it here would join and
  // block until its exchange ends.
  if (!thread->Done()) {
    thread->Abortar();
    FAbortedSends.push_back(std::move(thread));
  }
  thread.reset();  // a finished worker is joined here

  // An error takes precedence over a response. An empty response, as from an aborted worker, is
  // reported as a timeout.
  if (!error.empty()) throw EFiscalDFeException(std::string(st::kErroThreadEnvio) + error);
  if (response.empty()) throw EFiscalDFeException(std::string(st::kTimeoutResposta));
  return response;
}

void TDFeSSL::ReapSendThreads() {
  // Only workers whose run has ended are destroyed, so their joins do not block.
  std::erase_if(FAbortedSends, [](const auto& t) { return t->Finished(); });
}

std::string TDFeSSL::HTTPMethod(const std::string& AMethod, const std::string& AURL) {
  // Loaded before the lock: a certificate that is itself downloaded needs the lock for that.
  if (FUseCertificateHTTP) CarregarCertificadoSeNecessario();
  std::lock_guard send(*FHttpSendCriticalSection);
  // DataResp is read while the lock is still held, so no other exchange can replace the response
  // first.
  FSSLHttpClass->HTTPMethod(AMethod, AURL);
  return FSSLHttpClass->DataResp();
}

std::string TDFeSSL::HTTPGet(const std::string& AURL) {
  FSSLHttpClass->Clear();
  return HTTPMethod("GET", AURL);
}

std::string TDFeSSL::HTTPPost(const std::string& ADados, const std::string& AURL) {
  FSSLHttpClass->Clear();
  FSSLHttpClass->DataReq() = ADados;
  return HTTPMethod("POST", AURL);
}

// --- Hashes ------------------------------------------------------------------------------------

std::string TDFeSSL::CalcHash(std::istream* AStream, TSSLDgst Digest, TSSLHashOutput Saida,
                              bool Assinar) {
  // The stream is rewound, so all of it is hashed whatever its read position was.
  CheckStream(AStream);
  return FormatHash(FSSLCryptClass->CalcHash(*AStream, Digest, Assinar), Saida);
}

std::string TDFeSSL::CalcHash(const std::string& Bytes, TSSLDgst Digest, TSSLHashOutput Saida,
                              bool Assinar) {
  // An empty string fails CheckStream and raises an exception instead of hashing nothing.
  std::istringstream stream(Bytes);
  return CalcHash(&stream, Digest, Saida, Assinar);
}

std::string TDFeSSL::CalcHash(const std::vector<std::string>& Linhas, TSSLDgst Digest,
                              TSSLHashOutput Saida, bool Assinar) {
  return CalcHash(LinesAsText(Linhas), Digest, Saida, Assinar);
}

std::string TDFeSSL::CalcHashArquivo(const std::string& NomeArquivo, TSSLDgst Digest,
                                     TSSLHashOutput Saida, bool Assinar) {
  std::error_code ec;
  std::ifstream file;
  // Only regular files are opened, in binary mode so the exact bytes are hashed. A directory or
  // missing path gives the not-found message with the path in place of "%s".
  if (std::filesystem::is_regular_file(NomeArquivo, ec)) file.open(NomeArquivo, std::ios::binary);
  if (!file.is_open()) {
    std::string msg(st::kArquivoNaoEncontrado);
    msg.replace(msg.find("%s"), 2, NomeArquivo);
    throw EFiscalDFeException(msg);
  }
  return CalcHash(&file, Digest, Saida, Assinar);
}

bool TDFeSSL::ValidarHash(std::istream* AStream, TSSLDgst Digest, const std::string& Hash,
                          bool Assinado) {
  CheckStream(AStream);
  // An empty expected hash is refused before the back-end is called.
  if (Hash.empty()) throw EFiscalDFeException(std::string(st::kHashVazio));
  return FSSLCryptClass->ValidarHash(*AStream, Digest, Hash, Assinado);
}

bool TDFeSSL::ValidarHash(const std::string& Bytes, TSSLDgst Digest, const std::string& Hash,
                          bool Assinado) {
  std::istringstream stream(Bytes);
  return ValidarHash(&stream, Digest, Hash, Assinado);
}

bool TDFeSSL::ValidarHash(const std::vector<std::string>& Linhas, TSSLDgst Digest,
                          const std::string& Hash, bool Assinado) {
  return ValidarHash(LinesAsText(Linhas), Digest, Hash, Assinado);
}

std::string TDFeSSL::CalcHMAC(const std::string& AData, const std::string& AKey, TSSLDgst Digest) {
  // HMAC built from plain digests. A key longer than the block is hashed first; a key exactly one
  // block long is used as is. The key is XORed into the 0x36 and 0x5C pads, so shorter keys act as
  // zero-padded. The result is the digest of opad plus the inner digest of ipad plus data, always
  // binary. The inner input is never empty, so empty data is accepted. With SHA-256 and a 100-byte
  // key, the key becomes 32 bytes and the pads stay 64.
  const std::size_t block = HmacBlockSize(Digest);
  std::string key = AKey.size() > block ? CalcHash(AKey, Digest, outBinary) : AKey;
  std::string ipad(block, '\x36');
  std::string opad(block, '\x5C');
  for (std::size_t i = 0; i < key.size(); ++i) {
    ipad[i] = static_cast<char>(ipad[i] ^ key[i]);
    opad[i] = static_cast<char>(opad[i] ^ key[i]);
  }
  SecureWipe(key.data(), key.size());
  const std::string inner = CalcHash(ipad + AData, Digest, outBinary);
  std::string mac = CalcHash(opad + inner, Digest, outBinary);
  SecureWipe(ipad.data(), ipad.size());
  SecureWipe(opad.data(), opad.size());
  return mac;
}

}  // namespace fiscal
