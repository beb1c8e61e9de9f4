// What another account on the station's computer can do against the
// connector: listen on the name a second start talks to, hold the locks it
// can open, run the connector itself. The real programs, with a program of
// another account (nobody) beside them; those cases need root.
#include "ApoioBanco.h"
#include "ApoioConcentrador.h"
#include "ApoioConector.h"
#include "ApoioIntruso.h"
#include "ApoioTela.h"
#include "UCredenciais.h"
#include "UDiretorioPrograma.h"
#include "UErro.h"
#include "UEstacao.h"
#include "UGenerico.h"
#include "UInstanciaUnica.h"
#include "UTarnex.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <QFileInfo>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sstream>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray FCaminho(const QString& pCaminho)
{
    return QFile::encodeName(pCaminho);
}

// Every file of the directory and its bytes.
std::map<QString, QByteArray> FConteudo(const QString& pDiretorio)
{
    std::map<QString, QByteArray> arquivos;
    const QDir dir(pDiretorio);
    for (const QString& nome : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        QFile arquivo(dir.filePath(nome));
        arquivos[nome] = arquivo.open(QIODevice::ReadOnly) ? arquivo.readAll() : QByteArrayLiteral("(ilegível)");
    }
    return arquivos;
}

// A demo station with an embedded database in a program directory the other
// account can enter and read, but not write: an ordinary installation seen
// by a stranger.
class Guarda : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TIntruso::FImpedimento().isEmpty())
            GTEST_SKIP() << TIntruso::FImpedimento().toStdString();
        ASSERT_EQ(::chmod(FCaminho(Diretorio()).constData(), 0755), 0);
    }

    QString Diretorio() const { return vDir.FCaminho(QString()); }
    void PCriaPosto()
    {
        const QString banco = vDir.FCaminho(QStringLiteral("posto.fdb"));
        TEstacao::PCriaBanco(banco, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"), true);
        TEstacao::PGravaConfiguracao(Diretorio(), banco, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"), true);
    }
    // The stranger listens on the directory's own name, answering "ok" as a
    // running connector would, and locks what it can open.
    QStringList FArgsIntruso() const
    {
        return {QStringLiteral("--canal"), TInstanciaUnica::FNome(Diretorio()),
                QStringLiteral("--trava"), Diretorio(),
                QStringLiteral("--trava"), vDir.FCaminho(TInstanciaUnica::FArquivoTrava())};
    }
    int FAbastece(int pBomba, int pMililitros)
    {
        return vServidor.FFcmsimAteOFim({QStringLiteral("abastece"), QStringLiteral("1"), QString::number(pBomba),
                                         QStringLiteral("1"), QString::number(pMililitros / 1000.0, 'f', 3),
                                         QStringLiteral("--ms"), QStringLiteral("0")});
    }
    int FEntradasDeAbastecimento() const
    {
        QFile log(TGenerico::FArquivoLog(QDate::currentDate()));
        return log.open(QIODevice::ReadOnly) ? static_cast<int>(log.readAll().count("CodBico: ")) : 0;
    }

    TDiretorioTeste vDir;
    TServidorTeste vServidor;
};

// The stranger got in first: its listener and its lock on the directory
// neither keep the connector from starting nor make it end (it used to end
// at once, with status 0, on the stranger's "ok"), and a second start of the
// station's account still finds the running connector, not the stranger.
TEST_F(Guarda, AListenerAndALockOfAnotherAccountNeitherBlockAStartNorEndIt)
{
    PCriaPosto();
    TIntruso intruso(FArgsIntruso());
    ASSERT_TRUE(intruso.FPronto()) << intruso.Saida().toStdString();
    ASSERT_TRUE(intruso.Saida().contains(QStringLiteral("--trava %1: feito").arg(Diretorio())))
        << "the stranger holds the directory's lock\n" << intruso.Saida().toStdString();

    TConectorTeste conector(Diretorio());
    conector.PInicia({QStringLiteral("-platform"), QStringLiteral("offscreen")}); // Qt's own options still work
    ASSERT_TRUE(FEspera([&] {
        return !conector.FEmExecucao() || (TServidorTeste::FEmExecucao() &&
                                           vServidor.FChamadas().filter(QStringLiteral("FcmConfigConcentradorFcm(1,")).size() == 1);
    }, 20000));
    ASSERT_TRUE(conector.FEmExecucao()) << "ended with " << conector.Codigo() << ": " << conector.FErros().toStdString();
    for (int i = 1; i <= 3; ++i)
        ASSERT_EQ(FAbastece(i, 1000 + i), 0);
    EXPECT_TRUE(FEspera([&] { return FEntradasDeAbastecimento() == 3; }, 15000)) << FEntradasDeAbastecimento();

    const TConectorTeste::TExecucao segunda = conector.FRoda({});
    EXPECT_TRUE(segunda.vTerminou && segunda.vCodigo == 0) << segunda.vCodigo << " " << segunda.vErro.toStdString();
    EXPECT_LT(segunda.vMs, 5000) << "the running connector answered, not the stranger's silence";
    EXPECT_TRUE(conector.FEmExecucao()) << "a second start leaves the running connector alone";

    conector.PSinal(SIGTERM);
    ASSERT_TRUE(conector.FTerminou(10000));
    TConexaoFirebird banco;
    banco.PConecta(vDir.FCaminho(QStringLiteral("posto.fdb")), QStringLiteral("SYSDBA"), QStringLiteral("masterkey"),
                   QString());
    EXPECT_EQ(banco.FConsulta(QStringLiteral("select count(*) n from mvabast")).FInteiro(0, QStringLiteral("n")), 3);
}

TEST_F(Guarda, ASecondStartOfTheSameAccountStillBringsTheWindowForward)
{
    PCriaPosto();
    const QString diretorio = Diretorio();
    TIntruso intruso({QStringLiteral("--canal"), TInstanciaUnica::FNome(diretorio), QStringLiteral("--trava"),
                      diretorio});
    ASSERT_TRUE(intruso.FPronto()) << intruso.Saida().toStdString();
    TOperador operador;
    operador.PRespondeSempreOk();

    TInstanciaUnica instancia(diretorio);
    ASSERT_EQ(instancia.FReserva(2000), TInstanciaUnica::TResultado::Primeira);
    TFrmTarnex janela;
    instancia.PAoPedirJanela([&janela] { janela.PTrazParaFrente(); });
    janela.showMinimized();
    ASSERT_TRUE(FEspera([&] { return vServidor.FChamadas().size() >= 3; }));

    const TConectorTeste::TExecucao segunda = TConectorTeste(diretorio).FRoda({});
    EXPECT_TRUE(segunda.vTerminou && segunda.vCodigo == 0) << segunda.vCodigo << " " << segunda.vErro.toStdString();
    EXPECT_TRUE(FEspera([&] { return !janela.isMinimized() && janela.isActiveWindow(); }))
        << "minimised " << janela.isMinimized() << ", active " << janela.isActiveWindow() << "\n"
        << operador.Lidas().join(QLatin1Char('\n')).toStdString() << "\n"
        << FVisivel(vDir.FLe(QFileInfo(TGenerico::FArquivoLog(QDate::currentDate())).fileName()));
}

// Two operators on one computer: the second start names the account whose
// connector runs, ends with status 1 once the box is closed, and touches
// nothing. Here the other account may write the directory (its group) and
// holds the lock file it made; it also answers "ok" on the directory's name.
TEST_F(Guarda, AConnectorOfAnotherStationAccountIsNamedAndNothingIsTouched)
{
    ASSERT_EQ(::chown(FCaminho(Diretorio()).constData(), 0, TIntruso::FGrupo()), 0);
    ASSERT_EQ(::chmod(FCaminho(Diretorio()).constData(), 0770), 0);
    vDir.PGrava(QStringLiteral("ZelvioECF.ini"), "[CONEXAO]\r\nCAMINHO=/nao/existe/posto.fdb\r\n");
    vDir.PGrava(QStringLiteral("ConcentradorTarnex.ini"), "[ABASTECIMENTO]\r\nID=17\r\n");
    TIntruso outro(FArgsIntruso());
    ASSERT_TRUE(outro.FPronto()) << outro.Saida().toStdString();
    ASSERT_TRUE(outro.Saida().contains(QStringLiteral("--trava %1: feito").arg(vDir.FCaminho(TInstanciaUnica::FArquivoTrava()))))
        << outro.Saida().toStdString();

    TInstanciaUnica instancia(Diretorio());
    EXPECT_EQ(instancia.FReserva(500), TInstanciaUnica::TResultado::OutroUsuario);
    EXPECT_EQ(instancia.UsuarioDono(), QStringLiteral("nobody"));

    TConectorTeste conector(Diretorio());
    const auto antes = FConteudo(Diretorio());
    conector.PInicia();
    const QString mensagem = QStringLiteral("O Concentrador Tarnex já está aberto por outro usuário deste computador "
                                            "(nobody).");
    ASSERT_TRUE(FEspera([&] { return conector.FErros().contains(mensagem) || !conector.FEmExecucao(); }, 20000))
        << conector.FErros().toStdString();
    EXPECT_TRUE(conector.FEmExecucao()) << "the box waits for the operator; ended with " << conector.Codigo();
    EXPECT_TRUE(antes == FConteudo(Diretorio())) << "the start changed the program directory";
    conector.PSinal(SIGTERM); // the operator's OK, as far as the program's end goes
    ASSERT_TRUE(conector.FTerminou(10000));
    EXPECT_TRUE(conector.FTerminouNormalmente());
    EXPECT_EQ(conector.Codigo(), 1);
}

// Anyone who can read the directory can lock it, then hand the descriptor to
// a child and leave: the lock stays, under the number of a process that is
// gone. No connector holds its locks that way (they die with it), so such a
// lock neither holds a start up nor makes it end.
TEST(Travas, ALockLeftToAChildByAProcessThatEndedHoldsNoStartBack)
{
    TDiretorioTeste dir;
    int canal[2];
    ASSERT_EQ(::pipe(canal), 0);
    const QByteArray caminho = FCaminho(dir.FCaminho(QString()));
    const pid_t tomador = ::fork();
    ASSERT_GE(tomador, 0);
    if (tomador == 0) {
        const int trava = ::open(caminho.constData(), O_RDONLY | O_DIRECTORY);
        if (trava < 0 || ::flock(trava, LOCK_EX) != 0)
            ::_exit(1);
        const pid_t herdeiro = ::fork();
        if (herdeiro == 0) {
            ::sleep(60);
            ::_exit(0);
        }
        (void)!::write(canal[1], &herdeiro, sizeof herdeiro);
        ::_exit(0);
    }
    int estado = 0;
    ::waitpid(tomador, &estado, 0);
    pid_t herdeiro = -1;
    ASSERT_EQ(::read(canal[0], &herdeiro, sizeof herdeiro), static_cast<ssize_t>(sizeof herdeiro));
    ::close(canal[0]);
    ::close(canal[1]);
    const auto fim = qScopeGuard([herdeiro] {
        ::kill(herdeiro, SIGKILL);
        ::waitpid(herdeiro, nullptr, 0);
    });
    const int aberto = ::open(caminho.constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_NE(::flock(aberto, LOCK_EX | LOCK_NB), 0) << "the child holds the directory's lock";
    ::close(aberto);

    TInstanciaUnica instancia(dir.FCaminho(QString()));
    QElapsedTimer relogio;
    relogio.start();
    EXPECT_EQ(instancia.FReserva(3000), TInstanciaUnica::TResultado::Primeira);
    EXPECT_LT(relogio.elapsed(), 2000) << "the start waited for a lock no connector holds";
    TInstanciaUnica segunda(dir.FCaminho(QString()));
    EXPECT_NE(segunda.FReserva(500), TInstanciaUnica::TResultado::Primeira) << "the first start holds the lock file";
}

// Who counts as an account of the station: whoever the directory's owner,
// group and mode let write it, whatever the mount says.
struct TCasoConta {
    const char* vNome;
    mode_t vModo;
    bool vDonoEOutro; // the directory belongs to the other account
    bool vGrupoDoOutro; // the directory's group is the other account's
    bool vDoPosto;
};

std::ostream& operator<<(std::ostream& pSaida, const TCasoConta& pCaso)
{
    return pSaida << pCaso.vNome;
}

class Contas : public ::testing::TestWithParam<TCasoConta> {};

TEST_P(Contas, WhoMayWriteTheDirectoryIsAStationAccount)
{
    if (!TIntruso::FImpedimento().isEmpty())
        GTEST_SKIP() << TIntruso::FImpedimento().toStdString();
    const TCasoConta& caso = GetParam();
    QTemporaryDir dir;
    const QByteArray caminho = FCaminho(dir.path());
    ASSERT_EQ(::chown(caminho.constData(), caso.vDonoEOutro ? TIntruso::FUid() : 0,
                      caso.vGrupoDoOutro ? TIntruso::FGrupo() : 0),
              0);
    ASSERT_EQ(::chmod(caminho.constData(), caso.vModo), 0);
    EXPECT_EQ(TCredenciais::FContaDoPosto(TIntruso::FUid(), dir.path()), caso.vDoPosto);
    EXPECT_TRUE(TCredenciais::FContaDoPosto(::geteuid(), dir.path())) << "this process's own account always is";
    EXPECT_TRUE(TCredenciais::FContaDoPosto(0, dir.path())) << "root always is";
}

INSTANTIATE_TEST_SUITE_P(
    Guarda, Contas,
    ::testing::Values(TCasoConta{"private", 0700, false, false, false},
                      TCasoConta{"readable by all", 0755, false, false, false},
                      TCasoConta{"its group reads only", 0750, false, true, false},
                      TCasoConta{"its group writes", 0770, false, true, true},
                      TCasoConta{"the package's mode", 03770, false, true, true},
                      TCasoConta{"another group writes", 0770, false, false, false},
                      TCasoConta{"all write", 0777, false, false, true},
                      TCasoConta{"its own, read-only", 0555, true, false, true}),
    [](const auto& pInfo) {
        std::string nome = pInfo.param.vNome;
        for (char& c : nome)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return nome;
    });

// --- the component is who it says it is -------------------------------------------

enum class TLugarIntruso { CaminhoAntigo, DiretorioComONomeDaConta, DiretorioDoPrograma };

std::ostream& operator<<(std::ostream& pSaida, TLugarIntruso pLugar)
{
    const char* nomes[] = {"CaminhoAntigo", "DiretorioComONomeDaConta", "DiretorioDoPrograma"};
    return pSaida << nomes[static_cast<int>(pLugar)];
}

// Another account listens first where the connector would look for its
// component, and answers the protocol with a fueling it invents (12.345 L on
// nozzle 01-01, which the point of sale would bill). A program directory with
// a long path puts the component's socket under /tmp, where anyone may
// create files; the program directory itself, writable by the stranger,
// stands for any place the connector cannot keep it from.
class Componente : public ::testing::TestWithParam<TLugarIntruso> {
protected:
    void SetUp() override
    {
        if (!TIntruso::FImpedimento().isEmpty())
            GTEST_SKIP() << TIntruso::FImpedimento().toStdString();
        vPrograma = vDir.FCaminho(QString());
        if (GetParam() != TLugarIntruso::DiretorioDoPrograma)
            vPrograma += QStringLiteral("/posto-com-um-caminho-longo-demais-para-o-socket-do-componente-caber-nele");
        ASSERT_TRUE(QDir().mkpath(vPrograma));
        ASSERT_EQ(::chmod(FCaminho(vPrograma).constData(), GetParam() == TLugarIntruso::DiretorioDoPrograma ? 0777 : 0755),
                  0);
        TDiretorioPrograma::PDefine(vPrograma);
        const QString banco = QDir(vPrograma).filePath(QStringLiteral("posto.fdb"));
        TEstacao::PCriaBanco(banco, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"), true);
        TEstacao::PGravaConfiguracao(vPrograma, banco, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"), true);
    }
    // What the stranger made under /tmp goes with the test.
    void TearDown() override
    {
        if (!vPastaDoIntruso.isEmpty())
            QDir(vPastaDoIntruso).removeRecursively();
        else if (GetParam() == TLugarIntruso::CaminhoAntigo)
            QFile::remove(FCaminhoDoIntruso());
    }

    // Where the stranger listens.
    QString FCaminhoDoIntruso()
    {
        const QString diretorio = QDir(vPrograma).absolutePath();
        const QString resumo = QString::fromLatin1(
            QCryptographicHash::hash(QFile::encodeName(diretorio), QCryptographicHash::Sha1).toHex().left(16));
        const QString conta = QStringLiteral("/tmp/FcmMasterX-%1").arg(::geteuid());
        switch (GetParam()) {
        case TLugarIntruso::CaminhoAntigo:
            return QStringLiteral("%1-%2.sock").arg(conta, resumo);
        case TLugarIntruso::DiretorioComONomeDaConta:
            // The plain name when it is free; else one of the names a server
            // makes when it is not.
            vPastaDoIntruso = QFileInfo::exists(conta) ? conta + QStringLiteral("-intruso") : conta;
            return QStringLiteral("%1/%2.sock").arg(vPastaDoIntruso, resumo);
        case TLugarIntruso::DiretorioDoPrograma:
            break;
        }
        return QDir(vPrograma).filePath(QStringLiteral("FcmMasterX.sock"));
    }

    TDiretorioTeste vDir;
    QString vPrograma;
    QString vPastaDoIntruso;
};

TEST_P(Componente, AServerOfAnotherAccountIsNotTakenForTheComponent)
{
    const QString caminho = FCaminhoDoIntruso();
    TIntruso intruso({QStringLiteral("--componente"), caminho});
    ASSERT_TRUE(intruso.FPronto()) << intruso.Saida().toStdString();
    ASSERT_TRUE(intruso.Saida().contains(QStringLiteral("feito"))) << intruso.Saida().toStdString();

    QFile log(TGenerico::FArquivoLog(QDate::currentDate()));
    const auto FLog = [&log] {
        log.close();
        return log.open(QIODevice::ReadOnly) ? QString::fromLatin1(log.readAll()) : QString();
    };
    TServidorTeste servidor;
    TConectorTeste conector(vPrograma);
    conector.PInicia();
    // The connector meets the component first: both demo concentrators open.
    ASSERT_TRUE(FEspera([&] { return !conector.FEmExecucao() || FLog().count(QStringLiteral("FcmOpen - OK")) == 2; },
                        20000))
        << conector.FErros().toStdString() << FLog().toStdString();
    ASSERT_TRUE(conector.FEmExecucao()) << conector.FErros().toStdString();
    for (int i = 1; i <= 3; ++i)
        ASSERT_EQ(servidor.FFcmsimAteOFim({QStringLiteral("abastece"), QStringLiteral("1"), QString::number(i),
                                           QStringLiteral("2"), QStringLiteral("2.5"), QStringLiteral("--ms"),
                                           QStringLiteral("0")}),
                  0);
    EXPECT_TRUE(FEspera([&] { return FLog().count(QStringLiteral("CodBico: ")) == 3; }, 15000)) << FLog().toStdString();
    conector.PSinal(SIGTERM);
    ASSERT_TRUE(conector.FTerminou(10000));

    TConexaoFirebird banco;
    banco.PConecta(QDir(vPrograma).filePath(QStringLiteral("posto.fdb")), QStringLiteral("SYSDBA"),
                   QStringLiteral("masterkey"), QString());
    const TResultadoSql linhas = banco.FConsulta(QStringLiteral("select codbico, litragem from mvabast order by id"));
    QStringList gravados;
    for (int i = 0; i < linhas.Linhas(); ++i)
        gravados.append(linhas.FTexto(i, QStringLiteral("codbico")) + QLatin1Char('|') +
                        linhas.FTexto(i, QStringLiteral("litragem")));
    EXPECT_EQ(gravados, QStringList({QStringLiteral("01-02|2.5"), QStringLiteral("02-02|2.5"), QStringLiteral("03-02|2.5")}))
        << "the real server's fuelings, and none of the stranger's";
    // Only where the connector could reach the stranger does it say why it
    // passed it over, once.
    const int recusas = GetParam() == TLugarIntruso::DiretorioDoPrograma ? 1 : 0;
    EXPECT_EQ(FLog().count(QStringLiteral("não foi aceito como o componente FcmMasterX")), recusas) << FLog().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Guarda, Componente,
                         ::testing::Values(TLugarIntruso::CaminhoAntigo, TLugarIntruso::DiretorioComONomeDaConta,
                                           TLugarIntruso::DiretorioDoPrograma),
                         [](const auto& pInfo) {
                             std::ostringstream nome;
                             nome << pInfo.param;
                             return nome.str();
                         });

} // namespace
