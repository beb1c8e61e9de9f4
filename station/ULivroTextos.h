#pragma once

#include "ULivroBombas.h"

#include <QStringList>

#include <optional>
#include <vector>

// The pump book as text: a table for a person, lines for a spreadsheet and
// the lines of register 1320 of the EFD ICMS/IPI for the accountant.
class TLivroTextos {
public:
    // In the workstation's decimal, date and time separators.
    static QString FTabela(const std::vector<TBicoDia>& pLivro, const QDate& pDe, const QDate& pAte);
    // ";" between fields, "," before the decimals, dates DD/MM/AAAA.
    static QString FCsv(const std::vector<TBicoDia>& pLivro);

    // Each day's records, tank by tank, each tank's lines headed by a line
    // "# DD/MM/AAAA tanque CODIGO" that is not pasted. Raises EErro, naming
    // every nozzle at fault, when a nozzle code gives no NUM_BICO or two give
    // the same: a fiscal line under the wrong nozzle is worse than none.
    static QString FEfd(const std::vector<TBicoDia>& pLivro);
    // The nozzles the 1320 lines leave out, and why, for standard error.
    static QStringList FAvisosEfd(const std::vector<TBicoDia>& pLivro);

    // The digits of the station's nozzle code read as one number ("01-02"
    // gives 102); none when it has no digit or falls outside 1 to 999.
    static std::optional<int> FNumBico(const QString& pCodBico);

    // What the book marks on a record, in words: intervention, rollover,
    // break, price other than registered, no reading, not registered.
    static QStringList FMarcas(const TBicoDia& pDia, std::size_t pRegistro, QChar pSeparador);
    static QString FDinheiro(qint64 pCentavos, QChar pSeparador);
};
