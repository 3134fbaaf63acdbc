// The table built into the program, checked against the authorities' published addresses in
// data/sefaz/ and against the shape the lookups rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/BuiltinServices.h"
#include "engine/FiscalNFe.h"
#include "engine/IniDocument.h"
#include "messages/CodeTables.h"

namespace fiscal {
namespace {

const std::string kSefaz = std::string(INUT_SOURCE_DIR) + "/data/sefaz/";
const std::vector<std::string> kUFs = {"AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO",
                                       "MA", "MG", "MS", "MT", "PA", "PB", "PE", "PI", "PR",
                                       "RJ", "RN", "RO", "RS", "RR", "SC", "SE", "SP", "TO"};

// Reads a tab-separated file, dropping the first line as a header and skipping empty lines. A
// missing file only records a failure and yields no rows, so later lookups through map::at throw
// std::out_of_range and the test fails there.
std::vector<std::vector<std::string>> ReadTsv(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.is_open()) << path;
  std::vector<std::vector<std::string>> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::vector<std::string> cols;
    std::stringstream ss(line);
    // Consecutive tabs give empty columns, but a trailing tab adds none, because the last getline
    // extracts nothing and stops.
    for (std::string col; std::getline(ss, col, '\t');) cols.push_back(col);
    rows.push_back(cols);
  }
  return rows;
}

// (model, place, environment, service) -> address, and (model, state) -> authorising server.
struct PublishedData {
  // Keys are (model, place, environment "P" or "H", service), where the place is a state or a
  // shared server. The value is column 5, and column 4 of the endpoint file is not read.
  std::map<std::tuple<std::string, std::string, std::string, std::string>, std::string> url;
  // Maps (model, state) to the server that authorises it. That server equals the state itself when
  // the state serves on its own, which the redirection check relies on.
  std::map<std::pair<std::string, std::string>, std::string> authorizer;
  PublishedData() {
    // Each row needs at least six columns, because r[5] is indexed. With a repeated key, the later
    // row overwrites the earlier one.
    for (const auto& r : ReadTsv(kSefaz + "sefaz-endpoints.tsv"))
      url[{r[0], r[1], r[2], r[3]}] = r[5];
    for (const auto& r : ReadTsv(kSefaz + "sefaz-authorizers.tsv")) authorizer[{r[0], r[1]}] = r[2];
  }
};

class BuiltinTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The built-in table, whatever lies beside the test program.
    nfe.Configuracoes().Arquivos().SetIniServicos("/nonexistent/FiscalNFeServicos.ini");
    // Without schema files in the folder, lookups of services that have a schema name fail before
    // any address is returned, so this points at the real schemas in the source tree.
    nfe.Configuracoes().Arquivos().SetPathSchemas(std::string(INUT_SOURCE_DIR) + "/data/Schemas");
  }
  TFiscalNFe nfe;
  PublishedData data;
};

// Each state must yield the address published for the server that authorises it, so redirected
// states must come out with the shared server's address. The asked version, 4.0, must come back
// unchanged.
TEST_F(BuiltinTableTest, VoidingAndStatusOfEveryStateMatchThePublishedAddresses) {
  for (const std::string model : {"55", "65"}) {
    const std::string prefix = model == "55" ? "NFe" : "NFCe";
    for (const std::string& uf : kUFs) {
      for (const auto amb : {taProducao, taHomologacao}) {
        const std::string env = amb == taProducao ? "P" : "H";
        // at() throws when the authorizer table lacks the pair, so a gap in the published data
        // fails the test instead of comparing against an empty string.
        const std::string server = data.authorizer.at({model, uf});
        for (const std::string service : {"NfeInutilizacao", "NfeStatusServico"}) {
          const std::string where = prefix + " " + uf + " " + env + " " + service;
          double versao = 4.0;
          std::string url, ns, action;
          nfe.LerServicoDeParams(prefix, uf, amb, service, versao, url, ns, action);
          EXPECT_EQ(url, data.url.at({model, server, env, service})) << where;
          EXPECT_DOUBLE_EQ(versao, 4.0) << where;
        }
      }
    }
  }
}

// QR and consultation addresses are compared under the state itself, not its authorizer, and are
// asked with version 0 because these keys carry no version.
TEST_F(BuiltinTableTest, ConsumerInvoiceQrAndConsultationAddresses) {
  for (const std::string& uf : kUFs) {
    for (const auto amb : {taProducao, taHomologacao}) {
      const std::string env = amb == taProducao ? "P" : "H";
      for (const std::string key : {"URL-QRCode", "URL-ConsultaNFCe"}) {
        EXPECT_EQ(nfe.LerURLDeParams("NFCe", uf, amb, key, 0), data.url.at({"65", uf, env, key}))
            << uf << " " << env << " " << key;
      }
    }
  }
}

TEST_F(BuiltinTableTest, SoapActionOfBahia) {
  for (const auto amb : {taProducao, taHomologacao}) {
    double versao = 4.0;
    std::string url, ns, action;
    nfe.LerServicoDeParams("NFe", "BA", amb, "NfeInutilizacao", versao, url, ns, action);
    EXPECT_EQ(action, "http://www.portalfiscal.inf.br/nfe/wsdl/NFeInutilizacao4/nfeInutilizacaoNF");
    // The namespace stays empty because Bahia's sections name no WSDL section, only a SOAP action
    // section.
    EXPECT_EQ(ns, "");
  }
}

TEST_F(BuiltinTableTest, SectionsCommentsAndRedirections) {
  TIniDocument doc;
  // The built-in text is split into lines and loaded as if read from a file, so section order
  // follows the text.
  const auto lines = SplitTextLines(BuiltinServicesIni());
  doc.SetStrings(lines);

  std::vector<std::string> expected;
  for (const std::string prefix : {"NFe_", "NFCe_"}) {
    for (const auto& uf : kUFs)
      for (const char* env : {"_P", "_H"}) expected.push_back(prefix + uf + env);
    const std::vector<std::string> shared =
        prefix == "NFe_" ? std::vector<std::string>{"SVAN", "SVRS", "SVC-AN", "SVC-RS", "AN"}
                         : std::vector<std::string>{"SVAN", "SVRS"};
    for (const auto& s : shared)
      for (const char* env : {"_P", "_H"}) expected.push_back(prefix + s + env);
  }
  for (const char* s : {"WSDL_V4", "SOAP_V4", "WSDL_V4_SP", "SOAP_V4_SP", "SOAP_V4_BA"})
    expected.push_back(s);
  // 27 states × 2 environments per model gives 54 + 54. Shared servers add 5 × 2 for NF-e and 2 ×
  // 2 for NFC-e. The five namespace and action sections add 5, so 54 + 10 + 54 + 4 + 5 = 127.
  ASSERT_EQ(expected.size(), 127u);
  // The whole ordered list is compared, so a section moved within the text fails as surely as a
  // missing one.
  EXPECT_EQ(doc.Sections(), expected);

  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), ";;;;;;;;;;;;;; ENDERECOS DA NFe ;;;;;;;;;;;;;;;;");
  const auto first = std::find(lines.begin(), lines.end(), "[NFCe_AC_P]");
  ASSERT_NE(first, lines.end());
  // first - 1 is valid because the NF-e comment occupies the front line, so the first NFC-e
  // section cannot be at index 0.
  EXPECT_EQ(*(first - 1), ";;;;;;;;;;;;;; ENDERECOS DA NFCe ;;;;;;;;;;;;;;;;");

  // Every redirection leads to an existing section of the same model and environment, and the
  // states that the authorities serve elsewhere are exactly the redirected ones.
  for (const auto& section : expected) {
    const std::string usar = doc.ReadString(section, "Usar");
    if (usar.empty()) continue;
    EXPECT_TRUE(doc.SectionExists(usar)) << section;
    // The model is the text before the first underscore, e.g. "NFCe" in "NFCe_SVC-RS_H"; server
    // names use hyphens, so they never shift it. The environment is the last character.
    EXPECT_EQ(usar.substr(0, usar.find('_')), section.substr(0, section.find('_'))) << section;
    EXPECT_EQ(usar.back(), section.back()) << section;
  }
  for (const std::string model : {"55", "65"}) {
    const std::string prefix = model == "55" ? "NFe_" : "NFCe_";
    for (const auto& uf : kUFs) {
      const std::string server = data.authorizer.at({model, uf});
      // Only production sections are checked here. A state served by SVRS must read
      // Usar=NFe_SVRS_P, while a self-served state must read empty, meaning no redirection.
      EXPECT_EQ(doc.ReadString(prefix + uf + "_P", "Usar"),
                server == uf ? "" : prefix + server + "_P")
          << prefix << uf;
    }
  }
  // Only Bahia's NF-e sections name a SOAP action section; none names a WSDL section.
  for (const auto& section : expected) {
    const bool bahia = section == "NFe_BA_P" || section == "NFe_BA_H";
    EXPECT_EQ(doc.ReadString(section, "SoapAction"), bahia ? "SOAP_V4_BA" : "") << section;
    EXPECT_EQ(doc.ReadString(section, "WSDL"), "") << section;
  }
}

// Every value outside the namespace sections must appear among the published addresses, whichever
// key holds it.
TEST_F(BuiltinTableTest, EveryAddressComesFromThePublishedData) {
  std::set<std::string> published;
  for (const auto& [key, url] : data.url) published.insert(url);
  TIniDocument doc;
  doc.SetStrings(SplitTextLines(BuiltinServicesIni()));
  for (const auto& section : doc.Sections()) {
    // Skips the five namespace and action sections, all of whose names contain "_V4".
    if (section.find("_V4") != std::string::npos) continue;  // namespaces and actions
    for (const auto& key : doc.ReadSection(section)) {
      // These keys name sections rather than hold addresses.
      if (key == "Usar" || key == "SoapAction") continue;
      EXPECT_TRUE(published.count(doc.ReadString(section, key)))
          << section << " " << key << "=" << doc.ReadString(section, key);
    }
  }
}

}  // namespace
}  // namespace fiscal
