/*
 * Gathers the security layer's message texts as compile-time string_view constants in one
 * namespace, along with message fragments and one content-type value; nothing here allocates or
 * runs code. A caller builds a message in one of two ways. Either it concatenates a fragment with
 * its detail, converting to std::string first as the libxml2 signer does, or it fills the %s/%d
 * markers of a format with arguments in the order the markers appear. Complete messages take no
 * detail at all.
 */
#pragma once
#include <string_view>

// Every text that the security layer can show, in one place. Texts ending in a blank or colon
// are followed by a name or detail; "%s"/"%d" ones are formats.

namespace fiscal::security_texts {

// --- Facade ---
inline constexpr std::string_view kXmlSecDesativado =
    "Suporte a \"xsXmlSec\" foi desativado nesta compilação";
inline constexpr std::string_view kSendThreadParametros = "TDFeSendThread, parâmetros inválidos";
// Ends in a colon and blank, so the thread's own error text is appended directly after it.
inline constexpr std::string_view kErroThreadEnvio = "Erro na thread de envio: ";
inline constexpr std::string_view kTimeoutResposta =
    "Timeout - Não foi possível obter a resposta do servidor";
inline constexpr std::string_view kSchemaNaoEspecificado = "Arquivo de Schema não especificado";
inline constexpr std::string_view kArquivo = "Arquivo ";  // + CR LF + path + CR LF + kNaoEncontrado
inline constexpr std::string_view kNaoEncontrado = "Não encontrado";
inline constexpr std::string_view kStreamInvalido = "Stream inválido";
inline constexpr std::string_view kStreamVazio = "Stream vazio";
inline constexpr std::string_view kHashVazio = "Hash vazio";
// Ends in a colon and blank for the failing detail; the mismatch itself has its own complete text
// just below.
inline constexpr std::string_view kErroCNPJDocumento = "Erro CNPJ Documento: ";
inline constexpr std::string_view kCNPJDiferenteCertificado =
    "O CNPJ do Documento é diferente do CNPJ do Certificado Digital";
// Not a message but a content-type value, the SOAP 1.2 XML media type in UTF-8, kept here with the
// texts.
inline constexpr std::string_view kMimeTypePadrao = "application/soap+xml; charset=utf-8";

// --- Certificate back-ends ---
inline constexpr std::string_view kSemFonteCertificado =
    "DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !";
// One marker: the path of the file that was not found.
inline constexpr std::string_view kArquivoNaoEncontrado = "Arquivo: %s não encontrado";
// Two markers in this order: the HTTP status as %d, then the address as %s. In a printf-style
// call, arguments that do not match the markers' types are undefined behaviour.
inline constexpr std::string_view kHttpErroBaixandoCertificado =
    "Http erro %d, baixando Certificado de %s";
// The %s in this format and the next one is where the certificate was obtained from.
inline constexpr std::string_view kCertificadoObtidoInvalido =
    "Certificado obtido de %s é inválido";
inline constexpr std::string_view kCNPJCertificadoObtidoDiferente =
    "CNPJ do Certificado obtido de %s é diferente do CNPJ atual";
// The %s is the path where the certificate was to be written.
inline constexpr std::string_view kErroGravarCertificado =
    "Não foi possível gravar o Certificado em: %s";
inline constexpr std::string_view kNaoSuportadoEm =
    " não suportado em: ";  // after the quoted operation
// Starts with a blank and ends with a colon and blank, like kNaoSuportadoEm, so it sits between
// two other pieces of text.
inline constexpr std::string_view kNaoImplementadoEm = " não implementado em: ";
inline constexpr std::string_view kErroBibliotecasOpenSSL =
    "Erro ao carregar bibliotecas do OpenSSL";
// Carries its own CR LF, so it shows as two lines; no detail follows it.
inline constexpr std::string_view kSenhaErrada =
    "Erro ao ler informações do Certificado.\r\nProvavelmente a senha está errada";
inline constexpr std::string_view kErroCarregarDigest = "Erro ao carregar Digest: ";
inline constexpr std::string_view kCertificadoSemChavePrivada =
    "Certificado carregado não possui Chave Privada";
// Ends in a colon and blank for the library's error detail.
inline constexpr std::string_view kErroAssinarHash = "Erro ao assinar o Hash com a Chave Privada: ";

// --- Signature back-end, base ---
inline constexpr std::string_view kAssinarNaoImplementado =
    ".Assinar, não implementado";  // after class

// --- HTTP back-end, base ---
inline constexpr std::string_view kErroEnviar = "Erro Interno: %d\r\nErro HTTP: %d\r\nURL: %s";

// --- XML signature: template, reference and the libxml2 signer ---
inline constexpr std::string_view kUriAspasInicial = "Não encontrei inicio do URI: aspas inicial";
inline constexpr std::string_view kUriAspasFinal = "Não encontrei inicio do URI: aspas final";
inline constexpr std::string_view kFinalElementoNaoEncontrado =
    "Não encontrei final do elemento: ";  // + </name>
// The libxml2 signer raises this when a message or its own signature template fails to parse, or
// when a message names an external entity. Schema validation also returns it as its error text.
inline constexpr std::string_view kFalhaInterpretarXml =
    "Erro: Falha ao interpretar o XML \"xmlParseDoc\"";
// Raised when a parsed document has no root element.
inline constexpr std::string_view kFalhaNoRaiz = "Erro: Falha ao localizar o nó Raiz";
// Raised when the element to sign, the signature to check or the element its URI references cannot
// be found.
inline constexpr std::string_view kFalhaNoAssinatura =
    "Erro: Falha ao localizar o nó de Assinatura";
// Used when libxml2 fails to create or copy a node, or to add a namespace declaration, while
// building a canonical copy or inserting the template.
inline constexpr std::string_view kErroSelecionarElementos =
    "Erro ao selecionar os elementos do XML.";
// Also the text for any failure while serialising the signed document, not only for
// canonicalisation.
inline constexpr std::string_view kErroC14N = "Erro ao aplicar transformação C14N";
// Raised when the element that is to receive the signature is absent.
inline constexpr std::string_view kNenhumElementoEncontrado = "Nenhum elemento encontrado";
// This text and the next three name the child of the signature that was not found.
inline constexpr std::string_view kNodeDigestValueNaoEncontrado = "Node DigestValue não encontrado";
inline constexpr std::string_view kNodeSignedInfoNaoEncontrado = "Node SignedInfo não encontrado";
inline constexpr std::string_view kNodeSignatureValueNaoEncontrado =
    "Node SignatureValue não encontrado";
inline constexpr std::string_view kNodeX509CertificateNaoEncontrado =
    "Node X509Certificate não encontrado";
// Schema validation.
inline constexpr std::string_view kSchemaSemContexto =
    "Erro: Não foi possivel criar um contexto para o Schema";
// Followed, after CR LF, by the lines the schema parser reported, when there are any.
inline constexpr std::string_view kSchemaInvalido = "Erro: Schema inválido";
inline constexpr std::string_view kSchemaSemContextoValidacao =
    "Error: não foi possivel criar um contexto de validação para o Schema";
// Given when validation fails with an internal error, or rejects the document without collecting
// any message.
inline constexpr std::string_view kSchemaErroIndefinido =
    "Erro indefinido, ao validar o Documento com o Schema";
// Signature verification.
inline constexpr std::string_view kDigestValueNaoConfere =
    "DigestValue não confere. Conteúdo de \"%s\" foi alterado";
// Raised when the DigestMethod's Algorithm is empty, missing, or ends in '#', so that no name is
// left to report.
inline constexpr std::string_view kDigestAlgorithmNaoRecuperado =
    "Não foi possivel recuperar o \"Digest Algorithm\" do XML";
inline constexpr std::string_view kDigestAlgorithmPrefixo =
    "Digest Algorithm, \"";  // + name + kDigestAlgorithmNaoSuportado
inline constexpr std::string_view kDigestAlgorithmNaoSuportado = "\" não suportado";
// Raised when SignatureValue decodes to nothing or does not verify against the embedded
// certificate's key.
inline constexpr std::string_view kSignatureValueNaoConfere =
    "SignatureValue não confere. Assinatura inválida";
// Raised when the embedded certificate decodes to nothing, is not DER, or its key cannot be set up
// for verification.
inline constexpr std::string_view kCertificadoAssinaturaInvalido =
    "Certificado da assinatura inválido";

// --- HTTP back-ends (libcurl) ---
// Description of a failure: kHttpErroPrefixo + code + kHttpCodigoSeparador + text of the code.
inline constexpr std::string_view kHttpErroPrefixo = "Erro: ";
// Sits between the numeric code and its text, as in kHttpErroPrefixo, then 12002, then this
// separator, then kHttpErro12002.
inline constexpr std::string_view kHttpCodigoSeparador = " - ";
// Texts of the codes, by the Windows stacks' numbers that the operator knows.
inline constexpr std::string_view kHttpErro12002 = "TimeOut de Requisição";
inline constexpr std::string_view kHttpErro12007 = "O nome do servidor não pode ser resolvido";
inline constexpr std::string_view kHttpErro12029 = "Conexão com o Servidor falhou";
inline constexpr std::string_view kHttpErro12030 =
    "A conexão com o servidor foi redefinida ou encerrada, ou um protocolo SSL incompatível foi "
    "encontrado";
inline constexpr std::string_view kHttpErro12031 = "A conexão com o servidor foi redefinida";
inline constexpr std::string_view kHttpErro12045 =
    "Certificado raiz não é confiável pelo provedor de confiança";
inline constexpr std::string_view kHttpErro12057 =
    "Revogação do Certificado não pode ser verificada porque o servidor de revogação está offline";
inline constexpr std::string_view kHttpErro12157 = "Erro relacionado ao Canal Seguro";
inline constexpr std::string_view kHttpErro12175 =
    "Um ou mais erros foram encontrados no certificado Secure Sockets Layer (SSL) enviado pelo "
    "servidor";
inline constexpr std::string_view kHttpErro12185 =
    "O contexto para o certificado de cliente SSL não tem uma chave privada associada a ele. O "
    "certificado de cliente pode ter sido importado para o computador sem a chave privada";
inline constexpr std::string_view kHttpErro12186 =
    "Falha ao obter a Chave Privada do Certificado para comunicação segura";
// A failing step: the step's text followed by the description.
inline constexpr std::string_view kHttpFalhaAbrindoSessao = "Falha abrindo Sessão HTTP. ";
// Like every step text in this group, this ends in a full stop and blank, so the description
// follows directly.
inline constexpr std::string_view kHttpFalhaAjustandoTimeout =
    "Falha ajustando Timeout da Conexão. ";
inline constexpr std::string_view kHttpFalhaAjustandoSSL = "Falha ajustando SSL. ";
inline constexpr std::string_view kHttpFalhaAbrindoConexao = "Falha abrindo Conexão HTTP. ";
inline constexpr std::string_view kHttpFalhaAbrindoRequisicao = "Falha abrindo Requisição HTTP. ";
inline constexpr std::string_view kHttpFalhaAjustandoCertificado =
    "Falha ajustando certificado na Conexão. ";
inline constexpr std::string_view kHttpFalhaAjustandoSeguranca =
    "Falha ajustando parâmetros de segurança na Conexão. ";
inline constexpr std::string_view kHttpFalhaAjustandoUsuarioProxy =
    "Falha ajustando Usuário no Proxy. ";
inline constexpr std::string_view kHttpFalhaAjustandoCabecalho =
    "Falha ajustando o Cabeçalho da Requisição. ";
inline constexpr std::string_view kHttpFalhaEnviando = "Falha Enviando a Requisição. ";
inline constexpr std::string_view kHttpFalhaRecebendo = "Falha ao Receber Resposta. ";
inline constexpr std::string_view kHttpFalhaLendo = "Falha ao Ler Dados da Resposta. ";
// Unlike the step texts above, this is a complete message with no trailing blank.
inline constexpr std::string_view kHttpConexaoAbortada = "Conexão foi abortada";
// A TLS version the library lacks: library version text, name of the SSLType value.
inline constexpr std::string_view kHttpNaoSuporta = "%s, não suporta %s";
// The SOAP transport's option texts, followed by the error code.
inline constexpr std::string_view kHttpErroAjustarCertificado =
    "Erro ao ajustar INTERNET_OPTION_CLIENT_CERT_CONTEXT: ";
// Ends in a colon and blank, like the certificate option text above, so the error code follows
// directly.
inline constexpr std::string_view kHttpErroAjustarProxyUsuario =
    "Erro ao ajustar INTERNET_OPTION_PROXY_USERNAME: ";
inline constexpr std::string_view kHttpErroAjustarProxySenha =
    "Erro ao ajustar INTERNET_OPTION_PROXY_PASSWORD: ";

}  // namespace fiscal::security_texts
