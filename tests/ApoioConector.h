#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// The connector as a station runs it: its own executable in the program
// directory, with the component server beside it. Killed at the end,
// stopped or not.
class TConectorTeste {
public:
    explicit TConectorTeste(const QString& pDiretorio);
    ~TConectorTeste();

    void PInicia(const QStringList& pArgs = {});
    bool FEmExecucao() const { return vProcesso.state() == QProcess::Running; }
    qint64 Pid() const { return vProcesso.processId(); }
    void PSinal(int pSinal) const;
    // True when it ended by itself within pMs; its exit code then.
    bool FTerminou(int pMs);
    int Codigo() const { return vProcesso.exitCode(); }
    bool FTerminouNormalmente() const { return vProcesso.exitStatus() == QProcess::NormalExit; }
    // What it wrote on its error output so far.
    const QString& FErros();

    // The same executable run to its end (a second start, --estado).
    struct TExecucao {
        bool vTerminou = false;
        int vCodigo = -1;
        QString vSaida;
        QString vErro;
        qint64 vMs = 0;
    };
    TExecucao FRoda(const QStringList& pArgs, int pMs = 20000) const;

    static QProcessEnvironment FAmbiente();

private:
    QString vPrograma;
    QProcess vProcesso;
    QString vErros;
};
