/*
 * Keeps one process-wide map from a failure's kind to its attempt count and a monotonic start
 * time, guarded by a single mutex. The kind is the text before the first CR. PFalhou logs only a
 * kind's first failure. PFuncionou removes the kind and writes a closing entry only when it failed
 * more than once. Log writes happen outside the lock.
 */
#include "UFalhasRepetidas.h"

#include "UGenerico.h"

#include <QElapsedTimer>

#include <map>
#include <mutex>

namespace {

struct TFalha {
    qint64 vTentativas = 0;
    QElapsedTimer vDesde; // monotonic: the clock may be set while it lasts
};

struct TRegistro {
    std::mutex vTrava;
    std::map<QString, TFalha> vFalhas;
};

TRegistro& FRegistro()
{
    static TRegistro registro;
    return registro;
}

// Kind key: "Erro X\rMotivo: Y" gives "Erro X"; text without CR is its own key.
QString FTipo(const QString& pTexto)
{
    return pTexto.section(QLatin1Char('\r'), 0, 0);
}

// Example: 3725000 ms gives s = 3725, so "01:02:05". Hours do not wrap, so 100 hours or more
// prints three digits.
QString FDuracao(qint64 pMs)
{
    const qint64 s = pMs / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

void TFalhasRepetidas::PFalhou(const QString& pTexto)
{
    TRegistro& r = FRegistro();
    {
        const std::lock_guard trava(r.vTrava);
        TFalha& falha = r.vFalhas[FTipo(pTexto)];
        // Post-increment: the first call sees 0, stores 1 and goes on to log. Later calls only
        // count.
        if (falha.vTentativas++ > 0)
            return;
        falha.vDesde.start();
    }
    // The lock is released first, so other threads recording failures do not wait on the file
    // write.
    try {
        TGenerico::PGeraLog(pTexto);
    } catch (...) {
        const std::lock_guard trava(r.vTrava);
        r.vFalhas.erase(FTipo(pTexto)); // its entry is still owed
        throw;
    }
}

void TFalhasRepetidas::PFuncionou(const QString& pTexto)
{
    TRegistro& r = FRegistro();
    TFalha falha;
    {
        const std::lock_guard trava(r.vTrava);
        const auto achada = r.vFalhas.find(FTipo(pTexto));
        if (achada == r.vFalhas.end())
            return;
        // The entry is copied and erased under the lock, so a concurrent failure starts a fresh
        // count. The closing entry is written after release.
        falha = achada->second;
        r.vFalhas.erase(achada);
    }
    // One attempt that failed has its entry already: nothing repeated.
    if (falha.vTentativas < 2)
        return;
    try {
        TGenerico::PGeraLog(QStringLiteral("Falha encerrada: %1\rTentativas: %2\rDuração: %3")
                            .arg(FTipo(pTexto))
                            .arg(falha.vTentativas)
                            .arg(FDuracao(falha.vDesde.elapsed())));
    } catch (...) {
    }
}

bool TFalhasRepetidas::FFalhando(const QString& pTexto)
{
    TRegistro& r = FRegistro();
    const std::lock_guard trava(r.vTrava);
    return r.vFalhas.contains(FTipo(pTexto));
}

void TFalhasRepetidas::PEsquece()
{
    TRegistro& r = FRegistro();
    const std::lock_guard trava(r.vTrava);
    r.vFalhas.clear();
}
