/*
 * Sends HTTP and HTTPS requests through libcurl while reproducing the outward behaviour of four
 * older stacks, each described by a THttpStackTraits value: header order, user agent, proxy rules,
 * TLS version rule, how the status code is reported and how errors are worded. CreateHttpBackend
 * picks the traits from the facade's HTTP selector. Each Execute runs PrepareConnection, which
 * copies time-out, TLS, proxy, client certificate and trusted roots from the facade into an
 * Exchange, and then Transfer, which runs PerformHop once per request and follows redirections
 * itself. Failures go through FailStep, which turns a step and a Windows-style error code into an
 * exception. Abortar may be called from another thread and wakes the running transfer through the
 * shared AbortState.
 */
#include "security/HttpCurl.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "messages/ExecutableFolder.h"
#include "security/CHandles.h"
#include "security/DFeSSL.h"
#include "security/Texts.h"

namespace fiscal {

namespace st = security_texts;

namespace {

using Clock = std::chrono::steady_clock;

// Codes of the Windows stacks, which the settings, the logs and the operator know. libcurl's
// failures are mapped onto them.
constexpr std::int32_t kErrOutOfMemory = 8;
constexpr std::int32_t kErrTimeout = 12002;
constexpr std::int32_t kErrInternal = 12004;
constexpr std::int32_t kErrInvalidUrl = 12005;
constexpr std::int32_t kErrUnrecognizedScheme = 12006;
constexpr std::int32_t kErrNameNotResolved = 12007;
constexpr std::int32_t kErrOperationCancelled = 12017;
constexpr std::int32_t kErrCannotConnect = 12029;
constexpr std::int32_t kErrConnectionAborted = 12030;
constexpr std::int32_t kErrConnectionReset = 12031;
constexpr std::int32_t kErrInvalidCA = 12045;
constexpr std::int32_t kErrSecureChannel = 12157;
constexpr std::int32_t kErrSecureFailure = 12175;
constexpr std::int32_t kErrClientCertNoKey = 12185;
constexpr std::int32_t kErrClientCertKey = 12186;

// Counts the Location answers followed; the answer reached when the count hits this limit is
// returned as it is, so at most 11 requests go out per exchange.
constexpr std::size_t kMaxRedirections = 10;
// Named in the Content-Type and Accept-Charset lines of the WinInet header style only.
constexpr const char* kCharsets = "utf-8";
// Without a configured time-out the stack's own limits apply: a connection must be made within
// a minute, and a transfer that moves nothing for half a minute is given up.
constexpr long kDefaultConnectTimeoutMs = 60000;
// Paired with CURLOPT_LOW_SPEED_LIMIT of 1: a transfer below one byte per second for this many
// seconds ends with a time-out.
constexpr long kDefaultStallSeconds = 30;
// A proxy named without port is reached on the HTTP port, as the Windows stacks did.
constexpr long kDefaultProxyPort = 80;
// Root files larger than this are not certificate bundles.
constexpr std::uintmax_t kMaxRootFileSize = 4 * 1024 * 1024;

// Fields in order: name, user agent, header style, whether the environment proxy is read, proxy
// bypass entry, TLS rule, status rule, error style. This set keeps the system TLS default and
// reports failures step by step.
constexpr THttpStackTraits kWinINet{"TDFeHttpWinHttp",
                                    "WinINet Fiscal/1.0",
                                    THttpHeaderStyle::WinInet,
                                    true,
                                    "",
                                    THttpTlsRule::SystemDefault,
                                    THttpStatusRule::ResponseStatus,
                                    THttpErrorStyle::StepMessages};
// Differs from kWinINet by bypassing any proxy for "localhost" and pinning the configured TLS
// version up to 1.2; a TLS 1.3 setting falls back to the default.
constexpr THttpStackTraits kWinHttp{"TDFeHttpWinHttp",
                                    "WinHTTP Fiscal/1.0",
                                    THttpHeaderStyle::WinInet,
                                    true,
                                    "localhost",
                                    THttpTlsRule::ExactUpToTls12,
                                    THttpStatusRule::ResponseStatus,
                                    THttpErrorStyle::StepMessages};
// Ignores the environment proxy, refuses any version it cannot pin (SSLv2, SSLv3, SSHv2) and
// reports every failure as one message with both codes and the URL.
constexpr THttpStackTraits kOpenSSL{"TDFeHttpOpenSSL",
                                    "Synapse OpenSSL Fiscal/1.0",
                                    THttpHeaderStyle::Synapse,
                                    false,
                                    "",
                                    THttpTlsRule::ExactOrRefuse,
                                    THttpStatusRule::ResponseStatus,
                                    THttpErrorStyle::InternalError};
// Reports HTTP code 0 when no body arrived and turns certificate and proxy failures into option
// texts that end with the code.
constexpr THttpStackTraits kIndy{"TDFeHttpIndy",
                                 "SOAP HTTP Fiscal/1.0",
                                 THttpHeaderStyle::SoapTransport,
                                 true,
                                 "",
                                 THttpTlsRule::SystemDefault,
                                 THttpStatusRule::BodyArrived,
                                 THttpErrorStyle::SoapOptions};

// --- Owners of the C handles ---
using handles::BioPtr;
using handles::FreeWith;
using handles::P8Ptr;
using handles::PKeyPtr;
using handles::X509Ptr;
using EasyPtr = handles::Owned<CURL, curl_easy_cleanup>;
using MultiPtr = handles::Owned<CURLM, curl_multi_cleanup>;
using SlistPtr = handles::Owned<curl_slist, curl_slist_free_all>;
using UrlPtr = handles::Owned<CURLU, curl_url_cleanup>;

// Runs curl_global_init once per process, at the first construction of a TDFeHttpCurl; call_once
// keeps constructors on several threads from running it twice.
void CurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Strips blanks, tabs, CR and LF from both ends; an all-blank text gives an empty string.
std::string Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(first, last - first + 1));
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The texts of OpenSSL's error queue, emptied on the way.
std::string OpenSSLErrors() {
  std::string out;
  // ERR_get_error returns 0 once the queue is empty, which ends the loop; each text is cut to 255
  // characters by ERR_error_string_n and the texts are joined with "; ".
  while (const unsigned long e = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    if (!out.empty()) out += "; ";
    out += buf;
  }
  return out;
}

// Fixed texts for the codes the operator sees most; any other code, 0 included, gives an empty
// view, and LastErrorDesc then falls back to the detail text.
std::string_view TableText(std::int32_t code) {
  switch (code) {
    case 12002:
      return st::kHttpErro12002;
    case 12007:
      return st::kHttpErro12007;
    case 12029:
      return st::kHttpErro12029;
    case 12030:
      return st::kHttpErro12030;
    case 12031:
      return st::kHttpErro12031;
    case 12045:
      return st::kHttpErro12045;
    case 12057:
      return st::kHttpErro12057;
    case 12157:
      return st::kHttpErro12157;
    case 12175:
      return st::kHttpErro12175;
    case 12185:
      return st::kHttpErro12185;
    case 12186:
      return st::kHttpErro12186;
    default:
      return {};
  }
}

// Verification results that mean the server chain could not be tied to a trusted root, as opposed
// to other verification failures.
bool IsUntrustedRoot(long verifyResult) {
  switch (verifyResult) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
      return true;
    default:
      return false;
  }
}

// Maps a libcurl result to the Windows-style code kept in FpInternalErrorCode; unlisted results
// become kErrInternal. A failed peer verification becomes kErrInvalidCA when verifyResult,
// OpenSSL's X509_V_ERR value, names an untrusted root, and kErrSecureFailure otherwise.
std::int32_t InternalCodeOf(CURLcode rc, long verifyResult) {
  switch (rc) {
    case CURLE_OK:
      return 0;
    case CURLE_OPERATION_TIMEDOUT:
      return kErrTimeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return kErrNameNotResolved;
    case CURLE_COULDNT_CONNECT:
      return kErrCannotConnect;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return kErrConnectionAborted;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return kErrConnectionReset;
    case CURLE_PEER_FAILED_VERIFICATION:
      return IsUntrustedRoot(verifyResult) ? kErrInvalidCA : kErrSecureFailure;
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return kErrSecureFailure;
    case CURLE_SSL_CERTPROBLEM:
      return kErrClientCertKey;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_NOT_BUILT_IN:
      return kErrSecureChannel;
    case CURLE_URL_MALFORMAT:
      return kErrInvalidUrl;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return kErrUnrecognizedScheme;
    case CURLE_ABORTED_BY_CALLBACK:
      return kErrOperationCancelled;
    case CURLE_OUT_OF_MEMORY:
      return kErrOutOfMemory;
    default:
      return kErrInternal;
  }
}

// Replaces each '%' together with the character after it by the next value, left to right, and
// searches on after the inserted text, so a '%' inside a value stays. Example: "a %s b %s" with
// {"x%","y"} gives "a x% b y". Extra values are ignored and a '%' at the very end stops the
// filling.
std::string FillFormat(std::string_view format, std::initializer_list<std::string> values) {
  std::string out(format);
  std::size_t from = 0;
  for (const auto& v : values) {
    const auto at = out.find('%', from);
    if (at == std::string::npos || at + 1 >= out.size()) break;
    out.replace(at, 2, v);
    from = at + v.size();
  }
  return out;
}

// --- URLs ---
struct UrlParts {
  std::string Scheme;  // lower case: "http" or "https"
  std::string Host;    // as written, IPv6 in brackets
  long Port = 0;
  bool DefaultPort = true;
  std::string Authority() const {
    return Scheme + "://" + Host + (DefaultPort ? "" : ":" + std::to_string(Port));
  }
};

// Copies one part of a parsed URL into a string and frees libcurl's copy; a missing part or any
// error gives an empty string.
std::string UrlPart(CURLU* u, CURLUPart part, unsigned flags) {
  char* raw = nullptr;
  if (curl_url_get(u, part, &raw, flags) != CURLUE_OK || raw == nullptr) return {};
  std::string value(raw);
  curl_free(raw);
  return value;
}

// Where a Location answer points. Absolute forms ("scheme://", "//host", "www.") stand as they
// are (the last two take the current scheme); a path from the root keeps the current host; any
// other text is relative to the current path up to its last "/".
std::string RedirectTarget(const std::string& current, const UrlParts& parts,
                           const std::string& location) {
  if (location.rfind("//", 0) == 0) return parts.Scheme + ":" + location;
  if (Lower(location.substr(0, 4)) == "www.") return parts.Scheme + "://" + location;
  if (location.find("://") != std::string::npos) return location;
  if (location.rfind('/', 0) == 0) return parts.Authority() + location;
  // Query and fragment are cut first, so a "/" inside them never counts as the last path
  // separator.
  std::string base = current.substr(0, current.find_first_of("?#"));
  const auto slash = base.rfind('/');
  const auto authorityEnd = base.find("://");
  if (slash == std::string::npos || (authorityEnd != std::string::npos && slash < authorityEnd + 3))
    return base + "/" + location;
  return base.substr(0, slash + 1) + location;
}

// --- Trusted roots ---
std::mutex gRootsFolderLock;
// Folder of extra trusted roots shared by every TDFeHttpCurl in the process; empty means the
// default folder beside the executable. Read and written only under gRootsFolderLock.
std::string gRootsFolder;

// Takes every PEM certificate in the bytes; only when none is found is a single DER certificate
// tried. The parse errors that end the PEM loop are cleared so they do not show up in a later
// OpenSSLErrors text.
std::vector<X509Ptr> ReadCertificates(const std::string& bytes) {
  std::vector<X509Ptr> out;
  BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  if (!bio) return out;
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
    out.emplace_back(cert);
  if (out.empty()) {
    // Windows exports ".cer" files in DER as often as in PEM.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (X509* cert = d2i_X509(nullptr, &p, static_cast<long>(bytes.size()))) out.emplace_back(cert);
  }
  ERR_clear_error();
  return out;
}

// Unreadable files and files that hold no certificate add nothing: the server check then fails
// with its own message, which names the trust problem.
std::vector<X509Ptr> LoadTrustedRoots(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<X509Ptr> roots;
  std::error_code ec;
  std::vector<fs::path> files;
  // Extensions are matched without regard to case; entries that are not regular files or exceed
  // kMaxRootFileSize are skipped, and a directory error ends the listing with what was collected
  // so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto ext = Lower(it->path().extension().string());
    if (ext != ".pem" && ext != ".crt" && ext != ".cer") continue;
    std::error_code fileEc;
    if (!it->is_regular_file(fileEc) || it->file_size(fileEc) > kMaxRootFileSize) continue;
    files.push_back(it->path());
  }
  // Sorted so that roots are added in the same order on every run.
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields no bytes and so no certificates.
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (auto& cert : ReadCertificates(bytes)) roots.push_back(std::move(cert));
  }
  return roots;
}

// --- Proxy from the user's environment ---
std::string EnvValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Returns the first of the named variables whose trimmed value is not blank, in the order given.
std::string FirstSet(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    auto v = Trim(EnvValue(name));
    if (!v.empty()) return v;
  }
  return {};
}

// Plain HTTP follows only the lower-case variable: a web server may set HTTP_PROXY from a request
// header.
std::string EnvironmentProxy(const std::string& scheme) {
  // For https the lower-case name wins over the upper-case one; all_proxy or ALL_PROXY serves
  // either scheme when nothing more specific is set.
  std::string proxy =
      scheme == "https" ? FirstSet({"https_proxy", "HTTPS_PROXY"}) : FirstSet({"http_proxy"});
  if (proxy.empty()) proxy = FirstSet({"all_proxy", "ALL_PROXY"});
  return proxy;
}

// --- Request header lines ---
std::string QuotedAction(const std::string& action, bool doubleInnerQuotes) {
  // With doubleInnerQuotes each inner quote is doubled, so a"b becomes "a""b"; without it the
  // inner quote is kept single.
  std::string out = "\"";
  for (char c : action) {
    out += c;
    if (c == '"' && doubleInnerQuotes) out += '"';
  }
  return out + "\"";
}

// Host carries the port unless it is the scheme's default or the style is the one of kOpenSSL.
// Example for the WinInet style with mime "text/xml" and action "urn:x": Host, the extra lines,
// "Content-Type: text/xml; charset=utf-8", "Accept-Charset: utf-8", SOAPAction "urn:x" in quotes,
// User-Agent, "Accept:", "Expect:".
std::vector<std::string> RequestHeaderLines(const THttpStackTraits& traits, const UrlParts& url,
                                            const std::vector<std::string>& extra,
                                            const std::string& mime, const std::string& action) {
  std::vector<std::string> lines;
  const bool portInHost = traits.Headers != THttpHeaderStyle::Synapse && !url.DefaultPort;
  lines.push_back("Host: " + url.Host + (portInHost ? ":" + std::to_string(url.Port) : ""));
  switch (traits.Headers) {
    case THttpHeaderStyle::WinInet:
      lines.insert(lines.end(), extra.begin(), extra.end());
      if (!mime.empty()) lines.push_back("Content-Type: " + mime + "; charset=" + kCharsets);
      lines.push_back(std::string("Accept-Charset: ") + kCharsets);
      if (!action.empty()) lines.push_back("SOAPAction: " + QuotedAction(action, true));
      break;
    case THttpHeaderStyle::Synapse:
      if (!mime.empty()) lines.push_back("Content-Type: " + mime);
      if (!action.empty()) lines.push_back("SOAPAction: " + QuotedAction(action, false));
      lines.insert(lines.end(), extra.begin(), extra.end());
      break;
    case THttpHeaderStyle::SoapTransport:
      lines.insert(lines.end(), extra.begin(), extra.end());
      if (!mime.empty()) lines.push_back("Content-Type: " + mime);
      if (!action.empty()) lines.push_back("SOAPAction: " + QuotedAction(action, false));
      break;
  }
  lines.push_back(std::string("User-Agent: ") + traits.UserAgent);
  // Lines libcurl would add on its own; the stacks did not send them.
  if (mime.empty()) lines.push_back("Content-Type:");
  // A line with nothing after the colon removes libcurl's own header of that name instead of
  // sending it empty.
  lines.push_back("Accept:");
  lines.push_back("Expect:");
  return lines;
}

// --- TLS version ---
struct TlsChoice {
  // Stays the choice under SystemDefault and for any type not pinned below.
  long CurlVersion = CURL_SSLVERSION_TLSv1_2;  // the authority servers need TLS 1.2 at least
  bool Unsupported = false;
};

// libcurl takes the minimum version in the low bits and the maximum in the high bits of one value,
// so OR-ing both pins a single version.
long Exactly(long version, long max) { return version | max; }

// Under SystemDefault every type keeps TLS 1.2 as minimum with no maximum. Otherwise TLS 1.0 to
// 1.2 are pinned, TLS 1.3 is pinned only under ExactOrRefuse, SSHv2 is refused only there, SSLv2
// and SSLv3 are always refused and LT_all keeps the default.
TlsChoice ChooseTls(THttpTlsRule rule, TSSLType type) {
  TlsChoice c;
  if (rule == THttpTlsRule::SystemDefault) return c;
  switch (type) {
    case LT_SSLv2:
    case LT_SSLv3:
      c.Unsupported = true;  // OpenSSL 3 has neither
      break;
    case LT_TLSv1:
      c.CurlVersion = Exactly(CURL_SSLVERSION_TLSv1_0, CURL_SSLVERSION_MAX_TLSv1_0);
      break;
    case LT_TLSv1_1:
      c.CurlVersion = Exactly(CURL_SSLVERSION_TLSv1_1, CURL_SSLVERSION_MAX_TLSv1_1);
      break;
    case LT_TLSv1_2:
      c.CurlVersion = Exactly(CURL_SSLVERSION_TLSv1_2, CURL_SSLVERSION_MAX_TLSv1_2);
      break;
    case LT_TLSv1_3:
      if (rule == THttpTlsRule::ExactOrRefuse)
        c.CurlVersion = Exactly(CURL_SSLVERSION_TLSv1_3, CURL_SSLVERSION_MAX_TLSv1_3);
      break;
    case LT_SSHv2:
      c.Unsupported = rule == THttpTlsRule::ExactOrRefuse;
      break;
    case LT_all:
      break;
  }
  return c;
}

// The two placeholders of kHttpNaoSuporta receive OpenSSL's version text and the type's name.
std::string UnsupportedTlsText(TSSLType type) {
  return FillFormat(st::kHttpNaoSuporta, {OpenSSL_version(OPENSSL_VERSION), SSLTypeName(type)});
}

// --- libcurl callbacks ---
size_t AppendBody(char* data, size_t size, size_t count, void* target) {
  // Returning the full count tells libcurl every byte was taken; any other count would end the
  // transfer with an error.
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// Each call carries one header line; the trimming drops its CR LF, so the blank line ending the
// header adds nothing.
size_t AppendHeaderLine(char* data, size_t size, size_t count, void* target) {
  auto* header = static_cast<THttpHeader*>(target);
  const std::string line = Trim(std::string_view(data, size * count));
  // A new status line starts a new answer (after "100 Continue"); only the last one is kept.
  if (line.rfind("HTTP/", 0) == 0) header->Clear();
  if (!line.empty()) header->AddLine(line);
  return size * count;
}

}  // namespace

// Any selector other than the three listed, httpWinINet included, gets kWinINet.
const THttpStackTraits& HttpStackTraits(TSSLHttpLib lib) {
  switch (lib) {
    case httpWinHttp:
      return kWinHttp;
    case httpOpenSSL:
      return kOpenSSL;
    case httpIndy:
      return kIndy;
    default:
      return kWinINet;
  }
}

// The four HTTP selectors share TDFeHttpCurl and differ only by traits; any other selector,
// httpNone included, gets the base TDFeSSLHttpClass.
std::unique_ptr<TDFeSSLHttpClass> CreateHttpBackend(TDFeSSL& ssl, TSSLHttpLib lib) {
  switch (lib) {
    case httpWinINet:
    case httpWinHttp:
    case httpOpenSSL:
    case httpIndy:
      return std::make_unique<TDFeHttpCurl>(ssl, HttpStackTraits(lib));
    default:
      return std::make_unique<TDFeSSLHttpClass>(ssl);
  }
}

// Settings of one exchange, read from the facade before any traffic. The TLS set-up callback
// reads the certificates from here.
struct TDFeHttpCurl::Exchange {
  // Copied from the facade's TimeOut; zero or negative means no deadline, and the stack defaults
  // apply.
  std::int32_t TimeOutMs = 0;
  // Set once per Execute, so every hop of a redirection chain shares one time budget.
  Clock::time_point Deadline;
  long CurlTlsVersion = CURL_SSLVERSION_TLSv1_2;
  std::string ConfiguredProxy;
  std::string ProxyUser;
  std::string ProxyPass;
  // Owned here; the Exchange must outlive the easy handle because the TLS callback reads these
  // when the handshake starts.
  X509Ptr ClientCert;
  PKeyPtr ClientKey;
  std::vector<X509Ptr> ClientChain;
  std::vector<X509Ptr> TrustedRoots;
  // Written by the TLS callback when the client certificate cannot be installed; preferred over
  // libcurl's texts as failure detail.
  std::string TlsSetupError;

  bool HasDeadline() const { return TimeOutMs > 0; }
};

// What Abortar needs to reach the running transfer from another thread.
struct TDFeHttpCurl::AbortState {
  // Read by the transfer loop without the lock; set by Abortar and cleared at the start of each
  // Execute.
  std::atomic<bool> Requested{false};
  std::mutex Lock;
  // The multi handle of the transfer in progress, or null between transfers; curl_multi_wakeup on
  // it ends a curl_multi_poll early.
  CURLM* Running = nullptr;  // guarded by Lock
};

// One request and its answer, before and after a redirection.
struct TDFeHttpCurl::Hop {
  std::string Url;
  std::string Method;
  std::string Body;
  std::string MimeType;
  std::vector<std::string> ExtraHeaders;
  UrlParts Parts;
  // Results
  CURLcode Result = CURLE_OK;
  long Status = 0;
  long VerifyResult = 0;
  // True once libcurl reports a request size above zero; tells a send failure from a receive
  // failure.
  bool RequestSent = false;
  bool Aborted = false;
  // Failure text used by FailStep and LastErrorDesc.
  std::string Detail;
};

// The AbortState is allocated once here and kept for the object's life, so Abortar always finds
// the same state.
TDFeHttpCurl::TDFeHttpCurl(TDFeSSL& AOwner, const THttpStackTraits& traits)
    : TDFeSSLHttpClass(AOwner), FTraits(traits), FAbort(std::make_unique<AbortState>()) {
  CurlGlobalInit();
}

TDFeHttpCurl::~TDFeHttpCurl() = default;

// Applies to every instance and takes effect at the next PrepareConnection, which reloads the
// roots.
void TDFeHttpCurl::SetPastaCertificadosRaiz(const std::string& folder) {
  std::lock_guard<std::mutex> lock(gRootsFolderLock);
  gRootsFolder = folder;
}

// A folder not ending in '/' gets one, e.g. "/srv/raiz" comes back as "/srv/raiz/"; an empty
// setting gives ExecutableFolder() plus "CertificadosRaiz/".
std::string TDFeHttpCurl::PastaCertificadosRaiz() {
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(gRootsFolderLock);
    folder = gRootsFolder;
  }
  if (folder.empty()) return ExecutableFolder() + "CertificadosRaiz/";
  if (folder.back() != '/') folder += '/';
  return folder;
}

void TDFeHttpCurl::Clear() {
  TDFeSSLHttpClass::Clear();
  FLastErrorDetail.clear();
}

// Example: kErrTimeout with detail "x" yields kHttpErroPrefixo, "12002", kHttpCodigoSeparador, the
// table text for 12002 and " (x)". Code 0 with an empty detail yields an empty string.
std::string TDFeHttpCurl::LastErrorDesc() const {
  const std::int32_t code = FpInternalErrorCode;
  std::string text(TableText(code));
  if (text.empty()) {
    text = FLastErrorDetail;
  } else if (!FLastErrorDetail.empty()) {
    text += " (" + FLastErrorDetail + ")";
  }
  if (code != 0) text = std::to_string(code) + std::string(st::kHttpCodigoSeparador) + text;
  return text.empty() ? std::string() : std::string(st::kHttpErroPrefixo) + text;
}

// Always throws. Code and trimmed detail are stored first, so InternalErrorCode, HTTPResultCode
// and LastErrorDesc still describe the failure after the exception. An aborted exchange throws
// kHttpConexaoAbortada whatever the error style.
void TDFeHttpCurl::FailStep(Step step, std::int32_t code, const std::string& detail) {
  FpInternalErrorCode = code;
  FLastErrorDetail = Trim(detail);
  if (step == Step::Aborted) throw EFiscalWinReqResp(std::string(st::kHttpConexaoAbortada));

  const std::string desc = LastErrorDesc();
  // The InternalError style puts internal code, HTTP code and URL into kErroEnviar and adds the
  // description on a new line.
  if (FTraits.Errors == THttpErrorStyle::InternalError) {
    throw EFiscalWinReqResp(FillFormat(st::kErroEnviar, {std::to_string(FpInternalErrorCode),
                                                         std::to_string(FpHTTPResultCode), URL()}) +
                            "\r\n" + desc);
  }
  // For certificate and proxy steps the SoapOptions style names the option to adjust, followed by
  // the code and no description.
  if (FTraits.Errors == THttpErrorStyle::SoapOptions) {
    std::string_view option;
    if (step == Step::ClientCert) option = st::kHttpErroAjustarCertificado;
    if (step == Step::ProxyUser) option = st::kHttpErroAjustarProxyUsuario;
    if (step == Step::ProxyPass) option = st::kHttpErroAjustarProxySenha;
    if (!option.empty()) throw EFiscalWinReqResp(std::string(option) + std::to_string(code));
  }
  // Every other case: the step's fixed text followed by the description.
  std::string_view text;
  switch (step) {
    case Step::Session:
      text = st::kHttpFalhaAbrindoSessao;
      break;
    case Step::Timeout:
      text = st::kHttpFalhaAjustandoTimeout;
      break;
    case Step::Tls:
      text = st::kHttpFalhaAjustandoSSL;
      break;
    case Step::Connection:
      text = st::kHttpFalhaAbrindoConexao;
      break;
    case Step::Request:
      text = st::kHttpFalhaAbrindoRequisicao;
      break;
    case Step::ClientCert:
      text = st::kHttpFalhaAjustandoCertificado;
      break;
    case Step::Security:
      text = st::kHttpFalhaAjustandoSeguranca;
      break;
    case Step::ProxyUser:
    case Step::ProxyPass:
      text = st::kHttpFalhaAjustandoUsuarioProxy;
      break;
    case Step::Headers:
      text = st::kHttpFalhaAjustandoCabecalho;
      break;
    case Step::Send:
      text = st::kHttpFalhaEnviando;
      break;
    case Step::Receive:
      text = st::kHttpFalhaRecebendo;
      break;
    case Step::Read:
    case Step::Aborted:
      text = st::kHttpFalhaLendo;
      break;
  }
  throw EFiscalWinReqResp(std::string(text) + desc);
}

// Callable from another thread. The flag is set before the lock so a loop between polls stops at
// its next check, and the wake-up ends a poll already waiting; with no transfer running only the
// flag is set.
void TDFeHttpCurl::Abortar() {
  FAbort->Requested = true;
  std::lock_guard<std::mutex> lock(FAbort->Lock);
  if (FAbort->Running) curl_multi_wakeup(FAbort->Running);
}

// Requested is cleared first, so only an Abortar arriving after this point stops the exchange.
void TDFeHttpCurl::Execute() {
  FAbort->Requested = false;
  PrepareConnection();
  Transfer();
}

// Reads everything it needs from the facade before any traffic: time-out, TLS choice, proxy,
// client certificate, then roots. Any failure throws with FExchange left empty.
void TDFeHttpCurl::PrepareConnection() {
  TDFeSSLHttpClass::PrepareConnection();
  FLastErrorDetail.clear();
  FExchange.reset();
  auto ex = std::make_unique<Exchange>();

  ex->TimeOutMs = FpDFeSSL.TimeOut();
  // Computed even without a time-out, but only used when HasDeadline holds.
  ex->Deadline = Clock::now() + std::chrono::milliseconds(std::max<std::int32_t>(ex->TimeOutMs, 0));

  const TSSLType sslType = FpDFeSSL.SSLType();
  const TlsChoice tls = ChooseTls(FTraits.Tls, sslType);
  // Under ExactOrRefuse the exception text is the unsupported-version message alone; under
  // ExactUpToTls12 it goes through FailStep with the TLS step text.
  if (tls.Unsupported) {
    if (FTraits.Tls == THttpTlsRule::ExactOrRefuse) {
      FpInternalErrorCode = kErrSecureChannel;
      FLastErrorDetail = UnsupportedTlsText(sslType);
      throw EFiscalWinReqResp(FLastErrorDetail);
    }
    FailStep(Step::Tls, kErrSecureChannel, UnsupportedTlsText(sslType));
  }
  ex->CurlTlsVersion = tls.CurlVersion;

  const std::string host = Trim(FpDFeSSL.ProxyHost());
  if (!host.empty()) {
    ex->ConfiguredProxy = host;
    const std::string port = Trim(FpDFeSSL.ProxyPort());
    const bool digits = std::all_of(port.begin(), port.end(),
                                    [](unsigned char ch) { return std::isdigit(ch) != 0; });
    // The port is kept only when it is all digits and not all zeros: "3128" gives "host:3128",
    // while "", "0" or "80a" leave the bare host so the default proxy port 80 applies.
    if (!port.empty() && digits && port.find_first_not_of('0') != std::string::npos)
      ex->ConfiguredProxy += ":" + port;
  }
  // A user or password of blanks only counts as absent; non-blank values are passed untrimmed.
  if (!Trim(FpDFeSSL.ProxyUser()).empty()) ex->ProxyUser = FpDFeSSL.ProxyUser();
  if (!Trim(FpDFeSSL.ProxyPass()).empty()) ex->ProxyPass = FpDFeSSL.ProxyPass();

  if (FpDFeSSL.UseCertificateHTTP()) {
    TClientCertificate cert;
    try {
      cert = FpDFeSSL.SSLCryptClass().ExportClientCertificate();
    } catch (const EFiscalDFeException& e) {
      // The export failure text becomes the detail; FailStep throws, so cert is never used after
      // it.
      FailStep(Step::ClientCert, kErrClientCertKey, e.what());
    }
    // A certificate without an exportable private key cannot authenticate the client and fails
    // with kErrClientCertNoKey.
    if (cert.PrivateKeyPKCS8DER.empty()) FailStep(Step::ClientCert, kErrClientCertNoKey, "");
    const auto* p = cert.CertificateDER.data();
    ex->ClientCert.reset(d2i_X509(nullptr, &p, static_cast<long>(cert.CertificateDER.size())));
    const auto* k = cert.PrivateKeyPKCS8DER.data();
    P8Ptr info(
        d2i_PKCS8_PRIV_KEY_INFO(nullptr, &k, static_cast<long>(cert.PrivateKeyPKCS8DER.size())));
    if (info) ex->ClientKey.reset(EVP_PKCS82PKEY(info.get()));
    // Certificate and key must both parse and belong together; the OpenSSL queue supplies the
    // detail.
    if (!ex->ClientCert || !ex->ClientKey ||
        X509_check_private_key(ex->ClientCert.get(), ex->ClientKey.get()) != 1)
      FailStep(Step::ClientCert, kErrClientCertKey, OpenSSLErrors());
    // Chain certificates that fail to parse are skipped; the errors they leave are cleared below.
    for (const auto& der : cert.ChainDER) {
      const auto* c = der.data();
      if (X509* chainCert = d2i_X509(nullptr, &c, static_cast<long>(der.size())))
        ex->ClientChain.emplace_back(chainCert);
    }
    ERR_clear_error();
  }

  // Loaded anew for every Execute, so changes to the roots folder or its files reach the next
  // exchange.
  ex->TrustedRoots = LoadTrustedRoots(PastaCertificadosRaiz());
  FExchange = std::move(ex);
}

// Copies the request from the base class, then runs one PerformHop per request, records the codes,
// fails on errors and follows 301, 302, 303 and 307. A 308 or any other status ends the loop and
// is returned as the answer.
void TDFeHttpCurl::Transfer() {
  Hop hop;
  hop.Url = URL();
  hop.Method = Method();
  // GET and HEAD carry no body even when DataReq holds one.
  if (hop.Method != "GET" && hop.Method != "HEAD") hop.Body = DataReq();
  hop.MimeType = MimeType();
  hop.ExtraHeaders = HeaderReq().Lines();
  // The extra lines (the authorization) go with the first request only.
  HeaderReq().Clear();

  for (std::size_t redirections = 0;; ++redirections) {
    PerformHop(hop);
    if (hop.Aborted)
      FailStep(Step::Aborted, kErrOperationCancelled, std::string(st::kHttpConexaoAbortada));

    // Under the BodyArrived rule a hop without body reports HTTP code 0; a 500 with an empty body
    // shows 0.
    const bool bodyArrived = !DataResp().empty();
    FpHTTPResultCode = static_cast<std::int32_t>(
        FTraits.Status == THttpStatusRule::BodyArrived && !bodyArrived ? 0 : hop.Status);
    if (hop.Result != CURLE_OK) {
      // The step follows how far the hop got: a status or body means reading failed, a sent
      // request means receiving failed, otherwise sending failed.
      const Step step = hop.Status != 0 || bodyArrived ? Step::Read
                        : hop.RequestSent              ? Step::Receive
                                                       : Step::Send;
      FailStep(step, InternalCodeOf(hop.Result, hop.VerifyResult), hop.Detail);
    }
    FpInternalErrorCode = 0;

    const long status = hop.Status;
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307;
    // The redirect answer itself is returned once the limit is reached.
    if (!redirect || redirections >= kMaxRedirections) break;
    std::string location = HeaderResp().GetHeaderValue("Location");
    // Anything after ';' is dropped; an empty Location leaves the redirect answer as the result.
    location = Trim(location.substr(0, location.find(';')));
    if (location.empty()) break;

    hop.Url = RedirectTarget(hop.Url, hop.Parts, location);
    // A 303 turns any method but GET into a GET without body, HEAD included; 301 and 302 do so
    // only for POST, so a PUT keeps its body.
    if ((status == 303 && hop.Method != "GET") ||
        ((status == 301 || status == 302) && hop.Method == "POST")) {
      hop.Method = "GET";
      hop.Body.clear();
    }
    // A 307 repeats the request as it was: its body keeps its content type.
    if (hop.Body.empty()) hop.MimeType = "text/html";
    // The answer buffers are emptied so the next hop's answer does not append to this one.
    hop.ExtraHeaders.clear();
    DataResp().clear();
    HeaderResp().Clear();
  }
}

// Runs one request: resets the hop's results, parses the URL, sets every option on a fresh easy
// handle, runs it in a multi handle until it ends, times out or is aborted, then reads status,
// proxy connect code, verification result and request size.
void TDFeHttpCurl::PerformHop(Hop& hop) {
  Exchange& ex = *FExchange;
  hop.Result = CURLE_OK;
  hop.Status = 0;
  hop.VerifyResult = 0;
  hop.RequestSent = false;
  hop.Aborted = false;
  hop.Detail.clear();
  ex.TlsSetupError.clear();

  // The address: only http and https, as the Windows stacks knew no other scheme.
  {
    UrlPtr u(curl_url());
    if (!u) FailStep(Step::Session, kErrOutOfMemory, curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    const CURLUcode uc = curl_url_set(u.get(), CURLUPART_URL, hop.Url.c_str(), 0);
    if (uc != CURLUE_OK) FailStep(Step::Connection, kErrInvalidUrl, curl_url_strerror(uc));
    hop.Parts.Scheme = Lower(UrlPart(u.get(), CURLUPART_SCHEME, 0));
    if (hop.Parts.Scheme != "http" && hop.Parts.Scheme != "https")
      FailStep(Step::Connection, kErrUnrecognizedScheme,
               curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL));
    hop.Parts.Host = UrlPart(u.get(), CURLUPART_HOST, 0);
    // CURLU_DEFAULT_PORT yields 443 or 80 when the URL names no port, so an explicit ":443" on
    // https also counts as the default.
    hop.Parts.Port = std::atol(UrlPart(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).c_str());
    hop.Parts.DefaultPort = hop.Parts.Port == (hop.Parts.Scheme == "https" ? 443 : 80);
  }

  long timeoutMs = 0;
  if (ex.HasDeadline()) {
    // Remaining budget: TimeOut 5000 with 3200 ms spent on a first hop leaves 1800 ms for the
    // redirected one; nothing left fails as a send time-out without connecting.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(ex.Deadline - Clock::now()).count();
    if (left <= 0) FailStep(Step::Send, kErrTimeout, curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
    timeoutMs = static_cast<long>(left);
  }

  // Declared before the handle that refers to them, so that they outlive it.
  char errorBuffer[CURL_ERROR_SIZE] = {};
  // Declared before easy so the list is freed only after the handle that points at it.
  SlistPtr headers;
  EasyPtr easy(curl_easy_init());
  if (!easy) FailStep(Step::Session, kErrOutOfMemory, curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  CURL* h = easy.get();

  // Sets one option; a refusal is reported as the given step with the mapped code and libcurl's
  // text, and FailStep's throw ends the hop.
  auto set = [&](Step step, CURLoption option, auto value) {
    const CURLcode rc = curl_easy_setopt(h, option, value);
    if (rc != CURLE_OK) FailStep(step, InternalCodeOf(rc, 0), curl_easy_strerror(rc));
  };

  // Session
  set(Step::Session, CURLOPT_ERRORBUFFER, errorBuffer);
  set(Step::Session, CURLOPT_NOSIGNAL, 1L);
  // An abandoned name lookup must not hold the call up.
  set(Step::Session, CURLOPT_QUICK_EXIT, 1L);
  set(Step::Session, CURLOPT_URL, hop.Url.c_str());
  set(Step::Session, CURLOPT_PROTOCOLS_STR, "http,https");
  set(Step::Session, CURLOPT_FOLLOWLOCATION, 0L);
  // HTTP/2 forbids the TLS renegotiation through which some servers ask for the certificate.
  set(Step::Session, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(Step::Session, CURLOPT_USERAGENT, FTraits.UserAgent);  // used for a proxy's CONNECT
  set(Step::Session, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  // Proxy: the configured one, else (for the stacks that read it) the user's environment.
  std::string proxy = ex.ConfiguredProxy;
  std::string bypass;
  // The environment is read only with no configured proxy and only for stacks that allow it; its
  // bypass list is read only when it named a proxy.
  if (proxy.empty() && FTraits.UseEnvironmentProxy) {
    proxy = EnvironmentProxy(hop.Parts.Scheme);
    if (!proxy.empty()) bypass = FirstSet({"no_proxy", "NO_PROXY"});
  }
  // The stack's own bypass entry, "localhost" for kWinHttp, joins any environment list, and only
  // when a proxy is used.
  if (!proxy.empty() && *FTraits.ProxyBypass)
    bypass += (bypass.empty() ? "" : ",") + std::string(FTraits.ProxyBypass);
  // An empty text keeps libcurl from reading the environment on its own.
  set(Step::Session, CURLOPT_PROXY, proxy.c_str());
  set(Step::Session, CURLOPT_NOPROXY, bypass.c_str());
  // libcurl uses this port only when the proxy text has none, which PrepareConnection leaves off
  // for a missing or zero port.
  if (!ex.ConfiguredProxy.empty()) set(Step::Session, CURLOPT_PROXYPORT, kDefaultProxyPort);
  // CURLAUTH_ANY lets libcurl pick whichever method the proxy offers.
  if (!proxy.empty()) set(Step::Session, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
  if (!ex.ProxyUser.empty()) set(Step::ProxyUser, CURLOPT_PROXYUSERNAME, ex.ProxyUser.c_str());
  if (!ex.ProxyPass.empty()) set(Step::ProxyPass, CURLOPT_PROXYPASSWORD, ex.ProxyPass.c_str());

  // Time-outs
  if (ex.HasDeadline()) {
    set(Step::Timeout, CURLOPT_CONNECTTIMEOUT_MS, std::min<long>(timeoutMs, ex.TimeOutMs));
    set(Step::Timeout, CURLOPT_TIMEOUT_MS, timeoutMs);
  } else {
    set(Step::Timeout, CURLOPT_CONNECTTIMEOUT_MS, kDefaultConnectTimeoutMs);
    set(Step::Timeout, CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(Step::Timeout, CURLOPT_LOW_SPEED_TIME, kDefaultStallSeconds);
  }

  // TLS: version, server check (always on), client certificate from memory.
  if (hop.Parts.Scheme == "https") {
    set(Step::Tls, CURLOPT_SSLVERSION, ex.CurlTlsVersion);
    set(Step::Security, CURLOPT_SSL_VERIFYPEER, 1L);
    set(Step::Security, CURLOPT_SSL_VERIFYHOST, 2L);
    // Each exchange builds its own store, with the roots folder as it is now.
    set(Step::Security, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    // Runs when libcurl builds the TLS context; userptr is this hop's Exchange. Being captureless,
    // the lambda converts to the plain function pointer libcurl needs.
    curl_ssl_ctx_callback setUp = [](CURL*, void* sslctx, void* userptr) -> CURLcode {
      auto* exchange = static_cast<Exchange*>(userptr);
      auto* ctx = static_cast<SSL_CTX*>(sslctx);
      // On top of the system's store, never instead of it.
      X509_STORE* store = SSL_CTX_get_cert_store(ctx);
      // The store keeps its own reference to each root; adding one already present raises an
      // error, cleared on the next line.
      for (const auto& root : exchange->TrustedRoots) X509_STORE_add_cert(store, root.get());
      ERR_clear_error();
      // Servers that ask for the certificate after the request do it through a renegotiation.
      SSL_CTX_clear_options(ctx, SSL_OP_NO_RENEGOTIATION);
      // With UseCertificateHTTP off no certificate is set, and only the roots and the
      // renegotiation setting apply.
      if (exchange->ClientCert) {
        bool ok = SSL_CTX_use_certificate(ctx, exchange->ClientCert.get()) == 1 &&
                  SSL_CTX_use_PrivateKey(ctx, exchange->ClientKey.get()) == 1;
        for (const auto& c : exchange->ClientChain)
          ok = ok && SSL_CTX_add1_chain_cert(ctx, c.get()) == 1;
        // Returning CURLE_SSL_CERTPROBLEM fails the transfer; InternalCodeOf maps it to
        // kErrClientCertKey and the saved OpenSSL text becomes the detail.
        if (!ok) {
          exchange->TlsSetupError = OpenSSLErrors();
          return CURLE_SSL_CERTPROBLEM;
        }
      }
      return CURLE_OK;
    };
    set(Step::ClientCert, CURLOPT_SSL_CTX_FUNCTION, setUp);
    set(Step::ClientCert, CURLOPT_SSL_CTX_DATA, static_cast<void*>(&ex));
  }

  // Request line, header lines in the stack's order, body.
  for (const auto& line :
       RequestHeaderLines(FTraits, hop.Parts, hop.ExtraHeaders, hop.MimeType, SoapAction())) {
    // curl_slist_append returns the head of the grown list, the same pointer after the first line;
    // on failure it leaves the old list untouched and still owned by headers.
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (!grown) FailStep(Step::Headers, kErrOutOfMemory, curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    // Releasing before reset keeps reset from freeing the list when the head pointer is unchanged.
    headers.release();
    headers.reset(grown);
  }
  set(Step::Headers, CURLOPT_HTTPHEADER, headers.get());
  if (hop.Method == "GET") {
    set(Step::Request, CURLOPT_HTTPGET, 1L);
  } else if (hop.Method == "HEAD") {
    set(Step::Request, CURLOPT_NOBODY, 1L);
  } else {
    set(Step::Request, CURLOPT_POST, 1L);
    set(Step::Request, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.Body.size()));
    set(Step::Request, CURLOPT_POSTFIELDS, hop.Body.data());
    // Other methods go out with the body of a POST under their own verb, e.g. PUT.
    if (hop.Method != "POST") set(Step::Request, CURLOPT_CUSTOMREQUEST, hop.Method.c_str());
  }
  set(Step::Request, CURLOPT_WRITEFUNCTION, &AppendBody);
  set(Step::Request, CURLOPT_WRITEDATA, static_cast<void*>(&DataResp()));
  set(Step::Request, CURLOPT_HEADERFUNCTION, &AppendHeaderLine);
  set(Step::Request, CURLOPT_HEADERDATA, static_cast<void*>(&HeaderResp()));

  // The transfer runs in a multi handle, so that Abortar can wake it from another thread.
  MultiPtr multi(curl_multi_init());
  // Failure to create the multi handle or add the easy handle is reported as out of memory.
  if (!multi || curl_multi_add_handle(multi.get(), h) != CURLM_OK)
    FailStep(Step::Session, kErrOutOfMemory, curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  // Publishes the multi handle to AbortState for the transfer's life. The destructor clears it
  // under the lock before removing the easy handle, so Abortar never wakes a handle being taken
  // apart; declared after multi and easy, it is destroyed before them.
  struct Running {
    AbortState& state;
    CURLM* multi;
    CURL* easy;
    Running(AbortState& s, CURLM* m, CURL* e) : state(s), multi(m), easy(e) {
      std::lock_guard<std::mutex> lock(state.Lock);
      state.Running = multi;
    }
    ~Running() {
      {
        std::lock_guard<std::mutex> lock(state.Lock);
        state.Running = nullptr;
      }
      curl_multi_remove_handle(multi, easy);
    }
  } running(*FAbort, multi.get(), h);

  // libcurl's own time-out ends the transfer; the margin only guards against a stuck library.
  const auto hardStop = ex.Deadline + std::chrono::milliseconds(1500);
  // Each pass checks for an abort, advances the transfer and then waits at most a second in
  // curl_multi_poll, which Abortar's wake-up ends early.
  for (;;) {
    if (FAbort->Requested) break;
    int stillRunning = 0;
    CURLMcode mc = curl_multi_perform(multi.get(), &stillRunning);
    // Only a finished transfer has a result; the last CURLMSG_DONE read gives the hop's result.
    if (mc == CURLM_OK && stillRunning == 0) {
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued))
        if (msg->msg == CURLMSG_DONE) hop.Result = msg->data.result;
      break;
    }
    // Applies only with a deadline: with 5000 ms the loop gives up here after about 6500 ms, if
    // libcurl has not ended the transfer itself.
    if (mc == CURLM_OK && ex.HasDeadline() && Clock::now() > hardStop) {
      hop.Result = CURLE_OPERATION_TIMEDOUT;
      break;
    }
    if (mc == CURLM_OK) mc = curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    // A multi-handle failure is stored as CURLE_OUT_OF_MEMORY with the multi error text as detail.
    if (mc != CURLM_OK) {
      hop.Result = CURLE_OUT_OF_MEMORY;
      hop.Detail = curl_multi_strerror(mc);
      break;
    }
  }
  // An aborted hop records nothing more; Transfer turns it into the abort exception.
  if (FAbort->Requested) {
    hop.Aborted = true;
    return;
  }

  long value = 0;
  if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &value) == CURLE_OK) hop.Status = value;
  long connectCode = 0;
  // Status of a proxy's answer to CONNECT; stays 0 when no tunnel was asked for.
  curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connectCode);
  if (curl_easy_getinfo(h, CURLINFO_SSL_VERIFYRESULT, &value) == CURLE_OK) hop.VerifyResult = value;
  if (curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &value) == CURLE_OK) hop.RequestSent = value > 0;
  if (hop.Status == 0 && connectCode >= 300) {
    // The proxy refused the tunnel (407 without credentials): its status is the answer, as when
    // the Windows stacks talked to the proxy themselves.
    hop.Status = connectCode;
    hop.Result = CURLE_OK;
    return;
  }
  // Detail priority: the TLS callback's text, then libcurl's error buffer, then its generic text
  // for the result; a detail already set by a multi failure stays.
  if (hop.Result != CURLE_OK && hop.Detail.empty()) {
    hop.Detail = !ex.TlsSetupError.empty() ? ex.TlsSetupError
                 : errorBuffer[0]          ? std::string(errorBuffer)
                                           : std::string(curl_easy_strerror(hop.Result));
  }
}

}  // namespace fiscal
