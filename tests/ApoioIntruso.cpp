/*
 * Starts the intruso helper under the account nobody and collects what it prints. The constructor
 * copies the program into a private temporary directory and opens that directory to other
 * accounts. The child drops to nobody's groups, gid and uid before the program runs, and FPronto
 * then polls the merged output for the "pronto" line. FImpedimento must come back empty before
 * anything else runs, since FUid and FGrupo assume the account exists.
 */
#include "ApoioIntruso.h"

#include "UDiretorioPrograma.h"

#include <QElapsedTimer>
#include <QFile>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const passwd* FConta()
{
    return ::getpwnam("nobody");
}

} // namespace

QString TIntruso::FImpedimento()
{
    if (::geteuid() != 0)
        return QStringLiteral("needs root to run a program as another account (nobody)");
    if (!FConta())
        return QStringLiteral("this computer has no account nobody");
    return {};
}

uid_t TIntruso::FUid()
{
    return FConta()->pw_uid;
}

gid_t TIntruso::FGrupo()
{
    return FConta()->pw_gid;
}

TIntruso::TIntruso(const QStringList& pArgs)
{
    const QString programa = vPasta.filePath(QStringLiteral("intruso"));
    QFile::copy(TDiretorioPrograma::FDiretorioExecutavel() + QStringLiteral("intruso"), programa);
    ::chmod(QFile::encodeName(vPasta.path()).constData(), 0755);
    const uid_t uid = FUid();
    const gid_t grupo = FGrupo();
    // Runs in the child before the program starts. Groups and gid are dropped before uid because
    // after setuid there is no right left to change them.
    vProcesso.setChildProcessModifier([uid, grupo] {
        // Never go on as root: the test would prove nothing.
        if (::setgroups(0, nullptr) != 0 || ::setgid(grupo) != 0 || ::setuid(uid) != 0)
            ::_exit(127);
    });
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    ambiente.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    vProcesso.setProcessEnvironment(ambiente);
    vProcesso.setWorkingDirectory(QStringLiteral("/"));
    vProcesso.setProcessChannelMode(QProcess::MergedChannels);
    vProcesso.start(programa, pArgs);
}

TIntruso::~TIntruso()
{
    vProcesso.kill();
    vProcesso.waitForFinished(5000);
}

bool TIntruso::FPronto()
{
    QElapsedTimer relogio;
    relogio.start();
    while (!vSaida.contains(QStringLiteral("pronto\n")) && relogio.elapsed() < 10000 &&
           vProcesso.state() != QProcess::NotRunning) {
        vProcesso.waitForReadyRead(100);
        vSaida += QString::fromLocal8Bit(vProcesso.readAll());
    }
    return vSaida.contains(QStringLiteral("pronto\n"));
}
