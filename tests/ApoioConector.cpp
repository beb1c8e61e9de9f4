/*
 * Test helper that runs the connector the way a station does. The constructor copies
 * ConcentradorTarnex and FcmMasterX from the tests' own directory into pDiretorio, keeping any
 * copy already there, and the object then always runs that copy. PInicia starts one long-lived
 * instance, which PSinal, FTerminou and FErros then watch. FRoda runs a separate instance to its
 * end, so a second start can be tried while the first is still running. The destructor continues a
 * stopped instance and kills it, so no test leaves a connector behind.
 */
#include "ApoioConector.h"

#include "UDiretorioPrograma.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <csignal>

TConectorTeste::TConectorTeste(const QString& pDiretorio)
    : vPrograma(QDir(pDiretorio).filePath(QStringLiteral("ConcentradorTarnex")))
{
    for (const char* nome : {"ConcentradorTarnex", "FcmMasterX"}) {
        const QString destino = QDir(pDiretorio).filePath(QLatin1String(nome));
        if (!QFile::exists(destino))
            QFile::copy(TDiretorioPrograma::FDiretorioExecutavel() + QLatin1String(nome), destino);
    }
}

TConectorTeste::~TConectorTeste()
{
    if (vProcesso.state() == QProcess::NotRunning)
        return;
    // A test may have stopped it with PSinal; it is continued before the kill and the wait.
    PSinal(SIGCONT);
    vProcesso.kill();
    vProcesso.waitForFinished(5000);
}

QProcessEnvironment TConectorTeste::FAmbiente()
{
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    // Offscreen so the connector starts without a display; leak detection off so AddressSanitizer
    // adds no report to the error output or the exit code.
    ambiente.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    ambiente.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    return ambiente;
}

void TConectorTeste::PInicia(const QStringList& pArgs)
{
    // Each start begins a fresh error log, so FErros shows only this run.
    vErros.clear();
    vProcesso.setProcessEnvironment(FAmbiente());
    vProcesso.setProcessChannelMode(QProcess::SeparateChannels);
    // Standard output is thrown away and never read, so only the error output fills up while it
    // runs.
    vProcesso.setStandardOutputFile(QProcess::nullDevice());
    vProcesso.start(vPrograma, pArgs);
    vProcesso.waitForStarted();
}

void TConectorTeste::PSinal(int pSinal) const
{
    ::kill(static_cast<pid_t>(vProcesso.processId()), pSinal);
}

bool TConectorTeste::FTerminou(int pMs)
{
    return vProcesso.state() == QProcess::NotRunning || vProcesso.waitForFinished(pMs);
}

const QString& TConectorTeste::FErros()
{
    // readAllStandardError drains what has arrived so far, so it is appended here and each call
    // returns everything since PInicia.
    vErros += QString::fromLocal8Bit(vProcesso.readAllStandardError());
    return vErros;
}

TConectorTeste::TExecucao TConectorTeste::FRoda(const QStringList& pArgs, int pMs) const
{
    QProcess processo;
    processo.setProcessEnvironment(FAmbiente());
    QElapsedTimer relogio;
    relogio.start();
    processo.start(vPrograma, pArgs);
    TExecucao execucao;
    // Counts as finished only when it ended within pMs and did not crash. The time is taken before
    // any kill, so a timed-out run reports about pMs.
    execucao.vTerminou = processo.waitForFinished(pMs) && processo.exitStatus() == QProcess::NormalExit;
    execucao.vMs = relogio.elapsed();
    if (!execucao.vTerminou) {
        processo.kill();
        processo.waitForFinished(2000);
    }
    execucao.vCodigo = processo.exitCode();
    execucao.vSaida = QString::fromLocal8Bit(processo.readAllStandardOutput());
    execucao.vErro = QString::fromLocal8Bit(processo.readAllStandardError());
    return execucao;
}
