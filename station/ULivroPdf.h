#pragma once

#include "ULivroBombas.h"

#include <QString>

#include <vector>

// The pump book printed: a page per day (more when its notes run over),
// A4, with the nozzles' table, their marks and a bar chart of the litres
// each nozzle's meter counted. Needs a QGuiApplication: the fonts come from
// the platform.
class TLivroPdf {
public:
    // Raises EErro when the file cannot be written; a file already there is
    // left whole until the new one is complete.
    static void PGrava(const QString& pArquivo, const std::vector<TBicoDia>& pLivro, const QDate& pDe,
                       const QDate& pAte);
};
