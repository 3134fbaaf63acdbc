// inutilizacao-cli assinar, run as a separate process: the signed request on standard output is
// checked by xmlsec1 and xmllint; every failure is the system's text on standard error, with
// nothing on standard output and neither password nor key in any text.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/security/signature/Checkers.h"
#include "tests/security/signature/SigningFixtures.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"

namespace fiscal {
namespace {

using signingfixtures::VoidingRequest;
using testsupport::ProgramResult;
using testsupport::ReadFileBytes;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::TestPkiFile;

// The environment variable named by --senha-env; tests set or clear it through ScopedEnv, so the
// password is not placed on a command line.
const std::string kPasswordVar = "INUT_TESTE_SENHA_PFX";

// Read from the test PKI folder on each call; also used to check that no output text contains it.
std::string Password() { return ReadFileBytes(TestPkiFile("pfx-password.txt")); }

// Runs the program with `input` as its standard input.
ProgramResult RunCli(const std::vector<std::string>& args, const std::string& input) {
  // The TempDir outlives RunProgram, so the input file exists for as long as the child reads it.
  TempDir dir("cli-input");
  const auto inputFile = dir.Write("entrada.xml", input);
  // The shell takes the file as $1 ("sh" fills $0), shifts it off, and execs the program with its
  // arguments with standard input redirected from the file. For example, args {"assinar", ...}
  // become exec program assinar ... < entrada.xml.
  std::vector<std::string> argv{
      "/bin/sh",       "-c", "f=$1; shift; exec \"$@\" < \"$f\"", "sh", inputFile.string(),
      INUT_CLI_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::RunProgram(argv);
}

// withPassword false leaves out --senha-env altogether; this is for the file that has no password.
std::vector<std::string> SignArgs(const std::string& pfx, bool withPassword = true) {
  std::vector<std::string> args{"assinar", "--pfx", pfx, "--doc", "inutNFe", "--inf", "infInut"};
  if (withPassword) {
    args.push_back("--senha-env");
    args.push_back(kPasswordVar);
  }
  return args;
}

// Success means exit 0, an empty standard error, and a single line with no CR or LF that ends with
// the signature as the last child of inutNFe. xmlsec1 must then verify it and xmllint must accept
// it against the schema.
void ExpectSignedAndChecked(const ProgramResult& run) {
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(run.err.empty()) << run.err;
  EXPECT_EQ(run.out.find_first_of("\r\n"), std::string::npos);
  EXPECT_TRUE(run.out.ends_with("</Signature></inutNFe>")) << run.out;
  const auto verify = signaturecheck::XmlSecVerify(run.out);
  EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
  const auto lint = signaturecheck::XmllintSchema(run.out);
  EXPECT_EQ(lint.exitCode, 0) << lint.out << lint.err;
}

TEST(AssinarCli, SignsTheRequestWithThePasswordFromTheEnvironment) {
  ScopedEnv password(kPasswordVar, Password());
  const ProgramResult run = RunCli(SignArgs(TestPkiFile("client.pfx").string()), VoidingRequest());
  ExpectSignedAndChecked(run);
  // The password is given only through the environment and must not appear in what the program
  // prints.
  EXPECT_EQ(run.out.find(Password()), std::string::npos);
}

TEST(AssinarCli, OptionsAlsoTakeTheEqualsForm) {
  ScopedEnv password(kPasswordVar, Password());
  // The same options as SignArgs, each written as --name=value.
  const ProgramResult run =
      RunCli({"assinar", "--pfx=" + TestPkiFile("client.pfx").string(),
              "--senha-env=" + kPasswordVar, "--doc=inutNFe", "--inf=infInut"},
             VoidingRequest());
  ExpectSignedAndChecked(run);
}

// Real A1 files are often encrypted with the legacy RC2/3DES algorithms.
TEST(AssinarCli, SignsWithLegacyAndPasswordlessFiles) {
  {
    // The inner block ends this ScopedEnv before the passwordless run, which gets no --senha-env.
    ScopedEnv password(kPasswordVar, Password());
    ExpectSignedAndChecked(
        RunCli(SignArgs(TestPkiFile("client-legacy.pfx").string()), VoidingRequest()));
  }
  ExpectSignedAndChecked(
      RunCli(SignArgs(TestPkiFile("client-nopass.pfx").string(), false), VoidingRequest()));
}

TEST(AssinarCli, TamperedOutputFailsVerification) {
  ScopedEnv password(kPasswordVar, Password());
  const ProgramResult run = RunCli(SignArgs(TestPkiFile("client.pfx").string()), VoidingRequest());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::string tampered = run.out;
  const std::string serie = "<serie>1</serie>";
  // Asserted first so that replace never receives npos as a position.
  ASSERT_NE(tampered.find(serie), std::string::npos);
  tampered.replace(tampered.find(serie), serie.size(), "<serie>2</serie>");
  // Changing the series after signing must break verification, which shows the signature covers
  // the series.
  EXPECT_NE(signaturecheck::XmlSecVerify(tampered).exitCode, 0);
}

// One failing run: arguments with placeholders, standard input, whether and how to set the
// password variable, the expected exit code, and the start of standard error.
struct FailureRow {
  const char* name;
  std::vector<std::string> args;  // "{pfx}" stands for the test client's file, "{dir}" for a folder
  std::string input;              // "{request}" stands for the voiding request
  // false leaves the variable unset.
  bool setPassword;
  // Empty means the right password when setPassword is true.
  std::string passwordValue;
  int exitCode;
  std::string stderrStart;
};
// Test names and failure messages show the row by its name.
void PrintTo(const FailureRow& row, std::ostream* os) { *os << row.name; }

class AssinarCliFailure : public ::testing::TestWithParam<FailureRow> {};

// Every failure must print nothing on standard output and start standard error with the row's
// text. It must echo neither the right password, nor the row's own value, nor the text put on the
// command line as a secret.
TEST_P(AssinarCliFailure, ReportsTheSystemsTextAndWritesNothing) {
  const FailureRow& row = GetParam();
  TempDir folder("cli-folder");
  std::vector<std::string> args;
  // Taken by value so the row stays untouched; "{notpfx}" becomes a PEM file, a path that exists
  // but is no PKCS#12 file.
  for (std::string arg : row.args) {
    if (arg == "{pfx}") arg = TestPkiFile("client.pfx").string();
    if (arg == "{dir}") arg = folder.Path().string();
    if (arg == "{notpfx}") arg = TestPkiFile("ca.pem").string();
    args.push_back(arg);
  }
  const std::string input = row.input == "{request}" ? VoidingRequest() : row.input;
  std::optional<std::string> value;
  // An unset optional when setPassword is false, the test password when passwordValue is empty,
  // and otherwise the row's value, as in the wrong-password row.
  if (row.setPassword) value = row.passwordValue.empty() ? Password() : row.passwordValue;
  ScopedEnv password(kPasswordVar, value);

  const ProgramResult run = RunCli(args, input);
  EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
  EXPECT_TRUE(run.out.empty()) << run.out;
  EXPECT_TRUE(run.err.starts_with(row.stderrStart)) << run.err;
  EXPECT_EQ(run.err.find(Password()), std::string::npos) << "password in the error text";
  if (!row.passwordValue.empty()) {
    EXPECT_EQ(run.err.find(row.passwordValue), std::string::npos);
  }
  EXPECT_EQ(run.err.find("segredo-na-linha"), std::string::npos) << "secret echoed";
}

// Positions are 0 assinar, 1 --pfx, 2 the file, 3 --senha-env, 4 the variable name. So With(kSign,
// 3, "--pfx") yields --pfx twice, and the other index-3 rows drop --senha-env and leave the
// variable name after their replacement.
const std::vector<std::string> kSign{"assinar", "--pfx",   "{pfx}", "--senha-env", kPasswordVar,
                                     "--doc",   "inutNFe", "--inf", "infInut"};

// Returns a copy of args with the element at index replaced; index must lie inside args, since
// operator[] does no check.
std::vector<std::string> With(std::vector<std::string> args, std::size_t index,
                              const std::string& value) {
  args[index] = value;
  return args;
}

// Exit 1 rows fail while reading the certificate or the XML; exit 2 rows misuse the command line.
INSTANTIATE_TEST_SUITE_P(
    Cases, AssinarCliFailure,
    ::testing::Values(
        FailureRow{"wrong_password", kSign, "{request}", true, "senha-errada-987", 1,
                   "Erro ao ler informações do Certificado.\r\nProvavelmente a senha está errada"},
        FailureRow{"password_variable_not_set", kSign, "{request}", false, "", 1,
                   "Variável de ambiente da senha não definida: " + kPasswordVar},
        FailureRow{"certificate_file_missing", With(kSign, 2, "/nao/existe/cert.pfx"), "{request}",
                   true, "", 1, "Arquivo: /nao/existe/cert.pfx não encontrado"},
        FailureRow{"certificate_path_is_a_folder", With(kSign, 2, "{dir}"), "{request}", true, "",
                   1, "Arquivo: "},
        FailureRow{"certificate_file_is_not_pkcs12", With(kSign, 2, "{notpfx}"), "{request}", true,
                   "", 1, "Erro ao ler informações do Certificado."},
        FailureRow{"malformed_xml", kSign, "<inutNFe><infInut Id=\"ID1\"></inutNFe>", true, "", 1,
                   "Erro: Falha ao interpretar o XML \"xmlParseDoc\"\n"},
        FailureRow{
            "xml_without_the_signed_element", kSign,
            "<inutNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><x Id=\"ID1\"/></inutNFe>", true,
            "", 1, "Erro: Falha ao localizar o nó de Assinatura\n"},
        FailureRow{"id_without_quotes", kSign, "<inutNFe><infInut Id=ID1><a/></infInut></inutNFe>",
                   true, "", 1, "Não encontrei inicio do URI: aspas inicial\n"},
        FailureRow{"empty_input", kSign, "", true, "", 1,
                   "Nenhum XML recebido na entrada padrão\n"},
        FailureRow{"no_subcommand", {}, "", true, "", 2, "Uso: inutilizacao-cli <comando>"},
        FailureRow{
            "unknown_subcommand", {"apagar"}, "", true, "", 2, "Comando desconhecido: apagar\n"},
        FailureRow{"missing_pfx",
                   {"assinar", "--doc", "inutNFe", "--inf", "infInut"},
                   "",
                   true,
                   "",
                   2,
                   "Opção obrigatória ausente: --pfx\n"},
        FailureRow{"option_without_value",
                   {"assinar", "--pfx"},
                   "",
                   true,
                   "",
                   2,
                   "Opção sem valor: --pfx\n"},
        FailureRow{"repeated_option", With(kSign, 3, "--pfx"), "{request}", true, "", 2,
                   "Opção repetida: --pfx\n"},
        FailureRow{"password_on_the_command_line_is_refused_unechoed",
                   With(kSign, 3, "--senha=segredo-na-linha"), "{request}", true, "", 2,
                   "Opção desconhecida: --senha\n"},
        FailureRow{"stray_word_is_not_echoed", With(kSign, 3, "segredo-na-linha"), "{request}",
                   true, "", 2, "Argumento inesperado na linha de comando\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fiscal
