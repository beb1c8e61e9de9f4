// What another account on the station's computer can do against the
// connector: listen on names any account can compute and keep their queues
// full, hold the locks it can open and locks on files that pass for the
// lock file, run the connector itself. The real programs, with a program of
// another account (nobody) beside them; those cases need root.
#include "ApoioBanco.h"
#include "ApoioConcentrador.h"
#include "ApoioConector.h"
#include "ApoioIntruso.h"
#include "ApoioTela.h"
#include "UConsultaEstado.h"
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
#include <QLocalServer>
#include <QTemporaryDir>
#include <QTest>

#include <QFileInfo>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>
#include <sstream>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

// The name in the abstract socket namespace that connectors of this program
// listened on: a name any account can compute from the directory, and so
// the first a stranger takes.
QString FNomeAbstrato(const QString& pDiretorio)
{
    const QByteArray caminho = QFileInfo(pDiretorio).canonicalFilePath().toUtf8();
    return QStringLiteral("ConcentradorTarnex-") +
           QString::fromLatin1(QCryptographicHash::hash(caminho, QCryptographicHash::Sha256).toHex().left(32));
}

// That name and pQuantos beside it, each held by a listener whose queue is
// full: a connection to any of them waits.
QStringList FArgsFilasCheias(const QString& pDiretorio, int pQuantos)
{
    const QString nome = FNomeAbstrato(pDiretorio);
    QStringList args{QStringLiteral("--canal-cheio"), nome};
    for (int i = 0; i < pQuantos; ++i)
        args << QStringLiteral("--canal-cheio") << nome + QLatin1Char('-') + QString::number(i, 16);
    return args;
}

// A program directory on an overlay whose two layers are file systems of
// their own, without xino (as in many containers): stat gives a file there
// the upper layer's device, while /proc/locks names the overlay's. Beside
// it, a small file system any account may fill, where inode numbers come
// one after another, so a stranger can make a file with any small number.
class TSobreposicao {
public:
    TSobreposicao()
    {
        ::chmod(FCaminho(vBase.path()).constData(), 0755);
        for (const char* nome : {"baixo", "cima", "posto", "livre"})
            QDir().mkpath(vBase.filePath(QLatin1String(nome)));
        if (!FMonta("tmpfs", "baixo", "tmpfs", "mode=0755") || !FMonta("tmpfs", "cima", "tmpfs", "mode=0755"))
            return;
        QDir().mkpath(vBase.filePath(QStringLiteral("cima/u")));
        QDir().mkpath(vBase.filePath(QStringLiteral("cima/w")));
        const QByteArray opcoes = "lowerdir=" + FCaminho(vBase.filePath(QStringLiteral("baixo"))) + ",upperdir=" +
                                  FCaminho(vBase.filePath(QStringLiteral("cima/u"))) + ",workdir=" +
                                  FCaminho(vBase.filePath(QStringLiteral("cima/w"))) + ",xino=off";
        if (FMonta("overlay", "posto", "overlay", opcoes.constData()))
            FMonta("tmpfs", "livre", "tmpfs", "mode=1777");
    }
    ~TSobreposicao()
    {
        for (auto ponto = vMontados.rbegin(); ponto != vMontados.rend(); ++ponto)
            ::umount2(ponto->constData(), MNT_DETACH);
    }
    const QString& Impedimento() const { return vImpedimento; }
    QString FPrograma() const { return vBase.filePath(QStringLiteral("posto")); }
    QString FLivre() const { return vBase.filePath(QStringLiteral("livre")); }

private:
    bool FMonta(const char* pOrigem, const char* pPonto, const char* pTipo, const char* pOpcoes)
    {
        const QByteArray ponto = FCaminho(vBase.filePath(QLatin1String(pPonto)));
        if (::mount(pOrigem, ponto.constData(), pTipo, 0, pOpcoes) != 0) {
            vImpedimento = QStringLiteral("cannot mount %1 here: %2").arg(QLatin1String(pTipo),
                                                                          QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        vMontados.push_back(ponto);
        return true;
    }

    QTemporaryDir vBase;
    std::vector<QByteArray> vMontados;
    QString vImpedimento;
};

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
    // The database stays in the test's directory wherever the program is.
    void PCriaPosto(const QString& pPrograma = QString())
    {
        const QString banco = vDir.FCaminho(QStringLiteral("posto.fdb"));
        TEstacao::PCriaBanco(banco, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"), true);
        TEstacao::PGravaConfiguracao(pPrograma.isEmpty() ? Diretorio() : pPrograma, banco, QStringLiteral("SYSDBA"),
                                     QStringLiteral("masterkey"), true);
    }
    // The connector started, up to its first concentrator's configuration.
    void PAbre(TConectorTeste& pConector)
    {
        pConector.PInicia();
        ASSERT_TRUE(FEspera([&] {
            return !pConector.FEmExecucao() ||
                   (TServidorTeste::FEmExecucao() &&
                    vServidor.FChamadas().filter(QStringLiteral("FcmConfigConcentradorFcm(1,")).size() == 1);
        }, 20000));
        ASSERT_TRUE(pConector.FEmExecucao()) << "ended with " << pConector.Codigo() << ": "
                                             << pConector.FErros().toStdString();
    }
    // --estado once the connector has finished opening (its database
    // attached): a start still under way is only a warning.
    TConectorTeste::TExecucao FEstado(const TConectorTeste& pConector)
    {
        TConectorTeste::TExecucao estado;
        FEspera([&] {
            estado = pConector.FRoda({QStringLiteral("--estado")});
            return estado.vCodigo != TConsultaEstado::cAviso;
        }, 15000);
        return estado;
    }
    int FGravados()
    {
        TConexaoFirebird banco;
        banco.PConecta(vDir.FCaminho(QStringLiteral("posto.fdb")), QStringLiteral("SYSDBA"),
                       QStringLiteral("masterkey"), QString());
        return banco.FConsulta(QStringLiteral("select count(*) n from mvabast")).FInteiro(0, QStringLiteral("n"));
    }
    // The stranger listens on the directory's own name, answering "ok" as a
    // running connector would, and locks what it can open.
    QStringList FArgsIntruso() const
    {
        return {QStringLiteral("--canal"), FNomeAbstrato(Diretorio()),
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

// Where stat and /proc/locks name different devices for the lock file, a
// stranger who locks the directory and, on a file system of its own, a file
// with the lock file's inode number, listed first, must not pass for the
// holder of the lock file: the running connector is still the one --estado
// reports and the one a second start finds, and no second connector runs.
TEST_F(Guarda, ALockOnAFileWithTheLockFilesInodeNumberHidesNoConnector)
{
    const TSobreposicao disco;
    if (!disco.Impedimento().isEmpty())
        GTEST_SKIP() << disco.Impedimento().toStdString();
    const QString programa = disco.FPrograma();
    ASSERT_EQ(::chmod(FCaminho(programa).constData(), 0755), 0);
    TDiretorioPrograma::PDefine(programa);
    // Before the file systems go: the component server lives in the directory.
    const auto para = qScopeGuard([this] {
        try {
            if (TServidorTeste::FEmExecucao())
                vServidor.FControle(QStringLiteral("para"));
        } catch (...) {
        }
    });
    PCriaPosto(programa);
    // The lock file an earlier run left: the stranger can see its number.
    TInstanciaUnica(programa).FReserva(2000);
    const QString trava = QDir(programa).filePath(TInstanciaUnica::FArquivoTrava());
    ASSERT_TRUE(QFile::exists(trava));
    TIntruso intruso({QStringLiteral("--trava"), programa, QStringLiteral("--trava-igual"),
                      trava + QLatin1Char(',') + disco.FLivre()});
    ASSERT_TRUE(intruso.FPronto()) << intruso.Saida().toStdString();
    ASSERT_FALSE(intruso.Saida().contains(QStringLiteral("recusado"))) << intruso.Saida().toStdString();

    TConectorTeste conector(programa);
    PAbre(conector);
    if (HasFatalFailure())
        return;
    const TConectorTeste::TExecucao estado = FEstado(conector);
    EXPECT_TRUE(estado.vSaida.contains(QStringLiteral("Conector: em execução (processo %1)").arg(conector.Pid())))
        << estado.vCodigo << "\n" << estado.vSaida.toStdString();
    EXPECT_EQ(estado.vCodigo, TConsultaEstado::cOk) << estado.vSaida.toStdString();

    const TConectorTeste::TExecucao segunda = conector.FRoda({});
    EXPECT_TRUE(segunda.vTerminou && segunda.vCodigo == 0)
        << "the second start must bring the running window forward and end: " << segunda.vCodigo << " "
        << segunda.vErro.toStdString();
    EXPECT_LT(segunda.vMs, 5000);
    ASSERT_TRUE(conector.FEmExecucao());
    for (int i = 1; i <= 3; ++i)
        ASSERT_EQ(FAbastece(i, 1000 + i), 0);
    EXPECT_TRUE(FEspera([&] { return FEntradasDeAbastecimento() == 3; }, 15000)) << FEntradasDeAbastecimento();
    conector.PSinal(SIGTERM);
    ASSERT_TRUE(conector.FTerminou(10000));
    EXPECT_EQ(FGravados(), 3) << "each fueling stored once";
    std::printf("[ guarda    ] --estado em %lld ms, segunda abertura em %lld ms\n", static_cast<long long>(estado.vMs),
                static_cast<long long>(segunda.vMs));
}

// Another account holds the name connectors listened on and many beside it,
// each with a full queue, from before the connector starts: support still
// gets its answer within --espera, and a second start finds the connector
// at once.
TEST_F(Guarda, ListenersOfAnotherAccountWithFullQueuesHoldUpNeitherTheStateNorASecondStart)
{
    PCriaPosto();
    TIntruso intruso(FArgsFilasCheias(Diretorio(), 120));
    ASSERT_TRUE(intruso.FPronto()) << intruso.Saida().toStdString();
    ASSERT_FALSE(intruso.Saida().contains(QStringLiteral("recusado"))) << intruso.Saida().toStdString();
    TConectorTeste conector(Diretorio());
    PAbre(conector);
    if (HasFatalFailure())
        return;

    const TConectorTeste::TExecucao estado = FEstado(conector);
    EXPECT_EQ(estado.vCodigo, TConsultaEstado::cOk) << "within the default --espera\n" << estado.vSaida.toStdString();
    const TConectorTeste::TExecucao curta =
        conector.FRoda({QStringLiteral("--estado"), QStringLiteral("--espera"), QStringLiteral("100")});
    EXPECT_EQ(curta.vCodigo, TConsultaEstado::cOk) << curta.vSaida.toStdString();
    const TConectorTeste::TExecucao segunda = conector.FRoda({});
    EXPECT_TRUE(segunda.vTerminou && segunda.vCodigo == 0) << segunda.vCodigo << " " << segunda.vErro.toStdString();
    EXPECT_LT(segunda.vMs, 5000);
    EXPECT_TRUE(conector.FEmExecucao());
    std::printf("[ guarda    ] com filas cheias: --estado em %lld ms, --espera 100 em %lld ms, segunda abertura em "
                "%lld ms\n",
                static_cast<long long>(estado.vMs), static_cast<long long>(curta.vMs),
                static_cast<long long>(segunda.vMs));
}

TEST_F(Guarda, ASecondStartOfTheSameAccountStillBringsTheWindowForward)
{
    PCriaPosto();
    const QString diretorio = Diretorio();
    TIntruso intruso(FArgsFilasCheias(diretorio, 120) + QStringList{QStringLiteral("--trava"), diretorio});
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
// nothing. Here the other account may write the directory (its group),
// holds the lock file it made and listens on the directory's channel, as
// its connector would.
TEST_F(Guarda, AConnectorOfAnotherStationAccountIsNamedAndNothingIsTouched)
{
    ASSERT_EQ(::chown(FCaminho(Diretorio()).constData(), 0, TIntruso::FGrupo()), 0);
    ASSERT_EQ(::chmod(FCaminho(Diretorio()).constData(), 0770), 0);
    vDir.PGrava(QStringLiteral("ZelvioECF.ini"), "[CONEXAO]\r\nCAMINHO=/nao/existe/posto.fdb\r\n");
    vDir.PGrava(QStringLiteral("ConcentradorTarnex.ini"), "[ABASTECIMENTO]\r\nID=17\r\n");
    TIntruso outro(FArgsIntruso() +
                   QStringList{QStringLiteral("--socket"), vDir.FCaminho(TInstanciaUnica::FArquivoCanal())});
    ASSERT_TRUE(outro.FPronto()) << outro.Saida().toStdString();
    ASSERT_FALSE(outro.Saida().contains(QStringLiteral("recusado"))) << outro.Saida().toStdString();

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

// Anyone who can read the directory can lock it, and even hand the lock to
// a child and leave, so that it stays under the number of a process that is
// gone. Where there is a lock file, that lock decides nothing: it neither
// holds a start up nor makes it end.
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

// What --estado finds in a directory: the connector on its channel, or
// else the lock, which tells a connector that does not listen (still
// starting, or with nowhere to listen) from none at all.
enum class TDiretorioConsultado { Vazio, CanalDeQuemMorreu, TravadoSemCanal, CanalMudo, ConectorEscutando };

struct TCasoConsulta {
    const char* vNome;
    TDiretorioConsultado vDiretorio;
    TInstanciaUnica::TConsulta::TSituacao vSituacao;
    bool vPidConhecido; // the kernel named the process on the channel
};

std::ostream& operator<<(std::ostream& pSaida, const TCasoConsulta& pCaso)
{
    return pSaida << pCaso.vNome;
}

// A socket file whose process is gone, as a connector killed leaves it.
void PDeixaCanal(const QString& pCaminho)
{
    sockaddr_un endereco{};
    endereco.sun_family = AF_UNIX;
    const QByteArray caminho = FCaminho(pCaminho);
    std::memcpy(endereco.sun_path, caminho.constData(), static_cast<size_t>(caminho.size()));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&endereco), sizeof endereco), 0) << std::strerror(errno);
    ::close(socket);
}

class Consulta : public ::testing::TestWithParam<TCasoConsulta> {};

TEST_P(Consulta, TheStateIsAskedOnTheChannelAndTheLockTellsAConnectorThatDoesNotListen)
{
    const TCasoConsulta& caso = GetParam();
    TDiretorioTeste dir;
    const QString canal = dir.FCaminho(TInstanciaUnica::FArquivoCanal());
    QFile trava(dir.FCaminho(TInstanciaUnica::FArquivoTrava()));
    QLocalServer mudo;
    std::unique_ptr<TInstanciaUnica> conector;
    switch (caso.vDiretorio) {
    case TDiretorioConsultado::Vazio:
        break;
    case TDiretorioConsultado::CanalDeQuemMorreu:
        PDeixaCanal(canal);
        break;
    case TDiretorioConsultado::CanalMudo:
        // This thread holds the listener and never lets it take a request.
        ASSERT_TRUE(mudo.listen(canal)) << mudo.errorString().toStdString();
        [[fallthrough]];
    case TDiretorioConsultado::TravadoSemCanal:
        ASSERT_TRUE(trava.open(QIODevice::ReadWrite));
        ASSERT_EQ(::flock(trava.handle(), LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
        break;
    case TDiretorioConsultado::ConectorEscutando:
        PDeixaCanal(canal);
        conector = std::make_unique<TInstanciaUnica>(dir.FCaminho(QString()));
        conector->PDefineEstado([] { return QByteArrayLiteral("{\"aberto\":true}"); });
        ASSERT_EQ(conector->FReserva(500), TInstanciaUnica::TResultado::Primeira);
        break;
    }
    if (HasFatalFailure())
        return;
    const TInstanciaUnica::TConsulta consulta = TInstanciaUnica::FConsultaEstado(dir.FCaminho(QString()), 300);
    EXPECT_EQ(consulta.vSituacao, caso.vSituacao);
    EXPECT_EQ(consulta.vPid, caso.vPidConhecido ? ::getpid() : 0);
    if (caso.vSituacao == TInstanciaUnica::TConsulta::TSituacao::Respondeu) {
        EXPECT_EQ(consulta.vEstado, QByteArrayLiteral("{\"aberto\":true}"));
    }
}

using TSituacaoConsulta = TInstanciaUnica::TConsulta::TSituacao;

INSTANTIATE_TEST_SUITE_P(
    Travas, Consulta,
    ::testing::Values(
        TCasoConsulta{"nothing there", TDiretorioConsultado::Vazio, TSituacaoConsulta::SemConector, false},
        TCasoConsulta{"the channel of a connector killed", TDiretorioConsultado::CanalDeQuemMorreu,
                      TSituacaoConsulta::SemConector, false},
        TCasoConsulta{"held with no channel", TDiretorioConsultado::TravadoSemCanal, TSituacaoConsulta::SemResposta,
                      false},
        TCasoConsulta{"held with a channel that takes no request", TDiretorioConsultado::CanalMudo,
                      TSituacaoConsulta::SemResposta, true},
        TCasoConsulta{"a connector listening in place of a killed one's channel",
                      TDiretorioConsultado::ConectorEscutando, TSituacaoConsulta::Respondeu, true}),
    [](const auto& pInfo) {
        std::string nome = pInfo.param.vNome;
        for (char& c : nome)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return nome;
    });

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

// The directory owned and open as the case says, the other account in or out.
void PDaAoCaso(const QString& pDiretorio, const TCasoConta& pCaso)
{
    const QByteArray caminho = FCaminho(pDiretorio);
    ASSERT_EQ(::chown(caminho.constData(), pCaso.vDonoEOutro ? TIntruso::FUid() : 0,
                      pCaso.vGrupoDoOutro ? TIntruso::FGrupo() : 0),
              0);
    ASSERT_EQ(::chmod(caminho.constData(), pCaso.vModo), 0);
}

TEST_P(Contas, WhoMayWriteTheDirectoryIsAStationAccount)
{
    if (!TIntruso::FImpedimento().isEmpty())
        GTEST_SKIP() << TIntruso::FImpedimento().toStdString();
    const TCasoConta& caso = GetParam();
    QTemporaryDir dir;
    ASSERT_NO_FATAL_FAILURE(PDaAoCaso(dir.path(), caso));
    EXPECT_EQ(TCredenciais::FContaDoPosto(TIntruso::FUid(), dir.path()), caso.vDoPosto);
    EXPECT_TRUE(TCredenciais::FContaDoPosto(::geteuid(), dir.path())) << "this process's own account always is";
    EXPECT_TRUE(TCredenciais::FContaDoPosto(0, dir.path())) << "root always is";
}

// The lock file and the channel, made by the connector, open to exactly
// the station's accounts: the others can neither take the lock nor reach
// the connector, not even to fill its queue.
TEST_P(Contas, TheLockFileAndTheChannelOpenToTheStationAccountsOnly)
{
    if (!TIntruso::FImpedimento().isEmpty())
        GTEST_SKIP() << TIntruso::FImpedimento().toStdString();
    const TCasoConta& caso = GetParam();
    QTemporaryDir dir;
    ASSERT_NO_FATAL_FAILURE(PDaAoCaso(dir.path(), caso));
    TInstanciaUnica instancia(dir.path());
    ASSERT_EQ(instancia.FReserva(500), TInstanciaUnica::TResultado::Primeira);
    const QString trava = QDir(dir.path()).filePath(TInstanciaUnica::FArquivoTrava());
    const QString canal = QDir(dir.path()).filePath(TInstanciaUnica::FArquivoCanal());
    TIntruso outro({QStringLiteral("--abre"), trava, QStringLiteral("--conecta"), canal});
    ASSERT_TRUE(outro.FPronto()) << outro.Saida().toStdString();
    const char* const esperado = caso.vDoPosto ? "feito" : "recusado";
    EXPECT_TRUE(outro.Saida().contains(QStringLiteral("--abre %1: %2").arg(trava, QLatin1String(esperado))))
        << outro.Saida().toStdString();
    EXPECT_TRUE(outro.Saida().contains(QStringLiteral("--conecta %1: %2").arg(canal, QLatin1String(esperado))))
        << outro.Saida().toStdString();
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
