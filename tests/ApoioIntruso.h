#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

// A program of another account on the station's computer (nobody), run by
// the test: see tests/Intruso.cpp for what it does. Only root can start a
// program as another account.
class TIntruso {
public:
    explicit TIntruso(const QStringList& pArgs);
    ~TIntruso();

    // Empty when an intruder can be run here; otherwise why not.
    static QString FImpedimento();
    static uid_t FUid();
    static gid_t FGrupo();

    // True once everything it was told to do is in place; what it said.
    bool FPronto();
    const QString& Saida() const { return vSaida; }

private:
    QTemporaryDir vPasta; // a copy of the program that account can run
    QProcess vProcesso;
    QString vSaida;
};
