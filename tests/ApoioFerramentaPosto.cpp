/*
 * Helpers for tests that run the station's tools as separate processes. FRodaPrograma runs a tool
 * to its end, a minute at most, and returns its exit code and both outputs. FerramentaNoServidor
 * starts a Firebird server for each test, or skips the test when the server cannot be used. It
 * then builds a TPostoTeste whose database files are reached through the server. FArgs gives each
 * tool that station's directory and a fixed day.
 */
#include "ApoioFerramentaPosto.h"

#include "UDiretorioPrograma.h"

#include <QFileInfo>
#include <QProcess>

TSaidaPrograma FRodaPrograma(const QString& pPrograma, const QStringList& pArgs,
                             const QProcessEnvironment& pAmbiente)
{
    QProcess processo;
    processo.setProcessEnvironment(pAmbiente);
    processo.start(QFileInfo(pPrograma).isAbsolute() ? pPrograma
                                                     : TDiretorioPrograma::FDiretorioExecutavel() + pPrograma,
                   pArgs);
    const bool terminou = processo.waitForFinished(60000);
    if (!terminou) {
        processo.kill();
        processo.waitForFinished(2000);
    }
    // The exit code is -1 when it timed out or crashed; the outputs are still read, so a test can
    // see how far it got.
    return {terminou && processo.exitStatus() == QProcess::NormalExit ? processo.exitCode() : -1,
            processo.readAllStandardOutput(), QString::fromLocal8Bit(processo.readAllStandardError())};
}

void FerramentaNoServidor::SetUp()
{
    // A server that cannot be used skips the test instead of failing it.
    if (!vServidor.Impedimento().isEmpty())
        GTEST_SKIP() << vServidor.Impedimento().toStdString();
    ASSERT_TRUE(vServidor.FInicia());
    // The station names each database file through the server, as host:path, rather than as a
    // local file.
    vPosto = std::make_unique<TPostoTeste>([this](const QString& pArquivo) { return vServidor.FLocal(pArquivo); },
                                           vServidor.Usuario(), vServidor.Senha());
}

QStringList FerramentaNoServidor::FArgs(std::initializer_list<QString> pMais) const
{
    return QStringList{QStringLiteral("--dir"), vPosto->Diretorio().FCaminho(QString()), QStringLiteral("--dia"),
                       QStringLiteral("03/11/2015")} +
           QStringList(pMais);
}
