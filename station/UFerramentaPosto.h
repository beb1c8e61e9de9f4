#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>

#include <utility>

class TConexaoFirebird;
class TLinhaComando;

// What the station's reports share: where the connector's settings are,
// the period asked for, the connection the connector itself would make and
// the bytes they write.
class TFerramentaPosto {
public:
    // --dir, --dia, --de and --ate.
    static void PDefineOpcoesPeriodo(TLinhaComando& pLinha);
    // The days asked for, both included; a wrong date or period ends the
    // program with the usage error.
    static std::pair<QDate, QDate> FPeriodo(const TLinhaComando& pLinha);
    // --dir, or the program's own directory.
    static QString FDiretorio(const TLinhaComando& pLinha);
    // The connector's own settings: the same database, user and password,
    // so the report reads what the connector writes.
    static void PConecta(TConexaoFirebird& pConexao, const QString& pDiretorio);
    static void PEscreve(const QByteArray& pBytes);
    // "de 03/11/2015" or "de 01/11/2015 a 03/11/2015", in the workstation's
    // date format.
    static QString FTextoPeriodo(const QDate& pDe, const QDate& pAte);
};
