// The lookup mechanism over small fixture tables: versioned keys, redirections, namespace and
// action sections, the schema folder's say on the version, and every failure text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/BuiltinServices.h"
#include "engine/FiscalNFe.h"
#include "engine/IniDocument.h"
#include "messages/Exceptions.h"
#include "tests/engine/EngineTestSupport.h"

namespace fiscal {
namespace {

using testing::TempDir;
using testing::TestData;
using testing::WriteFile;

class ServiceLookupTest : public ::testing::Test {
 protected:
  // An engine reading the table `tabela` (a fixture name or a path) with a schema folder that
  // holds the schema files named.
  void Preparar(const std::string& tabela, std::initializer_list<const char*> schemas = {}) {
    // A name without a slash is taken as a fixture in the test data folder. Anything containing a
    // slash is used as a path as given.
    nfe.Configuracoes().Arquivos().SetIniServicos(
        tabela.find('/') == std::string::npos ? TestData(tabela) : tabela);
    std::filesystem::create_directories(schemas_.Path() + "Schemas");
    // The folder always holds one unrelated schema, so it is never empty. An empty folder makes
    // any lookup of a service with a schema name fail (see
    // SchemaFolderWithoutSchemasFailsBeforeAnyAddressIsUsed).
    WriteFile(schemas_.Path() + "Schemas/leiauteOutro_v1.00.xsd", "");
    for (const char* s : schemas) WriteFile(schemas_.Path() + "Schemas/" + s, "");
    nfe.Configuracoes().Arquivos().SetPathSchemas(schemas_.Path() + "Schemas");
  }

  struct Resultado {
    std::string url, servico, soapAction;
    double versao;
  };
  Resultado Ler(const std::string& modelo, const std::string& uf, const std::string& servico,
                double versao, TpcnTipoAmbiente amb = taHomologacao) {
    // versao starts as the asked version because LerServicoDeParams reads it as input and writes
    // back the version it settled on.
    Resultado r{{}, {}, {}, versao};
    nfe.LerServicoDeParams(modelo, uf, amb, servico, r.versao, r.url, r.servico, r.soapAction);
    return r;
  }
  // Returns the exception text so cases can compare messages. "(no error)" turns a missing failure
  // into a visible mismatch.
  std::string Erro(const std::string& modelo, const std::string& uf, const std::string& servico,
                   double versao) {
    try {
      Ler(modelo, uf, servico, versao);
    } catch (const EFiscalDFeException& e) {
      return e.what();
    }
    return "(no error)";
  }

  // Declared before nfe, so members are destroyed in reverse order and the engine goes before its
  // schema folder.
  TempDir schemas_;
  TFiscalNFe nfe;
};

TEST_F(ServiceLookupTest, ResolvesAddressesAndVersions) {
  Preparar("servicos-lookup.ini");
  struct Case {
    const char* name;
    const char* modelo;
    const char* uf;
    const char* servico;
    double asked;
    std::string url;
    double versao;
  };
  // Per the expectations, the chosen key is the highest version not above the asked one: CE asked
  // 4.0 gives the 3.10 key, and asked 3.0 falls to 2.00. A redirected lookup (AC) keeps the asked
  // version. Of two keys with the same version, the first in the file wins. A key without a
  // version, and an unversioned name asked with 0, keep the asked value.
  const Case cases[] = {
      {"redirection_to_shared_service", "NFCe", "AC", "NfeInutilizacao", 4.0,
       "https://svrs.example/inut400", 4.0},
      {"redirection_keeps_asked_version", "NFCe", "AC", "NfeInutilizacao", 3.1,
       "https://svrs.example/inut310", 3.1},
      {"highest_version_not_above_asked", "NFCe", "CE", "NfeInutilizacao", 4.0,
       "https://ce.example/inut310", 3.1},
      {"older_version_between_keys", "NFCe", "CE", "NfeInutilizacao", 3.0,
       "https://ce.example/inut200", 2.0},
      {"key_letter_case_ignored", "NFCe", "SP", "NfeInutilizacao", 4.0,
       "https://sp.example/inut400", 4.0},
      {"section_letter_case_ignored", "NFCe", "MG", "NfeInutilizacao", 4.0,
       "https://mg.example/inut400", 4.0},
      {"first_of_equal_versions_wins", "NFCe", "PR", "NfeInutilizacao", 3.5,
       "https://pr.example/inut310-primeiro", 3.1},
      {"key_without_version_keeps_asked_version", "NFCe", "RS", "NfeInutilizacao", 4.0,
       "https://rs.example/sem-versao", 4.0},
      {"unversioned_service_name", "NFCe", "AC", "URL-QRCode", 0, "https://qr.ac.example/h", 0},
  };
  for (const auto& c : cases) {
    const Resultado r = Ler(c.modelo, c.uf, c.servico, c.asked);
    EXPECT_EQ(r.url, c.url) << c.name;
    EXPECT_DOUBLE_EQ(r.versao, c.versao) << c.name;
  }
}

TEST_F(ServiceLookupTest, NamespaceAndActionComeFromTheLastSectionVisited) {
  Preparar("servicos-lookup.ini");
  // PE must resolve exactly like BA, so the namespace and action come from the section where the
  // redirections end, not from where the lookup started.
  for (const char* uf : {"BA", "PE"}) {
    const Resultado r = Ler("NFe", uf, "NfeInutilizacao", 4.0);
    EXPECT_EQ(r.url, "https://ba.example/inut400") << uf;
    EXPECT_EQ(r.servico, "urn:ns/NFeInutilizacao4") << uf;
    EXPECT_EQ(r.soapAction, "urn:ns/acao400") << uf;
  }
  // Without namespace or action keys they stay empty.
  const Resultado ac = Ler("NFCe", "AC", "NfeInutilizacao", 4.0);
  EXPECT_EQ(ac.servico, "");
  EXPECT_EQ(ac.soapAction, "");
}

// The address is the 3.10 key in every case, and only the version changes. A schema file not above
// the asked 4.0 sets it, e.g. 3.50 gives 3.5. A file above 4.0, or one whose prefix differs in
// case, leaves the key's 3.1. The exact file for the asked version matches in any letter case.
TEST_F(ServiceLookupTest, SchemaFilesFixTheVersion) {
  struct Case {
    const char* name;
    const char* schema;
    double versao;
  };
  const Case cases[] = {
      {"exact_file_any_letter_case", "inutnfe_V4.00.XSD", 4.0},
      {"exact_file", "InutNFe_v4.00.xsd", 4.0},
      {"highest_file_not_above_asked", "InutNFe_v3.50.xsd", 3.5},
      {"file_above_asked_ignored", "InutNFe_v5.00.xsd", 3.1},
      {"prefix_compared_with_case", "inutNFe_v3.50.xsd", 3.1},
  };
  for (const auto& c : cases) {
    // A fresh engine and folder per case, because schema names are cached per folder (see the next
    // test).
    TFiscalNFe outro;
    TempDir dir;
    outro.Configuracoes().Arquivos().SetIniServicos(TestData("servicos-lookup.ini"));
    WriteFile(dir.Path() + c.schema, "");
    outro.Configuracoes().Arquivos().SetPathSchemas(dir.Path());
    double versao = 4.0;
    std::string url;
    outro.LerServicoDeParams("NFCe", "CE", taHomologacao, "NfeInutilizacao", versao, url);
    EXPECT_EQ(url, "https://ce.example/inut310") << c.name;
    EXPECT_DOUBLE_EQ(versao, c.versao) << c.name;
  }
}

TEST_F(ServiceLookupTest, LocalizarSchemaGivesTheFileAndCachesTheFolder) {
  Preparar("servicos-lookup.ini", {"InutNFe_v3.10.xsd", "InutNFe_v4.00.xsd"});
  const std::string pasta = schemas_.Path() + "Schemas/";
  double v = 4.0;
  EXPECT_EQ(nfe.LocalizarSchema("InutNFe", v), pasta + "InutNFe_v4.00.xsd");
  v = 3.9;
  // 3.9 has no exact file, so the highest file not above it, 3.10, is returned and v drops to 3.1.
  // Asking 1.0 finds nothing, giving an empty path and v of 0.
  EXPECT_EQ(nfe.LocalizarSchema("InutNFe", v), pasta + "InutNFe_v3.10.xsd");
  EXPECT_DOUBLE_EQ(v, 3.1);
  v = 1.0;
  EXPECT_EQ(nfe.LocalizarSchema("InutNFe", v), "");
  EXPECT_DOUBLE_EQ(v, 0);
  // The names are cached for the folder: a file added later is not seen.
  WriteFile(pasta + "InutNFe_v1.00.xsd", "");
  v = 1.0;
  EXPECT_EQ(nfe.LocalizarSchema("InutNFe", v), "");
  // Another folder refills the cache.
  TempDir outra;
  WriteFile(outra.Path() + "InutNFe_v1.00.xsd", "");
  nfe.Configuracoes().Arquivos().SetPathSchemas(outra.Path());
  v = 1.0;
  EXPECT_EQ(nfe.LocalizarSchema("InutNFe", v), outra.Path() + "InutNFe_v1.00.xsd");
}

TEST_F(ServiceLookupTest, FailureTexts) {
  Preparar("servicos-lookup.ini");
  // Shared tail of several texts. Section names keep the spelling that led to them, as the
  // lower-case AM case shows.
  const std::string arq = "\" no arquivo \"FiscalNFeServicos\"";
  struct Case {
    const char* name;
    const char* modelo;
    const char* uf;
    double versao;
    std::string texto;
  };
  // CE asked 1.0 has no key low enough and reports the same text as a service with no key at all.
  const Case cases[] = {
      {"empty_model", "", "SP", 4.0, "ModeloDFe não pode ser vazio"},
      {"empty_state", "NFCe", "", 4.0, "UF não pode ser vazia"},
      {"redirection_to_itself", "NFCe", "MT", 4.0,
       "Redirecionamento circular detectado: Sessão \"NFCe_MT_H" + arq},
      {"cycle_through_other_letter_case", "NFCe", "AM", 4.0,
       "Redirecionamento circular detectado: Sessão \"nfce_am_h" + arq},
      {"redirection_to_missing_section", "NFCe", "MS", 4.0,
       "Sessão \"NFCe_XX_H\", não encontrada no arquivo \"FiscalNFeServicos\""},
      {"state_without_sections", "NFCe", "ZZ", 4.0,
       "Sessão \"NFCe_ZZ_H\", não encontrada no arquivo \"FiscalNFeServicos\""},
      {"no_address_and_no_redirection", "NFCe", "TO", 4.0,
       "URL para o serviço \"NfeInutilizacao\" não encontrada na sessão \"NFCe_TO_H" + arq},
      {"no_version_low_enough", "NFCe", "CE", 1.0,
       "URL para o serviço \"NfeInutilizacao\" não encontrada na sessão \"NFCe_CE_H" + arq},
      // The highest key is chosen by its version alone; its empty value counts as no address.
      {"chosen_key_with_empty_value", "NFCe", "GO", 4.0,
       "URL para o serviço \"NfeInutilizacao\" não encontrada na sessão \"NFCe_GO_H" + arq},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Erro(c.modelo, c.uf, "NfeInutilizacao", c.versao), c.texto) << c.name;
  // Asked 3.0, GO skips the empty highest key and finds an older key with an address.
  EXPECT_EQ(Ler("NFCe", "GO", "NfeInutilizacao", 3.0).url, "https://go.example/inut200");
}

TEST_F(ServiceLookupTest, SchemaFolderWithoutSchemasFailsBeforeAnyAddressIsUsed) {
  TempDir vazia;
  nfe.Configuracoes().Arquivos().SetIniServicos(TestData("servicos-lookup.ini"));
  nfe.Configuracoes().Arquivos().SetPathSchemas(vazia.Path());
  // The folder is checked before the address is used, so AC fails here although it has an address.
  // The text ends with the folder path.
  EXPECT_EQ(Erro("NFCe", "AC", "NfeInutilizacao", 4.0),
            "Nenhum arquivo de Schema encontrado na pasta: \r\n" + vazia.Path());
  // A service without schema name does not look at the folder.
  EXPECT_EQ(Ler("NFCe", "AC", "URL-QRCode", 0).url, "https://qr.ac.example/h");
  nfe.Configuracoes().Arquivos().SetPathSchemas(vazia.Path() + "nao-existe");
  // For a folder that does not exist, the text shows the path with a trailing slash added.
  EXPECT_EQ(Erro("NFCe", "AC", "NfeInutilizacao", 4.0),
            "Nenhum arquivo de Schema encontrado na pasta: \r\n" + vazia.Path() + "nao-existe/");
}

TEST_F(ServiceLookupTest, KeyLookupInOneSection) {
  Preparar("servicos-lookup.ini");
  double v = 4.0;
  std::string url = "anterior";
  // A missing section clears url and leaves v as it was.
  nfe.LerServicoChaveDeParams("NAO_EXISTE", "NfeInutilizacao", v, url);
  EXPECT_EQ(url, "");
  EXPECT_DOUBLE_EQ(v, 4.0);
  // An existing section without the key also clears url, but sets v to 0.
  nfe.LerServicoChaveDeParams("NFCe_TO_H", "NfeInutilizacao", v, url);
  EXPECT_EQ(url, "");
  EXPECT_DOUBLE_EQ(v, 0);
  v = 4.0;
  // Key names in an action section match in any letter case. Asked 3.99, the 3.10 key is chosen
  // and v becomes 3.1.
  nfe.LerDeParams("SOAP_TESTE", "nfeinutilizacao", v, url);
  EXPECT_EQ(url, "urn:ns/acao400");
  v = 3.99;
  nfe.LerDeParams("SOAP_TESTE", "NfeInutilizacao", v, url);
  EXPECT_EQ(url, "urn:ns/acao310");
  EXPECT_DOUBLE_EQ(v, 3.1);
}

TEST_F(ServiceLookupTest, LayoutFormUsesTheConfiguration) {
  Preparar("servicos-lookup.ini");
  TConfiguracoesNFe& c = nfe.Configuracoes();
  c.Geral().SetModeloDF(moNFCe);
  c.WebServices().SetUF("CE");
  double versao = 1.0;
  std::string url = "x", servico = "x", acao = "x";
  // The version argument is replaced: asking 1.0 still yields 3.1, so this form takes the model,
  // state and version from the configuration. servico comes back empty, overwriting "x".
  nfe.LerServicoDeParams(LayNfeInutilizacao, versao, url, servico, acao);
  EXPECT_EQ(url, "https://ce.example/inut310");
  EXPECT_DOUBLE_EQ(versao, 3.1);
  EXPECT_EQ(servico, "");
  EXPECT_EQ(nfe.LerVersaoDeParams(LayNfeInutilizacao), "3.10");
  c.Geral().SetVersaoDF(ve200);
  EXPECT_EQ(nfe.LerVersaoDeParams(LayNfeInutilizacao), "2.00");

  // The contingency forms replace the state by the contingency server.
  c.Geral().SetFormaEmissao(teSVCAN);
  try {
    nfe.LerServicoDeParams(LayNfeInutilizacao, versao, url, servico, acao);
    FAIL() << "no error";
  } catch (const EFiscalDFeException& e) {
    EXPECT_EQ(std::string(e.what()),
              "Sessão \"NFCe_SVC-AN_H\", não encontrada no arquivo \"FiscalNFeServicos\"");
  }
}

TEST_F(ServiceLookupTest, TableIsReadOnceUntilReloaded) {
  TempDir dir;
  const std::string tabela = dir.Path() + "tabela.ini";
  WriteFile(tabela, "[NFCe_SP_H]\nNfeInutilizacao_4.00=https://antes.example\n");
  Preparar(tabela);
  EXPECT_EQ(Ler("NFCe", "SP", "NfeInutilizacao", 4.0).url, "https://antes.example");
  WriteFile(tabela, "[NFCe_SP_H]\nNfeInutilizacao_4.00=https://depois.example\n");
  // The file is read once: the rewritten file goes unseen until Params is cleared.
  EXPECT_EQ(Ler("NFCe", "SP", "NfeInutilizacao", 4.0).url, "https://antes.example");
  // A reload takes Params again, which keeps the text read first.
  nfe.CarregarParams(false);
  EXPECT_EQ(Ler("NFCe", "SP", "NfeInutilizacao", 4.0).url, "https://antes.example");
  nfe.Configuracoes().WebServices().SetParams({});
  nfe.CarregarParams(false);
  EXPECT_EQ(Ler("NFCe", "SP", "NfeInutilizacao", 4.0).url, "https://depois.example");
}

TEST_F(ServiceLookupTest, MissingOrUnnamedFileFallsBackToTheBuiltInTable) {
  Preparar("/nao/existe/FiscalNFeServicos.ini");
  // A file that cannot be opened leaves Params holding the built-in lines.
  nfe.CarregarParams();
  EXPECT_EQ(nfe.Configuracoes().WebServices().Params(), SplitTextLines(BuiltinServicesIni()));

  // A configuration with no owner has no table path and also falls back to the built-in lines.
  TConfiguracoesNFe semDono(nullptr);
  ASSERT_EQ(semDono.Arquivos().IniServicos(), "");
  semDono.WebServices().LerParams();
  EXPECT_EQ(semDono.WebServices().Params(), SplitTextLines(BuiltinServicesIni()));
}

TEST_F(ServiceLookupTest, BadReplacementTablesEndInTheLookupTexts) {
  TempDir dir;
  const std::string longa = dir.Path() + "linhas-longas.ini";
  // Each of the three long parts is 1 << 20 = 1,048,576 characters, in lines ended by CRLF.
  WriteFile(longa, "[" + std::string(1 << 20, 'S') + "]\r\n" + std::string(1 << 20, 'k') + "=" +
                       std::string(1 << 20, 'v') +
                       "\r\n[NFCe_SP_H]\r\nUsar=" + std::string(1 << 20, 'U') + "\r\n");
  const std::string naoEncontrada =
      "Sessão \"NFCe_SP_H\", não encontrada no arquivo "
      "\"FiscalNFeServicos\"";
  struct Case {
    const char* name;
    std::string tabela;
    std::string texto;
  };
  // The long Usar value must appear whole in the text, so long lines are neither cut nor rejected.
  const Case cases[] = {
      {"empty_file", TestData("servicos-empty.ini"), naoEncontrada},
      {"no_sections", TestData("servicos-no-sections.ini"), naoEncontrada},
      {"very_long_lines", longa,
       "Sessão \"" + std::string(1 << 20, 'U') +
           "\", não encontrada no arquivo \"FiscalNFeServicos\""},
  };
  for (const auto& c : cases) {
    // A fresh engine per case, so no table text carries over between cases.
    TFiscalNFe outro;
    outro.Configuracoes().Arquivos().SetIniServicos(c.tabela);
    outro.Configuracoes().Arquivos().SetPathSchemas(std::string(INUT_SOURCE_DIR) + "/data/Schemas");
    double v = 4.0;
    std::string url;
    try {
      outro.LerServicoDeParams("NFCe", "SP", taHomologacao, "NfeInutilizacao", v, url);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const EFiscalDFeException& e) {
      EXPECT_EQ(std::string(e.what()), c.texto) << c.name;
    }
  }
}

TEST_F(ServiceLookupTest, RepeatedKeysAndByteOrderMark) {
  Preparar("servicos-repeated-keys.ini");
  // For a repeated key the first value wins. Keys under a repeated section header are still found
  // (NfeStatusServico).
  EXPECT_EQ(Ler("NFCe", "SP", "NfeInutilizacao", 4.0).url, "https://sp.example/first");
  EXPECT_EQ(Ler("NFCe", "SP", "NfeStatusServico", 4.0).url,
            "https://sp.example/status-in-repeated-header");
  TFiscalNFe comBom;
  comBom.Configuracoes().Arquivos().SetIniServicos(TestData("servicos-utf8-bom.ini"));
  comBom.Configuracoes().Arquivos().SetPathSchemas(std::string(INUT_SOURCE_DIR) + "/data/Schemas");
  // A table starting with a UTF-8 byte order mark still has its first section found.
  EXPECT_EQ(comBom.LerURLDeParams("NFCe", "SP", taHomologacao, "NfeInutilizacao", 4.0),
            "https://sp.example/bom");
  EXPECT_DOUBLE_EQ(comBom.LerVersaoDeParams("NFCe", "SP", taHomologacao, "NfeInutilizacao", 4.0),
                   4.0);
}

TEST_F(ServiceLookupTest, AFolderNamedLikeTheTableIsNotTakenForIt) {
  TempDir dir;
  std::filesystem::create_directories(dir.Path() + "pasta.ini");
  Preparar(dir.Path() + "pasta.ini");
  // A directory at the table path is not read as the table, and the lookup still returns an
  // address. Only its https scheme is checked.
  EXPECT_EQ(Ler("NFCe", "SP", "NfeInutilizacao", 4.0).url.substr(0, 8), "https://");
}

}  // namespace
}  // namespace fiscal
