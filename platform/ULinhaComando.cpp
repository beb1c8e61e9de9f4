/*
 * Wraps Qt's command-line parser for the station tools. The constructor installs a translator for
 * the parser's texts and registers -h and -v. PLe first reorders the arguments with FOpcoesAntes,
 * then parses them, and ends the process on --help, --version or an error. FOpcoesAntes asks
 * FLevaValor whether an option takes a value, and FLevaValor checks only the options added through
 * PAdicionaOpcao. So every option must be added before PLe is called. FSemOpcoesDaJanela is
 * independent of the parser and only filters a list.
 */
#include "ULinhaComando.h"

#include <QCoreApplication>
#include <QHash>
#include <QRegularExpression>
#include <QTranslator>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Qt's parser words its usage and errors in English and the station's
// machines carry no Qt translation; the few texts it writes are given here,
// so the tools speak Portuguese whatever the locale.
class TTraducaoParser : public QTranslator {
public:
    // Any other context gets an empty string, which the application's translation treats as "no
    // translation", so those texts are left as they are.
    QString translate(const char* pContexto, const char* pTexto, const char*, int) const override
    {
        if (qstrcmp(pContexto, "QCommandLineParser") != 0)
            return {};
        return vTextos.value(QLatin1String(pTexto));
    }
    // A QTranslator with no file loaded counts as empty, but this one always has its built-in
    // table.
    bool isEmpty() const override { return false; }

private:
    // Keys are the parser's English source texts, matched exactly; any text not listed here gets
    // an empty result and stays in English.
    const QHash<QLatin1String, QString> vTextos{
        {QLatin1String("Usage: %1"), QStringLiteral("Uso: %1")},
        {QLatin1String("[options]"), QStringLiteral("[opções]")},
        {QLatin1String("Options:"), QStringLiteral("Opções:")},
        {QLatin1String("Arguments:"), QStringLiteral("Argumentos:")},
        {QLatin1String("Unknown option '%1'."), QStringLiteral("Opção desconhecida: '%1'.")},
        {QLatin1String("Unknown options: %1."), QStringLiteral("Opções desconhecidas: %1.")},
        {QLatin1String("Missing value after '%1'."), QStringLiteral("Falta o valor depois de '%1'.")},
        {QLatin1String("Unexpected value after '%1'."), QStringLiteral("'%1' não leva valor.")},
    };
};

// "-7" on a command line is a component's return code or an event's
// argument, never an option.
bool FNumeroNegativo(const QString& pArgumento)
{
    // Matches "-7", "-1.5" and "-2,", but not "-x", "--7" or "-1e3".
    static const QRegularExpression numero(QStringLiteral("^-[0-9]+([.,][0-9]*)?$"));
    return numero.match(pArgumento).hasMatch();
}

void PEscreve(FILE* pSaida, const QString& pTexto)
{
    std::fputs(pTexto.toLocal8Bit().constData(), pSaida);
    std::fflush(pSaida);
}

} // namespace

TLinhaComando::TLinhaComando(const QString& pDescricao)
    : vAjuda({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Mostra esta ajuda e termina.")),
      vVersao({QStringLiteral("v"), QStringLiteral("version")},
              QStringLiteral("Mostra o nome e a versão do programa e termina."))
{
    // Static, so the translator outlives this object and stays valid while it is installed.
    static TTraducaoParser traducao;
    QCoreApplication::installTranslator(&traducao);
    // TARNEX_VERSAO must be a string literal defined at build time, because QStringLiteral accepts
    // nothing else.
    QCoreApplication::setApplicationVersion(QStringLiteral(TARNEX_VERSAO));
    vParser.setApplicationDescription(pDescricao);
    PAdicionaOpcao(vAjuda);
    PAdicionaOpcao(vVersao);
}

void TLinhaComando::PAdicionaOpcao(const QCommandLineOption& pOpcao)
{
    vParser.addOption(pOpcao);
    vOpcoes.append(pOpcao);
}

void TLinhaComando::PAdicionaArgumento(const QString& pNome, const QString& pDescricao, const QString& pSintaxe)
{
    vParser.addPositionalArgument(pNome, pDescricao, pSintaxe);
}

void TLinhaComando::PLe(const QStringList& pArgumentos)
{
    // PErroDeUso never returns, so an error ends the program here with code 64.
    if (!vParser.parse(FOpcoesAntes(pArgumentos)))
        PErroDeUso(vParser.errorText());
    if (vParser.isSet(vAjuda)) {
        PEscreve(stdout, FAjuda());
        std::exit(0);
    }
    if (vParser.isSet(vVersao)) {
        PEscreve(stdout, QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                         QCoreApplication::applicationVersion()));
        std::exit(0);
    }
}

void TLinhaComando::PErroDeUso(const QString& pMotivo) const
{
    PEscreve(stderr, QStringLiteral("%1: %2\n\n%3").arg(QCoreApplication::applicationName(), pMotivo, FAjuda()));
    std::exit(cErroDeUso);
}

// Qt names the program in the usage line as it was called, path and all.
QString TLinhaComando::FAjuda() const
{
    QString texto = vParser.helpText();
    const QString chamado = QCoreApplication::arguments().value(0);
    const qsizetype inicio = texto.indexOf(chamado);
    // Only a match inside the first line, the usage line, is replaced: "Uso: /opt/bin/tool
    // [opções]" becomes "Uso: tool [opções]".
    if (!chamado.isEmpty() && inicio >= 0 && inicio < texto.indexOf(QLatin1Char('\n')))
        texto.replace(inicio, chamado.size(), QCoreApplication::applicationName());
    return texto;
}

// Options may follow a verb's arguments ("abastece 1 2 1 1.5 --ms 0") and
// an argument may be a negative number, which Qt's parser would take for an
// option: the options go first, then "--", then the arguments in their order.
QStringList TLinhaComando::FOpcoesAntes(const QStringList& pArgumentos) const
{
    // The program's name stays first, where Qt's parser expects it and skips it.
    QStringList opcoes{pArgumentos.value(0)};
    QStringList argumentos;
    for (qsizetype i = 1; i < pArgumentos.size(); ++i) {
        const QString& argumento = pArgumentos.at(i);
        if (argumento == QLatin1String("--")) {
            argumentos += pArgumentos.mid(i + 1);
            break;
        }
        // A lone "-" and anything without a leading dash count as arguments, as do negative
        // numbers.
        if (argumento.size() < 2 || !argumento.startsWith(QLatin1Char('-')) || FNumeroNegativo(argumento)) {
            argumentos.append(argumento);
            continue;
        }
        opcoes.append(argumento);
        if (!FLevaValor(argumento))
            continue;
        // Qt's parser would take the "--" put before the arguments for the value.
        if (i + 1 == pArgumentos.size())
            PErroDeUso(QCoreApplication::translate("QCommandLineParser", "Missing value after '%1'.").arg(argumento));
        // The value is moved together with its option, even when it starts with a dash.
        opcoes.append(pArgumentos.at(++i));
    }
    // For example, ["prog","abastece","1","-2","--ms","0"] becomes
    // ["prog","--ms","0","--","abastece","1","-2"], assuming --ms takes a value.
    return opcoes + QStringList{QStringLiteral("--")} + argumentos;
}

bool TLinhaComando::FLevaValor(const QString& pArgumento) const
{
    // "--ms=0" carries its own value, so the next argument is not consumed.
    if (pArgumento.contains(QLatin1Char('=')))
        return false;
    const QString nome = pArgumento.mid(pArgumento.startsWith(QLatin1String("--")) ? 2 : 1);
    for (const QCommandLineOption& opcao : vOpcoes) {
        // An option takes a value exactly when it was given a value name. An unknown name falls
        // through and is left for the parser to reject.
        if (opcao.names().contains(nome))
            return !opcao.valueName().isEmpty();
    }
    return false;
}

// The options Qt's window system and widgets take out of the command line
// themselves, with one dash or two.
QStringList TLinhaComando::FSemOpcoesDaJanela(const QStringList& pArgumentos)
{
    static const QStringList comValor{
        QStringLiteral("platform"), QStringLiteral("platformpluginpath"), QStringLiteral("platformtheme"),
        QStringLiteral("plugin"),   QStringLiteral("qwindowgeometry"),    QStringLiteral("geometry"),
        QStringLiteral("qwindowicon"), QStringLiteral("icon"),           QStringLiteral("qwindowtitle"),
        QStringLiteral("title"),    QStringLiteral("session"),            QStringLiteral("display"),
        QStringLiteral("name"),     QStringLiteral("visual"),             QStringLiteral("style"),
        QStringLiteral("stylesheet")};
    static const QStringList semValor{QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                      QStringLiteral("testability"), QStringLiteral("dograb"),
                                      QStringLiteral("nograb")};
    static const QStringList juntos{QStringLiteral("style="), QStringLiteral("stylesheet="),
                                    QStringLiteral("qmljsdebugger=")};
    QStringList restantes{pArgumentos.value(0)};
    for (qsizetype i = 1; i < pArgumentos.size(); ++i) {
        const QString& argumento = pArgumentos.at(i);
        if (argumento == QLatin1String("--")) {
            // The "--" itself and everything after it are kept as they are, for the toolkit or the
            // parser.
            restantes += pArgumentos.mid(i);
            break;
        }
        const QString nome = argumento.startsWith(QLatin1String("--")) ? argumento.mid(2)
                             : argumento.startsWith(QLatin1Char('-')) ? argumento.mid(1)
                                                                     : QString();
        // Matches both "-style=fusion" and "--stylesheet=a.qss", where the value is joined to the
        // option.
        const auto junto = [&nome](const QString& p) { return nome.startsWith(p); };
        if (semValor.contains(nome) || std::any_of(juntos.begin(), juntos.end(), junto))
            continue;
        if (comValor.contains(nome)) {
            // When the option is the last argument, the loop simply ends.
            ++i; // its value
            continue;
        }
        restantes.append(argumento);
    }
    return restantes;
}
