/*
 * Signs XML-DSig signatures of fiscal documents, validates them against a schema and checks
 * existing signatures. It uses libxml2 for tree work and canonical form, and OpenSSL for digests,
 * base64 and verification. Each public method first calls InicializarLibXml2, which installs an
 * external-entity loader once per process, then silences libxml2 error output for its own
 * duration. Messages are parsed through TryParseMessage, which refuses external entities on the
 * calling thread, while schema loading keeps the default loader. Assinar and VerificarAssinatura
 * share the same lookup, canonicalisation and signature-location helpers, and failures surface as
 * EFiscalDFeException, which Validar and VerificarAssinatura turn into MsgErro text.
 */
#include "security/XmlSignLibXml2.h"

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlschemas.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "messages/Exceptions.h"
#include "security/CHandles.h"
#include "security/DFeSSL.h"
#include "security/SignatureTemplate.h"
#include "security/Texts.h"

namespace fiscal {

// Returns the libxml2 signer through the base signer type, bound to ssl, which supplies the digest
// choice, hashing, signing and certificate data.
std::unique_ptr<TDFeSSLXmlSignClass> CreateXmlSignLibXml2(TDFeSSL& ssl) {
  return std::make_unique<TDFeSSLXmlSignLibXml2>(ssl);
}

namespace {

namespace texts = security_texts;

// xmlFree is a variable holding the allocator's free function, so it cannot name a deleter type.
struct XmlFreeDeleter {
  void operator()(void* p) const { xmlFree(p); }
};
using handles::MdCtxPtr;
using handles::PKeyPtr;
using handles::X509Ptr;
using NodePtr = handles::Owned<xmlNode, xmlFreeNode>;

using DocPtr = handles::Owned<xmlDoc, xmlFreeDoc>;
using XmlCharPtr = std::unique_ptr<xmlChar, XmlFreeDeleter>;

// Every failure in the helpers below goes through this throw, so the public methods deal with one
// exception type.
[[noreturn]] void Fail(std::string_view text) { throw EFiscalDFeException(std::string(text)); }

const char* AsChar(const xmlChar* text) { return reinterpret_cast<const char*>(text); }
const xmlChar* AsXmlChar(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// Drops a namespace prefix; for example "ds:Signature" becomes "Signature". A name without a colon
// comes back whole, and only the first colon counts.
std::string_view WithoutPrefix(std::string_view name) {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Compares the local name, which libxml2 stores without its prefix, so a prefixed element matches
// its bare name.
bool IsElementNamed(const xmlNode* node, std::string_view localName) {
  return node != nullptr && node->type == XML_ELEMENT_NODE && AsChar(node->name) == localName;
}

// An element in no namespace never matches, whatever its name.
bool IsElementNamed(const xmlNode* node, std::string_view localName, std::string_view ns) {
  return IsElementNamed(node, localName) && node->ns != nullptr && node->ns->href != nullptr &&
         AsChar(node->ns->href) == ns;
}

// Depth-first, the start node itself first.
xmlNode* FindElement(xmlNode* start, std::string_view localName) {
  // Walks start and all its following siblings, so passing the root also covers the root's later
  // siblings; the first match in document order wins.
  for (xmlNode* node = start; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (IsElementNamed(node, localName)) return node;
    if (xmlNode* found = FindElement(node->children, localName)) return found;
  }
  return nullptr;
}

// Searches only below parent, never parent itself. A null parent gives null, so the callers'
// not-found checks also cover a missing parent.
xmlNode* FindInside(xmlNode* parent, std::string_view localName) {
  return parent == nullptr ? nullptr : FindElement(parent->children, localName);
}

// Depth-first like FindElement, comparing the attribute value exactly and case-sensitively.
// xmlGetProp returns a copy, which XmlCharPtr frees on each iteration.
xmlNode* FindByAttribute(xmlNode* start, const std::string& attribute, const std::string& value) {
  for (xmlNode* node = start; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    XmlCharPtr found(xmlGetProp(node, AsXmlChar(attribute.c_str())));
    if (found && AsChar(found.get()) == value) return node;
    if (xmlNode* inner = FindByAttribute(node->children, attribute, value)) return inner;
  }
  return nullptr;
}

// xmlNodeGetContent joins the text of all descendants; when there is no content the result is an
// empty string.
std::string NodeText(const xmlNode* node) {
  XmlCharPtr text(xmlNodeGetContent(node));
  return text ? std::string(AsChar(text.get())) : std::string();
}

// A missing node or attribute gives an empty string, which DigestFromDigestMethod then reports as
// not recovered.
std::string AttributeText(const xmlNode* node, const char* name) {
  if (node == nullptr) return {};
  XmlCharPtr text(xmlGetProp(node, AsXmlChar(name)));
  return text ? std::string(AsChar(text.get())) : std::string();
}

// libxml2 reports its own errors on standard error unless told otherwise; the signer reports
// through its own texts, so the library is silenced on this thread while the signer works.
void SilentGeneric(void*, const char*, ...) {}
void SilentStructured(void*, xmlError*) {}

// Saves the handlers current at construction and puts them back on destruction, so later users of
// libxml2 get their own handlers again even when the signer throws. Copying is barred so the
// restore runs only once.
class LibXmlQuiet {
 public:
  LibXmlQuiet()
      : generic_(xmlGenericError),
        genericContext_(xmlGenericErrorContext),
        structured_(xmlStructuredError),
        structuredContext_(xmlStructuredErrorContext) {
    xmlSetGenericErrorFunc(nullptr, SilentGeneric);
    xmlSetStructuredErrorFunc(nullptr, SilentStructured);
  }
  ~LibXmlQuiet() {
    xmlSetGenericErrorFunc(genericContext_, generic_);
    xmlSetStructuredErrorFunc(structuredContext_, structured_);
  }
  LibXmlQuiet(const LibXmlQuiet&) = delete;
  LibXmlQuiet& operator=(const LibXmlQuiet&) = delete;

 private:
  xmlGenericErrorFunc generic_;
  void* genericContext_;
  xmlStructuredErrorFunc structured_;
  void* structuredContext_;
};

// Messages are parsed with entity substitution, but an external entity (a file or address named
// in a DTD) is never loaded: a message to be signed must not pull outside content into the text
// that goes to the authority, and a message whose content cannot be read in full is not a
// message. Schema files still load their includes and imports.
struct EntityGuardState {
  // True only while a message is being parsed. When it is false the loader delegates to the
  // default, which is how schema includes and imports still load.
  bool refuse = false;
  // Records that a load was asked for, even if the parser carried on and produced a document.
  bool refused = false;
};
// Kept per thread, so a schema loading on one thread is not refused while another thread parses a
// message.
thread_local EntityGuardState tEntityGuard;
// Captured once, before the guard is installed; GuardedEntityLoader depends on it being set.
xmlExternalEntityLoader gDefaultEntityLoader = nullptr;

xmlParserInputPtr GuardedEntityLoader(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
  if (tEntityGuard.refuse) {
    tEntityGuard.refused = true;
    return nullptr;
  }
  return gDefaultEntityLoader(url, id, ctxt);
}

// NOENT substitutes entities into the text, NONET forbids network access, and the last two flags
// keep the parser from reporting.
constexpr int kParseOptions =
    XML_PARSE_NOENT | XML_PARSE_DTDATTR | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Null when the text is not well-formed or names an external entity.
DocPtr TryParseMessage(const std::string& text) {
  // The guard is armed only around the parse and cleared before returning, so later loads on this
  // thread are not refused.
  tEntityGuard = {true, false};
  DocPtr doc(
      xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, kParseOptions));
  const bool refused = tEntityGuard.refused;
  tEntityGuard = {};
  // A document built while an entity was refused is dropped, so a partly read message never goes
  // further.
  if (refused) doc.reset();
  return doc;
}

// Throwing form of TryParseMessage, used by the signing and verification paths.
DocPtr ParseMessage(const std::string& text) {
  DocPtr doc = TryParseMessage(text);
  if (!doc) Fail(texts::kFalhaInterpretarXml);
  return doc;
}

// The signed text carries no line break; line breaks inside the content are therefore removed
// before the digest is taken, so that what is signed is what is sent.
void RemoveLineBreaksFromContent(xmlNode* node) {
  // Only LF is searched for, because the XML parser turns CR LF and lone CR into LF. Attributes
  // are not visited, as they are not among a node's children.
  for (; node != nullptr; node = node->next) {
    switch (node->type) {
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
      case XML_COMMENT_NODE:
      case XML_PI_NODE:
        if (node->content != nullptr && xmlStrchr(node->content, '\n') != nullptr) {
          std::string content(AsChar(node->content));
          std::erase(content, '\n');
          xmlNodeSetContentLen(node, AsXmlChar(content.c_str()), static_cast<int>(content.size()));
        }
        break;
      case XML_ELEMENT_NODE:
        RemoveLineBreaksFromContent(node->children);
        break;
      default:
        break;
    }
  }
}

// Inclusive C14N 1.0 of the whole document, without comments. The returned bytes use the size
// libxml2 reports rather than a terminator.
std::string Canonicalize(xmlDoc* doc) {
  xmlChar* raw = nullptr;
  const int size = xmlC14NDocDumpMemory(doc, nullptr, XML_C14N_1_0, nullptr, 0, &raw);
  XmlCharPtr bytes(raw);
  if (size <= 0 || !bytes) Fail(texts::kErroC14N);
  return std::string(AsChar(bytes.get()), static_cast<std::size_t>(size));
}

// Canonical XML of one element with its subtree: a copy of it becomes the root of a new document
// and carries every namespace declaration in scope at the original (its own, its ancestors' and
// the root's), which is what the canonical form of a document subset renders on its apex.
std::string CanonicalizeElement(xmlDoc* doc, xmlNode* element) {
  DocPtr single(xmlNewDoc(AsXmlChar("1.0")));
  if (!single) Fail(texts::kErroSelecionarElementos);
  xmlNode* copy = xmlDocCopyNode(element, single.get(), 1);
  if (copy == nullptr) Fail(texts::kErroSelecionarElementos);
  xmlDocSetRootElement(single.get(), copy);

  // xmlGetNsList returns a null-terminated array, freed with xmlFree. Each prefix not already
  // declared on the copy is added, except the reserved xml prefix. A null prefix is the default
  // namespace, and xmlStrEqual treats two nulls as equal.
  std::unique_ptr<xmlNs*, XmlFreeDeleter> inScope(xmlGetNsList(doc, element));
  for (xmlNs** ns = inScope.get(); ns != nullptr && *ns != nullptr; ++ns) {
    const xmlChar* prefix = (*ns)->prefix;
    if (prefix != nullptr && xmlStrEqual(prefix, AsXmlChar("xml"))) continue;
    bool declared = false;
    for (xmlNs* def = copy->nsDef; def != nullptr && !declared; def = def->next) {
      declared = xmlStrEqual(def->prefix, prefix);
    }
    if (!declared && xmlNewNs(copy, (*ns)->href, prefix) == nullptr) {
      Fail(texts::kErroSelecionarElementos);
    }
  }
  return Canonicalize(single.get());
}

// A previous Signature: among the signed element's later siblings (searched from the parent's
// last child backwards), then as the root's last child, then after the root.
xmlNode* FindPreviousSignature(xmlDoc* doc, const std::string& infElement,
                               const std::string& signatureName, const std::string& signatureNs) {
  auto isSignature = [&](const xmlNode* node) {
    return IsElementNamed(node, signatureName, signatureNs);
  };
  // A document without a root has no signature to find.
  xmlNode* root = xmlDocGetRootElement(doc);
  if (root == nullptr) return nullptr;
  if (xmlNode* signedNode = FindElement(root, WithoutPrefix(infElement))) {
    xmlNode* parent = signedNode->parent;
    // When the signed element is the root, its parent is the document node, so the sibling search
    // is skipped and only the root's last child is tried.
    if (parent != nullptr && parent->type == XML_ELEMENT_NODE && parent->name != nullptr) {
      for (xmlNode* node = parent->last; node != nullptr && node != signedNode; node = node->prev) {
        if (isSignature(node)) return node;
      }
      for (xmlNode* node = signedNode->next; node != nullptr; node = node->next) {
        if (isSignature(node)) return node;
      }
    }
  }
  // Here the Signature must be the root's direct last child, not a deeper descendant.
  if (isSignature(root->last)) return root->last;
  for (xmlNode* node = root->next; node != nullptr; node = node->next) {
    if (isSignature(node)) return node;
  }
  return nullptr;
}

// Serialises without indentation, empty elements with start and end tag.
std::string Serialize(xmlDoc* doc) {
  handles::Owned<xmlBuffer, xmlBufferFree> buffer(xmlBufferCreate());
  if (!buffer) Fail(texts::kErroC14N);
  // XML_SAVE_NO_EMPTY writes <a></a> instead of <a/>. The output starts with an XML declaration,
  // which Assinar may strip.
  xmlSaveCtxt* save = xmlSaveToBuffer(buffer.get(), "UTF-8", XML_SAVE_NO_EMPTY);
  if (save == nullptr) Fail(texts::kErroC14N);
  const long written = xmlSaveDoc(save, doc);
  // Closing flushes the context into the buffer, so the content is read only after it.
  if (xmlSaveClose(save) < 0 || written < 0) Fail(texts::kErroC14N);
  return std::string(AsChar(xmlBufferContent(buffer.get())),
                     static_cast<std::size_t>(xmlBufferLength(buffer.get())));
}

// The text without a leading byte-order mark and XML declaration: the UTF-8 declaration put in
// front of it must be the first thing in the text.
std::string RemoveDeclaration(const std::string& xml) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  const std::size_t start = xml.starts_with(kBom) ? kBom.size() : 0;
  // For "<?xml version="1.0"?><a/>" the result is "<a/>". Text that does not start with a
  // declaration comes back with only the mark removed, and a declaration without "?>" is kept.
  if (xml.compare(start, 5, "<?xml") != 0) return xml.substr(start);
  const std::size_t end = xml.find("?>", start);
  return end == std::string::npos ? xml.substr(start) : xml.substr(end + 2);
}

// Removes every CR and LF anywhere in the text, including the breaks between elements.
void RemoveLineBreaks(std::string& text) {
  std::erase(text, '\r');
  std::erase(text, '\n');
}

std::string DecodeBase64(const std::string& text) {
  handles::Owned<EVP_ENCODE_CTX, EVP_ENCODE_CTX_free> ctx(EVP_ENCODE_CTX_new());
  // Returns empty on any failure, and callers cannot tell that apart from empty input.
  if (!ctx) return {};
  // Decoding never yields more bytes than it reads, so the input length bounds the output; for
  // example, 8 base64 characters give at most 6 bytes.
  std::string out(text.size(), '\0');
  int produced = 0;
  int last = 0;
  EVP_DecodeInit(ctx.get());
  if (EVP_DecodeUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &produced,
                       reinterpret_cast<const unsigned char*>(text.data()),
                       static_cast<int>(text.size())) < 0) {
    return {};
  }
  if (EVP_DecodeFinal(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + produced, &last) <
      0) {
    return {};
  }
  // Trims the buffer to what the update and final steps produced.
  out.resize(static_cast<std::size_t>(produced + last));
  return out;
}

// Removes blanks anywhere in the text, not just at the ends, so base64 split over lines is joined
// before decoding.
std::string TrimBlanks(const std::string& text) {
  std::string out = text;
  std::erase_if(out, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
  return out;
}

// Maps the three known DigestMethod URIs, and anything else always throws. The error names the
// part after the last '#', or the whole text when there is none. An empty name, such as from a
// missing attribute or a trailing '#', gives kDigestAlgorithmNaoRecuperado instead.
TSSLDgst DigestFromDigestMethod(const std::string& algorithm) {
  if (algorithm == kDigestSha1) return dgstSHA1;
  if (algorithm == kDigestSha256) return dgstSHA256;
  if (algorithm == kDigestSha512) return dgstSHA512;
  const std::size_t hash = algorithm.rfind('#');
  const std::string name = hash == std::string::npos ? algorithm : algorithm.substr(hash + 1);
  if (name.empty()) Fail(texts::kDigestAlgorithmNaoRecuperado);
  throw EFiscalDFeException(std::string(texts::kDigestAlgorithmPrefixo) + name +
                            std::string(texts::kDigestAlgorithmNaoSuportado));
}

// Verification needs no loaded certificate: the digest is taken here, not by the certificate
// back-end.
std::string DigestOf(const std::string& data, TSSLDgst dgst) {
  // The result is the raw digest bytes, which the caller compares with the decoded DigestValue.
  const EVP_MD* md = EVP_get_digestbyname(DigestName(dgst).c_str());
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (md == nullptr || EVP_Digest(data.data(), data.size(), out, &size, md, nullptr) != 1) {
    throw EFiscalDFeException(std::string(texts::kDigestAlgorithmPrefixo) + DigestName(dgst) +
                              std::string(texts::kDigestAlgorithmNaoSuportado));
  }
  return std::string(reinterpret_cast<const char*>(out), size);
}

// RSA PKCS#1 v1.5 check of `signature` over `data` with the public key of the DER certificate.
bool SignatureMatches(const std::string& certificateDer, const std::string& data,
                      const std::string& signature, TSSLDgst dgst) {
  const auto* der = reinterpret_cast<const unsigned char*>(certificateDer.data());
  // A certificate that fails to load throws rather than returning false, so a false result only
  // ever means the signature did not match.
  X509Ptr cert(d2i_X509(nullptr, &der, static_cast<long>(certificateDer.size())));
  if (!cert) Fail(texts::kCertificadoAssinaturaInvalido);
  PKeyPtr key(X509_get_pubkey(cert.get()));
  if (!key) Fail(texts::kCertificadoAssinaturaInvalido);
  const EVP_MD* md = EVP_get_digestbyname(DigestName(dgst).c_str());
  MdCtxPtr ctx(EVP_MD_CTX_new());
  if (md == nullptr || !ctx ||
      EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key.get()) != 1) {
    Fail(texts::kCertificadoAssinaturaInvalido);
  }
  // EVP_DigestVerify returns 1 only on a match; a mismatch and an error both end up as false.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                          data.size()) == 1;
}

void CollectSchemaError(void* context, xmlError* error) {
  if (error == nullptr || error->message == nullptr) return;
  auto* messages = static_cast<std::string*>(context);
  std::string line = error->message;
  // libxml2 messages carry their own line break, which is removed so each error stays on one line.
  RemoveLineBreaks(line);
  if (!messages->empty()) messages->append("\r\n");
  if (error->line > 0) messages->append(std::to_string(error->line) + ": ");
  messages->append(line);
}

}  // namespace

TDFeSSLXmlSignLibXml2::TDFeSSLXmlSignLibXml2(TDFeSSL& AOwner) : TDFeSSLXmlSignClass(AOwner) {}

// The per-object flag spares later calls the once-check. call_once makes the setup process-wide
// and thread-safe, and captures the default loader before replacing it so GuardedEntityLoader
// never calls itself.
void TDFeSSLXmlSignLibXml2::InicializarLibXml2() {
  if (FLibXml2Inicializada) return;
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    gDefaultEntityLoader = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(GuardedEntityLoader);
  });
  FLibXml2Inicializada = true;
}

// Both outputs are overwritten whatever they held, so lookups always use an element named
// Signature in kXmlDsigNamespace.
void TDFeSSLXmlSignLibXml2::VerificarValoresPadrao(std::string& SignatureNode,
                                                   std::string& SelectionNamespaces) {
  SignatureNode = "Signature";
  SelectionNamespaces = std::string(kXmlDsigNamespace);
}

std::string TDFeSSLXmlSignLibXml2::Assinar(
    const std::string& ConteudoXML, const std::string& docElement, const std::string& infElement,
    const std::string& SignatureNode, const std::string& SelectionNamespaces,
    const std::string& IdSignature, const std::string& IdAttr) {
  InicializarLibXml2();
  LibXmlQuiet quiet;

  // Text not declared as UTF-8 gets a UTF-8 declaration in place of its own. The serialiser's
  // declaration is removed again at the end, so only input that declared UTF-8 keeps one.
  const bool declaredUtf8 = IsUtf8Declared(ConteudoXML);
  const std::string xml =
      declaredUtf8 ? ConteudoXML
                   : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + RemoveDeclaration(ConteudoXML);

  // The URI is taken from the text before parsing; an empty URI means the whole document is
  // signed.
  const std::string uri = ExtractSignatureUri(xml, docElement, IdAttr);
  DocPtr doc = ParseMessage(xml);
  // Line breaks are stripped before any digest so that the digested content matches the output,
  // which RemoveLineBreaks later clears of CR and LF.
  RemoveLineBreaksFromContent(doc->children);

  std::string signatureName = SignatureNode;
  std::string signatureNs = SelectionNamespaces;
  VerificarValoresPadrao(signatureName, signatureNs);
  // An earlier signature is removed, so signing again replaces it instead of adding a second one.
  if (xmlNode* previous =
          FindPreviousSignature(doc.get(), infElement, signatureName, signatureNs)) {
    xmlUnlinkNode(previous);
    xmlFreeNode(previous);
  }

  // Computed before the template is inserted, so the digest never covers the signature itself.
  std::string signedContent;
  if (uri.empty()) {
    signedContent = Canonicalize(doc.get());
  } else {
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (root == nullptr) Fail(texts::kFalhaNoRaiz);
    // The element is found by its local name, taking the first in document order, not by the URI's
    // Id.
    xmlNode* signedNode = FindElement(root, WithoutPrefix(infElement));
    if (signedNode == nullptr) Fail(texts::kFalhaNoAssinatura);
    signedContent = CanonicalizeElement(doc.get(), signedNode);
  }

  // The template names SHA-1 for every digest choice but SHA-256 and SHA-512; the digest computed
  // must be the one named, or no verifier could check the signature.
  const TSSLDgst named = FpDFeSSL.SSLDgst();
  const TSSLDgst dgst = SignatureDigest(named);
  // Wrapped in <a> so the template parses as one document even with several top-level nodes. Every
  // child is copied, and the first element among them is taken as the signature.
  const std::string wrapped =
      "<a>" + BuildSignatureTemplate(uri, true, IdSignature, named) + "</a>";
  DocPtr templateDoc(xmlReadMemory(wrapped.data(), static_cast<int>(wrapped.size()), nullptr,
                                   "UTF-8", XML_PARSE_NONET | XML_PARSE_NOERROR));
  xmlNode* templateRoot = templateDoc ? xmlDocGetRootElement(templateDoc.get()) : nullptr;
  if (templateRoot == nullptr) Fail(texts::kFalhaInterpretarXml);
  // The signature is appended as the last children of the first element named docElement.
  xmlNode* target = FindElement(xmlDocGetRootElement(doc.get()), WithoutPrefix(docElement));
  if (target == nullptr) Fail(texts::kNenhumElementoEncontrado);
  xmlNode* signature = nullptr;
  for (xmlNode* child = templateRoot->children; child != nullptr; child = child->next) {
    NodePtr copy(xmlDocCopyNode(child, doc.get(), 1));
    if (!copy) Fail(texts::kErroSelecionarElementos);
    xmlNode* added = xmlAddChild(target, copy.release());
    if (signature == nullptr && added->type == XML_ELEMENT_NODE) signature = added;
  }

  xmlNode* digestValue = FindInside(signature, "DigestValue");
  if (digestValue == nullptr) Fail(texts::kNodeDigestValueNaoEncontrado);
  // The digest is written before SignedInfo is canonicalised, because SignatureValue covers
  // SignedInfo with this DigestValue inside it.
  const std::string digest = FpDFeSSL.CalcHash(signedContent, dgst, outBase64, false);
  xmlNodeSetContent(digestValue, AsXmlChar(digest.c_str()));

  xmlNode* signedInfo = FindInside(signature, "SignedInfo");
  if (signedInfo == nullptr) Fail(texts::kNodeSignedInfoNaoEncontrado);
  const std::string canonicalSignedInfo = CanonicalizeElement(doc.get(), signedInfo);
  xmlNode* signatureValue = FindInside(signature, "SignatureValue");
  if (signatureValue == nullptr) Fail(texts::kNodeSignatureValueNaoEncontrado);
  // The same call with its last argument true yields the value stored in SignatureValue.
  const std::string value = FpDFeSSL.CalcHash(canonicalSignedInfo, dgst, outBase64, true);
  xmlNodeSetContent(signatureValue, AsXmlChar(value.c_str()));

  xmlNode* certificate = FindInside(signature, "X509Certificate");
  if (certificate == nullptr) Fail(texts::kNodeX509CertificateNaoEncontrado);
  // The certificate goes in as base64 DER, which VerificarAssinatura later reads back to verify
  // against.
  xmlNodeSetContent(certificate, AsXmlChar(FpDFeSSL.DadosCertificado().DERBase64().c_str()));

  std::string out = Serialize(doc.get());
  if (!declaredUtf8) out = RemoveDeclaration(out);
  RemoveLineBreaks(out);
  return out;
}

// Reports every failure through MsgErro and a false result instead of throwing; MsgErro is left
// empty on success.
bool TDFeSSLXmlSignLibXml2::Validar(const std::string& ConteudoXML, const std::string& ArqSchema,
                                    std::string& MsgErro) {
  InicializarLibXml2();
  LibXmlQuiet quiet;
  MsgErro.clear();

  // A message that fails to parse gets only the generic parse text, without the parser's detail.
  DocPtr doc = TryParseMessage(ConteudoXML);
  if (!doc) {
    MsgErro = texts::kFalhaInterpretarXml;
    return false;
  }
  handles::Owned<xmlSchemaParserCtxt, xmlSchemaFreeParserCtxt> parser(
      xmlSchemaNewParserCtxt(ArqSchema.c_str()));
  if (!parser) {
    MsgErro = texts::kSchemaSemContexto;
    return false;
  }
  std::string schemaErrors;
  xmlSchemaSetParserStructuredErrors(parser.get(), CollectSchemaError, &schemaErrors);
  handles::Owned<xmlSchema, xmlSchemaFree> schema(xmlSchemaParse(parser.get()));
  if (!schema) {
    MsgErro = texts::kSchemaInvalido;
    if (!schemaErrors.empty()) MsgErro += "\r\n" + schemaErrors;
    return false;
  }
  handles::Owned<xmlSchemaValidCtxt, xmlSchemaFreeValidCtxt> validation(
      xmlSchemaNewValidCtxt(schema.get()));
  if (!validation) {
    MsgErro = texts::kSchemaSemContextoValidacao;
    return false;
  }
  std::string errors;
  xmlSchemaSetValidStructuredErrors(validation.get(), CollectSchemaError, &errors);
  const int result = xmlSchemaValidateDoc(validation.get(), doc.get());
  // 0 means valid. A positive result means the document broke the schema; a negative one is an
  // internal failure, reported with the generic text.
  if (result == 0) return true;
  MsgErro = result > 0 && !errors.empty() ? errors : std::string(texts::kSchemaErroIndefinido);
  return false;
}

bool TDFeSSLXmlSignLibXml2::VerificarAssinatura(const std::string& ConteudoXML,
                                                std::string& MsgErro, const std::string& infElement,
                                                const std::string& SignatureNode,
                                                const std::string& SelectionNamespaces,
                                                const std::string& /*IdSignature*/,
                                                const std::string& IdAttr) {
  InicializarLibXml2();
  LibXmlQuiet quiet;
  MsgErro.clear();
  // Only EFiscalDFeException is caught and turned into MsgErro; IdSignature is not used.
  try {
    DocPtr doc = ParseMessage(ConteudoXML);
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (root == nullptr) Fail(texts::kFalhaNoRaiz);

    std::string signatureName = SignatureNode;
    std::string signatureNs = SelectionNamespaces;
    VerificarValoresPadrao(signatureName, signatureNs);
    // The signature is located by the same rule Assinar uses to remove an earlier one.
    xmlNode* signature = FindPreviousSignature(doc.get(), infElement, signatureName, signatureNs);
    if (signature == nullptr) Fail(texts::kFalhaNoAssinatura);

    xmlNode* signedInfo = FindInside(signature, "SignedInfo");
    if (signedInfo == nullptr) Fail(texts::kNodeSignedInfoNaoEncontrado);
    xmlNode* signatureValue = FindInside(signature, "SignatureValue");
    if (signatureValue == nullptr) Fail(texts::kNodeSignatureValueNaoEncontrado);
    // DigestValue is looked up inside SignedInfo, not anywhere else in the signature.
    xmlNode* digestValue = FindInside(signedInfo, "DigestValue");
    if (digestValue == nullptr) Fail(texts::kNodeDigestValueNaoEncontrado);
    xmlNode* certificate = FindInside(signature, "X509Certificate");
    if (certificate == nullptr) Fail(texts::kNodeX509CertificateNaoEncontrado);

    const TSSLDgst signatureDgst = DigestFromSignatureMethod(
        AttributeText(FindInside(signedInfo, "SignatureMethod"), "Algorithm"));
    const TSSLDgst referenceDgst =
        DigestFromDigestMethod(AttributeText(FindInside(signedInfo, "DigestMethod"), "Algorithm"));
    // Canonicalised before the signature is unlinked, because once detached, SignedInfo no longer
    // sees the document's namespaces in scope.
    const std::string canonicalSignedInfo = CanonicalizeElement(doc.get(), signedInfo);

    // The enveloped-signature transform: the referenced content is digested without the
    // signature.
    std::string uri = AttributeText(FindInside(signedInfo, "Reference"), "URI");
    // Ownership moves to detached, so the signature subtree stays valid until the method returns.
    // That keeps the SignedInfo, SignatureValue, DigestValue and X509Certificate pointers into it
    // usable.
    xmlUnlinkNode(signature);
    NodePtr detached(signature);
    std::string content;
    std::string contentName = infElement;
    if (uri.empty()) {
      content = Canonicalize(doc.get());
    } else {
      // A same-document reference such as "#abc" is looked up as Id "abc", or by IdAttr when
      // given, from the root down.
      if (uri.starts_with("#")) uri.erase(0, 1);
      xmlNode* referenced = FindByAttribute(root, IdAttr.empty() ? "Id" : IdAttr, uri);
      if (referenced == nullptr) Fail(texts::kFalhaNoAssinatura);
      // Without infElement, the referenced element's own name fills the %s of the mismatch text.
      if (contentName.empty()) contentName = AsChar(referenced->name);
      content = CanonicalizeElement(doc.get(), referenced);
    }
    // The raw digest bytes are compared with the decoded DigestValue, with whitespace in the
    // base64 ignored.
    if (DigestOf(content, referenceDgst) != DecodeBase64(TrimBlanks(NodeText(digestValue)))) {
      std::string text(texts::kDigestValueNaoConfere);
      const std::size_t at = text.find("%s");
      if (at != std::string::npos) text.replace(at, 2, contentName);
      Fail(text);
    }
    const std::string der = DecodeBase64(TrimBlanks(NodeText(certificate)));
    const std::string value = DecodeBase64(TrimBlanks(NodeText(signatureValue)));
    // A certificate that does not decode fails before the signature is checked.
    if (der.empty()) Fail(texts::kCertificadoAssinaturaInvalido);
    // The signature is checked over the canonical SignedInfo taken earlier, using the
    // SignatureMethod's digest.
    if (value.empty() || !SignatureMatches(der, canonicalSignedInfo, value, signatureDgst)) {
      Fail(texts::kSignatureValueNaoConfere);
    }
    return true;
  } catch (const EFiscalDFeException& error) {
    MsgErro = error.what();
    return false;
  }
}

}  // namespace fiscal
