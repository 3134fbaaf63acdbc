#include "messages/Signature.h"

#include <string_view>

#include "messages/TextFunctions.h"

namespace fiscal {
namespace {

constexpr std::string_view kXmlDsigNs = "http://www.w3.org/2000/09/xmldsig#";
constexpr std::string_view kC14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
constexpr std::string_view kRsaSha1 = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
constexpr std::string_view kEnveloped = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
constexpr std::string_view kSha1 = "http://www.w3.org/2000/09/xmldsig#sha1";

// Base64 needs no escaping, but the texts may have been read back from an outside file: what
// would end an attribute or element early is escaped so the block stays well-formed.
std::string Escape(std::string_view text) { return ConvertXmlEntities(text, false, true); }

std::string Algorithm(std::string_view uri) { return "Algorithm=\"" + std::string(uri) + "\""; }

}  // namespace

void TSignature::Clear() {
  URI.clear();
  DigestValue.clear();
  SignatureValue.clear();
  X509Certificate.clear();
}

void TSignature::Assign(const TSignature& origem) {
  URI = origem.URI;
  DigestValue = origem.DigestValue;
  SignatureValue = origem.SignatureValue;
  X509Certificate = origem.X509Certificate;
}

bool TSignature::GerarXML() {
  TGerador& g = FGerador;
  g.SetArquivoFormatoXML({});
  g.Opcoes().TagVaziaNoFormatoResumido = false;
  // Algorithm elements are empty required fields: start and end tag, nothing between.
  auto vazio = [&g](std::string_view id, std::string_view tag, std::string_view uri) {
    g.wCampo(tcStr, id, tag, 0, 0, 1, "", "", false, Algorithm(uri));
  };
  // The certificate is far longer than the other two values: its limit is the widest the
  // writer takes.
  constexpr std::int16_t kMaxValor = 999;
  constexpr std::int16_t kMaxCertificado = 32767;

  g.wGrupo("Signature xmlns=\"" + std::string(kXmlDsigNs) + "\"", "XS01");
  g.wGrupo("SignedInfo", "XS02");
  vazio("XS03", "CanonicalizationMethod", kC14N);
  vazio("XS05", "SignatureMethod", kRsaSha1);
  g.wGrupo("Reference URI=\"" + Escape(URI) + "\"", "XS07");
  g.wGrupo("Transforms", "XS10");
  vazio("SX12", "Transform", kEnveloped);
  vazio("SX12", "Transform", kC14N);
  g.wGrupo("/Transforms");
  vazio("XS15", "DigestMethod", kSha1);
  g.wCampo(tcStr, "XS17", "DigestValue", 0, kMaxValor, 1, Escape(DigestValue), "Digest Value",
           false);
  g.wGrupo("/Reference");
  g.wGrupo("/SignedInfo");
  g.wCampo(tcStr, "XS18", "SignatureValue", 0, kMaxValor, 1, Escape(SignatureValue),
           "Signature Value", false);
  g.wGrupo("KeyInfo", "XS19");
  g.wGrupo("X509Data", "XS20");
  g.wCampo(tcStr, "XS21", "X509Certificate", 0, kMaxCertificado, 1, Escape(X509Certificate),
           "X509 Certificate", false);
  g.wGrupo("/X509Data");
  g.wGrupo("/KeyInfo");
  g.wGrupo("/Signature");
  return g.ListaDeAlertas().empty();
}

}  // namespace fiscal
