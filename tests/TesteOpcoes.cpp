/*
 * Runs each command-line tool of the station as a child process and checks its answers from
 * outside, through exit code, standard output, standard error and the files left behind. FRoda is
 * the one way in: it resolves a bare tool name against the test executable's directory, waits,
 * kills a process that hangs, and returns a TResultado. LinhaDeComando feeds it TCaso rows in a
 * fresh directory each, Grafias drives fcmsim against a TServidorTeste, and PaginasDeManual
 * compares the names FNomesDaAjuda pulls from --help with the hand-written man page source.
 */
#include "ApoioConcentrador.h"
#include "UDiretorioPrograma.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// vTerminou is true only for a normal exit within the time limit; vCodigo stays -1 when no code
// was read.
struct TResultado {
    bool vTerminou = false;
    int vCodigo = -1;
    QString vSaida;
    QString vErro;
};

// Blocks for up to 15 s plus 2 s after a kill. A relative pProgram is looked up beside the test
// binary, not on PATH, and pDiretorioTrabalho becomes the child's current directory.
TResultado FRoda(const QString& pPrograma, const QStringList& pArgs, const QString& pDiretorioTrabalho)
{
    QProcess processo;
    processo.setWorkingDirectory(pDiretorioTrabalho);
    processo.start(QFileInfo(pPrograma).isAbsolute() ? pPrograma : TDiretorioPrograma::FDiretorioExecutavel() + pPrograma,
                   pArgs);
    TResultado resultado;
    // waitForFinished is false on timeout or a failed start, and the exitStatus check also rejects
    // a crash, so a signal-killed tool never counts as an answer.
    resultado.vTerminou = processo.waitForFinished(15000) && processo.exitStatus() == QProcess::NormalExit;
    if (!resultado.vTerminou) {
        // Killing and then waiting lets the process be reaped before its output is read, so a hung
        // tool cannot outlive the test.
        processo.kill();
        processo.waitForFinished(2000);
    }
    // Read even after a kill; callers must check vTerminou before trusting it.
    resultado.vCodigo = processo.exitCode();
    // The channels are kept apart because the tests check which one carries the text.
    resultado.vSaida = QString::fromLocal8Bit(processo.readAllStandardOutput());
    resultado.vErro = QString::fromLocal8Bit(processo.readAllStandardError());
    return resultado;
}

// Each value picks one branch of the switch in the test: exit 0 with help on stdout, exit 0 with a
// single version line, or exit 64 with the message on stderr.
enum class TResposta { Ajuda, Versao, ErroDeUso };

struct TCaso {
    const char* vPrograma;
    QStringList vArgs; // "DIR" stands for the test's directory
    TResposta vResposta;
    // Compared as a prefix, so a row may give only the start of the message: "argumento a mais:
    // '/" matches any absolute path the tool echoes back.
    const char* vMotivo = ""; // the line on standard error before the usage
};

// Lets gtest print a failing row as "fcmsim --dir DIR estado -v" instead of raw bytes.
std::ostream& operator<<(std::ostream& pSaida, const TCaso& pCaso)
{
    return pSaida << pCaso.vPrograma << ' ' << pCaso.vArgs.join(QLatin1Char(' ')).toStdString();
}

// Builds a QStringList from UTF-8 literals so each table row stays short; an empty list gives an
// empty QStringList.
QStringList A(std::initializer_list<const char*> pArgs)
{
    QStringList args;
    for (const char* arg : pArgs)
        args.append(QString::fromUtf8(arg));
    return args;
}

// Help, version and a wrong command line end the program before it does
// anything: nothing appears in the directory it was pointed at, the server
// does not start, criaposto creates no database.
class LinhaDeComando : public ::testing::TestWithParam<TCaso> {};

TEST_P(LinhaDeComando, AnswersOnTheRightChannelWithTheRightCodeAndDoesNothingElse)
{
    const TCaso& caso = GetParam();
    // A new directory per row; FCaminho with an empty name yields the directory itself.
    TDiretorioTeste dir;
    const QString posto = dir.FCaminho(QString());
    QStringList args = caso.vArgs;
    // Anchored so only an argument equal to DIR is replaced: in "--dir=DIR" the literal text
    // stays, and that row passes only because the version answer comes before the directory is
    // used.
    args.replaceInStrings(QRegularExpression(QStringLiteral("^DIR$")), posto);
    const QString programa = QString::fromUtf8(caso.vPrograma);
    // The connector's directory is the one it lies in: it runs from the test's.
    QStringList deixados;
    QString executavel = programa;
    // The connector is run from a copy inside the test directory, and that copy is then the only
    // entry the final check allows.
    if (programa == QLatin1String("ConcentradorTarnex")) {
        executavel = QDir(posto).filePath(programa);
        ASSERT_TRUE(QFile::copy(TDiretorioPrograma::FDiretorioExecutavel() + programa, executavel));
        deixados.append(programa);
    }
    const TResultado r = FRoda(executavel, args, posto);

    // Stops the row here, since a hung or crashed tool would make every check below fail for the
    // wrong reason.
    ASSERT_TRUE(r.vTerminou) << "did not end; output: " << r.vSaida.toStdString() << r.vErro.toStdString();
    // Help must begin with this header, and a usage error must repeat it after its message.
    const QString uso = QStringLiteral("Uso: %1 [opções]").arg(programa);
    switch (caso.vResposta) {
    case TResposta::Ajuda:
        EXPECT_EQ(r.vCodigo, 0);
        EXPECT_TRUE(r.vSaida.startsWith(uso)) << r.vSaida.toStdString();
        EXPECT_TRUE(r.vSaida.contains(QStringLiteral("  -h, --help"))) << r.vSaida.toStdString();
        EXPECT_EQ(r.vErro, QString());
        break;
    case TResposta::Versao:
        EXPECT_EQ(r.vCodigo, 0);
        EXPECT_EQ(r.vSaida, QStringLiteral("%1 %2\n").arg(programa, QStringLiteral(TARNEX_VERSAO)));
        EXPECT_EQ(r.vErro, QString());
        break;
    case TResposta::ErroDeUso:
        EXPECT_EQ(r.vCodigo, 64);
        EXPECT_EQ(r.vSaida, QString());
        // Example: fcmsim with "--dir DIR" alone must write "fcmsim: falta o verbo." then a blank
        // line and the usage header, matched by the next check as ".\n\n" + uso.
        EXPECT_TRUE(r.vErro.startsWith(QStringLiteral("%1: %2").arg(programa, QString::fromUtf8(caso.vMotivo))))
            << r.vErro.toStdString();
        EXPECT_TRUE(r.vErro.contains(QStringLiteral(".\n\n") + uso)) << r.vErro.toStdString();
        break;
    }
    // Hidden files are listed too, so a lock file, log or database created before the answer would
    // fail the row; the expected list is empty except for the copied connector.
    EXPECT_EQ(QDir(posto).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), deixados);
}

// The position of -h and -v among the other options varies between rows to show that help and
// version win wherever they appear, even next to a bad argument or a verb.
INSTANTIATE_TEST_SUITE_P(
    Ferramentas, LinhaDeComando,
    ::testing::Values(
        TCaso{"FcmMasterX", A({"--dir", "DIR", "--help"}), TResposta::Ajuda},
        TCaso{"FcmMasterX", A({"-h", "--dir", "DIR"}), TResposta::Ajuda},
        TCaso{"FcmMasterX", A({"--dir=DIR", "--version"}), TResposta::Versao},
        TCaso{"FcmMasterX", A({"--dir", "DIR", "-v"}), TResposta::Versao},
        TCaso{"FcmMasterX", A({"--dir", "DIR", "--diretorio", "DIR"}), TResposta::ErroDeUso,
              "Opção desconhecida: 'diretorio'."},
        TCaso{"FcmMasterX", A({"--dir"}), TResposta::ErroDeUso, "Falta o valor depois de '--dir'."},
        TCaso{"FcmMasterX", A({"--dir", "DIR", "DIR"}), TResposta::ErroDeUso, "argumento a mais: '/"},
        TCaso{"fcmsim", A({"--dir", "DIR", "--help"}), TResposta::Ajuda},
        // Help wins over a verb, which is then not run.
        TCaso{"fcmsim", A({"--dir", "DIR", "abastece", "1", "2", "1", "1.5", "-h"}), TResposta::Ajuda},
        TCaso{"fcmsim", A({"--version"}), TResposta::Versao},
        TCaso{"fcmsim", A({"--dir", "DIR", "estado", "-v"}), TResposta::Versao},
        TCaso{"fcmsim", A({"--dir", "DIR", "estado", "--rapido"}), TResposta::ErroDeUso,
              "Opção desconhecida: 'rapido'."},
        TCaso{"fcmsim", A({"--dir", "DIR", "abastece", "1", "2", "1", "1.5", "--ms"}), TResposta::ErroDeUso,
              "Falta o valor depois de '--ms'."},
        TCaso{"fcmsim", A({"--dir", "DIR"}), TResposta::ErroDeUso, "falta o verbo."},
        TCaso{"fcmsim", A({"--dir", "DIR", "abastecer", "1"}), TResposta::ErroDeUso,
              "verbo desconhecido: 'abastecer'."},
        TCaso{"fcmsim", A({"--dir", "DIR", "abastece", "1", "2", "1"}), TResposta::ErroDeUso,
              "faltam argumentos para abastece."},
        TCaso{"fcmsim", A({"--dir", "DIR", "falha", "-7"}), TResposta::ErroDeUso, "faltam argumentos para falha."},
        TCaso{"fcmsim", A({"--dir", "DIR", "demo", "--ms", "0"}), TResposta::ErroDeUso, "--ms não serve para demo."},
        // A lost fueling that would move no meter, or no named nozzle's, is
        // refused before the server is asked.
        TCaso{"fcmsim", A({"--dir", "DIR", "perde", "1", "2", "1"}), TResposta::ErroDeUso,
              "faltam argumentos para perde."},
        TCaso{"fcmsim", A({"--dir", "DIR", "perde", "1", "2", "1", "0"}), TResposta::ErroDeUso,
              "perde precisa de um volume maior que zero, não '0'."},
        TCaso{"fcmsim", A({"--dir", "DIR", "perde", "1", "2", "1", "0,0004"}), TResposta::ErroDeUso,
              "perde precisa de um volume maior que zero, não '0,0004'."},
        TCaso{"fcmsim", A({"--dir", "DIR", "perde", "1", "2", "1", "-1.5"}), TResposta::ErroDeUso,
              "'-1.5' não é um volume em litros."},
        TCaso{"fcmsim", A({"--dir", "DIR", "perde", "1", "2", "1", "nan"}), TResposta::ErroDeUso,
              "'nan' não é um volume em litros."},
        TCaso{"fcmsim", A({"--dir", "DIR", "perde", "1", "dois", "1", "1"}), TResposta::ErroDeUso,
              "'dois' não é um número inteiro."},
        TCaso{"fcmsim", A({"--dir", "DIR", "perde", "1", "2", "1", "1", "--ms", "0"}), TResposta::ErroDeUso,
              "--ms não serve para perde."},
        TCaso{"criaposto", A({"--dir", "DIR", "--help"}), TResposta::Ajuda},
        TCaso{"criaposto", A({"--dir", "DIR", "--sem-demo", "-h"}), TResposta::Ajuda},
        TCaso{"criaposto", A({"--dir", "DIR", "--version"}), TResposta::Versao},
        TCaso{"criaposto", A({"-v", "--dir", "DIR"}), TResposta::Versao},
        TCaso{"criaposto", A({"--dir", "DIR", "--sem-dmo"}), TResposta::ErroDeUso, "Opção desconhecida: 'sem-dmo'."},
        TCaso{"criaposto", A({"--dir", "DIR", "--senha"}), TResposta::ErroDeUso, "Falta o valor depois de '--senha'."},
        TCaso{"criaposto", A({"--dir", "DIR", "--sem-demo=sim"}), TResposta::ErroDeUso,
              "'--sem-demo' não leva valor."},
        TCaso{"criaposto", A({"--dir", "DIR", "posto.fdb"}), TResposta::ErroDeUso,
              "argumento a mais: 'posto.fdb'."},
        TCaso{"auditoria-encerrantes", A({"--dir", "DIR", "--help"}), TResposta::Ajuda},
        TCaso{"auditoria-encerrantes", A({"--dia", "03/11/2015", "-h"}), TResposta::Ajuda},
        TCaso{"auditoria-encerrantes", A({"--dir", "DIR", "--version"}), TResposta::Versao},
        TCaso{"auditoria-encerrantes", A({"-v", "--csv"}), TResposta::Versao},
        TCaso{"auditoria-encerrantes", A({"--dir", "DIR", "--data", "03/11/2015"}), TResposta::ErroDeUso,
              "Opção desconhecida: 'data'."},
        TCaso{"auditoria-encerrantes", A({"--dir", "DIR", "--dia"}), TResposta::ErroDeUso,
              "Falta o valor depois de '--dia'."},
        TCaso{"auditoria-encerrantes", A({"--dir", "DIR", "--dia", "31/02/2015"}), TResposta::ErroDeUso,
              "data inválida em --dia: '31/02/2015' (use DD/MM/AAAA)."},
        TCaso{"auditoria-encerrantes", A({"--dir", "DIR", "--de", "2015-11-03"}), TResposta::ErroDeUso,
              "data inválida em --de: '2015-11-03' (use DD/MM/AAAA)."},
        TCaso{"auditoria-encerrantes", A({"--dir", "DIR", "--de", "04/11/2015", "--ate", "03/11/2015"}),
              TResposta::ErroDeUso, "--de depois de --ate."},
        TCaso{"auditoria-encerrantes", A({"--dir", "DIR", "--ate", "03/11/2015"}), TResposta::ErroDeUso,
              "--ate pede --de."},
        TCaso{"auditoria-encerrantes", A({"--dir", "DIR", "--dia", "03/11/2015", "--de", "01/11/2015"}),
              TResposta::ErroDeUso, "--dia não se junta a --de nem a --ate."},
        TCaso{"auditoria-encerrantes", A({"--dir", "DIR", "--csv=sim"}), TResposta::ErroDeUso,
              "'--csv' não leva valor."},
        TCaso{"auditoria-encerrantes", A({"--dir", "DIR", "03/11/2015"}), TResposta::ErroDeUso,
              "argumento a mais: '03/11/2015'."},
        // --pdf makes the program a GUI one: help and errors still come first.
        TCaso{"livro-bombas", A({"--dir", "DIR", "--help"}), TResposta::Ajuda},
        TCaso{"livro-bombas", A({"--pdf", "livro.pdf", "-h"}), TResposta::Ajuda},
        TCaso{"livro-bombas", A({"--dir", "DIR", "--version"}), TResposta::Versao},
        TCaso{"livro-bombas", A({"-v", "--efd"}), TResposta::Versao},
        TCaso{"livro-bombas", A({"--dir", "DIR", "--efdd"}), TResposta::ErroDeUso, "Opção desconhecida: 'efdd'."},
        TCaso{"livro-bombas", A({"--dir", "DIR", "--efd=sim"}), TResposta::ErroDeUso, "'--efd' não leva valor."},
        TCaso{"livro-bombas", A({"--dir", "DIR", "--pdf"}), TResposta::ErroDeUso, "Falta o valor depois de '--pdf'."},
        TCaso{"livro-bombas", A({"--dir", "DIR", "--pdf="}), TResposta::ErroDeUso, "--pdf pede o nome do arquivo."},
        TCaso{"livro-bombas", A({"--dir", "DIR", "--csv", "--efd"}), TResposta::ErroDeUso,
              "--csv, --efd e --pdf não se juntam: peça um de cada vez."},
        TCaso{"livro-bombas", A({"--dir", "DIR", "--efd", "--pdf", "livro.pdf"}), TResposta::ErroDeUso,
              "--csv, --efd e --pdf não se juntam: peça um de cada vez."},
        TCaso{"livro-bombas", A({"--dir", "DIR", "--dia", "31/02/2015", "--efd"}), TResposta::ErroDeUso,
              "data inválida em --dia: '31/02/2015' (use DD/MM/AAAA)."},
        TCaso{"livro-bombas", A({"--dir", "DIR", "--de", "04/11/2015", "--ate", "03/11/2015", "--efd"}),
              TResposta::ErroDeUso, "--de depois de --ate."},
        TCaso{"livro-bombas", A({"--dir", "DIR", "03/11/2015"}), TResposta::ErroDeUso,
              "argumento a mais: '03/11/2015'."},
        // The connector: a command line is answered, never a start; Qt's own
        // options go with its own.
        TCaso{"ConcentradorTarnex", A({"--help"}), TResposta::Ajuda},
        TCaso{"ConcentradorTarnex", A({"-platform", "offscreen", "-h"}), TResposta::Ajuda},
        TCaso{"ConcentradorTarnex", A({"--version"}), TResposta::Versao},
        TCaso{"ConcentradorTarnex", A({"-v", "-style=fusion", "-reverse"}), TResposta::Versao},
        TCaso{"ConcentradorTarnex", A({"--bogus"}), TResposta::ErroDeUso, "Opção desconhecida: 'bogus'."},
        TCaso{"ConcentradorTarnex", A({"-platform", "offscreen", "--janela"}), TResposta::ErroDeUso,
              "Opção desconhecida: 'janela'."},
        TCaso{"ConcentradorTarnex", A({"posto.fdb"}), TResposta::ErroDeUso, "argumento a mais: 'posto.fdb'."},
        TCaso{"ConcentradorTarnex", A({"--estado", "-h"}), TResposta::Ajuda},
        TCaso{"ConcentradorTarnex", A({"--json"}), TResposta::ErroDeUso, "--json só serve com --estado."},
        TCaso{"ConcentradorTarnex", A({"--espera", "100"}), TResposta::ErroDeUso,
              "--pendente-aviso, --pendente-critico, --banco-critico e --espera só servem com --estado."},
        TCaso{"ConcentradorTarnex", A({"--estado", "--espera"}), TResposta::ErroDeUso,
              "Falta o valor depois de '--espera'."},
        TCaso{"ConcentradorTarnex", A({"--estado", "--espera", "muito"}), TResposta::ErroDeUso,
              "--espera precisa de um número inteiro de 0 a 60000, não 'muito'."},
        TCaso{"ConcentradorTarnex", A({"--estado", "--banco-critico=-5"}), TResposta::ErroDeUso,
              "--banco-critico precisa de um número inteiro de 0 a 86400, não '-5'."},
        TCaso{"ConcentradorTarnex", A({"--estado", "--pendente-aviso", "600"}), TResposta::ErroDeUso,
              "--pendente-aviso (600) passa de --pendente-critico (300)."}));

// The spellings the scripts, tests and guides use keep working: a negative
// number as a verb's argument, an option after the verb's arguments, and
// --opcao=valor.
class Grafias : public ::testing::Test {
protected:
    // Runs fcmsim directly with the directory joined as one "--dir=path" argument, merges stdout
    // and stderr into *pSaida, and returns the exit code, which is -1 if no code was read.
    int FFcmsimComIgual(const QStringList& pArgs, QString* pSaida)
    {
        const TResultado r =
            FRoda(QStringLiteral("fcmsim"), QStringList{QStringLiteral("--dir=") + vDir.FCaminho(QString())} + pArgs,
                  vDir.FCaminho(QString()));
        *pSaida = r.vSaida + r.vErro;
        return r.vCodigo;
    }

    // Declared before vServidor, so it is constructed first and destroyed last.
    TDiretorioTeste vDir;
    TServidorTeste vServidor;
};

// "-7" must reach the tool as an argument, not be taken for an option. With a count of 2 the next
// three FcmOpen calls answer -7, -7 and then 1, so the count limits how many calls fail.
TEST_F(Grafias, ANegativeReturnCodeAndItsCountReachTheServer)
{
    QString saida;
    ASSERT_EQ(vServidor.FFcmsimAteOFim(A({"falha", "FcmOpen", "-7", "2"}), &saida), 0) << saida.toStdString();
    QStringList respostas;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(vServidor.FFcmsimAteOFim(A({"chama", "FcmOpen", "1"}), &saida), 0) << saida.toStdString();
        respostas.append(saida.trimmed());
    }
    EXPECT_EQ(respostas, QStringList({QStringLiteral("-7"), QStringLiteral("-7"), QStringLiteral("1")}));
}

// The concentrator is opened and configured first so the abastece and perde verbs have nozzles to
// act on.
TEST_F(Grafias, AnOptionAfterTheVerbsArgumentsAndAnOptionWithItsValueJoined)
{
    QString saida;
    ASSERT_EQ(FFcmsimComIgual(A({"chama", "FcmOpen", "1"}), &saida), 0) << saida.toStdString();
    ASSERT_EQ(vServidor.FFcmsimAteOFim(A({"chama", "FcmConfigConcentradorFcm", "1", "4", "10", "1"}), &saida), 0)
        << saida.toStdString();
    // "1,5" with a comma and --ms placed after the verb's arguments: the reply shows 1.500 L.
    ASSERT_EQ(vServidor.FFcmsimAteOFim(A({"abastece", "1", "2", "1", "1,5", "--ms", "0"}), &saida), 0)
        << saida.toStdString();
    // Off-line: no connector listens.
    EXPECT_TRUE(saida.startsWith(QStringLiteral("Abastecimento no bico 1-2-1: 1.500 L"))) << saida.toStdString();
    // The joined "--ms=0" placed before the arguments, with a point decimal: 2.25 shows as 2.250
    // L.
    ASSERT_EQ(FFcmsimComIgual(A({"abastece", "--ms=0", "1", "3", "1", "2.25"}), &saida), 0) << saida.toStdString();
    EXPECT_TRUE(saida.startsWith(QStringLiteral("Abastecimento no bico 1-3-1: 2.250 L"))) << saida.toStdString();
    // A lost fueling takes litres as abastece does and moves the meter as far.
    ASSERT_EQ(vServidor.FFcmsimAteOFim(A({"perde", "1", "2", "1", "2,5"}), &saida), 0) << saida.toStdString();
    EXPECT_TRUE(saida.startsWith(QStringLiteral("Abastecimento perdido no bico 1-2-1: 2.500 L, sem evento; "
                                                "totalizador 4.00")))
        << saida.toStdString();
    // Nozzle 1-3-1 held 2.25 L, and 2.25 + 0.755 = 3.005 is printed as 3.01.
    ASSERT_EQ(FFcmsimComIgual(A({"perde", "1", "3", "1", "0.755"}), &saida), 0) << saida.toStdString();
    EXPECT_TRUE(saida.startsWith(QStringLiteral("Abastecimento perdido no bico 1-3-1: 0.755 L, sem evento; "
                                                "totalizador 3.01")))
        << saida.toStdString();
}

// The manual pages are written by hand: each option and verb a tool's help
// lists must be in its page too.
class PaginasDeManual : public ::testing::TestWithParam<const char*> {};

// Returns names in the man page's escaped form. An option line "  -h, --help" gives "\-\-help",
// and "--sem-demo" gives "\-\-sem\-demo", because every '-' is written "\-" in the page.
QStringList FNomesDaAjuda(const QString& pAjuda)
{
    QStringList nomes;
    static const QRegularExpression opcao(QStringLiteral("^  (?:-\\w, )?--([\\w-]+)"),
                                          QRegularExpression::MultilineOption);
    for (const QRegularExpressionMatch& m : opcao.globalMatch(pAjuda))
        nomes.append(QStringLiteral("\\-\\-") + QString(m.captured(1)).replace(QLatin1Char('-'), QStringLiteral("\\-")));
    // Verbs are only lines of two spaces and a lowercase word inside the "Verbos:" section, so
    // option lines and text elsewhere are not taken for verbs.
    const qsizetype verbos = pAjuda.indexOf(QStringLiteral("Verbos:\n"));
    if (verbos >= 0) {
        static const QRegularExpression verbo(QStringLiteral("^  ([a-z]+)\\b"), QRegularExpression::MultilineOption);
        // When no blank line follows the section, indexOf gives -1, the length goes negative, and
        // mid returns the rest of the help.
        const QString secao = pAjuda.mid(verbos, pAjuda.indexOf(QStringLiteral("\n\n"), verbos) - verbos);
        for (const QRegularExpressionMatch& m : verbo.globalMatch(secao))
            nomes.append(m.captured(1));
    }
    return nomes;
}

// make run marks the demo station's prices at the simulated pumps from this
// list: every registered nozzle, its address cut from the concentrator code.
TEST(CriaPosto, ListsTheRegisteredPricesAsFcmsimReadsThem)
{
    // The first run creates the station database in an empty directory; the listing run must then
    // read it from there.
    TDiretorioTeste dir;
    const QString caminho = dir.FCaminho(QString());
    ASSERT_EQ(FRoda(QStringLiteral("criaposto"), {QStringLiteral("--dir"), caminho}, caminho).vCodigo, 0);
    const TResultado r =
        FRoda(QStringLiteral("criaposto"), {QStringLiteral("--dir"), caminho, QStringLiteral("--precos-bombas")}, caminho);
    ASSERT_EQ(r.vCodigo, 0) << r.vErro.toStdString();
    const QStringList linhas = r.vSaida.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Sixteen registered nozzles give one line each. The first, second and last lines fix both the
    // format and the order, from nozzle 1 1 1 up to 2 4 2.
    EXPECT_EQ(linhas.size(), 16) << r.vSaida.toStdString();
    EXPECT_EQ(linhas.value(0), QStringLiteral("1 1 1 5.799"));
    EXPECT_EQ(linhas.value(1), QStringLiteral("1 1 2 3.899"));
    EXPECT_EQ(linhas.value(15), QStringLiteral("2 4 2 6.099"));
}

TEST_P(PaginasDeManual, NameEveryOptionAndVerbOfTheHelp)
{
    TDiretorioTeste dir;
    const QString programa = QString::fromUtf8(GetParam());
    // Help is read from a run in an empty directory, the same state the LinhaDeComando rows show
    // it needs.
    const TResultado r = FRoda(programa, A({"--help"}), dir.FCaminho(QString()));
    ASSERT_EQ(r.vCodigo, 0) << r.vErro.toStdString();
    // The man page source is read from the source tree, not from an installed copy.
    QFile pagina(QStringLiteral(TARNEX_FONTES "/packaging/man/%1.1.in").arg(programa));
    ASSERT_TRUE(pagina.open(QIODevice::ReadOnly)) << pagina.fileName().toStdString();
    const QString texto = QString::fromUtf8(pagina.readAll());
    const QStringList nomes = FNomesDaAjuda(r.vSaida);
    // At least three names, so a help text that no longer matches the patterns cannot pass with
    // nothing to compare.
    ASSERT_GE(nomes.size(), 3) << r.vSaida.toStdString();
    for (const QString& nome : nomes)
        EXPECT_TRUE(texto.contains(nome)) << nome.toStdString() << " is in the help, not in " << pagina.fileName().toStdString();
}

// Each tool listed here must have a matching ".1.in" page in packaging/man.
INSTANTIATE_TEST_SUITE_P(Ferramentas, PaginasDeManual, ::testing::Values("FcmMasterX", "fcmsim", "criaposto",
                                                                  "auditoria-encerrantes", "livro-bombas",
                                                                  "ConcentradorTarnex"));

} // namespace
