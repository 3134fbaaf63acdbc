/*
 * Implements the "assinar" subcommand: it reads XML from the input stream, signs the named element
 * with a PKCS#12 file through TDFeSSL, and writes the result to the output stream. Signing errors
 * become one line on the error stream and exit code kFalha.
 */
#include <cstdlib>
#include <iostream>
#include <iterator>

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/Texts.h"
#include "messages/Exceptions.h"
#include "security/DFeSSL.h"

namespace fiscal::cli {

int Assinar(const std::vector<std::string>& argumentos, std::istream& entrada, std::ostream& saida,
            std::ostream& erro) {
  // Options are read outside the try block, so EUsoInvalido reaches the dispatcher, which shows
  // the usage line.
  const TArgumentos opcoes(argumentos, {"--pfx", "--senha-env", "--doc", "--inf"});
  const std::string arquivoPFX = opcoes.Obrigatorio("--pfx");
  const std::string docElement = opcoes.Obrigatorio("--doc");
  const std::string infElement = opcoes.Obrigatorio("--inf");
  try {
    // The password travels in the environment only: a command line is visible to every user of
    // the machine.
    std::string senha;
    // Without --senha-env the password stays empty.
    if (const auto variavel = opcoes.Opcional("--senha-env")) {
      const char* valor = std::getenv(variavel->c_str());
      if (valor == nullptr) {
        throw EFiscalDFeException(std::string(cli_texts::kVariavelSenhaNaoDefinida) + *variavel);
      }
      senha = valor;
    }

    // Reads the input to its end. Only a stream in the bad state counts as a read error.
    const std::string xml{std::istreambuf_iterator<char>(entrada), {}};
    if (entrada.bad()) throw EFiscalDFeException(std::string(cli_texts::kErroLeituraEntrada));
    if (xml.empty()) throw EFiscalDFeException(std::string(cli_texts::kEntradaVazia));

    TDFeSSL ssl;
    ssl.SetSSLCryptLib(cryOpenSSL);
    ssl.SetSSLXmlSignLib(xsLibXml2);
    ssl.SetArquivoPFX(arquivoPFX);
    ssl.SetSenha(senha);
    const std::string assinado = ssl.Assinar(xml, docElement, infElement);

    // Nothing is written until Assinar has returned, so a failed signing leaves the output empty.
    saida << assinado;
    saida.flush();
    if (!saida) throw EFiscalDFeException(std::string(cli_texts::kErroEscritaSaida));
    return kSucesso;
  } catch (const EFiscalDFeException& e) {
    erro << e.what() << '\n';
    return kFalha;
  }
}

}  // namespace fiscal::cli
