#pragma once

#include <QDate>
#include <QString>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

// The price each pump charges against the one the station registered for
// the nozzle. A pump left at an old price loses money on every litre, or
// charges customers more than the posted price; nothing but its fuelings
// tells. The registry's prices are handed in from outside the capture (they
// change only through the station's programs), so a fueling's check is a
// look-up in memory.
class TConferenciaPrecos {
public:
    // Prices in thousandths per litre, the precision of the columns.
    using TMilesimos = qint64;

    // A price as the station's columns hold it, rounded to thousandths (a
    // component's price and decimal count are read as TEncerrantes::FValor
    // reads any of its readings).
    static TMilesimos FMilesimos(double pPreco);

    // The whole registry, by concentrator code ("010203").
    void PDefineCadastro(std::map<QString, TMilesimos> pPrecos);
    // One nozzle's registered price, as just read for a price change.
    void PAtualizaCadastro(const QString& pCodigo, TMilesimos pPreco);
    std::optional<TMilesimos> FCadastrado(const QString& pCodigo) const;

    // A stored fueling of nozzle pCodigo (pCodBico in the station's codes)
    // that charged pCobrado on pDia. Tells --estado what the nozzle charges;
    // answers true when this nozzle charges this price, other than the
    // registered one, for the first time today in this run: the caller logs
    // it. A nozzle whose registered price is not known yet is not judged.
    bool FConfere(const QString& pCodigo, const QString& pCodBico, TMilesimos pCobrado, const QDate& pDia);

private:
    mutable std::mutex vTrava;
    std::map<QString, TMilesimos> vCadastro;
    QDate vDia;
    std::set<std::pair<QString, TMilesimos>> vRegistrados;
    std::map<QString, int> vDivergentes;
};
