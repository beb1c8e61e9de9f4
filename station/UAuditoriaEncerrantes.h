#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <vector>

class TConexaoFirebird;

// Totalisers and litres in thousandths of a litre: the columns hold three
// decimals, and sums of doubles would drift from them.
using TMilesimos = qint64;

// A jump of the totaliser between two fuelings of a nozzle: when the one
// after it was stored, and the readings on either side.
struct TSaltoEncerrante {
    QDateTime vMomento;
    TMilesimos vDe = 0;
    TMilesimos vAte = 0;
    TMilesimos FLitros() const { return vAte - vDe; }
};

// One nozzle over the period.
struct TBicoAuditado {
    QString vCodBico;
    int vAbastecimentos = 0;
    TMilesimos vPrimeiro = 0; // start of the first fueling
    TMilesimos vUltimo = 0;   // end of the last
    TMilesimos vLitros = 0;   // the fuelings' litres
    // What the meter counted and no fueling holds; the new bases are not in it.
    TMilesimos vDiferenca = 0;
    std::vector<TSaltoEncerrante> vFaltas;
    std::vector<TSaltoEncerrante> vNovasBases;
    TMilesimos FLitrosEmFalta() const;
};

// Checks, nozzle by nozzle, that the totaliser never moved between two
// stored fuelings: each fueling should start where the one before ended.
class TAuditoriaEncerrantes {
public:
    // Each reading is rounded to 0.001 L: a start and the end before it may
    // differ by two roundings without a drop having left the pump.
    static constexpr TMilesimos cTolerancia = 2;
    // Most pumps count their totaliser in hundredths while the volume comes
    // in thousandths: a fueling's start, its end less its litres, then lies
    // up to a hundredth off where the fueling before ended. mvabast keeps no
    // decimal count, so the unit is read off the nozzle's stored readings:
    // 100, 10 or 1 thousandths, the coarsest all of them fit. (A meter of
    // thousandths whose few readings all end in zero counts as hundredths:
    // a hundredth of a litre goes unflagged, nothing is flagged wrongly.)
    static TMilesimos FUnidade(const std::vector<TMilesimos>& pLeituras);
    // How far apart two readings of that unit may lie by rounding alone:
    // two roundings, as cTolerancia is for thousandths.
    static TMilesimos FTolerancia(TMilesimos pUnidade) { return cTolerancia * pUnidade; }

    // The fuelings of pDe to pAte, both included, by nozzle code.
    static std::vector<TBicoAuditado> FAudita(TConexaoFirebird& pConexao, const QDate& pDe, const QDate& pAte);

    // For a person: the workstation's decimal, date and time separators.
    static QString FTabela(const std::vector<TBicoAuditado>& pBicos, const QDate& pDe, const QDate& pAte);
    // For a Brazilian spreadsheet: ";" between fields, "," before the
    // decimals, dates DD/MM/AAAA, whatever the workstation's settings.
    static QString FCsv(const std::vector<TBicoAuditado>& pBicos);

    static QString FLitrosTexto(TMilesimos pLitros, QChar pSeparador);
};
