/*
 * Implements the base engine component and its NF-e subclass. The base builds its configuration
 * through a factory that the subclass supplies. It copies the configuration's certificate, proxy
 * and library settings into the security facade, and it sends each error through the log hook
 * before raising it. XML is saved by normalising it to UTF-8 and then replacing the target through
 * a temporary file and a rename. The NF-e part takes its model name, namespace and lookup inputs
 * from the configuration, and it forwards voiding of numbers to its web service container.
 */
#include "engine/FiscalNFe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/Texts.h"
#include "engine/XmlText.h"
#include "messages/Exceptions.h"
#include "webservice/WebServices.h"

namespace fiscal {

namespace {

// Returned by the NF-e GetNameSpaceURI, which ConfigurarSSL hands to the facade.
constexpr std::string_view kNameSpaceNFe = "http://www.portalfiscal.inf.br/nfe";

// A file descriptor that is closed when it goes out of scope.
class UniqueFd {
 public:
  // A negative value means there is nothing to close, which is what a failed mkstemp gives.
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting the result (a delayed write error shows up here).
  bool Close() {
    // fd_ is set to -1 before closing, so the destructor never closes the descriptor a second
    // time, even when close fails.
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// A temporary file that is removed unless it was renamed into place.
class TempFileGuard {
 public:
  // An empty path_ marks the guard as released, so the destructor removes nothing.
  explicit TempFileGuard(std::string path) : path_(std::move(path)) {}
  ~TempFileGuard() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  // Called only after the rename succeeds, so the destructor does not unlink a name that now
  // belongs to the saved file.
  void Release() { path_.clear(); }

 private:
  std::string path_;
};

// Because it is noreturn, callers can use it as the only branch of an if statement; the message is
// the text, then the path, then strerror in parentheses.
[[noreturn]] void FalhaGravacao(const std::string& path, int err) {
  throw EFiscalDFeException(std::string(engine_texts::kArquivoNaoGravado) + path + " (" +
                            std::strerror(err) + ")");
}

// Writes `bytes` to `path` through a temporary file in the same folder and a rename, so that a
// failure leaves the previous file (or none) and never a half-written one.
void GravarArquivoAtomico(const std::string& path, const std::string& bytes) {
  const std::filesystem::path target(path);
  // For "/x/a.xml" the template is "/x/.a.xml.XXXXXX", in the same folder as the target so that
  // the rename stays on one filesystem; a bare file name gives a template relative to the working
  // directory.
  std::string tmpl =
      (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  // mkstemp rewrites the six X characters in place, so from here tmpl holds the real temporary
  // name used by the guard and by the rename.
  UniqueFd fd(::mkstemp(tmpl.data()));
  if (fd.get() < 0) FalhaGravacao(path, errno);
  // Declared after fd, so on an exception the guard unlinks the temporary file first and fd closes
  // it afterwards.
  TempFileGuard guard(tmpl);
  ::fchmod(fd.get(), 0644);
  std::size_t done = 0;
  // write may store fewer bytes than asked, so the loop resumes at done; a call interrupted by a
  // signal (EINTR) is simply retried.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      FalhaGravacao(path, errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // The data is flushed before the rename, so the final name never points at content that has not
  // reached the disk.
  if (::fsync(fd.get()) != 0) FalhaGravacao(path, errno);
  // The result of close is checked because some write errors are reported only when the file is
  // closed.
  if (!fd.Close()) FalhaGravacao(path, errno);
  // rename replaces any existing target in one step; the earlier steps make sure the file is
  // complete before that happens.
  if (::rename(tmpl.c_str(), path.c_str()) != 0) FalhaGravacao(path, errno);
  guard.Release();
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TFiscalDFe::TFiscalDFe(TCriarConfiguracoes criarConfiguracoes) : FSSL(std::make_unique<TDFeSSL>()) {
  // FSSL already exists at this point because it is initialised before the body runs, so the
  // factory can pass *this to a configuration that reaches the facade.
  FPConfiguracoes = criarConfiguracoes(*this);
}

TFiscalDFe::~TFiscalDFe() = default;

void TFiscalDFe::ConfigurarSSL() {
  TConfiguracoes& conf = *FPConfiguracoes;
  const TCertificadosConf& cert = conf.Certificados();
  const TWebServicesConf& ws = conf.WebServices();
  const TGeralConf& geral = conf.Geral();
  FSSL->SetURLPFX(cert.URLPFX());
  FSSL->SetArquivoPFX(cert.ArquivoPFX());
  FSSL->SetDadosPFX(cert.DadosPFX());
  // The call is virtual. ConfigurarSSL is called from the TFiscalNFe constructor body, so it
  // receives the NF-e namespace and not the empty base value.
  FSSL->SetNameSpaceURI(GetNameSpaceURI());
  FSSL->SetNumeroSerie(cert.NumeroSerie());
  FSSL->SetSenha(cert.Senha());
  FSSL->SetProxyHost(ws.ProxyHost());
  FSSL->SetProxyPass(ws.ProxyPass());
  FSSL->SetProxyPort(ws.ProxyPort());
  FSSL->SetProxyUser(ws.ProxyUser());
  FSSL->SetTimeOut(ws.TimeOut());
  FSSL->SetTimeOutPorThread(ws.TimeOutPorThread());
  FSSL->SetSSLCryptLib(geral.SSLCryptLib());
  FSSL->SetSSLHttpLib(geral.SSLHttpLib());
  FSSL->SetSSLXmlSignLib(geral.SSLXmlSignLib());
}

void TFiscalDFe::FazerLog(const std::string& Msg, bool& Tratado) {
  // Reset first, so the caller sees false when no hook is set or when the message is empty.
  Tratado = false;
  if (!Msg.empty() && FOnGerarLog) FOnGerarLog(Msg, Tratado);
}

// Msg "X" with an exception reading "Y" is logged as kPrefixoErroLog + "X\r\nY" and raised as
// "X\r\nY", without the prefix.
void TFiscalDFe::GerarException(const std::string& Msg, const std::exception* E) {
  std::string texto = Msg;
  if (E != nullptr) texto += std::string("\r\n") + E->what();
  bool tratado = false;
  FazerLog(std::string(engine_texts::kPrefixoErroLog) + texto, tratado);
  // When the hook has handled the error, the method returns normally and the caller continues;
  // Gravar then returns false.
  if (!tratado) throw EFiscalDFeException(texto);
}

bool TFiscalDFe::Gravar(const std::string& NomeArquivo, const std::string& ConteudoXML,
                        const std::string& aPath, bool ConteudoEhUTF8) {
  try {
    const std::filesystem::path nome(NomeArquivo);
    // Both an empty name and a name that ends in a separator have an empty filename part.
    if (nome.filename().empty())
      throw EFiscalDFeException(std::string(engine_texts::kNomeArquivoNaoInformado));

    // The folder is taken in this order: the folder part of NomeArquivo, then aPath, then
    // PathSalvar. For example, "a.xml" with aPath "/out" is saved in /out.
    std::string pasta = nome.parent_path().string();
    if (pasta.empty()) pasta = aPath;
    if (pasta.empty()) pasta = FPConfiguracoes->Arquivos().PathSalvar();
    pasta = PathWithDelimiter(pasta);
    const std::string arquivo = pasta + nome.filename().string();

    std::string conteudo = ConteudoXML;
    // Each pass searches again from the start, so a marker that appears only after an earlier
    // erase is removed as well.
    for (std::size_t p; (p = conteudo.find("<-><->")) != std::string::npos;) conteudo.erase(p, 6);
    // Content that is not UTF-8, or that already carries a declaration, goes through
    // EnsureUtf8Xml; UTF-8 content without a declaration only gets kUtf8Declaration prepended.
    if (!ConteudoEhUTF8 || IsUtf8Declared(conteudo))
      conteudo = EnsureUtf8Xml(conteudo);
    else
      conteudo = std::string(kUtf8Declaration) + conteudo;

    if (!pasta.empty()) {
      std::error_code ec;
      // Errors go into ec instead of being thrown. Success is judged by is_directory afterwards,
      // so a folder that already exists passes.
      std::filesystem::create_directories(pasta, ec);
      if (!std::filesystem::is_directory(pasta)) {
        throw EFiscalDFeException(std::string(engine_texts::kPastaNaoCriada) + pasta +
                                  (ec ? " (" + ec.message() + ")" : std::string()));
      }
    }

    std::error_code ec;
    // An empty input leaves an existing file as it is; when no file exists, the normalised content
    // is still written. An error from exists counts as "absent".
    if (ConteudoXML.empty() && std::filesystem::exists(arquivo, ec)) return true;
    GravarArquivoAtomico(arquivo, conteudo);
    return true;
  } catch (const std::exception& e) {
    GerarException(std::string(engine_texts::kErroAoSalvar), &e);
    return false;
  }
}

// ---------------------------------------------------------------------------------------------

TFiscalNFe::TFiscalNFe()
    : TFiscalDFe([](TFiscalDFe& owner) -> std::unique_ptr<TConfiguracoes> {
        // The lambda captures nothing, so it converts to the function pointer that the base
        // constructor takes.
        return std::make_unique<TConfiguracoesNFe>(&owner);
      }) {
  // This runs after the base is fully built, so virtual calls reach the NF-e overrides; the web
  // services are created last, after the configuration and the facade.
  ConfigurarSSL();
  FWebServices = std::make_unique<TWebServices>(*this);
}

TFiscalNFe::~TFiscalNFe() = default;

void TFiscalNFe::SetStatus(TStatusFiscalNFe stNewStatus) {
  // An unchanged status produces no notification.
  if (stNewStatus == FStatus) return;
  FStatus = stNewStatus;
  if (OnStatusChange()) OnStatusChange()(*this);
}

std::string TFiscalNFe::GetNomeModeloDFe() const {
  // moNFCe gives "NFCe"; any other model gives "NFe".
  return Configuracoes().Geral().ModeloDF() == moNFCe ? "NFCe" : "NFe";
}

std::string TFiscalNFe::GetNameSpaceURI() const { return std::string(kNameSpaceNFe); }

void TFiscalNFe::LerServicoDeParams(TLayOut LayOutServico, double& Versao, std::string& URL,
                                    std::string& Servico, std::string& SoapAction) {
  const TConfiguracoesNFe& conf = Configuracoes();
  std::string local = conf.WebServices().UF();
  // In contingency the state is replaced by a server name; with teSVCAN in production the section
  // looked up is "NFe_SVC-AN_P".
  if (conf.Geral().FormaEmissao() == teSVCAN)
    local = "SVC-AN";
  else if (conf.Geral().FormaEmissao() == teSVCRS)
    local = "SVC-RS";
  Versao = VersionToNumber(conf.Geral().VersaoDF());
  URL.clear();
  Servico.clear();
  SoapAction.clear();
  // The search starts from the configured layout version, and Versao comes back as the version
  // that was found.
  LerServicoDeParams(GetNomeModeloDFe(), local, conf.WebServices().Ambiente(),
                     LayOutToServico(LayOutServico), Versao, URL, Servico, SoapAction);
}

std::string TFiscalNFe::LerVersaoDeParams(TLayOut LayOutServico) {
  const TConfiguracoesNFe& conf = Configuracoes();
  // Uses the configured state only and does not substitute a contingency server; the configured
  // version 4 is formatted as "4.00".
  const double versao =
      LerVersaoDeParams(GetNomeModeloDFe(), conf.WebServices().UF(), conf.WebServices().Ambiente(),
                        LayOutToServico(LayOutServico), VersionToNumber(conf.Geral().VersaoDF()));
  return FormatDecimal('.', "0.00", versao);
}

bool TFiscalNFe::Inutilizar(const std::string& ACNPJ, const std::string& AJustificativa, int AAno,
                            int ASerie, int ANumInicial, int ANumFinal) {
  // The model code comes from the configuration and not from the caller.
  return WebServices().Inutiliza(ACNPJ, AJustificativa, AAno,
                                 Configuracoes().Geral().ModeloDFCodigo(), ASerie, ANumInicial,
                                 ANumFinal);
}

}  // namespace fiscal
