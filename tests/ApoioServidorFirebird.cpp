/*
 * Runs a Firebird server of the test's own, plus helpers that use it. The constructor picks a port
 * from the process id and fills a temporary root: a copy of the packaged security database, links
 * to the engine's modules, and firebird.conf and databases.conf. When it cannot, it leaves a
 * reason in vImpedimento. FInicia starts the server with FIREBIRD pointing at that root and waits
 * until the port answers. TTravaIsql feeds isql-fb a script that holds a transaction open, and
 * FPostoNoServidor builds the test station on the server.
 */
#include "ApoioServidorFirebird.h"

#include "ApoioBanco.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>

#include <csignal>

namespace {

const QString cPrograma = QStringLiteral("/usr/sbin/firebird");
const QString cBiblioteca = QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0");
const QString cSeguranca = QStringLiteral("/var/lib/firebird/3.0/system/security3.fdb");
const QString cSenhas = QStringLiteral("/etc/firebird/3.0/SYSDBA.password");

bool FEscreve(const QString& pCaminho, const QByteArray& pConteudo)
{
    QFile arquivo(pCaminho);
    return arquivo.open(QIODevice::WriteOnly) && arquivo.write(pConteudo) == pConteudo.size();
}

} // namespace

TServidorFirebird::TServidorFirebird()
{
    // Ports run from 31000 to 32999: pid 12345 gives 31000 + 345 = 31345, so processes whose pids
    // differ by other than a multiple of 2000 never share one.
    vPorta = 31000 + static_cast<int>(QCoreApplication::applicationPid() % 2000);
    if (!QFile::exists(cPrograma))
        vImpedimento = QStringLiteral("no Firebird server program (package firebird3.0-server)");
    else if (!FPreparaRaiz())
        vImpedimento = QStringLiteral("cannot read the packaged security database and SYSDBA password (run as root)");
}

TServidorFirebird::~TServidorFirebird()
{
    PDerruba();
}

bool TServidorFirebird::FPreparaRaiz()
{
    QFile senhas(cSenhas);
    if (!senhas.open(QIODevice::ReadOnly))
        return false;
    // The password is what follows ISC_PASSWORD=, without an opening quote, up to a quote or the
    // end of the line: ISC_PASSWORD=x and ISC_PASSWORD="x" both give x.
    const auto achado = QRegularExpression(QStringLiteral("ISC_PASSWORD=\"?([^\"\\n]*)")).match(QString::fromUtf8(senhas.readAll()));
    if (!achado.hasMatch())
        return false;
    vSenha = achado.captured(1);
    const QDir raiz(vRaiz.path());
    if (!QFile::copy(cSeguranca, raiz.filePath(QStringLiteral("security3.fdb"))))
        return false;
    raiz.mkpath(QStringLiteral("lock"));
    // The modules and messages stay in the package and the root only links to them; a link that
    // fails does not stop the preparation.
    for (const char* nome : {"plugins", "intl", "lib", "UDF", "firebird.msg", "plugins.conf"})
        QFile::link(cBiblioteca + QLatin1Char('/') + QLatin1String(nome), raiz.filePath(QLatin1String(nome)));
    // The port also names the local IPC channel and the server binds only to loopback. Both files
    // point the security database at the copy in the root.
    return FEscreve(raiz.filePath(QStringLiteral("firebird.conf")),
                    QStringLiteral("RemoteServicePort = %1\nRemoteBindAddress = 127.0.0.1\nIpcName = FbTeste%1\n"
                                   "SecurityDatabase = %2\n")
                        .arg(vPorta)
                        .arg(raiz.filePath(QStringLiteral("security3.fdb")))
                        .toUtf8()) &&
           FEscreve(raiz.filePath(QStringLiteral("databases.conf")),
                    QStringLiteral("security.db = %1\n").arg(raiz.filePath(QStringLiteral("security3.fdb"))).toUtf8());
}

bool TServidorFirebird::FInicia()
{
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    ambiente.insert(QStringLiteral("FIREBIRD"), vRaiz.path());
    ambiente.insert(QStringLiteral("FIREBIRD_LOCK"), vRaiz.filePath(QStringLiteral("lock")));
    ambiente.insert(QStringLiteral("FIREBIRD_TMP"), vRaiz.path());
    vProcesso.setProcessEnvironment(ambiente);
    vProcesso.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    vProcesso.start(cPrograma, {});
    if (!vProcesso.waitForStarted())
        return false;
    QElapsedTimer relogio;
    relogio.start();
    // Each try uses a fresh socket, waits up to 200 ms for the connect, then sleeps 50 ms, for at
    // most 10 s in all.
    while (relogio.elapsed() < 10000) {
        QTcpSocket teste;
        teste.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(vPorta));
        if (teste.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    return false;
}

void TServidorFirebird::PDerruba()
{
    if (vProcesso.state() == QProcess::NotRunning)
        return;
    PRetoma();
    vProcesso.kill();
    vProcesso.waitForFinished(5000);
}

void TServidorFirebird::PSuspende()
{
    // QProcess has no stop or resume, so the signal goes straight to its pid.
    if (vProcesso.state() != QProcess::NotRunning)
        ::kill(static_cast<pid_t>(vProcesso.processId()), SIGSTOP);
}

void TServidorFirebird::PRetoma()
{
    if (vProcesso.state() != QProcess::NotRunning)
        ::kill(static_cast<pid_t>(vProcesso.processId()), SIGCONT);
}

QString TServidorFirebird::FLocal(const QString& pArquivo) const
{
    return QStringLiteral("127.0.0.1/%1:%2").arg(vPorta).arg(pArquivo);
}

TTravaIsql::TTravaIsql(const TServidorFirebird& pServidor, const QString& pBanco, const QString& pSql, int pSegundos,
                       const char* pFim)
{
    vProcesso.setProcessChannelMode(QProcess::MergedChannels);
    vProcesso.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-user"), pServidor.Usuario(),
                                                QStringLiteral("-password"), pServidor.Senha(), pBanco});
    // The SHELL echo runs only after the statement, so "travado" in the output means its lock is
    // held. Closing the write channel after EXIT gives isql the end of its input.
    vProcesso.write(QStringLiteral("SET AUTODDL OFF;\n%1\nSHELL echo travado;\nSHELL sleep %2;\n%3;\nEXIT;\n")
                        .arg(pSql)
                        .arg(pSegundos)
                        .arg(QLatin1String(pFim))
                        .toUtf8());
    vProcesso.closeWriteChannel();
}

TTravaIsql::~TTravaIsql()
{
    // Up to 30 s lets the script's sleep and its final COMMIT or ROLLBACK run out before the
    // process is killed.
    if (!vProcesso.waitForFinished(30000))
        vProcesso.kill();
}

bool TTravaIsql::FTravado()
{
    QElapsedTimer relogio;
    relogio.start();
    while (!vSaida.contains("travado") && relogio.elapsed() < 10000) {
        vProcesso.waitForReadyRead(200);
        vSaida += vProcesso.readAll();
    }
    return vSaida.contains("travado");
}

bool TTravaIsql::FTerminou()
{
    vProcesso.waitForFinished(30000);
    vSaida += vProcesso.readAll();
    return vProcesso.exitStatus() == QProcess::NormalExit && vProcesso.exitCode() == 0;
}

std::unique_ptr<TPostoTeste> FPostoNoServidor(const TServidorFirebird& pServidor)
{
    // The lambda keeps a reference to pServidor, which is why the server must outlive the station.
    auto posto = std::make_unique<TPostoTeste>([&pServidor](const QString& pArquivo) { return pServidor.FLocal(pArquivo); },
                                               pServidor.Usuario(), pServidor.Senha());
    posto->PExecuta(QStringLiteral("insert into paraposto (sequenciaabast) values (7)"));
    posto->PCadastraTanque(QStringLiteral("01-02"), QStringLiteral("000002"));
    posto->PCadastraBico(QStringLiteral("010203"), QStringLiteral("05-02"), QStringLiteral("01-02"));
    posto->PCadastraBico(QStringLiteral("010201"), QStringLiteral("05-01"), QStringLiteral("01-02"));
    return posto;
}
