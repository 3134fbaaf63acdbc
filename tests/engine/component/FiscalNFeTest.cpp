/*
 * Tests TFiscalNFe's status event, its log hook through FazerLog and GerarException, and Gravar,
 * which writes XML into files. GerarException logs "ERRO: " plus its message to the hook and
 * raises EFiscalDFeException unless the hook marks the line handled. Gravar routes its failures
 * through it, so a handling hook turns a failed save into a false return. GravarTest points the
 * save folder at a fresh temporary folder before each test, and the checks read back the exact
 * bytes written.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/FiscalNFe.h"
#include "engine/XmlText.h"
#include "messages/Exceptions.h"
#include "tests/engine/EngineTestSupport.h"

namespace fiscal {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The declaration Gravar puts in front of content that lacks one; expected file bytes are built
// from it.
const std::string kDecl(kUtf8Declaration);

TEST(FiscalNFeStatus, ChangeEventOnlyOnChange) {
  TFiscalNFe nfe;
  std::vector<TStatusFiscalNFe> seen;
  nfe.SetOnStatusChange([&](TFiscalDFe& sender) {
    EXPECT_EQ(&sender, &nfe);
    // Reading Status inside the handler shows the new value is already stored when the event
    // fires.
    seen.push_back(nfe.Status());
  });
  EXPECT_EQ(nfe.Status(), stIdle);
  // Setting the current value again fires nothing, so only the two real changes are seen.
  nfe.SetStatus(stIdle);
  nfe.SetStatus(stNFeInutilizacao);
  nfe.SetStatus(stNFeInutilizacao);
  nfe.SetStatus(stIdle);
  EXPECT_EQ(seen, (std::vector<TStatusFiscalNFe>{stNFeInutilizacao, stIdle}));
}

TEST(FiscalNFeLog, FazerLogCallsTheHookOnlyForText) {
  TFiscalNFe nfe;
  bool tratado = true;
  // With no hook, tratado is set to false whatever it held before.
  nfe.FazerLog("sem gancho", tratado);
  EXPECT_FALSE(tratado);

  std::vector<std::string> lines;
  nfe.SetOnGerarLog([&](const std::string& line, bool& t) {
    lines.push_back(line);
    t = true;
  });
  // Empty text never reaches the hook and also leaves tratado false.
  nfe.FazerLog("", tratado);
  EXPECT_FALSE(tratado);
  nfe.FazerLog("linha", tratado);
  EXPECT_TRUE(tratado);
  EXPECT_EQ(lines, std::vector<std::string>{"linha"});
}

TEST(FiscalNFeLog, GerarExceptionLogsThenRaisesUnlessHandled) {
  TFiscalNFe nfe;
  std::vector<std::string> lines;
  bool handle = false;
  nfe.SetOnGerarLog([&](const std::string& line, bool& t) {
    lines.push_back(line);
    t = handle;
  });
  // The message is the text, followed by CR LF and the inner error's text when one is given. Empty
  // text with an inner error gives "\r\ndetalhe"; "Falhou" without one gives just "Falhou".
  const std::runtime_error inner("detalhe");
  try {
    nfe.GerarException("", &inner);
    FAIL() << "not raised";
  } catch (const EFiscalDFeException& e) {
    EXPECT_EQ(std::string(e.what()), "\r\ndetalhe");
  }
  EXPECT_THROW(nfe.GerarException("Falhou"), EFiscalDFeException);
  handle = true;
  // With the hook reporting handled, nothing is raised, yet the line is still logged.
  EXPECT_NO_THROW(nfe.GerarException("Tratado", &inner));
  EXPECT_EQ(lines, (std::vector<std::string>{"ERRO: \r\ndetalhe", "ERRO: Falhou",
                                             "ERRO: Tratado\r\ndetalhe"}));
}

class GravarTest : public ::testing::Test {
 protected:
  // The salvar level does not exist yet; Gravar must create it.
  void SetUp() override { nfe.Configuracoes().Arquivos().SetPathSalvar(dir.Path() + "salvar"); }
  TempDir dir;
  TFiscalNFe nfe;
};

TEST_F(GravarTest, FolderChoice) {
  // A bare name with no folder goes to the save folder (created with its levels).
  EXPECT_TRUE(nfe.Gravar("a.xml", "<a/>"));
  EXPECT_EQ(ReadFile(dir.Path() + "salvar/a.xml"), kDecl + "<a/>");
  // aPath is used when the name has no folder.
  EXPECT_TRUE(nfe.Gravar("b.xml", "<b/>", " " + dir.Path() + "outra/pasta "));
  // The spaces around aPath are trimmed, and both missing levels are created.
  EXPECT_EQ(ReadFile(dir.Path() + "outra/pasta/b.xml"), kDecl + "<b/>");
  // A folder in the name wins over aPath.
  EXPECT_TRUE(nfe.Gravar(dir.Path() + "nome/c.xml", "<c/>", dir.Path() + "ignorada"));
  EXPECT_EQ(ReadFile(dir.Path() + "nome/c.xml"), kDecl + "<c/>");
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "ignorada"));
}

TEST_F(GravarTest, ContentRules) {
  struct Case {
    const char* name;
    std::string content;
    bool utf8;
    std::string file;
  };
  const std::string declLower = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
  const Case cases[] = {
      {"utf8_without_declaration_gets_one", "<a>S\xC3\xA3o</a>", true, kDecl + "<a>S\xC3\xA3o</a>"},
      {"declared_utf8_unchanged", declLower + "<a/>", true, declLower + "<a/>"},
      {"declared_utf8_unchanged_when_not_utf8_flag", declLower + "<a/>", false, declLower + "<a/>"},
      {"not_utf8_encoded", "<a>S\xE3o</a>", false, kDecl + "<a>S\xC3\xA3o</a>"},
      {"marker_removed", "<a><-><->x<-><-></a>", true, kDecl + "<a>x</a>"},
      {"signed_text_kept", "<a><Signature/></a>", true, kDecl + "<a><Signature/></a>"},
  };
  for (const auto& c : cases) {
    const std::string name = std::string(c.name) + ".xml";
    // An empty aPath sends the file to the save folder. The fourth argument tells whether the
    // content is already UTF-8, and the not_utf8_encoded case shows it being converted.
    ASSERT_TRUE(nfe.Gravar(name, c.content, "", c.utf8)) << c.name;
    EXPECT_EQ(ReadFile(dir.Path() + "salvar/" + name), c.file) << c.name;
  }
}

TEST_F(GravarTest, EmptyContentLeavesAnExistingFile) {
  std::filesystem::create_directories(dir.Path() + "salvar");
  WriteFile(dir.Path() + "salvar/existe.xml", "anterior");
  // Empty content still returns true but writes nothing.
  EXPECT_TRUE(nfe.Gravar("existe.xml", ""));
  EXPECT_EQ(ReadFile(dir.Path() + "salvar/existe.xml"), "anterior");
  // Over an existing file, new content replaces it.
  EXPECT_TRUE(nfe.Gravar("existe.xml", "<novo/>"));
  EXPECT_EQ(ReadFile(dir.Path() + "salvar/existe.xml"), kDecl + "<novo/>");
  // No temporary file is left beside it.
  int files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path() + "salvar"))
    ++files;
  EXPECT_EQ(files, 1);
}

TEST_F(GravarTest, FailuresGoThroughGerarException) {
  std::vector<std::string> lines;
  const auto expectError = [&](const std::string& nome, const std::string& aPath,
                               const std::string& detail) {
    try {
      nfe.Gravar(nome, "<a/>", aPath);
      ADD_FAILURE() << "no error for " << nome;
    } catch (const EFiscalDFeException& e) {
      const std::string msg = e.what();
      // rfind with position 0 can only match at the start, so this checks a prefix.
      EXPECT_EQ(msg.rfind("Erro ao salvar.\r\n", 0), 0u) << msg;
      EXPECT_NE(msg.find(detail), std::string::npos) << msg;
    }
  };
  // A name ending in a slash counts as no file name.
  expectError(dir.Path() + "pasta/", "", "Nome de arquivo não informado");
  expectError("", "", "Nome de arquivo não informado");
  // A folder that cannot be made: a file stands where a folder level should be.
  WriteFile(dir.Path() + "arquivo", "x");
  expectError("x.xml", dir.Path() + "arquivo/sub", "Não foi possível criar a pasta: ");
  // With the log hook handling the error, Gravar returns false.
  nfe.SetOnGerarLog([&](const std::string& line, bool& t) {
    lines.push_back(line);
    t = true;
  });
  // The same error as above, now handled by the hook: false is returned and the line is logged
  // once.
  EXPECT_FALSE(nfe.Gravar("", "<a/>"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "ERRO: Erro ao salvar.\r\nNome de arquivo não informado");
}

TEST_F(GravarTest, AFailedReplaceLeavesNoTemporaryFile) {
  // The target name is taken by a folder: the rename into place fails after the content was
  // written to the temporary file, which must not stay behind.
  const std::string pasta = dir.Path() + "salvar/";
  std::filesystem::create_directories(pasta + "ocupado.xml/dentro");
  try {
    nfe.Gravar("ocupado.xml", "<novo/>");
    FAIL() << "no error";
  } catch (const EFiscalDFeException& e) {
    EXPECT_NE(
        std::string(e.what()).find("Não foi possível gravar o arquivo: " + pasta + "ocupado.xml"),
        std::string::npos)
        << e.what();
  }
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(pasta))
    names.push_back(e.path().filename().string());
  // Only the folder that blocked the rename is left, with its content intact.
  EXPECT_EQ(names, std::vector<std::string>{"ocupado.xml"});
  EXPECT_TRUE(std::filesystem::is_directory(pasta + "ocupado.xml/dentro"));
}

}  // namespace
}  // namespace fiscal
